// Open and the disk-streaming steps on byte-exact and encoder-made files.
#include "ReaderRig.h"

#include <algorithm>
#include <cctype>

#include "flic/Format.h"
#include "platform/Probes.h"

namespace zoetrel::testing {
namespace {

// The picture size fixes the sizes used below: a copy payload is 8 x 4 = 32 bytes, its chunk 6 +
// 32 = 38, and a frame holding just that chunk 16 + 38 = 54.
constexpr int kW = 8, kH = 4;

// Every pixel carries the value, so one byte of a payload tells which record was really read.
writer::Chunk Copy(std::uint8_t value) { return {FLI_COPY, writer::Bytes(kW * kH, value), {}}; }
writer::Chunk Black() { return {BLACK, {}, {}}; }

// Records 0 .. frames - 1 each hold one copy chunk of their number, then a ring frame.
writer::Flic SmallFlic(int frames = 3, std::uint16_t magic = FLC_MAGIC) {
    writer::Flic flic;
    flic.magic = magic;
    flic.width = kW;
    flic.height = kH;
    flic.speed = 5;
    // Runs to frames inclusive, so three frames give four records, the last being the ring frame.
    for (int i = 0; i <= frames; ++i) flic.frames.push_back({{Copy(static_cast<std::uint8_t>(i))}, {}, {}, {}});
    // Record 0 gets a palette chunk in front, so its copy chunk sits at index 1; in the other
    // records it is at index 0.
    flic.frames[0].chunks.insert(flic.frames[0].chunks.begin(), {COLOR_256, writer::EncodeColor256({{1, 2, 3}}), {}});
    return flic;
}

// The record must still be held and the chunk must have a payload: nothing is checked here, and a
// freed record or an empty BLACK chunk has no byte to read.
std::uint8_t FirstByte(TZoetrel& z, int record, int chunk) { return Internals::Record(z, record).chunks[chunk].data[0]; }

using ReaderTest = ReaderRig;

TEST_F(ReaderTest, FliStartsAfterTheHeaderAndConvertsItsSpeed) {
    // FLI files store the speed in 1/70 second, so 5 becomes 5 * 1000 / 70 = 71 ms. The last pair
    // would need about 30.7 thousand million, more than 32 bits hold, and is expected to stay at
    // the largest value.
    const struct {
        std::int32_t stored, ms;
    } speeds[] = {{1, 14}, {5, 71}, {7, 100}, {0, 0}, {-7, -100}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto& s : speeds) {
        writer::Flic flic = SmallFlic(2, FLI_MAGIC);
        flic.speed = s.stored;
        const std::string path = Save(flic);
        Open(path);
        ASSERT_TRUE(Internals::Loaded(*player)) << s.stored;
        EXPECT_EQ(Header().oframe1, 128u);
        EXPECT_EQ(Info().Speed, s.ms) << "stored " << s.stored;
        EXPECT_EQ(Info().Format, frOLD);
        EXPECT_EQ(FirstByte(*player, 1, 0), 1);
        EXPECT_EQ(FirstByte(*player, 2, 0), 2);  // the ring frame
    }
    // Disk mode only checks the header; a run converts the speed.
    Open(Save(SmallFlic(2, FLI_MAGIC)), plDisk);
    EXPECT_FALSE(Internals::Loaded(*player));
    // Still the stored number, not milliseconds; opening the stream below turns it into 71.
    EXPECT_EQ(Info().Speed, 5);
    TFlicStream stream;
    ASSERT_TRUE(Internals::OpenStream(*player, stream));
    EXPECT_EQ(Info().Speed, 71);
    EXPECT_EQ(Header().oframe1, 128u);
    Internals::CloseStream(*player, stream);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReaderTest, FlcWithAPrefixChunkStartsAtItsFirstFrameOffset) {
    writer::Flic flic = SmallFlic();
    // The prefix lies between the header and the first frame, so the frames begin at 128 + 30 =
    // 158. A reader that assumed 128 would take the 0xEE bytes for a frame header.
    flic.prefix = writer::Bytes(30, 0xEE);
    const std::string path = Save(flic);
    Open(path);
    ASSERT_TRUE(Internals::Loaded(*player));
    EXPECT_EQ(Header().oframe1, 158u);
    EXPECT_EQ(Internals::Record(*player, 0).header.chunks, 2);
    EXPECT_EQ(FirstByte(*player, 0, 1), 0);
    EXPECT_EQ(FirstByte(*player, 3, 0), 3);
    // Taken before the DiskRecords calls, which free what memory holds; the strings outlive the
    // records.
    const TRecordsRead memory = MemoryRecords();
    EXPECT_EQ(DiskRecords(false).records, memory.records);
    EXPECT_EQ(DiskRecords(true).records, memory.records);
}

// Frames whose size field says more than their chunks hold, and copy chunks
// whose size field is wrong, are read from their true positions.
TEST_F(ReaderTest, ReadingResynchronisesOnFrameSizes) {
    // Each change damages record 1 or 2 only, so that the records after it show whether the reader
    // found its place again.
    const struct {
        const char* name;
        void (*change)(writer::Flic&);
    } cases[] = {
        {"padding after the chunks", [](writer::Flic& f) { f.frames[1].padding = writer::Bytes(37, 0x55); }},
        {"copy size two bytes short", [](writer::Flic& f) { f.frames[1].chunks[0].sizeField = kW * kH + 6 - 2; }},
        {"copy size far too large", [](writer::Flic& f) { f.frames[1].chunks[0].sizeField = 0xFFFFFFF0; }},
        {"copy size 0", [](writer::Flic& f) { f.frames[2].chunks[0].sizeField = 0; }},
        {"a frame with no chunks", [](writer::Flic& f) { f.frames[1].chunks.clear(); }},
        {"zero-byte payloads", [](writer::Flic& f) { f.frames[2].chunks = {Black(), Black(), Copy(2)}; }},
    };
    for (const auto& c : cases) {
        writer::Flic flic = SmallFlic();
        c.change(flic);
        Open(Save(flic));
        ASSERT_TRUE(Internals::Loaded(*player)) << c.name;
        // Record 2 ends in the copy chunk in every case, but at index 2 when two BLACK chunks come
        // first, hence the lookup by chunk count.
        const TFrameRecord& copyFrame = Internals::Record(*player, 2);
        const TChunkEntry& copy = copyFrame.chunks[copyFrame.header.chunks - 1];
        EXPECT_EQ(copy.type, FLI_COPY) << c.name;
        // The size held is the true 6 + 32 = 38, even in the case where record 2's field says 0: a
        // copy chunk's length follows from the picture, not from its size field.
        EXPECT_EQ(copy.size, kW * kH + 6u) << c.name;
        EXPECT_EQ(copy.data[kW * kH - 1], 2) << c.name;
        // The ring frame comes last, so it is right only if the position after record 2 was right
        // too.
        EXPECT_EQ(FirstByte(*player, 3, 0), 3) << c.name;
        const TRecordsRead memory = MemoryRecords();
        EXPECT_EQ(DiskRecords(false).records, memory.records) << c.name;
        EXPECT_EQ(DiskRecords(true).records, memory.records) << c.name;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReaderTest, ZeroChunkFrameHoldsNothing) {
    writer::Flic flic = SmallFlic();
    flic.frames[1].chunks.clear();
    Open(Save(flic));
    ASSERT_TRUE(Internals::Loaded(*player));
    EXPECT_EQ(Internals::Record(*player, 1).header.chunks, 0);
    // Just the 16-byte frame header.
    EXPECT_EQ(Internals::Record(*player, 1).header.size, 16u);
}

TEST_F(ReaderTest, ReadBigAndChunkByChunkReadTheSameRecords) {
    for (TFlicKind kind : {TFlicKind::FLC, TFlicKind::FLI}) {
        SCOPED_TRACE(kind == TFlicKind::FLC ? "FLC" : "FLI");
        Open(SaveMoving(64, 40, 12, kind));
        ASSERT_TRUE(Internals::Loaded(*player));
        const TRecordsRead memory = MemoryRecords();
        // Twelve frames and the ring frame.
        EXPECT_EQ(memory.records.size(), 13u);
        EXPECT_EQ(DiskRecords(false).records, memory.records);
        EXPECT_EQ(DiskRecords(true).records, memory.records);
    }
}

// A stream continues at the second frame after a rewind, and re-synchronises from there.
TEST_F(ReaderTest, RewindContinuesAtTheSecondFrame) {
    writer::Flic flic = SmallFlic();
    // Nine bytes that no chunk accounts for: record 2 is found only by stepping over the whole
    // frame size, from 195 to 195 + 16 + 38 + 9 = 258.
    flic.frames[1].padding = writer::Bytes(9, 1);
    writer::Bytes bytes = writer::Write(flic);
    std::fill(bytes.begin() + 84, bytes.begin() + 88, 0);  // the stream finds the second frame itself
    const std::string path = Save(bytes);
    // The file header, then record 0: its frame header, the palette chunk with 7 bytes of payload
    // and the copy chunk, 128 + 16 + 13 + 38 = 195.
    const std::int64_t secondFrame = 128 + 16 + (6 + 7) + (6 + kW * kH);
    for (bool big : {false, true}) {
        Open(path, plDisk);
        player->ReadBig(big);
        TFlicStream stream;
        ASSERT_TRUE(Internals::OpenStream(*player, stream));
        for (int i = 0; i <= 3; ++i) {
            Internals::ReadDiskFrame(*player, stream, i);
            // Reading and freeing go in pairs, since a stream is meant to hold one record at a
            // time.
            Internals::FreeDiskFrame(*player, i);
        }
        // The ring frame has already brought the picture back to the first frame, so the next pass
        // goes on with record 1 and skips record 0.
        Internals::RewindStream(*player, stream);
        EXPECT_EQ(stream.DiskPosition, secondFrame);
        // The header field zeroed in the file now holds the offset found while streaming.
        EXPECT_EQ(Header().oframe2, secondFrame);
        for (int i = 1; i <= 3; ++i) {
            Internals::ReadDiskFrame(*player, stream, i);
            EXPECT_EQ(FirstByte(*player, i, 0), i) << "record " << i << (big ? " big" : "");
            Internals::FreeDiskFrame(*player, i);
        }
        Internals::CloseStream(*player, stream);
    }
}

// A case changes a good SmallFlic in one way. atHeader tells where the refusal comes: true when
// opening the stream already fails, false when the header passes and reading a record throws.
struct RefusedCase {
    const char* name;
    void (*change)(writer::Flic&);
    bool atHeader;
};
// GoogleTest finds this by its parameter type and prints the case name; otherwise a failure would
// show the struct as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Several values sit one step past a limit: 4001 frames against 4000, 101 chunks against 100, a
// chunk size of 5 against its 6-byte header, a frame size of 15 against its 16-byte header. The
// cases touch records 1, 2 and 3, so that records read earlier have to be released again.
const RefusedCase kRefused[] = {
    {"foreign magic", [](writer::Flic& f) { f.magic = 0x899D; }, true},
    {"0 frames", [](writer::Flic& f) { f.framesField = 0; }, true},
    {"4001 frames", [](writer::Flic& f) { f.framesField = 4001; }, true},
    {"width 0", [](writer::Flic& f) { f.width = 0; }, true},
    {"height 0", [](writer::Flic& f) { f.height = 0; }, true},
    {"101 chunks", [](writer::Flic& f) { f.frames[2].chunks.assign(101, Black()); }, false},
    {"chunk size 5", [](writer::Flic& f) { f.frames[2].chunks.push_back({BLACK, {}, 5}); }, false},
    {"chunk size 0", [](writer::Flic& f) { f.frames[1].chunks[0] = {COLOR_256, {}, 0}; }, false},
    {"frame size 15", [](writer::Flic& f) { f.frames[2].sizeField = 15; }, false},
    {"frame size 0 on the ring frame", [](writer::Flic& f) { f.frames[3].sizeField = 0; }, false},
};

class RefusedTest : public ReaderRig, public ::testing::WithParamInterface<RefusedCase> {};

// Opens the bad file twice, first on a fresh component and then after a good Open. Both times
// nothing stays loaded, but Opened keeps its value: false in the first case, true in the second.
TEST_P(RefusedTest, OpenShowsTheLoadMessageAndHoldsNothing) {
    writer::Flic flic = SmallFlic();
    GetParam().change(flic);
    const std::string path = Save(flic);
    Open(path);
    EXPECT_EQ(messages, std::vector<std::string>{kLoadErrorMessage});
    EXPECT_FALSE(Internals::Loaded(*player));
    EXPECT_FALSE(Internals::Opened(*player));
    EXPECT_EQ(LiveBlocksAboveBaseline(), 0);

    // After a good Open the component stays opened.
    Open(Save(SmallFlic()));
    ASSERT_TRUE(Internals::Loaded(*player));
    Open(path);
    // One message from each refused Open; the good one in between added none.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(Internals::Loaded(*player));
    EXPECT_TRUE(Internals::Opened(*player));
    EXPECT_EQ(Info().State, stStop);
}

// Header cases stop at OpenStream, which shows the message and returns false. Record cases are
// checked twice: stepping by hand throws the refusal and shows nothing, while a real run catches
// it and shows the message.
TEST_P(RefusedTest, StreamRefusesWithTheRunMessage) {
    writer::Flic flic = SmallFlic();
    GetParam().change(flic);
    const std::string path = Save(flic);
    // Unlike the message of Open, the one for a run names the file.
    const std::string runMessage = "There was an error while attempting to load " + path + ".";
    player->FileName(path);
    for (bool big : {false, true}) {
        messages.clear();
        player->ReadBig(big);
        if (GetParam().atHeader) {
            TFlicStream stream;
            EXPECT_FALSE(Internals::OpenStream(*player, stream));
            EXPECT_EQ(messages, std::vector<std::string>{runMessage});
            continue;
        }
        // DiskRecords must throw here. If it returns, ADD_FAILURE reports it, since an empty try
        // block would otherwise pass unnoticed.
        try {
            DiskRecords(big);
            ADD_FAILURE() << "the record was not refused";
        } catch (const EFlicFormatError& e) {
            // A refusal found in a record carries that record's number; header refusals use -1.
            EXPECT_GE(e.Refusal.Record, 0);
            EXPECT_EQ(e.Refusal.Text(), player->LastRefusal().Text());
        }
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(LiveBlocksAboveBaseline(), 0);
        // A run shows its load message for the refused record, not the reason;
        // looping, so that it reaches a refused ring frame too.
        player->LoopPlayback(true);
        ASSERT_TRUE(PlayToEnd(plDisk));
        // Exactly one message, even though the run was set to loop.
        EXPECT_EQ(messages, std::vector<std::string>{runMessage});
        EXPECT_EQ(LiveBlocksAboveBaseline(), 0);
    }
}

// Turns case names such as "frame size 15" into "frame_size_15", as test names may not hold
// spaces.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedTest, ::testing::ValuesIn(kRefused), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// How many bytes to cut from the end of SmallFlic's file, and where that lands.
const struct CutCase {
    const char* name;
    // Counted back from the end of the 54-byte ring frame. Cutting 48 leaves 6 bytes of its frame
    // header, cutting 36 leaves that header and 2 bytes of the chunk header, and cutting 1 leaves
    // 31 of the 32 payload bytes.
    std::size_t cut;
} kCuts[] = {
    {"inside the ring frame's header", 6 + kW * kH + 10},
    {"inside a chunk header", 6 + kW * kH - 2},
    {"inside a payload", 1},
};

// A file that ends too early raises EInOutError from Open and from streaming alike, and no dialog
// is shown. The records before the cut were read without trouble, so the block counts prove that
// they are given back.
TEST_F(ReaderTest, CutShortLastFrameIsAnIOErrorAndLeavesNothing) {
    for (const CutCase& c : kCuts) {
        writer::Bytes bytes = writer::Write(SmallFlic());
        bytes.resize(bytes.size() - c.cut);
        const std::string path = Save(bytes);
        player->FileName(path);
        player->PlayFrom(plRAM);
        try {
            player->Open();
            ADD_FAILURE() << c.name << ": opened";
        } catch (const zp::EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, zp::ioDiskReadError) << c.name;
        }
        EXPECT_FALSE(Internals::Loaded(*player)) << c.name;
        EXPECT_FALSE(Internals::Opened(*player)) << c.name;
        EXPECT_EQ(LiveBlocksAboveBaseline(), 0) << c.name;
        for (bool big : {false, true}) {
            EXPECT_THROW(DiskRecords(big), zp::EInOutError) << c.name << (big ? " big" : "");
            EXPECT_EQ(LiveBlocksAboveBaseline(), 0) << c.name;
        }
    }
    EXPECT_TRUE(messages.empty());
}

// A chunk size larger than the file is refused before anything is allocated.
TEST_F(ReaderTest, PayloadLargerThanTheFileIsNotAllocated) {
    writer::Flic flic = SmallFlic(1);
    // This is the palette chunk at index 0. The copy chunk would not do, because a wrong size in
    // its field is replaced by the one the picture gives.
    flic.frames[0].chunks[0].sizeField = 0xFFFFFF00;
    const std::string path = Save(flic);
    for (TPlayFrom from : {plRAM, plDisk}) {
        for (bool big : {false, true}) {
            // The counters are shared by the whole program, so they start from zero for each
            // attempt.
            zp::faults::Reset();
            player->FileName(path);
            player->PlayFrom(from);
            if (from == plRAM)
                EXPECT_THROW(player->Open(), zp::EInOutError);
            else
                EXPECT_THROW(DiskRecords(big), zp::EInOutError);
            // A ReadBig block is bounded by the file, so it is the only allocation.
            EXPECT_EQ(zp::faults::Allocations(), from == plDisk && big ? 1 : 0);
            EXPECT_EQ(LiveBlocksAboveBaseline(), 0);
        }
    }
    zp::faults::Reset();
}

// Every read and every allocation of Open may fail: the error leaves, and
// whatever was read before it is released.
TEST_F(ReaderTest, FailureAtAnyStepOfOpenReleasesEverything) {
    const std::string path = SaveMoving(32, 20, 6);
    player->FileName(path);
    zp::faults::Reset();
    player->Open();
    ASSERT_TRUE(Internals::Loaded(*player));
    // A run without faults tells how many reads and allocations there are; the loops below then
    // fail each one in turn.
    const long reads = zp::faults::Reads(), allocations = zp::faults::Allocations();
    // Guards against a read counter that stays near zero, with which the loop would check next to
    // nothing and still pass.
    ASSERT_GT(reads, 10);
    for (long n = 2; n <= reads; ++n) {  // the first read is the header's, judged by its result
        zp::faults::Reset();
        // Set after Reset, so that n counts from the start of the Open that follows.
        zp::faults::FailReadAt(n);
        EXPECT_THROW(player->Open(), zp::EInOutError) << "read " << n;
        // Failing at a late read means that several records were already held, so this checks the
        // clean-up of a half-finished load.
        EXPECT_EQ(LiveBlocksAboveBaseline(), 0) << "read " << n;
        EXPECT_FALSE(Internals::Loaded(*player));
    }
    for (long n = 1; n <= allocations; ++n) {
        zp::faults::Reset();
        zp::faults::FailAllocationAt(n);
        // The error type differs from that of a failed read: running out of memory reaches the
        // caller as EOutOfMemory.
        EXPECT_THROW(player->Open(), zp::EOutOfMemory) << "allocation " << n;
        EXPECT_EQ(LiveBlocksAboveBaseline(), 0) << "allocation " << n;
    }
    // Leaves no armed fault behind for the tests that follow.
    zp::faults::Reset();
    EXPECT_TRUE(messages.empty());
}

// A file may stop after its last frame. That is no error: Open succeeds, the ring record stays
// empty, and both ways of reading give record 0 in its place.
TEST_F(ReaderTest, MissingRingFrameIsNotRead) {
    const struct {
        const char* name;
        int lastSizeExtra;
    } cases[] = {{"file ends at the ring frame", 0}, {"last frame's size counts a byte past the end", 1}};
    for (const auto& c : cases) {
        writer::Flic flic = SmallFlic(2);
        flic.frames.pop_back();
        // States two frames outright, now that the list holds only records 0 and 1.
        flic.framesField = 2;
        // 16 + 6 + 32 = 54 is the true size, which puts the next record exactly at the end of the
        // file; 55 puts it one byte beyond.
        flic.frames.back().sizeField = 16 + 6 + kW * kH + c.lastSizeExtra;
        Open(Save(flic));
        ASSERT_TRUE(Internals::Loaded(*player)) << c.name;
        EXPECT_FALSE(Internals::HasRingFrame(*player)) << c.name;
        EXPECT_EQ(Internals::Record(*player, 2).header.chunks, 0) << c.name;
        const TRecordsRead memory = MemoryRecords();
        for (bool big : {false, true}) {
            const TRecordsRead disk = DiskRecords(big);
            EXPECT_EQ(disk.records, memory.records) << c.name;
            EXPECT_FALSE(disk.ring) << c.name;
        }
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReaderTest, RecordsAfterTheRingFrameAreNeverRead) {
    writer::Flic flic = SmallFlic(2);
    // Keeps the count at two although the list is about to hold four records, so record 2 remains
    // the ring frame and record 3 is surplus.
    flic.framesField = 2;
    flic.frames.push_back({{Copy(7)}, {}, 101, {}});  // would be refused if read
    Open(Save(flic));
    ASSERT_TRUE(Internals::Loaded(*player));
    EXPECT_TRUE(Internals::HasRingFrame(*player));
    EXPECT_EQ(FirstByte(*player, 2, 0), 2);
    EXPECT_EQ(DiskRecords(true).records, MemoryRecords().records);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReaderTest, QueryFlicInfoFollowsOpen) {
    TFlicInfo info{};
    // A value that is no real format, to show that a query before any Open leaves Format as the
    // caller set it while it clears the width and the frame count.
    info.Format = static_cast<TFlicFormat>(7);
    player->QueryFlicInfo(info);
    EXPECT_EQ(info.Width, 0);
    EXPECT_EQ(info.Frames, 0);
    EXPECT_EQ(info.Format, 7);
    EXPECT_EQ(info.State, stNone);

    Open(Save(SmallFlic(3)));
    info = Info();
    EXPECT_EQ(info.Width, kW);
    EXPECT_EQ(info.Height, kH);
    EXPECT_EQ(info.Speed, 5);
    EXPECT_EQ(info.Frames, 3);
    EXPECT_EQ(info.Format, frNEW);
    EXPECT_EQ(info.State, stStop);

    Open(::testing::TempDir() + "no-such-file.flc");
    // A failed Open after a good one leaves the component stopped, not back at stNone, though its
    // records are gone.
    EXPECT_EQ(Info().State, stStop);
    EXPECT_FALSE(Internals::Loaded(*player));
}

// None of these yields a complete header: a missing path, a file one byte short of the 128, an
// empty file and a folder. All end in the load message, with the component never opened.
TEST_F(ReaderTest, MissingAndShortFilesAreRefused) {
    const writer::Bytes whole = writer::Write(SmallFlic());
    const std::string cases[] = {
        ::testing::TempDir() + "no-such-file.flc",
        Save(writer::Bytes(whole.begin(), whole.begin() + 127)),
        Save(writer::Bytes{}),
        ::testing::TempDir(),  // a folder
    };
    for (const std::string& path : cases) {
        messages.clear();
        Open(path);
        EXPECT_EQ(messages, std::vector<std::string>{kLoadErrorMessage}) << path;
        EXPECT_FALSE(Internals::Loaded(*player)) << path;
        EXPECT_FALSE(Internals::Opened(*player)) << path;
        EXPECT_EQ(Info().State, stNone);
    }
}

TEST_F(ReaderTest, AutoSizeResizesAndRaisesOnNewSize) {
    // Counts the events; it must stay at 1 to the end, since only the first Open may resize.
    int newSizes = 0;
    player->OnNewSize([&](zp::TObject* sender) {
        EXPECT_EQ(sender, nullptr);
        EXPECT_EQ(player->Width(), kW);  // raised after the resize
        ++newSizes;
    });
    player->SetBounds(5, 7, 100, 90);
    const std::string path = Save(SmallFlic());
    Open(path);
    EXPECT_EQ(newSizes, 1);
    EXPECT_EQ(player->Left(), 5);
    EXPECT_EQ(player->Top(), 7);
    EXPECT_EQ(player->Width(), kW);
    EXPECT_EQ(player->Height(), kH);

    // Puts a size back that differs from the picture, so that an unwanted resize by either Open
    // below would show. The first is in disk mode with AutoSize still on, the second in memory
    // with it off.
    player->SetBounds(5, 7, 100, 90);
    Open(path, plDisk);
    player->AutoSize(false);
    Open(path);
    EXPECT_EQ(newSizes, 1);
    EXPECT_EQ(player->Width(), 100);
    EXPECT_EQ(player->Height(), 90);
}

}  // namespace
}  // namespace zoetrel::testing
