// The steps that run the passes which merge memory and constant reads: each makes its pass, runs it and drops it, which
// publishes its change.
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/read_merging/access_merging.h"
#include "optimizer/passes/read_merging/constant_read_merge.h"
#include "optimizer/passes/read_merging/read_coalescing.h"
#include "optimizer/passes/read_merging/read_combining.h"
#include "optimizer/pipeline_run.h"
#include "regalloc/register_map.h"

namespace TARN
{

// Each step decodes its row's numeric arguments, where nonzero turns a flag on, and hands them to
// one pass. A finding that only the pass knows is copied to a local inside the lambda, since the
// pass is gone once RunPass returns. Three of the steps then set or clear a reported condition
// from what happened; a failed pass returns before that, so the condition keeps its earlier value.
ErrorCode CPipelineRun::CoalesceReads(std::span<const uint32_t> arguments)
{
    const SReadClasses classes = {.direct = arguments[0] != 0, .registerOffset = arguments[1] != 0, .perLane = arguments[2] != 0};
    const uint32_t addedBefore = m_optimizer.RegisterMap().GetAddedRegisterCount();
    TARN_TRY(RunWholePass<CReadCoalescingPass>(m_optimizer, classes, m_arguments.simdWidth));
    // A false value removes the condition, so a run that adds no register withdraws an earlier
    // report: counts of 5 then 7 set it, 5 then 5 clear it.
    Set(CONDITION::REGISTER_COUNT_CHANGED, m_optimizer.RegisterMap().GetAddedRegisterCount() != addedBefore);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::MergeAccesses(std::span<const uint32_t> arguments)
{
    const SAccessMergingRun run = {.isForward = arguments[0] != 0,
                                   .isMemoryOnly = arguments[1] != 0,
                                   .mergesUniform = arguments[2] != 0,
                                   .stage = static_cast<SHADER_TYPE>(arguments[3]),
                                   .simdWidth = m_arguments.simdWidth};
    bool isFound = false;
    const ErrorCode status = RunPass<CAccessMergingPass>(
        m_optimizer,
        [&isFound](CAccessMergingPass& pass) {
            const ErrorCode ran = pass.Run();
            isFound = ran.Succeeded() && pass.IsFound();
            return ran;
        },
        run);
    TARN_TRY(status);
    // Only what the run over plain reads finds opens the redundancy run after the merging runs.
    const bool isReadRun = run.isForward && !run.isMemoryOnly && !run.mergesUniform;
    // Arguments starting 1, 0, 0 update the condition, even to clear it; 1, 1, 0 leaves it alone,
    // so a memory-only run cannot erase an earlier finding.
    if (isReadRun)
        Set(CONDITION::ACCESS_MERGING_FOUND, isFound);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::MergeConstantReads(std::span<const uint32_t>)
{
    bool hasChanged = false;
    const ErrorCode status = RunPass<CConstantReadMergePass>(m_optimizer, [&hasChanged](CConstantReadMergePass& pass) {
        const ErrorCode run = pass.Run();
        hasChanged = pass.GetChangeCount() > 0;
        return run;
    });
    TARN_TRY(status);
    Set(CONDITION::READ_MERGE_REPORTED, hasChanged);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::CombineReads(std::span<const uint32_t> arguments)
{
    const uint32_t mode = arguments[0];
    // The mode reaches the pass unchanged, and only the status comes back: no condition is
    // touched.
    return RunPass<CReadCombiningPass>(m_optimizer, [mode](CReadCombiningPass& pass) { return pass.Run(mode); });
}

} // namespace TARN
