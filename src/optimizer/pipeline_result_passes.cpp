// The steps that run the passes which drop results that nothing reads, and the one that lets atomics of one address
// expand.
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/messages/memory_access_expansion.h"
#include "optimizer/passes/messages/private_memory_promotion.h"
#include "optimizer/passes/removal/dead_channels.h"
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
    return RunWholePass<CMemoryAccessExpansionPass>(m_optimizer);
}

ErrorCode CPipelineRun::PromotePrivateMemory(std::span<const uint32_t>)
{
    CPrivateMemoryPromotionPass::SOutcome outcome;
    TARN_TRY(RunPass<CPrivateMemoryPromotionPass>(
        m_optimizer, [&outcome](CPrivateMemoryPromotionPass& pass) { return pass.Run(outcome); }, m_arguments.budget,
        m_arguments.simdWidth));
    m_result.privateMemoryOutput = outcome.isRelocated;
    // A program that wanted the array but has no room for it counts as over the budget after allocation.
    m_promotionGrew = outcome.isWantedWithoutRoom;
    if (outcome.isRelocated)
        Report(m_result.privateMemoryReported);
    return ErrorCode::Ok();
}

} // namespace TARN
