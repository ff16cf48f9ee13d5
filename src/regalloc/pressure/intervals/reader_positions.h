// Where the readers of a value stand, in order of position, for the values whose use chains are long, such as the payload
// registers that a whole program reads. The assigners ask for the nearest reader after a point again and again while they
// weigh what to evict; with the positions in order that takes a search instead of a walk of a chain as long as the program.
// What is learnt from a chain holds until a reader joins or leaves it.
#pragma once

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "support/containers/array.h"
#include "support/containers/hash_map.h"

#include <array>
#include <optional>
#include <span>

namespace TARN
{

class CPressureIntervalClient;

/// How far on from `position` a reader in the same block stands at `at`, at or after it: the positions apart, and the
/// sub-positions apart where the reader's is the later.
constexpr SPositionPair DistanceInBlock(SPositionPair at, SPositionPair position)
{
    return {at.position - position.position, at.subPosition > position.subPosition ? at.subPosition - position.subPosition : 0};
}

/// What the rewrite of a split value knows of a chain that it made longer: the readers that joined the front of `number`'s
/// chain, in the order they joined, each at the position it found it at, all in `block`; behind them stand the readers
/// that stood on the chain before, from `tail` on. An instruction moves only where the ranges of the register that it
/// writes first are built again while it reads that register, and none of these first writes a version of the rewrite, so
/// each keeps its position. While the chain keeps `stamp`, it is still as the rewrite left it.
struct SJoinedReaders
{
    static constexpr uint32_t NONE = UINT32_MAX;
    struct SReader
    {
        const CIRInstruction* user = nullptr;
        SPositionPair position;
    };
    uint32_t number = NONE;
    uint64_t stamp = 0;
    const CBasicBlock* block = nullptr;
    CArray<SReader> readers;
    std::optional<CUseIterator> tail;

    /// Whether the chain of the register is as the notes tell it.
    bool Holds(const CDefUseChains& chains, uint32_t of) const { return number == of && chains.GetChainStamp(of) == stamp; }
};

class CReaderPositions
{
public:
    /// Shorter chains are walked: keeping their positions would cost more than it saves.
    static constexpr uint32_t LONG_CHAIN = 32;

    struct SReader
    {
        SPositionPair position;
        /// Null for a reader outside every block, which counts only where it stands at the position itself.
        const CBasicBlock* block = nullptr;
        /// Where the reader stands in the chain, from its head.
        uint32_t chainIndex = 0;
    };

    /// For a register whose readers, those that lie in a block, all lie in `block`: the cost of evicting it at `position`,
    /// as a walk of its chain would find it (the readers before `position` left out, (0, 0) for a reader at the position
    /// itself or for no reader, else the distance to the nearest). Nothing where the chain is short, its readers lie in
    /// other blocks or several, or their positions could not be kept.
    /// `joined`, where not null, may tell the positions of the chain's readers without a walk of it.
    std::optional<SPositionPair> FindInBlockCost(const CDefUseChains& chains, const CPressureIntervalClient& client,
                                                 const SJoinedReaders* joined, uint32_t number, const CBasicBlock& block,
                                                 SPositionPair position);

    /// The readers of a long chain, in order of position and, at one position, in the order of the chain; nothing where the
    /// chain is short or its positions could not be kept.
    std::optional<std::span<const SReader>> FindReaders(const CDefUseChains& chains, const CPressureIntervalClient& client,
                                                        const SJoinedReaders* joined, uint32_t number);

    /// A long chain's readers, and the same grouped by block for a search that visits blocks.
    struct SChainView
    {
        /// In order of position, as `FindReaders` gives them.
        std::span<const SReader> readers;
        /// Where each reader in a block stands in `readers`, ordered by block id and then by that place.
        std::span<const uint32_t> byBlock;
        /// The ids of the blocks that hold readers, in order, and where each one's entries start in `byBlock` (one more
        /// entry at the end), so that a block's readers are found without reading the readers.
        std::span<const uint32_t> blockIds;
        std::span<const uint32_t> blockFirst;
        /// The least distance of a reader from its block's start, as the client's start pairs stand.
        int64_t leastIntoBlock = 0;

        /// The entries of `byBlock` of the readers in the block of that id.
        std::span<const uint32_t> InBlock(uint32_t blockId) const;
    };
    /// Nothing where the chain is short or its positions could not be kept.
    std::optional<SChainView> FindChain(const CDefUseChains& chains, const CPressureIntervalClient& client,
                                        const SJoinedReaders* joined, uint32_t number);

private:
    struct SChainPositions
    {
        uint64_t stamp = 0;
        /// The one block of the readers; null where they lie in several.
        const CBasicBlock* block = nullptr;
        /// In order of position, and at one position in the order of the chain.
        CArray<SReader> readers;
        CArray<uint32_t> byBlock;
        CArray<uint32_t> blockIds;
        CArray<uint32_t> blockFirst;
        bool hasByBlock = false;
        /// `leastIntoBlock` of the view, for the client's start pairs of that stamp.
        uint64_t blockStartsStamp = UINT64_MAX;
        int64_t leastIntoBlock = 0;
    };

    /// The positions of a long chain as it stands, learnt once for each of its stamps, from `joined` where it holds for the
    /// chain; null when out of memory.
    SChainPositions* Learn(const CDefUseChains& chains, const CPressureIntervalClient& client, const SJoinedReaders* joined,
                           uint32_t number);
    /// Keeps the room of the readers of the chain learnt longest ago in the turn, where its positions no longer serve.
    void TakeRoomOfStaleChain(const CDefUseChains& chains);
    /// Groups the readers of a chain by block; false when out of memory.
    bool GroupByBlock(SChainPositions& known);

    /// Readers next to each other in one block, while the readers are grouped: the block's id and the places from `first`
    /// to before `end`.
    struct SBlockRun
    {
        uint32_t id = 0;
        uint32_t first = 0;
        uint32_t end = 0;
    };
    CArray<SBlockRun> m_blockRuns;

    CHashMap<uint32_t, SChainPositions> m_chains;
    /// The registers whose chains were learnt last, in turn: where one of them no longer has the stamp it was learnt at,
    /// its positions can't serve again, and their room goes to the next chain learnt.
    static constexpr uint32_t RECYCLED_TURN = 32;
    std::array<uint32_t, RECYCLED_TURN> m_learntTurn{};
    uint32_t m_learntCount = 0;
    CArray<SReader> m_spareReaders;
};

} // namespace TARN
