/*
 * Works out for each instruction whether its result is the same in all lanes, depends on the flow
 * that some block decides, or varies, and stores the answer as a stamp and a lane state.
 * AnalyzeFunction prepares the dominance data, and SettleFunction repeats rounds until no
 * instruction's stamp changes. A visit computes the block's control stamp first; StampBlock then
 * merges it with the stamps of the sources. The branch stamps left there feed the control stamps
 * of dependent blocks. The first round also records who reads what, so that later rounds can visit
 * marked blocks only.
 */
#include "optimizer/passes/lanes/divergence_analysis.h"

#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/skipped_walks.h"

namespace TARN
{
namespace
{

bool IsUniformStamp(uint32_t stamp)
{
    return stamp == g_cStampUniform || stamp == g_cStampUnset;
}

// A stamp that is neither uniform nor varying is the id of a block, the one whose flow decides the
// value.
bool IsBlockStamp(uint32_t stamp)
{
    return !IsUniformStamp(stamp) && stamp != g_cStampVarying;
}

int32_t OrderOf(const CBasicBlock& block)
{
    return block.Links().dominatorOrder;
}

const CBasicBlock* ImmediateDominator(const CBasicBlock& block)
{
    return block.Links().immediateDominator;
}

/// Whether the block belongs to the graph, not to another function's.
bool IsBlockOf(const CFlowGraph& graph, const CBasicBlock* block)
{
    return block && &block->Owner() == static_cast<const CBlockOwner*>(&graph);
}

// The id serves as the index as long as the graph holds the block at that place; otherwise the
// index is looked up.
uint32_t IndexOfBlock(const CFlowGraph& graph, const CBasicBlock& block)
{
    return graph.GetBlock(block.Id()) == &block ? block.Id() : graph.IndexOf(block);
}

/// Every channel of the swizzle reads the same component.
bool IsReplicatedChannel(const SIROperand& source)
{
    return source.SwizzleOf(0) == source.SwizzleOf(1) && source.SwizzleOf(0) == source.SwizzleOf(2) &&
           source.SwizzleOf(0) == source.SwizzleOf(3);
}

} // namespace

CDivergenceAnalysisPass::CDivergenceAnalysisPass(const SPassContext& context, const SDivergenceTarget& target, bool classifyMoves)
    : m_context(context), m_ignoresSources(target.isVec4Path && target.executionWidth == 4),
      m_keepsInputStamps(target.isVec4Path && target.executionWidth == 8), m_classifiesMoves(classifyMoves), m_target(target)
{
}

ErrorCode CDivergenceAnalysisPass::Run()
{
    // Every stamp starts uniform. With one function, whose sources read no other function's stamps, each block is reset as
    // the first round reaches it, while it is near in memory; a program of several has every block reset first.
    uint32_t functionCount = 0;
    for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
        functionCount += function && function->GetFlowGraph() ? 1 : 0;
    if (functionCount > 1)
    {
        for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
        {
            if (!function || !function->GetFlowGraph())
                continue;
            for (const CRefPtr<CBasicBlock>& block : function->GetFlowGraph()->Blocks())
                ResetStamps(*block);
        }
    }
    for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
    {
        if (function && function->GetFlowGraph())
            TARN_TRY(AnalyzeFunction(*function, functionCount == 1));
    }
    return ErrorCode::Ok();
}

void CDivergenceAnalysisPass::ResetStamps(CBasicBlock& block)
{
    for (CIRInstruction& instruction : block.Instructions())
        instruction.SetStamp(g_cStampUniform);
}

ErrorCode CDivergenceAnalysisPass::AnalyzeFunction(CFunctionRecord& function, bool resetsInFirstRound)
{
    const CFlowGraph& graph = *function.GetFlowGraph();
    // Left empty, this says that Run has already reset the blocks. Otherwise it holds one flag per
    // block, which StampBlock sets on its first visit.
    m_isReset.Clear();
    ErrorCode status = ErrorCode::Ok();
    if (resetsInFirstRound)
        status = ErrorCode::Allocated(m_isReset.Assign(graph.GetBlockCount(), 0));
    // The status is carried along instead of being returned at once, because the dominance data
    // must be cleared and the unreached blocks reset after a failure too.
    if (status.Succeeded())
        status = ComputeDominanceFrontiers(graph, false, m_frontiers);
    if (status.Succeeded())
        status =
            ErrorCode::Allocated(m_branchStamps.Assign(graph.GetBlockCount(), g_cStampUniform) &&
                                 m_visitedRound.Assign(graph.GetBlockCount(), 0) && m_mustVisit.Assign(graph.GetBlockCount(), 0));
    if (status.Succeeded())
        status = m_dominance.Compute(graph);
    if (status.Succeeded())
        status = SettleFunction(graph);
    m_dominance.Clear();
    // The blocks that no round reached, or that a failure left unreached, keep the uniform stamps of the start.
    for (uint32_t index = 0; resetsInFirstRound && index < graph.GetBlockCount(); ++index)
    {
        // The size test covers a failed allocation of the flags, after which no block counts as
        // reset.
        if (index >= m_isReset.Size() || m_isReset[index] == 0)
            ResetStamps(*graph.GetBlock(index));
    }
    m_isReset.Clear();
    return status;
}

uint32_t CDivergenceAnalysisPass::StampOfDefinition(const CIRInstruction& definition, const CFlowGraph& graph) const
{
    const CBasicBlock* home = definition.Block();
    if (m_isReset.IsEmpty() || !IsBlockOf(graph, home))
        return definition.Stamp();
    // A block that the first round has not reached may still hold stamps from before this run, so
    // its definitions are read as uniform.
    return m_isReset[IndexOfBlock(graph, *home)] != 0 ? definition.Stamp() : g_cStampUniform;
}

// A block's stamps are a function of what it reads: the stamps and lane states of its sources' definitions, the control
// and branch stamps of the blocks around it, and its own control and branch stamps. Visiting a block none of whose inputs
// changed since its last visit changes nothing, so a round that skips such blocks ends in the same stamps as one that
// visits them all. The first round visits every block and notes which blocks read what it changes after they read it; a
// later round visits only the blocks noted, and notes the readers of whatever it changes.
ErrorCode CDivergenceAnalysisPass::SettleFunction(const CFlowGraph& graph)
{
    m_flowReads.Clear();
    m_hasFailed = false;
    for (uint32_t round = 1;; ++round)
    {
        m_round = round;
        m_visitsAll = round == 1;
        uint32_t changes = 0;
        TARN_TRY(AnalyzeRound(graph, changes));
        // NoteFlowRead returns nothing, so a failed append waits in m_hasFailed and is reported
        // here, after the round.
        TARN_TRY_ALLOC(!m_hasFailed);
        // Rounds count from 1, and round MAX_ROUNDS - 1 must change nothing. With a limit of 10,
        // round 8 may still change stamps, while a change in round 9 is an error.
        if (changes == 0)
            break;
        // A function that still changes after the last round allowed has not settled.
        TARN_REQUIRE(round < MAX_ROUNDS - 1);
        if (round == 1)
            TARN_TRY(IndexFlowReaders(graph.GetBlockCount()));
    }
    m_flowReads.Clear();
    return ErrorCode::Ok();
}

ErrorCode CDivergenceAnalysisPass::AnalyzeRound(const CFlowGraph& graph, uint32_t& changes)
{
    return graph.ForEachBlockInReverseDominatorOrder(
        [&](CBasicBlock& block) {
            const uint32_t index = IndexOfBlock(graph, block);
            const bool isSkipped = !m_visitsAll && m_mustVisit[index] == 0;
            if (isSkipped && !g_cChecksSkippedWalks)
                return ErrorCode::Ok();
            // A check visits the skipped blocks too and finds nothing to change there.
            const uint32_t editsBefore = m_editCount;
            // Cleared before the visit, so that a block which changes something it reads itself
            // can ask for another visit.
            m_mustVisit[index] = 0;
            m_visitedRound[index] = m_round;
            m_readsOwnFlow = false;
            uint32_t stamp = g_cStampUniform;
            TARN_TRY(ComputeControlStamp(block, graph, stamp));
            // A control stamp only rises, and it is brought up to date before StampBlock merges it
            // into the instructions.
            if (block.ControlStamp() < stamp)
            {
                block.SetControlStamp(stamp);
                NoteFlowChange(block, graph);
            }
            StampBlock(block, graph, changes);
            TARN_REQUIRE(!isSkipped || m_editCount == editsBefore);
            return ErrorCode::Ok();
        },
        CFlowGraph::MISSING_BLOCK::IS_SKIPPED);
}

// The flow that a block reads is fixed by the graph, so the first round sees all of it.
ErrorCode CDivergenceAnalysisPass::IndexFlowReaders(uint32_t blockCount)
{
    // Sorts the pairs by the block read, so that the readers of block b lie from
    // m_flowReaderStarts[b] up to m_flowReaderStarts[b + 1]. For four blocks and the pairs (0,2),
    // (0,3), (2,3) the starts become 0, 2, 2, 3, 3 and the readers 2, 3, 3. The extra start gives
    // the last block an end.
    TARN_TRY_ALLOC(m_flowReaderStarts.Assign(blockCount + 1, 0) && m_flowReaders.Resize(m_flowReads.Size()));
    for (const auto& [home, reader] : m_flowReads)
        ++m_flowReaderStarts[home + 1];
    for (uint32_t home = 0; home < blockCount; ++home)
        m_flowReaderStarts[home + 1] += m_flowReaderStarts[home];
    // This copy moves on as readers are placed; the starts themselves must stay for
    // NoteFlowChange.
    CWordArray next;
    TARN_TRY_ALLOC(next.Assign(m_flowReaderStarts.Span().first(blockCount)));
    for (const auto& [home, reader] : m_flowReads)
        m_flowReaders[next[home]++] = reader;
    return ErrorCode::Ok();
}

void CDivergenceAnalysisPass::NoteRead(const CBasicBlock* home, const CBasicBlock& reader, bool isPhi, const CFlowGraph& graph)
{
    // Needed in the first round only; later ones mark readers as each change happens. A definition
    // in a block not yet visited in this round, as across a back edge, may change after this read,
    // and a phi may read a value defined further down its own block. In both cases the reader
    // needs another visit.
    if (!m_visitsAll || !IsBlockOf(graph, home))
        return;
    if (m_visitedRound[IndexOfBlock(graph, *home)] != m_round || (isPhi && home == &reader))
        m_mustVisit[IndexOfBlock(graph, reader)] = 1;
}

void CDivergenceAnalysisPass::NoteFlowRead(const CBasicBlock* home, const CBasicBlock& reader, const CFlowGraph& graph)
{
    if (!home)
        return;
    // Kept in every round, since NoteFlowChange asks it about the block being visited; the pairs
    // are collected in the first round only.
    m_readsOwnFlow = m_readsOwnFlow || home == &reader;
    if (m_round != 1)
        return;
    const std::pair<uint32_t, uint32_t> read{IndexOfBlock(graph, *home), IndexOfBlock(graph, reader)};
    if (m_visitedRound[read.first] != m_round)
        m_mustVisit[read.second] = 1;
    // The reader's pairs come last; a block reads the same predecessors for each of its phis.
    for (uint32_t at = m_flowReads.Size(); at-- > 0 && m_flowReads[at].second == read.second;)
    {
        if (m_flowReads[at].first == read.first)
            return;
    }
    m_hasFailed = m_hasFailed || !m_flowReads.Append(read);
}

void CDivergenceAnalysisPass::NoteChange(const CIRInstruction& instruction, const CFlowGraph& graph)
{
    ++m_editCount;
    // In the first round, readers still to come see the change on their visit, and those already
    // visited were marked by NoteRead when they read too early.
    if (m_visitsAll)
        return;
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        if (!destination.IsPresent() || destination.Register() >= m_context.chains.GetRegisterCount())
            continue;
        for (const CIRInstruction& user : m_context.chains.BeginUses(destination.Register()))
        {
            const CBasicBlock* home = user.Block();
            if (IsBlockOf(graph, home))
                m_mustVisit[IndexOfBlock(graph, *home)] = 1;
        }
    }
}

