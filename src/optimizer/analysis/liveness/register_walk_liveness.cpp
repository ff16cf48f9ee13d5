// Liveness found register by register. What becomes live out of a block is carried up through the block alone, as a short
// list of registers, until an instruction writes it; what reaches the top goes on to the predecessors, and a predecessor is
// walked again only for what is new to it. An instruction that may go dead becomes live the first time a register that makes
// it live reaches it from below, and from then on what it reads is carried up from it. No set is copied, united or compared
// whole: the work follows what is live.
//
// The sets are those of the block-by-block fixed point, which is one however it is reached, on the programs that
// CanWalkRegisters accepts: there an instruction that goes dead writes nothing that is live below it, so it kills nothing
// whether it is live or not, and no register that was live anywhere ever leaves.
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/liveness_pass.h"

#include <algorithm>

namespace TARN
{

namespace
{

constexpr uint32_t g_cNone = UINT32_MAX;

/// What the check that the order holds every block knows of an id: absent from the order, in it, or in it and met on a block.
enum class ORDER_MEMBERSHIP : uint8_t
{
    ABSENT,
    IN_ORDER,
    SEEN,
};

bool HasPresentOperand(const CIRInstruction& instruction)
{
    return std::ranges::any_of(instruction.DestinationSlots(), [](const SIROperand& slot) { return slot.IsPresent(); }) ||
           std::ranges::any_of(instruction.SourceSlots(), [](const SIROperand& slot) { return slot.IsPresent(); });
}

/// The program's one function, when it has one and that is the main function.
CFunctionRecord* FindOnlyFunction(CAnalysisProgram& program)
{
    CFunctionRecord* only = nullptr;
    for (const CRefPtr<CFunctionRecord>& record : program.FunctionRecords())
    {
        if (!record || !record->GetFlowGraph())
            continue;
        if (only)
            return nullptr;
        only = record.Get();
    }
    return only && only->IsMainFunction() ? only : nullptr;
}

} // namespace

void CLivenessPass::NoteWalkability(const CBasicBlock& block)
{
    bool hasOperandsAbovePhis = false;
    bool hasPassedPhis = false;
    bool isAmongPhis = false;
    uint32_t phis = 0;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsSubroutineCall())
            m_canWalkRegisters = false;
        if (IsPhiOpcode(instruction.Opcode()))
        {
            // One group of phis, with nothing that names a register above it.
            if (hasPassedPhis || hasOperandsAbovePhis)
                m_canWalkRegisters = false;
            isAmongPhis = true;
            ++phis;
        }
        else
        {
            hasPassedPhis = hasPassedPhis || isAmongPhis;
            hasOperandsAbovePhis = hasOperandsAbovePhis || (!hasPassedPhis && HasPresentOperand(instruction));
        }
        if (!EachWriteMakesLive(instruction) && !IsEssential(instruction))
            m_canWalkRegisters = false;
    }
    if (phis != block.Markers().Size())
        m_canWalkRegisters = false;
}

bool CLivenessPass::EachWriteMakesLive(const CIRInstruction& instruction) const
{
    const auto makesLive = [&](uint32_t written) {
        const auto isWritten = [written](uint32_t number) { return number == written; };
        return AnyResultLive(instruction, false, isWritten) || AnyResultLive(instruction, true, isWritten);
    };
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (!destination.IsPresent())
            continue;
        for (uint32_t offset = 0; offset < RunLength(destination); ++offset)
        {
            if (!makesLive(destination.Register() + offset))
                return false;
        }
    }
    for (uint32_t index = 0; index < instruction.GetFlagDestinationCount(); ++index)
    {
        const SIROperand& destination = instruction.FlagDestination(index);
        if (destination.IsPresent() && !makesLive(destination.Register()))
            return false;
    }
    return true;
}

bool CLivenessPass::CanWalkRegisters()
{
    return !m_isCallGraphMode && m_canWalkRegisters && FindOnlyFunction(m_program) != nullptr;
}

