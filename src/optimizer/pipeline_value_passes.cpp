// The steps that run the passes which fold values, copies and results that nothing reads: each makes its pass, runs it and
// drops it, which publishes its change.
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/removal/dead_branch_regions.h"
#include "optimizer/passes/removal/redundant_target_writes.h"
#include "optimizer/passes/removal/unreachable_code.h"
#include "optimizer/passes/values/constant_propagation.h"
#include "optimizer/passes/values/copy_propagation.h"
#include "optimizer/passes/values/move_folding.h"
#include "optimizer/passes/values/redundancy_elimination.h"
#include "optimizer/passes/values/unused_carry.h"
#include "optimizer/peephole/peephole_pass.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{

/// Whether it changed something, and whether it found comparisons that never hold, steer the steps after it.
ErrorCode CPipelineRun::PropagateConstants(std::span<const uint32_t>)
{
    bool changed = false;
    uint32_t knownFalse = 0;
    TARN_TRY(RunPass<CConstantPropagationPass>(m_optimizer, [&](CConstantPropagationPass& pass) {
        const ErrorCode status = pass.Run();
        changed = pass.HasChanged();
        knownFalse = pass.GetKnownFalseCompareCount();
        return status;
    }));
    Set(CONDITION::NUMBERING_CHANGED, changed);
    Set(CONDITION::NUMBERING_FOUND_BRANCHES, knownFalse > 0);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::PropagateCopies(std::span<const uint32_t>)
{
    return RunWholePass<CMoveCopyPropagationPass>(m_optimizer);
}

ErrorCode CPipelineRun::RemoveUnreachableCode(std::span<const uint32_t>)
{
    return RunWholePass<CUnreachableCodePass>(m_optimizer);
}

ErrorCode CPipelineRun::RemoveDeadBranchRegions(std::span<const uint32_t>)
{
    return RunWholePass<CDeadBranchRegionPass>(m_optimizer);
}

/// Whether moves and selects match only in one type; whether only typed moves are looked at. The third argument would
/// pair loop counters with their increments before the walk, which the walk does without.
ErrorCode CPipelineRun::EliminateRedundancy(std::span<const uint32_t> arguments)
{
    return RunWholePass<CRedundancyEliminationPass>(m_optimizer, arguments[0] != 0, arguments[1] != 0);
}

ErrorCode CPipelineRun::FoldUnusedCarry(std::span<const uint32_t>)
{
    return RunWholePass<CUnusedCarryPass>(m_optimizer);
}

ErrorCode CPipelineRun::RemoveRedundantTargetWrites(std::span<const uint32_t>)
{
    return RunWholePass<CRedundantTargetWritePass>(m_optimizer);
}

/// Whether the program is on the vec4 path; whether coalescing is restricted.
ErrorCode CPipelineRun::FoldMoves(std::span<const uint32_t> arguments)
{
    return RunWholePass<CMoveFoldingPass>(m_optimizer, arguments[0] != 0, arguments[1] != 0);
}

/// The run's mode, the float rewrite permissions, whether the shader is a small pixel shader, and whether results of
/// atomics that nothing reads are dropped. The middle run's request decides on the redundancy pass after it.
ErrorCode CPipelineRun::RunPeephole(std::span<const uint32_t> arguments)
{
    SPeepholeResult result;
    bool changed = false;
    TARN_TRY(RunPass<CPeepholePass>(
        m_optimizer,
        [&](CPeepholePass& pass) {
            const ErrorCode status = pass.Run(static_cast<PEEPHOLE_MODE>(arguments[0]), arguments[2] != 0);
            changed = pass.HasChanged();
            result = pass.GetResult();
            return status;
        },
        arguments[1], arguments[3] != 0));
    m_result.peepholeOutputs[0] |= static_cast<uint8_t>(result.forwardsFullSample);
    m_result.peepholeOutputs[1] |= static_cast<uint8_t>(result.forwardsNarrowSample);
    Set(CONDITION::PEEPHOLE_CHANGED, changed);
    Set(CONDITION::PEEPHOLE_FLAG, result.asksForRedundancyPass);
    return ErrorCode::Ok();
}

} // namespace TARN
