// What TFlicWriter does to the file system: it writes a file of its own
// beside the path and renames it over the path at the end, so a failure or
// an unfinished writer never deletes or damages a file it did not create.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "Playback.h"
#include "support/Corpus.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

// Built once, on first use, and shared by the cases below. Entry i is the grey level i, so a
// pixel's index is also its brightness.
const Palette& Grey() {
    static const Palette palette = [] {
        Palette p;
        for (int i = 0; i < 256; ++i) p[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
        return p;
    }();
    return palette;
}

// A folder of its own per case, so what is left in it can be listed.
class WriterFiles : public ::testing::Test {
protected:
    // The folder is named after the running test, and clearing it first removes what an earlier
    // run may have left. remove_all does not fail on a missing path.
    void SetUp() override {
        dir_ = fs::path(TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Entries() const {
        // The iterator also returns names that start with a dot, so a forgotten temporary file
        // shows up here. Its order is unspecified, hence the sort.
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path Keep(const std::string& name) const {
        const fs::path path = dir_ / name;
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path) << "keep me";
        return path;
    }
    static std::string Content(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(WriterFiles, SomethingOtherThanARegularFileIsRefusedBeforeAnythingIsWritten) {
    const fs::path folder = dir_ / "folder.flc", fifo = dir_ / "fifo.flc";
    fs::create_directory(folder);
    // Opening a FIFO for writing waits until someone reads from it, so a writer that opened the
    // path before checking its type would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {folder, fifo, fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        const fs::file_type before = fs::status(path).type();
        try {
            TFlicWriter writer(path, {.width = 4, .height = 4});
            ADD_FAILURE() << "no error";
        } catch (const EFlicWriteError& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fs::status(path).type(), before);
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"fifo.flc", "folder.flc"}));
}

// The file size limit makes the writes fail part-way, as a full disk would.
TEST_F(WriterFiles, AFailedWriteLeavesTheFileAndTheLinkAsTheyWere) {
    const fs::path kept = Keep("kept.flc"), link = dir_ / "link.flc";
    fs::create_symlink("kept.flc", link);
    // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit fails with
    // an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    for (const fs::path& path : {kept, link}) {
        SCOPED_TRACE(path.string());
        TFlicWriter writer(path, {.width = 256, .height = 256});
        // Neighbouring pixels differ by 138 modulo 251, so there are no runs to compress and the
        // picture stays well above the 40000 bytes allowed below.
        const Picture noise = [] {
            Picture p(256 * 256);
            for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7919 % 251);
            return p;
        }();
        rlimit small = old;
        // Lowers the soft limit and leaves the hard one, so the old value can be restored. That
        // happens right after AddFrame, because the limit applies to the whole test process.
        small.rlim_cur = 40000;
        setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_THROW(writer.AddFrame(noise, Grey()), EFlicWriteError);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_THROW(writer.Finish(), EFlicWriteError) << "a failed writer stays failed";
    }
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(Content(kept), "keep me");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"kept.flc", "link.flc"}));
}

TEST_F(WriterFiles, AnUnfinishedWriterLeavesTheFileAsItWas) {
    const fs::path kept = Keep("kept.flc");
    {
        // The inner block destroys the writer before the folder is checked. Without Finish, the
        // destructor has to remove the writer's own file.
        TFlicWriter writer(kept, {.width = 4, .height = 4});
        writer.AddFrame(Picture(16, 1), Grey());
    }
    EXPECT_EQ(Content(kept), "keep me");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"kept.flc"}));
}

TEST_F(WriterFiles, FinishReplacesTheFileALinkNamesAndKeepsTheLink) {
    const fs::path kept = Keep("kept.flc"), link = dir_ / "link.flc";
    fs::create_symlink("kept.flc", link);
    WriteFrames(link.string(), {.width = 4, .height = 4}, {{Picture(16, 1), Grey()}});
    EXPECT_TRUE(fs::is_symlink(link));
    // Reads the target by its own name, so this also shows that the new content went through the
    // link and did not replace it.
    const Played played = PlayFile(kept.string());
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.records[0].frame.picture, Picture(16, 1));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"kept.flc", "link.flc"}));
}

TEST_F(WriterFiles, AReplacedFileKeepsItsPermissions) {
    const fs::path kept = Keep("kept.flc");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteFrames(kept.string(), {.width = 4, .height = 4}, {{Picture(16, 1), Grey()}});
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Shows that the file really was replaced; otherwise its unchanged permissions would prove
    // nothing.
    EXPECT_NE(Content(kept), "keep me");
}

// A moved writer goes on with the same file; memory output is the same bytes.
TEST_F(WriterFiles, AMovedWriterAndAMemorySinkWriteTheSameBytes) {
    const fs::path path = dir_ / "moved.flc";
    TMemorySink sink;
    TFlicWriter inMemory(sink, {.width = 4, .height = 4});
    // Outlives the block below, where the moved-from writer is destroyed. That destructor must
    // leave alone the file that the new owner is still writing.
    std::optional<TFlicWriter> moved;
    {
        TFlicWriter first(path, {.width = 4, .height = 4});
        first.AddFrame(Picture(16, 1), Grey());
        moved.emplace(std::move(first));
        EXPECT_THROW(first.AddFrame(Picture(16, 2), Grey()), EFlicWriteError);  // NOLINT: moved from on purpose
    }
    for (TFlicWriter* writer : {&*moved, &inMemory}) {
        // The file writer got its first frame before the move, so the memory writer catches up
        // here. From then on both get the same calls.
        if (writer == &inMemory) writer->AddFrame(Picture(16, 1), Grey());
        writer->AddFrame(Picture(16, 2), Grey());
        writer->Finish();
    }
    EXPECT_EQ(ReadFileBytes(path.string()), sink.Bytes());
    EXPECT_EQ(moved->FramesWritten(), 2);
}

TEST_F(WriterFiles, APictureOfTheWrongSizeIsRefused) {
    TFlicWriter writer(dir_ / "size.flc", {.width = 4, .height = 4});
    EXPECT_THROW(writer.AddFrame(Picture(15, 1), Grey()), EFlicWriteError);
    EXPECT_THROW(writer.AddFrame(Picture(17, 1), Grey()), EFlicWriteError);
}

}  // namespace
}  // namespace zoetrel::testing
