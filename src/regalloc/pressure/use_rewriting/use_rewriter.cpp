#include "regalloc/pressure/use_rewriting/use_rewriter.h"

#include "ir/opcode_groups.h"

#include <algorithm>

namespace TARN
{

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

/// What the walk over one rewrite's readers carries from one reader to the next.
struct CUseRewriter::SRewriteWalk
{
    uint32_t from = 0;
    uint32_t version = 0;
    SMarkerTemplate pattern;
    /// The version has few readers, listed in `m_versionReaders`.
    bool isVersionShort = false;
    /// Where an earlier rewrite moved the value's readers onto it, they stand on its chain in the reverse of the order it
    /// noted them in, mostly behind a few that joined since: while the readers come as the notes have them, each takes its
    /// noted position.
    const SJoinedReaders* valueNotes = nullptr;
    uint32_t notesLeft = 0;
    bool hasMetNotes = false;
    /// Readers mostly come block by block: the index of the last one's block is kept.
    const CBasicBlock* lastBlock = nullptr;
    uint32_t lastIndex = CFlowGraph::NOT_FOUND;
    /// The version that reaches the readers of a block that holds no version and is no frontier, once one of them has
    /// searched: such a block gains no version within the rewrite, and the search from its dominator finds the same each
    /// time.
    const CBasicBlock* searchedBlock = nullptr;
    int64_t searchedVersion = NO_VERSION;
};

/// The version that reaches one source of a reader, and where the reader stands when that was needed to find it.
struct CUseRewriter::SReachingVersion
{
    int64_t number = NO_VERSION;
    /// The version was found by the search of the reader's block, or it is that of an earlier reader of the block.
    bool isSearched = false;
    SPositionPair position;
    bool isPlaced = false;
};

ErrorCode CUseRewriter::RewriteUses(bool rebuildRanges, bool includeOrdinaryUses, const CLiveInterval& original,
                                    const CLiveInterval& version)
{
    TARN_TRY(StartRewrite(includeOrdinaryUses, original, version));
    SRewriteWalk walk{
        .from = original.virtualRegister, .version = version.virtualRegister, .pattern = MarkerTemplateOf(original)};
    // A reader that moves goes to the new version or to a merge that this rewrite made. Besides merges, the chain of either
    // gains only readers moved off the value's chain, each of which stands on that chain once; so a reader that moves can
    // stand already where it goes only where it read the new version before the rewrite. Where few did, such as a fill
    // that reads its own register, they are known, and the chains need not look for any other.
    TARN_TRY(PrepareReaderNotes(walk.version, walk.isVersionShort));
    walk.valueNotes = NotesOf(walk.from);
    walk.notesLeft = walk.valueNotes ? walk.valueNotes->readers.Size() : 0;
    for (uint32_t userIndex = 0; userIndex < m_users.Size(); ++userIndex)
        TARN_TRY(RewriteUser(walk, m_users[userIndex]));
    // The notes on the moved readers serve this rewrite's rebuild, and until the chain changes, the positions of its readers.
    const uint32_t noted = std::exchange(m_movedReaders.number, SMovedReaders::NONE);
    if (noted != SMovedReaders::NONE && m_movedReaders.latest && m_movedReaders.block)
        KeepMovedReaderNotes(noted);
    if (!rebuildRanges)
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < m_versions.Size(); ++index)
        TARN_TRY(RebuildRanges(m_versions[index], false, m_versions[index] == noted ? &m_movedReaders : nullptr));
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::StartRewrite(bool includeOrdinaryUses, const CLiveInterval& original, const CLiveInterval& version)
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

    TARN_TRY(GatherUsers(from, includeOrdinaryUses));
    m_versions.Clear();
    m_versionPlaces.Clear();
    m_versionStarts.Clear();
    TARN_TRY(AddVersion(from));
    return AddVersion(version.virtualRegister);
}

