/*
 * Deletes per-lane jumps and joins that change nothing, working on the block array, where the next
 * index is the place execution falls through to. In each graph with late jumps the fall-through
 * jumps go first, then the joins that no remaining jump lands on, then the earlier of two joins in
 * a row. The order matters, since a removed jump may have been the last one to need its join.
 * Jumps are looked for only at the end of a block, and the three steps share one forward search
 * for the next instruction.
 */
#include "optimizer/passes/removal/jump_cleanup.h"

#include "ir/basic_block.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "support/containers/array.h"

namespace TARN
{
namespace
{

/// Where a per-lane jump sends the lanes that take it.
constexpr uint32_t g_cJumpTargetSource = 1;

// Null in gives null out, so callers can pass the last instruction of a missing or empty block, or
// a search that found nothing, without a test of their own.
const CIRLoopInstruction* AsLateJump(const CIRInstruction* instruction)
{
    if (!instruction || instruction->Kind() != IR_KIND::FLOW_CONTROL || !instruction->IsLoopInstruction())
        return nullptr;
    const auto* flow = static_cast<const CIRLoopInstruction*>(instruction);
    return flow->IsLateJumpOpcode() ? flow : nullptr;
}

/// A per-lane jump with its two targets.
const CIRLoopInstruction* AsJump(const CIRInstruction* instruction)
{
    const CIRLoopInstruction* flow = AsLateJump(instruction);
    return flow && !flow->IsSingleTargetJump() ? flow : nullptr;
}

bool IsJoin(const CIRInstruction* instruction)
{
    const CIRLoopInstruction* flow = AsLateJump(instruction);
    return flow && flow->IsSingleTargetJump();
}

bool IsLabel(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::LABEL;
}

uint32_t TargetLabel(const CIRLoopInstruction& jump)
{
    return jump.Source(g_cJumpTargetSource).Immediate();
}

CIRInstruction* LastInstruction(const CBasicBlock* block)
{
    return block && !block->Instructions().IsEmpty() ? &*block->end().Previous() : nullptr;
}

/// The first instruction of the block that is not a label.
CIRPosition FindFirstAfterLabels(const CBasicBlock& block)
{
    CIRPosition position = block.begin();
    while (position != block.end() && IsLabel(*position))
        ++position;
    return position;
}

} // namespace

CIRInstruction* CJumpCleanupPass::FindFirstInstruction(const CFlowGraph& graph, uint32_t start, bool skipsJoins, uint32_t label)
{
    for (uint32_t index = start; index < graph.GetBlockCount(); ++index)
    {
        const CBasicBlock* block = graph.GetBlock(index);
        if (!block)
            continue;
        for (CIRInstruction& instruction : block->Instructions())
        {
            if (IsLabel(instruction))
            {
                // The target label itself is handed back, which tells the caller that it was
                // reached before any instruction that counts.
                if (label != 0 && static_cast<const CIRLabelInstruction&>(instruction).GetLabelId() == label)
                    return &instruction;
                continue;
            }
            if (!(skipsJoins && IsJoin(&instruction)))
                return &instruction;
        }
    }
    return nullptr;
}

ErrorCode CJumpCleanupPass::RemoveFallThroughJumps(CFlowGraph& graph)
{
    // Removing one jump can expose an earlier one. If blocks 0 and 1 both end with a jump to the
    // label that opens block 2, and block 1 holds nothing else, the first sweep is stopped at
    // block 1's jump when it looks from block 0, then removes block 1's; the second sweep removes
    // block 0's.
    for (bool hasRemoved = true; hasRemoved;)
    {
        hasRemoved = false;
        for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        {
            CBasicBlock* block = graph.GetBlock(index);
            const CIRLoopInstruction* jump = AsJump(LastInstruction(block));
            if (!jump || jump->GetJumpControl())
                continue;
            const CIRInstruction* reached = FindFirstInstruction(graph, index + 1, true, TargetLabel(*jump));
            TARN_REQUIRE(reached);
            if (!IsLabel(*reached))
                continue;
            // Nothing but labels and joins lies between the jump and its target: the lanes would get there anyway.
            block->RemoveInstruction(block->end().Previous());
            CountChange();
            hasRemoved = true;
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CJumpCleanupPass::RemoveUnneededJoins(CFlowGraph& graph)
{
    // Each label that opens a block names that block; a join that opens one goes unless a jump lands on it.
    CArray<uint32_t> labelBlocks;
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        const CBasicBlock* block = graph.GetBlock(index);
        if (!block)
            continue;
        const CIRPosition first = FindFirstAfterLabels(*block);
        for (CIRPosition label = block->begin(); label != first; ++label)
            TARN_TRY_ALLOC(labelBlocks.Set(static_cast<const CIRLabelInstruction&>(*label).GetLabelId(), index));
        // The mark is provisional: the next loop clears it where a jump lands, and the last loop
        // removes the joins that still carry it.
        if (first != block->end() && IsJoin(&*first))
            first->MarkRemoved();
    }

    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        const CIRLoopInstruction* jump = AsJump(LastInstruction(graph.GetBlock(index)));
        if (!jump)
            continue;
        // A jump with its jump control set is taken to land on the next block, whatever its label
        // operand says.
        const uint32_t target = jump->GetJumpControl() ? index + 1 : labelBlocks.GetAt(TargetLabel(*jump));
        const CBasicBlock* landing = graph.GetBlock(target);
        TARN_REQUIRE(landing);
        if (!landing->IsReachable())
            continue;
        // The landing block may hold nothing but labels, so the join to keep can stand in a later
        // block.
        CIRInstruction* join = FindFirstInstruction(graph, target, false, 0);
        TARN_REQUIRE(IsJoin(join));
        join->MarkRemoved(false);
    }

    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        CBasicBlock* block = graph.GetBlock(index);
        if (!block)
            continue;
        const CIRPosition first = FindFirstAfterLabels(*block);
        if (first != block->end() && IsJoin(&*first) && first->IsRemoved())
        {
            block->RemoveInstruction(first);
            CountChange();
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CJumpCleanupPass::RemoveDoubleJoins(CFlowGraph& graph)
{
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        CBasicBlock* block = graph.GetBlock(index);
        if (!IsJoin(LastInstruction(block)) || !IsJoin(FindFirstInstruction(graph, index + 1, false, 0)))
            continue;
        // Lanes that landed on this join pass only labels and empty blocks before they meet the
        // later one, which stays. With a lone join in each of blocks 1, 2 and 3, a single sweep
        // removes the first two.
        block->RemoveInstruction(block->end().Previous());
        CountChange();
    }
    return ErrorCode::Ok();
}

ErrorCode CJumpCleanupPass::Run()
{
    for (CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        if (!graph.Flags().hasLateJumps)
            continue;
        TARN_TRY(RemoveFallThroughJumps(graph));
        TARN_TRY(RemoveUnneededJoins(graph));
        TARN_TRY(RemoveDoubleJoins(graph));
        // This has to follow the removals, because a next join found before them may be gone.
        TARN_TRY(graph.ResolveLoopJumpTargets());
    }
    return ErrorCode::Ok();
}

} // namespace TARN
