/*
 * Walks the basic blocks of the program's function records and offers their resource accesses to
 * the target's lowering services, in two sweeps that share one block walker. The splitting sweep
 * leaves all editing to the service, while the expansion sweep also removes the access and counts
 * it. The first error ends a sweep and travels up through the walker, which restores the function
 * id on the way. Both flags are passed through without being read or cleared here, so their start
 * values are the caller's.
 */
#include "optimizer/passes/target_expansion.h"

#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"

namespace TARN
{

ErrorCode CTargetExpandPass::Run(bool& flowChanged, bool& needsRetry)
{
    // Splitting comes first because the expansion removes each resource access it meets and would
    // leave nothing to split.
    TARN_TRY(SplitChannelAccesses(flowChanged));
    return ExpandInstructions(flowChanged, needsRetry);
}

template <class Walk>
ErrorCode CTargetExpandPass::WalkFunction(const CFunctionRecord& function, Walk walk)
{
    const uint32_t saved = m_currentFunctionId;
    m_currentFunctionId = function.GetId();
    ErrorCode status = ErrorCode::Ok();
    if (const CFlowGraph* graph = function.GetFlowGraph())
    {
        // A translator operation may add blocks; those are not walked.
        const uint32_t blockCount = graph->GetBlockCount();
        for (uint32_t index = 0; index < blockCount && status.Succeeded(); ++index)
            if (CBasicBlock* block = graph->GetBlock(index))
                status = walk(*block);
    }
    // Reached after a failure too, since an error ends the loop instead of returning from it.
    m_currentFunctionId = saved;
    return status;
}

ErrorCode CTargetExpandPass::SplitChannelAccesses(bool& flowChanged)
{
    const auto& functions = m_program.FunctionRecords();
    for (uint32_t index = 0; index < functions.Size(); ++index)
        if (const CFunctionRecord* function = functions.GetAt(index).Get())
            TARN_TRY(
                WalkFunction(*function, [&](CBasicBlock& block) { return SplitChannelAccessesInBlock(block, flowChanged); }));
    return ErrorCode::Ok();
}

ErrorCode CTargetExpandPass::SplitChannelAccessesInBlock(CBasicBlock& block, bool& flowChanged)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        // The successor is taken first: the translator puts the split accesses in front of the access and takes it out.
        const CIRPosition next = position.Next();
        if (position->IsResourceRead())
            TARN_TRY(m_target.SplitLoadPerChannel(position, m_registers, block, flowChanged));
        else if (position->IsResourceWrite())
            TARN_TRY(m_target.SplitStorePerChannel(position, m_registers, block, flowChanged));
        position = next;
    }
    return ErrorCode::Ok();
}

ErrorCode CTargetExpandPass::ExpandInstructions(bool& flowChanged, bool& needsRetry)
{
    const auto& functions = m_program.FunctionRecords();
    // The test precedes the decrement: three functions are visited as 2, 1, 0, and with none the
    // body does not run.
    for (uint32_t index = functions.Size(); index-- > 0;)
        if (const CFunctionRecord* function = functions.GetAt(index).Get())
            TARN_TRY(WalkFunction(*function,
                                  [&](CBasicBlock& block) { return ExpandInstructionsInBlock(block, flowChanged, needsRetry); }));
    return ErrorCode::Ok();
}

ErrorCode CTargetExpandPass::ExpandInstructionsInBlock(CBasicBlock& block, bool& flowChanged, bool& needsRetry)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        // Saved before the access is erased. What the translator inserts between the access and
        // this successor is not visited in this sweep.
        const CIRPosition next = position.Next();
        if (position->IsResourceAccess())
        {
            const ErrorCode status = m_target.LowerComputeOpcodes(position, m_chains, m_registers, m_currentFunctionId, block,
                                                                  flowChanged, needsRetry);
            // Whatever the translator left at the position is what it replaced, also when it failed halfway.
            if (position != block.end())
                block.RemoveInstruction(position);
            // One step for each access handed over, however many instructions took its place.
            ++m_changeCount;
            TARN_TRY(status);
        }
        position = next;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
