#include "optimizer/passes/records/feature_flags.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"

namespace TARN
{

ErrorCode CFeatureFlagPass::Run()
{
    CProgramFeatures& features = m_context.program.GetProgramFeatures();
    // From the last function to the first, so that the main program decides whether there is more than one block.
    for (const CFlowGraph& graph : CFlowGraphsBackward(m_context.program.FunctionRecords()))
    {
        features.Set(PROGRAM_FEATURE::HAS_MULTIPLE_BLOCKS, graph.GetBlockCount() > 1);
        TARN_TRY(graph.ForEachBlockInReverseDominatorOrder(
            [&features](CBasicBlock& block) {
                if (!block.Links().dominatorChildren.IsEmpty())
                    features.Set(PROGRAM_FEATURE::HAS_DOMINATOR_CHILDREN);
                if (block.Contents().endsWithLoopBegin)
                    features.Set(PROGRAM_FEATURE::HAS_LOOPS);
                for (const CIRInstruction& instruction : block.Instructions())
                    block.UpdateFeatureFlags(instruction);
                return ErrorCode::Ok();
            },
            CFlowGraph::MISSING_BLOCK::FAILS));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
