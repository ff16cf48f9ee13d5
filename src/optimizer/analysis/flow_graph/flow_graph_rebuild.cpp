// Before the second half of the pipeline: passes have moved, copied and made labels and flow control inside blocks, so every
// block is split where they now stand and the branch edges are restored. Blocks are never merged and edges never removed.
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"

namespace TARN
{

// Works in two passes, because blocks are walked from the last to the first and a branch may name
// a label that the walk has not reached yet. The splits gather `labels` (label id to block) and
// `pending` (blocks that hold a branch), and edges are linked only once both are complete.
ErrorCode CFlowGraph::RebuildFlowGraph(CDefUseChains& chains)
{
    CArray<CBasicBlock*> labels;
    CArray<CBasicBlock*> pending;
    ErrorCode status = SplitBlocksAtFlow(chains, labels, pending);
    if (status.Succeeded())
        status = LinkPendingBranches(labels, pending);
    // The table is sized whatever happened, as the dominator computation that follows expects.
    m_immediateDominators.Clear();
    // Sized after the splits, as each of them adds a block. Running out of memory here replaces
    // whatever `status` held.
    if (!m_immediateDominators.Resize(GetBlockCount()))
        return ErrorCode::OutOfMemory();
    return status;
}

// Moves the instructions from `first` on into a new block at `insertAt`, then makes `current` that
// block and steps `insertAt`, so that the next split of the same block lands behind this one.
ErrorCode CFlowGraph::SplitBlockAt(CDefUseChains& chains, CBasicBlock*& current, CIRPosition first, int32_t loopChange,
                                   uint32_t& insertAt)
{
    SBlockDepths depths = current->Depths();
    depths.loop = static_cast<uint32_t>(static_cast<int32_t>(depths.loop) + loopChange);
    CRefPtr<CBasicBlock> made = CreateBasicBlock(m_pool, m_platform, m_workarounds, GetBlockCount(), depths, chains, *this);
    TARN_TRY_ALLOC(made);
    CBasicBlock& tail = *made;
    TARN_TRY(InsertBlockAt(current == m_exit, std::move(made), insertAt++));
    TARN_TRY(tail.AdoptInstructions(current->Instructions(), current->Markers(), first));
    // The old edges left from the end of the block, and that end now stands in the tail.
    TARN_TRY(tail.TakeOverSuccessors(*current));
    current = &tail;
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::SplitBlocksAtFlow(CDefUseChains& chains, CArray<CBasicBlock*>& labels, CArray<CBasicBlock*>& pending)
{
    // Tails go in behind `index`, so going backward keeps the positions of the blocks still to be
    // visited. If block 1 of three is split twice, its tails become 2 and 3, the old block 2
    // becomes 4, and the walk goes on at 0.
    for (uint32_t index = GetBlockCount(); index-- > 0;)
    {
        uint32_t insertAt = index + 1;
        CBasicBlock* current = GetBlock(index);
        for (CIRPosition position = current->begin(); position != current->end();)
        {
            CIRInstruction& instruction = *position;
            if (instruction.Kind() == IR_KIND::LABEL)
            {
                if (position != current->begin())
                {
                    const CIRInstruction& before = *position.Previous();
                    const CIRLoopInstruction* beforeFlow = AsLoopInstruction(&before);
                    const bool twoBack = position.Previous() != current->begin();
                    const CIRLoopInstruction* earlierFlow =
                        twoBack ? AsLoopInstruction(&*position.Previous().Previous()) : nullptr;
                    // A run of labels shares one block: in `add, L1, L2` the split comes at L1,
                    // and L2 then finds a label before it and is entered for the same block.
                    if (before.Kind() != IR_KIND::LABEL || (earlierFlow && earlierFlow->IsLoopEnd()))
                    {
                        // A label right after a loop end at depth 2 opens a block of depth 1;
                        // right after a loop begin it opens one that is a level deeper.
                        const int32_t loopChange =
                            beforeFlow && beforeFlow->IsLoopEnd() ? -1 : (beforeFlow && beforeFlow->IsLoopBegin() ? 1 : 0);
                        TARN_TRY(SplitBlockAt(chains, current, position, loopChange, insertAt));
                    }
                }
                // Every label is entered, so that branches to labels that already opened a block find them too.
                TARN_TRY_ALLOC(labels.Set(static_cast<const CIRLabelInstruction&>(instruction).GetLabelId(), current));
                ++position;
                continue;
            }
            const CIRLoopInstruction* flow = AsLoopInstruction(&instruction);
            if (!flow)
            {
                ++position;
                continue;
            }
            const CIRPosition next = position.Next();
            // Flow that already ends its block needs no split and is not made pending: the block
            // keeps the edges it has.
            if (next == current->end())
            {
                if (flow->IsLoopBegin())
                {
                    m_flags.hasLoops = true;
                    current->Contents().endsWithLoopBegin = true;
                }
                ++position;
                continue;
            }
            // Recorded before the split, which turns `current` into the tail and would lose the
            // block that holds the branch.
            if (flow->GetJumpTargetCount() > 0)
                TARN_TRY_ALLOC(pending.Append(current));
            if (flow->IsConditionalBegin())
                TARN_TRY(SplitBlockAt(chains, current, next, 0, insertAt));
            else if (flow->IsLoopBegin())
            {
                m_flags.hasLoops = true;
                if (flow->GetJumpTargetCount() == 0)
                    current->Contents().endsWithLoopBegin = true;
                else
                {
                    TARN_TRY(SplitBlockAt(chains, current, next, 1, insertAt));
                    current->Contents().endsWithLoopBegin = true;
                }
            }
            else if (!flow->IsConditionalEnd() && !flow->IsLoopEnd() && !flow->IsSingleTargetJump())
                return TARN_FAIL("a flow instruction that the rebuild cannot place");
            position = current->begin() == next ? current->begin() : next;
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::LinkPendingBranches(const CArray<CBasicBlock*>& labels, const CArray<CBasicBlock*>& pending)
{
    for (CBasicBlock* block : pending)
    {
        const CIRLoopInstruction* branch = AsLoopInstruction(block->GetLastInstruction());
        // Jumps and ends are not split off by themselves, so a pending block may run on past its
        // branch and end in another instruction.
        if (!branch)
            continue;
        for (uint32_t target = 0; target < branch->GetJumpTargetCount(); ++target)
        {
            CBasicBlock* destination = labels.GetAt(branch->GetJumpTargetLabel(target));
            TARN_REQUIRE(destination);
            // Two targets with the same label, or a block that was made pending twice, still give
            // one edge.
            if (destination->HasPredecessor(*block))
                continue;
            TARN_TRY(destination->AddPredecessor(*block));
            TARN_TRY(block->AddSuccessor(*destination));
        }
    }
    return ComputeOrders();
}

} // namespace TARN
