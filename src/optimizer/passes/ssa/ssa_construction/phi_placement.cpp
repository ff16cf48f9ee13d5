#include "optimizer/passes/ssa/ssa_construction.h"

#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/block_liveness.h"

namespace TARN
{
// ---- Phi placement

ErrorCode CSsaConstructionPass::CollectDefinitionBlocks(const CFlowGraph& graph, SDefinitionBlocks& blocks) const
{
    // One walk notes each register's defining blocks as pairs, each block once a register; the pairs are then sorted by
    // register, keeping the blocks of a register in ascending order, into one array that all registers share.
    CWordArray lastBlock;
    CArray<std::pair<uint32_t, uint32_t>> pairs;
    TARN_TRY_ALLOC(lastBlock.Assign(m_registerCount, UINT32_MAX) && blocks.starts.Assign(m_registerCount + 1, 0));
    const auto add = [&](uint32_t number, uint32_t index) {
        if (number >= m_registerCount || lastBlock[number] == index)
            return ErrorCode::Ok();
        lastBlock[number] = index;
        ++blocks.starts[number + 1];
        return ErrorCode::Allocated(pairs.Append({number, index}));
    };
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        for (const CIRInstruction& instruction : graph.GetBlock(index)->Instructions())
        {
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (destination.IsPresent())
                    TARN_TRY(add(destination.Register(), index));
            }
            if (!instruction.IsSubroutineCall())
                continue;
            // A call defines whatever the callee may write.
            uint32_t calleeIndex = 0;
            TARN_TRY(FindCallee(instruction, calleeIndex));
            const SFunctionSummaries& callee = m_context.program.FunctionRecords()[calleeIndex]->Summaries();
            for (const uint32_t number : callee.transitiveWrites)
                TARN_TRY(add(number, index));
            for (const uint32_t number : callee.transitiveExtraWrites)
                TARN_TRY(add(number, index));
        }
    }
    for (uint32_t number = 0; number < m_registerCount; ++number)
        blocks.starts[number + 1] += blocks.starts[number];
    // The pairs come in block order, so placing each at the next free place of its register keeps that order.
    CWordArray& next = lastBlock;
    TARN_TRY_ALLOC(next.Assign(blocks.starts.Span().first(m_registerCount)) && blocks.blocks.Resize(pairs.Size()));
    for (const auto& [number, index] : pairs)
        blocks.blocks[next[number]++] = index;
    return ErrorCode::Ok();
}

// Pruned form: a phi for a register at each block of the iterated frontier of its definitions where it is live on entry.
ErrorCode CSsaConstructionPass::PlacePhis(CFunctionRecord& function)
{
    CFlowGraph& graph = *function.GetFlowGraph();
    const uint32_t blockCount = graph.GetBlockCount();
    CBlockFrontiers frontiers;
    TARN_TRY(ComputeDominanceFrontiers(graph, true, frontiers));
    SDefinitionBlocks definitions;
    TARN_TRY(CollectDefinitionBlocks(graph, definitions));
    CArray<uint32_t> worklist;
    // Each block remembers the last register that placed a phi in it and the last that queued it, by number + 1, so that
    // no register has to clear marks of every block before it starts.
    CWordArray placedFor;
    CWordArray queuedFor;
    // Each join's live-in set, looked up through the block the first time a register meets the join; null for a block
    // without liveness, which takes every phi.
    struct SJoinLiveIn
    {
        bool isKnown = false;
        const CSparseBitSet* set = nullptr;
    };
    CArray<SJoinLiveIn> liveIn;
    TARN_TRY_ALLOC(worklist.Reserve(blockCount) && placedFor.Assign(blockCount, 0) && queuedFor.Assign(blockCount, 0) &&
                   liveIn.Resize(blockCount));
    for (uint32_t number = m_registerCount; number-- > 0;)
    {
        const std::span<const uint32_t> defining = definitions.Of(number);
        if (defining.empty())
            continue;
        const uint32_t mark = number + 1;
        worklist.Clear();
        for (const uint32_t index : defining)
        {
            TARN_TRY_ALLOC(worklist.Append(index));
            queuedFor[index] = mark;
        }
        while (!worklist.IsEmpty())
        {
            const uint32_t index = worklist.PopBack();
            for (const uint32_t join : frontiers[index])
            {
                if (placedFor[join] == mark)
                    continue;
                placedFor[join] = mark;
                SJoinLiveIn& joinLiveIn = liveIn[join];
                if (!joinLiveIn.isKnown)
                {
                    const CBlockLiveness* liveness = FindBlockLiveness(*graph.GetBlock(join));
                    joinLiveIn = {true, liveness ? &liveness->liveIn : nullptr};
                }
                if (!joinLiveIn.set || joinLiveIn.set->Test(number))
                {
                    CBasicBlock& block = *graph.GetBlock(join);
                    const bool isFlag = m_flagRegisters->Test(number);
                    CRefPtr<CIRSubroutineMarkerInstruction> phi;
                    TARN_TRY(CreateSubroutineMarkerInstruction(phi, m_context.pool, isFlag ? IR_OPCODE::PHI_FLAG : IR_OPCODE::PHI,
                                                               m_context.platform, block.GetPredecessorCount(), number));
                    phi->SetDestinationRegister(0, number);
                    if (const CIRInstruction* first = block.GetFirstInstruction())
                        phi->SetOrigin(first->Origin());
                    TARN_TRY(block.InsertLeadingMarker(std::move(phi)));
                }
                if (queuedFor[join] != mark)
                {
                    queuedFor[join] = mark;
                    TARN_TRY_ALLOC(worklist.Append(join));
                }
            }
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
