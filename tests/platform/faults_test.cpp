// Fault injection and sized memory: the Nth call fails once, files can be
// cut short, and live blocks are counted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/Probes.h"
#include "platform/runtime/System.h"

namespace {

// The process id keeps test programs that run side by side off each other's file. The temporary
// stream closes at the end of its statement, so the ten bytes are on disk before the path is
// returned.
std::string TenByteFile() {
    const std::string path = ::testing::TempDir() + "zp-faults-" + std::to_string(::getpid()) + ".bin";
    std::ofstream(path, std::ios::binary) << "0123456789";
    return path;
}

class FaultsTest : public ::testing::Test {
protected:
    // Counters and armed faults are global; resetting on both sides keeps a failed test from
    // disturbing the next.
    void SetUp() override { zp::faults::Reset(); }
    void TearDown() override { zp::faults::Reset(); }
};

TEST_F(FaultsTest, TheNthAllocationFailsOnce) {
    zp::GetMem(0);  // counted before the fault is armed
    // The 3 counts from this call, not from the start: two allocations succeed, the third throws
    // and the fourth works again. With the earlier GetMem(0), that makes five counted calls.
    zp::faults::FailAllocationAt(3);
    void* first = zp::GetMem(8);
    void* second = zp::GetMem(8);
    EXPECT_THROW(zp::GetMem(8), zp::EOutOfMemory);
    void* fourth = zp::GetMem(8);
    EXPECT_EQ(zp::faults::Allocations(), 5);
    for (void* block : {first, second, fourth}) zp::FreeMem(block, 8);
}

TEST_F(FaultsTest, TheNthReadAndSeekFailOnce) {
    zp::TUntypedFile file;
    zp::AssignFile(file, TenByteFile());
    zp::Reset(file, 1);
    char byte = 0;
    zp::faults::FailReadAt(2);
    zp::faults::FailSeekAt(1);
    zp::BlockRead(file, &byte, 1);
    EXPECT_THROW(zp::BlockRead(file, &byte, 1), zp::EInOutError);
    zp::BlockRead(file, &byte, 1);
    // The first read took '0' and the second failed, so a third that yields '1' shows the position
    // did not move.
    EXPECT_EQ(byte, '1') << "the failed read consumed nothing";
    try {
        zp::Seek(file, 0);
        ADD_FAILURE() << "the seek did not fail";
    } catch (const zp::EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, zp::ioSeekError);
    }
    zp::Seek(file, 0);
    // Failed calls are counted too: three reads and two seeks.
    EXPECT_EQ(zp::faults::Reads(), 3);
    EXPECT_EQ(zp::faults::Seeks(), 2);
    zp::faults::Reset();
    EXPECT_EQ(zp::faults::Reads(), 0);
}

TEST_F(FaultsTest, CutFilesEndEarlyWhetherOpenedBeforeOrAfter) {
    const std::string path = TenByteFile();
    zp::TUntypedFile before;
    zp::AssignFile(before, path);
    zp::Reset(before, 1);
    char bytes[10];
    zp::BlockRead(before, bytes, 3);  // the whole file is buffered now
    // Three bytes are already consumed, so a cut at 4 leaves exactly one to read, even though the
    // rest is buffered.
    zp::faults::CutFilesAt(4);
    EXPECT_EQ(zp::FileSize(before), 4);
    zp::BlockRead(before, bytes, 1);
    EXPECT_THROW(zp::BlockRead(before, bytes, 1), zp::EInOutError);

    zp::TUntypedFile after;
    zp::AssignFile(after, path);
    zp::Reset(after, 1);
    EXPECT_EQ(zp::FileSize(after), 4);
    EXPECT_THROW(zp::BlockRead(after, bytes, 5), zp::EInOutError);

    // A negative length lifts the cut, and the file opened under it can then be read to its tenth
    // byte.
    zp::faults::CutFilesAt(-1);
    zp::Seek(after, 0);
    zp::BlockRead(after, bytes, 10);
    EXPECT_EQ(bytes[9], '9');
}

TEST(MemoryTest, LiveBlocksAndBytesAreCounted) {
    // Compared as differences, since other code in the process may already hold blocks.
    const zp::TMemoryStats start = zp::GetMemoryStats();
    void* a = zp::GetMem(100);
    void* b = zp::GetMem(28);
    EXPECT_EQ(zp::GetMemoryStats().liveBlocks, start.liveBlocks + 2);
    EXPECT_EQ(zp::GetMemoryStats().liveBytes, start.liveBytes + 128);
    zp::FreeMem(a, 100);
    zp::FreeMem(b, 28);
    EXPECT_EQ(zp::GetMemoryStats().liveBlocks, start.liveBlocks);
    EXPECT_EQ(zp::GetMemoryStats().liveBytes, start.liveBytes);
    // A zero-size request yields null and adds no live block, and releasing null with size 0 is
    // accepted.
    EXPECT_EQ(zp::GetMem(0), nullptr);
    zp::FreeMem(nullptr, 0);
    EXPECT_EQ(zp::GetMemoryStats().liveBlocks, start.liveBlocks);
}

TEST(MemoryTest, AnImpossibleSizeRaisesOutOfMemory) {
    EXPECT_THROW(zp::GetMem(static_cast<std::size_t>(-1) / 2), zp::EOutOfMemory);
}

TEST(MemoryDeathTest, ReleasingWithTheWrongSizeAborts) {
    // The threadsafe style runs the test program afresh for each death check instead of only
    // forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* block = zp::GetMem(16);
    EXPECT_DEATH(zp::FreeMem(block, 15), "wrong size");
    EXPECT_DEATH(zp::FreeMem(reinterpret_cast<void*>(0x1000), 1), "not a live block");
    // The aborts happened in child processes, so the block is still live here and needs its true
    // size.
    zp::FreeMem(block, 16);
}

}  // namespace
