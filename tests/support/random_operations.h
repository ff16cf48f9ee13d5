// Drives a long, repeatable run of random operations during which allocations keep failing.
#pragma once

#include "tests/support/allocation_failure.h"

#include <random>

namespace TARN::Test
{

/// Declared before the object under test, so that it outlives it and sees what it leaks.
class CRandomOperations
{
public:
    explicit CRandomOperations(uint32_t steps = 10000) : m_stepsLeft(steps) {}
    ~CRandomOperations()
    {
        EXPECT_EQ(m_watch.LiveBlocks(), 0) << "memory was leaked";
        EXPECT_GT(m_failures, 0u) << "the run never met a failed allocation";
    }

    /// Starts a step, picking which of its allocations will fail if it makes that many.
    bool Next()
    {
        m_watch.FailAfter(Below(8));
        return m_stepsLeft-- > 0;
    }

    uint32_t Below(uint32_t limit) { return m_random() % limit; }

    /// Passes on an operation's outcome, which must be a failure exactly when an allocation was refused.
    bool Succeeded(bool outcome)
    {
        EXPECT_NE(outcome, m_watch.HasFailed());
        m_failures += !outcome;
        return outcome;
    }

private:
    CAllocationWatch m_watch;
    std::mt19937 m_random;
    uint32_t m_stepsLeft;
    uint32_t m_failures = 0;
};

} // namespace TARN::Test