// A block that read its own control stamp or branch stamp before this change reads it again on its next visit.
void CDivergenceAnalysisPass::NoteFlowChange(const CBasicBlock& block, const CFlowGraph& graph)
{
    ++m_editCount;
    const uint32_t index = IndexOfBlock(graph, block);
    if (m_readsOwnFlow)
        m_mustVisit[index] = 1;
    // The reader table used below is built only after the first round.
    if (m_visitsAll)
        return;
    for (uint32_t at = m_flowReaderStarts[index]; at < m_flowReaderStarts[index + 1]; ++at)
        m_mustVisit[m_flowReaders[at]] = 1;
}

ErrorCode CDivergenceAnalysisPass::ComputeControlStamp(CBasicBlock& block, const CFlowGraph& graph, uint32_t& stamp)
{
    const CBasicBlock* dominator = ImmediateDominator(block);
    // A loop's body runs as the flow that reaches the loop decides.
    if (const CBasicBlock* entry = FindLoopBodyEntry(block); entry && ImmediateDominator(*entry))
    {
        // A loop leads out to this block. It takes the control stamp of the block in front of the
        // loop, so the branches inside the loop have no say in it.
        NoteFlowRead(ImmediateDominator(*entry), block, graph);
        stamp = ImmediateDominator(*entry)->ControlStamp();
        return ErrorCode::Ok();
    }
    const CIRInstruction* last = block.GetLastInstruction();
    if (last && last->Opcode() == IR_OPCODE::LABEL_ROUTINE)
    {
        if (block.GetPredecessorCount() == 1)
            NoteFlowRead(block.GetPredecessor(0), block, graph);
        // With several ways in, or none, there is no single flow to copy, so the label's own block
        // becomes the decider.
        stamp = block.GetPredecessorCount() == 1 ? block.GetPredecessor(0)->ControlStamp() : block.Id();
        return ErrorCode::Ok();
    }
    if (!dominator || IsControlEquivalentToDominator(block))
    {
        NoteFlowRead(dominator, block, graph);
        stamp = dominator ? dominator->ControlStamp() : block.ControlStamp();
        return ErrorCode::Ok();
    }

    // Climbs out of loops deeper than the block, so that the control stamp comes from a dominator
    // at the block's own depth or further out, unless the chain ends first.
    const CBasicBlock* outer = dominator;
    while (Depth(*outer) > Depth(block) && ImmediateDominator(*outer) && ImmediateDominator(*outer) != outer)
        outer = ImmediateDominator(*outer);
    NoteFlowRead(outer, block, graph);
    NoteFlowRead(&block, block, graph);
    stamp = MergeStamps(block.ControlStamp(), outer->ControlStamp(), nullptr, graph);
    CArray<const CBasicBlock*> dependences;
    TARN_TRY(CollectControlDependences(block, graph, dependences));
    for (const CBasicBlock* branch : dependences)
    {
        NoteFlowRead(branch, block, graph);
        stamp = MergeStamps(m_branchStamps.GetAt(IndexOfBlock(graph, *branch)), stamp, nullptr, graph);
    }
    // Flow that varies is named after the block it reaches: for block 7 the control stamp becomes
    // 7, not varying. Values computed there can then still be told from those that differ in every
    // lane.
    if (stamp == g_cStampVarying)
        stamp = block.Id();
    return ErrorCode::Ok();
}

