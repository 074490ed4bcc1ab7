// TFlicReader on its own: the corpus pictures in both modes and around the
// loop, the ring frame and its stand-in, damage part-way, seeking, sources
// that cannot go back, refused headers and unknown chunks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "writer/FlicWriter.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::testing {
namespace {

using TMode = TFlicReader::TReadMode;
// A range-for over this array runs a test body once per read mode; the expected values do not
// depend on the mode, so a difference between the two shows up as a failure in one of them.
constexpr TMode kModes[] = {TMode::Stream, TMode::Memory};
// A picture is 8 * 4 = 32 bytes at one byte a pixel. The byte offsets worked out in the damage and
// unknown-chunk tests rest on this size.
constexpr int kW = 8, kH = 4;

std::string ModeName(TMode mode) { return mode == TMode::Stream ? "stream" : "memory"; }

// Hashes the colours shown, not the indices, so a frame that changes nothing but its palette still
// gets another hash. It takes one byte as one pixel, so it suits 8-bit frames and not the colour
// layouts.
std::string RgbSha(const TFlicFrame& frame) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame.Pixels.size() * 3);
    for (std::uint8_t index : frame.Pixels) {
        const TRGB& c = frame.Palette[index];
        rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    return Sha256Hex(rgb.data(), rgb.size());
}

// Chunk type (decimal, as the expected files give it) to its count over the outline's records.
std::map<std::string, int> ChunkCounts(const TFlicReader::TOutline& outline) {
    // operator[] starts a missing type at 0. A type that never occurs stays out of the map, so
    // comparing whole maps also catches a chunk type that should not be there.
    std::map<std::string, int> counts;
    for (const TRecordOutline& record : outline.Records)
        for (const TChunkOutline& chunk : record.Chunks) ++counts[std::to_string(chunk.Type)];
    return counts;
}

class CorpusReader : public ::testing::TestWithParam<Expected> {};

