// When the pressure-driven allocator splits a value, a copy starts a new version of it from some point on. The readers of
// the old value must then read whichever version reaches them: the old one, the new one, or, in a block where both meet, a
// new block-entry merge of the two, put at the iterated dominance frontier of the versions' definitions. Afterwards the
// live ranges of every version are built again from their readers.
#pragma once

#include "ir/def_use.h"
#include "ir/register_numbering.h"
#include "optimizer/analysis/flow_graph/dominance_frontiers.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/pressure/dominator_numbers.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/reader_positions.h"
#include "support/containers/bit_vector.h"

#include <array>
#include <optional>
#include <utility>

namespace TARN
{

/// What the rewriter works on: one function's flow graph with its def-use chains, the intervals with their block positions,
/// and the register map that numbers the merges it adds.
struct SUseRewriterSetup
{
    CFlowGraph& graph;
    CDefUseChains& chains;
    CSplitWebTable& intervals;
    CPressureIntervalClient& client;
    CRegisterNumbering& map;
};

class CUseRewriter final : public CRefCounted
{
public:
    [[nodiscard]] static ErrorCode Create(const SUseRewriterSetup& setup, CRefPtr<CUseRewriter>& rewriter);
    explicit CUseRewriter(const SUseRewriterSetup& setup) : m_setup(setup) {}

    /// After blocks were added to the flow graph: the frontiers are built again when they are next needed.
    [[nodiscard]] ErrorCode ResetForFunction();
    /// The value of `original` continues as `version` from the version's definition on: its block-entry merges, and with
    /// `includeOrdinaryUses` every other reader too, read the version that reaches them. With `rebuildRanges` the live ranges
    /// of every version are built again.
    [[nodiscard]] ErrorCode RewriteUses(bool rebuildRanges, bool includeOrdinaryUses, const CLiveInterval& original,
                                        const CLiveInterval& version);
    /// The same rewrite, with each reader's version found by the plain search, which walks up the dominator tree block
    /// by block instead of going straight to the nearest block that holds a version or is a frontier.
    [[nodiscard]] ErrorCode RewriteUsesByPlainSearch(bool rebuildRanges, bool includeOrdinaryUses, const CLiveInterval& original,
                                                     const CLiveInterval& version);
    /// Builds the ranges of a register again from its definition and its readers.
    [[nodiscard]] ErrorCode RecomputeIntervalRanges(uint32_t number);
    /// The same ranges by the plain walk, which merges each block's range alone and looks for merges that read the register
    /// among every block's successors.
    [[nodiscard]] ErrorCode RecomputeIntervalRangesByPlainWalk(uint32_t number);
    /// The readers that the last rewrite moved onto the new version where it knows their positions, for as long as the
    /// version's chain is as the rewrite left it.
    const SJoinedReaders& JoinedReaders() const { return m_joined[m_latestJoined]; }

private:
    /// In place of a version's register where none reaches.
    static constexpr int64_t NO_VERSION = -1;
    /// What a merge made at a frontier takes over from the first version's definition.
    struct SMarkerTemplate
    {
        uint32_t executionWidth = 0;
        uint32_t half = 0;
        bool isPacked = false;
        uint32_t width = 1;
        const CIRInstruction* flagsFrom = nullptr;
    };

