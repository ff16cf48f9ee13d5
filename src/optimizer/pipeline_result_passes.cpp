// The steps that run the passes which drop results that nothing reads.
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/passes/dead_channels.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{

/// The mode: 0 early in the first half, 1 and 2 in the second.
ErrorCode CPipelineRun::RemoveDeadChannels(std::span<const uint32_t> arguments)
{
    return RunPass<CDeadChannelPass>(m_optimizer, [&](CDeadChannelPass& pass) { return pass.Run(arguments[0]); });
}

} // namespace TARN
