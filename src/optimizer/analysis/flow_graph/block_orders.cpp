// The two depth-first block orders, and the immediate dominators and post-dominators computed from them by walking fingers up
// the trees by order number until they meet.
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/short_lists.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"

namespace TARN
{

namespace
{

/// The direction of one walk: the edges it follows and the fields it numbers.
struct SWalkDirection
{
    bool isForward;

    const CArray<CBasicBlock*>& Next(const CBasicBlock& block) const
    {
        return isForward ? block.Links().successors : block.Links().predecessors;
    }
    int32_t& Number(CBasicBlock& block) const
    {
        return isForward ? block.Links().dominatorOrder : block.Links().postDominatorOrder;
    }
    CBasicBlock*& Immediate(CBasicBlock& block) const
    {
        return isForward ? block.Links().immediateDominator : block.Links().immediatePostDominator;
    }
};

/// Unnumbered blocks compare as the largest numbers.
uint32_t OrderKey(int32_t number)
{
    return static_cast<uint32_t>(number);
}

} // namespace

ErrorCode CFlowGraph::WalkOrder(bool isForward, CBitVector& visited, CArray<uint32_t>& order)
{
    const SWalkDirection direction{isForward};
    const uint32_t blockCount = m_blocks.Size();
    order.Clear();
    TARN_TRY_ALLOC(order.Reserve(blockCount));

    CSmallStack<CBasicBlock*> blocks;
    CSmallStack<uint32_t> nextEdges;
    const auto enter = [&](CBasicBlock& block) {
        TARN_TRY_ALLOC(visited.Set(block.Id()));
        direction.Number(block) = SBlockLinks::UNNUMBERED;
        TARN_TRY_ALLOC(blocks.Push(&block));
        if (!nextEdges.Push(direction.Next(block).Size()))
        {
            blocks.Pop();
            return ErrorCode::OutOfMemory();
        }
        return ErrorCode::Ok();
    };

    for (uint32_t step = 0; step < blockCount; ++step)
    {
        // Forward roots from the last index down, backward ones from the first up.
        CBasicBlock& root = *m_blocks[isForward ? blockCount - 1 - step : step];
        const CArray<CBasicBlock*>& incoming = isForward ? root.Links().predecessors : root.Links().successors;
        if (!incoming.IsEmpty() || visited.Test(root.Id()))
            continue;
        TARN_TRY(enter(root));
        while (!blocks.IsEmpty())
        {
            CBasicBlock& block = *blocks.Top();
            uint32_t& next = nextEdges[nextEdges.Size() - 1];
            // Edges are taken from the last to the first.
            if (next > 0)
            {
                CBasicBlock* target = direction.Next(block)[--next];
                if (target && !visited.Test(target->Id()))
                    TARN_TRY(enter(*target));
                continue;
            }
            const uint32_t finished = order.Size();
            const uint32_t number = blockCount - finished;
            if (isForward && finished > 0 && block.GetSuccessorCount() == 1 && block.GetSuccessor(0) == &block)
            {
                // A loop that is its own latch and finishes late is given a way out to the block at its number.
                CBasicBlock* below = GetBlock(number);
                if (below && below->Depths().loop < block.Depths().loop)
                {
                    TARN_TRY(block.AddSuccessor(*below));
                    TARN_TRY(below->AddPredecessor(block));
                }
            }
            direction.Number(block) = static_cast<int32_t>(number);
            TARN_TRY_ALLOC(order.Append(block.Id()));
            blocks.Pop();
            nextEdges.Pop();
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::ComputeOrders()
{
    CBitVector visited;
    TARN_TRY_ALLOC(visited.Resize(m_blocks.Size()));
    TARN_TRY(WalkOrder(true, visited, m_dominatorOrder));
    TARN_REQUIRE(m_dominatorOrder.Size() == m_blocks.Size());

    visited.ClearAll();
    TARN_TRY(WalkOrder(false, visited, m_postDominatorOrder));
    // Blocks from which no path leaves the function still get a place, without a number.
    for (const CRefPtr<CBasicBlock>& block : m_blocks)
    {
        if (!visited.Test(block->Id()))
        {
            block->Links().postDominatorOrder = SBlockLinks::UNNUMBERED;
            TARN_TRY_ALLOC(m_postDominatorOrder.Append(block->Id()));
        }
    }
    return TARN_CHECK(m_postDominatorOrder.Size() == m_blocks.Size());
}

ErrorCode CFlowGraph::UpdateImmediateDominator(CBasicBlock& block, bool isPost, bool& changed)
{
    const SWalkDirection direction{!isPost};
    CBasicBlock* root = isPost ? m_exit : m_entry;
    (isPost ? block.Links().postDominatorChildren : block.Links().dominatorChildren).FreeStorage();

    const CArray<CBasicBlock*>& incoming = isPost ? block.Links().successors : block.Links().predecessors;
    // A block without a number reaches no root: no path through it counts, and one that has no number itself hangs from
    // the root. The fingers would otherwise climb its loop for ever.
    const auto counts = [&](CBasicBlock* other) {
        return other && direction.Immediate(*other) && direction.Number(*other) != SBlockLinks::UNNUMBERED;
    };
    uint32_t index = direction.Number(block) == SBlockLinks::UNNUMBERED ? 0 : incoming.Size();
    CBasicBlock* candidate = nullptr;
    while (index-- > 0)
    {
        if (counts(incoming[index]))
        {
            candidate = incoming[index];
            break;
        }
    }
    if (!candidate)
        candidate = root;
    else
    {
        const auto climb = [&](CBasicBlock* from) {
            CBasicBlock* up = direction.Immediate(*from);
            return up ? up : root;
        };
        while (index-- > 0)
        {
            CBasicBlock* other = incoming[index];
            if (!counts(other))
                continue;
            while (candidate != other)
            {
                while (candidate != other && OrderKey(direction.Number(*candidate)) > OrderKey(direction.Number(*other)))
                    candidate = climb(candidate);
                while (candidate != other && OrderKey(direction.Number(*other)) > OrderKey(direction.Number(*candidate)))
                    other = climb(other);
                // Fingers that stop on equal numbers without meeting would never move again.
                if (candidate != other && direction.Number(*candidate) == direction.Number(*other))
                    candidate = other = root;
            }
        }
    }
    if (direction.Immediate(block) != candidate)
    {
        direction.Immediate(block) = candidate;
        changed = true;
        if (!isPost && candidate)
            TARN_TRY_ALLOC(m_immediateDominators.Set(block.Id(), candidate->Id()));
    }
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::ComputeDominatorTree(bool isPost)
{
    const CArray<uint32_t>& order = isPost ? m_postDominatorOrder : m_dominatorOrder;
    for (bool changed = true; changed;)
    {
        changed = false;
        for (uint32_t index = order.Size(); index-- > 0;)
        {
            CBasicBlock* block = FindBlockById(order[index]);
            TARN_REQUIRE(block);
            TARN_TRY(UpdateImmediateDominator(*block, isPost, changed));
        }
    }
    for (uint32_t index = m_blocks.Size(); index-- > 0;)
    {
        CBasicBlock& block = *m_blocks[index];
        CBasicBlock* dominator = isPost ? block.Links().immediatePostDominator : block.Links().immediateDominator;
        if (!dominator || dominator->Id() == block.Id())
            continue;
        CArray<CBasicBlock*>& children = isPost ? dominator->Links().postDominatorChildren : dominator->Links().dominatorChildren;
        if (!isPost)
            block.Links().dominatorParent = dominator;
        TARN_TRY_ALLOC(ReserveShortList(children) && children.Append(&block));
    }
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::ComputeDominators()
{
    m_immediateDominators.Clear();
    TARN_TRY_ALLOC(m_immediateDominators.Resize(m_blocks.Size()));
    return ComputeDominatorTree(false);
}

ErrorCode CFlowGraph::ComputePostDominators()
{
    return ComputeDominatorTree(true);
}

void CFlowGraph::ResetDominatorInfo()
{
    for (uint32_t index = m_blocks.Size(); index-- > 0;)
    {
        SBlockLinks& links = m_blocks[index]->Links();
        links.dominatorChildren.FreeStorage();
        links.postDominatorChildren.FreeStorage();
        links.dominatorParent = nullptr;
        links.immediateDominator = nullptr;
        links.immediatePostDominator = nullptr;
        if (m_blocks[index]->Id() < m_immediateDominators.Size())
            m_immediateDominators[m_blocks[index]->Id()] = 0;
    }
}

bool CFlowGraph::Dominates(const CBasicBlock& dominator, const CBasicBlock& block)
{
    for (const CBasicBlock* step = &block; step; step = step->Links().immediateDominator)
    {
        if (step == &dominator)
            return true;
        if (step->Links().immediateDominator == step)
            break;
    }
    return false;
}

namespace
{

const CIRLoopInstruction* AsFlow(const CIRInstruction& instruction)
{
    return instruction.IsLoopInstruction() ? static_cast<const CIRLoopInstruction*>(&instruction) : nullptr;
}

/// The last flow-control instruction of the block that answers the question, never its first instruction.
template <class Question>
CIRPosition FindLastFlow(const CBasicBlock& block, Question question)
{
    if (block.Instructions().Size() < 2)
        return block.end();
    for (CIRPosition position = block.end().Previous(); position != block.begin(); --position)
    {
        if (const CIRLoopInstruction* flow = AsFlow(*position); flow && question(*flow))
            return position;
    }
    return block.end();
}

} // namespace

ErrorCode CFlowGraph::ResolveLoopJumpTargets()
{
    if (!m_flags.hasLateJumps)
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        const CIRPosition jump = FindLastFlow(*m_blocks[index], [](const CIRLoopInstruction&) { return true; });
        if (jump == m_blocks[index]->end() || !AsFlow(*jump)->IsLateJumpOpcode())
            continue;
        for (uint32_t later = index + 1; later < m_blocks.Size(); ++later)
        {
            const CBasicBlock& block = *m_blocks[later];
            const CIRPosition join =
                FindLastFlow(block, [](const CIRLoopInstruction& flow) { return flow.IsSingleTargetJump(); });
            if (join == block.end())
                continue;
            const CIRInstruction& label = *join.Previous();
            TARN_REQUIRE(label.Kind() == IR_KIND::LABEL);
            jump->SetSourceImmediate(0, static_cast<const CIRLabelInstruction&>(label).GetLabelId());
            break;
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
