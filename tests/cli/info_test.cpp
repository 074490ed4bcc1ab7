// zoetrel info, run as a process: its JSON, messages and exit codes.
#include "support/RunZoetrel.h"

#include <algorithm>
#include <map>

#include "support/Corpus.h"
#include "writer/FlicWriter.h"

namespace zoetrel::testing {
namespace {

class InfoTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& path : paths_) std::remove(path.c_str());
    }
    std::string Save(const writer::Bytes& bytes) {
        const std::string path = ::testing::TempDir() + "info_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(paths_.size()) + ".flc";
        writer::WriteFile(path, bytes);
        paths_.push_back(path);
        return path;
    }

    // An FLI file of 3 frames and a ring frame: a palette and a BYTE_RUN, then DELTA_FLI and BLACK.
    static writer::Flic SmallFli() {
        writer::Flic flic;
        flic.magic = 0xAF11;
        flic.width = 6;
        flic.height = 2;
        flic.speed = 5;
        const std::vector<std::uint8_t> picture(12, 3);
        flic.frames = {
            {{{11, writer::EncodeColor64({{1, 2, 3}}), {}}, {15, writer::EncodeByteRun(picture, 6, 2), {}}}, {}, {}, {}},
            {{{12, writer::EncodeDeltaFLI(picture, std::vector<std::uint8_t>(12, 4), 6, 2), {}}}, {}, {}, {}},
            {{{13, {}, {}}}, {}, {}, {}},
            {{{15, writer::EncodeByteRun(picture, 6, 2), {}}}, {}, {}, {}},
        };
        return flic;
    }

private:
    std::vector<std::string> paths_;
};

TEST_F(InfoTest, JsonOfAWriterMadeFile) {
    const CommandResult r = RunZoetrel({"info", "--json", Save(writer::Write(SmallFli()))});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"width\": 6, \"height\": 2, \"speed\": 71, \"frames\": 3, \"format\": \"FLI\", \"state\": \"stop\", "
              "\"chunks\": {\"11\": 1, \"12\": 1, \"13\": 1, \"15\": 2}}\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(InfoTest, TextNamesOffsetsAndChunks) {
    writer::Flic flic = SmallFli();
    flic.magic = 0xAF12;
    flic.prefix = writer::Bytes(10, 0);
    const std::string path = Save(writer::Write(flic));
    const CommandResult r = RunZoetrel({"info", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("format:  FLC")) << r.out;
    EXPECT_TRUE(has("speed:   5 ms per frame")) << r.out;
    EXPECT_TRUE(has("oframe1: 138")) << r.out;
    EXPECT_TRUE(has("   15 BYTE_RUN   2")) << r.out;
}

TEST_F(InfoTest, RefusedAndUnreadableFilesFail) {
    writer::Flic foreign = SmallFli();
    foreign.magic = 0x1234;
    writer::Bytes cut = writer::Write(SmallFli());
    cut.resize(cut.size() - 3);
    const std::string refused = Save(writer::Write(foreign)), truncated = Save(cut);
    const struct {
        std::string file, err;
    } cases[] = {
        {refused, "There was an error while attempting to load the selected file.\n"},
        {::testing::TempDir() + "no-such.flc", "There was an error while attempting to load the selected file.\n"},
        {truncated, "zoetrel info: " + truncated + ": Disk read error\n"},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "--json", c.file}, {"info", c.file}}) {
            const CommandResult r = RunZoetrel(args);
            EXPECT_EQ(r.exitCode, 1) << c.file;
            EXPECT_EQ(r.err, c.err) << c.file;
            EXPECT_EQ(r.out, "") << c.file;
        }
    }
}

TEST_F(InfoTest, UsageAndHelp) {
    const CommandResult help = RunZoetrel({"info", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: zoetrel info [--json] FILE"), std::string::npos) << help.out;
    const CommandResult missing = RunZoetrel({"info"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("missing argument"), std::string::npos) << missing.err;
    EXPECT_EQ(RunZoetrel({"info", "a.flc", "b.flc"}).exitCode, 2);
    EXPECT_EQ(RunZoetrel({"info", "--no-such-option", "a.flc"}).exitCode, 2);
}

// The corpus's expected values come from elsewhere, so they check the whole path.
TEST_F(InfoTest, CorpusFilesAgreeWithTheirExpectedValues) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    for (const Expected& e : LoadCorpus()) {
        if (e.file != "a.fli" && e.file != "2422.flc" && e.file != "hopper.fli") continue;
        std::map<int, int> byType;  // printed in numeric order
        for (const auto& [type, count] : e.chunks) byType[std::stoi(type)] = count;
        std::string chunks;
        for (const auto& [type, count] : byType)
            chunks += (chunks.empty() ? "\"" : ", \"") + std::to_string(type) + "\": " + std::to_string(count);
        const std::string expected = "{\"width\": " + std::to_string(e.width) + ", \"height\": " + std::to_string(e.height) +
                                     ", \"speed\": " + std::to_string(e.speed) + ", \"frames\": " + std::to_string(e.frames) +
                                     ", \"format\": \"" + e.format + "\", \"state\": \"stop\", \"chunks\": {" + chunks + "}}\n";
        const CommandResult r = RunZoetrel({"info", "--json", e.path});
        EXPECT_EQ(r.exitCode, 0) << e.file << ": " << r.err;
        EXPECT_EQ(r.out, expected) << e.file;
    }
}

}  // namespace
}  // namespace zoetrel::testing