ErrorCode CUseRewriter::RewriteUser(SRewriteWalk& walk, const CUseIterator& use)
{
    CIRInstruction* const user = use.GetInstruction();
    // Each way into a merge may see another version; every other reader sees one version for all its sources.
    const std::span<SIROperand> sources = user->SourceSlots();
    const bool isMerge = IsMerge(*user);
    bool readsOriginal = false;
    bool hasMoved = false;
    for (uint32_t slot = 0; slot < sources.size() && !hasMoved; ++slot)
    {
        if (!sources[slot].IsRegister(walk.from) || (!isMerge && readsOriginal))
            continue;
        SReachingVersion reaching;
        if (!isMerge && !m_isPlainSearch)
            TARN_TRY(FindVersionInReaderBlock(walk, *user, reaching));
        if (reaching.number == NO_VERSION && !reaching.isSearched)
            TARN_TRY(FindReachingVersion(*user, isMerge ? slot : 0, walk.pattern, reaching.number));
        readsOriginal = true;
        if (reaching.number == NO_VERSION || reaching.number == walk.from)
            continue;
        for (uint32_t other = slot; other < sources.size(); ++other)
        {
            if (sources[other].IsRegister(walk.from) && (other == slot || !isMerge))
                sources[other].SetRegister(static_cast<uint32_t>(reaching.number));
        }
        // An ordinary reader now reads the new version alone, so its link moves; a merge may still read the value on
        // another way.
        hasMoved = !isMerge;
        TARN_TRY(MoveReaderLink(walk, use, reaching, hasMoved));
    }
    if (hasMoved)
        return ErrorCode::Ok();
    bool stillReads = false;
    for (const SIROperand& source : sources)
        stillReads = stillReads || source.IsRegister(walk.from);
    if (!stillReads)
        m_setup.chains.RemoveUse(walk.from, *user);
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::FindVersionInReaderBlock(SRewriteWalk& walk, const CIRInstruction& user, SReachingVersion& reaching)
{
    // A version defined before the reader in its own block is the one the search would find first.
    if (user.Block() != walk.lastBlock)
    {
        walk.lastBlock = user.Block();
        walk.lastIndex = m_setup.graph.IndexOf(*walk.lastBlock);
    }
    if (walk.lastIndex != CFlowGraph::NOT_FOUND && m_definitionBlocks.Test(walk.lastIndex))
    {
        // Where the versions start stands until a merge adds a version.
        if (m_versionStarts.Size() != m_versions.Size())
            TARN_TRY(FindVersionStarts());
        const SJoinedReaders* const notes = walk.valueNotes;
        if (walk.notesLeft > 0 && &user == notes->readers[walk.notesLeft - 1].user && walk.lastBlock == notes->block)
        {
            reaching.position = notes->readers[--walk.notesLeft].position;
            walk.hasMetNotes = true;
        }
        else
        {
            reaching.position = m_setup.client.GetInstructionPosition(user);
            walk.notesLeft = walk.hasMetNotes ? 0 : walk.notesLeft;
        }
        reaching.isPlaced = true;
        reaching.number = LatestVersionStartedBefore(*walk.lastBlock, OrderKey(reaching.position));
    }
    else if (walk.lastIndex != CFlowGraph::NOT_FOUND && !m_frontierBlocks.Test(walk.lastIndex))
    {
        if (walk.searchedBlock != walk.lastBlock)
        {
            TARN_TRY(FindReachingVersion(user, 0, walk.pattern, walk.searchedVersion));
            walk.searchedBlock = walk.lastBlock;
        }
        reaching.number = walk.searchedVersion;
        reaching.isSearched = true;
    }
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::MoveReaderLink(SRewriteWalk& walk, const CUseIterator& use, const SReachingVersion& reaching,
                                       bool hasMoved)
{
    CIRInstruction& user = *use.GetInstruction();
    const uint32_t to = static_cast<uint32_t>(reaching.number);
    const bool mayReadVersion =
        to == walk.version &&
        (!walk.isVersionShort || std::find(m_versionReaders.begin(), m_versionReaders.end(), &user) != m_versionReaders.end());
    // A reader that stood on the version's chain before stays where it stood there.
    if (to == m_movedReaders.number && !mayReadVersion)
        NoteMovedReader(user, !hasMoved || !reaching.isPlaced ? nullptr : &reaching.position, walk.from);
    if (!hasMoved)
        TARN_TRY(m_setup.chains.AddUse(to, user));
    else if (!mayReadVersion)
        TARN_TRY(m_setup.chains.MoveUseOntoChainWithout(use, to));
    else
        TARN_TRY(m_setup.chains.MoveUse(use, to));
    if (to == m_movedReaders.number)
        m_movedReaders.stamp = m_setup.chains.GetChainStamp(to);
    return ErrorCode::Ok();
}

ErrorCode CUseRewriter::PrepareReaderNotes(uint32_t version, bool& isVersionShort)
{
    m_versionReaders.Clear();
    isVersionShort = !m_setup.chains.HasMoreUsesThan(version, FEW_READERS);
    if (isVersionShort)
    {
        for (const CIRInstruction& reader : m_setup.chains.BeginUses(version))
            TARN_TRY_ALLOC(m_versionReaders.Append(&reader));
    }
    // The readers moved onto the new version are noted for the rebuild of its ranges, in front of those it had; the plain
    // search leaves the rebuild to walk the chain, so that the two can be compared. The notes keep their room from one
    // rewrite to the next.
    CArray<SJoinedReaders::SReader> notesRoom = std::move(m_movedReaders.readers);
    m_movedReaders = {};
    m_movedReaders.tail = m_setup.chains.BeginUses(version);
    if (isVersionShort && !m_isPlainSearch)
    {
        TARN_TRY_ALLOC(notesRoom.Resize(m_users.Size()));
        m_movedReaders.number = version;
    }
    m_movedReaders.readers = std::move(notesRoom);
    return ErrorCode::Ok();
}

const SJoinedReaders* CUseRewriter::NotesOf(uint32_t number) const
{
    const SJoinedReaders* found = nullptr;
    for (const SJoinedReaders& notes : m_joined)
    {
        if (notes.number == number)
            found = m_isPlainSearch ? nullptr : &notes;
    }
    return found;
}

ErrorCode CUseRewriter::GatherUsers(uint32_t from, bool includeOrdinaryUses)
{
    m_users.Clear();
    for (CUseIterator use = m_setup.chains.BeginUses(from); use != use.end(); use.Next())
    {
        const CIRInstruction& user = *use;
        if (user.Block() && !user.IsRemoved() && (includeOrdinaryUses || IsMerge(user)))
            TARN_TRY_ALLOC(m_users.Append(use));
    }
    return ErrorCode::Ok();
}

CUseRewriter::SMarkerTemplate CUseRewriter::MarkerTemplateOf(const CLiveInterval& original) const
{
    const uint32_t from = original.virtualRegister;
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
    return pattern;
}

void CUseRewriter::KeepMovedReaderNotes(uint32_t noted)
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

} // namespace TARN
