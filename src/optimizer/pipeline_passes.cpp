// The steps that run the passes living with the pipeline: each makes its pass, runs it and drops it, which publishes its
// change.
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/pass.h"
#include "optimizer/passes/compare_folding.h"
#include "optimizer/passes/jump_cleanup.h"
#include "optimizer/passes/sampler_split_clustering.h"
#include "optimizer/passes/simd32_profitability.h"
#include "optimizer/passes/thread_layout_census.h"
#include "optimizer/passes/type_inference.h"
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

/// The demand, the budget and the SIMD width, which judge whether a uniform value may be widened.
ErrorCode CPipelineRun::FoldCompares(std::span<const uint32_t> arguments)
{
    return RunPass<CCompareFoldPass>(
        m_optimizer, [](CCompareFoldPass& pass) { return pass.Run(); }, arguments[0], arguments[1], arguments[2]);
}

ErrorCode CPipelineRun::InferTypes(std::span<const uint32_t>)
{
    return RunPass<CTypeInferencePass>(m_optimizer, [](CTypeInferencePass& pass) { return pass.Run(); });
}

/// The demand and the budget. A compile that the pass rejects is treated as over budget.
ErrorCode CPipelineRun::JudgeWideSimd(std::span<const uint32_t> arguments)
{
    return RunPass<CSimd32ProfitabilityPass>(m_optimizer, [&](CSimd32ProfitabilityPass& pass) {
        pass.Run(arguments[0], arguments[1], m_result.isOverBudget);
        return ErrorCode::Ok();
    });
}

ErrorCode CPipelineRun::ClusterSamplerSplits(std::span<const uint32_t>)
{
    bool moved = false;
    TARN_TRY(RunPass<CSamplerSplitClusteringPass>(m_optimizer, [&](CSamplerSplitClusteringPass& pass) {
        pass.Run(moved);
        return ErrorCode::Ok();
    }));
    if (moved)
        Report(m_result.splitClusteringReported);
    return ErrorCode::Ok();
}

} // namespace TARN
