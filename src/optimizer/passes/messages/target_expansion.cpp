#include "optimizer/passes/messages/target_expansion.h"

#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/register_map.h"

namespace TARN
{

namespace
{

/// Runs `walk` on each block of the function by index, below the count at the start: a translator may add blocks.
template <class Walk>
ErrorCode ForEachBlockAtStart(const CFunctionRecord& function, Walk walk)
{
    const CFlowGraph* graph = function.GetFlowGraph();
    if (!graph)
        return ErrorCode::Ok();
    const uint32_t blockCount = graph->GetBlockCount();
    for (uint32_t index = 0; index < blockCount; ++index)
        if (CBasicBlock* block = graph->GetBlock(index))
            TARN_TRY(walk(*block));
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CTargetExpandPass::Run(bool& flowChanged, bool& needsRetry)
{
    TARN_TRY(SplitChannelAccesses(flowChanged));
    return ExpandInstructions(flowChanged, needsRetry);
}

ErrorCode CTargetExpandPass::SplitChannelAccesses(bool& flowChanged)
{
    return ForEachFunction([&](const CFunctionRecord& function) {
        return ForEachBlockAtStart(function, [&](CBasicBlock& block) { return SplitChannelAccessesInBlock(block, flowChanged); });
    });
}

ErrorCode CTargetExpandPass::SplitChannelAccessesInBlock(CBasicBlock& block, bool& flowChanged)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        // The successor is taken first: the translator puts the split accesses in front of the access and takes it out.
        const CIRPosition next = position.Next();
        if (position->IsResourceRead())
            TARN_TRY(Translator().SplitLoadPerChannel(position, RegisterMap(), block, flowChanged));
        else if (position->IsResourceWrite())
            TARN_TRY(Translator().SplitStorePerChannel(position, RegisterMap(), block, flowChanged));
        position = next;
    }
    return ErrorCode::Ok();
}

ErrorCode CTargetExpandPass::ExpandInstructions(bool& flowChanged, bool& needsRetry)
{
    return ForEachFunctionBackward([&](const CFunctionRecord& function) {
        return ForEachBlockAtStart(function,
                                   [&](CBasicBlock& block) { return ExpandInstructionsInBlock(block, flowChanged, needsRetry); });
    });
}

ErrorCode CTargetExpandPass::ExpandInstructionsInBlock(CBasicBlock& block, bool& flowChanged, bool& needsRetry)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        const CIRPosition next = position.Next();
        if (position->IsResourceAccess())
        {
            const ErrorCode status = Translator().LowerComputeOpcodes(position, Chains(), RegisterMap(), GetCurrentFunctionId(),
                                                                      block, flowChanged, needsRetry);
            // Whatever the translator left at the position is what it replaced, also when it failed halfway.
            block.RemoveInstruction(position);
            CountChange();
            TARN_TRY(status);
        }
        position = next;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
