// Every real corpus file, decoded by the component and written again by
// TFlicWriter, plays back to the same pictures and comes out no larger, and
// its FLC no larger than its FLI.
// Prints the table of sizes that the README shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Playback.h"
#include "support/Corpus.h"

namespace zoetrel::testing {
namespace {

std::vector<Frame> ShownFrames(const Played& played) {
    std::vector<Frame> frames;
    for (int i = 0; i < played.header.frames; ++i) frames.push_back(played.records[i].frame);
    return frames;
}

TEST(CorpusReencoded, PlaysTheSamePicturesInNoMoreBytes) {
    if (CorpusDir().empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    std::string table = "| file | format | frames | original bytes | written bytes | written / original |\n"
                        "|---|---|---|---|---|---|\n";
    std::uintmax_t originalTotal = 0, writtenTotal = 0;
    for (const Expected& e : LoadCorpus()) {
        if (e.open != "ok") continue;
        SCOPED_TRACE(e.file);
        const Played original = PlayFile(e.path);
        ASSERT_TRUE(original.opened);
        const bool fli = original.header.type == FLI_MAGIC;
        const std::string path = TempPath("corpus.flic");
        const std::vector<Frame> frames = ShownFrames(original);
        WriteFrames(path, {.kind = fli ? TFlicKind::FLI : TFlicKind::FLC, .width = original.header.width,
                           .height = original.header.height, .speed = original.header.speed, .ringFrame = e.ring},
                    frames);

        const Played written = PlayFile(path);
        ASSERT_TRUE(written.opened);
        EXPECT_EQ(written.header.speed, original.header.speed);
        EXPECT_EQ(written.ring, e.ring);
        ASSERT_EQ(written.header.frames, original.header.frames);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(written.records[i].frame.picture, frames[i].picture) << "frame " << i;
            EXPECT_EQ(written.records[i].frame.palette, frames[i].palette) << "frame " << i;
        }
        if (e.ring) {
            EXPECT_EQ(written.records.back().frame.picture, frames.front().picture) << "ring frame";
            EXPECT_EQ(written.records.back().frame.palette, frames.front().palette) << "ring frame";
        }
        const std::uintmax_t before = std::filesystem::file_size(e.path), after = std::filesystem::file_size(path);
        EXPECT_LE(after, before);
        // Both palette chunks take 3 bytes an entry, and FLC may use FLI's
        // byte deltas: an FLC is never larger than the FLI of the same frames.
        const std::string other = TempPath("corpus_other.flic");
        WriteFrames(other, {.kind = fli ? TFlicKind::FLC : TFlicKind::FLI, .width = original.header.width,
                            .height = original.header.height, .speed = original.header.speed, .ringFrame = e.ring},
                    frames);
        EXPECT_LE(fli ? std::filesystem::file_size(other) : after, fli ? after : std::filesystem::file_size(other))
            << "the FLC is larger than the FLI";
        std::filesystem::remove(other);
        originalTotal += before;
        writtenTotal += after;
        char row[256];
        std::snprintf(row, sizeof row, "| %s | %s | %d | %ju | %ju | %.1f %% |\n", e.file.c_str(), fli ? "FLI" : "FLC",
                      original.header.frames, before, after, 100.0 * static_cast<double>(after) / static_cast<double>(before));
        table += row;
        std::filesystem::remove(path);
    }
    char total[160];
    std::snprintf(total, sizeof total, "| all | | | %ju | %ju | %.1f %% |\n", originalTotal, writtenTotal,
                  100.0 * static_cast<double>(writtenTotal) / static_cast<double>(originalTotal));
    std::fputs((table + total).c_str(), stdout);
}

}  // namespace
}  // namespace zoetrel::testing
