// The frame parser on its own, over a file and over bytes in memory, and the
// frame source that gives a run its records from memory or from disk.
#include "ReaderRig.h"

#include <fstream>
#include <iterator>

#include "codec/FrameParser.h"

namespace zoetrel::testing {
namespace {

// Builds tiny 8 x 4 FLICs in memory and checks that their records come out alike whether parsed
// from a file, parsed from bytes, loaded by the player or handed out by the frame source. Frame i
// is filled with the byte i, so a record's first pixel tells which frame it came from. ParseAll
// turns records into text, so lists from different sources compare with ==. Parsed records must be
// released before live blocks are counted.
constexpr int kW = 8, kH = 4;

writer::Chunk Copy(std::uint8_t value) { return {FLI_COPY, writer::Bytes(kW * kH, value), {}}; }

// Frames 0 .. frames - 1 hold a copy chunk of their number; the ring frame
// (when there is one) a copy chunk of 0.
writer::Flic NumberedFlic(int frames, bool ring) {
    writer::Flic flic;
    flic.width = kW;
    flic.height = kH;
    for (int i = 0; i < frames; ++i) flic.frames.push_back({{Copy(static_cast<std::uint8_t>(i))}, {}, {}, {}});
    if (ring) flic.frames.push_back({{Copy(0)}, {}, {}, {}});
    // The ring frame is left out of the count: four frames and a ring give 4 here but five stored
    // frames, so index 4 is the ring's.
    flic.framesField = static_cast<std::uint16_t>(frames);
    return flic;
}

// Every record of a file, parsed without a component from `source`.
std::vector<std::string> ParseAll(TByteSource& source, const TFlicHeader& header, bool asOneBlock) {
    std::vector<std::string> described;
    source.Seek(FirstFrameOffset(header));
    TFrameParser parser(header);
    // Runs one past the last counted frame to reach the ring frame. The source is sought once,
    // above, and each Read goes on from where the one before stopped, so records must be read in
    // order.
    for (int i = 0; i <= header.frames; ++i) {
        if (i == header.frames && EndsBeforeRingFrame(source)) break;
        TFrameRecord record{};
        parser.Read(source, i, record, asOneBlock);
        EXPECT_EQ(record.chunks.size(), record.header.chunks) << "record " << i;
        described.push_back(Describe(record));
        ReleaseRecord(record);
    }
    return described;
}

TFlicHeader HeaderOf(const writer::Bytes& bytes) {
    std::uint8_t raw[FlicHeaderSize];
    // Needs at least FlicHeaderSize bytes; a shorter vector would be read past its end.
    std::copy(bytes.begin(), bytes.begin() + FlicHeaderSize, raw);
    return TFlicHeader::FromBytes(raw);
}

using ParserTest = ReaderRig;

TEST_F(ParserTest, FileAndMemorySourcesGiveTheSameRecords) {
    writer::Flic quirks = NumberedFlic(4, true);
    quirks.prefix = writer::Bytes(20, 0xEE);
    quirks.frames[1].padding = writer::Bytes(9, 1);
    // A full copy chunk is 6 + 32 = 38 bytes; the field says 36.
    quirks.frames[2].chunks[0].sizeField = kW * kH + 6 - 2;  // a copy chunk's size two bytes short
    const writer::Bytes files[] = {ReadFileBytes(SaveMoving(64, 40, 12)), writer::Write(quirks),
                                   writer::Write(NumberedFlic(3, false))};
    for (const writer::Bytes& bytes : files) {
        const TFlicHeader header = HeaderOf(bytes);
        TMemorySource memory(bytes);
        const std::vector<std::string> fromMemory = ParseAll(memory, header, false);
        // The third file has no ring: 3 records for 3 frames, where the second gives 5 for 4.
        EXPECT_EQ(fromMemory.size(), header.frames + (bytes == files[2] ? 0u : 1u));
        for (bool asOneBlock : {false, true}) {
            TPlayerFileSource file;
            zp::AssignFile(file.file, Save(bytes));
            zp::Reset(file.file, 1);
            file.Size = zp::FileSize(file.file);
            EXPECT_EQ(ParseAll(file, header, asOneBlock), fromMemory) << (asOneBlock ? "one block" : "chunk by chunk");
            TMemorySource again(bytes);
            EXPECT_EQ(ParseAll(again, header, asOneBlock), fromMemory);
            zp::CloseFile(file.file);
        }
        // The component reads the same records.
        Open(Save(bytes));
        ASSERT_TRUE(Internals::Loaded(*player));
        std::vector<std::string> held = MemoryRecords().records;
        // Without a ring frame the player's list has one entry more than the file has records, so
        // the last is dropped before comparing.
        if (!Internals::HasRingFrame(*player)) held.pop_back();
        EXPECT_EQ(held, fromMemory);
    }
    // The last file opened is still loaded, and its records would count as live blocks.
    Internals::FreeFLCMemory(*player);
    EXPECT_EQ(LiveBlocksAboveBaseline(), 0);
}

TEST_F(ParserTest, BudgetRefusesWhatAllRecordsHoldTogether) {
    const writer::Bytes bytes = writer::Write(NumberedFlic(3, true));
    const TFlicHeader header = HeaderOf(bytes);
    TMemorySource source(bytes);
    source.Seek(FirstFrameOffset(header));
    // Three of the four records: each holds its chunk's offset, header and payload.
    TFrameParser parser(header, 3 * (TFrameParser::kRecordCost + sizeof(std::uint32_t) + ChunkHeaderSize + kW * kH));
    // Zeroed, so that the fourth can go through the checks and ReleaseRecord below although its
    // Read throws.
    TFrameRecord records[4]{};
    for (int i = 0; i < 3; ++i) parser.Read(source, i, records[i]);
    try {
        parser.Read(source, 3, records[3]);
        ADD_FAILURE() << "the fourth record was read";
    } catch (const EFlicRefused& e) {
        EXPECT_EQ(e.Refusal.Record, 3);
        EXPECT_NE(e.Refusal.Reason.find("overlap"), std::string::npos) << e.Refusal.Reason;
    }
    EXPECT_EQ(records[3].header.chunks, 0) << "a refused record holds nothing";
    EXPECT_EQ(records[3].chunks.size(), 0);
    for (TFrameRecord& record : records) ReleaseRecord(record);
    EXPECT_EQ(LiveBlocksAboveBaseline(), 0);
}

// The records a looping run is given: frames 0 .. N, a rewind, 1 .. N.
class FrameSourceTest : public ReaderRig, public ::testing::WithParamInterface<TPlayFrom> {
protected:
    std::vector<int> GivenRecords(std::vector<int>& firstBytes) {
        TFrameSource source(*player);
        EXPECT_TRUE(source.Open());
        std::vector<int> records;
        auto give = [&](int frame) {
            const int record = source.Give(frame);
            records.push_back(record);
            // Read before Release, since a streamed record's data may be gone afterwards.
            firstBytes.push_back(Internals::Record(*player, record).chunks[0].data[0]);
            source.Release(record);
        };
        for (int i = 0; i <= Frames(); ++i) give(i);
        source.Rewind();
        // Starts at 1 because giving frame N has already shown picture 0 again. With 3 frames that
        // makes 4 + 3 = 7 records.
        for (int i = 1; i <= Frames(); ++i) give(i);
        source.Close();
        return records;
    }
};

TEST_P(FrameSourceTest, RingFrameOrRecordZeroInItsPlace) {
    for (bool ring : {true, false}) {
        SCOPED_TRACE(ring ? "with a ring frame" : "without one");
        Open(Save(NumberedFlic(3, ring)), GetParam());
        ASSERT_EQ(Internals::Loaded(*player), GetParam() == plRAM);
        std::vector<int> firstBytes;
        const std::vector<int> records = GivenRecords(firstBytes);
        EXPECT_EQ(Internals::HasRingFrame(*player), ring);
        // Without a ring, frame 3 falls back to record 0; the first bytes match in both cases
        // because the ring repeats picture 0.
        EXPECT_EQ(records, (std::vector<int>{0, 1, 2, ring ? 3 : 0, 1, 2, ring ? 3 : 0}));
        EXPECT_EQ(firstBytes, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
        EXPECT_EQ(TFrameSource::RecordOf(*player, 3), ring ? 3 : 0);
        // In memory mode the player still holds its records, so the count is checked for disk
        // alone.
        if (GetParam() == plDisk) {
            EXPECT_EQ(LiveBlocksAboveBaseline(), 0) << "a streamed record was not released";
        }
    }
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameSourceTest, ::testing::Values(plRAM, plDisk),
                         [](const auto& info) { return std::string(info.param == plRAM ? "memory" : "disk"); });

}  // namespace
}  // namespace zoetrel::testing
