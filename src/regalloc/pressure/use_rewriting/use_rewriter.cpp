#include "regalloc/pressure/use_rewriting/use_rewriter.h"

#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "regalloc/pressure/allocation_records.h"

#include <algorithm>

namespace TARN
{

namespace
{

constexpr const char* NO_DOMINATOR_ON_THE_WAY = "a block on the way to a reader of a split value has no dominator";

/// Whether the block's positions were numbered by the interval walk; a block put on an edge later has none.
bool HasPositions(SPositionPair start, SPositionPair end)
{
    constexpr SPositionPair UNNUMBERED = {UINT32_MAX, UINT32_MAX};
    return !(start == UNNUMBERED && end == UNNUMBERED) && !(start == SPositionPair{} && end == SPositionPair{});
}

} // namespace

ErrorCode CUseRewriter::Create(const SUseRewriterSetup& setup, CRefPtr<CUseRewriter>& rewriter)
{
    rewriter = MakeRef<CUseRewriter>(setup);
    TARN_TRY_ALLOC(rewriter);
    const ErrorCode status = rewriter->Initialize();
    if (!status.Succeeded())
        rewriter.Reset();
    return status;
}

ErrorCode CUseRewriter::Initialize()
{
    const uint32_t blockCount = m_setup.graph.GetBlockCount();
    TARN_TRY_ALLOC(m_liveUseBlocks.Resize(blockCount) && m_liveInBlocks.Resize(blockCount));
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::ResetForFunction()
{
    for (SJoinedReaders& notes : m_joined)
        notes.number = SJoinedReaders::NONE;
    // A block on an edge changes its predecessor's successors, which the stretch breaks were found from.
    m_hasStretchBreaks = false;
    m_dominance.Forget();
    if (!m_hasFrontiers)
        return ErrorCode::Ok();
    m_frontiers.Clear();
    m_hasFrontiers = false;
    TARN_TRY(Initialize());
    return SizeBlockSets(m_setup.graph.GetBlockCount());
}

ErrorCode CUseRewriter::SizeBlockSets(uint32_t blockCount)
{
    TARN_TRY_ALLOC(m_definitionBlocks.Resize(blockCount) && m_frontierBlocks.Resize(blockCount) &&
                   m_liveUseBlocks.Resize(blockCount) && m_liveInBlocks.Resize(blockCount) &&
                   m_searchGoesOnAt.Resize(blockCount) && m_searchStamps.Resize(blockCount));
    // What the searches of the last rewrite found no longer holds.
    if (++m_rewriteStamp == 0)
    {
        for (uint32_t& stamp : m_searchStamps)
            stamp = 0;
        m_rewriteStamp = 1;
    }
    m_definitionBlocks.ClearAll();
    m_frontierBlocks.ClearAll();
    m_frontierList.Clear();
    m_worklist.Clear();
    return ErrorCode::Allocated(m_worklist.Reserve(blockCount) && m_frontierList.Reserve(blockCount));
}

ErrorCode CUseRewriter::EnsureFrontiers()
{
    if (m_hasFrontiers)
        return ErrorCode::Ok();
    TARN_TRY(ComputeDominanceFrontiers(m_setup.graph, true, m_frontiers));
    m_hasFrontiers = true;
    return ErrorCode::Ok();
}

bool CUseRewriter::IsMerge(const CIRInstruction& instruction)
{
    return IsPhiOpcode(instruction.Opcode());
}

CBasicBlock* CUseRewriter::DefinitionBlock(uint32_t number) const
{
    const CIRInstruction* definition = m_setup.chains.GetDefinition(number);
    // A declared value arrives with the thread, before the entry block's first instruction.
    if (!definition || !definition->Block() || definition->Opcode() == IR_OPCODE::DECLARE_PAYLOAD)
        return m_setup.graph.GetEntry();
    return definition->Block();
}

SPositionPair CUseRewriter::PositionOf(const CIRInstruction& instruction) const
{
    if (IsMerge(instruction) && instruction.Block())
        return m_setup.client.GetBlockStart(instruction.Block()->Id());
    return m_setup.client.GetInstructionPosition(instruction);
}

void CUseRewriter::IteratedFrontier(uint32_t first, uint32_t second)
{
    m_worklist.Clear();
    const auto push = [&](uint32_t index) {
        for (const uint32_t queued : m_worklist)
        {
            if (queued == index)
                return;
        }
        // The list was reserved for every block and holds each once.
        static_cast<void>(m_worklist.Append(index));
    };
    push(first);
    push(second);
    while (!m_worklist.IsEmpty())
    {
        const uint32_t block = m_worklist.Back();
        m_worklist.Truncate(m_worklist.Size() - 1);
        if (block >= m_frontiers.Size())
            continue;
        for (const uint32_t frontier : m_frontiers[block])
        {
            if (m_frontierBlocks.Test(frontier))
                continue;
            static_cast<void>(m_frontierBlocks.Set(frontier));
            // Both lists were reserved for every block, and a block is set once.
            static_cast<void>(m_frontierList.Append(frontier));
            static_cast<void>(m_worklist.Append(frontier));
        }
    }
}

ErrorCode CUseRewriter::AddVersion(uint32_t number)
{
    // Within a rewrite neither the definitions of its versions nor the ranges they start with change: the ranges are
    // built again only after every reader was rewritten.
    const CLiveInterval* interval = m_setup.intervals.GetInterval(number);
    SVersionPlace place{DefinitionBlock(number), {}, interval && interval->HasRange()};
    if (place.hasRange)
        place.start = interval->firstRange->start;
    return ErrorCode::Allocated(m_versions.Append(number) && m_versionPlaces.Append(place));
}

int64_t CUseRewriter::LatestVersionBefore(const CBasicBlock& block, SPositionPair before) const
{
    int64_t latest = NO_VERSION;
    SPositionPair latestStart;
    for (uint32_t index = 0; index < m_versions.Size(); ++index)
    {
        const SVersionPlace& place = m_versionPlaces[index];
        if (place.block != &block)
            continue;
        const uint32_t number = m_versions[index];
        SPositionPair start = place.start;
        if (!place.hasRange)
        {
            if (const CIRInstruction* definition = m_setup.chains.GetDefinition(number))
                start = PositionOf(*definition);
        }
        if (start < before && (latest == NO_VERSION || latestStart < start))
        {
            latest = number;
            latestStart = start;
        }
    }
    return latest;
}

ErrorCode CUseRewriter::FindVersionStarts()
{
    // As `LatestVersionBefore` finds them.
    m_versionStarts.Clear();
    for (uint32_t index = 0; index < m_versions.Size(); ++index)
    {
        const SVersionPlace& place = m_versionPlaces[index];
        SPositionPair start = place.start;
        if (!place.hasRange)
        {
            if (const CIRInstruction* definition = m_setup.chains.GetDefinition(m_versions[index]))
                start = PositionOf(*definition);
        }
        TARN_TRY_ALLOC(m_versionStarts.Append({place.block, OrderKey(start), m_versions[index]}));
    }
    return ErrorCode::Ok();
}

void CUseRewriter::NoteMovedReader(const CIRInstruction& user, const SPositionPair* position, uint32_t from)
{
    // A reader that stands where its first destination's range starts moves when the ranges of that register are built.
    const std::span<const SIROperand> destinations = user.DestinationSlots();
    const auto placing = std::find_if(destinations.begin(), destinations.end(),
                                      [](const SIROperand& destination) { return destination.IsPresent(); });
    const bool isFixed =
        placing == destinations.end() || !(placing->Register() == from || placing->Register() == m_movedReaders.number);
    if (!position || !isFixed || (m_movedReaders.block && m_movedReaders.block != user.Block()))
    {
        m_movedReaders.number = SMovedReaders::NONE;
        return;
    }
    // Each reader of the rewrite has its room.
    m_movedReaders.readers[m_movedReaders.count++] = {&user, *position};
    m_movedReaders.block = user.Block();
    // The chain takes the readers at its front: of those at the latest position, the one moved last comes first.
    if (!m_movedReaders.latest || !(*position < m_movedReaders.latestPosition))
    {
        m_movedReaders.latest = &user;
        m_movedReaders.latestPosition = *position;
    }
}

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
    marker->DestinationSlots()[0].SetRegister(merged->virtualRegister);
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

ErrorCode CUseRewriter::RewriteUses(bool rebuildRanges, bool includeOrdinaryUses, const CLiveInterval& original,
                                    const CLiveInterval& version)
{
    TARN_TRY(SizeBlockSets(m_setup.graph.GetBlockCount()));
    TARN_TRY(EnsureFrontiers());
    const uint32_t from = original.virtualRegister;
    const uint32_t firstBlock = m_setup.graph.IndexOf(*DefinitionBlock(from));
    const uint32_t secondBlock = m_setup.graph.IndexOf(*DefinitionBlock(version.virtualRegister));
    TARN_REQUIRE(firstBlock != CFlowGraph::NOT_FOUND && secondBlock != CFlowGraph::NOT_FOUND);
    static_cast<void>(m_definitionBlocks.Set(firstBlock));
    static_cast<void>(m_definitionBlocks.Set(secondBlock));
    IteratedFrontier(firstBlock, secondBlock);
    m_versionBlocks = {firstBlock, secondBlock};
    m_isSearchPrepared = false;

    CArray<CUseIterator>& users = m_users;
    users.Clear();
    for (CUseIterator use = m_setup.chains.BeginUses(from); use != use.end(); use.Next())
    {
        const CIRInstruction& user = *use;
        if (user.Block() && !user.IsRemoved() && (includeOrdinaryUses || IsMerge(user)))
            TARN_TRY_ALLOC(users.Append(use));
    }
    m_versions.Clear();
    m_versionPlaces.Clear();
    m_versionStarts.Clear();
    TARN_TRY(AddVersion(from));
    TARN_TRY(AddVersion(version.virtualRegister));

    SMarkerTemplate pattern;
    pattern.width = std::max<uint32_t>(original.width, 1);
    if (original.registerClass == INTERVAL_CLASS::SECOND)
        pattern.width = m_setup.map.GetRowCount();
    if (const CIRInstruction* definition = m_setup.chains.GetDefinition(from))
    {
        pattern.executionWidth = definition->Width();
        pattern.half = definition->ChannelGroup();
        pattern.flagsFrom = definition;
        for (const SIROperand& destination : definition->DestinationSlots())
        {
            if (destination.IsRegister(from))
                pattern.isPacked = destination.IsPacked();
        }
    }

    // A reader that moves goes to the new version or to a merge that this rewrite made. Besides merges, the chain of either
    // gains only readers moved off the value's chain, each of which stands on that chain once; so a reader that moves can
    // stand already where it goes only where it read the new version before the rewrite. Where few did, such as a fill
    // that reads its own register, they are known, and the chains need not look for any other.
    m_versionReaders.Clear();
    const bool isVersionShort = !m_setup.chains.HasMoreUsesThan(version.virtualRegister, FEW_READERS);
    if (isVersionShort)
    {
        for (const CIRInstruction& reader : m_setup.chains.BeginUses(version.virtualRegister))
            TARN_TRY_ALLOC(m_versionReaders.Append(&reader));
    }
    // The readers moved onto the new version are noted for the rebuild of its ranges, in front of those it had; the plain
    // search leaves the rebuild to walk the chain, so that the two can be compared. The notes keep their room from one
    // rewrite to the next.
    CArray<SJoinedReaders::SReader> notesRoom = std::move(m_movedReaders.readers);
    m_movedReaders = {};
    m_movedReaders.tail = m_setup.chains.BeginUses(version.virtualRegister);
    if (isVersionShort && !m_isPlainSearch)
    {
        TARN_TRY_ALLOC(notesRoom.Resize(users.Size()));
        m_movedReaders.number = version.virtualRegister;
    }
    m_movedReaders.readers = std::move(notesRoom);
    // Where an earlier rewrite moved the value's readers onto it, they stand on its chain in the reverse of the order it
    // noted them in, mostly behind a few that joined since: while the readers come as the notes have them, each takes its
    // noted position.
    const SJoinedReaders* valueNotes = nullptr;
    for (const SJoinedReaders& notes : m_joined)
    {
        if (notes.number == from)
            valueNotes = m_isPlainSearch ? nullptr : &notes;
    }
    uint32_t notesLeft = valueNotes ? valueNotes->readers.Size() : 0;
    bool hasMetNotes = false;
    // Readers mostly come block by block: the index of the last one's block is kept.
    const CBasicBlock* lastBlock = nullptr;
    uint32_t lastIndex = CFlowGraph::NOT_FOUND;
    // The version that reaches the readers of a block that holds no version and is no frontier, once one of them has
    // searched: such a block gains no version within the rewrite, and the search from its dominator finds the same each time.
    const CBasicBlock* searchedBlock = nullptr;
    int64_t searchedVersion = NO_VERSION;
    for (uint32_t userIndex = 0; userIndex < users.Size(); ++userIndex)
    {
        const CUseIterator& use = users[userIndex];
        CIRInstruction* const user = use.GetInstruction();
        // Each way into a merge may see another version; every other reader sees one version for all its sources.
        const std::span<SIROperand> sources = user->SourceSlots();
        const bool isMerge = IsMerge(*user);
        bool readsOriginal = false;
        bool hasMoved = false;
        for (uint32_t slot = 0; slot < sources.size() && !hasMoved; ++slot)
        {
            if (!sources[slot].IsRegister(from) || (!isMerge && readsOriginal))
                continue;
            int64_t reaching = NO_VERSION;
            bool isSearched = false;
            SPositionPair position;
            bool isPlaced = false;
            if (!isMerge && !m_isPlainSearch)
            {
                // A version defined before the reader in its own block is the one the search would find first.
                if (user->Block() != lastBlock)
                {
                    lastBlock = user->Block();
                    lastIndex = m_setup.graph.IndexOf(*lastBlock);
                }
                if (lastIndex != CFlowGraph::NOT_FOUND && m_definitionBlocks.Test(lastIndex))
                {
                    // Where the versions start stands until a merge adds a version.
                    if (m_versionStarts.Size() != m_versions.Size())
                        TARN_TRY(FindVersionStarts());
                    if (notesLeft > 0 && user == valueNotes->readers[notesLeft - 1].user && lastBlock == valueNotes->block)
                    {
                        position = valueNotes->readers[--notesLeft].position;
                        hasMetNotes = true;
                    }
                    else
                    {
                        position = m_setup.client.GetInstructionPosition(*user);
                        notesLeft = hasMetNotes ? 0 : notesLeft;
                    }
                    isPlaced = true;
                    reaching = LatestVersionStartedBefore(*lastBlock, OrderKey(position));
                }
                else if (lastIndex != CFlowGraph::NOT_FOUND && !m_frontierBlocks.Test(lastIndex))
                {
                    if (searchedBlock != lastBlock)
                    {
                        TARN_TRY(FindReachingVersion(*user, 0, pattern, searchedVersion));
                        searchedBlock = lastBlock;
                    }
                    reaching = searchedVersion;
                    isSearched = true;
                }
            }
            if (reaching == NO_VERSION && !isSearched)
                TARN_TRY(FindReachingVersion(*user, isMerge ? slot : 0, pattern, reaching));
            readsOriginal = true;
            if (reaching == NO_VERSION || reaching == from)
                continue;
            for (uint32_t other = slot; other < sources.size(); ++other)
            {
                if (sources[other].IsRegister(from) && (other == slot || !isMerge))
                    sources[other].SetRegister(static_cast<uint32_t>(reaching));
            }
            // An ordinary reader now reads the new version alone, so its link moves; a merge may still read the value on
            // another way.
            hasMoved = !isMerge;
            const uint32_t to = static_cast<uint32_t>(reaching);
            const bool mayReadVersion =
                to == version.virtualRegister &&
                (!isVersionShort || std::find(m_versionReaders.begin(), m_versionReaders.end(), user) != m_versionReaders.end());
            // A reader that stood on the version's chain before stays where it stood there.
            if (to == m_movedReaders.number && !mayReadVersion)
                NoteMovedReader(*user, isMerge || !isPlaced ? nullptr : &position, from);
            if (!hasMoved)
                TARN_TRY(m_setup.chains.AddUse(to, *user));
            else if (!mayReadVersion)
                TARN_TRY(m_setup.chains.MoveUseOntoChainWithout(use, to));
            else
                TARN_TRY(m_setup.chains.MoveUse(use, to));
            if (to == m_movedReaders.number)
                m_movedReaders.stamp = m_setup.chains.GetChainStamp(to);
        }
        if (hasMoved)
            continue;
        bool stillReads = false;
        for (const SIROperand& source : sources)
            stillReads = stillReads || source.IsRegister(from);
        if (!stillReads)
            m_setup.chains.RemoveUse(from, *user);
    }
    // The notes on the moved readers serve this rewrite's rebuild, and until the chain changes, the positions of its readers.
    const uint32_t noted = std::exchange(m_movedReaders.number, SMovedReaders::NONE);
    if (noted != SMovedReaders::NONE && m_movedReaders.latest && m_movedReaders.block)
    {
        // The notes go in place of those of the register, or of the oldest.
        uint32_t slot = (m_latestJoined + 1) % KEPT_NOTES;
        for (uint32_t kept = 0; kept < KEPT_NOTES; ++kept)
        {
            if (m_joined[kept].number == noted)
                slot = kept;
        }
        SJoinedReaders& notes = m_joined[slot];
        notes.number = noted;
        notes.stamp = m_movedReaders.stamp;
        notes.block = m_movedReaders.block;
        notes.tail = m_movedReaders.tail;
        m_movedReaders.readers.Truncate(m_movedReaders.count);
        notes.readers.Swap(m_movedReaders.readers);
        m_latestJoined = slot;
    }
    if (!rebuildRanges)
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < m_versions.Size(); ++index)
        TARN_TRY(RebuildRanges(m_versions[index], false, m_versions[index] == noted ? &m_movedReaders : nullptr));
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::RewriteUsesByPlainSearch(bool rebuildRanges, bool includeOrdinaryUses, const CLiveInterval& original,
                                                 const CLiveInterval& version)
{
    m_isPlainSearch = true;
    const ErrorCode status = RewriteUses(rebuildRanges, includeOrdinaryUses, original, version);
    m_isPlainSearch = false;
    return status;
}

ErrorCode CUseRewriter::RecomputeIntervalRanges(uint32_t number)
{
    return RebuildRanges(number, false, nullptr);
}

ErrorCode CUseRewriter::RecomputeIntervalRangesByPlainWalk(uint32_t number)
{
    return RebuildRanges(number, true, nullptr);
}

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
    // Readers mostly come block by block: the index of the last one's block is kept.
    const CBasicBlock* lastBlock = nullptr;
    uint32_t userBlock = CFlowGraph::NOT_FOUND;
    // Where the chain is still as the rewrite left it, its moved readers at its front are taken as the rewrite noted them
    // and the walk begins at the readers that stood on it before.
    const uint32_t movedBlock = moved && moved->block ? m_setup.graph.IndexOf(*moved->block) : CFlowGraph::NOT_FOUND;
    const bool isMovedHere = moved && !isPlainWalk && moved->latest && moved->tail && movedBlock < blockCount &&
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
    // A block numbered with the order stands at its number's place from the end; one that the graph gained since is sought.
    const int32_t order = latestBlock.Links().dominatorOrder;
    uint32_t first = order > 0 && static_cast<uint32_t>(order) <= count ? count - static_cast<uint32_t>(order) : count;
    if (first == count || postorder[first] != latestBlock.Id())
    {
        first = count;
        for (uint32_t index = 0; index < count; ++index)
        {
            if (postorder[index] == latestBlock.Id())
                first = index;
        }
    }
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
        {
            const auto addPlace = [this](const CBasicBlock* block) {
                const uint32_t place = block ? PlaceOf(*block) : NO_PLACE;
                return place == NO_PLACE || m_specialPlaces.Append(place);
            };
            TARN_TRY_ALLOC(addPlace(definitionBlock));
            for (const uint32_t index : m_mergeWayList)
                TARN_TRY_ALLOC(addPlace(m_setup.graph.GetBlock(index)));
            std::sort(m_specialPlaces.begin(), m_specialPlaces.end());
        }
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