ErrorCode CLivenessPass::FindWhetherOrderHoldsEveryBlock(bool& holds)
{
    if (m_orderHoldsEveryBlock)
    {
        holds = *m_orderHoldsEveryBlock;
        return ErrorCode::Ok();
    }
    holds = false;
    const CFunctionRecord* function = FindOnlyFunction(m_program);
    if (!function)
        return ErrorCode::Ok();
    const CFlowGraph& graph = *function->GetFlowGraph();
    // The order is a dense array and the blocks lie apart in memory, so the order sizes the table and the blocks are read in
    // one pass: a block's id must be in the order, and no other block may have it.
    const CArray<uint32_t>& order = graph.PostDominatorOrder();
    uint32_t idEnd = 0;
    for (const uint32_t id : order)
        idEnd = std::max(idEnd, id + 1);
    CArray<ORDER_MEMBERSHIP> stateOfId;
    TARN_TRY_ALLOC(stateOfId.Assign(idEnd, ORDER_MEMBERSHIP::ABSENT));
    for (const uint32_t id : order)
        stateOfId[id] = ORDER_MEMBERSHIP::IN_ORDER;
    holds = std::ranges::all_of(graph.Blocks(), [&](const CRefPtr<CBasicBlock>& block) {
        const uint32_t id = block->Id();
        if (id >= idEnd || stateOfId[id] != ORDER_MEMBERSHIP::IN_ORDER)
            return false;
        stateOfId[id] = ORDER_MEMBERSHIP::SEEN;
        return true;
    });
    m_orderHoldsEveryBlock = holds;
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::FindWhetherWalkMayCover(bool& covers)
{
    covers = false;
    if (m_isCallGraphMode || !FindOnlyFunction(m_program))
        return ErrorCode::Ok();
    // A structured program goes along its control tree, which needs the cover first, when the order misses a block.
    if (!m_program.IsStructured())
    {
        covers = true;
        return ErrorCode::Ok();
    }
    return FindWhetherOrderHoldsEveryBlock(covers);
}

bool CLivenessPass::CoversInWalk(const CBasicBlock& block)
{
    return StaysWithinCount(block) && m_canWalkRegisters;
}

ErrorCode CLivenessPass::SolveByRegisters(uint32_t registerCount, bool hasRelatedBlocks)
{
    CFunctionRecord& function = *FindOnlyFunction(m_program);
    CFlowGraph& graph = *function.GetFlowGraph();
    SFunctionSummaries& summaries = function.Summaries();
    TARN_TRY(summaries.entryLive.ResizeTo(registerCount));
    TARN_TRY(summaries.afterCallLive.ResizeTo(registerCount));
    ReleaseWalk();
    m_walkSummaries = &summaries;
    if (m_walkBuildsSummaries)
        TARN_TRY(EmptyLocalSummaries(summaries, registerCount));

    TARN_TRY(PrepareWalk(graph, registerCount));
    ErrorCode status = WalkBlocksInOrder();
    NoteUncoveredBlocks(graph, status);
    FinishWalkedBlocks(registerCount, hasRelatedBlocks, status);
    m_pendingHead.Clear();
    m_pendingNext.Clear();
    m_pendingNumber.Clear();
    m_walkMarks.Clear();
    m_isWalkQueued.Clear();
    m_walkQueue.Clear();
    TARN_TRY(status);
    if (m_mustCoverFirst)
    {
        ReleaseWalk();
        return ErrorCode::Ok();
    }
    if (m_walkBuildsSummaries)
    {
        for (const CSparseBitSet* set :
             {&summaries.localWrites, &summaries.localExtraWrites, &summaries.localReads, &summaries.localExtraReads})
            TARN_TRY(set->Status());
        m_summarizedFunction = &function;
    }
    else
        ReleaseWalk();

    const CBlockLiveness* entry = graph.GetEntry() ? FindBlockLiveness(*graph.GetEntry()) : nullptr;
    if (!entry || entry->liveIn == summaries.entryLive)
        return ErrorCode::Ok();
    summaries.entryLive.UnionWith(entry->liveIn);
    return summaries.entryLive.Status();
}

ErrorCode CLivenessPass::PrepareWalk(const CFlowGraph& graph, uint32_t registerCount)
{
    // The blocks of the post-dominator order, once each, from its last element, as the rounds of the fixed point take them.
    const CArray<uint32_t>& order = graph.PostDominatorOrder();
    uint32_t idEnd = 0;
    for (const uint32_t id : order)
        idEnd = std::max(idEnd, id + 1);
    m_walkBlocks.Clear();
    m_walkLiveness.Clear();
    TARN_TRY_ALLOC(m_walkIndexOfId.Assign(idEnd, g_cNone));
    for (uint32_t position = order.Size(); position-- > 0;)
    {
        const uint32_t id = order[position];
        if (m_walkIndexOfId[id] != g_cNone)
            continue;
        CBasicBlock* block = graph.FindBlockById(id);
        TARN_REQUIRE(block);
        m_walkIndexOfId[id] = m_walkBlocks.Size();
        TARN_TRY_ALLOC(m_walkBlocks.Append(block));
        CBlockLiveness* liveness = nullptr;
        TARN_TRY(GetLiveness(*block, liveness));
        TARN_TRY_ALLOC(m_walkLiveness.Append(liveness));
        liveness->isStale = false;
        TARN_TRY(liveness->liveIn.ResizeTo(registerCount));
        TARN_TRY(liveness->liveOut.ResizeTo(registerCount));
        if (!block->Markers().IsEmpty())
            TARN_TRY(liveness->liveInWithoutPhis.ResizeTo(registerCount));
    }
    const uint32_t blockCount = m_walkBlocks.Size();
    TARN_TRY_ALLOC(m_pendingHead.Assign(blockCount, g_cNone) && m_walkMarks.Assign(registerCount, 0) &&
                   m_removedCount.Assign(blockCount, 0));
    m_pendingNext.Clear();
    m_pendingNumber.Clear();
    m_walkStamp = 0;

    // Each block is walked once in the order; what that sends back to blocks already walked, along loops, is carried at
    // once, while those blocks are still near in memory. A block not walked yet takes what it is sent on its own walk.
    TARN_TRY_ALLOC(m_isWalkQueued.Assign(blockCount, 0));
    m_walkQueue.Clear();
    m_firstUnwalked = 0;
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::WalkBlocksInOrder()
{
    const uint32_t blockCount = m_walkBlocks.Size();
    ErrorCode status = ErrorCode::Ok();
    for (; m_firstUnwalked < blockCount && status.Succeeded() && !m_mustCoverFirst;)
    {
        status = WalkBlock(m_firstUnwalked++, true);
        while (status.Succeeded() && !m_mustCoverFirst && !m_walkQueue.IsEmpty())
        {
            const uint32_t index = m_walkQueue.PopBack();
            m_isWalkQueued[index] = 0;
            status = WalkBlock(index, false);
        }
    }
    return status;
}

void CLivenessPass::NoteUncoveredBlocks(const CFlowGraph& graph, const ErrorCode& status)
{
    // The blocks that the order leaves out are covered here; the walk has covered the others.
    if (m_coversInWalk)
    {
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            if (!status.Succeeded() || m_mustCoverFirst)
                break;
            const uint32_t id = block->Id();
            const uint32_t index = id < m_walkIndexOfId.Size() ? m_walkIndexOfId[id] : g_cNone;
            if (index != g_cNone && m_walkBlocks[index] == block.Get())
                continue;
            m_mustCoverFirst = !CoversInWalk(*block);
        }
    }
}

void CLivenessPass::FinishWalkedBlocks(uint32_t registerCount, bool hasRelatedBlocks, ErrorCode& status)
{
    const uint32_t blockCount = m_walkBlocks.Size();
    for (uint32_t index = 0; index < blockCount && status.Succeeded() && !m_mustCoverFirst; ++index)
    {
        CBasicBlock& block = *m_walkBlocks[index];
        CBlockLiveness& liveness = *m_walkLiveness[index];
        // The set below the phis is kept only where a phi is live.
        if (!block.Markers().IsEmpty() &&
            std::ranges::all_of(block.Markers(), [](const CIRInstruction* marker) { return marker->IsRemoved(); }))
            liveness.liveInWithoutPhis.Resize(0);
        if (hasRelatedBlocks && !block.Links().relatedBlocks.IsEmpty())
        {
            status = SizeRelatedSet(liveness, registerCount);
            if (status.Succeeded())
                status = UpdateRelatedSet(block, liveness);
        }
    }
}

ErrorCode CLivenessPass::PushWalked(uint32_t number)
{
    if (number >= m_walkMarks.Size() || m_walkMarks[number] == m_walkStamp)
        return ErrorCode::Ok();
    m_walkMarks[number] = m_walkStamp;
    return ErrorCode::Allocated(m_walked.Append(number));
}

void CLivenessPass::StartWalk()
{
    m_walked.Clear();
    if (++m_walkStamp != 0)
        return;
    std::ranges::fill(m_walkMarks, 0);
    m_walkStamp = 1;
}

ErrorCode CLivenessPass::AddLiveOut(uint32_t index, uint32_t number)
{
    CSparseBitSet& liveOut = m_walkLiveness[index]->liveOut;
    if (liveOut.Test(number))
        return ErrorCode::Ok();
    liveOut.Set(number);
    TARN_TRY_ALLOC(m_pendingNext.Append(m_pendingHead[index]) && m_pendingNumber.Append(number));
    m_pendingHead[index] = m_pendingNumber.Size() - 1;
    if (index < m_firstUnwalked && m_isWalkQueued[index] == 0)
    {
        TARN_TRY_ALLOC(m_walkQueue.Append(index));
        m_isWalkQueued[index] = 1;
    }
    return liveOut.Status();
}

ErrorCode CLivenessPass::WalkBlock(uint32_t index, bool isFirstVisit)
{
    CBasicBlock& block = *m_walkBlocks[index];
    CBlockLiveness& liveness = *m_walkLiveness[index];
    if (isFirstVisit && m_coversInWalk && !CoversInWalk(block))
    {
        m_mustCoverFirst = true;
        return ErrorCode::Ok();
    }
    StartWalk();
    for (uint32_t entry = m_pendingHead[index]; entry != g_cNone; entry = m_pendingNext[entry])
        TARN_TRY(PushWalked(m_pendingNumber[entry]));
    m_pendingHead[index] = g_cNone;

    const bool hasPhis = !block.Markers().IsEmpty();
    TARN_TRY(WalkInstructions(index, isFirstVisit));
    TARN_TRY(NoteNewLiveIn(liveness));
    return CarryLiveInToPredecessors(block, hasPhis);
}

void CLivenessPass::DropWritten(const CIRInstruction& instruction, bool marksExtra)
{
    CSparseBitSet& extra = m_program.ExtraOperandRegisters();
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (!destination.IsPresent())
            continue;
        for (uint32_t offset = 0; offset < RunLength(destination); ++offset)
            DropWalked(destination.Register() + offset);
    }
    for (uint32_t flag = 0; flag < instruction.GetFlagDestinationCount(); ++flag)
    {
        const SIROperand& destination = instruction.FlagDestination(flag);
        if (!destination.IsPresent())
            continue;
        DropWalked(destination.Register());
        if (marksExtra)
            extra.Set(destination.Register());
    }
}

