// What a component costs in memory: idle, with a file in memory, streaming,
// and over many runs. Payloads are counted by the platform's allocator;
// resident size is read from the kernel where no sanitizer inflates it.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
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

// As many records as a file may have, each a delta of a few pixels of an
// 8x8 picture: what a record costs beside its payload decides the bound.
std::optional<std::string> MostRecordsFile() {
    std::string path = TempPath("most_records.flc");
    TFlicWriter writer(path, {.kind = TFlicKind::FLC, .width = 8, .height = 8, .speed = 0});
    std::vector<std::uint8_t> picture(8 * 8, 0);
    const std::array<TRGB, 256> palette{};
    for (int i = 0; i < MaxFrames; ++i) {
        picture[static_cast<std::size_t>(i % 64)] = static_cast<std::uint8_t>(i * 7 + 1);
        writer.AddFrame(picture, palette);
    }
    writer.Finish();
    return path;
}

std::optional<std::string> LargestCorpusPath() {
    const std::optional<Expected> file = LargestCorpusFile();
    return file ? std::optional(file->path) : std::nullopt;
}

struct THeld {
    int records = 0;
    long long chunkBytes = 0;  // chunk headers and data, as in the file
};

THeld HeldRecords(const TZoetrel& player) {
    THeld held;
    for (const TFrameRecord* record; (record = player.LoadedRecord(held.records)) != nullptr; ++held.records)
        for (const TChunkEntry& chunk : record->chunks) held.chunkBytes += chunk.size;
    return held;
}

// Resident size once the heap's free pages are given back, so that memory
// reused from blocks freed before counts too.
long long SettledResidentBytes() {
    malloc_trim(0);
    return ResidentBytes();
}

const struct {
    const char* what;
    std::optional<std::string> (*file)();
    bool written;  // by the test, removed after
    int records;   // 0: as many as the file has
    // A real file's payloads outweigh its records' entries: what it holds fits in its size.
    bool withinFileSize;
} kInMemoryCases[] = {
    {"the largest corpus file", LargestCorpusPath, false, 0, true},
    {"the most records a file may have, each a few bytes", MostRecordsFile, true, FrameTableSize, false},
};

TEST(PlayerMemoryTest, AFileInMemoryCostsItsPayloadBytesAndAMebibyte) {
    for (const auto& c : kInMemoryCases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> path = c.file();
        if (!path) {
            std::printf("%s: no corpus beside the checkout\n", c.what);
            continue;
        }
        const auto fileBytes = static_cast<long long>(std::filesystem::file_size(*path));
        TRig rig;
        const long long residentBefore = SettledResidentBytes();
        const long long liveBefore = LiveBytes();
        rig.Load(*path);
        ASSERT_EQ(rig.Info().State, stStop);
        const long long live = LiveBytes() - liveBefore;
        const long long resident = ResidentBytes() - residentBefore;
        const THeld held = HeldRecords(*rig.player);
        // The frame table's records themselves come from the run-time's heap, not the counted allocator.
        const long long records = held.records * static_cast<long long>(sizeof(TFrameRecord));
        if (c.records) {
            EXPECT_EQ(held.records, c.records);
        }
        EXPECT_GT(live, 0);
        EXPECT_LE(live + records, held.chunkBytes + kMiB) << held.records << " records, " << live << " bytes live";
        if (c.withinFileSize) {
            EXPECT_LE(live, fileBytes);
        }
        if (kResidentReliable) {
            EXPECT_LE(resident, held.chunkBytes + kMiB) << held.records << " records";
            EXPECT_LE(resident, live + kMiB);
        }
        if (c.written) std::remove(path->c_str());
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
