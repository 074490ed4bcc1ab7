// What a component costs in memory: idle, with a file in memory, streaming,
// and over many runs. Payloads are counted by the platform's allocator;
// resident size is read from the kernel where no sanitizer inflates it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "playback/Rig.h"
#include "platform/Probes.h"
#include "support/Corpus.h"

namespace zoetrel::testing {
namespace {

constexpr long long kKiB = 1024;
constexpr long long kMiB = 1024 * kKiB;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentReliable = false;  // shadow memory and quarantines grow with every allocation
#else
constexpr bool kResidentReliable = true;
#endif

long long ResidentBytes() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * 4096LL : -1;
}

long long LiveBytes() { return zp::GetMemoryStats().liveBytes; }

// The largest real animation of the corpus that opens, or none.
std::optional<Expected> LargestCorpusFile() {
    std::optional<Expected> largest;
    for (const Expected& e : LoadCorpus()) {
        if (e.open != "ok") continue;
        if (!largest || ReadFileBytes(e.path).size() > ReadFileBytes(largest->path).size()) largest = e;
    }
    return largest;
}

TEST(PlayerMemoryTest, AnIdleComponentCostsAtMostAQuarterMebibyte) {
    if (!kResidentReliable) GTEST_SKIP() << "resident size is not meaningful under a sanitizer";
    zp::TForm form(nullptr);
    std::vector<std::unique_ptr<TZoetrel>> players;
    players.reserve(10);
    const long long before = ResidentBytes();
    ASSERT_GE(before, 0);
    for (int i = 0; i < 10; ++i) players.push_back(std::make_unique<TZoetrel>(&form));
    EXPECT_LE(ResidentBytes() - before, 10 * 256 * kKiB);
    // Reading a record never written allocates nothing either.
    const long long afterCreate = ResidentBytes();
    for (int i = 0; i < FrameTableSize; ++i) ASSERT_EQ(players[0]->LoadedRecord(i), nullptr);
    EXPECT_LE(ResidentBytes() - afterCreate, 64 * kKiB);
}

TEST(PlayerMemoryTest, AFileInMemoryCostsItsPayloadBytesAndAMebibyte) {
    const std::optional<Expected> file = LargestCorpusFile();
    if (!file) GTEST_SKIP() << "no corpus beside the checkout";
    const long long fileBytes = static_cast<long long>(ReadFileBytes(file->path).size());
    TRig rig;
    const long long residentBefore = ResidentBytes();
    const long long liveBefore = LiveBytes();
    rig.Load(file->path);
    ASSERT_EQ(rig.Info().State, stStop);
    const long long payload = LiveBytes() - liveBefore;
    EXPECT_GT(payload, 0);
    EXPECT_LE(payload, fileBytes);
    if (kResidentReliable) {
        EXPECT_LE(ResidentBytes() - residentBefore, payload + kMiB) << file->file;
    }
}

TEST(PlayerMemoryTest, AStreamingRunHoldsTwoPicturesTheLargestRecordAndAMebibyte) {
    const std::optional<Expected> file = LargestCorpusFile();
    if (!file) GTEST_SKIP() << "no corpus beside the checkout";
    TRig rig;
    rig.Load(file->path, plDisk);
    long long largestRecord = 0;
    {
        // The records as Open would hold them, to know the largest.
        TRig sizes;
        sizes.Load(file->path);
        for (int i = 0; i < FrameTableSize; ++i) {
            const TFrameRecord* record = sizes.player->LoadedRecord(i);
            if (!record) break;
            largestRecord = std::max<long long>(largestRecord, record->header.size);
        }
    }
    const long long picture = static_cast<long long>(file->width) * file->height;
    const long long bound = 2 * picture + largestRecord + kMiB;
    const long long residentBefore = ResidentBytes();
    const long long liveBefore = LiveBytes();
    std::atomic<long long> peakLive{0}, peakResident{0};
    rig.onFrame = [&](int) {
        peakLive = std::max(peakLive.load(), LiveBytes() - liveBefore);
        peakResident = std::max(peakResident.load(), ResidentBytes() - residentBefore);
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.frames, file->frames);
    EXPECT_LE(peakLive, bound);
    if (kResidentReliable) {
        EXPECT_LE(peakResident, bound) << file->file;
    }
    EXPECT_EQ(LiveBytes(), liveBefore);
}

TEST(PlayerMemoryTest, AThousandOpenPlayStopCyclesDoNotGrow) {
    const std::string path = TempFile("cycles.flc", writer::Write(NumberedFlic(3, true, 64, 48)));
    TRig rig;
    auto cycle = [&](int n) {
        rig.Load(path, n % 2 ? plDisk : plRAM);
        rig.player->Play();
        rig.player->Stop();
        ASSERT_TRUE(rig.WaitForRunEnd());
    };
    for (int n = 0; n < 20; ++n) cycle(n);  // caches and thread stacks settle
    const long long residentBefore = ResidentBytes();
    const zp::TMemoryStats before = zp::GetMemoryStats();
    for (int n = 0; n < 1000; ++n) cycle(n);
    const zp::TMemoryStats after = zp::GetMemoryStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    if (kResidentReliable) {
        EXPECT_LE(ResidentBytes() - residentBefore, kMiB);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zoetrel::testing
