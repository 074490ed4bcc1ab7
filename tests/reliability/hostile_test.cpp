// Crafted and real broken files: each ends in its outcome (opens, load
// message, I/O error) in memory and in disk mode, and a real playback run
// over it ends in time, without a crash, a leak or a graphics object left.
#include "Reliability.h"
#include "platform/Probes.h"
#include "support/Corpus.h"

namespace zoetrel::reliability {
namespace {

using writer::Chunk;
using writer::Flic;
using writer::PutU16;

// A good file whose frame 1 is replaced by one chunk.
Bytes WithFrameOne(Chunk chunk) {
    Flic flic = GoodFlic();
    flic.frames[1] = MakeFrame({std::move(chunk)});
    return writer::Write(flic);
}

Bytes Patched32(Bytes file, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
}

Bytes Payload(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// How disk streaming must end for a case: as memory mode does; in a failure
// of either kind (a frame-level refusal may surface as an I/O error); or any
// way, where ReadBig may cut a frame short instead of refusing it.
enum class Disk { Same, Fails, Any };

struct HostileCase {
    std::string name;
    Bytes file;
    Outcome memory;
    Disk disk;
    bool playable = true;  // false for pictures too large to show in a test
};

std::vector<HostileCase> HeaderCases() {
    std::vector<HostileCase> cases;
    const Bytes good = writer::Write(GoodFlic());
    Flic flic = GoodFlic();
    flic.magic = 0x1234;
    cases.push_back({"foreign_magic", writer::Write(flic), Outcome::Refused, Disk::Same});
    cases.push_back({"empty_file", {}, Outcome::Refused, Disk::Same});
    cases.push_back({"shorter_than_header", Bytes(good.begin(), good.begin() + 127), Outcome::Refused, Disk::Same});
    for (std::uint16_t frames : {0, 4001, 65535}) {
        flic = GoodFlic();
        flic.framesField = frames;
        cases.push_back({"frame_count_" + std::to_string(frames), writer::Write(flic), Outcome::Refused, Disk::Same});
    }
    flic = GoodFlic();
    flic.framesField = 4000;
    cases.push_back({"frame_count_4000_four_records", writer::Write(flic), Outcome::IoError, Disk::Same});
    flic = GoodFlic();
    flic.width = 0;
    cases.push_back({"width_0", writer::Write(flic), Outcome::Refused, Disk::Same});
    flic = GoodFlic();
    flic.height = 0;
    cases.push_back({"height_0", writer::Write(flic), Outcome::Refused, Disk::Same});
    cases.push_back({"oframe1_past_the_end", Patched32(good, 80, 0xF0000000u), Outcome::IoError, Disk::Same});
    flic = GoodFlic();
    flic.magic = FLI_MAGIC;
    flic.prefix.clear();
    // An FLI's oframe1 is not read: its frames start after the header.
    cases.push_back({"fli_with_garbage_oframe1", Patched32(writer::Write(flic), 80, 0xDEADBEEFu), Outcome::Opens, Disk::Same});
    cases.push_back({"header_size_field_wrong", Patched32(good, 0, 1), Outcome::Opens, Disk::Same});
    return cases;
}

// Pictures beyond the caps are refused at the header, before any allocation.
std::vector<HostileCase> OversizedPictureCases() {
    std::vector<HostileCase> cases;
    Flic flic = GoodFlic();
    flic.width = flic.height = 65535;  // width * height overflows 32 bits
    flic.frames[1] = MakeFrame({MakeChunk(FLI_COPY, Bytes(64, 1))});
    cases.push_back({"65535x65535_copy_chunk", writer::Write(flic), Outcome::Refused, Disk::Same});
    flic = GoodFlic();
    flic.width = flic.height = 65535;
    flic.frames = {MakeFrame({MakeChunk(BLACK, {})}), MakeFrame({})};
    cases.push_back({"65535x65535_black", writer::Write(flic), Outcome::Refused, Disk::Same});
    flic.width = 16385;
    flic.height = 1;
    cases.push_back({"16385_wide", writer::Write(flic), Outcome::Refused, Disk::Same});
    flic.width = flic.height = 8193;  // each side allowed, the picture not
    cases.push_back({"8193x8193", writer::Write(flic), Outcome::Refused, Disk::Same});
    return cases;
}

std::vector<HostileCase> RecordCases() {
    std::vector<HostileCase> cases;
    for (std::uint32_t size = 0; size < 6; ++size)
        cases.push_back({"chunk_size_" + std::to_string(size), WithFrameOne(MakeChunk(DELTA_FLC, Bytes(8, 0), size)),
                         Outcome::Refused, Disk::Fails});
    cases.push_back({"chunk_size_past_the_file", WithFrameOne(MakeChunk(BYTE_RUN, Bytes(8, 0), 0x7FFFFFFFu)),
                     Outcome::IoError, Disk::Fails});
    cases.push_back({"chunk_size_4GiB", WithFrameOne(MakeChunk(BYTE_RUN, Bytes(8, 0), 0xFFFFFFFFu)),
                     Outcome::IoError, Disk::Fails});

    Flic flic = GoodFlic();
    flic.frames.back().chunkCountField = 3;  // holds 1
    cases.push_back({"ring_frame_claims_more_chunks", writer::Write(flic), Outcome::IoError, Disk::Any});
    for (std::uint16_t chunks : {101, 65535}) {
        flic = GoodFlic();
        flic.frames[0].chunkCountField = chunks;
        cases.push_back({"frame_claims_" + std::to_string(chunks) + "_chunks", writer::Write(flic), Outcome::Refused,
                         Disk::Fails});
    }
    flic = GoodFlic();
    flic.frames[1].sizeField = 8;
    cases.push_back({"frame_size_8", writer::Write(flic), Outcome::Refused, Disk::Fails});
    flic = GoodFlic();
    flic.frames[0].sizeField = 0xFFFFFFFFu;
    cases.push_back({"frame_size_4GiB", writer::Write(flic), Outcome::IoError, Disk::Fails});
    flic = GoodFlic();
    flic.frames[1] = MakeFrame({});
    cases.push_back({"frame_without_chunks", writer::Write(flic), Outcome::Opens, Disk::Same});
    // The copy rule reads a whole picture: past this frame, into the next.
    cases.push_back({"copy_chunk_shorter_than_picture", WithFrameOne(MakeChunk(FLI_COPY, Bytes(3, 1))), Outcome::Opens,
                     Disk::Any});
    flic = GoodFlic();
    flic.frames.back() = MakeFrame({MakeChunk(FLI_COPY, Bytes(3, 1))});
    cases.push_back({"copy_chunk_past_the_file", writer::Write(flic), Outcome::IoError, Disk::Fails});
    cases.push_back({"unknown_chunk_99", WithFrameOne(MakeChunk(99, Bytes(5, 7))), Outcome::Opens, Disk::Same});
    return cases;
}

// Payloads that open fine but would make a careless decoder run off its
// buffers; a run must decode them without touching memory outside.
std::vector<HostileCase> PayloadCases() {
    Bytes palette;
    PutU16(palette, 2);
    palette.insert(palette.end(), {250, 10});
    palette.insert(palette.end(), 30, 9);
    palette.insert(palette.end(), {0, 0});  // count 0: 256 more entries, all past 255
    palette.insert(palette.end(), 768, 4);

    Bytes flcSkip;
    PutU16(flcSkip, 2);
    PutU16(flcSkip, 0xFC18);  // skip 1000 lines
    PutU16(flcSkip, 1);
    flcSkip.insert(flcSkip.end(), {0, 0xFE, 1, 2});
    PutU16(flcSkip, 0x8042);  // last pixel of a line below the picture
    PutU16(flcSkip, 0);

    Bytes flcRun;
    PutU16(flcRun, 1);
    PutU16(flcRun, 1);
    flcRun.insert(flcRun.end(), {6, 0xF6, 3, 4});  // 10 words from column 6

    Bytes flcLines;
    PutU16(flcLines, 100);  // lines the payload does not hold
    for (int i = 0; i < 5; ++i) PutU16(flcLines, 0);

    Bytes fliLines;
    PutU16(fliLines, 2);
    PutU16(fliLines, 10);  // lines 2..11 of a 4-line picture
    for (int i = 0; i < 10; ++i) fliLines.insert(fliLines.end(), {1, 0, 0xF6, 5});

    Bytes fliFirst;
    PutU16(fliFirst, 1000);
    PutU16(fliFirst, 1);
    fliFirst.insert(fliFirst.end(), {1, 0, 3, 1, 2, 3});

    Bytes runFill, runLiteral;
    for (int y = 0; y < kHeight; ++y) runFill.insert(runFill.end(), {1, 100, 7});
    runLiteral.insert(runLiteral.end(), {1, 0x9C});  // 100 literal bytes into a 10-pixel line
    runLiteral.insert(runLiteral.end(), 100, 3);

    return {
        {"palette_packets_past_255", WithFrameOne(MakeChunk(COLOR_256, palette)), Outcome::Opens, Disk::Same},
        {"color64_packets_past_255", WithFrameOne(MakeChunk(COLOR_64, palette)), Outcome::Opens, Disk::Same},
        {"delta_flc_skips_past_picture", WithFrameOne(MakeChunk(DELTA_FLC, flcSkip)), Outcome::Opens, Disk::Same},
        {"delta_flc_run_past_line_end", WithFrameOne(MakeChunk(DELTA_FLC, flcRun)), Outcome::Opens, Disk::Same},
        {"delta_flc_more_lines_than_payload", WithFrameOne(MakeChunk(DELTA_FLC, flcLines)), Outcome::Opens, Disk::Same},
        {"delta_fli_lines_past_bottom", WithFrameOne(MakeChunk(DELTA_FLI, fliLines)), Outcome::Opens, Disk::Same},
        {"delta_fli_first_line_past_picture", WithFrameOne(MakeChunk(DELTA_FLI, fliFirst)), Outcome::Opens, Disk::Same},
        {"delta_fli_skip_past_line_end", WithFrameOne(MakeChunk(DELTA_FLI, Payload({0, 0, 1, 0, 2, 255, 0xFB, 9, 200, 4, 1, 2, 3, 4}))),
         Outcome::Opens, Disk::Same},
        {"byte_run_fill_overshoots_line", WithFrameOne(MakeChunk(BYTE_RUN, runFill)), Outcome::Opens, Disk::Same},
        {"byte_run_literal_overshoots_line", WithFrameOne(MakeChunk(BYTE_RUN, runLiteral)), Outcome::Opens, Disk::Same},
        {"byte_run_payload_ends_early", WithFrameOne(MakeChunk(BYTE_RUN, Payload({1, 3}))), Outcome::Opens, Disk::Same},
        {"empty_payloads", WithFrameOne(MakeChunk(DELTA_FLI, {})), Outcome::Opens, Disk::Same},
    };
}

std::vector<HostileCase> AllCases() {
    std::vector<HostileCase> all;
    for (auto make : {HeaderCases, OversizedPictureCases, RecordCases, PayloadCases}) {
        auto cases = make();
        all.insert(all.end(), cases.begin(), cases.end());
    }
    return all;
}

template <class Keep>
std::vector<HostileCase> CasesWhere(Keep keep) {
    std::vector<HostileCase> kept;
    for (HostileCase& c : AllCases())
        if (keep(c)) kept.push_back(std::move(c));
    return kept;
}

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

bool HeaderRefused(const HostileCase& c) { return c.memory == Outcome::Refused && c.disk == Disk::Same; }

class HostileFile : public ReliabilityTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    void ExpectDisk(Outcome disk) {
        const HostileCase& c = GetParam();
        if (c.disk == Disk::Same) {
            EXPECT_EQ(disk, c.memory);
        } else if (c.disk == Disk::Fails) {
            EXPECT_NE(disk, Outcome::Opens);
        }
    }
};

TEST_P(HostileFile, OpensIntoMemoryAsExpected) {
    const HostileCase& c = GetParam();
    NewPlayer(WriteFixture("file", c.file));
    EXPECT_EQ(OpenInMemory(), c.memory);
}

TEST_P(HostileFile, StreamsFromDiskAsExpected) {
    NewPlayer(WriteFixture("file", GetParam().file));
    for (bool readBig : {false, true}) {
        SCOPED_TRACE(readBig ? "ReadBig" : "chunk by chunk");
        ExpectDisk(StreamFromDisk(readBig));
    }
}

// Runs over the files small enough to show: from memory over those that
// open, streamed over every one.
class HostileMemoryRun : public HostileFile {};
class HostileDiskRun : public HostileFile {};

TEST_P(HostileMemoryRun, EndsAfterEveryFrame) {
    const HostileCase& c = GetParam();
    NewPlayer(WriteFixture("file", c.file));
    ASSERT_EQ(OpenInMemory(), Outcome::Opens);
    RunEvents events;
    ASSERT_TRUE(PlayToEnd(plRAM, events));
    EXPECT_EQ(events.stops, 1);
    TFlicInfo info{};
    Player().QueryFlicInfo(info);
    EXPECT_EQ(events.frames, info.Frames);
    EXPECT_NE(info.State, stPlay);
}

TEST_P(HostileDiskRun, EndsInTime) {
    const HostileCase& c = GetParam();
    const std::string path = WriteFixture("file", c.file);
    NewPlayer(path);
    for (bool readBig : {false, true}) {
        SCOPED_TRACE(readBig ? "ReadBig" : "chunk by chunk");
        Player().ReadBig(readBig);
        RunEvents events;
        const std::size_t before = messages_.Count();
        ASSERT_TRUE(PlayToEnd(plDisk, events));
        if (HeaderRefused(c)) {
            EXPECT_EQ(events.stops, 0);
            ASSERT_GT(messages_.Count(), before);
            EXPECT_EQ(messages_.Texts().back(), "There was an error while attempting to load " + path + ".");
        } else {
            EXPECT_EQ(events.stops, 1);
        }
        EXPECT_FALSE(detail::Internals::Playing(Player()));
    }
}

auto CaseName = [](const auto& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(Crafted, HostileFile, ::testing::ValuesIn(AllCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Crafted, HostileMemoryRun, ::testing::ValuesIn(CasesWhere([](const HostileCase& c) {
                             return c.playable && c.memory == Outcome::Opens;
                         })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Crafted, HostileDiskRun,
                         ::testing::ValuesIn(CasesWhere([](const HostileCase& c) { return c.playable; })), CaseName);

// A picture of 65535 x 65535 is refused in memory and at the start of a
// disk run: the run shows its load message, raises no event and allocates
// nothing, not even its display surface.
class OversizedPicture : public ReliabilityTest {};

TEST_F(OversizedPicture, RefusedBeforeAnythingIsAllocated) {
    writer::Flic flic = GoodFlic();
    flic.width = flic.height = 65535;
    flic.frames = {MakeFrame({MakeChunk(BLACK, {})}), MakeFrame({})};
    const std::string path = WriteFixture("huge", writer::Write(flic));
    NewPlayer(path);
    zp::faults::Reset();
    EXPECT_EQ(OpenInMemory(), Outcome::Refused);
    EXPECT_EQ(Player().LastRefusal().Reason, "picture too large: 65535 x 65535 (the limit is 16384 a side)");
    RunEvents events;
    const std::size_t before = messages_.Count();
    ASSERT_TRUE(PlayToEnd(plDisk, events));
    EXPECT_EQ(events.stops, 0);
    EXPECT_EQ(events.frames, 0);
    ASSERT_EQ(messages_.Count(), before + 1);
    EXPECT_EQ(messages_.Texts().back(), "There was an error while attempting to load " + path + ".");
    EXPECT_EQ(zp::faults::Allocations(), 0);
    EXPECT_EQ(zp::LiveGdiObjects().Total(), 0);
}

// Speeds straight from the file: days per frame must not outlast a Stop,
// and a negative interval means no wait at all.
class FileSpeed : public ReliabilityTest {
protected:
    void OpenWithSpeed(std::uint16_t magic, std::int32_t speed) {
        writer::Flic flic = GoodFlic();
        flic.magic = magic;
        if (magic == FLI_MAGIC) flic.prefix.clear();
        flic.speed = speed;
        NewPlayer(WriteFixture("speed", writer::Write(flic)));
        ASSERT_EQ(OpenInMemory(), Outcome::Opens);
        Player().PlaySpeed(plFlicSetting);
    }
};

TEST_F(FileSpeed, StopEndsAWaitOfWeeks) {
    for (std::uint16_t magic : {FLC_MAGIC, FLI_MAGIC}) {
        SCOPED_TRACE(magic == FLC_MAGIC ? "FLC" : "FLI");
        OpenWithSpeed(magic, 0x7FFFFFFF);
        RunEvents events;
        Watch(Player(), events);
        Player().Play();
        ASSERT_TRUE(PumpUntil([&] { return detail::Internals::Playing(Player()); }));
        Player().Stop();
        ASSERT_TRUE(WaitForRunEnd(Player())) << "Stop did not end the wait";
        EXPECT_EQ(events.stops, 1);
        EXPECT_EQ(events.frames, 1);
    }
}

TEST_F(FileSpeed, NegativeSpeedPlaysWithoutWaiting) {
    OpenWithSpeed(FLC_MAGIC, -1000);
    RunEvents events;
    Watch(Player(), events);
    Player().Play();
    ASSERT_TRUE(WaitForRunEnd(Player()));
    EXPECT_EQ(events.frames, 3);
    EXPECT_EQ(events.stops, 1);
}

// A good file cut at every byte: before the header's end it is refused;
// cut exactly where the ring frame starts it opens without one; cut
// anywhere else inside a record it ends in an I/O error; whole, it opens.
class TruncatedFile : public ReliabilityTest {};

TEST_F(TruncatedFile, EveryCutEndsInItsOutcome) {
    const Flic flic = GoodFlic(2);
    const Bytes whole = writer::Write(flic);
    Flic withoutRing = flic;
    withoutRing.frames.pop_back();
    withoutRing.framesField = 2;
    const std::size_t ringStart = writer::Write(withoutRing).size();
    // One component opens every cut, as an application would file after file.
    NewPlayer("");
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Outcome expected = cut < FlicHeaderSize                     ? Outcome::Refused
                                 : cut == ringStart || cut == whole.size() ? Outcome::Opens
                                                                           : Outcome::IoError;
        Player().FileName(WriteFixture("cut", Bytes(whole.begin(), whole.begin() + cut)));
        ASSERT_EQ(OpenInMemory(), expected) << lastError_;
        if (expected == Outcome::Opens) {
            EXPECT_EQ(detail::Internals::HasRingFrame(Player()), cut == whole.size());
        }
        detail::Internals::FreeFLCMemory(Player());
        ASSERT_EQ(StreamFromDisk(false), expected);
        ASSERT_EQ(StreamFromDisk(true), expected);
        RunEvents events;
        ASSERT_TRUE(PlayToEnd(plDisk, events));
        EXPECT_EQ(events.stops, expected == Outcome::Refused ? 0 : 1);
    }
}

// The corpus's broken files: the outcome their expected file names, in
// memory; never a picture from disk; runs over them end. Its real files
// stream from disk as they open into memory.
class CorpusFiles : public ReliabilityTest {};

TEST_F(CorpusFiles, EachBrokenFileEndsInItsExpectedOutcome) {
    if (testing::CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    int checked = 0;
    for (const testing::Expected& e : testing::LoadCorpus()) {
        if (e.open == "ok") continue;
        SCOPED_TRACE(e.file);
        NewPlayer(e.path);
        EXPECT_EQ(OpenInMemory(), OutcomeNamed(e.open));
        EXPECT_NE(StreamFromDisk(false), Outcome::Opens);
        EXPECT_NE(StreamFromDisk(true), Outcome::Opens);
        RunEvents events;
        const std::size_t before = messages_.Count();
        ASSERT_TRUE(PlayToEnd(plDisk, events));
        EXPECT_TRUE(events.stops == 1 || messages_.Count() > before) << "a run ended silently";
        EXPECT_LE(events.stops, 1);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(CorpusFiles, EachRealFileStreamsFromDisk) {
    if (testing::CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    NewPlayer("");
    int checked = 0;
    for (const testing::Expected& e : testing::LoadCorpus()) {
        if (e.open != "ok") continue;
        SCOPED_TRACE(e.file);
        Player().FileName(e.path);
        EXPECT_EQ(StreamFromDisk(false), Outcome::Opens) << lastError_;
        EXPECT_EQ(StreamFromDisk(true), Outcome::Opens) << lastError_;
        EXPECT_EQ(detail::Internals::HasRingFrame(Player()), e.ring);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace zoetrel::reliability
