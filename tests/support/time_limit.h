// Gives a piece of a test a time limit, for code whose fault is that it never ends: past the limit the test program reports
// the failure and stops, rather than hanging until whatever runs it gives up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

namespace TARN::Test
{

/// Runs `body` on a thread of its own and waits at most `limit` for it. A body still running then can't be stopped, so the
/// program ends with a failure status.
inline void ExpectEndsWithin(std::chrono::seconds limit, const std::function<void()>& body)
{
    std::future<void> done = std::async(std::launch::async, body);
    if (done.wait_for(limit) == std::future_status::ready)
    {
        done.get();
        return;
    }
    ADD_FAILURE() << "still running after " << limit.count() << " s";
    std::fprintf(stderr, "%s: still running after %lld s; the test program stops here\n",
                 testing::UnitTest::GetInstance()->current_test_info()->name(), static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace TARN::Test
