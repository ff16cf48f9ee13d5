// The steps that run the passes living with the pipeline: each makes its pass, runs it and drops it, which publishes its
// change.
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/pass.h"
#include "optimizer/passes/jump_cleanup.h"
#include "optimizer/passes/thread_layout_census.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{

ErrorCode CPipelineRun::CountThreadLayoutReads(std::span<const uint32_t>)
{
    return RunPass<CThreadLayoutCensusPass>(m_optimizer, [](CThreadLayoutCensusPass& pass) { return pass.Run(); });
}

ErrorCode CPipelineRun::CleanUpJumps(std::span<const uint32_t>)
{
    return RunPass<CJumpCleanupPass>(m_optimizer, [](CJumpCleanupPass& pass) { return pass.Run(); });
}

} // namespace TARN