const CBasicBlock* CDivergenceAnalysisPass::FindLoopBodyEntry(const CBasicBlock& block) const
{
    const CBasicBlock* entry = nullptr;
    const CArray<CBasicBlock*>& predecessors = block.Links().predecessors;
    for (uint32_t index = predecessors.Size(); index-- > 0;)
    {
        const CBasicBlock* predecessor = predecessors[index];
        if (Depth(*predecessor) <= Depth(block))
            continue;
        // The outermost dominator of the predecessor that still lies inside the loop one level deeper than the block.
        const CBasicBlock* found = nullptr;
        // For a block at depth 0 and a predecessor at depth 2 whose dominators have the depths 2,
        // 1 and 0, the walk stops at the one of depth 1, because the next one up is no longer
        // inside. A chain that ends before it leaves the loop finds nothing.
        for (const CBasicBlock* walk = predecessor;;)
        {
            const CBasicBlock* up = ImmediateDominator(*walk);
            if (!up)
                break;
            if (Depth(*up) < Depth(block) + 1)
            {
                found = walk;
                break;
            }
            if (up == walk)
                break;
            walk = up;
        }
        // All deeper predecessors must lead to the same entry; with two different ones there is no
        // single loop to name, and the caller goes on to its other cases.
        if (!found || (entry && entry != found))
            return nullptr;
        entry = found;
    }
    return entry;
}

