// What a signal does in-process: without a cleanup the command is told and
// ends its own way; with one, the cleanup runs and the process ends at once
// with the signal's exit code, so a temporary file of work that cannot stop
// part-way is never left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Signals.h"

namespace zoetrel::cli {
namespace {

namespace fs = std::filesystem;

fs::path Temporary(const char* name) {
    return fs::path(::testing::TempDir()) / (std::string(name) + "_" + std::to_string(::getpid()));
}

[[noreturn]] void WaitToBeEnded() {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The "fast" death tests: the child is a fork, and the watching thread is
// only ever started inside it.
using SignalsTest = ::testing::Test;

TEST_F(SignalsTest, ACleanupRunsAndTheProcessEndsWithTheSignalsCode) {
    const fs::path temporary = Temporary("signal_cleanup");
    for (int signal : {SIGINT, SIGTERM}) {
        std::FILE* made = std::fopen(temporary.c_str(), "w");
        ASSERT_NE(made, nullptr);
        std::fclose(made);
        EXPECT_EXIT(
            {
                WatchInterrupts();
                const TSignalCleanup cleanup([&] { fs::remove(temporary); });
                ::kill(::getpid(), signal);
                WaitToBeEnded();
            },
            ::testing::ExitedWithCode(InterruptedExitCode(signal)), "");
        EXPECT_FALSE(fs::exists(temporary)) << "signal " << signal;
    }
}

TEST_F(SignalsTest, WithoutACleanupTheCommandIsToldAndEndsItsOwnWay) {
    EXPECT_EXIT(
        {
            WatchInterrupts();
            ::kill(::getpid(), SIGTERM);
            while (InterruptSignal() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::exit(InterruptSignal() == SIGTERM ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

// A guard that has ended no longer runs: its owner has dealt with its file.
TEST_F(SignalsTest, AnEndedCleanupDoesNotRun) {
    const fs::path kept = Temporary("signal_kept");
    std::FILE* made = std::fopen(kept.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    EXPECT_EXIT(
        {
            WatchInterrupts();
            { const TSignalCleanup cleanup([&] { fs::remove(kept); }); }
            ::kill(::getpid(), SIGTERM);
            while (InterruptSignal() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_TRUE(fs::exists(kept));
    fs::remove(kept);
}

}  // namespace
}  // namespace zoetrel::cli