    [[nodiscard]] ErrorCode Initialize();
    /// The readers of `from` that the rewrite looks at, into `m_users`: those still in a block, and with
    /// `includeOrdinaryUses` not only the merges.
    [[nodiscard]] ErrorCode GatherUsers(uint32_t from, bool includeOrdinaryUses);
    /// What a merge of the versions of `original` is made like: its width, and the execution width, half and packing of
    /// the original's definition.
    SMarkerTemplate MarkerTemplateOf(const CLiveInterval& original) const;
    struct SRewriteWalk;
    struct SReachingVersion;
    /// The start of a rewrite: the blocks that define the two versions and their iterated frontier, the readers to look at
    /// and the versions so far.
    [[nodiscard]] ErrorCode StartRewrite(bool includeOrdinaryUses, const CLiveInterval& original, const CLiveInterval& version);
    /// Gives the sources of one reader that read the original the version that reaches them, and moves its link.
    [[nodiscard]] ErrorCode RewriteUser(SRewriteWalk& walk, const CUseIterator& use);
    /// The version that reaches an ordinary reader as its own block tells: one defined before it there, or that of the
    /// block's search, where the block is no frontier. Leaves `reaching` without a version where neither says.
    [[nodiscard]] ErrorCode FindVersionInReaderBlock(SRewriteWalk& walk, const CIRInstruction& user, SReachingVersion& reaching);
    /// Puts the reader on the chain of the version that it now reads: a merge, which may still read the original, joins
    /// it; an ordinary reader (`hasMoved`) moves there.
    [[nodiscard]] ErrorCode MoveReaderLink(SRewriteWalk& walk, const CUseIterator& use, const SReachingVersion& reaching,
                                           bool hasMoved);
    /// Lists the readers of a short `version` in `m_versionReaders` and readies the notes on the readers that the rewrite
    /// moves onto it.
    [[nodiscard]] ErrorCode PrepareReaderNotes(uint32_t version, bool& isVersionShort);
    /// The notes that an earlier rewrite kept on the readers it moved onto `number`, or none; the plain search takes none.
    const SJoinedReaders* NotesOf(uint32_t number) const;
    /// Keeps the notes on the readers that the rewrite moved onto `noted`, for the positions of its readers later.
    void KeepMovedReaderNotes(uint32_t noted);
    [[nodiscard]] ErrorCode SizeBlockSets(uint32_t blockCount);
    [[nodiscard]] ErrorCode EnsureFrontiers();
    /// The block that a register's definition counts in: its instruction's, or the entry for a function-entry definition.
    CBasicBlock* DefinitionBlock(uint32_t number) const;
    void IteratedFrontier(uint32_t first, uint32_t second);
    [[nodiscard]] ErrorCode FindReachingVersion(const CIRInstruction& user, uint32_t sourceSlot, const SMarkerTemplate& pattern,
                                                int64_t& version);
    /// Adds a version to the current rewrite.
    [[nodiscard]] ErrorCode AddVersion(uint32_t number);
    int64_t LatestVersionBefore(const CBasicBlock& block, SPositionPair before) const;
    /// Finds `m_versionStarts` for the rewrite's versions.
    [[nodiscard]] ErrorCode FindVersionStarts();
    /// What `LatestVersionBefore` gives for a position's `OrderKey`, while `m_versionStarts` holds every version.
    int64_t LatestVersionStartedBefore(const CBasicBlock& block, uint64_t limit) const
    {
        int64_t latest = NO_VERSION;
        uint64_t latestStart = 0;
        for (const SVersionStart& version : m_versionStarts)
        {
            if (version.block == &block && version.start < limit && (latest == NO_VERSION || latestStart < version.start))
            {
                latest = version.number;
                latestStart = version.start;
            }
        }
        return latest;
    }
    /// One number that orders positions as they order.
    static constexpr uint64_t OrderKey(SPositionPair position)
    {
        return uint64_t{position.position} << 32 | position.subPosition;
    }
    [[nodiscard]] ErrorCode ReachingVersionAtBlock(CBasicBlock& block, SPositionPair before, const SMarkerTemplate& pattern,
                                                   int64_t& version);
    [[nodiscard]] ErrorCode ReachingVersionByPlainSearch(CBasicBlock& block, SPositionPair before, const SMarkerTemplate& pattern,
                                                         int64_t& version);
    /// The search over `m_searchStops`: from the nearest of them that dominates the block up through the others.
    [[nodiscard]] ErrorCode ReachingVersionByStops(CBasicBlock& block, SPositionPair before, const SMarkerTemplate& pattern,
                                                   int64_t& version);
    /// Finds the stops of this rewrite's searches, or leaves them out where the dominator numbers do not hold.
    [[nodiscard]] ErrorCode PrepareSearchStops();
    /// Notes a reader that joins the chain of `m_movedReaders.number`, at `position` where the rewrite placed it, and gives
    /// up on the notes where the rebuild could not take them for its walk of that chain or they can't be kept.
    void NoteMovedReader(const CIRInstruction& user, const SPositionPair* position, uint32_t from);
    [[nodiscard]] ErrorCode CreateMergeAt(CBasicBlock& block, const SMarkerTemplate& pattern, int64_t& version);
    /// One block of the walk back from the latest reader: `definitionBlock` and `isDefinedByMerge` tell where and how the
    /// register of the interval is defined.
    [[nodiscard]] ErrorCode ExtendRangesThroughBlock(CBasicBlock& block, uint32_t number, CLiveInterval& interval,
                                                     const CBasicBlock* definitionBlock, bool isDefinedByMerge, bool& stop);
    struct SMovedReaders;
    /// `moved`, where not null, tells what the rewrite just made of the register's chain.
    [[nodiscard]] ErrorCode RebuildRanges(uint32_t number, bool isPlainWalk, const SMovedReaders* moved);
    /// Walks the readers of `number` for the rebuild: marks the blocks that read it and each one's latest ordinary reader,
    /// the ways of its merges, and gives the latest reader of all with its position.
    [[nodiscard]] ErrorCode WalkReaders(uint32_t number, uint32_t blockCount, const SMovedReaders* moved,
                                        const CIRInstruction*& latest, SPositionPair& latestPosition);
    /// The index of `block` in the walk `postorder`, or its size where the block is not in it.
    static uint32_t IndexInOrder(const CArray<uint32_t>& postorder, const CBasicBlock& block);
    /// The places of the walk where the rebuild must look at the block itself: the definition's block and the ends of the
    /// ways on which a merge reads the register.
    [[nodiscard]] ErrorCode FindSpecialPlaces(const CBasicBlock* definitionBlock);
    /// From `from` in the walk `order`, the blocks that the walk would find live out, at the end of no way on which a merge
    /// reads the register, and each ending right before the start of the one in front of it: their ranges are one stretch,
    /// merged at once. `passed` is how many blocks it took, none where the first is not such a block.
    [[nodiscard]] ErrorCode ExtendRangesThroughLiveStretch(const CArray<uint32_t>& order, uint32_t from, CLiveInterval& interval,
                                                           const CBasicBlock* definitionBlock, uint32_t& passed);
    /// Marks in `m_mergeWayBlocks` the block at the end of every way on which `merge` reads `number`.
    [[nodiscard]] ErrorCode MarkMergeWays(const CIRInstruction& merge, uint32_t number);
    void ClearMergeWays();
    /// Brings the places of the blocks in the walk `order` and the breaks between stretches up to date with the block
    /// positions.
    [[nodiscard]] ErrorCode UpdateStretchBreaks(const CArray<uint32_t>& order);
    /// Whether the block at `place` of the walk can go on a stretch from the two blocks before it, whatever register is
    /// built: it has its positions, ends right before the previous block starts, and is a predecessor of one of the two.
    bool ContinuesStretch(const CArray<uint32_t>& order, uint32_t place) const;
    /// The place of a block in the walk of the stretch breaks, or `NO_PLACE`.
    uint32_t PlaceOf(const CBasicBlock& block) const;
    /// Whether the walk of the register being built found the block live in.
    bool IsLiveIn(const CBasicBlock& block) const;
    /// The first place at or after `place` where the register's walk must look at the block itself.
    uint32_t NextSpecialPlace(uint32_t place) const;
    SPositionPair PositionOf(const CIRInstruction& instruction) const;
    static bool IsMerge(const CIRInstruction& instruction);
    /// The latest position at which an instruction other than a merge reads `number` in the block, or nothing.
    std::optional<SPositionPair> LatestOrdinaryUseIn(const CBasicBlock& block, uint32_t number) const;