bool CDivergenceAnalysisPass::IsControlEquivalentToDominator(const CBasicBlock& block) const
{
    const CBasicBlock* dominator = ImmediateDominator(block);
    // If the block is the immediate post-dominator of its own dominator at the same depth, it runs
    // whenever the dominator does. Where A branches to B and C and both join in D, D takes A's
    // control stamp however A's branch goes.
    for (const CBasicBlock* child : block.Links().postDominatorChildren)
    {
        if (child == dominator && Depth(*child) == Depth(block))
            return true;
    }
    return false;
}

ErrorCode CDivergenceAnalysisPass::CollectControlDependences(const CBasicBlock& block, const CFlowGraph& graph,
                                                             CArray<const CBasicBlock*>& list) const
{
    const uint32_t index = IndexOfBlock(graph, block);
    if (index >= m_frontiers.Size())
        return ErrorCode::Ok();
    // Ordered by order word, largest first, equal ones in arrival order.
    for (const uint32_t branchIndex : m_frontiers[index])
    {
        const CBasicBlock* branch = graph.GetBlock(branchIndex);
        uint32_t at = 0;
        while (at < list.Size() && OrderOf(*list[at]) >= OrderOf(*branch))
            ++at;
        TARN_TRY_ALLOC(list.InsertAt(at, branch));
    }
    // Of the branches on one dominator chain through the block only the innermost decides.
    for (uint32_t first = 0; first < list.Size(); ++first)
    {
        // The kept entry stays at `first` while `innermost` climbs the chain. With the list C, B,
        // A, where A dominates B, B dominates C and C dominates the block, B goes because it
        // dominates C, then A because it dominates B, and only C is left.
        const CBasicBlock* innermost = list[first];
        if (!m_dominance.Dominates(*innermost, block))
            continue;
        for (uint32_t later = first + 1; later < list.Size();)
        {
            if (m_dominance.Dominates(*list[later], *innermost))
            {
                innermost = list[later];
                list.RemoveAt(later);
            }
            else
                ++later;
        }
    }
    return ErrorCode::Ok();
}

