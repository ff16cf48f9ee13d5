// The steps that run the passes which drop results that nothing reads, and the one that lets atomics of one address
// expand.
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/passes/dead_channels.h"
#include "optimizer/passes/memory_access_expansion.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{

/// The mode: 0 early in the first half, 1 and 2 in the second.
ErrorCode CPipelineRun::RemoveDeadChannels(std::span<const uint32_t> arguments)
{
    return RunPass<CDeadChannelPass>(m_optimizer, [&](CDeadChannelPass& pass) { return pass.Run(arguments[0]); });
}

ErrorCode CPipelineRun::ExpandMemoryAccesses(std::span<const uint32_t> /*arguments*/)
{
    return RunPass<CMemoryAccessExpansionPass>(m_optimizer, [](CMemoryAccessExpansionPass& pass) { return pass.Run(); });
}

} // namespace TARN
