// The call-graph mode of liveness: every block is solved three times. Round 0 takes everything as live where a function ends,
// so a function's entry set holds what passes through it untouched or is read; round 1 takes nothing as live there, so the
// entry set holds what it reads before writing; round 2 is the real liveness, in which a call's live-out comes from its return
// site through the callee's two entry sets.
#include "ir/flow_queries.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/liveness_pass.h"

namespace TARN
{

namespace
{

constexpr uint32_t g_cRealRound = 2;
/// What a block without round sets has in their place.
const CSparseBitSet g_cNoRoundSet;

/// The block's live-in set of a round; null before its first transfer.
const CSparseBitSet* RoundLiveIn(const CBasicBlock* block, uint32_t round)
{
    const CBlockLiveness* liveness = block ? FindBlockLiveness(*block) : nullptr;
    if (!liveness)
        return nullptr;
    return round == g_cRealRound ? &liveness->liveIn : &liveness->RoundLiveIn(round);
}

/// The last subroutine call of the block.
const CIRInstruction* FindCall(const CBasicBlock& block)
{
    for (CIRPosition position = block.end(); position != block.begin();)
    {
        if ((--position)->IsSubroutineCall())
            return &*position;
    }
    return nullptr;
}

} // namespace

const CSparseBitSet& CBlockLiveness::RoundLiveIn(uint32_t round) const
{
    return rounds ? rounds->liveIn[round] : g_cNoRoundSet;
}

ErrorCode CLivenessPass::CollectReturnSites(CFlowGraph& graph)
{
    const CArray<uint32_t>& order = graph.PostDominatorOrder();
    for (uint32_t index = order.Size(); index-- > 0;)
    {
        CBasicBlock* block = graph.FindBlockById(order[index]);
        if (!block || !block->Contents().holdsCall)
            continue;
        const CIRInstruction* call = FindCall(*block);
        if (!call)
        {
            block->Contents().holdsCall = false;
            continue;
        }
        CFunctionRecord* callee = nullptr;
        TARN_TRY(FindCallee(*call, callee));
        if (CBasicBlock* returnSite = block->GetSuccessor(0))
            TARN_TRY_ALLOC(callee->ReturnSites().PushBack(returnSite));
    }
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::ComputeRoundLiveOut(const SSolve& solve, CBasicBlock& block, uint32_t round, CSparseBitSet& live)
{
    live.ClearAll();
    const CIRInstruction* last = block.GetLastInstruction();
    const bool isExitLike = &block == solve.graph.GetExit() || (last && last->Opcode() == IR_OPCODE::RETURN_ROUTINE);
    if (round == 0 && isExitLike)
        live.SetRange(0, live.Size());

    const auto passThrough = [&](const CSparseBitSet* after, const CSparseBitSet& untouched, const CSparseBitSet& read) {
        if (after)
            live.Assign(*after);
        else
            live.ClearAll();
        live.IntersectWith(untouched);
        if (round > 0)
            live.UnionWith(read);
    };
    if (block.Contents().holdsCall)
    {
        const CIRInstruction* call = FindCall(block);
        TARN_REQUIRE(call);
        CFunctionRecord* callee = nullptr;
        TARN_TRY(FindCallee(*call, callee));
        const SFunctionSummaries& summaries = callee->Summaries();
        passThrough(RoundLiveIn(block.GetSuccessor(0), round), summaries.roundEntry[0], summaries.roundEntry[1]);
    }
    else if (block.Contents().holdsRoutineCall)
    {
        const CBlockLiveness* routine = block.GetSuccessor(0) ? FindBlockLiveness(*block.GetSuccessor(0)) : nullptr;
        TARN_REQUIRE(routine);
        passThrough(RoundLiveIn(block.Links().returnBlock, round), routine->RoundLiveIn(0), routine->RoundLiveIn(1));
    }
    else if (round == g_cRealRound || !isExitLike)
    {
        for (CBasicBlock* successor : block.Links().successors)
        {
            const CSparseBitSet* liveIn = RoundLiveIn(successor, round);
            if (!liveIn)
                continue;
            if (round == g_cRealRound)
                TARN_TRY(AddSuccessorLiveIn(block, *successor, *liveIn, live));
            else
                live.UnionWith(*liveIn);
        }
    }
    if (round == g_cRealRound && isExitLike && !solve.isMain)
    {
        for (const CBasicBlock* site : solve.function.ReturnSites())
        {
            if (const CSparseBitSet* liveIn = RoundLiveIn(site, round))
                live.UnionWith(*liveIn);
        }
    }
    CBlockLiveness& liveness = *FindBlockLiveness(block);
    // The block's round sets were made before its rounds began.
    (round == g_cRealRound ? liveness.liveOut : liveness.rounds->liveOut[round]).Assign(live);
    return live.Status();
}

ErrorCode CLivenessPass::TransferBlockRounds(const SSolve& solve, CBasicBlock& block, bool& innerChanged)
{
    CBlockLiveness* liveness = nullptr;
    TARN_TRY(GetLiveness(block, liveness));
    if (!liveness->rounds)
    {
        liveness->rounds = MakeOwned<SRoundLiveness>(m_program.SetOwner());
        TARN_TRY_ALLOC(liveness->rounds);
    }
    SRoundLiveness& rounds = *liveness->rounds;
    for (CSparseBitSet* set :
         {&rounds.liveIn[0], &rounds.liveOut[0], &rounds.liveIn[1], &rounds.liveOut[1], &liveness->liveIn, &liveness->liveOut})
    {
        set->Resize(solve.registerCount);
        TARN_TRY_ALLOC(set->HasSize(solve.registerCount));
    }
    const bool keepsRelated = solve.hasRelatedBlocks && !block.Links().relatedBlocks.IsEmpty();
    if (keepsRelated)
    {
        TARN_TRY(SizeRelatedSet(*liveness, solve.registerCount));
    }

    CSparseBitSet& live = solve.live;
    CSparseBitSet scratch(&live);
    bool ignored = false;
    for (uint32_t round = 0; round <= g_cRealRound; ++round)
    {
        TARN_TRY(ComputeRoundLiveOut(solve, block, round, live));
        // Only the real round's edges take their phi sources one by one.
        CSparseBitSet withoutPhis(&live);
        bool hasPassedPhis = false;
        for (CIRPosition position = block.end(); position != block.begin();)
        {
            CIRInstruction& instruction = *--position;
            // Only the real round decides what is dead.
            if (round == g_cRealRound && IsDead(instruction, live))
            {
                instruction.MarkRemoved();
                continue;
            }
            if (round == g_cRealRound)
                TARN_TRY(TransferWithoutPhis(instruction, live, withoutPhis, hasPassedPhis, scratch, solve.registerCount, ignored,
                                             false));
            TARN_TRY(KillDefinitions(instruction, live, scratch, solve.registerCount, ignored, false));
            TARN_TRY(AddUses(instruction, live, false));
            if (round == g_cRealRound)
                instruction.MarkRemoved(false);
        }
        if (hasPassedPhis)
            TARN_TRY(StoreLiveInWithoutPhis(*liveness, withoutPhis, innerChanged));
        CSparseBitSet& liveIn = round == g_cRealRound ? liveness->liveIn : rounds.liveIn[round];
        if (liveIn != live)
        {
            liveIn.Assign(live);
            TARN_TRY(liveIn.Status());
            innerChanged = innerChanged || round == g_cRealRound;
        }
    }
    if (keepsRelated)
        TARN_TRY(UpdateRelatedSet(block, *liveness));
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::UpdateRoundSummaries(const SSolve& solve, bool& outerChanged)
{
    if (solve.hasRelatedBlocks)
    {
        // What a dominator's related blocks need is needed below it too.
        const CArray<uint32_t>& order = solve.graph.DominatorOrder();
        for (uint32_t index = order.Size(); index-- > 0;)
        {
            const CBasicBlock* block = solve.graph.FindBlockById(order[index]);
            const CBasicBlock* dominator = block ? block->Links().immediateDominator : nullptr;
            CBlockLiveness* liveness = block ? FindBlockLiveness(*block) : nullptr;
            const CBlockLiveness* above = dominator && dominator != block ? FindBlockLiveness(*dominator) : nullptr;
            if (liveness && above)
            {
                liveness->related.UnionWith(above->related);
                TARN_TRY(liveness->related.Status());
            }
        }
    }
    const CBlockLiveness* entry = solve.graph.GetEntry() ? FindBlockLiveness(*solve.graph.GetEntry()) : nullptr;
    SFunctionSummaries& summaries = solve.function.Summaries();
    // Both sets are compared: a function that reads nothing before writing keeps its round-1 set empty, and its round-0 set
    // (what passes through it) must still reach the callers.
    if (!entry || (summaries.roundEntry[0] == entry->RoundLiveIn(0) && summaries.roundEntry[1] == entry->RoundLiveIn(1)))
        return ErrorCode::Ok();
    summaries.roundEntry[0].Assign(entry->RoundLiveIn(0));
    summaries.roundEntry[1].Assign(entry->RoundLiveIn(1));
    TARN_TRY(summaries.roundEntry[0].Status());
    TARN_TRY(summaries.roundEntry[1].Status());
    outerChanged = outerChanged || !solve.isMain;
    return ErrorCode::Ok();
}

void CLivenessPass::ReleaseRoundSets(CFunctionRecord& function)
{
    function.Summaries().roundEntry[0].Resize(0);
    function.Summaries().roundEntry[1].Resize(0);
    function.ReturnSites().Clear();
    for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
    {
        CBlockLiveness* liveness = FindBlockLiveness(*block);
        if (!liveness || !liveness->rounds)
            continue;
        SRoundLiveness& rounds = *liveness->rounds;
        rounds.liveIn[0].Resize(0);
        rounds.liveOut[0].Resize(0);
        rounds.liveOut[1].Resize(0);
        // The first run leaves what each block reads before writing for the passes that follow it.
        if (m_callId != 0)
            rounds.liveIn[1].Resize(0);
    }
}

} // namespace TARN