bool CDivergenceAnalysisPass::IsStampAbove(uint32_t stamp, const CBasicBlock& block, const CFlowGraph& graph) const
{
    const CBasicBlock* decider = graph.FindBlockById(stamp);
    if (!decider)
        return false;
    if (OrderOf(*decider) > OrderOf(block))
    {
        // A decider later in the order can hold only for a loop header that it feeds round the
        // loop. Take header 1, decider 2 and latch 3 at depth 1, entered from block 0 at depth 0,
        // with ids in dominator order: block 0 is shallower than the header, and block 3 is
        // dominated by 2 and no shallower than the header, so stamp 2 holds at block 1.
        for (const CBasicBlock* predecessor : block.Links().predecessors)
        {
            const bool holds =
                OrderOf(*predecessor) <= OrderOf(block)
                    ? Depth(*predecessor) < Depth(block)
                    : (decider == &block || (decider != predecessor && m_dominance.Dominates(*decider, *predecessor))) &&
                          Depth(*predecessor) >= Depth(block);
            if (!holds)
                return false;
        }
        return true;
    }
    // Otherwise the decider must dominate the block and may not lie in a deeper loop than the
    // block does.
    return m_dominance.Dominates(*decider, block) && stamp < graph.GetBlockCount() && Depth(*decider) <= Depth(block);
}

uint32_t CDivergenceAnalysisPass::MergeStamps(uint32_t first, uint32_t second, const CBasicBlock* block,
                                              const CFlowGraph& graph) const
{
    // Uniform gives way to the other stamp, and varying wins over a block's id. Of two ids the
    // inner one stays: if block 3 dominates block 7 and is no deeper, 3 holds at 7 and the merge
    // of 3 and 7 is 7. Ids of which neither holds at the other's block give varying.
    uint32_t merged = g_cStampVarying;
    if (first == second || IsUniformStamp(second))
        merged = first;
    else if (IsUniformStamp(first))
        merged = second;
    else if (first == g_cStampVarying || second == g_cStampVarying)
        merged = g_cStampVarying;
    else if (const CBasicBlock* secondBlock = graph.FindBlockById(second);
             secondBlock && IsStampAbove(first, *secondBlock, graph))
        merged = second;
    else if (const CBasicBlock* firstBlock = graph.FindBlockById(first); firstBlock && IsStampAbove(second, *firstBlock, graph))
        merged = first;
    // With a block given, an id that does not hold there falls back to varying.
    // ComputeControlStamp passes none and so skips this test.
    if (block && IsBlockStamp(merged) && !IsStampAbove(merged, *block, graph))
        return g_cStampVarying;
    return merged;
}