ErrorCode CLivenessPass::WalkInstructions(uint32_t index, bool isFirstVisit)
{
    CBasicBlock& block = *m_walkBlocks[index];
    CBlockLiveness& liveness = *m_walkLiveness[index];
    CSparseBitSet& extra = m_program.ExtraOperandRegisters();
    const auto isWalked = [&](uint32_t number) { return IsWalked(number); };

    bool isBelowPhis = true;
    m_newBelowPhis.Clear();
    m_newPhis.Clear();
    for (CIRPosition position = block.end(); position != block.begin();)
    {
        CIRInstruction& instruction = *--position;
        const bool isPhi = IsPhiOpcode(instruction.Opcode());
        if (isPhi && isBelowPhis)
        {
            isBelowPhis = false;
            TARN_TRY(NoteLiveBelowPhis(liveness));
        }
        if (!isFirstVisit && !instruction.IsRemoved())
        {
            DropEarlierLive(instruction);
            continue;
        }
        if (!AnyResultLive(instruction, false, isWalked) && !AnyResultLive(instruction, true, isWalked) &&
            !(isFirstVisit && IsEssential(instruction)))
        {
            if (isFirstVisit)
            {
                instruction.MarkRemoved();
                ++m_removedCount[index];
            }
            continue;
        }
        if (!isFirstVisit)
            --m_removedCount[index];
        instruction.MarkRemoved(false);
        if (m_walkBuildsSummaries)
            AddToLocalSummaries(*m_walkSummaries, instruction);
        TARN_TRY(PushOperandsOfLive(instruction));
        if (isPhi)
            TARN_TRY_ALLOC(m_newPhis.Append(&instruction));
    }
    return extra.Status();
}

