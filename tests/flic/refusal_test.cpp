// Why a file was refused: the reason, the frame record and the file offset
// the component keeps as its last refusal, in memory and disk mode alike,
// while the user sees only the load messages.
#include "ReaderRig.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "flic/Format.h"
#include "platform/Probes.h"

namespace zoetrel::testing {
namespace {

// The offsets expected below rest on this size: a copy payload is 32 bytes, its chunk 38 and a
// frame with one such chunk 54.
constexpr int kW = 8, kH = 4;

writer::Chunk Copy(std::uint8_t value) { return {FLI_COPY, writer::Bytes(kW * kH, value), {}}; }

// Records 0 .. 2 each hold one copy chunk, then a ring frame.
writer::Flic SmallFlic() {
    writer::Flic flic;
    flic.width = kW;
    flic.height = kH;
    for (int i = 0; i <= 3; ++i) flic.frames.push_back({{Copy(static_cast<std::uint8_t>(i))}, {}, {}, {}});
    return flic;
}

// Adds up the real lengths of everything before the frame and ignores the size fields, which the
// cases falsify on purpose. In an unchanged SmallFlic, index 3 gives 128 + 3 * 54 = 290. The index
// may not exceed the number of frames.
std::int64_t FrameStart(const writer::Flic& flic, int index) {
    std::int64_t at = static_cast<std::int64_t>(FlicHeaderSize + flic.prefix.size());
    for (int i = 0; i < index; ++i) {
        at += static_cast<std::int64_t>(FrameHeaderSize + flic.frames[i].padding.size());
        for (const writer::Chunk& c : flic.frames[i].chunks) at += static_cast<std::int64_t>(ChunkHeaderSize + c.payload.size());
    }
    return at;
}

// One change to a good file and the refusal it must cause. Record is -1 when the header is at
// fault. The offset is a function because it is worked out from the file after the change.
struct RefusalCase {
    const char* name;
    void (*change)(writer::Flic&);
    std::string reason;
    int record;
    std::int64_t (*offset)(const writer::Flic&);
};
// Makes GoogleTest print the case name in place of the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Header cases point at the field at fault: 4 for the magic, 6 for the frame count, 8 for the
// picture size. In "8192 x 8193" both sides are below 16384, so only the pixel count, 8192 above
// its limit, can refuse it. "chunk size 2" names the second chunk of record 1: 128 + 54 + 16 + 6 =
// 204.
const RefusalCase kCases[] = {
    {"foreign magic", [](writer::Flic& f) { f.magic = 0x1234; }, "not a FLIC file (magic 0x1234)", -1,
     [](const writer::Flic&) -> std::int64_t { return 4; }},
    {"no frames", [](writer::Flic& f) { f.framesField = 0; }, "no frames", -1,
     [](const writer::Flic&) -> std::int64_t { return 6; }},
    {"5000 frames", [](writer::Flic& f) { f.framesField = 5000; }, "too many frames: 5000 (the limit is 4000)", -1,
     [](const writer::Flic&) -> std::int64_t { return 6; }},
    {"width 0", [](writer::Flic& f) { f.width = 0; }, "no picture: 0 x 4", -1,
     [](const writer::Flic&) -> std::int64_t { return 8; }},
    {"20000 x 20000", [](writer::Flic& f) { f.width = f.height = 20000; },
     "picture too large: 20000 x 20000 (the limit is 16384 a side)", -1,
     [](const writer::Flic&) -> std::int64_t { return 8; }},
    {"8192 x 8193", [](writer::Flic& f) { f.width = 8192, f.height = 8193; },
     "picture too large: 8192 x 8193 is 67117056 pixels (the limit is 67108864)", -1,
     [](const writer::Flic&) -> std::int64_t { return 8; }},
    {"101 chunks", [](writer::Flic& f) { f.frames[2].chunks.assign(101, {BLACK, {}, {}}); },
     "101 chunks (a frame record holds at most 100)", 2, [](const writer::Flic& f) { return FrameStart(f, 2); }},
    {"chunk size 2", [](writer::Flic& f) { f.frames[1].chunks = {{BLACK, {}, {}}, {BLACK, {}, 2}}; },
     "chunk size 2 is below its 6-byte header", 1, [](const writer::Flic& f) { return FrameStart(f, 1) + 16 + 6; }},
    {"frame size 15", [](writer::Flic& f) { f.frames[2].sizeField = 15; }, "frame size 15 is below its 16-byte header", 2,
     [](const writer::Flic& f) { return FrameStart(f, 2); }},
};

class RefusalTest : public ReaderRig, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // Needs the file as changed by the case, not the plain SmallFlic, or the expected offset may
    // be wrong. The mode only labels a failure.
    void ExpectRefusal(const writer::Flic& flic, const char* mode) {
        const RefusalCase& c = GetParam();
        const TFlicRefusal refusal = player->LastRefusal();
        EXPECT_EQ(refusal.Reason, c.reason) << mode;
        EXPECT_EQ(refusal.Record, c.record) << mode;
        EXPECT_EQ(refusal.Offset, c.offset(flic)) << mode;
    }
};

TEST_P(RefusalTest, MemoryOpenKeepsTheReasonAndShowsTheLoadMessage) {
    writer::Flic flic = SmallFlic();
    GetParam().change(flic);
    const std::string path = Save(flic);
    // Starts the count at zero, so that the check below sees the allocations of this Open alone.
    zp::faults::Reset();
    Open(path);
    EXPECT_EQ(messages, std::vector<std::string>{kLoadErrorMessage});
    ExpectRefusal(flic, "memory");
    // Header cases only: with a bad record, the ones before it may already have been read into
    // memory.
    if (GetParam().record < 0) {
        EXPECT_EQ(zp::faults::Allocations(), 0) << "allocated for a refused header";
    }
    // A good Open clears it.
    Open(Save(SmallFlic()));
    EXPECT_EQ(player->LastRefusal().Reason, "");
    zp::faults::Reset();
}

TEST_P(RefusalTest, DiskStreamingKeepsTheSameReason) {
    writer::Flic flic = SmallFlic();
    GetParam().change(flic);
    player->FileName(Save(flic));
    for (bool big : {false, true}) {
        messages.clear();
        zp::faults::Reset();
        // No failure is recorded when nothing is thrown, because a refused header makes
        // DiskRecords return empty. The kept refusal is checked after the try block and covers
        // both outcomes.
        try {
            DiskRecords(big);
        } catch (const EFlicFormatError& e) {
            EXPECT_EQ(e.Refusal.Text(), player->LastRefusal().Text());
        }
        ExpectRefusal(flic, big ? "ReadBig" : "chunk by chunk");
        // A refused header shows the run message when the stream is opened. A refused record only
        // throws here, since no run is there to catch it and tell the user.
        if (GetParam().record < 0) {
            EXPECT_EQ(messages, std::vector<std::string>{RunLoadErrorMessage(player->FileName())});
            EXPECT_EQ(zp::faults::Allocations(), 0) << "allocated for a refused header";
        }
    }
    zp::faults::Reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    // Case names hold spaces, which test names may not.
    std::string name = info.param.name;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

using RefusalReasons = ReaderRig;

// A file cut short is still an I/O error; the refusal says where it ends.
TEST_F(RefusalReasons, CutShortRecordKeepsWhereTheFileEnds) {
    const writer::Flic flic = SmallFlic();
    const writer::Bytes whole = writer::Write(flic);
    // The ring frame starts at 290 in a file of 344 bytes, so the cuts below fall at 300, 310 and
    // 343.
    const std::int64_t ring = FrameStart(flic, 3);
    const struct {
        // cut is where the file now ends, while offset is where the unfinished piece begins. With
        // a cut at 300 the reason names 300, but the refusal points at 290, the start of the frame
        // header.
        std::int64_t cut, offset;
        std::string inside;
    } cases[] = {
        {ring + 10, ring, "the 16-byte frame header"},
        {ring + 16 + 4, ring + 16, "a chunk header"},
        {static_cast<std::int64_t>(whole.size()) - 1, ring + 16 + 6, "a 32-byte chunk payload"},
    };
    for (const auto& c : cases) {
        const std::string path = Save(writer::Bytes(whole.begin(), whole.begin() + c.cut));
        const std::string reason = "the file ends at offset " + std::to_string(c.cut) + ", inside " + c.inside;
        player->FileName(path);
        player->PlayFrom(plRAM);
        EXPECT_THROW(player->Open(), zp::EInOutError) << c.inside;
        // Mode 0 looks at what the Open above left behind, mode 1 streams chunk by chunk and mode
        // 2 with ReadBig. All three must give the same reason, record and offset.
        for (int mode = 0; mode < 3; ++mode) {
            if (mode > 0) {
                EXPECT_THROW(DiskRecords(mode == 2), zp::EInOutError) << c.inside;
            }
            const TFlicRefusal refusal = player->LastRefusal();
            EXPECT_EQ(refusal.Reason, reason) << "mode " << mode;
            EXPECT_EQ(refusal.Record, 3) << "mode " << mode;
            EXPECT_EQ(refusal.Offset, c.offset) << "mode " << mode;
        }
    }
    EXPECT_TRUE(messages.empty());
}

// Paths that are refused for what they are, before any byte of a header is judged. The class owns
// at most one temporary folder, which may hold a FIFO.
class FileKindTest : public ReaderRig {
protected:
    // The FIFO goes first, because rmdir removes only empty folders. The base TearDown still has
    // to run, as it deletes the player and restores the message handler.
    void TearDown() override {
        if (!dir_.empty()) {
            std::remove((dir_ + "/fifo").c_str());
            ::rmdir(dir_.c_str());
        }
        ReaderRig::TearDown();
    }
    std::string TempFolder() {
        std::string pattern = ::testing::TempDir() + "zoetrel_kinds_XXXXXX";
        // mkdtemp writes the chosen name over the X's in the string's own buffer, so pattern then
        // holds the real path. On failure dir_ stays empty and TearDown has nothing to remove.
        dir_ = ::mkdtemp(pattern.data()) ? pattern : "";
        return dir_;
    }
    // Tries the path three ways: Open in memory mode, Open in disk mode, and opening the stream
    // directly. The reason is the same each time, but the stream shows the run message instead of
    // the load message.
    void ExpectRefused(const std::string& path, const std::string& reason) {
        for (TPlayFrom from : {plRAM, plDisk}) {
            messages.clear();
            Open(path, from);
            EXPECT_EQ(messages, std::vector<std::string>{kLoadErrorMessage}) << path;
            EXPECT_EQ(player->LastRefusal().Reason, reason) << path;
            EXPECT_EQ(player->LastRefusal().Record, -1);
            // No position in the file is to blame, so the offset is -1, like the record.
            EXPECT_EQ(player->LastRefusal().Offset, -1);
        }
        messages.clear();
        player->FileName(path);
        Internals::FreeFLCMemory(*player);
        TFlicStream stream;
        EXPECT_FALSE(Internals::OpenStream(*player, stream));
        EXPECT_EQ(messages, std::vector<std::string>{RunLoadErrorMessage(path)});
        EXPECT_EQ(player->LastRefusal().Reason, reason) << path;
    }

private:
    std::string dir_;
};

TEST_F(FileKindTest, MissingFileAndFolderSayTheSystemsReason) {
    ExpectRefused(::testing::TempDir() + "no-such-file.flc", "No such file or directory");
    ExpectRefused(TempFolder(), "Is a directory");
}

// Opening a FIFO for reading would wait for a writer for ever.
TEST_F(FileKindTest, FifoIsRefusedWithoutWaitingForAWriter) {
    const std::string fifo = TempFolder() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false}, rescued{false};
    // Polls every 10 ms for up to 5 seconds. If the open is still blocked by then, the thread
    // opens the writing end to release it, so the test fails instead of hanging.
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        rescued = true;  // a blocked open returns once a writer comes
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    });
    ExpectRefused(fifo, "not a regular file");
    // Must come before the join: the watchdog then leaves at its next poll instead of waiting out
    // its 5 seconds.
    done = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "opening the FIFO blocked";
}