uint32_t CDivergenceAnalysisPass::GetSourceStamp(const CIRInstruction& instruction, const CBasicBlock& block,
                                                 const CFlowGraph& graph, bool isMainFunction)
{
    // The stamps then come from forced results, phi joins and control flow alone.
    if (m_ignoresSources)
        return g_cStampUniform;
    uint32_t stamp = g_cStampUniform;
    std::span<const SIROperand> sources = instruction.SourceSlots();
    for (uint32_t slot = 0; slot < sources.size(); ++slot)
    {
        const SIROperand& source = sources[slot];
        const bool isOrdinary = slot < instruction.GetCountedSourceCount();
        if (!source.IsPresent() || source.Register() >= m_context.chains.GetRegisterCount())
            continue;
        // A source read as one element is the same in every lane.
        if (isOrdinary && (source.IsScalar() || (source.IsReplicated() && (m_target.isVec4Path || IsReplicatedChannel(source)))))
            continue;
        CIRInstruction* definition = m_context.chains.GetDefinition(source.Register());
        if (!definition)
            continue;
        NoteRead(definition->Block(), block, IsPhiOpcode(instruction.Opcode()), graph);
        uint32_t sourceStamp = StampOfDefinition(*definition, graph);
        if (const CIRPayloadDeclarationInstruction* declaration = definition->AsPayloadDeclaration())
        {
            const SPayloadItem& item = declaration->Item();
            if (!m_keepsInputStamps && IsAnyOf(item.usage, PAYLOAD_USAGE::THREAD_HEADER, PAYLOAD_USAGE::SHARED_PAYLOAD))
                sourceStamp = g_cStampUniform;
            // A thread id along a dimension whose size suits the dispatch width is the same in every lane of a group.
            if (item.usage == PAYLOAD_USAGE::LOCAL_THREAD_ID && m_target.lowestMarkedDimension != 4 && item.parameters[0] < 4 &&
                !m_target.markedDimensions[item.parameters[0]])
                sourceStamp = g_cStampUniform;
            // Comes after the tests of the usage and overrides them: outside the main function, a
            // declared payload counts as varying whatever it holds.
            if (!isMainFunction)
                return g_cStampVarying;
        }
        else if (definition->Block() && !IsBlockOf(graph, definition->Block()))
            return g_cStampVarying;
        // Nothing merges back from varying, so the remaining sources need neither a look nor a
        // note of the read.
        if (sourceStamp == g_cStampVarying)
            return g_cStampVarying;
        if (!IsUniformStamp(sourceStamp))
            stamp = MergeStamps(stamp, sourceStamp, &block, graph);
    }
    return stamp;
}

void CDivergenceAnalysisPass::StampBlock(CBasicBlock& block, const CFlowGraph& graph, uint32_t& changes)
{
    const bool isMainFunction = !graph.Function() || graph.Function()->IsMainFunction();
    // Must happen before a stamp of this block is read. The flag is set ahead of the loop, so that
    // StampOfDefinition returns the new stamps to instructions further down the same block.
    if (!m_isReset.IsEmpty() && m_isReset[IndexOfBlock(graph, block)] == 0)
    {
        ResetStamps(block);
        m_isReset[IndexOfBlock(graph, block)] = 1;
    }
    for (CIRInstruction& instruction : block.Instructions())
    {
        // Both old values are kept, because readers use the lane state as well as the stamp and
        // must be visited again when either changes.
        const uint32_t stampBefore = instruction.Stamp();
        const LANE_STATE lanesBefore = instruction.LaneState();
        bool isForced = instruction.ProducesLaneVaryingResult();
        uint32_t joinStamp = g_cStampUniform;
        if (IsPhiOpcode(instruction.Opcode()))
        {
            // Values from outside the flow that the block closes meet here: they are uniform only where every way in is.
            uint32_t outside = 0;
            for (const SIROperand& source : instruction.SourceSlots())
            {
                const CIRInstruction* definition = m_context.chains.GetDefinition(source.Register());
                const CBasicBlock* home = definition ? definition->Block() : nullptr;
                if (source.IsPresent() && (!home || (home != &block && m_dominance.Dominates(*home, block))))
                    ++outside;
            }
            // With two or more values from outside, the way taken into the block picks the result.
            // Predecessors with the control stamps 5 and 6 force the phi to varying; if both have
            // 5, that stamp joins the merge below.
            if (outside >= 2 && block.GetPredecessorCount() > 0)
            {
                const uint32_t common = block.GetPredecessor(0)->ControlStamp();
                bool isCommon = true;
                for (const CBasicBlock* predecessor : block.Links().predecessors)
                {
                    NoteFlowRead(predecessor, block, graph);
                    isCommon = isCommon && predecessor->ControlStamp() == common;
                }
                if (isCommon)
                    joinStamp = common;
                else
                    isForced = true;
            }
        }
        uint32_t stamp = instruction.Stamp();
        if (isForced)
        {
            // Counted only on the step to varying; counting a forced result in each round would
            // keep the rounds from ever ending.
            if (stamp != g_cStampVarying)
                ++changes;
            stamp = g_cStampVarying;
            instruction.SetStamp(stamp);
            instruction.MergeStateBits(LANE_STATE::VARYING);
        }
        else
        {
            // Stamps never leave varying.
            if (stamp != g_cStampVarying)
            {
                stamp = GetSourceStamp(instruction, block, graph, isMainFunction);
                if (stamp < joinStamp)
                    stamp = MergeStamps(stamp, joinStamp, &block, graph);
                stamp = MergeStamps(stamp, block.ControlStamp(), &block, graph);
                if (stamp != instruction.Stamp())
                    ++changes;
                instruction.SetStamp(stamp);
            }
            instruction.MergeStateBits(ClassifyLanes(instruction, stamp, joinStamp, block, graph));
        }
        if (instruction.IsLoopInstruction())
        {
            // ComputeControlStamp reads this for the blocks that depend on the branch. It only
            // rises, and the readers are marked when it does.
            uint32_t& branchStamp = m_branchStamps[IndexOfBlock(graph, block)];
            if (branchStamp < stamp)
                NoteFlowChange(block, graph);
            branchStamp = std::max(branchStamp, stamp);
        }
        if (instruction.Stamp() != stampBefore || instruction.LaneState() != lanesBefore)
            NoteChange(instruction, graph);
    }
}

