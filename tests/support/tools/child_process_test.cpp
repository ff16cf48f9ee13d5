// The tools fork their children on POSIX systems alone.
#ifndef _WIN32
#include "tests/support/tools/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace TARN::Test
{
namespace
{

/// The status of a child that bounds itself to `processorSeconds` and `wallSeconds` and then runs `work`, with the wall time
/// that it took.
int RunBounded(unsigned processorSeconds, unsigned wallSeconds, const std::function<void()>& work, double& seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        BoundChildTime(processorSeconds, wallSeconds);
        work();
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status;
}

TEST(ChildTime, AChildThatComputesPastItsProcessorTimeIsOutOfTime)
{
    double seconds = 0;
    const int status = RunBounded(
        1, 30,
        [] {
            std::atomic<uint64_t> count = 0;
            for (;;)
                count.fetch_add(1, std::memory_order_relaxed);
        },
        seconds);
    EXPECT_TRUE(IsOutOfTime(status));
    EXPECT_EQ(WTERMSIG(status), SIGPROF);
}

TEST(ChildTime, WaitingCountsOnlyAgainstTheWallClock)
{
    // Two seconds of waiting pass a processor limit of one second without reaching it.
    double seconds = 0;
    int status = RunBounded(
        1, 30, [] { sleep(2); }, seconds);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(IsOutOfTime(status));
    EXPECT_GE(seconds, 2.0);
    // A child that waits for ever ends on the wall clock.
    status = RunBounded(
        1, 2,
        [] {
            for (;;)
                pause();
        },
        seconds);
    EXPECT_TRUE(IsOutOfTime(status));
    EXPECT_EQ(WTERMSIG(status), SIGALRM);
    EXPECT_GE(seconds, 2.0);
}

} // namespace
} // namespace TARN::Test
#endif
