// Untyped files: buffering, the classic error codes, and I/O checking on and off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Probes.h"
#include "platform/runtime/System.h"

namespace {

// The process id keeps runs that share a temp directory from writing over each other's files.
// Within one process only the name tells files apart, so a test that writes a file needs a name of
// its own.
std::string TempPath(const std::string& name) { return ::testing::TempDir() + "zp-files-" + std::to_string(::getpid()) + "-" + name; }

// A file whose byte i is i % 251, so any offset can be checked.
std::string PatternFile(const std::string& name, std::size_t size) {
    // 251 does not divide the 65536-byte buffer size (65536 % 251 is 25), so data taken from the
    // wrong buffer fill shows up as a wrong byte value.
    const std::string path = TempPath(name);
    // The stream is flushed and closed by its destructor as the function returns, so the caller
    // finds the file complete.
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
    return path;
}

// Gives 0 when the call does not throw. Any other exception type passes through and fails the
// test. Under IOChecksOff a failure is recorded instead of thrown, so this would give 0 there too.
int ErrorCodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const zp::EInOutError& e) {
        return e.ErrorCode;
    }
    return 0;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        zp::faults::Reset();
        // Reading the result discards a failure left by an earlier test. Left unread, it would
        // make this test's first file call be skipped and raise the old code.
        zp::IOResult();
    }
    void TearDown() override { zp::faults::Reset(); }

    void Open(const std::string& path) {
        zp::AssignFile(file_, path);
        // A record size of 1 makes counts and positions plain bytes in the tests that go through
        // here.
        zp::Reset(file_, 1);
    }

    zp::TUntypedFile file_;
};

TEST_F(FilesTest, SmallBlockReadsAreServedFromTheBuffer) {
    Open(PatternFile("small-reads", 200000));
    std::vector<unsigned char> block(6);
    std::size_t offset = 0;
    for (int i = 0; i < 10000; ++i, offset += block.size()) {
        zp::BlockRead(file_, block.data(), block.size());
        ASSERT_EQ(block[0], offset % 251) << "at " << offset;
        ASSERT_EQ(block[5], (offset + 5) % 251) << "at " << offset;
    }
    // Reads counts the BlockRead calls, including those served from memory, while SystemReads
    // counts the trips to the operating system: 10000 calls of 6 bytes against one fill.
    EXPECT_EQ(zp::faults::Reads(), 10000);
    // 60000 bytes fit in one 64 KiB buffer fill.
    EXPECT_EQ(zp::faults::SystemReads(), 1);
    // The position is where the caller has read to, 60000, and not the end of the data already
    // buffered.
    EXPECT_EQ(zp::FilePos(file_), static_cast<std::int64_t>(offset));
}

TEST_F(FilesTest, SeeksAndReadsAcrossBufferBoundaries) {
    Open(PatternFile("seeks", 300000));
    // One file stays open through the cases, so their order matters: position 5 is a backward seek
    // because 65530 came before it. 65530 + 12 crosses the 65536 boundary, and 299990 + 10 ends
    // exactly at the end of the file, which must not count as a short read.
    struct Case {
        std::int64_t position;
        std::size_t count;
    };
    // Inside the buffer, backwards before it, straddling its end, and larger than it.
    for (Case c : {Case{10, 20}, Case{65530, 12}, Case{5, 3}, Case{131000, 70000}, Case{299990, 10}}) {
        SCOPED_TRACE(c.position);
        std::vector<unsigned char> block(c.count);
        zp::Seek(file_, c.position);
        zp::BlockRead(file_, block.data(), block.size());
        for (std::size_t i = 0; i < block.size(); ++i)
            ASSERT_EQ(block[i], (c.position + static_cast<std::int64_t>(i)) % 251) << "byte " << i;
        EXPECT_EQ(zp::FilePos(file_), c.position + static_cast<std::int64_t>(c.count));
    }
    EXPECT_EQ(zp::FileSize(file_), 300000);
}

TEST_F(FilesTest, AShortReadFailsWithDiskReadError) {
    Open(PatternFile("short", 100));
    std::vector<unsigned char> block(128);
    EXPECT_EQ(ErrorCodeOf([&] { zp::BlockRead(file_, block.data(), block.size()); }), zp::ioDiskReadError);
    // What was there arrived.
    EXPECT_EQ(block[99], 99);
    zp::Seek(file_, 1000);  // past the end is allowed...
    EXPECT_EQ(zp::FilePos(file_), 1000);
    unsigned char byte = 0;  // ...but nothing can be read there
    EXPECT_EQ(ErrorCodeOf([&] { zp::BlockRead(file_, &byte, 1); }), zp::ioDiskReadError);
}