LANE_STATE CDivergenceAnalysisPass::ClassifyLanes(const CIRInstruction& instruction, uint32_t stamp, uint32_t joinStamp,
                                                  const CBasicBlock& block, const CFlowGraph& graph)
{
    const bool isMove = instruction.AcceptsUniformOperand();
    if (IsUniformStamp(stamp))
        return isMove ? LANE_STATE::NARROWABLE : LANE_STATE::VARYING;
    // A block's stamp can give a move a narrower state only if nothing but its ordinary sources
    // shapes the result: no flag, no predicate, no side effect.
    if (stamp == g_cStampVarying || !m_classifiesMoves || !isMove || instruction.GetFlagSourceCount() != 0 ||
        instruction.IsPredicated() || instruction.HasSideEffects())
        return LANE_STATE::VARYING;
    // A value carried round a loop is uniform in each iteration but may differ between them.
    bool isLoopCarried = false;
    for (const SIROperand& source : instruction.SourceSlots())
    {
        const CIRInstruction* definition = source.IsPresent() ? m_context.chains.GetDefinition(source.Register()) : nullptr;
        if (!definition)
            continue;
        NoteRead(definition->Block(), block, IsPhiOpcode(instruction.Opcode()), graph);
        if (definition->LaneState() == LANE_STATE::UNIFORM)
            isLoopCarried = true;
        // A phi source defined at or behind the block in the order arrives over a back edge: in a
        // block of order 4, a value from order 6 belongs to the previous iteration.
        if (IsPhiOpcode(instruction.Opcode()) && definition->Block() && OrderOf(*definition->Block()) >= OrderOf(block))
            isLoopCarried = true;
    }
    if (IsPhiOpcode(instruction.Opcode()) && IsBlockStamp(joinStamp) && joinStamp < graph.GetBlockCount())
    {
        const CBasicBlock* join = graph.FindBlockById(joinStamp);
        isLoopCarried = isLoopCarried || (join && OrderOf(*join) >= OrderOf(block));
    }
    // Inside a loop, lanes may leave in different iterations and take different values along. One
    // user at which the block's control stamp does not hold is therefore enough for VARYING.
    if (Depth(block) != 0)
    {
        for (const SIROperand& destination : instruction.DestinationSlots())
        {
            if (!destination.IsPresent())
                continue;
            for (const CIRInstruction& user : m_context.chains.BeginUses(destination.Register()))
            {
                if (user.Block() && !IsStampAbove(block.ControlStamp(), *user.Block(), graph))
                    return LANE_STATE::VARYING;
            }
        }
    }
    return isLoopCarried ? LANE_STATE::UNIFORM : LANE_STATE::NARROWABLE;
}

} // namespace TARN
