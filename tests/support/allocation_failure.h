// Makes the library run out of memory on demand, and finds what it leaks when it does.
#pragma once

#include "support/memory.h"
#include "tests/support/failed_check.h"

#include <gtest/gtest.h>

#include <atomic>

namespace TARN::Test
{

/// Watches every allocation (heap blocks, pages, cells of both pools) while it lives. One at a time.
class CAllocationWatch final : private CAllocationHook
{
public:
    CAllocationWatch() { Install(this); }
    ~CAllocationWatch() { Install(nullptr); }
    CAllocationWatch(const CAllocationWatch&) = delete;

    /// Refuses one allocation: the one after `permitted` more have been let through.
    void FailAfter(uint64_t permitted) { Refuse(m_attempts + permitted, m_attempts + permitted); }
    /// Refuses every allocation from now on.
    void FailAll() { Refuse(m_attempts, UINT64_MAX); }
    void StopFailing() { m_firstRefused = UINT64_MAX; }

    /// Whether an allocation was refused since the last FailAfter or FailAll.
    bool HasFailed() const { return m_hasFailed; }
    uint64_t Attempts() const { return m_attempts; }
    /// Allocated minus freed since the watch began. The cells of an object pool count as its chunks.
    int64_t LiveBlocks() const { return m_liveBlocks; }

private:
    void Refuse(uint64_t first, uint64_t last)
    {
        m_firstRefused = first;
        m_lastRefused = last;
        m_hasFailed = false;
    }

    bool MayAllocate() override
    {
        const uint64_t attempt = m_attempts++;
        if (attempt < m_firstRefused || attempt > m_lastRefused)
            return true;
        m_hasFailed = true;
        return false;
    }

    void CountBlocks(int change) override { m_liveBlocks += change; }

    std::atomic<uint64_t> m_attempts = 0;
    std::atomic<int64_t> m_liveBlocks = 0;
    std::atomic<bool> m_hasFailed = false;
    uint64_t m_firstRefused = UINT64_MAX;
    uint64_t m_lastRefused = UINT64_MAX;
};

/// What a run with a refused allocation has to report.
enum class REFUSAL_REPORT
{
    ANY_FAILURE,
    OUT_OF_MEMORY, ///< the status word 4, or false from an operation that gives a bool
};

/// Runs `operation` with its first allocation refused, then its second, and so on until it needs no more (or only
/// every `stride`th, for long ones). It returns bool or ErrorCode and must have freed what it made by then. Every run
/// with a refusal has to report failure (of the kind that `report` asks for), the last run success, and none may leak.
template <class Operation>
void FailEachAllocationInTurn(Operation operation, uint64_t stride = 1, REFUSAL_REPORT report = REFUSAL_REPORT::ANY_FAILURE)
{
    for (uint64_t permitted = 0;; permitted += stride)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        watch.FailAfter(permitted);
        ClearFailedCheck();

        bool succeeded = false;
        bool isOutOfMemory = true;
        if constexpr (requires { operation().Succeeded(); })
        {
            const ErrorCode status = operation();
            succeeded = status.Succeeded();
            isOutOfMemory = status == ErrorCode::OutOfMemory();
        }
        else
        {
            succeeded = operation();
        }

        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        ASSERT_EQ(succeeded, !watch.HasFailed()) << (succeeded ? "the failure went unreported" : "failed by itself, refused by ")
                                                 << (succeeded ? "" : DescribeFailedCheck(GetFirstFailedCheck()));
        if (succeeded)
            return;
        if (report == REFUSAL_REPORT::OUT_OF_MEMORY)
        {
            ASSERT_TRUE(isOutOfMemory) << "running out of memory was reported as refused by "
                                       << DescribeFailedCheck(GetFirstFailedCheck());
        }
    }
}

} // namespace TARN::Test