TEST_P(CorpusReader, GivesTheExpectedPicturesInBothModesAndAroundTheLoop) {
    const Expected& e = GetParam();
    // An empty path stands for a corpus that was not found, so the test is skipped rather than
    // failed.
    if (e.path.empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    for (TMode mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        TFlicReader once(e.path, mode);
        // These are fatal because the loop below indexes the expected hashes by frame number and
        // relies on the count being right.
        ASSERT_EQ(once.Width(), e.width);
        ASSERT_EQ(once.Height(), e.height);
        ASSERT_EQ(once.Frames(), e.frames);
        EXPECT_EQ(once.HasRingFrame(), e.ring);
        for (int i = 0; i < e.frames; ++i) {
            const TFlicFrame* frame = once.Next();
            ASSERT_NE(frame, nullptr) << "frame " << i << ": " << once.Refusal().Text();
            EXPECT_EQ(frame->Index, i);
            // Fatal, since a delta builds on the picture before it: after one wrong frame the
            // later mismatches would say nothing new.
            ASSERT_EQ(RgbSha(*frame), e.framesSha256[static_cast<std::size_t>(i)]) << "frame " << i;
        }
        // Without looping, the reader ends after the last counted frame even where the file has a
        // ring frame. The state then tells a proper end from a refusal, as Next gives null for
        // both.
        EXPECT_EQ(once.Next(), nullptr);
        EXPECT_EQ(once.State(), TFlicReader::TState::AtEnd) << once.Refusal().Text();

        // A new reader, so the looped run starts at the first record with nothing carried over
        // from the run above.
        TFlicReader looping(e.path, mode);
        looping.Loop(true);
        for (std::size_t shown = 0; shown < e.loopRecords.size(); ++shown) {
            const TFlicFrame* frame = looping.Next();
            ASSERT_NE(frame, nullptr) << "shown " << shown << ": " << looping.Refusal().Text();
            // Record is the place in the file, which Index does not replace here: a ring frame
            // repeats the first picture but has a record number of its own, one past the last
            // frame.
            EXPECT_EQ(frame->Record, e.loopRecords[shown]) << "shown " << shown;
            ASSERT_EQ(RgbSha(*frame), e.loopSha256[shown]) << "shown " << shown;
        }
    }
}

// A host's bytes in memory, not a file: a record's size may not run past them.
TEST_P(CorpusReader, BytesInMemoryGiveTheSamePictures) {
    const Expected& e = GetParam();
    if (e.path.empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    std::FILE* file = std::fopen(e.path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(e.path));
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    // The bytes, the source and the reader are declared in this order so that they are destroyed
    // in reverse, and the reader never outlives what it reads from.
    TMemorySource source(bytes);
    TFlicReader reader(source);
    EXPECT_EQ(reader.HasRingFrame(), e.ring);
    // The outline is taken before any frame is decoded, and the loop below still has to start at
    // frame 0.
    const TFlicReader::TOutline outline = reader.Outline();
    EXPECT_FALSE(outline.Refusal.Refused()) << outline.Refusal.Text();
    EXPECT_EQ(ChunkCounts(outline), e.chunks);
    for (int i = 0; i < e.frames; ++i) {
        const TFlicFrame* frame = reader.Next();
        ASSERT_NE(frame, nullptr) << "frame " << i << ": " << reader.Refusal().Text();
        ASSERT_EQ(RgbSha(*frame), e.framesSha256[static_cast<std::size_t>(i)]) << "frame " << i;
    }
}

TEST_P(CorpusReader, OutlinesTheRecordsWithoutTheirPayloads) {
    const Expected& e = GetParam();
    if (e.path.empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    TFlicReader reader(e.path);
    // One frame is decoded first, so that the outline is asked for in the middle of playing and
    // has a place to keep.
    ASSERT_NE(reader.Next(), nullptr);
    const TFlicReader::TOutline outline = reader.Outline();
    EXPECT_FALSE(outline.Refusal.Refused()) << outline.Refusal.Text();
    EXPECT_EQ(outline.HasRingFrame, e.ring);
    // The ring frame is a record like the others but is not in the frame count: 10 frames with a
    // ring frame make 11 records.
    EXPECT_EQ(outline.Records.size(), static_cast<std::size_t>(e.frames + (e.ring ? 1 : 0)));
    EXPECT_EQ(ChunkCounts(outline), e.chunks);
    const TFlicFrame* next = reader.Next();
    // With more than one frame the next index must be 1; a null frame would count as 0 and fail.
    // In a one-frame file the reader is at its end, so null is right and both sides are 0.
    EXPECT_EQ(next ? next->Index : 0, e.frames > 1 ? 1 : 0) << "the reader's place is kept";
}

// A host's pictures, a new one every few frames as when it still holds the
// last: each frame lands in the newest, the deltas still apply, and a seek
// back starts from black there.
TEST_P(CorpusReader, PicturesDecodedIntoTheHostsMemoryAreTheSame) {
    const Expected& e = GetParam();
    if (e.path.empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    for (TMode mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        TFlicReader reader(e.path, mode);
        reader.Loop(true);
        const std::size_t bytes = static_cast<std::size_t>(e.width) * e.height;
        // Earlier pictures stay allocated while new ones are added. When the outer vector grows,
        // the inner vectors are moved and keep their buffers, so the memory handed to the reader
        // does not shift.
        std::vector<std::vector<std::uint8_t>> pictures;
        auto fresh = [&] {
            // The 0xCD fill makes stale memory visible: pixels that a delta leaves alone must come
            // from the previous picture, and if they were not carried over the hash would be
            // wrong.
            pictures.emplace_back(bytes, 0xCD);
            reader.DecodeInto(pictures.back());
        };
        for (std::size_t shown = 0; shown < e.loopSha256.size(); ++shown) {
            // Frames 0, 3, 6 and so on begin a new picture; the two after each are decoded over
            // the one before them in the same memory.
            if (shown % 3 == 0) fresh();
            const TFlicFrame* frame = reader.Next();
            ASSERT_NE(frame, nullptr) << "shown " << shown << ": " << reader.Refusal().Text();
            // Comparing addresses shows that the frame is a view of the host's own memory, not a
            // copy with equal contents.
            ASSERT_EQ(frame->Pixels.data(), pictures.back().data()) << "shown " << shown;
            ASSERT_EQ(RgbSha(*frame), e.loopSha256[shown]) << "shown " << shown;
        }
        // The seek gets a picture full of 0xCD, so any pixel it fails to set or clear would spoil
        // the hash.
        fresh();
        const int middle = e.frames / 2;
        const TFlicFrame* frame = reader.Seek(middle);
        ASSERT_NE(frame, nullptr) << reader.Refusal().Text();
        EXPECT_EQ(frame->Pixels.data(), pictures.back().data());
        EXPECT_EQ(RgbSha(*frame), e.framesSha256[static_cast<std::size_t>(middle)]);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusReader, ::testing::ValuesIn(CorpusParams(true)), CorpusTestName);

// Frame i of a numbered file is a copy chunk of the value i; its ring frame one of 0.
writer::Flic NumberedFlic(int frames, bool ring, std::uint16_t magic) {
    writer::Flic flic;
    flic.magic = magic;
    flic.width = kW;
    flic.height = kH;
    // One byte value fills the whole picture, so a single pixel identifies the frame, and no frame
    // depends on the one before. Values repeat after 256 frames because of the cast.
    auto copy = [](int value) { return writer::Chunk{FLI_COPY, writer::Bytes(kW * kH, static_cast<std::uint8_t>(value)), {}}; };
    for (int i = 0; i < frames; ++i) flic.frames.push_back({{copy(i)}, {}, {}, {}});
    if (ring) flic.frames.push_back({{copy(0)}, {}, {}, {}});
    // The header's count leaves the ring frame out: 3 frames with a ring frame are written as 4
    // records and a count of 3.
    flic.framesField = static_cast<std::uint16_t>(frames);
    return flic;
}

class ReaderFiles : public ::testing::Test {
protected:
    // This runs after the test body has returned, also when a fatal assertion ended it early, so
    // readers local to the body are already gone when their files are removed.
    void TearDown() override {
        for (const std::string& path : paths_) std::remove(path.c_str());
    }
    std::string Save(const writer::Bytes& bytes) {
        // The process id keeps test processes running at once apart, and the number of files saved
        // so far keeps those of one test apart. FLI files get the .flc ending too; the tests
        // expect them to open all the same.
        const std::string path = ::testing::TempDir() + "reader_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(paths_.size()) + ".flc";
        writer::WriteFile(path, bytes);
        paths_.push_back(path);
        return path;
    }

private:
    std::vector<std::string> paths_;
};

// The records a looping reader applies, and the picture value each shows.
std::vector<int> LoopedRecords(TFlicReader& reader, int count, std::vector<int>& values) {
    // Values are appended to the caller's vector, which should therefore start empty. If the
    // reader stops early, both lists come out short and the caller's comparison fails.
    reader.Loop(true);
    std::vector<int> records;
    for (int i = 0; i < count; ++i) {
        const TFlicFrame* frame = reader.Next();
        if (!frame) break;
        records.push_back(frame->Record);
        values.push_back(frame->Pixels[0]);
    }
    return records;
}

TEST_F(ReaderFiles, RingFrameOrRecordZeroInItsPlaceInEveryModeAndKind) {
    for (std::uint16_t magic : {FLI_MAGIC, FLC_MAGIC})
        for (int frames : {1, 2, 3})
            for (bool ring : {true, false})
                for (TMode mode : kModes) {
                    SCOPED_TRACE(std::to_string(frames) + (ring ? " frames and a ring frame, " : " frames, no ring frame, ") +
                                 ModeName(mode) + (magic == FLI_MAGIC ? ", FLI" : ", FLC"));
                    TFlicReader reader(Save(writer::Write(NumberedFlic(frames, ring, magic))), mode);
                    EXPECT_EQ(reader.HasRingFrame(), ring);
                    std::vector<int> values;
                    // 2 * frames + 2 steps go past the loop point twice. With 3 frames and a ring
                    // frame the records are 0 1 2 3 1 2 3 1; without one they are 0 1 2 0 1 2 0 1.
                    const std::vector<int> records = LoopedRecords(reader, 2 * frames + 2, values);
                    std::vector<int> expected, expectedValues;
                    for (int i = 0; i < frames; ++i) expected.push_back(i);
                    for (int pass = 0; pass < 2; ++pass) {
                        // The ring frame takes the place of record 0 from the second pass on, so
                        // play continues with record 1 after it.
                        expected.push_back(ring ? frames : 0);
                        for (int i = 1; i < frames && static_cast<int>(expected.size()) < 2 * frames + 2; ++i) expected.push_back(i);
                    }
                    // This pads the one-frame case, where the loops above yield 3 entries but 4
                    // are wanted: 0 1 1 1 with a ring frame, 0 0 0 0 without. For 2 and 3 frames
                    // the length is already right.
                    expected.resize(static_cast<std::size_t>(2 * frames + 2), ring ? frames : 0);
                    // Record number `frames` is the ring frame, which holds the value 0; any other
                    // record holds its own number.
                    for (int record : expected) expectedValues.push_back(record == frames ? 0 : record);
                    EXPECT_EQ(records, expected) << reader.Refusal().Text();
                    EXPECT_EQ(values, expectedValues);
                }
}

TEST_F(ReaderFiles, DamageGivesTheFramesBeforeItThenWhereAndWhy) {
    const writer::Bytes whole = writer::Write(NumberedFlic(4, true, FLC_MAGIC));
    // A 16-byte record header, a 6-byte chunk header and 32 pixels: 54 bytes.
    const std::size_t record = 16 + 6 + kW * kH;
    // The cut falls at 128 + 108 + 20 = 256. Record 2 starts at 236 and its chunk header at 252,
    // so 4 of that header's 6 bytes are left.
    const writer::Bytes cut(whole.begin(), whole.begin() + static_cast<long>(128 + 2 * record + 20));
    const std::string path = Save(cut);
    for (const bool inMemory : {false, true}) {
        for (TMode mode : kModes) {
            SCOPED_TRACE(ModeName(mode) + (inMemory ? ", from memory" : ", from the file"));
            TMemorySource memory(cut);
            TFlicReader reader = inMemory ? TFlicReader(memory, mode) : TFlicReader(path, mode);
            int given = 0;
            while (reader.Next()) ++given;
            EXPECT_EQ(given, 2);
            EXPECT_EQ(reader.State(), TFlicReader::TState::Refused);
            EXPECT_EQ(reader.Refusal().Record, 2);
            // The offset is that of the chunk header cut short, 252, and not the record's start at
            // 236.
            EXPECT_EQ(reader.Refusal().Offset, static_cast<std::int64_t>(128 + 2 * record + 16));
            EXPECT_NE(reader.Refusal().Reason.find("ends at offset"), std::string::npos) << reader.Refusal().Reason;
            const TFlicReader::TOutline outline = reader.Outline();
            EXPECT_EQ(outline.Refusal.Text(), reader.Refusal().Text()) << "the outline stops where the frames do";
            EXPECT_EQ(outline.Records.size(), 2u);
            // Rewind has to lift the refused state as well as go back, or Next would go on giving
            // null.
            reader.Rewind();
            EXPECT_NE(reader.Next(), nullptr) << "the good frames can be shown again";
        }
    }
}

TEST_F(ReaderFiles, SeekDecodesForwardFromTheNearestPoint) {
    TFlicReader reader(Save(writer::Write(NumberedFlic(5, true, FLC_MAGIC))));
    // The order covers a jump forward, one back, one forward again, the same frame twice, and a
    // return to the first.
    for (int index : {3, 1, 4, 4, 0}) {
        const TFlicFrame* frame = reader.Seek(index);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->Index, index);
        EXPECT_EQ(frame->Pixels[0], index);
        EXPECT_EQ(frame->ChangedRows.Count, kH) << "a seek shows a whole picture";
    }
    // Valid indices are 0 to 4. Record 5 does exist here, but it is the ring frame and cannot be
    // sought by index.
    EXPECT_EQ(reader.Seek(5), nullptr);
    EXPECT_EQ(reader.Seek(-1), nullptr);
    // The two failed seeks must leave the place alone: the last good one was to frame 0, so frame
    // 1 follows.
    EXPECT_EQ(reader.Next()->Index, 1) << "Next goes on after the picture sought";
}

TEST_F(ReaderFiles, TheHostsPictureMustHoldAWholePictureExactly) {
    TFlicReader reader(Save(writer::Write(NumberedFlic(2, true, FLC_MAGIC))));
    // One byte short, one byte over and empty: 31, 33 and 0 bytes against the 32 needed.
    for (std::size_t size : {std::size_t{kW * kH - 1}, std::size_t{kW * kH + 1}, std::size_t{0}}) {
        std::vector<std::uint8_t> picture(size);
        EXPECT_THROW(reader.DecodeInto(picture), std::invalid_argument) << size;
    }
    // After the rejected pictures the reader still decodes into memory of its own, starting at
    // frame 0.
    ASSERT_EQ(reader.Next()->Pixels[0], 0);
    std::vector<std::uint8_t> picture(kW * kH);
    reader.DecodeInto(picture);
    EXPECT_EQ(reader.Next()->Pixels.data(), picture.data());
    EXPECT_EQ(picture[0], 1);
}

// A pipe's bytes: nothing before the position can be had again.
class TForwardSource : public TMemorySource {
public:
    using TMemorySource::TMemorySource;
    bool CanSeekBack() const override { return false; }
    // Moving forward, or to the current position, still works; going back throws, as the bytes are
    // gone.
    void Seek(std::int64_t position) override {
        if (position < Position()) throw EByteSourceError("cannot seek back on a pipe");
        TMemorySource::Seek(position);
    }
};

TEST_F(ReaderFiles, ASourceThatCannotGoBackPlaysOnceAndSaysWhyItCannotLoop) {
    const writer::Bytes bytes = writer::Write(NumberedFlic(3, false, FLC_MAGIC));
    TForwardSource source(bytes);
    TFlicReader reader(source);
    int given = 0;
    while (reader.Next()) ++given;
    EXPECT_EQ(given, 3);
    EXPECT_EQ(reader.State(), TFlicReader::TState::AtEnd);
    EXPECT_FALSE(reader.HasRingFrame()) << "known once the end is reached";
    // Rewind itself reports nothing. The refusal comes with the next call to Next.
    reader.Rewind();
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_EQ(reader.State(), TFlicReader::TState::Refused);
    // This wording is not in the source's own exception text, so the test asks for a reason the
    // reader gives.
    EXPECT_NE(reader.Refusal().Reason.find("cannot go back"), std::string::npos) << reader.Refusal().Reason;
}

TEST_F(ReaderFiles, RefusedHeadersThrowWithTheReason) {
    writer::Flic deep = NumberedFlic(2, true, FLC_MAGIC);
    // Just the header's depth field changes; the chunks still hold 8-bit pixels. The header alone
    // has to be enough for the refusal.
    deep.depth = 16;
    writer::Bytes foreign = writer::Write(NumberedFlic(2, true, FLC_MAGIC));
    // Copied before the magic number is spoilt below, so that this case is refused for its length,
    // 40 of 128 bytes, and not for its magic.
    const writer::Bytes shortHeader(foreign.begin(), foreign.begin() + 40);
    // Byte 4 is the low byte of the magic number, which follows the 4-byte file size.
    foreign[4] = 'P';
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {Save(writer::Write(deep)), "colour depth: 16"},
        {Save(foreign), "not a FLIC file"},
        {Save(shortHeader), "inside the 128-byte header"},
        {::testing::TempDir() + "no-such-file.flc", "No such file"},
        {::testing::TempDir(), "folder"},
    };
    for (const auto& c : cases) {
        try {
            TFlicReader reader(c.path);
            // Not fatal, so the remaining cases are still tried.
            ADD_FAILURE() << c.path << " was opened";
        } catch (const EFlicRefused& e) {
            EXPECT_NE(e.Refusal.Reason.find(c.reason), std::string::npos) << c.path << ": " << e.Refusal.Reason;
        }
    }
}

TEST_F(ReaderFiles, UnknownChunksAreSkippedAndReportedWithWhereTheyAre) {
    writer::Flic flic = NumberedFlic(2, true, FLC_MAGIC);
    // The unknown chunk goes before the copy chunk, so the reader must step over it by the right
    // length to find the picture at all.
    flic.frames[1].chunks.insert(flic.frames[1].chunks.begin(), writer::Chunk{99, writer::Bytes(3, 7), {}});
    TFlicReader reader(Save(writer::Write(flic)));
    std::vector<TUnknownChunk> heard;
    reader.OnUnknownChunk([&](const TUnknownChunk& chunk) { heard.push_back(chunk); });
    ASSERT_NE(reader.Next(), nullptr);
    const TFlicFrame* second = reader.Next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Pixels[0], 1) << "the picture chunk after it still applies";
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Type, 99);
    EXPECT_EQ(heard[0].Record, 1);
    // The file header, the whole of record 0 and record 1's own header come first: 128 + 54 + 16 =
    // 198.
    EXPECT_EQ(heard[0].Offset, static_cast<std::int64_t>(128 + 16 + 6 + kW * kH + 16));
}

// An 8-bit picture's last pixel is the last byte of its pixels: ToRGBA reads
// no further (the sanitizers see the block end exactly there).
TEST(ToRGBA, PalettisedPictureReadsItsPixelsAlone) {
    // A heap block of exactly 3 bytes, so that reading a fourth is an error a sanitizer can
    // report.
    const auto pixels = std::make_unique<std::uint8_t[]>(3);
    pixels[0] = 0, pixels[1] = 1, pixels[2] = 2;
    // The braces zero the palette, which makes index 0 black in the expected output.
    TRGB palette[256]{};
    palette[1] = {10, 20, 30};
    palette[2] = {40, 50, 60};
    TFlicFrame frame;
    frame.Pixels = {pixels.get(), 3};
    frame.Palette = std::span<const TRGB, 256>(palette);
    EXPECT_EQ(ToRGBA(frame), (std::vector<std::uint8_t>{0, 0, 0, 255, 10, 20, 30, 255, 40, 50, 60, 255}));
}

// Whatever links the codec links nothing else of the project, and no library but the C++ run time.
TEST(CodecLibrary, NeedsOnlyTheCppRunTime) {
    const std::string library = std::string(ZOETREL_BINARY_DIR) + "/lib/libzoetrel-codec.so";
    // Checked first, so that a library that was not built is reported as such and not as an empty
    // list of needs.
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    FILE* pipe = ::popen(("objdump -p '" + library + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> needed;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // Skips the 6 letters of NEEDED and the spaces after it, leaving the library's name with
        // its line end.
        if (const auto at = text.find("NEEDED"); at != std::string::npos) needed.push_back(text.substr(text.find_first_not_of(' ', at + 6)));
    }
    ::pclose(pipe);
    // The loop below would pass on an empty list. That happens if objdump cannot run, as its error
    // text, sent down the same pipe, has no NEEDED line.
    ASSERT_FALSE(needed.empty());
    for (std::string name : needed) {
        // Cuts the line end: for "libm.so.6" the last wanted character is at 8, so everything from
        // 9 on goes.
        name.erase(name.find_last_not_of("\n ") + 1);
        // Prefixes let version numbers differ. The dot in "libc." and "libm." matters: without it
        // "libcrypto" would pass as the C library. The sanitizer run times are there for
        // instrumented builds.
        const bool runTime = name.starts_with("libstdc++") || name.starts_with("libm.") || name.starts_with("libgcc_s") ||
                             name.starts_with("libc.") || name.starts_with("ld-linux") || name.starts_with("libasan") ||
                             name.starts_with("libubsan") || name.starts_with("libtsan");
        EXPECT_TRUE(runTime) << "the codec needs " << name;
    }
}

}  // namespace
}  // namespace zoetrel::testing
