// Reorders the instructions within each block of a kernel to hide latencies. Runs on resolved code, before compaction.
#pragma once

#include "native/kernel/native_kernel.h"
#include "native/scheduler/dependency_graph.h"

namespace TARN
{

class CBlockScheduler
{
public:
    explicit CBlockScheduler(CNativeKernel& kernel);

    /// Goes by the kernel's current block-end list. A failure leaves the code as it was.
    ErrorCode Run();

    /// The cycles that the schedule takes for each issue slot that it fills, rounded down.
    uint32_t ScheduleRatio() const { return m_issueSlots == 0 ? 0 : m_issueCycles / m_issueSlots; }

private:
    ErrorCode AnalyzeBlock(std::span<const SNativeWord> block);
    bool KeepsItsOrder(std::span<const SNativeWord> block, bool isLast) const;
    ErrorCode ReorderBlock(std::span<uint32_t> oldIndices);
    ErrorCode WriteBack(std::span<SNativeWord> code, std::span<const uint32_t> oldIndices);

    CNativeKernel& m_kernel;
    const SLatencyModel m_latency;
    uint32_t m_issueCycles = 0;
    uint32_t m_issueSlots = 0;

    // Of the block in hand; the storage serves all blocks.
    CArray<CScheduleInstruction> m_instructions;
    SDependencyGraph m_graph;
    CWordArray m_unitOrder;
};

/// Schedules the kernel if the shader's options ask for it and the kernel has blocks; only then is `ratio` written.
ErrorCode ScheduleKernelBlocks(CNativeKernel& kernel, const SOptionTable& options, uint32_t* ratio = nullptr);

} // namespace TARN
