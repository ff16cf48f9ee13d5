// How the use rewriter builds the live ranges of a register again from its definition and its readers: a walk back from the
// latest reader, block by block, that merges at once the ranges of a stretch of blocks through which the register stays live.

#include "regalloc/pressure/use_rewriting/use_rewriter.h"

#include <algorithm>

namespace TARN
{

namespace
{

/// Whether the block's positions were numbered by the interval walk; a block put on an edge later has none.
bool HasPositions(SPositionPair start, SPositionPair end)
{
    constexpr SPositionPair UNNUMBERED = {UINT32_MAX, UINT32_MAX};
    return !(start == UNNUMBERED && end == UNNUMBERED) && !(start == SPositionPair{} && end == SPositionPair{});
}

} // namespace

void CUseRewriter::ClearMergeWays()
{
    for (const uint32_t index : m_mergeWayList)
    {
        if (index < m_mergeWayBlocks.Size())
            m_mergeWayBlocks.Assign(index, false);
    }
    m_mergeWayList.Clear();
}

ErrorCode CUseRewriter::MarkMergeWays(const CIRInstruction& merge, uint32_t number)
{
    const CBasicBlock& block = *merge.Block();
    const std::span<const SIROperand> sources = merge.SourceSlots();
    for (uint32_t way = 0; way < sources.size(); ++way)
    {
        if (!sources[way].IsRegister(number))
            continue;
        // A way that the block's predecessors do not number is matched by no block of the walk but one that the graph
        // does not list as a predecessor: only the plain walk finds that.
        const uint32_t index =
            way < block.GetPredecessorCount() ? m_setup.graph.IndexOf(*block.GetPredecessor(way)) : CFlowGraph::NOT_FOUND;
        if (index == CFlowGraph::NOT_FOUND || index >= m_mergeWayBlocks.Size())
        {
            m_isPlainWalk = true;
            continue;
        }
        if (!m_mergeWayBlocks.Test(index))
        {
            m_mergeWayBlocks.Assign(index, true);
            TARN_TRY_ALLOC(m_mergeWayList.Append(index));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::RebuildRanges(uint32_t number, bool isPlainWalk, const SMovedReaders* moved)
{
    CLiveInterval* interval = m_setup.intervals.GetInterval(number);
    TARN_REQUIRE(interval);
    const uint32_t blockCount = m_setup.graph.GetBlockCount();
    TARN_TRY_ALLOC(m_liveUseBlocks.Resize(blockCount) && m_liveInBlocks.Resize(blockCount) &&
                   m_ordinaryUseBlocks.Resize(blockCount) && m_latestOrdinaryUses.Resize(blockCount) &&
                   m_mergeWayBlocks.Resize(blockCount));
    // Only the blocks at the end of a way on which a merge reads the register look for it among their successors' merges.
    m_isPlainWalk = isPlainWalk;
    m_passedStretches.Clear();
    m_specialPlaces.Clear();
    ClearMergeWays();
    const CIRInstruction* definition = m_setup.chains.GetDefinition(number);
    m_definitionPosition = definition ? PositionOf(*definition) : SPositionPair{};
    m_liveInBlocks.ClearAll();
    m_liveUseBlocks.ClearAll();
    m_ordinaryUseBlocks.ClearAll();
    m_hasUsePositions = true;

    const CIRInstruction* latest = nullptr;
    SPositionPair latestPosition;
    TARN_TRY(WalkReaders(number, blockCount, moved, latest, latestPosition));
    m_setup.intervals.ClearRanges(*interval);
    if (!latest)
    {
        // A value that nothing reads lives at its definition only.
        if (definition)
            TARN_TRY_ALLOC(m_setup.intervals.AddRangeAtFront(*interval, m_definitionPosition, m_definitionPosition));
        return ErrorCode::Ok();
    }
    const CBasicBlock& latestBlock = *latest->Block();
    if (!IsMerge(*latest))
    {
        static_cast<void>(m_liveInBlocks.Set(m_setup.graph.IndexOf(latestBlock)));
        TARN_TRY_ALLOC(m_setup.intervals.MergeRange(*interval, m_setup.client.GetBlockStart(latestBlock.Id()), latestPosition));
    }

    // Back through the blocks in reverse postorder from the latest reader's, so that a block's successors come first.
    const CArray<uint32_t>& postorder = m_setup.graph.DominatorOrder();
    const uint32_t count = postorder.Size();
    uint32_t first = IndexInOrder(postorder, latestBlock);
    TARN_REQUIRE(first < count);
    // A merge reads at the end of its ways in, which lie before its block.
    if (IsMerge(*latest))
        ++first;
    // What every block of the walk asks of the register is looked up once.
    const CBasicBlock* definitionBlock = DefinitionBlock(number);
    const bool isDefinedByMerge = definition && IsMerge(*definition);
    if (!m_isPlainWalk)
    {
        TARN_TRY(UpdateStretchBreaks(postorder));
        TARN_TRY(FindSpecialPlaces(definitionBlock));
    }
    bool stop = false;
    for (uint32_t index = first; index < count && !stop;)
    {
        if (!m_isPlainWalk && index > first)
        {
            uint32_t passed = 0;
            TARN_TRY(ExtendRangesThroughLiveStretch(postorder, index, *interval, definitionBlock, passed));
            index += passed;
            if (passed > 0)
                continue;
        }
        CBasicBlock* block = m_setup.graph.FindBlockById(postorder[index]);
        if (block)
            TARN_TRY(ExtendRangesThroughBlock(*block, number, *interval, definitionBlock, isDefinedByMerge, stop));
        ++index;
    }
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::WalkReaders(uint32_t number, uint32_t blockCount, const SMovedReaders* moved,
                                    const CIRInstruction*& latest, SPositionPair& latestPosition)
{
    // Readers mostly come block by block: the index of the last one's block is kept.
    const CBasicBlock* lastBlock = nullptr;
    uint32_t userBlock = CFlowGraph::NOT_FOUND;
    // Where the chain is still as the rewrite left it, its moved readers at its front are taken as the rewrite noted them
    // and the walk begins at the readers that stood on it before.
    const uint32_t movedBlock = moved && moved->block ? m_setup.graph.IndexOf(*moved->block) : CFlowGraph::NOT_FOUND;
    const bool isMovedHere = moved && !m_isPlainWalk && moved->latest && moved->tail && movedBlock < blockCount &&
                             m_setup.chains.GetChainStamp(number) == moved->stamp;
    if (isMovedHere)
    {
        userBlock = movedBlock;
        static_cast<void>(m_liveUseBlocks.Set(userBlock));
        static_cast<void>(m_ordinaryUseBlocks.Set(userBlock));
        latest = moved->latest;
        latestPosition = moved->latestPosition;
        m_latestOrdinaryUses[userBlock] = latestPosition;
    }
    for (const CIRInstruction& user : isMovedHere ? *moved->tail : m_setup.chains.BeginUses(number))
    {
        const CBasicBlock* block = user.Block();
        const bool isMerge = IsMerge(user);
        // Every merge in a block marks its ways, also one taken out: the plain walk would meet it among the markers.
        if (!m_isPlainWalk && block && isMerge)
            TARN_TRY(MarkMergeWays(user, number));
        if (!block || user.IsRemoved())
            continue;
        if (block != lastBlock)
        {
            lastBlock = block;
            userBlock = m_setup.graph.IndexOf(*block);
            static_cast<void>(m_liveUseBlocks.Set(userBlock));
        }
        const SPositionPair position =
            isMerge ? m_setup.client.GetBlockStart(block->Id()) : m_setup.client.GetInstructionPosition(user);
        if (!latest || latestPosition < position)
        {
            latest = &user;
            latestPosition = position;
        }
        if (isMerge)
            continue;
        // An instruction stands where its first destination's range starts: where that is this register, the position
        // moves as the ranges are built again, and each block looks at its readers when it is reached.
        const std::span<const SIROperand> destinations = user.DestinationSlots();
        const auto placing = std::find_if(destinations.begin(), destinations.end(),
                                          [](const SIROperand& destination) { return destination.IsPresent(); });
        if (userBlock >= blockCount || (placing != destinations.end() && placing->Register() == number))
            m_hasUsePositions = false;
        else if (!m_ordinaryUseBlocks.Test(userBlock) || m_latestOrdinaryUses[userBlock] < position)
        {
            static_cast<void>(m_ordinaryUseBlocks.Set(userBlock));
            m_latestOrdinaryUses[userBlock] = position;
        }
    }
    return ErrorCode::Ok();
}

uint32_t CUseRewriter::IndexInOrder(const CArray<uint32_t>& postorder, const CBasicBlock& block)
{
    const uint32_t count = postorder.Size();
    // A block numbered with the order stands at its number's place from the end; one that the graph gained since is sought.
    const int32_t order = block.Links().dominatorOrder;
    uint32_t first = order > 0 && static_cast<uint32_t>(order) <= count ? count - static_cast<uint32_t>(order) : count;
    if (first == count || postorder[first] != block.Id())
    {
        first = count;
        for (uint32_t index = 0; index < count; ++index)
        {
            if (postorder[index] == block.Id())
                first = index;
        }
    }
    return first;
}

ErrorCode CUseRewriter::FindSpecialPlaces(const CBasicBlock* definitionBlock)
{
    const auto addPlace = [this](const CBasicBlock* block) {
        const uint32_t place = block ? PlaceOf(*block) : NO_PLACE;
        return place == NO_PLACE || m_specialPlaces.Append(place);
    };
    TARN_TRY_ALLOC(addPlace(definitionBlock));
    for (const uint32_t index : m_mergeWayList)
        TARN_TRY_ALLOC(addPlace(m_setup.graph.GetBlock(index)));
    std::sort(m_specialPlaces.begin(), m_specialPlaces.end());
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::ExtendRangesThroughLiveStretch(const CArray<uint32_t>& order, uint32_t from, CLiveInterval& interval,
                                                       const CBasicBlock* definitionBlock, uint32_t& passed)
{
    // Each such block, walked alone, would merge its whole extent into the first range, which already starts where the
    // block ends; so the first block's end and the last one's start make the same ranges in one merge.
    passed = 0;
    SPositionPair stretchStart;
    SPositionPair stretchEnd;
    // Where a block's id is its index, as it mostly is, the graph is asked nothing more.
    const CFlowGraph& graph = m_setup.graph;
    const auto indexOf = [&graph](const CBasicBlock& block) {
        return graph.GetBlock(block.Id()) == &block ? block.Id() : graph.IndexOf(block);
    };
    for (uint32_t index = from; index < order.Size(); ++index)
    {
        if (passed >= 2 && m_hasStretchBreaks)
        {
            // From the third block on, each block up to the next break follows the one before it and is a predecessor
            // of one of the two before it, which are live in: so it is live out too, and its range goes on the stretch.
            const uint32_t until = std::min({m_stretchBreaks.FindNextSet(index), NextSpecialPlace(index), order.Size()});
            if (until > index)
            {
                TARN_TRY_ALLOC(m_passedStretches.Append({index, until - 1}));
                stretchStart = m_setup.client.GetBlockStart(order[until - 1]);
                passed += until - index;
                index = until;
                if (index >= order.Size())
                    break;
            }
        }
        const CBasicBlock* block = graph.GetBlock(order[index]);
        if (!block || block->Id() != order[index])
            block = graph.FindBlockById(order[index]);
        if (!block || block == definitionBlock)
            break;
        const uint32_t blockIndex = indexOf(*block);
        if (blockIndex == CFlowGraph::NOT_FOUND || blockIndex >= m_liveInBlocks.Size() || m_mergeWayBlocks.Test(blockIndex))
            break;
        const SPositionPair start = m_setup.client.GetBlockStart(block->Id());
        const SPositionPair end = m_setup.client.GetBlockEnd(block->Id());
        if (!HasPositions(start, end) || end < start)
            break;
        if (passed == 0)
        {
            // The stretch goes in front of the ranges built so far, touching the first or not.
            const SLiveRange* front = interval.firstRange;
            if (front && (!(end < front->start) || front->end < start))
                break;
        }
        else if (!IsDirectlyBefore(end, stretchStart))
        {
            break;
        }
        bool isLiveOut = false;
        for (uint32_t next = 0; next < block->GetSuccessorCount() && !isLiveOut; ++next)
        {
            const CBasicBlock& successor = *block->GetSuccessor(next);
            isLiveOut = m_liveInBlocks.Test(indexOf(successor)) || (!m_passedStretches.IsEmpty() && IsLiveIn(successor));
        }
        if (!isLiveOut)
            break;
        m_liveInBlocks.Assign(blockIndex, true);
        if (passed == 0)
            stretchEnd = end;
        stretchStart = start;
        ++passed;
    }
    if (passed > 0)
        TARN_TRY_ALLOC(m_setup.intervals.MergeRange(interval, stretchStart, stretchEnd));
    return ErrorCode::Ok();
}

uint32_t CUseRewriter::PlaceOf(const CBasicBlock& block) const
{
    return m_hasStretchBreaks && block.Id() < m_walkPlaces.Size() ? m_walkPlaces[block.Id()] : NO_PLACE;
}

bool CUseRewriter::IsLiveIn(const CBasicBlock& block) const
{
    if (m_liveInBlocks.Test(m_setup.graph.IndexOf(block)))
        return true;
    if (m_passedStretches.IsEmpty())
        return false;
    // The stretches passed over come in the order of the walk.
    const uint32_t place = PlaceOf(block);
    const auto after =
        std::upper_bound(m_passedStretches.begin(), m_passedStretches.end(), place,
                         [](uint32_t at, const std::pair<uint32_t, uint32_t>& stretch) { return at < stretch.first; });
    return place != NO_PLACE && after != m_passedStretches.begin() && place <= (after - 1)->second;
}

uint32_t CUseRewriter::NextSpecialPlace(uint32_t place) const
{
    const auto next = std::lower_bound(m_specialPlaces.begin(), m_specialPlaces.end(), place);
    return next == m_specialPlaces.end() ? NO_PLACE : *next;
}

bool CUseRewriter::ContinuesStretch(const CArray<uint32_t>& order, uint32_t place) const
{
    if (place == 0 || place >= order.Size())
        return false;
    const CBasicBlock* block = m_setup.graph.FindBlockById(order[place]);
    const CBasicBlock* previous = m_setup.graph.FindBlockById(order[place - 1]);
    if (!block || !previous || m_setup.graph.IndexOf(*block) == CFlowGraph::NOT_FOUND)
        return false;
    const SPositionPair start = m_setup.client.GetBlockStart(block->Id());
    const SPositionPair end = m_setup.client.GetBlockEnd(block->Id());
    if (!HasPositions(start, end) || end < start || !IsDirectlyBefore(end, m_setup.client.GetBlockStart(previous->Id())))
        return false;
    for (uint32_t next = 0; next < block->GetSuccessorCount(); ++next)
    {
        const uint32_t successor = PlaceOf(*block->GetSuccessor(next));
        if (successor != NO_PLACE && successor < place && successor + 2 >= place)
            return true;
    }
    return false;
}

ErrorCode CUseRewriter::UpdateStretchBreaks(const CArray<uint32_t>& order)
{
    CPressureIntervalClient& client = m_setup.client;
    const bool isSameOrder = m_hasStretchBreaks && order.Data() == m_breaksOrder && order.Size() == m_breaksOrderSize;
    if (isSameOrder && client.HoldsEveryPositionChange())
    {
        // A block's positions decide its own break and the next block's.
        for (const uint32_t id : client.PositionChanges())
        {
            const uint32_t place = id < m_walkPlaces.Size() ? m_walkPlaces[id] : NO_PLACE;
            for (uint32_t at = place; place != NO_PLACE && at <= place + 1 && at < order.Size(); ++at)
                m_stretchBreaks.Assign(at, !ContinuesStretch(order, at));
        }
        client.ClearPositionChanges();
        return ErrorCode::Ok();
    }
    m_hasStretchBreaks = false;
    uint32_t ids = 0;
    for (const uint32_t id : order)
        ids = std::max(ids, id + 1);
    TARN_TRY_ALLOC(m_walkPlaces.Assign(ids, NO_PLACE) && m_stretchBreaks.Resize(order.Size()));
    for (uint32_t place = 0; place < order.Size(); ++place)
        m_walkPlaces[order[place]] = place;
    m_hasStretchBreaks = true;
    for (uint32_t place = 0; place < order.Size(); ++place)
        m_stretchBreaks.Assign(place, !ContinuesStretch(order, place));
    m_breaksOrder = order.Data();
    m_breaksOrderSize = order.Size();
    client.ClearPositionChanges();
    return ErrorCode::Ok();
}

std::optional<SPositionPair> CUseRewriter::LatestOrdinaryUseIn(const CBasicBlock& block, uint32_t number) const
{
    if (m_hasUsePositions)
    {
        const uint32_t index = m_setup.graph.IndexOf(block);
        if (!m_ordinaryUseBlocks.Test(index))
            return std::nullopt;
        return m_latestOrdinaryUses[index];
    }
    std::optional<SPositionPair> latest;
    for (const CIRInstruction& user : m_setup.chains.BeginUses(number))
    {
        if (user.Block() != &block || user.IsRemoved() || IsMerge(user))
            continue;
        const SPositionPair position = PositionOf(user);
        if (!latest || *latest < position)
            latest = position;
    }
    return latest;
}

ErrorCode CUseRewriter::ExtendRangesThroughBlock(CBasicBlock& block, uint32_t number, CLiveInterval& interval,
                                                 const CBasicBlock* definitionBlock, bool isDefinedByMerge, bool& stop)
{
    const uint32_t index = m_setup.graph.IndexOf(block);
    const SPositionPair start = m_setup.client.GetBlockStart(block.Id());
    const SPositionPair end = m_setup.client.GetBlockEnd(block.Id());
    const bool isNumbered = HasPositions(start, end);

    bool isLiveOut = false;
    bool hasMarkerEdge = false;
    const bool mayEndMergeWay = m_isPlainWalk || m_mergeWayBlocks.Test(index);
    for (uint32_t next = 0; next < block.GetSuccessorCount(); ++next)
    {
        const CBasicBlock& successor = *block.GetSuccessor(next);
        isLiveOut = isLiveOut || IsLiveIn(successor);
        if (!mayEndMergeWay || successor.Markers().IsEmpty())
            continue;
        uint32_t way = 0;
        while (way < successor.GetPredecessorCount() && successor.GetPredecessor(way) != &block)
            ++way;
        for (const CIRInstruction* marker : successor.Markers())
        {
            const std::span<const SIROperand> sources = marker->SourceSlots();
            if (way < sources.size() && sources[way].IsRegister(number))
            {
                if (isNumbered)
                    TARN_TRY_ALLOC(m_setup.intervals.MergeRange(interval, start, end));
                static_cast<void>(m_liveInBlocks.Set(index));
                hasMarkerEdge = true;
            }
        }
    }
    if (!isLiveOut || hasMarkerEdge)
    {
        if (const std::optional<SPositionPair> latest = LatestOrdinaryUseIn(block, number))
        {
            static_cast<void>(m_liveInBlocks.Set(index));
            if (isNumbered)
                TARN_TRY_ALLOC(m_setup.intervals.MergeRange(interval, start, *latest));
        }
    }
    else
    {
        static_cast<void>(m_liveInBlocks.Set(index));
        if (isNumbered)
            TARN_TRY_ALLOC(m_setup.intervals.MergeRange(interval, start, end));
    }

    if (definitionBlock == &block)
    {
        const SPositionPair at = isDefinedByMerge ? start : m_definitionPosition;
        TARN_TRY_ALLOC(m_setup.intervals.TrimRangeAtDefinition(interval, false, at));
        static_cast<void>(m_liveInBlocks.ClearBit(index));
        stop = true;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
