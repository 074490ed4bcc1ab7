// Injected faults: the Nth allocation, read or seek fails, for N = 1, 2, ...
// until the operation no longer reaches the fault; files cut short while a
// run streams them. Every failure must leave nothing allocated, no graphics
// object, no raised timer resolution, a run that ended with OnStop, and a
// component that opens and plays again.
#include "Reliability.h"
#include "platform/Probes.h"

namespace zoetrel::reliability {
namespace {

enum class Fault { Allocation, Read, Seek };

const char* Name(Fault fault) {
    static const char* const names[] = {"allocation", "read", "seek"};
    return names[static_cast<int>(fault)];
}

void Arm(Fault fault, long n) {
    zp::faults::Reset();
    if (fault == Fault::Allocation) zp::faults::FailAllocationAt(n);
    if (fault == Fault::Read) zp::faults::FailReadAt(n);
    if (fault == Fault::Seek) zp::faults::FailSeekAt(n);
}

long Calls(Fault fault) {
    if (fault == Fault::Allocation) return zp::faults::Allocations();
    return fault == Fault::Read ? zp::faults::Reads() : zp::faults::Seeks();
}

constexpr long kSweepLimit = 2000;

class InjectedFaults : public ReliabilityTest {
protected:
    void SetUp() override {
        ReliabilityTest::SetUp();
        path_ = WriteFixture("good", writer::Write(GoodFlic()));
    }

    // Runs `operation` with the fault at its call n = 1, 2, ... (counted
    // after `prepare`) until a pass no longer reaches it; after each pass the
    // component must still work.
    template <class Prepare, class Operation>
    void Sweep(Fault fault, Prepare prepare, Operation operation) {
        SCOPED_TRACE(std::string("sweeping ") + Name(fault));
        for (long n = 1; n <= kSweepLimit; ++n) {
            SCOPED_TRACE(std::string(Name(fault)) + " " + std::to_string(n) + " fails");
            NewPlayer(path_);
            prepare();
            if (HasFatalFailure()) return;
            Arm(fault, n);
            operation(n);
            const bool reached = Calls(fault) >= n;
            zp::faults::Reset();
            if (HasFatalFailure()) return;
            ExpectOpensAndPlays();
            if (!reached) {
                EXPECT_GT(n, 1) << "the operation never reached a " << Name(fault);
                return;
            }
        }
        ADD_FAILURE() << "the sweep did not end";
    }

    // The component that met the fault, not a fresh one.
    void ExpectOpensAndPlays() {
        TZoetrel& player = Player();
        player.LoopPlayback(false);
        ASSERT_EQ(OpenInMemory(), Outcome::Opens);
        EXPECT_GT(zp::GetMemoryStats().liveBlocks, baselineBlocks_) << "the leak checks would see nothing";
        RunEvents events;
        ASSERT_TRUE(PlayToEnd(plRAM, events));
        EXPECT_EQ(events.stops, 1);
        TFlicInfo info{};
        player.QueryFlicInfo(info);
        EXPECT_EQ(info.FramesPlayed, info.Frames);
    }

    // A run under a fault ends: OnStop once, unless the header itself could
    // not be read (then only the load message); nothing of it stays.
    void ExpectRunEnds(TPlayFrom from) {
        RunEvents events;
        ExpectRunEnds(from, events);
    }

    void ExpectRunEnds(TPlayFrom from, RunEvents& events) {
        const long blocksBefore = zp::GetMemoryStats().liveBlocks;
        const std::size_t messagesBefore = messages_.Count();
        try {
            ASSERT_TRUE(PlayToEnd(from, events)) << "the run did not end";
        } catch (const zp::Exception&) {
            // Play itself failed to start a run.
            EXPECT_FALSE(detail::Internals::RunActive(Player()));
        }
        TFlicInfo info{};
        Player().QueryFlicInfo(info);
        EXPECT_NE(info.State, stPlay);
        EXPECT_LE(events.stops, 1);
        if (events.stops == 0) {
            EXPECT_GT(messages_.Count(), messagesBefore) << "a run ended silently";
        }
        EXPECT_EQ(zp::GetMemoryStats().liveBlocks, blocksBefore) << "the run left memory blocks";
        EXPECT_EQ(zp::LiveGdiObjects().Total(), 0);
        EXPECT_EQ(zp::TimerPeriodRequests(), 0);
    }

