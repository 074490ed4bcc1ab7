// Every corpus file opens as its expected file says, and the disk-streaming
// steps read the same records as Open, with ReadBig both ways.
#include "ReaderRig.h"

#include <cctype>

#include "flic/Format.h"

namespace zoetrel::testing {
namespace {

// Boils an Open down to one word for comparison with the expected file: a thrown I/O error,
// exactly one load message, or no message with records loaded. Anything else, such as two
// messages, becomes "unexpected".
std::string OpenOutcome(TZoetrel& player, const std::vector<std::string>& messages) {
    try {
        player.Open();
    } catch (const zp::EInOutError&) {
        return "ioerror";
    }
    if (messages == std::vector<std::string>{kLoadErrorMessage}) return "refused";
    return messages.empty() && Internals::Loaded(player) ? "ok" : "unexpected";
}

// The parameter list is built before any test runs, so an exception here would end the whole
// program. An empty list registers no CorpusTest cases, and Corpus.IsPresent loads the corpus
// again, where the error shows as a failing test.
std::vector<Expected> CorpusOrEmpty() {
    try {
        return LoadCorpus();
    } catch (const std::exception&) {
        return {};
    }
}

class CorpusTest : public ReaderRig, public ::testing::WithParamInterface<Expected> {};

TEST_P(CorpusTest, OpensAsExpected) {
    const Expected& e = GetParam();
    player->FileName(e.path);
    ASSERT_EQ(OpenOutcome(*player, messages), e.open);
    if (e.open != "ok") return;
    TFlicInfo info{};
    player->QueryFlicInfo(info);
    EXPECT_EQ(info.Width, e.width);
    EXPECT_EQ(info.Height, e.height);
    EXPECT_EQ(info.Speed, e.speed);
    EXPECT_EQ(info.Frames, e.frames);
    EXPECT_EQ(info.Format == frOLD ? "FLI" : "FLC", e.format);
    const TRecordsRead memory = MemoryRecords();
    EXPECT_EQ(memory.ring, e.ring);
    EXPECT_EQ(memory.chunkCounts, e.chunks);
}

TEST_P(CorpusTest, DiskStreamingReadsTheSameRecords) {
    const Expected& e = GetParam();
    player->FileName(e.path);
    if (e.open != "ok") {
        // Only foreign headers are refused before the frames: the rest fail while streaming.
        for (bool big : {false, true}) {
            try {
                const TRecordsRead disk = DiskRecords(big);
                // A refused header makes the source's Open return false, so DiskRecords comes back
                // empty without throwing.
                EXPECT_TRUE(disk.records.empty()) << (big ? "big" : "chunk by chunk");
            } catch (const zp::EInOutError&) {
                EXPECT_EQ(e.open, "ioerror");
            } catch (const EFlicFormatError&) {
                EXPECT_EQ(e.open, "refused");
            }
        }
        return;
    }
    player->Open();
    // Described as strings before streaming, because DiskRecords frees the records held in memory.
    const TRecordsRead memory = MemoryRecords();
    for (bool big : {false, true}) {
        const TRecordsRead disk = DiskRecords(big);
        EXPECT_EQ(disk.records, memory.records) << (big ? "big" : "chunk by chunk");
        EXPECT_EQ(disk.ring, e.ring);
        EXPECT_EQ(disk.chunkCounts, e.chunks);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusTest, ::testing::ValuesIn(CorpusOrEmpty()), [](const auto& info) {
    std::string name = info.param.file;
    // Test names may hold only letters, digits and underscores, so "a-b.flc" becomes "a_b_flc".
    // The cast matters because isalnum is undefined for negative char values.
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTest);

TEST(Corpus, IsPresent) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    EXPECT_FALSE(LoadCorpus().empty());
}

}  // namespace
}  // namespace zoetrel::testing
