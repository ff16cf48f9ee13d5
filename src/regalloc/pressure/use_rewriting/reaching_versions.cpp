// How the use rewriter finds the version of a split value that reaches a reader: the latest version above it in its block,
// else the one that reaches the block, found by walking up the dominator tree, with a merge made at a block where versions
// meet.

#include "regalloc/pressure/use_rewriting/use_rewriter.h"

#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "regalloc/pressure/allocation_records.h"

#include <algorithm>

namespace TARN
{

namespace
{

constexpr const char* NO_DOMINATOR_ON_THE_WAY = "a block on the way to a reader of a split value has no dominator";

} // namespace

ErrorCode CUseRewriter::CreateMergeAt(CBasicBlock& block, const SMarkerTemplate& pattern, int64_t& version)
{
    version = NO_VERSION;
    const CLiveInterval& original = *m_setup.intervals.GetInterval(m_versions[0]);
    const bool isFlag = original.registerClass == INTERVAL_CLASS::SECOND;
    CLiveInterval* merged = nullptr;
    TARN_TRY(CreateNumberedInterval(m_setup.intervals, m_setup.map, pattern.width, original.registerClass, merged));
    const SPositionPair start = m_setup.client.GetBlockStart(block.Id());
    TARN_TRY_ALLOC(m_setup.intervals.AddRangeAtFront(*merged, start, start));

    const uint32_t predecessors = block.GetPredecessorCount();
    CRefPtr<CIRSubroutineMarkerInstruction> marker;
    TARN_TRY(CreateSubroutineMarkerInstruction(marker, block.Pool(), isFlag ? IR_OPCODE::PHI_FLAG : IR_OPCODE::PHI,
                                               block.Platform(), predecessors, merged->virtualRegister));
    marker->SetDestinationRegister(0, merged->virtualRegister);
    marker->SetWidth(pattern.executionWidth != 0 ? pattern.executionWidth : 8 * pattern.width);
    marker->SetChannelGroup(pattern.half);
    if (pattern.flagsFrom)
        marker->CopyFlagsFrom(*pattern.flagsFrom);
    if (!isFlag)
    {
        marker->SetOperandRegisterCounts(pattern.width);
        marker->Destination(0).SetPacked(pattern.isPacked);
    }
    if (const CIRInstruction* first = block.GetFirstInstruction())
        marker->SetOrigin(first->Origin());
    CIRSubroutineMarkerInstruction& placed = *marker;
    // Sources come after the merge is in place: a way round a loop finds the merge itself.
    for (SIROperand& source : placed.SourceSlots())
        source.SetRegister(merged->virtualRegister);
    TARN_TRY(block.InsertLeadingMarker(std::move(marker)));
    TARN_TRY(AddVersion(merged->virtualRegister));
    static_cast<void>(m_definitionBlocks.Set(m_setup.graph.IndexOf(block)));

    for (uint32_t way = 0; way < predecessors; ++way)
    {
        int64_t reaching = NO_VERSION;
        CBasicBlock& predecessor = *block.GetPredecessor(way);
        TARN_TRY(ReachingVersionAtBlock(predecessor, {UINT32_MAX, UINT32_MAX}, pattern, reaching));
        if (reaching == NO_VERSION)
            return TARN_FAIL("no version of a split value reaches a way into its merge");
        SIROperand& source = placed.SourceSlots()[way];
        m_setup.chains.RemoveUse(merged->virtualRegister, placed);
        source.SetRegister(static_cast<uint32_t>(reaching));
    }
    for (const SIROperand& source : placed.SourceSlots())
    {
        if (source.Register() == m_movedReaders.number)
            m_movedReaders.number = SMovedReaders::NONE;
        TARN_TRY(m_setup.chains.AddUse(source.Register(), placed));
    }
    version = merged->virtualRegister;
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::PrepareSearchStops()
{
    m_hasSearchStops = false;
    m_isSearchPrepared = true;
    m_searchStops.Clear();
    if (m_isPlainSearch)
        return ErrorCode::Ok();
    const auto [firstBlock, secondBlock] = m_versionBlocks;
    m_dominance.Prepare(m_setup.graph);
    TARN_TRY_ALLOC(!m_dominance.IsOutOfMemory());
    TARN_TRY_ALLOC(m_searchStops.Reserve(m_frontierList.Size() + 3));
    const auto add = [&](CBasicBlock* block) {
        if (!block || !m_dominance.HasNumbersFor(*block))
            return false;
        // Reserved for every stop.
        static_cast<void>(m_searchStops.Append({block, m_dominance.EntryOf(*block), m_dominance.ExitOf(*block), NO_STOP}));
        return true;
    };
    // The entry ends every search that reaches it, as does the head of each tree, which is found from the block.
    if (!add(m_setup.graph.GetBlock(firstBlock)) || !add(m_setup.graph.GetBlock(secondBlock)) || !add(m_setup.graph.GetEntry()))
        return ErrorCode::Ok();
    for (const uint32_t frontier : m_frontierList)
    {
        if (!add(m_setup.graph.GetBlock(frontier)))
            return ErrorCode::Ok();
    }
    std::sort(m_searchStops.begin(), m_searchStops.end(),
              [](const SSearchStop& left, const SSearchStop& right) { return left.entry < right.entry; });
    // One block gives one entry number.
    const auto duplicate =
        std::unique(m_searchStops.begin(), m_searchStops.end(),
                    [](const SSearchStop& left, const SSearchStop& right) { return left.entry == right.entry; });
    m_searchStops.Truncate(static_cast<uint32_t>(duplicate - m_searchStops.begin()));
    // The stops' stretches of numbers nest, so the nearest stop above one is the nearest before it in the walk whose
    // stretch holds it, or one above that.
    for (uint32_t place = 1; place < m_searchStops.Size(); ++place)
    {
        uint32_t above = place - 1;
        while (above != NO_STOP && m_searchStops[above].exit < m_searchStops[place].entry)
            above = m_searchStops[above].enclosing;
        m_searchStops[place].enclosing = above;
    }
    m_hasSearchStops = true;
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::ReachingVersionAtBlock(CBasicBlock& block, SPositionPair before, const SMarkerTemplate& pattern,
                                               int64_t& version)
{
    if (m_isPlainSearch)
        return ReachingVersionByPlainSearch(block, before, pattern, version);
    // The block itself first, as the plain search looks at it: most readers find their version there, and the stops are
    // found only once a search has to leave its block.
    version = NO_VERSION;
    const uint32_t index = m_setup.graph.IndexOf(block);
    if (index != CFlowGraph::NOT_FOUND && m_definitionBlocks.Test(index))
    {
        version = LatestVersionBefore(block, before);
        if (version != NO_VERSION)
            return ErrorCode::Ok();
    }
    if (index != CFlowGraph::NOT_FOUND && m_frontierBlocks.Test(index))
        return CreateMergeAt(block, pattern, version);
    CBasicBlock* dominator = block.Links().immediateDominator;
    if (&block == m_setup.graph.GetEntry() || dominator == &block)
        return ErrorCode::Ok();
    if (!dominator)
        return TARN_FAIL(NO_DOMINATOR_ON_THE_WAY);
    if (!m_isSearchPrepared)
        TARN_TRY(PrepareSearchStops());
    const SPositionPair anywhere = {UINT32_MAX, UINT32_MAX};
    if (m_hasSearchStops && m_dominance.HasNumbersFor(*dominator))
        return ReachingVersionByStops(*dominator, anywhere, pattern, version);
    return ReachingVersionByPlainSearch(*dominator, anywhere, pattern, version);
}

ErrorCode CUseRewriter::ReachingVersionByStops(CBasicBlock& block, SPositionPair before, const SMarkerTemplate& pattern,
                                               int64_t& version)
{
    version = NO_VERSION;
    // The blocks between two stops hold no version and are no frontier: the plain search passes through them.
    const uint32_t at = m_dominance.EntryOf(block);
    const auto after = std::upper_bound(m_searchStops.begin(), m_searchStops.end(), at,
                                        [](uint32_t entry, const SSearchStop& stop) { return entry < stop.entry; });
    uint32_t place = after == m_searchStops.begin() ? NO_STOP : static_cast<uint32_t>(after - m_searchStops.begin()) - 1;
    while (place != NO_STOP && m_searchStops[place].exit < at)
        place = m_searchStops[place].enclosing;
    for (; place != NO_STOP; place = m_searchStops[place].enclosing)
    {
        CBasicBlock& stop = *m_searchStops[place].block;
        const uint32_t index = m_setup.graph.IndexOf(stop);
        if (index != CFlowGraph::NOT_FOUND && m_definitionBlocks.Test(index))
        {
            version = LatestVersionBefore(stop, &stop == &block ? before : SPositionPair{UINT32_MAX, UINT32_MAX});
            if (version != NO_VERSION)
                return ErrorCode::Ok();
        }
        if (index != CFlowGraph::NOT_FOUND && m_frontierBlocks.Test(index))
            return CreateMergeAt(stop, pattern, version);
        const CBasicBlock* dominator = stop.Links().immediateDominator;
        if (&stop == m_setup.graph.GetEntry() || dominator == &stop)
            return ErrorCode::Ok();
        if (!dominator)
            return TARN_FAIL(NO_DOMINATOR_ON_THE_WAY);
    }
    const CBasicBlock& head = m_dominance.HeadOf(block);
    if (&head == m_setup.graph.GetEntry() || head.Links().immediateDominator == &head)
        return ErrorCode::Ok();
    return TARN_FAIL(NO_DOMINATOR_ON_THE_WAY);
}

ErrorCode CUseRewriter::ReachingVersionByPlainSearch(CBasicBlock& block, SPositionPair before, const SMarkerTemplate& pattern,
                                                     int64_t& version)
{
    version = NO_VERSION;
    CBasicBlock* current = &block;
    SPositionPair limit = before;
    // The blocks that the search passed through: neither a version nor a merge can come to stand in them during this
    // rewrite (merges go only to frontiers), so a later search from any of them goes on where this one stopped.
    m_passedBlocks.Clear();
    const auto remember = [&](CBasicBlock* stop) {
        for (const uint32_t passed : m_passedBlocks)
        {
            m_searchGoesOnAt[passed] = stop;
            m_searchStamps[passed] = m_rewriteStamp;
        }
    };
    while (current)
    {
        const uint32_t index = m_setup.graph.IndexOf(*current);
        const bool isKnown = index != CFlowGraph::NOT_FOUND && index < m_searchStamps.Size();
        if (isKnown && m_searchStamps[index] == m_rewriteStamp)
        {
            current = m_searchGoesOnAt[index];
            limit = {UINT32_MAX, UINT32_MAX};
            continue;
        }
        if (index != CFlowGraph::NOT_FOUND && m_definitionBlocks.Test(index))
        {
            version = LatestVersionBefore(*current, limit);
            if (version != NO_VERSION)
            {
                remember(current);
                return ErrorCode::Ok();
            }
        }
        if (index != CFlowGraph::NOT_FOUND && m_frontierBlocks.Test(index))
        {
            remember(current);
            return CreateMergeAt(*current, pattern, version);
        }
        // The entry dominates itself; so may a block that nothing reaches.
        CBasicBlock* dominator = current->Links().immediateDominator;
        if (current == m_setup.graph.GetEntry() || dominator == current)
        {
            remember(current);
            return ErrorCode::Ok();
        }
        // Without the dominator tree no version is known to reach the reader: leaving it on the old value would have it
        // read a register that the value may no longer hold.
        if (!dominator)
            return TARN_FAIL(NO_DOMINATOR_ON_THE_WAY);
        // A block that holds a version may hold none before a reader within it, and is not passed through for good.
        if (isKnown && !m_definitionBlocks.Test(index))
            TARN_TRY_ALLOC(m_passedBlocks.Append(index));
        current = dominator;
        limit = {UINT32_MAX, UINT32_MAX};
    }
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::FindReachingVersion(const CIRInstruction& user, uint32_t sourceSlot, const SMarkerTemplate& pattern,
                                            int64_t& version)
{
    CBasicBlock& block = *user.Block();
    if (IsMerge(user))
    {
        // A merge reads its source at the end of the way in.
        if (sourceSlot >= block.GetPredecessorCount())
            return TARN_FAIL("a merge reads a split value on a way its block does not have");
        return ReachingVersionAtBlock(*block.GetPredecessor(sourceSlot), {UINT32_MAX, UINT32_MAX}, pattern, version);
    }
    return ReachingVersionAtBlock(block, PositionOf(user), pattern, version);
}

} // namespace TARN