    std::string path_;
};

TEST_F(InjectedFaults, OpenFailsCleanlyAtEveryCall) {
    for (Fault fault : {Fault::Allocation, Fault::Read, Fault::Seek}) {
        Sweep(fault, [] {}, [&](long n) {
            const Outcome outcome = [&] {
                try {
                    return OpenInMemory();
                } catch (const zp::EOutOfMemory&) {
                    return Outcome::IoError;
                }
            }();
            if (Calls(fault) < n) {
                EXPECT_EQ(outcome, Outcome::Opens);
                return;
            }
            EXPECT_NE(outcome, Outcome::Opens) << "a failed " << Name(fault) << " was reported as success";
            EXPECT_FALSE(detail::Internals::Loaded(Player()));
            EXPECT_EQ(zp::GetMemoryStats().liveBlocks, baselineBlocks_) << "a failed Open kept blocks";
        });
        if (HasFatalFailure()) return;
    }
}

// A run from memory reads no file: only its allocations can fail.
TEST_F(InjectedFaults, MemoryRunEndsCleanlyAtEveryAllocation) {
    Sweep(
        Fault::Allocation, [&] { ASSERT_EQ(OpenInMemory(), Outcome::Opens); }, [&](long) { ExpectRunEnds(plRAM); });
}

TEST_F(InjectedFaults, DiskRunEndsCleanlyAtEveryCall) {
    for (Fault fault : {Fault::Allocation, Fault::Read, Fault::Seek}) {
        for (bool readBig : {false, true}) {
            SCOPED_TRACE(readBig ? "ReadBig" : "chunk by chunk");
            Sweep(
                fault, [&] { Player().ReadBig(readBig); }, [&](long) { ExpectRunEnds(plDisk); });
            if (HasFatalFailure()) return;
        }
    }
}

// The file is cut while a looping run streams it, at every byte offset: the
// next read past the cut fails and the run ends; a cut past the end changes
// nothing and the run is stopped after a few loops.
TEST_F(InjectedFaults, DiskRunEndsWhenTheFileIsCutWhileStreaming) {
    const std::int64_t size = static_cast<std::int64_t>(writer::Write(GoodFlic()).size());
    TZoetrel& player = NewPlayer(path_);
    player.LoopPlayback(true);
    for (bool readBig : {false, true}) {
        player.ReadBig(readBig);
        for (std::int64_t cut = FlicHeaderSize; cut <= size; ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + (readBig ? ", ReadBig" : ""));
            RunEvents events;
            events.onFrame = [&player, cut](int shown) {
                if (shown == 2) zp::faults::CutFilesAt(cut);
                if (shown == 12) player.Stop();
            };
            ExpectRunEnds(plDisk, events);
            zp::faults::Reset();
            EXPECT_EQ(events.stops, 1);
            if (cut == size) {
                EXPECT_GE(events.frames, 12);
            }
            if (HasFatalFailure()) return;
        }
    }
    ExpectOpensAndPlays();
}

}  // namespace
}  // namespace zoetrel::reliability

namespace zoetrel::reliability {
namespace {

// A header that claims a large picture over a first record that is not
// there: a streamed run reads that record before it makes the picture, so
// the file costs no allocation at all.
TEST_F(ReliabilityTest, ADiskRunAllocatesNothingBeforeItsFirstRecordIsRead) {
    writer::Flic flic;
    flic.width = 4094;  // not a whole number of words: the picture is a block of its own
    flic.height = 4096;
    flic.frames = {{{MakeChunk(BYTE_RUN, Bytes(8, 0), 4000)}, {}, {}, {}}};
    flic.framesField = 1;
    NewPlayer(WriteFixture("huge_picture_broken_record", writer::Write(flic)));
    RunEvents events;
    zp::faults::Reset();
    ASSERT_TRUE(PlayToEnd(plDisk, events));
    EXPECT_EQ(zp::faults::Allocations(), 0) << "the run allocated before it read its first record";
    EXPECT_EQ(zp::LiveGdiObjects().Total(), 0);
    EXPECT_EQ(events.frames, 0);
    EXPECT_EQ(events.stops, 1);
}

}  // namespace
}  // namespace zoetrel::reliability
