// The steps that run the passes living with the pipeline: each makes its pass, runs it and drops it, which publishes its
// change.
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/pass.h"
#include "optimizer/passes/lanes/divergence_analysis.h"
#include "optimizer/passes/lanes/simd16_legalization.h"
#include "optimizer/passes/lanes/simd16_rebuild.h"
#include "optimizer/passes/messages/pixel_message_insertion.h"
#include "optimizer/passes/messages/target_expansion.h"
#include "optimizer/passes/records/binding_table_limit.h"
#include "optimizer/passes/records/call_interference.h"
#include "optimizer/passes/records/feature_flags.h"
#include "optimizer/passes/records/output_masks.h"
#include "optimizer/passes/records/simd32_profitability.h"
#include "optimizer/passes/records/thread_layout_census.h"
#include "optimizer/passes/removal/jump_cleanup.h"
#include "optimizer/passes/scheduling/sampler_split_clustering.h"
#include "optimizer/passes/ssa/call_move_widening.h"
#include "optimizer/passes/ssa/phi_lowering.h"
#include "optimizer/passes/ssa/phi_pruning.h"
#include "optimizer/passes/ssa/ssa_construction.h"
#include "optimizer/passes/values/compare_folding.h"
#include "optimizer/passes/values/type_inference.h"
#include "optimizer/passes/views/operand_views.h"
#include "optimizer/passes/views/pair_join.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{
namespace
{

template <class Pass>
concept ReportsChange = requires(const Pass& pass)
{
    pass.HasChanged();
};

/// The passes that put the program into single-assignment form and take it out again work on what the optimizer hands them
/// rather than on the optimizer. Like every other pass, each starts with the change flag clear and ends by publishing its
/// change, where it counts one.
template <class Pass, class Body, class... Arguments>
[[nodiscard]] ErrorCode RunContextPass(COptimizer& optimizer, Body body, Arguments&&... arguments)
{
    const SPassContext context = {optimizer,        optimizer.Chains(),   optimizer.RegisterMap(),
                                  optimizer.Pool(), optimizer.Platform(), &optimizer.Declarations()};
    Pass pass(context, std::forward<Arguments>(arguments)...);
    optimizer.Features().Clear(PROGRAM_FEATURE::LAST_PASS_CHANGED);
    const ErrorCode status = body(pass);
    if constexpr (ReportsChange<Pass>)
    {
        if (pass.HasChanged())
            optimizer.Features().Set(PROGRAM_FEATURE::LAST_PASS_CHANGED);
    }
    return status;
}

} // namespace

ErrorCode CPipelineRun::CountThreadLayoutReads(std::span<const uint32_t>)
{
    return RunWholePass<CThreadLayoutCensusPass>(m_optimizer);
}

ErrorCode CPipelineRun::LimitBindingTable(std::span<const uint32_t>)
{
    return RunWholePass<CBindingTableLimitPass>(m_optimizer);
}

ErrorCode CPipelineRun::LegalizeSimd16(std::span<const uint32_t>)
{
    return RunWholePass<CSimd16LegalizationPass>(m_optimizer);
}

ErrorCode CPipelineRun::InsertPixelMessages(std::span<const uint32_t>)
{
    const SClientPixelBlock block = m_optimizer.Translator().GetClientPixelBlock();
    return RunPass<CPixelMessageInsertionPass>(m_optimizer, [&](CPixelMessageInsertionPass& pass) { return pass.Run(block); });
}

ErrorCode CPipelineRun::CleanUpJumps(std::span<const uint32_t>)
{
    return RunWholePass<CJumpCleanupPass>(m_optimizer);
}

/// The demand, the budget and the SIMD width, which judge whether a uniform value may be widened.
ErrorCode CPipelineRun::FoldCompares(std::span<const uint32_t> arguments)
{
    return RunWholePass<CCompareFoldPass>(m_optimizer, arguments[0], arguments[1], arguments[2]);
}

/// The stage.
ErrorCode CPipelineRun::JoinPairs(std::span<const uint32_t> arguments)
{
    return RunWholePass<CPairJoinPass>(m_optimizer, static_cast<SHADER_TYPE>(arguments[0]));
}

ErrorCode CPipelineRun::InferTypes(std::span<const uint32_t>)
{
    return RunWholePass<CTypeInferencePass>(m_optimizer);
}

/// Whether the pixel payload may be repacked.
ErrorCode CPipelineRun::UnifyOperandViews(std::span<const uint32_t> arguments)
{
    return RunPass<COperandViewPass>(
        m_optimizer, [](COperandViewPass& pass) { return pass.RunDirect(); }, arguments[0] != 0);
}

