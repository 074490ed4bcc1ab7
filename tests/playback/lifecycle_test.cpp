// The ends of runs: errors inside a run, and destroying or reopening the
// component while a run is going.
#include <gtest/gtest.h>

#include <memory>

#include "playback/Rig.h"
#include "platform/Faults.h"
#include "platform/System.h"

namespace zoetrel::testing {
namespace {

// The tests bring a run to its end in an unusual way, by an injected fault, by deleting the player
// or its form, or by opening another file, and then check that the stop event came and that
// nothing stayed behind. Baselines of graphics objects and timer requests are taken before Play
// and compared once the run is over. Runs that are cut off loop, so they cannot end by themselves
// first. The injected faults outlast the call that sets them, so each test that uses one holds a
// guard that clears it on leaving.
class FaultsOff {
public:
    // A failed ASSERT returns from the test at once; the destructor still runs then, so the fault
    // does not reach the next test.
    ~FaultsOff() { zp::faults::Reset(); }
};

// Call it after WaitForStops, with counts taken between Load and Play: they then include what the
// opened file itself holds.
void ExpectCleanEnd(TRig& rig, const zp::TGdiCounts& objects, int timerRequests) {
    EXPECT_FALSE(detail::Internals::Playing(*rig.player));
    EXPECT_EQ(zp::LiveGdiObjects().Total(), objects.Total());
    EXPECT_EQ(zp::TimerPeriodRequests(), timerRequests);
    EXPECT_EQ(rig.Events().back(), "stop");
}

TEST(RunErrorTest, AFileCutShortWhileStreamingEndsTheRunCleanly) {
    FaultsOff faultsOff;
    TRig rig;
    const writer::Bytes bytes = writer::Write(NumberedFlic(10));
    const std::string path = TempFile("cut.flc", bytes);
    rig.Load(path, plDisk);
    const zp::TGdiCounts objects = zp::LiveGdiObjects();
    const int timerRequests = zp::TimerPeriodRequests();
    // Ten bytes into record 6: records 0 to 5 play, then record 6 runs out.
    const std::size_t sixRecords = writer::Write(NumberedFlic(6, false)).size();
    // A file of six records without a ring frame is as long as the header and records 0 to 5 of
    // the longer one, so its size is where record 6 starts. The cut is made after Load, so opening
    // still saw the whole file.
    zp::faults::CutFilesAt(static_cast<std::int64_t>(sixRecords + 10));
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.frames, 6);
    ExpectCleanEnd(rig, objects, timerRequests);
    std::vector<std::string> messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];

    zp::faults::Reset();
    // Played again without a new Open, to show that the failed run left the player usable; index 9
    // is the last record before the ring frame.
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(2));
    EXPECT_EQ(rig.Shown().back(), 9);
}

TEST(RunErrorTest, ASurfaceThatCannotBeBuiltEndsTheRunWithAMessage) {
    FaultsOff faultsOff;
    TRig rig;
    rig.Load(TempFile("nomem.flc", writer::Write(NumberedFlic(3, true, 6, 3))));  // width 6: a separate block
    const zp::TGdiCounts objects = zp::LiveGdiObjects();
    const int timerRequests = zp::TimerPeriodRequests();
    // Set after Load, so that it meets the run's allocations and not those of Open.
    zp::faults::FailAllocationAt(1);
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    zp::faults::Reset();
    EXPECT_EQ(rig.frames, 0);
    ExpectCleanEnd(rig, objects, timerRequests);
    std::vector<std::string> messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(messages[0].rfind("Playback of ", 0), 0u) << messages[0];
}

TEST(RunLifetimeTest, DestroyingTheComponentDuringARunStopsItAndWaits) {
    auto rig = std::make_unique<TRig>();
    rig->Load(TempFile("destroy.flc", writer::Write(NumberedFlic(5))));
    rig->player->LoopPlayback(true);
    rig->player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig->frames >= 3; }));
    // The counter belongs to the rig and outlives the player.
    std::atomic<int>* stops = &rig->stops;
    delete rig->player;  // must neither deadlock nor leave the run going
    EXPECT_EQ(*stops, 1);
    // The rig's destructor deletes its player, so the pointer must hold a live one again.
    rig->player = new TZoetrel(&rig->form);
}

TEST(RunLifetimeTest, DestroyingTheOwnerFormDuringARunFreesEveryGraphicsObject) {
    const zp::TGdiCounts objects = zp::LiveGdiObjects();
    // A form of its own and not a TRig, which deletes its player before its form goes; here the
    // form has to take the player with it.
    auto form = std::make_unique<zp::TForm>(nullptr);
    form->SetBounds(0, 0, 16, 8);
    auto* player = new TZoetrel(form.get());
    std::atomic<int> frames{0};
    player->OnFrameChange([&](zp::TObject*) { ++frames; });
    player->FileName(TempFile("destroy_form.flc", writer::Write(NumberedFlic(3))));
    player->Open();
    player->LoopPlayback(true);
    player->Play();
    ASSERT_TRUE(PumpUntil([&] { return frames >= 3; }));
    form.reset();  // the player goes with it, restoring the palettes it selected into the form's canvas
    EXPECT_EQ(zp::LiveGdiObjects().Total(), objects.Total());
}

TEST(RunLifetimeTest, DestroyingFromAnotherThreadWhileTheRunWaitsForTheUserInterface) {
    TRig rig;
    rig.Load(TempFile("destroy2.flc", writer::Write(NumberedFlic(5))));
    rig.player->LoopPlayback(true);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames >= 2; }));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete rig.player;
        destroyed = true;
    });
    // Pump before joining: the run may be waiting for this thread to serve its Synchronize call,
    // and a bare join would then leave both waiting.
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load(); }));
    destroyer.join();
    EXPECT_EQ(rig.stops, 1);
    rig.player = new TZoetrel(&rig.form);
}

TEST(RunLifetimeTest, OpenDuringARunEndsItAndReadsTheNewFile) {
    TRig rig;
    rig.Load(TempFile("first.flc", writer::Write(NumberedFlic(5))));
    rig.player->LoopPlayback(true);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames >= 3; }));
    // Width 12 in place of 8 tells the new file's header from the old one's.
    rig.player->FileName(TempFile("second.flc", writer::Write(NumberedFlic(2, true, 12, 4))));
    rig.player->Open();
    EXPECT_EQ(rig.stops, 1);
    EXPECT_EQ(rig.Info().Width, 12);
    rig.player->LoopPlayback(false);
    const int before = rig.frames;
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(2));
    // Two frames and no third: with looping off the ring frame is not shown.
    EXPECT_EQ(rig.frames, before + 2);
}

}  // namespace
}  // namespace zoetrel::testing
