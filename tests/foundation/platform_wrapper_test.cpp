// Operating-system wrappers give what the system calls give.
#include "brenlox2/platform_wrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

namespace os = brenlox2::os;

TEST(PlatformWrapper, ProcessAndKernelThreadIds) {
    EXPECT_EQ(os::getpid(), ::getpid());
    // The main thread's kernel id is the process id; other threads have their own.
    EXPECT_EQ(os::gettid(), ::getpid());
    std::set<os::tid_type> ids = {os::gettid()};
    os::tid_type a = 0, b = 0;
    std::thread ta([&] { a = os::gettid(); });
    ta.join();
    std::thread tb([&] {
        b = os::gettid();
        EXPECT_EQ(os::getpid(), ::getpid());
    });
    tb.join();
    EXPECT_GT(a, 0);
    ids.insert(a);
    // The first thread has ended, so the kernel may hand its id out again; it
    // must still differ from the main thread.
    EXPECT_NE(b, os::gettid());
    EXPECT_EQ(ids.size(), 2u);
}

namespace {
void HandlerA(int) {}
void HandlerB(int) {}
}  // namespace

TEST(PlatformWrapper, SignalReturnsThePreviousHandlerOrTheError) {
    os::SignalHandler_type original = os::Signal(SIGUSR2, HandlerA);
    ASSERT_NE(original, SIG_ERR);
    EXPECT_EQ(os::Signal(SIGUSR2, HandlerB), &HandlerA);
    EXPECT_EQ(os::Signal(SIGUSR2, original), &HandlerB);
    EXPECT_EQ(os::Signal(SIGKILL, HandlerA), SIG_ERR);
    EXPECT_EQ(os::Signal(-1, HandlerA), SIG_ERR);
}

TEST(PlatformWrapper, LocaltimeFillsTheCallersStruct) {
    time_t t = 1700000000;
    struct tm mine {};
    struct tm want {};
    ASSERT_EQ(::localtime_r(&t, &want), &want);
    EXPECT_EQ(os::localtime_r(&t, &mine), &mine);
    EXPECT_EQ(mine.tm_year, want.tm_year);
    EXPECT_EQ(mine.tm_yday, want.tm_yday);
    EXPECT_EQ(mine.tm_hour, want.tm_hour);
    EXPECT_EQ(mine.tm_min, want.tm_min);
    EXPECT_EQ(mine.tm_sec, want.tm_sec);
}

TEST(PlatformWrapper, CurrentDirectoryFitsOrGivesNull) {
    char want[PATH_MAX];
    ASSERT_NE(::getcwd(want, sizeof(want)), nullptr);
    char buf[PATH_MAX];
    EXPECT_EQ(os::GetCurrentDirectory(buf, sizeof(buf)), buf);
    EXPECT_STREQ(buf, want);
    size_t len = std::strlen(want);
    char exact[PATH_MAX];
    EXPECT_EQ(os::GetCurrentDirectory(exact, len + 1), exact);
    EXPECT_EQ(os::GetCurrentDirectory(exact, len), nullptr);  // no room for the terminator
    EXPECT_EQ(os::GetCurrentDirectory(exact, 1), nullptr);
}