TEST_F(FileKindTest, UnreadableFileSaysPermissionDenied) {
    // Root passes permission checks, so the file would open and the expected reason never appear.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = Save(writer::Write(SmallFlic()));
    // Takes away all access. TearDown can still delete the file, since removal depends on the
    // folder's permissions, not the file's.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ExpectRefused(path, "Permission denied");
}

TEST_F(RefusalReasons, ShortHeaderSaysWhereTheFileEnds) {
    const writer::Bytes whole = writer::Write(SmallFlic());
    Open(Save(writer::Bytes(whole.begin(), whole.begin() + 100)));
    EXPECT_EQ(player->LastRefusal().Reason, "the file ends at offset 100, inside the 128-byte header");
    // For a short header the offset is the end of the file itself, not the start of the piece that
    // was cut.
    EXPECT_EQ(player->LastRefusal().Offset, 100);
    EXPECT_EQ(messages, std::vector<std::string>{kLoadErrorMessage});
}

// A file shorter than a header still shows that it is no FLIC file when its magic is foreign.
TEST_F(RefusalReasons, ShortForeignFileSaysItsMagic) {
    writer::Bytes whole = writer::Write(SmallFlic());
    // The magic is stored low byte first, so the bytes 0D 0A read as 0x0A0D.
    whole[4] = 0x0D;
    whole[5] = 0x0A;
    Open(Save(writer::Bytes(whole.begin(), whole.begin() + 60)));
    EXPECT_EQ(player->LastRefusal().Reason, "not a FLIC file (magic 0x0A0D)");
    // The offset of the magic, not 60, where the file ends: the foreign magic outranks the missing
    // bytes.
    EXPECT_EQ(player->LastRefusal().Offset, 4);
    EXPECT_EQ(messages, std::vector<std::string>{kLoadErrorMessage});
}

}  // namespace
}  // namespace zoetrel::testing
