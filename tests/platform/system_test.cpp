// Ticks, timer requests, the OS version query and Halt.
#include <gtest/gtest.h>

#include "platform/Probes.h"
#include "platform/runtime/System.h"

namespace {

TEST(TickTest, SleepUntilTickReturnsOnceTheTickIsReached) {
    const std::uint32_t target = zp::GetTickCount() + 15;
    zp::SleepUntilTick(target);
    EXPECT_GE(static_cast<std::int32_t>(zp::GetTickCount() - target), 0);
}

TEST(TickTest, ATickInThePastReturnsAtOnce) {
    // Up to half the 32-bit range back counts as the past, also across the
    // wrap; an unsigned comparison would sleep for weeks here.
    // Weeks against at once: a second apart tells them apart on any machine.
    const std::uint32_t now = zp::GetTickCount();
    for (std::uint32_t back : {0u, 1u, 1000u, 0x7FFFFFFFu, 0x80000000u}) {
        zp::SleepUntilTick(now - back);
        EXPECT_LT(zp::GetTickCount() - now, 1000u) << back << " ms back";
    }
}

TEST(TickTest, SleepWaitsAtLeastTheTime) {
    const std::uint32_t start = zp::GetTickCount();
    zp::Sleep(0);
    zp::Sleep(5);
    EXPECT_GE(zp::GetTickCount() - start, 4u);
}

TEST(TimerTest, PeriodRequestsAreCounted) {
    const int before = zp::TimerPeriodRequests();
    EXPECT_EQ(zp::timeBeginPeriod(1), 0u);
    EXPECT_EQ(zp::TimerPeriodRequests(), before + 1);
    EXPECT_EQ(zp::timeEndPeriod(1), 0u);
    EXPECT_EQ(zp::TimerPeriodRequests(), before);
}

TEST(VersionTest, OnlyTheRightSizeFieldIsAnswered) {
    zp::OSVERSIONINFO info{};
    EXPECT_FALSE(zp::GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, 0u);
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_TRUE(zp::GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, zp::VER_PLATFORM_WIN32_NT);
    EXPECT_GT(info.dwMajorVersion, 0u);
    EXPECT_FALSE(zp::GetVersionExA(nullptr));
}

struct HaltCalled {
    int code;
};

TEST(HaltTest, TheHandlerIsCalledWithTheCode) {
    zp::THaltHandler previous = zp::SetHaltHandler([](int code) { throw HaltCalled{code}; });
    try {
        zp::Halt(3);
    } catch (const HaltCalled& h) {
        EXPECT_EQ(h.code, 3);
    }
    zp::SetHaltHandler(previous);
}

TEST(HaltDeathTest, WithoutAHandlerTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(zp::Halt(7), ::testing::ExitedWithCode(7), "");
}

}  // namespace