    SUseRewriterSetup m_setup;
    CBlockFrontiers m_frontiers;
    bool m_hasFrontiers = false;
    CBitVector m_liveUseBlocks;
    CBitVector m_liveInBlocks;
    SPositionPair m_definitionPosition;
    CBitVector m_definitionBlocks;
    CArray<uint32_t> m_worklist;
    CBitVector m_frontierBlocks;
    /// Within one rewrite, for a block that holds no version and is no frontier, the block on its dominator chain where
    /// the search for a reaching version goes on; only entries of the current rewrite's stamp hold.
    CArray<CBasicBlock*> m_searchGoesOnAt;
    CArray<uint32_t> m_searchStamps;
    CArray<uint32_t> m_passedBlocks;
    uint32_t m_rewriteStamp = 0;
    /// The frontier blocks of the current rewrite, by index, in the order they were found.
    CArray<uint32_t> m_frontierList;
    /// Where a search of the current rewrite can stop: the blocks of its two versions, its frontiers and the entry, by
    /// their place in the walk of the dominator tree, each with the nearest of them that dominates it (`NO_STOP` for
    /// none). Without `m_hasSearchStops` every search walks up the tree.
    struct SSearchStop
    {
        CBasicBlock* block = nullptr;
        uint32_t entry = 0;
        uint32_t exit = 0;
        uint32_t enclosing = 0;
    };
    static constexpr uint32_t NO_STOP = UINT32_MAX;
    CDominatorNumbers m_dominance;
    CArray<SSearchStop> m_searchStops;
    bool m_hasSearchStops = false;
    bool m_isSearchPrepared = false;
    /// The blocks of the rewrite's two versions, by index.
    std::pair<uint32_t, uint32_t> m_versionBlocks;
    bool m_isPlainSearch = false;
    /// Of the register whose ranges are being built: by block index, the latest position of a reader other than a merge,
    /// where `m_ordinaryUseBlocks` has the block. Found in one pass over the readers, unless a reader is placed by the
    /// register's own ranges (`m_hasUsePositions` clear), which building them moves.
    CArray<SPositionPair> m_latestOrdinaryUses;
    CBitVector m_ordinaryUseBlocks;
    bool m_hasUsePositions = false;
    /// The blocks at the end of a way on which a merge reads the register, by index, and the same as a list so that only
    /// they are cleared again; with `m_isPlainWalk` every block's successors are looked at instead.
    CBitVector m_mergeWayBlocks;
    CArray<uint32_t> m_mergeWayList;
    bool m_isPlainWalk = false;
    /// For the stretches that are passed over whole: by block id, the block's place in the walk order that they were
    /// found for; by place, a set bit where the block cannot go on a stretch from the two before it. They follow the
    /// block positions through the client's list of changes and are found again for another order or graph.
    static constexpr uint32_t NO_PLACE = UINT32_MAX;
    CArray<uint32_t> m_walkPlaces;
    CBitVector m_stretchBreaks;
    const uint32_t* m_breaksOrder = nullptr;
    uint32_t m_breaksOrderSize = 0;
    bool m_hasStretchBreaks = false;
    /// Of the register being built: the places where its walk must look at the block itself (its definition's block and
    /// the ends of its merges' ways), ascending, and the stretches of places passed over whole, each live in.
    CArray<uint32_t> m_specialPlaces;
    CArray<std::pair<uint32_t, uint32_t>> m_passedStretches;
    /// The registers of the versions of one rewrite, and for each the block that its definition counts in and, where it
    /// has ranges, where the first starts.
    struct SVersionPlace
    {
        const CBasicBlock* block = nullptr;
        SPositionPair start;
        bool hasRange = false;
    };
    CArray<uint32_t> m_versions;
    CArray<SVersionPlace> m_versionPlaces;
    /// Each version's block and the `OrderKey` of where it starts, in the order of `m_versions`, found once for as many
    /// versions as the rewrite has.
    struct SVersionStart
    {
        const CBasicBlock* block = nullptr;
        uint64_t start = 0;
        uint32_t number = 0;
    };
    CArray<SVersionStart> m_versionStarts;
    /// The readers that a rewrite looks at, kept for the next rewrite's room.
    /// The readers of the value being split, each at its place on the value's chain.
    CArray<CUseIterator> m_users;
    /// What the rebuild of the new version's ranges would find among the readers that the rewrite moved onto its chain,
    /// where it placed each of them: all ordinary readers in one block that holds versions, at positions that building
    /// the versions' ranges does not move. `number` is the version's register while this holds; then the readers' block,
    /// the latest of them (the first in the chain's order at the latest position), and the chain's stamp once they were
    /// moved.
    struct SMovedReaders
    {
        static constexpr uint32_t NONE = UINT32_MAX;
        /// The readers that stood on the chain before.
        std::optional<CUseIterator> tail;
        uint32_t number = NONE;
        const CBasicBlock* block = nullptr;
        const CIRInstruction* latest = nullptr;
        SPositionPair latestPosition;
        uint64_t stamp = 0;
        /// Each moved reader where it stands, in the order they were moved: the first `count`, the room for every reader of
        /// the rewrite made before it begins.
        CArray<SJoinedReaders::SReader> readers;
        uint32_t count = 0;
    };
    SMovedReaders m_movedReaders;
    /// The notes of the last rewrites whose notes held to their end, each under its register, the latest at
    /// `m_latestJoined`: a value that is reloaded finds the readers that its spill moved, and their positions.
    static constexpr uint32_t KEPT_NOTES = 16;
    std::array<SJoinedReaders, KEPT_NOTES> m_joined;
    uint32_t m_latestJoined = 0;
    /// The readers of the new version before a rewrite, where they are few.
    static constexpr uint32_t FEW_READERS = 4;
    CArray<const CIRInstruction*> m_versionReaders;
};

} // namespace TARN