TEST_F(FilesTest, FailuresRaiseTheClassicCodes) {
    // The parent directory is not created, which separates "path not found" from the plain missing
    // file.
    const std::string missingDir = TempPath("no-such-dir") + "/file.flc";
    const std::string directory = ::testing::TempDir();
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
    };
    const Case cases[] = {
        {"missing file", [&] { Open(TempPath("missing.flc")); }, zp::ioFileNotFound},
        {"missing directory", [&] { Open(missingDir); }, zp::ioPathNotFound},
        {"a directory", [&] { Open(directory); }, zp::ioAccessDenied},
        {"no name", [&] { Open(""); }, zp::ioFileNotFound},
        {"close unopened", [&] { zp::CloseFile(file_); }, zp::ioFileNotOpen},
        {"read unopened", [&] { zp::BlockRead(file_, nullptr, 0); }, zp::ioFileNotOpen},
        {"seek unopened", [&] { zp::Seek(file_, 0); }, zp::ioFileNotOpen},
    };
    // The last three cases need file_ to be unopened, so each failed case before them must leave
    // it closed. The read case passes null and a count of 0, so the open check has to come before
    // the count is looked at.
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorCodeOf(c.call), c.code) << c.what;
        EXPECT_FALSE(file_.IsOpen()) << c.what;
    }
    try {
        Open(TempPath("missing.flc"));
        // Reached only if Open did not throw; without it, a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const zp::EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
}

TEST_F(FilesTest, ANegativeSeekFails) {
    Open(PatternFile("negative", 10));
    EXPECT_EQ(ErrorCodeOf([&] { zp::Seek(file_, -1); }), zp::ioSeekError);
    EXPECT_EQ(zp::FilePos(file_), 0);
}

TEST_F(FilesTest, WithChecksOffTheResultIsRecordedAndLaterCallsAreSkipped) {
    const std::string path = PatternFile("checks-off", 50);
    // The filler 0xEE differs from the 49 expected at index 49, so that later check proves the
    // bytes were really delivered.
    std::vector<unsigned char> header(128, 0xEE);
    {
        zp::IOChecksOff off;
        Open(path);
        zp::BlockRead(file_, header.data(), header.size());  // fails: only 50 bytes
        zp::Seek(file_, 10);                                 // skipped while the failure is unread
        EXPECT_EQ(zp::FilePos(file_), 0);                    // skipped too
        EXPECT_EQ(zp::IOResult(), zp::ioDiskReadError);
        EXPECT_EQ(zp::IOResult(), 0) << "reading the result clears it";
        // 50 shows two things: the short read moved to the end of the file, and the skipped seek
        // to 10 was not carried out later.
        EXPECT_EQ(zp::FilePos(file_), 50);
    }
    EXPECT_EQ(header[49], 49);
    // Checks are on again here, so a failure still pending would be raised by this call.
    zp::CloseFile(file_);
    EXPECT_FALSE(file_.IsOpen());
}

TEST_F(FilesTest, AnUnreadFailureIsRaisedByTheNextCheckedCall) {
    {
        zp::IOChecksOff off;
        Open(TempPath("missing.flc"));
    }
    const std::string path = PatternFile("after-unread", 10);
    // This file exists, so the code can only come from the earlier open.
    EXPECT_EQ(ErrorCodeOf([&] { Open(path); }), zp::ioFileNotFound) << "skipped, raising the earlier failure";
    EXPECT_FALSE(file_.IsOpen());
    // Raising the pending failure also clears it.
    EXPECT_EQ(zp::IOResult(), 0);
}

TEST_F(FilesTest, IOCheckingIsPerThreadAndRestored) {
    {
        zp::IOChecksOff off;
        {
            zp::IOChecksOff nested;
        }
        // The inner scope must restore what it found, which is "off". If it simply switched checks
        // on, this close of an unopened file would throw.
        zp::CloseFile(file_);  // still off after the nested scope ended
        // Reading the code here also clears it, so the check after the scope sees a failure of its
        // own.
        EXPECT_EQ(zp::IOResult(), zp::ioFileNotOpen);
        std::thread other([] {
            zp::TUntypedFile f;
            EXPECT_EQ(ErrorCodeOf([&] { zp::CloseFile(f); }), zp::ioFileNotOpen) << "checks are on in another thread";
        });
        other.join();
    }
    EXPECT_EQ(ErrorCodeOf([&] { zp::CloseFile(file_); }), zp::ioFileNotOpen);
}

TEST_F(FilesTest, RecordSizesScaleCountsAndPositions) {
    Open(PatternFile("records", 100));
    // The file name is already assigned, so only the record size changes.
    zp::Reset(file_, 10);  // reopens
    unsigned char block[20];
    // Record 3 starts at byte 30. Two records of 10 bytes cover bytes 30 to 49, the position
    // becomes 3 + 2 = 5, and the size is 100 / 10 = 10 records.
    zp::Seek(file_, 3);
    zp::BlockRead(file_, block, 2);
    EXPECT_EQ(block[0], 30);
    EXPECT_EQ(block[19], 49);
    EXPECT_EQ(zp::FilePos(file_), 5);
    EXPECT_EQ(zp::FileSize(file_), 10);
    EXPECT_EQ(ErrorCodeOf([&] { zp::Reset(file_, 0); }), zp::ioInvalidFunction);
}

}  // namespace