ErrorCode CLivenessPass::NoteLiveBelowPhis(CBlockLiveness& liveness)
{
    for (const uint32_t number : m_walked)
    {
        if (!IsWalked(number) || liveness.liveInWithoutPhis.Test(number))
            continue;
        liveness.liveInWithoutPhis.Set(number);
        TARN_TRY_ALLOC(m_newBelowPhis.Append(number));
    }
    return ErrorCode::Ok();
}

void CLivenessPass::DropEarlierLive(const CIRInstruction& instruction)
{
    // Live before this walk: what it reads is live above it already.
    DropWritten(instruction, false);
    for (const SIROperand& source : instruction.CountedSources())
    {
        if (!source.IsPresent())
            continue;
        for (uint32_t offset = 0; offset < RunLength(source); ++offset)
            DropWalked(source.Register() + offset);
    }
    for (const SIROperand& source : instruction.FlagSources())
    {
        if (source.IsPresent())
            DropWalked(source.Register());
    }
}

ErrorCode CLivenessPass::PushOperandsOfLive(const CIRInstruction& instruction)
{
    CSparseBitSet& extra = m_program.ExtraOperandRegisters();
    DropWritten(instruction, true);
    for (const SIROperand& source : instruction.CountedSources())
    {
        if (!source.IsPresent())
            continue;
        for (uint32_t offset = 0; offset < RunLength(source); ++offset)
            TARN_TRY(PushWalked(source.Register() + offset));
    }
    for (const SIROperand& source : instruction.FlagSources())
    {
        if (!source.IsPresent())
            continue;
        TARN_TRY(PushWalked(source.Register()));
        extra.Set(source.Register());
    }
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::NoteNewLiveIn(CBlockLiveness& liveness)
{
    m_newLiveIn.Clear();
    for (const uint32_t number : m_walked)
    {
        if (!IsWalked(number) || liveness.liveIn.Test(number))
            continue;
        liveness.liveIn.Set(number);
        TARN_TRY_ALLOC(m_newLiveIn.Append(number));
    }
    TARN_TRY(liveness.liveIn.Status());
    TARN_TRY(liveness.liveInWithoutPhis.Status());
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::CarryLiveInToPredecessors(CBasicBlock& block, bool hasPhis)
{
    // What an edge carries into a block with phis: what is live below them and is none of their results, and the sources
    // that the live phis take from that edge. The results are marked for the filter.
    if (hasPhis)
    {
        StartWalk();
        for (const CIRInstruction* marker : block.Markers())
        {
            for (const SIROperand& destination : marker->DestinationSlots())
            {
                if (!destination.IsPresent())
                    continue;
                for (uint32_t offset = 0; offset < RunLength(destination); ++offset)
                    TARN_TRY(PushWalked(destination.Register() + offset));
            }
        }
    }
    const CArray<CBasicBlock*>& predecessors = block.Links().predecessors;
    for (uint32_t edge = 0; edge < predecessors.Size(); ++edge)
    {
        const CBasicBlock* predecessor = predecessors[edge];
        const uint32_t id = predecessor->Id();
        const uint32_t target = id < m_walkIndexOfId.Size() ? m_walkIndexOfId[id] : g_cNone;
        if (target == g_cNone || m_walkBlocks[target] != predecessor)
            continue;
        if (!hasPhis)
        {
            for (const uint32_t number : m_newLiveIn)
                TARN_TRY(AddLiveOut(target, number));
            continue;
        }
        // A phi's source i comes from predecessor i; a predecessor on several edges takes its last.
        if (std::find(predecessors.begin() + edge + 1, predecessors.end(), predecessor) != predecessors.end())
            continue;
        for (const uint32_t number : m_newBelowPhis)
        {
            if (!IsWalked(number))
                TARN_TRY(AddLiveOut(target, number));
        }
        for (const CIRInstruction* phi : m_newPhis)
        {
            if (edge >= phi->GetSourceSlotCount() || !phi->Source(edge).IsPresent())
                continue;
            const SIROperand& source = phi->Source(edge);
            for (uint32_t offset = 0; offset < RunLength(source); ++offset)
                TARN_TRY(AddLiveOut(target, source.Register() + offset));
        }
    }
    return ErrorCode::Ok();
}

void CLivenessPass::AddToLocalSummaries(SFunctionSummaries& summaries, const CIRInstruction& instruction) const
{
    const auto addRun = [&](CSparseBitSet& set, const SIROperand& operand, bool isExtra) {
        if (!operand.IsPresent())
            return;
        for (uint32_t offset = 0; offset < (isExtra ? 1 : RunLength(operand)); ++offset)
            set.Set(operand.Register() + offset);
    };
    for (uint32_t destination = 0; destination < instruction.GetDestinationCount(); ++destination)
    {
        // A destination that always gets fresh registers of its own writes nothing that lives on.
        if (!instruction.QueryDestination(destination))
            addRun(summaries.localWrites, instruction.Destination(destination), false);
    }
    for (uint32_t destination = 0; destination < instruction.GetFlagDestinationCount(); ++destination)
        addRun(summaries.localExtraWrites, instruction.FlagDestination(destination), true);
    for (const SIROperand& source : instruction.CountedSources())
        addRun(summaries.localReads, source, false);
    for (const SIROperand& source : instruction.FlagSources())
        addRun(summaries.localExtraReads, source, true);
}

bool CLivenessPass::IsSummarizedByWalk(const CBasicBlock& block) const
{
    const uint32_t id = block.Id();
    const uint32_t index = id < m_walkIndexOfId.Size() ? m_walkIndexOfId[id] : g_cNone;
    return index != g_cNone && m_walkBlocks[index] == &block && m_removedCount[index] == 0;
}

void CLivenessPass::ReleaseWalk()
{
    m_summarizedFunction = nullptr;
    m_isSummarizedAlongTree = false;
    m_walkSummaries = nullptr;
    m_walkBlocks.Clear();
    m_walkLiveness.Clear();
    m_walkIndexOfId.Clear();
    m_removedCount.Clear();
}

} // namespace TARN
