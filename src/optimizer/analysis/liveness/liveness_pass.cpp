#include "optimizer/analysis/liveness/liveness_pass.h"

#include "ir/flow_queries.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"

#include <algorithm>

namespace TARN
{

namespace
{

/// Makes the set a copy of `live` when it differs; whether it did.
bool StoreIfChanged(CSparseBitSet& set, const CSparseBitSet& live)
{
    if (set == live)
        return false;
    set.Assign(live);
    return true;
}

void ForEachFunction(CAnalysisProgram& program, auto visit)
{
    for (const CRefPtr<CFunctionRecord>& record : program.FunctionRecords())
    {
        if (record && record->GetFlowGraph())
            visit(*record);
    }
}

} // namespace

void CLivenessPass::CoverBlock(const CBasicBlock& block, uint64_t& end)
{
    const auto cover = [&](const SIROperand& operand, uint32_t length) {
        if (operand.IsPresent())
            end = std::max<uint64_t>(end, uint64_t{operand.Register()} + length);
    };
    const auto coverInstruction = [&](const CIRInstruction& instruction) {
        if (!UsesRuns())
        {
            // Every operand is one register: the destination slots, flags included, and the source slots, likewise.
            for (const SIROperand& destination : instruction.DestinationSlots())
                cover(destination, 1);
            for (const SIROperand& source : instruction.SourceSlots())
                cover(source, 1);
            return;
        }
        for (const SIROperand& destination : instruction.Destinations())
            cover(destination, RunLength(destination));
        for (uint32_t index = 0; index < instruction.GetFlagDestinationCount(); ++index)
            cover(instruction.FlagDestination(index), 1);
        for (const SIROperand& source : instruction.CountedSources())
            cover(source, RunLength(source));
        for (const SIROperand& source : instruction.FlagSources())
            cover(source, 1);
    };
    for (const CIRInstruction& instruction : block.Instructions())
        coverInstruction(instruction);
    for (const CIRInstruction* marker : block.Markers())
        coverInstruction(*marker);
    // The finding is only ever cleared, so once it is clear no block need be asked.
    if (m_canWalkRegisters)
        NoteWalkability(block);
}

uint32_t CLivenessPass::CoverNamedRegisters(uint32_t registerCount)
{
    if (m_coveredCount != 0 || m_coversInWalk)
        return std::max(registerCount, m_coveredCount);
    m_canWalkRegisters = !m_isKnownUnwalkable;
    uint64_t end = registerCount;
    for (const CRefPtr<CFunctionRecord>& record : m_program.FunctionRecords())
    {
        if (!record || !record->GetFlowGraph())
            continue;
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            CoverBlock(*block, end);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(end, CSparseBitSet::MAX_SIZE));
}

ErrorCode CLivenessPass::Run(uint32_t registerCount, const SOptions& options)
{
    // Where the walk register by register may serve, it covers each block as it first walks it, while the block is near in
    // memory, and the run takes the count asked for; it starts again, with the cover found first, when the walk meets a
    // register beyond the count or a block that it does not suit; a structured program that it does not suit tries the walk
    // along the control tree first, which covers in the same way. The marks of the instructions reached need no undoing:
    // every solve rewrites each instruction's mark on its first pass over the block.
    m_orderHoldsEveryBlock.reset();
    bool coversInWalk = false;
    TARN_TRY(FindWhetherWalkMayCover(coversInWalk));
    if (coversInWalk)
    {
        m_canWalkRegisters = true;
        bool mustCoverFirst = false;
        ErrorCode status = RunCoveringInSolve(registerCount, options, mustCoverFirst);
        if (!mustCoverFirst || !status.Succeeded())
            return status;
        // The walk stopped at the block that it found unsuited, before changing anything in it: that block is unsuited still.
        m_isKnownUnwalkable = !m_canWalkRegisters;
        // A structured program then goes along its control tree, which covers each block as it first transfers it, as the
        // walk did; only a register beyond the count makes it start again.
        if (m_isKnownUnwalkable && m_program.IsStructured())
        {
            status = RunCoveringInSolve(registerCount, options, mustCoverFirst);
            if (!mustCoverFirst || !status.Succeeded())
            {
                m_isKnownUnwalkable = false;
                return status;
            }
        }
    }
    registerCount = CoverNamedRegisters(registerCount);
    m_isKnownUnwalkable = false;
    // Purging and the entry definitions name no register that the solve did not see.
    m_coveredCount = registerCount;
    const ErrorCode status = RunSteps(registerCount, options);
    m_coveredCount = 0;
    return status;
}

ErrorCode CLivenessPass::RunCoveringInSolve(uint32_t registerCount, const SOptions& options, bool& mustCoverFirst)
{
    m_coversInWalk = true;
    m_coveredCount = static_cast<uint32_t>(std::min<uint64_t>(registerCount, CSparseBitSet::MAX_SIZE));
    const ErrorCode status = RunSteps(m_coveredCount, options);
    mustCoverFirst = m_mustCoverFirst;
    m_coversInWalk = false;
    m_mustCoverFirst = false;
    m_coveredCount = 0;
    return status;
}

bool CLivenessPass::StaysWithinCount(const CBasicBlock& block)
{
    uint64_t end = m_coveredCount;
    CoverBlock(block, end);
    return std::min<uint64_t>(end, CSparseBitSet::MAX_SIZE) == m_coveredCount;
}

void CLivenessPass::CoverUntransferredBlocks()
{
    ForEachFunction(m_program, [&](CFunctionRecord& function) {
        for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
        {
            if (m_mustCoverFirst)
                return;
            const CBlockLiveness* liveness = FindBlockLiveness(*block);
            if (!liveness || !liveness->isTransferred)
                m_mustCoverFirst = !StaysWithinCount(*block);
        }
    });
}

ErrorCode CLivenessPass::RunSteps(uint32_t registerCount, const SOptions& options)
{
    if (options.computesKillSummaries)
        TARN_TRY(ComputeKillSummaries(registerCount));
    // The entry definitions take the origin of what is first in the block, so the dead go before them. Without them, the walk
    // of the summaries, which passes every instruction in the order of the purge, takes the dead out on its way; a walk
    // register by register builds the summaries as it goes, and leaves that walk only the blocks with something to purge.
    const bool purgesInSummaries = options.computesTransitiveSummaries && !options.definesEntryLiveIns;
    m_walkBuildsSummaries = purgesInSummaries;
    // Every exact method finds the one least fixed point; the walk register by register is the cheapest where it applies.
    bool walksTree = m_program.IsStructured();
    if (walksTree && CanWalkRegisters())
    {
        bool holdsEveryBlock = false;
        TARN_TRY(FindWhetherOrderHoldsEveryBlock(holdsEveryBlock));
        walksTree = !holdsEveryBlock;
    }
    ErrorCode status = walksTree ? SolveControlTrees(registerCount, options.hasRelatedBlocks)
                                 : SolveAllFunctions(registerCount, options.hasRelatedBlocks);
    m_walkBuildsSummaries = false;
    if (status.Succeeded() && m_mustCoverFirst)
    {
        ReleaseWalk();
        return ErrorCode::Ok();
    }
    if (status.Succeeded() && purgesInSummaries)
        status = BuildAllSummaries(registerCount, true);
    ReleaseWalk();
    TARN_TRY(status);
    if (purgesInSummaries)
        return ErrorCode::Ok();
    PurgeDeadInstructions();
    if (options.definesEntryLiveIns)
        TARN_TRY(DefineEntryLiveIns(options.baseNumber));
    if (options.computesTransitiveSummaries)
        TARN_TRY(BuildAllSummaries(registerCount, false));
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::GetLiveness(CBasicBlock& block, CBlockLiveness*& liveness)
{
    liveness = FindBlockLiveness(block);
    if (liveness)
        return ErrorCode::Ok();
    CRefPtr<CBlockLiveness> made = MakeRef<CBlockLiveness>(m_program.SetOwner());
    TARN_TRY_ALLOC(made);
    liveness = made.Get();
    block.SetAnalysisData(std::move(made));
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::FindCallee(const CIRInstruction& call, CFunctionRecord*& callee) const
{
    // A call to a function that has no record cannot be summarised.
    callee = m_program.FindSubroutineById(GetCalleeId(call));
    return TARN_CHECK(callee != nullptr);
}

void CLivenessPass::ResetLivenessSets(CFunctionRecord& function, bool resetsRoundSets, bool resetsRelatedSets)
{
    SFunctionSummaries& summaries = function.Summaries();
    for (CSparseBitSet* set :
         {&summaries.entryLive, &summaries.afterCallLive, &summaries.roundEntry[0], &summaries.roundEntry[1]})
        set->Resize(0);
    function.ReturnSites().Clear();
    for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
    {
        CBlockLiveness* liveness = FindBlockLiveness(*block);
        if (!liveness)
            continue;
        for (CSparseBitSet* set : {&liveness->liveIn, &liveness->liveOut, &liveness->liveInWithoutPhis})
            set->Resize(0);
        liveness->isTransferred = false;
        if (resetsRelatedSets)
            liveness->related.Resize(0);
        if (resetsRoundSets && liveness->rounds)
        {
            SRoundLiveness& rounds = *liveness->rounds;
            for (CSparseBitSet* set : {&rounds.liveIn[0], &rounds.liveIn[1], &rounds.liveOut[0], &rounds.liveOut[1]})
                set->Resize(0);
        }
    }
}

ErrorCode CLivenessPass::StartSolve(uint32_t registerCount, CSparseBitSet& live)
{
    CSparseBitSet& extra = m_program.ExtraOperandRegisters();
    extra.Resize(0);
    TARN_TRY(extra.ResizeTo(registerCount));
    TARN_TRY(live.ResizeTo(registerCount));
    // The records of a large program lie far apart: the sets of the call-graph rounds, which only that mode fills, and the
    // related sets, which only blocks with related blocks fill, are read only when a solve may have left members in them.
    const bool resetsRoundSets = m_program.MayHoldRoundSets();
    const bool resetsRelatedSets = m_program.MayHoldRelatedSets();
    ForEachFunction(m_program,
                    [&](CFunctionRecord& function) { ResetLivenessSets(function, resetsRoundSets, resetsRelatedSets); });
    m_program.SetMayHoldRoundSets(m_isCallGraphMode);
    m_program.SetMayHoldRelatedSets(false);
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::SolveAllFunctions(uint32_t registerCount, bool hasRelatedBlocks)
{
    registerCount = CoverNamedRegisters(registerCount);
    CSparseBitSet live;
    TARN_TRY(StartSolve(registerCount, live));
    // The least fixed point is one whichever way it is found; where the program allows, it is found register by register.
    if (!m_isCallGraphMode && CanWalkRegisters())
        return SolveByRegisters(registerCount, hasRelatedBlocks);
    ErrorCode status = ErrorCode::Ok();
    if (m_isCallGraphMode)
        ForEachFunction(m_program, [&](CFunctionRecord& function) {
            if (status.Succeeded())
                status = CollectReturnSites(*function.GetFlowGraph());
        });
    const auto sweep = [&](bool withRelated, bool& changed) {
        ForEachFunction(m_program, [&](CFunctionRecord& function) {
            if (status.Succeeded())
                status = SolveFunction(
                    {function, *function.GetFlowGraph(), live, registerCount, withRelated, function.IsMainFunction()}, changed);
        });
    };
    for (bool changed = true; changed && status.Succeeded();)
    {
        changed = false;
        sweep(false, changed);
    }
    if (hasRelatedBlocks && status.Succeeded())
    {
        bool ignored = false;
        sweep(true, ignored);
    }
    if (m_isCallGraphMode)
        ForEachFunction(m_program, [&](CFunctionRecord& function) { ReleaseRoundSets(function); });
    return status;
}

ErrorCode CLivenessPass::SolveFunction(const SSolve& solve, bool& outerChanged)
{
    SFunctionSummaries& summaries = solve.function.Summaries();
    if (m_isCallGraphMode)
    {
        TARN_TRY(summaries.roundEntry[0].ResizeTo(solve.registerCount));
        TARN_TRY(summaries.roundEntry[1].ResizeTo(solve.registerCount));
    }
    else
    {
        TARN_TRY(summaries.entryLive.ResizeTo(solve.registerCount));
        TARN_TRY(summaries.afterCallLive.ResizeTo(solve.registerCount));
    }

    // Backwards from the exits: the post-dominator order from its last element.
    const CArray<uint32_t>& order = solve.graph.PostDominatorOrder();
    // After the first round only the blocks marked stale are transferred. Without related sets and rounds those are the
    // blocks that the marks of the positions name, so the later rounds go by the marks and look at no other block.
    bool goesByMarks = !m_isCallGraphMode && !solve.hasRelatedBlocks;
    m_positionOfId.Clear();
    m_isStaleAt.Clear();
    m_orderBlocks.Clear();
    if (goesByMarks)
    {
        uint32_t idEnd = 0;
        for (const uint32_t id : order)
            idEnd = std::max(idEnd, id + 1);
        TARN_TRY_ALLOC(m_positionOfId.Assign(idEnd, UINT32_MAX) && m_isStaleAt.Assign(order.Size(), 0) &&
                       m_orderBlocks.Assign(order.Size(), nullptr));
        // A block twice in the order would need a mark for each place: such an order goes by the blocks' own marks.
        for (uint32_t index = 0; index < order.Size() && goesByMarks; ++index)
        {
            goesByMarks = m_positionOfId[order[index]] == UINT32_MAX;
            m_positionOfId[order[index]] = index;
        }
        if (!goesByMarks)
            m_positionOfId.Clear();
    }
    constexpr uint32_t cMaxRounds = 12;
    uint32_t rounds = 0;
    for (bool innerChanged = true, isFirstRound = true; innerChanged; isFirstRound = false)
    {
        innerChanged = false;
        // The three-round mode has no guarantee of settling; it gives up rather than loop.
        if (m_isCallGraphMode && ++rounds > cMaxRounds)
            return ErrorCode(0);
        for (uint32_t index = order.Size(); index-- > 0;)
        {
            if (goesByMarks && !isFirstRound)
            {
                if (m_isStaleAt[index] == 0)
                    continue;
                m_isStaleAt[index] = 0;
                TARN_TRY(TransferBlock(solve, *m_orderBlocks[index], innerChanged, outerChanged));
                continue;
            }
            CBasicBlock* block = solve.graph.FindBlockById(order[index]);
            TARN_REQUIRE(block);
            if (goesByMarks)
            {
                m_orderBlocks[index] = block;
                m_isStaleAt[index] = 0;
            }
            if (m_isCallGraphMode)
                TARN_TRY(TransferBlockRounds(solve, *block, innerChanged));
            else if (isFirstRound || NeedsTransfer(solve, *block))
                TARN_TRY(TransferBlock(solve, *block, innerChanged, outerChanged));
        }
    }
    m_positionOfId.Clear();
    m_isStaleAt.Clear();
    m_orderBlocks.Clear();
    if (m_isCallGraphMode)
        return UpdateRoundSummaries(solve, outerChanged);

    const CBlockLiveness* entry = solve.graph.GetEntry() ? FindBlockLiveness(*solve.graph.GetEntry()) : nullptr;
    if (!entry || entry->liveIn == summaries.entryLive)
        return ErrorCode::Ok();
    summaries.entryLive.UnionWith(entry->liveIn);
    TARN_TRY(summaries.entryLive.Status());
    outerChanged = outerChanged || !solve.isMain;
    return ErrorCode::Ok();
}

bool CLivenessPass::NeedsTransfer(const SSolve& solve, const CBasicBlock& block)
{
    // Related sets read the live-in sets of blocks that need not be successors. What the exit of a subroutine reads, what
    // is live after its calls, can grow in the middle of a round; that asks for another sweep over the functions, and each
    // sweep starts with a whole round.
    const CBlockLiveness* liveness = FindBlockLiveness(block);
    return !liveness || liveness->isStale || solve.hasRelatedBlocks;
}

void CLivenessPass::MarkPredecessorsStale(const CBasicBlock& block)
{
    for (const CBasicBlock* predecessor : block.Links().predecessors)
    {
        if (CBlockLiveness* liveness = FindBlockLiveness(*predecessor))
        {
            liveness->isStale = true;
            const uint32_t id = predecessor->Id();
            if (id < m_positionOfId.Size() && m_positionOfId[id] != UINT32_MAX)
                m_isStaleAt[m_positionOfId[id]] = 1;
        }
    }
}

ErrorCode CLivenessPass::SizeRelatedSet(CBlockLiveness& liveness, uint32_t registerCount)
{
    m_program.SetMayHoldRelatedSets(true);
    return liveness.related.ResizeTo(registerCount);
}

ErrorCode CLivenessPass::UpdateRelatedSet(CBasicBlock& block, CBlockLiveness& liveness)
{
    liveness.related.ClearAll();
    const CArray<CBasicBlock*>& related = block.Links().relatedBlocks;
    if (!related.IsEmpty())
        m_program.SetMayHoldRelatedSets(true);
    for (uint32_t index = related.Size(); index-- > 0;)
    {
        if (const CBlockLiveness* other = FindBlockLiveness(*related[index]))
            liveness.related.UnionWith(other->liveIn);
    }
    return liveness.related.Status();
}

ErrorCode CLivenessPass::TransferBlock(const SSolve& solve, CBasicBlock& block, bool& innerChanged, bool& outerChanged)
{
    CBlockLiveness* liveness = nullptr;
    TARN_TRY(GetLiveness(block, liveness));
    // Covered on its first transfer, while the block is near in memory; once a block has named a register beyond the count,
    // the solve is done again with the cover found first, and nothing more is transferred.
    if (m_coversInWalk && !liveness->isTransferred && !m_mustCoverFirst)
        m_mustCoverFirst = !StaysWithinCount(block);
    if (m_mustCoverFirst)
        return ErrorCode::Ok();
    liveness->isStale = false;
    // An instruction found live mostly stays live within a solve, so it goes into the summaries once, on the first transfer
    // that finds it live. Each transfer leaves every instruction's mark as it found it; one that a later transfer finds dead
    // after an earlier found it live (a write that does not make it live kills once another result does) is in the
    // summaries already, which are then built afterwards from the marks that the solve leaves.
    const bool isFirstTransfer = !liveness->isTransferred;
    liveness->isTransferred = true;
    liveness->removedCount = 0;
    TARN_TRY(liveness->liveIn.ResizeTo(solve.registerCount));
    TARN_TRY(liveness->liveOut.ResizeTo(solve.registerCount));
    const bool keepsRelated = solve.hasRelatedBlocks && !block.Links().relatedBlocks.IsEmpty();
    if (keepsRelated)
        TARN_TRY(SizeRelatedSet(*liveness, solve.registerCount));

    CSparseBitSet& live = solve.live;
    TARN_TRY(ComputeLiveOut(solve, block, live));
    live.CollapseUniform();
    liveness->liveOut.Assign(live);
    TARN_TRY(liveness->liveOut.Status());

    CSparseBitSet scratch(&live);
    CSparseBitSet withoutPhis(&live);
    bool hasPassedPhis = false;
    for (CIRPosition position = block.end(); position != block.begin();)
    {
        CIRInstruction& instruction = *--position;
        if (IsDead(instruction, live))
        {
            m_treeBuildsSummaries = m_treeBuildsSummaries && (isFirstTransfer || instruction.IsRemoved());
            instruction.MarkRemoved();
            ++liveness->removedCount;
            continue;
        }
        if (m_treeBuildsSummaries && (isFirstTransfer || instruction.IsRemoved()))
            AddToLocalSummaries(solve.function.Summaries(), instruction);
        TARN_TRY(
            TransferWithoutPhis(instruction, live, withoutPhis, hasPassedPhis, scratch, solve.registerCount, outerChanged, true));
        TARN_TRY(KillDefinitions(instruction, live, scratch, solve.registerCount, outerChanged, true));
        TARN_TRY(AddUses(instruction, live, true));
        // Marked in an earlier round, it comes back once its result is read.
        instruction.MarkRemoved(false);
    }
    TARN_TRY(live.Status());
    bool entryChanged = false;
    if (hasPassedPhis)
        TARN_TRY(StoreLiveInWithoutPhis(*liveness, withoutPhis, entryChanged));
    if (keepsRelated)
        TARN_TRY(UpdateRelatedSet(block, *liveness));
    if (StoreIfChanged(liveness->liveIn, live))
    {
        entryChanged = true;
        TARN_TRY(liveness->liveIn.Status());
    }
    if (entryChanged)
    {
        innerChanged = true;
        MarkPredecessorsStale(block);
    }
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::TransferWithoutPhis(const CIRInstruction& instruction, const CSparseBitSet& live,
                                             CSparseBitSet& withoutPhis, bool& hasPassedPhis, CSparseBitSet& scratch,
                                             uint32_t registerCount, bool& outerChanged, bool callsThroughSummaries)
{
    // The walk meets the phis from the bottom up; what is live below them carries on upwards, past them, through the rest.
    if (IsPhiOpcode(instruction.Opcode()))
    {
        if (hasPassedPhis)
            return ErrorCode::Ok();
        TARN_TRY(withoutPhis.ResizeTo(registerCount));
        withoutPhis.Assign(live);
        hasPassedPhis = true;
        return withoutPhis.Status();
    }
    if (!hasPassedPhis)
        return ErrorCode::Ok();
    TARN_TRY(KillDefinitions(instruction, withoutPhis, scratch, registerCount, outerChanged, callsThroughSummaries));
    return AddUses(instruction, withoutPhis, callsThroughSummaries);
}

ErrorCode CLivenessPass::StoreLiveInWithoutPhis(CBlockLiveness& liveness, const CSparseBitSet& withoutPhis, bool& innerChanged)
{
    // The live-in set can stay the same while this grows: a register that a phi reads for one edge and the block reads
    // again below the phis becomes live out of the other predecessors too.
    TARN_TRY(liveness.liveInWithoutPhis.ResizeTo(withoutPhis.Size()));
    if (StoreIfChanged(liveness.liveInWithoutPhis, withoutPhis))
    {
        innerChanged = true;
        TARN_TRY(liveness.liveInWithoutPhis.Status());
    }
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::AddSuccessorLiveIn(CBasicBlock& block, CBasicBlock& successor, const CSparseBitSet& successorLiveIn,
                                            CSparseBitSet& live, bool replaces)
{
    // An empty set united with another is a copy of it; copied, the set keeps its blocks instead of giving them back first.
    const auto take = [&](const CSparseBitSet& other) {
        if (replaces && other.Size() == live.Size())
            live.Assign(other);
        else
        {
            if (replaces)
                live.ClearAll();
            live.UnionWith(other);
        }
    };
    const CBlockLiveness* after = FindBlockLiveness(successor);
    if (successor.Markers().IsEmpty() || !after || after->liveInWithoutPhis.Size() != live.Size())
    {
        take(successorLiveIn);
        return live.Status();
    }
    // A phi's source i comes from predecessor i.
    uint32_t edge = 0;
    for (uint32_t index = successor.GetPredecessorCount(); index-- > 0;)
    {
        if (successor.GetPredecessor(index) == &block)
        {
            edge = index;
            break;
        }
    }
    // What is live out of this block for the edge: what the successor needs with its phis left out, less their results,
    // which are written at the top of the successor, and with what the phis read for this edge. What the phis read for
    // the other edges is not live here unless the successor reads it again. A result that is already live here, e.g. from an
    // earlier successor, stays.
    m_withdrawn.Clear();
    for (const CIRInstruction* marker : successor.Markers())
    {
        for (const SIROperand& destination : marker->DestinationSlots())
        {
            if (!destination.IsPresent())
                continue;
            for (uint32_t offset = 0; offset < RunLength(destination); ++offset)
            {
                if (replaces || !live.Test(destination.Register() + offset))
                    TARN_TRY_ALLOC(m_withdrawn.Append(destination.Register() + offset));
            }
        }
    }
    take(after->liveInWithoutPhis);
    for (const uint32_t number : m_withdrawn)
        live.Clear(number);
    // A phi whose result nothing reads reads nothing either; it comes back, with its sources, once its result is live.
    for (const CIRInstruction* marker : successor.Markers())
    {
        if (marker->IsRemoved() || edge >= marker->GetSourceSlotCount() || !marker->Source(edge).IsPresent())
            continue;
        const SIROperand& source = marker->Source(edge);
        for (uint32_t offset = 0; offset < RunLength(source); ++offset)
            live.Set(source.Register() + offset);
    }
    return live.Status();
}

ErrorCode CLivenessPass::ComputeLiveOut(const SSolve& solve, CBasicBlock& block, CSparseBitSet& live)
{
    // The first contribution is copied in place rather than united into an emptied set, which keeps the set's blocks.
    bool isEmpty = true;
    if (!solve.isMain && &block == solve.graph.GetExit())
    {
        live.Assign(solve.function.Summaries().afterCallLive);
        isEmpty = false;
    }
    for (CBasicBlock* successor : block.Links().successors)
    {
        const CBlockLiveness* liveness = FindBlockLiveness(*successor);
        if (!liveness || liveness->liveIn.Size() != live.Size())
            continue;
        if (isEmpty && successor->Markers().IsEmpty())
            live.Assign(liveness->liveIn);
        else
            TARN_TRY(AddSuccessorLiveIn(block, *successor, liveness->liveIn, live, isEmpty));
        isEmpty = false;
    }
    if (isEmpty)
        live.ClearAll();
    return live.Status();
}

bool CLivenessPass::IsDead(const CIRInstruction& instruction, const CSparseBitSet& live) const
{
    return !ResultsLive(instruction, live, false) && !ResultsLive(instruction, live, true) && !IsEssential(instruction);
}

bool CLivenessPass::IsEssential(const CIRInstruction& instruction)
{
    // A result left in the accumulator is read by the instructions after it, which no live set records.
    return instruction.WritesAccumulator() || instruction.IsLoopInstruction() || instruction.HasSideEffects() ||
           IsAnyOf(instruction.Kind(), IR_KIND::LABEL, IR_KIND::NOP) || instruction.IsKeepFlagSet();
}

ErrorCode CLivenessPass::KillDefinitions(const CIRInstruction& instruction, CSparseBitSet& live, CSparseBitSet& scratch,
                                         uint32_t registerCount, bool& outerChanged, bool callsThroughSummaries)
{
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (!destination.IsPresent())
            continue;
        for (uint32_t offset = 0; offset < RunLength(destination); ++offset)
            live.Clear(destination.Register() + offset);
    }
    CSparseBitSet& extra = m_program.ExtraOperandRegisters();
    for (uint32_t index = 0; index < instruction.GetFlagDestinationCount(); ++index)
    {
        const SIROperand& destination = instruction.FlagDestination(index);
        if (!destination.IsPresent())
            continue;
        live.Clear(destination.Register());
        extra.Set(destination.Register());
    }
    if (callsThroughSummaries && !m_isCallGraphMode && instruction.IsSubroutineCall())
    {
        CFunctionRecord* callee = nullptr;
        TARN_TRY(FindCallee(instruction, callee));
        SFunctionSummaries& summaries = callee->Summaries();
        TARN_TRY(scratch.ResizeTo(registerCount));
        scratch.Assign(summaries.afterCallLive);
        scratch.UnionWith(live);
        TARN_TRY(scratch.Status());
        if (scratch.IsNotEqual(summaries.afterCallLive))
        {
            summaries.afterCallLive.Assign(scratch);
            outerChanged = true;
        }
        live.SubtractWith(summaries.kill);
        TARN_TRY(summaries.afterCallLive.Status());
    }
    TARN_TRY(extra.Status());
    return live.Status();
}

ErrorCode CLivenessPass::AddUses(const CIRInstruction& instruction, CSparseBitSet& live, bool callsThroughSummaries)
{
    for (const SIROperand& source : instruction.CountedSources())
    {
        if (!source.IsPresent())
            continue;
        for (uint32_t offset = 0; offset < RunLength(source); ++offset)
            live.Set(source.Register() + offset);
    }
    CSparseBitSet& extra = m_program.ExtraOperandRegisters();
    for (const SIROperand& source : instruction.FlagSources())
    {
        if (!source.IsPresent())
            continue;
        live.Set(source.Register());
        extra.Set(source.Register());
    }
    if (callsThroughSummaries && !m_isCallGraphMode && instruction.IsSubroutineCall())
    {
        CFunctionRecord* callee = nullptr;
        TARN_TRY(FindCallee(instruction, callee));
        live.UnionWith(callee->Summaries().entryLive);
    }
    TARN_TRY(extra.Status());
    return live.Status();
}

void CLivenessPass::PurgeDeadInstructions()
{
    ForEachFunction(m_program, [](CFunctionRecord& function) {
        const std::span<const CRefPtr<CBasicBlock>> blocks = function.GetFlowGraph()->Blocks();
        for (size_t index = blocks.size(); index-- > 0;)
            blocks[index]->PurgeRemovedInstructions();
    });
}

ErrorCode CLivenessPass::DefineEntryLiveIns(uint32_t baseNumber)
{
    CFunctionRecord* main = m_program.FunctionRecords().IsEmpty() ? nullptr : m_program.FunctionRecords()[0].Get();
    if (!main || !main->GetFlowGraph())
        return ErrorCode::Ok();
    CFlowGraph& graph = *main->GetFlowGraph();
    const CSparseBitSet& extra = m_program.ExtraOperandRegisters();
    for (uint32_t index = graph.GetBlockCount(); index-- > 0;)
    {
        CBasicBlock& block = *graph.GetBlock(index);
        CBlockLiveness* liveness = FindBlockLiveness(block);
        if (block.GetPredecessorCount() != 0 || !liveness)
            continue;
        const bool isProgramEntry = &block == graph.GetEntry() && main->IsMainFunction();
        for (uint32_t number = liveness->liveIn.FindNextSet(0); number < liveness->liveIn.Size();
             number = liveness->liveIn.FindNextSet(number + 1))
        {
            const bool isExtra = extra.Test(number);
            // The payload below the base arrives with the thread.
            if (!isExtra && isProgramEntry && number < baseNumber)
                continue;
            CRefPtr<CIRRegisterMarkerInstruction> marker;
            TARN_TRY(
                CreateRegisterMarkerInstruction(marker, block.Pool(), isExtra ? IR_OPCODE::UNDEF_FLAG : IR_OPCODE::UNDEF, 1));
            (isExtra ? marker->FlagDestination(0) : marker->Destination(0)).SetRegister(number);
            liveness->liveIn.Clear(number);
            if (block.GetFirstInstruction())
                marker->SetOrigin(block.GetFirstInstruction()->Origin());
            TARN_TRY(block.InsertInstructionBefore(block.begin(), std::move(marker)));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
