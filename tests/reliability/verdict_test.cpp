// One verdict per file: the player in memory, streamed chunk by chunk and
// streamed a record at a time, and the reader in both its modes accept and
// refuse the same files, refused files at the same record and offset, over
// the corpus and a seeded set of its mutants.
#include <random>

#include "Reliability.h"
#include "support/Corpus.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::reliability {
namespace {

// "ok", or where a frame record was refused; a refused header is "header".
std::string VerdictOf(const TFlicRefusal& refusal) {
    if (!refusal.Refused()) return "ok";
    if (refusal.Record < 0) return "header";
    return "record " + std::to_string(refusal.Record) + " at " + std::to_string(refusal.Offset);
}

std::string ReaderVerdict(const std::string& path, TFlicReader::TReadMode mode) {
    try {
        TFlicReader reader(path, mode);
        while (reader.Next()) {}
        return VerdictOf(reader.Refusal());
    } catch (const EFlicRefused& refused) {
        return VerdictOf(refused.Refusal.Refused() ? refused.Refusal : TFlicRefusal{"refused"});
    }
}

class OneVerdict : public ReliabilityTest {
protected:
    std::string PlayerVerdict(const std::string& path, std::optional<bool> readBig) {
        NewPlayer(path);
        const Outcome outcome = readBig ? StreamFromDisk(*readBig) : OpenInMemory();
        if (outcome == Outcome::Opens) return "ok";
        const TFlicRefusal refusal = Player().LastRefusal();
        return refusal.Refused() ? VerdictOf(refusal) : "header";
    }

    // Every way of reading `path`, named; the first is the player's memory Open.
    std::vector<std::pair<std::string, std::string>> Verdicts(const std::string& path) {
        return {{"memory Open", PlayerVerdict(path, std::nullopt)},
                {"streamed", PlayerVerdict(path, false)},
                {"streamed, ReadBig", PlayerVerdict(path, true)},
                {"reader, streamed", ReaderVerdict(path, TFlicReader::TReadMode::Stream)},
                {"reader, memory", ReaderVerdict(path, TFlicReader::TReadMode::Memory)}};
    }

    void ExpectOneVerdict(const std::string& path, const std::string& name) {
        const auto verdicts = Verdicts(path);
        // Records that overlap past twice the file are refused by what holds them all at once.
        const bool overlap = Player().LastRefusal().Reason.find("overlap") != std::string::npos;
        for (const auto& [way, verdict] : verdicts) {
            if (overlap && way != "memory Open" && way != "reader, memory") continue;
            EXPECT_EQ(verdict, verdicts.front().second) << name << ": " << way << " against the memory Open";
        }
    }
};

TEST_F(OneVerdict, OverTheCorpus) {
    const std::vector<testing::Expected> corpus = testing::LoadCorpus();
    if (corpus.empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    for (const testing::Expected& e : corpus) ExpectOneVerdict(e.path, e.file);
}

TEST_F(OneVerdict, OverSeededMutants) {
    const std::vector<testing::Expected> corpus = testing::LoadCorpus();
    std::vector<Bytes> seeds;
    for (const testing::Expected& e : corpus)
        if (e.open == "ok" && std::filesystem::file_size(e.path) < 64 * 1024) seeds.push_back(testing::ReadFileBytes(e.path));
    seeds.push_back(testing::ReadFileBytes(WriteAnimation("seed", 5, 40)));
    std::mt19937 random(20261225);
    for (int m = 0; m < 150; ++m) {
        Bytes bytes = seeds[m % seeds.size()];
        // A few bytes changed, most in the records' sizes and counts, and now and then the end cut.
        for (int k = 0; k < 1 + m % 4; ++k) {
            const std::size_t at = 128 + random() % (bytes.size() - 128);
            bytes[at] = static_cast<std::uint8_t>(random());
        }
        if (m % 5 == 0) bytes.resize(128 + random() % (bytes.size() - 128));
        ExpectOneVerdict(WriteFixture("mutant", bytes), "mutant " + std::to_string(m));
    }
}

}  // namespace
}  // namespace zoetrel::reliability