/// Whether the pixel payload may be repacked.
ErrorCode CPipelineRun::SelectOperandViews(std::span<const uint32_t> arguments)
{
    return RunWholePass<COperandViewPass>(m_optimizer, arguments[0] != 0);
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

/// The translator's width and whether the program is one block, which is renumbered alone. The registers are those that the
/// translator named, counted from the base as it stands.
ErrorCode CPipelineRun::ConstructSsa(std::span<const uint32_t> arguments)
{
    const uint32_t registerCount =
        std::max(m_optimizer.RegisterMap().GetTranslatedRegisterEnd(), m_optimizer.Chains().GetRegisterCount());
    return RunContextPass<CSsaConstructionPass>(
        m_optimizer, [&](CSsaConstructionPass& pass) { return pass.Run(arguments[0], registerCount, arguments[1] != 0); });
}

/// The translator's width, and whether every block is widened or only the entry blocks of subroutines.
ErrorCode CPipelineRun::WidenCallMoves(std::span<const uint32_t> arguments)
{
    return RunContextPass<CCallMoveWideningPass>(
        m_optimizer, [&](CCallMoveWideningPass& pass) { return pass.Run(arguments[0], arguments[1] != 0); });
}

ErrorCode CPipelineRun::PrunePhis(std::span<const uint32_t>)
{
    return RunContextPass<CPhiPruningPass>(
        m_optimizer, [](CPhiPruningPass& pass) { return pass.Run(); }, m_hasSubroutines);
}

/// The objects of an earlier numbering go first; a function that fails leaves no object.
ErrorCode CPipelineRun::NumberFixedRegisterVersions(std::span<const uint32_t>)
{
    m_fixedRegisterVersions.Clear();
    const CArray<CRefPtr<CFunctionRecord>>& functions = m_optimizer.FunctionRecords();
    TARN_TRY_ALLOC(m_fixedRegisterVersions.Resize(functions.Size()));
    const SFixedRegisterSets sets = DescribeFixedRegisters(m_optimizer.Shader(), m_arguments.stage);
    for (uint32_t index = 0; index < functions.Size(); ++index)
    {
        if (functions[index])
            TARN_TRY(CFixedRegisterVersions::Create(*functions[index], sets, m_fixedRegisterVersions[index]));
    }
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::RaiseFeatureFlags(std::span<const uint32_t>)
{
    return RunContextPass<CFeatureFlagPass>(m_optimizer, [](CFeatureFlagPass& pass) { return pass.Run(); });
}

/// Whether uniform moves inside divergent flow are classified too.
ErrorCode CPipelineRun::StampDivergence(std::span<const uint32_t> arguments)
{
    SDivergenceTarget target;
    target.isVec4Path = m_optimizer.Translator().IsVec4Path();
    target.executionWidth = m_optimizer.Translator().GetExecutionWidth();
    for (uint32_t dimension = 0; dimension < target.markedDimensions.size(); ++dimension)
        target.markedDimensions[dimension] = m_optimizer.IsMarkedDimension(dimension);
    target.lowestMarkedDimension = m_optimizer.GetLowestMarkedDimension();
    return RunContextPass<CDivergenceAnalysisPass>(
        m_optimizer, [](CDivergenceAnalysisPass& pass) { return pass.Run(); }, target, arguments[0] != 0);
}

/// Where the translator changed the flow, the graphs are built again; whether it asks for another try goes to the driver.
ErrorCode CPipelineRun::ExpandForTarget(std::span<const uint32_t>)
{
    bool flowChanged = false;
    bool needsRetry = false;
    const ErrorCode status =
        RunPass<CTargetExpandPass>(m_optimizer, [&](CTargetExpandPass& pass) { return pass.Run(flowChanged, needsRetry); });
    Set(CONDITION::TARGET_EXPANSION_CHANGED, flowChanged);
    m_result.targetExpansionOutput = needsRetry;
    return status;
}

/// The SIMD width: 8 takes the snapshot that the optimizer keeps for the continuation, 16 rebuilds from it.
ErrorCode CPipelineRun::RebuildSimd16(std::span<const uint32_t> arguments)
{
    return RunPass<CSimd16RebuildPass>(
        m_optimizer, [&](CSimd16RebuildPass& pass) { return pass.Run(arguments[0]); }, m_optimizer.Simd8Snapshot());
}

/// Whether edges are split for the copies. New copies change the demand that was measured.
ErrorCode CPipelineRun::LowerPhis(std::span<const uint32_t> arguments)
{
    bool changed = false;
    TARN_TRY(RunContextPass<CPhiLoweringPass>(
        m_optimizer,
        [&](CPhiLoweringPass& pass) {
            const ErrorCode status = pass.Run();
            changed = pass.HasChanged();
            return status;
        },
        m_optimizer.Translator().GetExecutionWidth(), arguments[0] != 0));
    if (changed)
        Set(CONDITION::CHANGED_SINCE_DEMAND);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::RecordOutputMasks(std::span<const uint32_t>)
{
    return RunWholePass<COutputMaskPass>(m_optimizer, m_arguments.outputMasks);
}

/// Runs once for the optimizer, whatever runs follow.
ErrorCode CPipelineRun::RecordCallInterference(std::span<const uint32_t>)
{
    TARN_TRY(RunContextPass<CCallInterferencePass>(m_optimizer, [](CCallInterferencePass& pass) { return pass.Run(); }));
    m_optimizer.MarkCallInterferenceRun();
    return ErrorCode::Ok();
}

} // namespace TARN
