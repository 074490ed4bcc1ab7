// What the command says, case by case: options and arguments named, wrong
// kinds of input given their reason, the system's reason carried, counts in
// agreement with their nouns, standard input read as "-", and a damaged file
// shown as far as it is good, in one line headless. One table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "playback/Rig.h"
#include "support/RunZoetrel.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

// One row of the table: a command line and what must come of it.
struct TMessageCase {
    std::string name;
    // A shell reads this text, which lets a case redirect standard input, as in "info - < FILE".
    // Each path put into it must therefore be quoted.
    std::string commandLine;  // after the command, already quoted for the shell
    int exitCode;
    std::string err;          // all of stderr
    // Left empty it matches any output, since every text begins with the empty string; such a case
    // does not check stdout.
    std::string outStart = {};  // how stdout begins, when it matters
};

// Gives each test a new folder of its own and deletes it with all it holds, so files can have
// fixed names.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X's, so the pattern has to be a
        // string that can be changed.
        std::string pattern = ::testing::TempDir() + "zoetrel_messages_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Set only once the folder exists. If mkdtemp fails, dir_ stays empty and TearDown has
        // nothing to remove.
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Save(const std::string& name, const writer::Bytes& bytes) const {
        const std::string path = (dir_ / name).string();
        writer::WriteFile(path, bytes);
        return path;
    }

    fs::path dir_;
};

