// The shape of every record the writer makes, read byte by byte: what FFmpeg,
// Pillow and GIMP need beyond what our own reader takes (the interop tests
// run those readers themselves). --compact may drop these rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "Playback.h"
#include "platform/runtime/ByteCursor.h"
#include "support/Corpus.h"

namespace zoetrel::testing {
namespace {

struct ChunkSeen {
    std::uint16_t type = 0;
    // Counts the six-byte chunk header as well, since Records steps by it from one header to the
    // next.
    std::uint32_t size = 0;
    std::size_t offset = 0;  // of the payload
};

struct RecordSeen {
    std::uint32_t size = 0;
    // In file order: the tests take the front as the palette chunk and look at the back for its
    // size.
    std::vector<ChunkSeen> chunks;
};

// Walks the file by its own size fields. The record's size, not the sum of its chunks, leads to
// the next record, so a wrong size from the writer shows up as a wrong number of records.
std::vector<RecordSeen> Records(const std::vector<std::uint8_t>& file) {
    std::vector<RecordSeen> records;
    for (std::size_t at = FlicHeaderSize; at + FrameHeaderSize <= file.size();) {
        RecordSeen record{zp::LoadU32(file.data() + at), {}};
        const int count = zp::LoadU16(file.data() + at + 6);
        std::size_t chunk = at + FrameHeaderSize;
        for (int i = 0; i < count; ++i) {
            // In the file the size comes first (4 bytes) and the type after it (2 bytes), the
            // other way round from ChunkSeen; the payload starts at byte 6.
            record.chunks.push_back({zp::LoadU16(file.data() + chunk + 4), zp::LoadU32(file.data() + chunk), chunk + 6});
            chunk += record.chunks.back().size;
        }
        records.push_back(record);
        // A size of 0 would leave the position where it is and loop forever. The record is already
        // stored, so the caller still sees it.
        if (record.size == 0) break;
        at += record.size;
    }
    return records;
}

// Everything but the two palette chunks counts as a picture, so a chunk of an unexpected type also
// raises the picture count and fails the rule of exactly one.
bool IsPicture(std::uint16_t type) { return type != COLOR_256 && type != COLOR_64; }

// A DELTA_FLC payload's line words: is any of them the last-pixel word (0x80xx)?
bool HasLastPixelWord(const std::uint8_t* payload) {
    // Counts only lines that carry packets. Skip words don't lower it, which is why the loop goes
    // on without touching it after one.
    int lines = zp::LoadU16(payload);
    const std::uint8_t* at = payload + 2;
    while (lines > 0) {
        const std::uint16_t word = zp::LoadU16(at);
        at += 2;
        if ((word & 0xC000) == 0x8000) return true;
        if ((word & 0xC000) == 0xC000) continue;  // lines skipped
        for (int packet = 0; packet < word; ++packet) {
            // A packet is a column skip, a count and then data in two-byte words. A positive count
            // has that many words after it, a negative one a single word to repeat: 3 takes 2 + 6
            // bytes, -5 takes 2 + 2.
            const auto count = static_cast<std::int8_t>(at[1]);
            at += 2 + (count > 0 ? 2 * count : 2);
        }
        --lines;
    }
    return false;
}

// Each picture has to hold exactly width times height pixels.
struct RulesCase {
    const char* name;
    int width, height;
    std::vector<Picture> pictures;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's contents.
void PrintTo(const RulesCase& c, std::ostream* os) { *os << c.name; }

Picture Filled(int width, int height, std::uint8_t value) { return Picture(static_cast<std::size_t>(width) * height, value); }

Picture Noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Picture p(static_cast<std::size_t>(width) * height);
    for (auto& v : p) v = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random());
    return p;
}

// Only the last pixel of each line changed: cheapest with the last-pixel word.
Picture LastColumn(int width, int height) {
    Picture p = Filled(width, height, 1);
    // With an odd width such as 33 the pixel at x = 32 has no right neighbour to fill a two-byte
    // word with, which is the case the last-pixel word exists for.
    for (int y = 0; y < height; ++y) p[static_cast<std::size_t>(y) * width + width - 1] = 9;
    return p;
}

class Rules : public ::testing::TestWithParam<RulesCase> {};

// Reads the raw records of each file in both kinds and checks every chunk, the ring frame's
// included, then plays the file to see that keeping the rules didn't cost the right picture.
TEST_P(Rules, EveryRecordHoldsOnePaddedPictureChunkAndTheFirstAllColours) {
    const RulesCase& c = GetParam();
    Palette palette{};  // mostly black: the first frame holds them all the same
    palette[1] = {10, 20, 30};
    palette[9] = {255, 255, 255};
    for (TFlicKind kind : {TFlicKind::FLC, TFlicKind::FLI}) {
        SCOPED_TRACE(kind == TFlicKind::FLI ? "FLI" : "FLC");
        const std::string path = TempPath("rules.flic");
        std::vector<Frame> frames;
        // One palette for all frames, so no colour changes after record 0.
        for (const Picture& p : c.pictures) frames.push_back({p, palette});
        WriteFrames(path, {.kind = kind, .width = c.width, .height = c.height}, frames);
        const std::vector<std::uint8_t> file = ReadFileBytes(path);
        const std::vector<RecordSeen> records = Records(file);
        ASSERT_EQ(records.size(), c.pictures.size() + 1);
        for (std::size_t r = 0; r < records.size(); ++r) {
            SCOPED_TRACE("record " + std::to_string(r));
            int pictures = 0;
            for (const ChunkSeen& chunk : records[r].chunks) {
                pictures += IsPicture(chunk.type);
                EXPECT_EQ(chunk.size % 2, 0u) << "chunk " << chunk.type;
                // Read as "if it is FLI_COPY, the width is a multiple of four".
                EXPECT_TRUE(chunk.type != FLI_COPY || c.width % 4 == 0) << "FLI_COPY";
                // The type is tested first, so HasLastPixelWord parses only payloads laid out as
                // DELTA_FLC.
                EXPECT_TRUE(chunk.type != DELTA_FLC || !HasLastPixelWord(file.data() + chunk.offset));
            }
            // Holds for a record without any change too: it still carries a picture chunk.
            EXPECT_EQ(pictures, 1);
            ASSERT_FALSE(records[r].chunks.empty());
            // A bare six-byte header in last place would fail here; at least four bytes have to
            // come after it.
            EXPECT_GE(records[r].chunks.back().size, 10u) << "the last chunk";
        }
        const ChunkSeen& colours = records[0].chunks.front();
        ASSERT_FALSE(IsPicture(colours.type));
        // Chunk header, packet count, the packet's skip and count bytes, then three bytes a
        // colour: 778 in all, already even.
        EXPECT_EQ(colours.size, 6u + 2 + 2 + 3 * 256);
        EXPECT_EQ(zp::LoadU16(file.data() + colours.offset), 1) << "one packet";
        // The byte after the two-byte packet count and the skip byte. One byte can't hold 256, so
        // 0 stands for it.
        EXPECT_EQ(file[colours.offset + 3], 0) << "of 256 entries";

        const Played played = PlayFile(path);
        ASSERT_TRUE(played.opened);
        for (std::size_t i = 0; i < c.pictures.size(); ++i) EXPECT_EQ(played.records[i].frame.picture, c.pictures[i]);
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rules,
    ::testing::Values(RulesCase{"one_pixel", 1, 1, {{5}, {0}, {0}, {7}, {7}}},
                      RulesCase{"odd_width_noise", 37, 9, {Noise(37, 9, 1), Noise(37, 9, 2), Filled(37, 9, 0), Noise(37, 9, 3)}},
                      RulesCase{"last_column", 33, 20, {Filled(33, 20, 1), LastColumn(33, 20), Filled(33, 20, 1)}},
                      RulesCase{"black_then_small", 64, 8, {Filled(64, 8, 0), Filled(64, 8, 0), Filled(64, 8, 1)}},
                      RulesCase{"still_then_noise", 100, 6, {Filled(100, 6, 3), Filled(100, 6, 3), Noise(100, 6, 4)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compact drops them where that is smaller: a record of no change is empty,
// the first frame's black colours are left out.
TEST(Compact, DropsTheRulesWhereThatIsSmaller) {
    const std::string path = TempPath("compact.flc");
    Palette palette{};
    palette[1] = {10, 20, 30};
    const Picture p = Filled(33, 5, 1);
    for (bool compact : {false, true}) {
        WriteFrames(path, {.width = 33, .height = 5, .compact = compact}, {{p, palette}, {p, palette}});
        const std::vector<RecordSeen> records = Records(ReadFileBytes(path));
        ASSERT_EQ(records.size(), 3u);
        // The frame repeats the one before in picture and palette, so without compact its one
        // chunk is the picture chunk of no change.
        EXPECT_EQ(records[1].chunks.size(), compact ? 0u : 1u);
        // Entry 1 is the only colour that isn't black, so compact writes one packet of one entry.
        // That makes 13 bytes against 778, an odd size, so the padding is gone as well.
        EXPECT_EQ(records[0].chunks[0].size, compact ? 6u + 2 + 2 + 3 : 6u + 2 + 2 + 3 * 256);
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace zoetrel::testing
