// The test support: SHA-256 and the expected-file reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/Corpus.h"

namespace zoetrel::testing {
namespace {

// Checks the support code for the corpus: first the hash against known digests, then the files on
// disk against their manifest, then the parsed expectations against a few known entries. The hash
// comes first in importance, since the manifest test rests on it. Without a corpus directory the
// two corpus tests are skipped, not failed.
std::string HashOf(const std::string& text) {
    return Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Sha256, KnownDigestsAcrossPaddingBoundaries) {
    // The lengths sit around the 64-byte block. Padding adds at least 1 + 8 bytes, so 56 bytes
    // come to 65 and spill over, and 64 bytes fill a block and leave the padding a block of its
    // own. A million is 15625 whole blocks.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: padding needs a second block
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(HashOf(c.input), c.digest) << c.input.size() << " bytes";
}

// The manifest's hashes come from another tool, so they check ours and the file reader.
TEST(Corpus, FilesMatchTheirManifestHashes) {
    const std::string dir = CorpusDir();
    if (dir.empty()) GTEST_SKIP() << "no corpus beside the checkout";
    const std::vector<std::uint8_t> manifest = ReadFileBytes(dir + "/MANIFEST.tsv");
    std::istringstream lines(std::string(manifest.begin(), manifest.end()));
    std::string line;
    std::getline(lines, line);  // column names
    int checked = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        // The hash is the last column but one; with two fields that index would be 0, the name
        // itself. A blank line has no fields and stops the test here.
        ASSERT_GE(fields.size(), 3u) << line;
        const std::string name = fields.front();
        const std::string hash = fields[fields.size() - 2];
        const std::vector<std::uint8_t> bytes = ReadFileBytes(dir + "/" + name);
        EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), hash) << name;
        ++checked;
    }
    // Ties the two lists together: a manifest row without an expected entry, or the reverse,
    // changes one count.
    EXPECT_EQ(checked, static_cast<int>(LoadCorpus().size()));
}

TEST(Corpus, ExpectedFilesAreRead) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    const std::vector<Expected> corpus = LoadCorpus();
    ASSERT_FALSE(corpus.empty());
    EXPECT_TRUE(std::is_sorted(corpus.begin(), corpus.end(), [](const auto& a, const auto& b) { return a.file < b.file; }));
    auto find = [&](const std::string& name) {
        auto it = std::find_if(corpus.begin(), corpus.end(), [&](const Expected& e) { return e.file == name; });
        EXPECT_NE(it, corpus.end()) << name;
        // A missing name gives an empty Expected, so the checks that follow fail instead of
        // reading past the end.
        return it == corpus.end() ? Expected{} : *it;
    };
    const Expected hopper = find("hopper.fli");
    EXPECT_EQ(hopper.open, "ok");
    EXPECT_EQ(hopper.path, CorpusDir() + "/hopper.fli");
    EXPECT_EQ(hopper.width, 128);
    EXPECT_EQ(hopper.speed, 40);
    EXPECT_EQ(hopper.format, "FLC");
    EXPECT_FALSE(hopper.ring);
    EXPECT_EQ(hopper.chunks, (std::map<std::string, int>{{"4", 1}, {"15", 1}}));
    EXPECT_EQ(hopper.framesSha256.size(), 1u);
    // One frame and no ring: frames 0 and 1, then 1 again after the rewind, are all record 0,
    // hence three entries.
    EXPECT_EQ(hopper.loopRecords, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(hopper.loopSha256.size(), 3u);
    EXPECT_TRUE(find("a.fli").ring);
    EXPECT_EQ(find("TEST.CEL").open, "refused");
}

}  // namespace
}  // namespace zoetrel::testing
