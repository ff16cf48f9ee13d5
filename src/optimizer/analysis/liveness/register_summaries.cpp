// What a subroutine writes on every path, which liveness takes out of the live set at a call, and what each function reads
// and writes, directly and through everything it calls, which passes and allocators read afterwards.
#include "ir/flow_queries.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/liveness_pass.h"

namespace TARN
{

namespace
{

} // namespace

// Two separate fixed points over the program's functions, both growing sets from below. The first
// solves must-write sets block by block inside each subroutine and hands the exit block's set to
// callers as the kill set, repeating over the subroutines because one kill set feeds another at
// calls. The second collects each function's own reads and writes, copies them into the transitive
// sets, then merges callees until no set changes. Results stay in each function's Summaries(). The
// local step must come before the merging, and it relies on what an earlier register walk has
// already put in the local sets.
ErrorCode CLivenessPass::ComputeKillSummaries(uint32_t registerCount)
{
    registerCount = CoverNamedRegisters(registerCount);
    CSparseBitSet working(registerCount, nullptr);
    TARN_TRY_ALLOC(working.HasSize(registerCount));
    const auto forEachSubroutine = [&](auto visit) {
        for (const CRefPtr<CFunctionRecord>& record : m_program.FunctionRecords())
        {
            if (record && record->GetFlowGraph() && !record->IsMainFunction())
                TARN_TRY(visit(*record));
        }
        return ErrorCode::Ok();
    };
    TARN_TRY(forEachSubroutine([](CFunctionRecord& function) {
        // The solution must start from nothing: a kill set left from an earlier run would count at
        // every call as already proven, and unions could never take it out again.
        function.Summaries().kill.Resize(0);
        for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
        {
            // At size zero a leftover set fails the size test in TransferKillBlock, so it counts
            // as empty until its block is solved again.
            if (CBlockLiveness* liveness = FindBlockLiveness(*block))
                liveness->mustWrite.Resize(0);
        }
        return ErrorCode::Ok();
    }));
    // A caller may be solved before its callee, and subroutines may call each other in a cycle, so
    // the rounds go on until no kill set grows. Stopping early would only miss kills.
    for (bool changed = true; changed;)
    {
        changed = false;
        TARN_TRY(forEachSubroutine(
            [&](CFunctionRecord& function) { return SolveKillFunction(function, working, registerCount, changed); }));
    }
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::SolveKillFunction(CFunctionRecord& function, CSparseBitSet& working, uint32_t registerCount,
                                           bool& outerChanged)
{
    CSparseBitSet& kill = function.Summaries().kill;
    kill.Resize(registerCount);
    TARN_TRY_ALLOC(kill.HasSize(registerCount));
    CFlowGraph& graph = *function.GetFlowGraph();
    const CArray<uint32_t>& order = graph.DominatorOrder();
    for (bool changed = true; changed;)
    {
        changed = false;
        // Blocks are taken from the last element of the order to the first. The order affects how
        // many rounds are needed, not the sets reached.
        for (uint32_t index = order.Size(); index-- > 0;)
        {
            CBasicBlock* block = graph.FindBlockById(order[index]);
            TARN_REQUIRE(block);
            TARN_TRY(TransferKillBlock(*block, working, registerCount, changed));
        }
    }
    // Only what is written by the end of the exit block holds for the whole call. Without an exit,
    // or without liveness for it, the kill set stays empty and a call takes nothing out.
    const CBlockLiveness* exit = graph.GetExit() ? FindBlockLiveness(*graph.GetExit()) : nullptr;
    if (!exit || !kill.IsNotEqual(exit->mustWrite))
        return ErrorCode::Ok();
    kill.UnionWith(exit->mustWrite);
    // Some caller may have used the smaller kill set in this round, so the outer loop must go
    // round again.
    outerChanged = true;
    return kill.Status();
}

ErrorCode CLivenessPass::TransferKillBlock(CBasicBlock& block, CSparseBitSet& working, uint32_t registerCount, bool& changed)
{
    CBlockLiveness* liveness = nullptr;
    TARN_TRY(GetLiveness(block, liveness));
    liveness->mustWrite.Resize(working.Size());
    TARN_TRY_ALLOC(liveness->mustWrite.HasSize(working.Size()));

    // Written on every path in: on every path into each predecessor. Sets not yet computed count as empty, so the fixed
    // point is reached from below.
    working.ClearAll();
    if (block.GetPredecessorCount() != 0)
    {
        // The full set is the neutral start for intersecting. With predecessors that wrote {1, 2}
        // and {2, 3}, it shrinks to {1, 2} and then to {2}. A block without predecessors skips
        // this and starts empty.
        working.SetRange(0, registerCount);
        for (uint32_t index = block.GetPredecessorCount(); index-- > 0;)
        {
            const CBlockLiveness* before = FindBlockLiveness(*block.GetPredecessor(index));
            if (before && before->mustWrite.Size() == working.Size())
                working.IntersectWith(before->mustWrite);
            else
                working.ClearAll();
        }
    }
    for (const CIRInstruction& instruction : block.Instructions())
    {
        for (const SIROperand& destination : instruction.DestinationSlots())
        {
            if (!destination.IsPresent())
                continue;
            // Slots below the destination count write a whole run; those after it write one
            // register. A run of 3 at register 5 sets 5, 6 and 7.
            const uint32_t length =
                &destination < instruction.Destinations().data() + instruction.GetDestinationCount() ? RunLength(destination) : 1;
            for (uint32_t offset = 0; offset < length; ++offset)
                working.Set(destination.Register() + offset);
        }
        if (instruction.IsSubroutineCall())
        {
            CFunctionRecord* callee = nullptr;
            TARN_TRY(FindCallee(instruction, callee));
            // Uses the callee's kill set as it stands in this round; it may still be empty or
            // partial, which errs towards fewer kills.
            working.UnionWith(callee->Summaries().kill);
        }
    }
    TARN_TRY(working.Status());
    if (liveness->mustWrite == working)
        return ErrorCode::Ok();
    liveness->mustWrite.Assign(working);
    changed = true;
    return liveness->mustWrite.Status();
}

ErrorCode CLivenessPass::BuildAllSummaries(uint32_t registerCount, bool purges)
{
    registerCount = CoverNamedRegisters(registerCount);
    CArray<CFunctionRecord*> functions;
    for (const CRefPtr<CFunctionRecord>& record : m_program.FunctionRecords())
    {
        if (record && record->GetFlowGraph())
            TARN_TRY_ALLOC(functions.Append(record.Get()));
    }
    // All flags go down before any build, so a record listed twice is still built once:
    // BuildLocalSummaries raises the flag.
    for (CFunctionRecord* function : functions)
        function->Summaries().areSummariesBuilt = false;
    // In the order of the records, as the purge goes; each function's own summaries read nothing of the others.
    for (CFunctionRecord* function : functions)
    {
        if (!function->Summaries().areSummariesBuilt)
            TARN_TRY(BuildLocalSummaries(*function, registerCount, purges));
    }
    CSparseBitSet before[4] = {CSparseBitSet(registerCount, nullptr), CSparseBitSet(registerCount, nullptr),
                               CSparseBitSet(registerCount, nullptr), CSparseBitSet(registerCount, nullptr)};
    for (const CSparseBitSet& set : before)
        TARN_TRY_ALLOC(set.HasSize(registerCount));
    for (bool changed = true; changed;)
    {
        changed = false;
        // Merging is in place, so a function sees what was merged earlier in the same round. If
        // record 0 calls 1 and 1 calls 2, going backwards brings everything to 0 in the first
        // round and the second finds no change; with the calls the other way round it takes three.
        for (uint32_t index = functions.Size(); index-- > 0;)
        {
            SFunctionSummaries& summaries = functions[index]->Summaries();
            CSparseBitSet* transitive[4] = {&summaries.transitiveWrites, &summaries.transitiveExtraWrites,
                                            &summaries.transitiveReads, &summaries.transitiveExtraReads};
            for (uint32_t set = 0; set < 4; ++set)
                before[set].Assign(*transitive[set]);
            TARN_TRY(MergeCalleeSummaries(*functions[index]));
            for (uint32_t set = 0; set < 4; ++set)
            {
                TARN_TRY(before[set].Status());
                TARN_TRY((*transitive[set]).Status());
                // Merging only adds registers below a fixed count, so the sets stop changing and
                // the loop ends, even with recursion.
                changed = changed || before[set] != *transitive[set];
            }
        }
    }
    return ErrorCode::Ok();
}

// Run before a register walk that fills the local sets as it goes; BuildLocalSummaries then keeps
// those sets instead of clearing them.
ErrorCode CLivenessPass::EmptyLocalSummaries(SFunctionSummaries& summaries, uint32_t registerCount)
{
    for (CSparseBitSet* set :
         {&summaries.localWrites, &summaries.localExtraWrites, &summaries.localReads, &summaries.localExtraReads})
    {
        set->Resize(registerCount);
        TARN_TRY_ALLOC(set->HasSize(registerCount));
        set->ClearAll();
    }
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::BuildLocalSummaries(CFunctionRecord& function, uint32_t registerCount, bool purges)
{
    SFunctionSummaries& summaries = function.Summaries();
    summaries.areSummariesBuilt = true;
    CSparseBitSet* local[4] = {&summaries.localWrites, &summaries.localExtraWrites, &summaries.localReads,
                               &summaries.localExtraReads};
    CSparseBitSet* transitive[4] = {&summaries.transitiveWrites, &summaries.transitiveExtraWrites, &summaries.transitiveReads,
                                    &summaries.transitiveExtraReads};
    // The walk register by register has put in what the blocks it walked keep.
    const bool isWalked = purges && m_summarizedFunction == &function;
    const bool isAlongTree = purges && m_isSummarizedAlongTree;
    for (uint32_t set = 0; set < 4; ++set)
    {
        for (CSparseBitSet* each : {local[set], transitive[set]})
        {
            // Clearing here would lose what was gathered for the blocks skipped below. The
            // transitive sets are still emptied, as they are assigned afresh at the end.
            if ((isWalked || isAlongTree) && each == local[set])
                continue;
            each->Resize(registerCount);
            TARN_TRY_ALLOC(each->HasSize(registerCount));
            each->ClearAll();
        }
    }
    const std::span<const CRefPtr<CBasicBlock>> blocks = function.GetFlowGraph()->Blocks();
    for (size_t index = blocks.size(); index-- > 0;)
    {
        CBasicBlock& block = *blocks[index];
        // IsSummarizedByWalk refuses a block that still holds removed instructions, so such a
        // block is visited to purge them. Its kept instructions are then added a second time,
        // which changes nothing in a set.
        if ((isWalked && IsSummarizedByWalk(block)) || (isAlongTree && IsSummarizedAlongTree(block)))
            continue;
        for (CIRPosition position = block.begin(); position != block.end(); position = position.Next())
        {
            while (purges && position != block.end() && position->IsRemoved())
                position = block.RemoveInstruction(position);
            // Removing a run of instructions at the end of the block leaves the position at the
            // end, where it must be neither read nor advanced.
            if (position == block.end())
                break;
            AddToLocalSummaries(summaries, *position);
        }
    }
    for (uint32_t set = 0; set < 4; ++set)
    {
        TARN_TRY((*local[set]).Status());
        // A function that calls nothing keeps exactly its local sets here; BuildAllSummaries adds
        // callees only after every function has got this far.
        transitive[set]->Assign(*local[set]);
        TARN_TRY((*transitive[set]).Status());
    }
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::MergeCalleeSummaries(CFunctionRecord& function)
{
    const CShaderFunction* il = function.GetShaderFunction();
    // Without a shader function there is no call graph to follow, so the transitive sets stay
    // equal to the local ones.
    if (!il)
        return ErrorCode::Ok();
    SFunctionSummaries& summaries = function.Summaries();
    // Bodies reached through an interface are walked for their own callees, each once, so that a cycle of them ends.
    CArray<const CShaderFunction*> bodies;
    TARN_TRY_ALLOC(bodies.Append(il));
    // The list is both worklist and visited set, and its size is read again each time because it
    // grows during the loop. If f calls body B, and B calls itself and subroutine s, the list ends
    // as f, B and s is merged into f.
    for (uint32_t next = 0; next < bodies.Size(); ++next)
    {
        const CFunctionSet& callees = bodies[next]->CallGraph().callees;
        for (uint32_t index = callees.Size(); index-- > 0;)
        {
            const CShaderFunction* callee = callees[index];
            if (callee->GetKind() == FUNCTION_KIND::ROUTINE)
                continue;
            if (callee->GetKind() == FUNCTION_KIND::BODY)
            {
                if (!bodies.Contains(callee))
                    TARN_TRY_ALLOC(bodies.Append(callee));
                // Nothing is merged from the body itself here, only from the subroutines it leads
                // to.
                continue;
            }
            CFunctionRecord* record = m_program.FindSubroutineById(callee->GetId());
            TARN_REQUIRE(record);
            const SFunctionSummaries& from = record->Summaries();
            // Takes the callee's transitive sets, not its local ones, so deeper calls arrive
            // through it over the rounds. The caller checks the status of the united sets.
            summaries.transitiveWrites.UnionWith(from.transitiveWrites);
            summaries.transitiveExtraWrites.UnionWith(from.transitiveExtraWrites);
            summaries.transitiveReads.UnionWith(from.transitiveReads);
            summaries.transitiveExtraReads.UnionWith(from.transitiveExtraReads);
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
