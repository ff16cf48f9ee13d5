/*
 * Run visits each block of each function, and ProcessBlock picks its partners from the dominator
 * tree and the loop depths, which must therefore be up to date. Pair then replaces both partners
 * by the blocks of the subroutines they call and relates these to each other. The caller's own
 * blocks are only used to find the calls.
 */
#include "optimizer/passes/records/call_interference.h"

#include "ir/flow_queries.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/containers/small_stack.h"

namespace TARN
{
namespace
{

uint32_t Depth(const CBasicBlock& block)
{
    return block.Depths().loop;
}

/// The block's parent in the dominator tree; null for the root, which is its own.
CBasicBlock* ParentOf(const CBasicBlock& block)
{
    CBasicBlock* parent = block.Links().dominatorParent;
    return parent == &block ? nullptr : parent;
}

} // namespace

ErrorCode CCallInterferencePass::Run()
{
    for (CFlowGraph& graph : CFlowGraphsBackward(m_context.program.FunctionRecords()))
    {
        for (uint32_t blockIndex = graph.GetBlockCount(); blockIndex-- > 0;)
        {
            CBasicBlock* block = graph.GetBlock(blockIndex);
            TARN_REQUIRE(block);
            TARN_TRY(ProcessBlock(*block));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CCallInterferencePass::ProcessBlock(CBasicBlock& block)
{
    CBasicBlock* parent = ParentOf(block);
    // The root has neither siblings nor a parent to compare loop depths with.
    if (!parent)
        return ErrorCode::Ok();
    // A block deeper than its dominator parent heads a loop level, for example depth 2 below a
    // parent of depth 1.
    if (Depth(*parent) < Depth(block))
    {
        // A loop may have no exit among the blocks it dominates; then there is nothing to pair its
        // calls with.
        if (CBasicBlock* exit = FindLoopExit(block))
            TARN_TRY(PairWithCallsInLoop(block, *exit));
    }
    const CArray<CBasicBlock*>& siblings = parent->Links().dominatorChildren;
    for (uint32_t index = siblings.Size(); index-- > 0;)
    {
        CBasicBlock* sibling = siblings[index];
        // The sibling makes the same test when its own turn comes, so two siblings are paired in
        // both orders.
        if (sibling != &block && (block.Contents().holdsCall || sibling->Contents().holdsCall))
            TARN_TRY(Pair(block, *sibling));
    }
    return ErrorCode::Ok();
}

CBasicBlock* CCallInterferencePass::FindLoopExit(CBasicBlock& block) const
{
    CSmallStack<CBasicBlock*> pending;
    if (!pending.Push(&block))
        return nullptr;
    while (!pending.IsEmpty())
    {
        const CBasicBlock* visited = pending.Pop();
        for (CBasicBlock* child : visited->Links().dominatorChildren)
        {
            // With a head of depth 2, a child of depth 2 or 3 is searched further, and the first
            // child of depth 1 or 0 ends the search.
            if (Depth(*child) < Depth(block))
                return child;
            if (!pending.Push(child))
                return nullptr;
        }
    }
    return nullptr;
}

ErrorCode CCallInterferencePass::PairWithCallsInLoop(CBasicBlock& block, CBasicBlock& exit)
{
    CSmallStack<CBasicBlock*> pending;
    // The walk starts with the head itself, so a call in the head is paired with the exit too.
    TARN_TRY_ALLOC(pending.Push(&block));
    while (!pending.IsEmpty())
    {
        CBasicBlock* visited = pending.Pop();
        if (visited->Contents().holdsCall)
            TARN_TRY(Pair(*visited, exit));
        for (CBasicBlock* child : visited->Links().dominatorChildren)
        {
            // Deeper blocks belong to inner loops and stay in the walk. A shallower block lies
            // outside the loop, and its subtree is not entered.
            if (Depth(*child) >= Depth(block))
                TARN_TRY_ALLOC(pending.Push(child));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CCallInterferencePass::CollectCalleeBlocks(const CBasicBlock& block, CArray<CBasicBlock*>& blocks) const
{
    // Labels that open the block are no code; moves may come before the call.
    CIRPosition position = block.FindFirstInsertionPoint(true);
    while (position != block.end() && IsCopyOpcode(position->Opcode()))
        ++position;
    // A block of nothing but labels and moves has no first instruction and yields no callee.
    const CIRInstruction* first = position != block.end() ? &*position : nullptr;
    if (!first || !first->IsSubroutineCall())
        return ErrorCode::Ok();
    const CFunctionRecord* callee = m_context.program.FindSubroutineById(GetCalleeId(*first));
    if (!callee)
    {
        // A callee that the program does not hold stands for the first function.
        const CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
        callee = functions.IsEmpty() ? nullptr : functions[0].Get();
    }
    const CFlowGraph* graph = callee ? callee->GetFlowGraph() : nullptr;
    if (!graph)
        return ErrorCode::Ok();
    for (uint32_t index = graph->GetBlockCount(); index-- > 0;)
        TARN_TRY_ALLOC(blocks.Append(graph->GetBlock(index)));
    return ErrorCode::Ok();
}

ErrorCode CCallInterferencePass::Pair(CBasicBlock& first, CBasicBlock& second)
{
    CArray<CBasicBlock*> firstBlocks;
    CArray<CBasicBlock*> secondBlocks;
    TARN_TRY(CollectCalleeBlocks(first, firstBlocks));
    TARN_TRY(CollectCalleeBlocks(second, secondBlocks));
    // Callees of 3 and 2 blocks give 6 relations. If either list is empty, nothing is recorded, so
    // both partners must open with a call. Two calls of one subroutine also relate its blocks to
    // themselves.
    for (CBasicBlock* block : firstBlocks)
    {
        for (CBasicBlock* related : secondBlocks)
            TARN_TRY(block->AddRelatedBlock(*related));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