TEST_F(MessagesTest, EachCaseSaysWhatHappenedInItsOwnWords) {
    const std::string good = Save("good.flc", writer::Write(NumberedFlic(3)));
    // Record 1 starts at 960, record 2 at 1014 (after the palette and the pictures before).
    const writer::Bytes whole = writer::Write(NumberedFlic(3));
    // The cut keeps the record's 16-byte header, the chunk's 6-byte header and 3 bytes of its
    // payload: 960 + 22 = 982 is where the payload starts, and 985 is where the file ends. The
    // messages below quote both numbers.
    const std::string cutSecond = Save("second.flc", writer::Bytes(whole.begin(), whole.begin() + 960 + 16 + 6 + 3));
    const std::string cutThird = Save("third.flc", writer::Bytes(whole.begin(), whole.begin() + 1014 + 16 + 6 + 3));
    // The records after the first are 16 + 6 + 32 = 54 bytes long, so the ring frame, record 3,
    // starts at 1014 + 54 = 1068.
    const std::string cutRing = Save("ring.flc", writer::Bytes(whole.begin(), whole.begin() + 1068 + 16 + 6 + 3));
    writer::Flic unknown = NumberedFlic(1, false);
    // A chunk of a type the player does not know, with two bytes of payload; it is to be skipped
    // and reported, and the run still succeeds.
    unknown.frames[0].chunks.push_back({99, {1, 2}, {}});
    const std::string oneUnknown = Save("unknown.flc", writer::Write(unknown));
    // The folder has a file's extension, so its name alone does not give it away.
    const std::string folder = (dir_ / "folder.flc").string();
    fs::create_directory(folder);
    const auto q = [](const std::string& text) { return Quoted(text); };
    // These texts are written out in full, not computed, so a change to what NumberedFlic writes
    // means new offsets here and in the cuts above.
    const std::string secondCut = "frame record 1 at offset 982: the file ends at offset 985, inside a 32-byte chunk payload";
    const std::string thirdCut = "frame record 2 at offset 1036: the file ends at offset 1039, inside a 32-byte chunk payload";
    const std::string ringCut = "frame record 3 at offset 1090: the file ends at offset 1093, inside a 32-byte chunk payload";
    const std::string playHelp = "Run 'zoetrel play --help' for its options.\n";

    // Exit code 2 stands for a wrong command line, 1 for input or output that failed, 0 for
    // success. The two size cases test separate limits: 16384 is allowed for a side, but 16384 *
    // 16384 = 268435456 pixels are too many, while 16385 is refused as a side although 16385 x 1
    // is a small picture. The cuts after one and after two frames check both "1 frame" and "2
    // frames".
    const TMessageCase cases[] = {
        {"an unknown option before the command", "--frobnicate", 2,
         "zoetrel: unknown option '--frobnicate'\nRun 'zoetrel --help' for the list of commands.\n"},
        {"an unknown command", "frobnicate", 2,
         "zoetrel: unknown command 'frobnicate'\nRun 'zoetrel --help' for the list of commands.\n"},
        {"a missing argument", "info", 2, "zoetrel info: missing argument FILE\nRun 'zoetrel info --help' for its options.\n"},
        {"a missing second argument", "export " + q(good), 2,
         "zoetrel export: missing argument OUT\nRun 'zoetrel export --help' for its options.\n"},
        {"an unknown option of a command", "play --headless --frobnicate " + q(good), 2,
         "zoetrel play: unknown option '--frobnicate'\n" + playHelp},
        {"a size of more pixels than a picture may have", "play --headless --size 16384x16384 " + q(good), 2,
         "zoetrel play: --size 16384x16384 is 268435456 pixels, more than the 67108864 of the largest picture a file "
         "may have\n" + playHelp},
        {"a side longer than a picture may have", "play --headless --size 16385x1 " + q(good), 2,
         "zoetrel play: --size expects a whole number from 1 to 16384, not '16385'\n" + playHelp},
        {"a negative contrast", "play --headless --contrast -1 " + q(good), 2,
         "zoetrel play: --contrast expects a number from 0 to 255, not '-1'\n" + playHelp},
        {"a contrast that is not a number", "play --headless --contrast nan " + q(good), 2,
         "zoetrel play: --contrast expects a number from 0 to 255, not 'nan'\n" + playHelp},
        {"a folder to play", "play --headless " + q(folder), 1, "zoetrel play: " + folder + ": Is a directory\n"},
        {"a device to play", "play --headless /dev/null", 1, "zoetrel play: /dev/null: not a regular file\n"},
        {"a folder to describe", "info " + q(folder), 1, "zoetrel info: " + folder + ": is a folder, not a file\n"},
        {"standard input that cannot be read", "info - < " + q(folder), 1,
         "zoetrel info: -: cannot read standard input: Is a directory\n"},
        {"standard input described", "info - < " + q(good), 0, "", "file:     -\nformat:   FLC\n"},
        {"standard input played", "play --headless --speed 0 - < " + q(good), 0, ""},
        {"one unknown chunk, headless", "play --headless --speed 0 " + q(oneUnknown), 0,
         "zoetrel play: " + oneUnknown + ": skipped 1 chunk of unknown type 99\n"},
        {"a file damaged after one frame, in memory", "play --headless --speed 0 " + q(cutSecond), 1,
         "zoetrel play: " + cutSecond + ": stopped after 1 frame: " + secondCut + "\n"},
        {"a file damaged after two frames, from disk", "play --headless --disk --speed 0 " + q(cutThird), 1,
         "zoetrel play: " + cutThird + ": stopped after 2 frames: " + thirdCut + "\n"},
        {"a file damaged after two frames, from disk in blocks", "play --headless --disk --read-big --speed 0 " + q(cutThird), 1,
         "zoetrel play: " + cutThird + ": stopped after 2 frames: " + thirdCut + "\n"},
        {"a damaged ring frame, in memory", "play --headless --speed 0 " + q(cutRing), 1,
         "zoetrel play: " + cutRing + ": stopped after 3 frames: " + ringCut + "\n"},
        {"a damaged file read from standard input", "play --headless --speed 0 - < " + q(cutThird), 1,
         "zoetrel play: -: stopped after 2 frames: " + thirdCut + "\n"},
        {"a snapshot into a folder that is not there", "design --snapshot " + q((dir_ / "none" / "x.png").string()), 1,
         "zoetrel design: " + (dir_ / "none" / "x.png").string() + ": cannot write the snapshot: No such file or directory\n"},
        {"a damaged file described", "info " + q(cutSecond), 1,
         "zoetrel info: " + cutSecond + ": damaged after 1 good frame: " + secondCut + "\n", "file:     " + cutSecond},
    };
    for (const TMessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The command is quoted because its path may hold spaces; the rest is passed as it stands
        // so that redirections work.
        const CommandResult r = RunShell(Quoted(ZoetrelCommand()) + " " + c.commandLine);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // All of stderr must match, so a case with an empty text also checks that nothing was
        // said.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
    }
}

// What the keys do is told by --help and the manual page alike.
TEST_F(MessagesTest, TheHelpAndTheManualPageListEveryKey) {
    // Turns line ends into spaces so that a phrase broken across two lines is still found. Each
    // line end becomes one space, so an indented second line would not match. The text is taken by
    // value because it is changed in place.
    const auto flowed = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    const std::string help = flowed(RunZoetrel({"play", "--help"}).out);
    const std::string page = flowed(Slurp(ZOETREL_SOURCE_DIR "/docs/zoetrel.1"));
    // A page that could not be read fails once here, not once for each key.
    ASSERT_FALSE(page.empty());
    // Each phrase must stand word for word in both texts, so a change of wording in one has to be
    // made in the other and here.
    for (const char* key : {"Space or p pauses and resumes", "s pauses and shows the next", "Right shows the next frame",
                            "Home starts again", "f toggles full screen", "Esc or q quits"}) {
        EXPECT_NE(help.find(key), std::string::npos) << key;
        EXPECT_NE(page.find(key), std::string::npos) << key;
    }
}

}  // namespace
}  // namespace zoetrel::testing
