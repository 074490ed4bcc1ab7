// zoetrel info, run as a process: its JSON, messages and exit codes.
#include "support/RunZoetrel.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "ColourFixture.h"
#include "support/Corpus.h"
#include "writer/FlicWriter.h"
#include "zoetrel/FlicRecords.h"

namespace zoetrel::testing {
namespace {

// A 32-bit header field, read from the file itself.
std::uint32_t HeaderWord(const std::string& path, std::size_t offset) {
    // The buffer starts as zeros, so a file that cannot be opened reads as 0.
    std::uint8_t bytes[4] = {};
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // A seek or read that fails clears all four bytes, because a short read may have filled
        // some of them and would give a half-true number.
        if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(bytes, 1, 4, f) != 4) bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
        std::fclose(f);
    }
    // Header fields are little-endian: 80 00 00 00 in hex gives 128. The top byte is cast before
    // its shift because a byte of 0x80 or more, promoted to int, would be shifted into the sign
    // bit.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// An FLI's frames follow its header, whatever its offsets hold.
std::uint32_t FirstFrameOffset(const Expected& e) { return e.format == "FLI" ? 128 : HeaderWord(e.path, 80); }

// Owns the files a test saves: Save writes one and records its path, TearDown deletes whatever was
// recorded. A file made without Save must be removed by the test itself.
class InfoTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops early leaves none of its saved files
    // behind.
    void TearDown() override {
        for (const std::string& path : paths_) std::remove(path.c_str());
    }
    std::string Save(const writer::Bytes& bytes) {
        // The process id keeps apart test processes that run at once; the number of paths saved so
        // far keeps apart the files of one test. The first is numbered 0, the second 1, so the
        // path has to be recorded before the next call.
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
        // An FLI counts its speed in 1/70 s, so 5 is 5 * 1000 / 70 = 71 ms once cut to a whole
        // number. An FLC counts in milliseconds, and the same 5 stays 5 when a test changes the
        // magic.
        flic.speed = 5;
        // 12 pixels are the whole 6 x 2 picture, all of colour 3.
        const std::vector<std::uint8_t> picture(12, 3);
        // The last entry is the ring frame: it leads from the black third frame back to the first
        // picture, and is not counted among the 3 frames. Tests that drop or cut the ring frame
        // rely on its being last and on its holding a single chunk.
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
    const std::string path = Save(writer::Write(SmallFli()));
    const CommandResult r = RunZoetrel({"info", "--json", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The size comes from writing the same animation again, which works because SmallFli builds
    // the same content at each call.
    const std::string bytes = std::to_string(writer::Write(SmallFli()).size());
    // The whole output is compared, so the order of the keys and the spacing count as well. The
    // duration is 3 * 71 = 213 ms, without the ring frame, while the chunk counts include it: type
    // 15 occurs once in the first frame and once in the ring frame.
    EXPECT_EQ(r.out, "{\"file\": \"" + path +
                         "\", \"width\": 6, \"height\": 2, \"depth\": 8, \"speed\": 71, \"frames\": 3, "
                         "\"duration_ms\": 213, \"bytes\": " + bytes + ", \"format\": \"FLI\", "
                         "\"ring\": true, \"oframe1\": 128, \"oframe2\": 0, "
                         "\"chunks\": {\"11\": 1, \"12\": 1, \"13\": 1, \"15\": 2}}\n");
    EXPECT_EQ(r.err, "");

    // Without its ring frame; an FLC keeps the offsets its header holds.
    writer::Flic flic = SmallFli();
    flic.magic = 0xAF12;
    flic.frames.pop_back();
    // Three frames remain after pop_back, and the count is set to match, so that the last of them
    // is not taken for a ring frame.
    flic.framesField = 3;
    const CommandResult noRing = RunZoetrel({"info", "--json", Save(writer::Write(flic))});
    EXPECT_EQ(noRing.exitCode, 0) << noRing.err;
    // The second frame starts after the 128-byte file header, the 16-byte header of the first
    // frame, and that frame's two chunks, each a 6-byte header and its payload.
    const std::size_t secondFrame = 128 + 16 + 6 + flic.frames[0].chunks[0].payload.size() + 6 + flic.frames[0].chunks[1].payload.size();
    // The comma after the number closes the match; without it a longer number that begins with the
    // same digits would pass too.
    EXPECT_NE(noRing.out.find("\"ring\": false, \"oframe1\": 128, \"oframe2\": " + std::to_string(secondFrame) + ","),
              std::string::npos)
        << noRing.out;
}

// Quotes, backslashes, control characters and bytes that are not UTF-8 in a
// file name still make valid JSON.
TEST_F(InfoTest, JsonEscapesOddFileNames) {
    const std::string dir = ::testing::TempDir();
    // The name holds a quote, a backslash, a tab, the byte FF, which UTF-8 never uses, and the two
    // bytes C3 A9, which are a valid character. This path does not go through Save, so it is
    // removed by hand below.
    const std::string odd = dir + "info_" + std::to_string(::getpid()) + "_q\"b\\s\tt\xff\xc3\xa9.flc";
    writer::WriteFile(odd, writer::Write(SmallFli()));
    const CommandResult r = RunZoetrel({"info", "--json", odd});
    std::remove(odd.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string escaped = dir + "info_" + std::to_string(::getpid()) + "_q\\\"b\\\\s\\u0009t\\ufffd\xc3\xa9.flc";
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the text.
    EXPECT_EQ(r.out.rfind("{\"file\": \"" + escaped + "\", ", 0), 0u) << r.out;
}

TEST_F(InfoTest, TextNamesOffsetsAndChunks) {
    writer::Flic flic = SmallFli();
    flic.magic = 0xAF12;
    // Ten bytes between the header and the first frame move that frame from 128 to 138, which
    // shows that oframe1 comes from the file and is not assumed.
    flic.prefix = writer::Bytes(10, 0);
    const std::string path = Save(writer::Write(flic));
    const CommandResult r = RunZoetrel({"info", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Whole lines are compared, so the padding after each label is part of what is checked.
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("format:   FLC")) << r.out;
    EXPECT_TRUE(has("size:     6 x 2, 8 bits per pixel")) << r.out;
    EXPECT_TRUE(has("speed:    5 ms per frame")) << r.out;
    EXPECT_TRUE(has("frames:   3 frames, with a ring frame")) << r.out;
    // As an FLC the file lasts 3 frames of 5 ms, 15 ms in all.
    EXPECT_TRUE(has("duration: 0.015 s")) << r.out;
    EXPECT_TRUE(has("bytes:    " + std::to_string(writer::Write(flic).size()))) << r.out;
    EXPECT_TRUE(has("oframe1:  138")) << r.out;
    EXPECT_TRUE(has("   15 BYTE_RUN   2")) << r.out;
    EXPECT_EQ(r.out.find("state"), std::string::npos) << "a component's state means nothing for a file";
}

TEST_F(InfoTest, RefusedAndUnreadableFilesSayWhy) {
    writer::Flic foreign = SmallFli();
    foreign.magic = 0x1234;
    const std::string refused = Save(writer::Write(foreign));
    const std::string missing = ::testing::TempDir() + "no-such.flc";
    // One case for each way to fail: a file that opens but has a foreign magic, a path where
    // nothing exists, and a path that is a folder.
    const struct {
        std::string file, reason;
    } cases[] = {
        {refused, "not a FLIC file (magic 0x1234)"},
        {missing, "No such file or directory"},
        {::testing::TempDir(), "is a folder, not a file"},
    };
    for (const auto& c : cases) {
        const CommandResult text = RunZoetrel({"info", c.file});
        EXPECT_EQ(text.exitCode, 1) << c.file;
        // The comparison takes in all of stderr, so a second message would fail it.
        EXPECT_EQ(text.err, "zoetrel info: " + c.file + ": " + c.reason + "\n");
        EXPECT_EQ(text.out, "") << c.file;
        const CommandResult json = RunZoetrel({"info", "--json", c.file});
        EXPECT_EQ(json.exitCode, 1) << c.file;
        // With --json the same reason goes to stdout as an object, and stderr still gets the plain
        // line. The path is not escaped here, so these cases need plain file names.
        EXPECT_EQ(json.out, "{\"file\": \"" + c.file + "\", \"reason\": \"" + c.reason + "\"}\n");
        EXPECT_EQ(json.err, text.err);
    }
}

// A file cut inside its ring frame: its three frames are good, then it is
// damaged, and the JSON says so, not "Disk read error".
TEST_F(InfoTest, ADamagedFileIsDescribedAsFarAsItIsGood) {
    writer::Bytes cut = writer::Write(SmallFli());
    const std::size_t ringPayload = SmallFli().frames.back().chunks[0].payload.size();
    // The ring frame's only chunk ends the file, so its payload starts that many bytes before the
    // end. This must be worked out before the file is cut.
    const std::size_t ringPayloadAt = cut.size() - ringPayload;
    // Three bytes less leave the chunk header whole and its payload short, as long as the payload
    // is longer than that.
    cut.resize(cut.size() - 3);
    const std::string file = Save(cut);
    const std::string reason = "the file ends at offset " + std::to_string(cut.size()) + ", inside a " +
                               std::to_string(ringPayload) + "-byte chunk payload";
    // Records count from 0, so the ring frame after three frames is record 3. The offset is that
    // of the payload, not of the record's start.
    const std::string where = "frame record 3 at offset " + std::to_string(ringPayloadAt);
    const CommandResult json = RunZoetrel({"info", "--json", file});
    // Damage gives exit code 1 even though a full description is printed.
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(json.out.find("\"frames\": 3, "), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(", \"damaged\": {\"reason\": \"" + reason + "\", \"record\": 3, \"offset\": " +
                            std::to_string(ringPayloadAt) + ", \"good_frames\": 3}}\n"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find("Disk read error"), std::string::npos) << json.out;
    const CommandResult text = RunZoetrel({"info", file});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.out.find("frames:   3 frames"), std::string::npos) << text.out;
    EXPECT_EQ(text.err, "zoetrel info: " + file + ": damaged after 3 good frames: " + where + ": " + reason + "\n");
}

TEST_F(InfoTest, UsageAndHelp) {
    const CommandResult help = RunZoetrel({"info", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: zoetrel info [--json] FILE"), std::string::npos) << help.out;
    const CommandResult missing = RunZoetrel({"info"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("missing argument FILE"), std::string::npos) << missing.err;
    // Wrong usage gives 2, where a file that cannot be read gives 1. These names need not exist,
    // since the command line is refused first.
    EXPECT_EQ(RunZoetrel({"info", "a.flc", "b.flc"}).exitCode, 2);
    EXPECT_EQ(RunZoetrel({"info", "--no-such-option", "a.flc"}).exitCode, 2);
}

// The corpus's expected values come from elsewhere, so they check the whole path.
TEST_F(InfoTest, CorpusFilesAgreeWithTheirExpectedValues) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    for (const Expected& e : LoadCorpus()) {
        if (e.file != "a.fli" && e.file != "2422.flc" && e.file != "hopper.fli") continue;
        std::map<int, int> byType;  // printed in numeric order
        // The types arrive as text, which would sort "11" before "4"; as numbers 4 comes first, as
        // in the printed JSON.
        for (const auto& [type, count] : e.chunks) byType[std::stoi(type)] = count;
        std::string chunks;
        for (const auto& [type, count] : byType)
            chunks += (chunks.empty() ? "\"" : ", \"") + std::to_string(type) + "\": " + std::to_string(count);
        // The frame count is widened before it is multiplied by the speed, so a long duration does
        // not overflow an int.
        const std::string expected = "{\"file\": \"" + e.path + "\", \"width\": " + std::to_string(e.width) + ", \"height\": " + std::to_string(e.height) +
                                     ", \"depth\": 8, \"speed\": " + std::to_string(e.speed) + ", \"frames\": " + std::to_string(e.frames) +
                                     ", \"duration_ms\": " + std::to_string(static_cast<long long>(e.frames) * e.speed) +
                                     ", \"bytes\": " + std::to_string(std::filesystem::file_size(e.path)) +
                                     ", \"format\": \"" + e.format + "\", \"ring\": " + (e.ring ? "true" : "false") +
                                     ", \"oframe1\": " + std::to_string(FirstFrameOffset(e)) + ", \"oframe2\": " +
                                     std::to_string(HeaderWord(e.path, 84)) + ", \"chunks\": {" + chunks + "}}\n";
        const CommandResult r = RunZoetrel({"info", "--json", e.path});
        EXPECT_EQ(r.exitCode, 0) << e.file << ": " << r.err;
        EXPECT_EQ(r.out, expected) << e.file;
    }
}


// Colour files are described too: their magic, the depth of their pixels and
// its layout (with the header's own where it differs), their colour chunk types.
TEST_F(InfoTest, DescribesColourFiles) {
    // The expected texts belong to the layouts by index, so a change to the order of
    // kColourLayouts must be followed here.
    const struct {
        TColourLayout layout;
        const char *format, *size;
        int depth;
    } cases[] = {
        {kColourLayouts[0], "FLC", "8 x 5, 15 bits per pixel (RGB555)", 15},
        {kColourLayouts[1], "FLC", "8 x 5, 15 bits per pixel (RGB555, stored as depth 16)", 15},
        {kColourLayouts[2], "FLX", "8 x 5, 16 bits per pixel (RGB565)", 16},
        {kColourLayouts[3], "FLC", "8 x 5, 24 bits per pixel (bytes B, G, R)", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        const std::string file = Save(writer::Write(ColourAnimation(c.layout)));
        const CommandResult described = RunZoetrel({"info", file});
        ASSERT_EQ(described.exitCode, 0) << described.err;
        const std::vector<std::string> lines = Lines(described.out);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], std::string("format:   ") + c.format);
        EXPECT_EQ(lines[2], std::string("size:     ") + c.size);
        for (const char* chunk : {"DTA_COPY", "DTA_BRUN", "DTA_LC"})
            EXPECT_NE(described.out.find(chunk), std::string::npos) << chunk << " in\n" << described.out;
        const CommandResult json = RunZoetrel({"info", "--json", file});
        // The depth in the JSON is that of the pixels: the layout stored as depth 16 still reports
        // 15.
        EXPECT_NE(json.out.find("\"depth\": " + std::to_string(c.depth) + ", "), std::string::npos) << json.out;
        EXPECT_NE(json.out.find(std::string("\"format\": \"") + c.format + "\""), std::string::npos) << json.out;
    }
}

}  // namespace
}  // namespace zoetrel::testing
