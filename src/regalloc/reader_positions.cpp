/*
 * Keeps, for registers with long reader chains, the readers sorted by position, so that repeated
 * questions about one register need not walk its def-use chain again. Each public query first
 * turns away short chains, then goes through `Learn`, which returns the kept entry while the
 * chain's stamp is unchanged and otherwise builds it anew. `FindChain` adds a grouping by block to
 * the same entry, with a figure that depends on where blocks start and so has a stamp of its own.
 * An empty optional means that nothing can be told from here, not that there are no readers.
 */
#include "regalloc/reader_positions.h"

#include "regalloc/pressure_interval_client.h"

#include <algorithm>

namespace TARN
{

// Null comes back only when memory runs out. The pointer leads into the kept entry, which the next
// call for this register overwrites if its chain has changed.
CReaderPositions::SChainPositions* CReaderPositions::Learn(const CDefUseChains& chains, const CPressureIntervalClient& client,
                                                           uint32_t number)
{
    const uint64_t stamp = chains.GetChainStamp(number);
    SChainPositions* known = m_chains.Find(number);
    if (known && known->stamp == stamp)
        return known;
    SChainPositions learnt;
    learnt.stamp = stamp;
    bool isOneBlock = true;
    uint32_t chainIndex = 0;
    // A chain whose readers were added in the order of the code, or against it, is in order already, or reversed.
    bool isAscending = true;
    bool isDescending = true;
    for (const CIRInstruction& user : chains.BeginUses(number))
    {
        const CBasicBlock* block = user.Block();
        // Readers without a block don't count against the single block, but two different blocks
        // leave `block` null at the end.
        if (block && learnt.block && block != learnt.block)
            isOneBlock = false;
        if (block)
            learnt.block = block;
        const SPositionPair position = client.GetInstructionPosition(user);
        if (!learnt.readers.IsEmpty())
        {
            const SPositionPair previous = learnt.readers.Back().position;
            isAscending = isAscending && !(position < previous);
            // Strict, unlike the ascending test, because reversing would also swap readers at
            // equal positions. Positions 9, 5, 5 are therefore sorted, giving chain indices 1, 2,
            // 0, where a reversal would give 2, 1, 0.
            isDescending = isDescending && position < previous;
        }
        if (!learnt.readers.Append({position, block, chainIndex++}))
            return nullptr;
    }
    if (!isOneBlock)
        learnt.block = nullptr;
    // Readers at one position keep the order of the chain.
    if (!isAscending && isDescending)
        std::reverse(learnt.readers.begin(), learnt.readers.end());
    else if (!isAscending)
        std::sort(learnt.readers.begin(), learnt.readers.end(), [](const SReader& left, const SReader& right) {
            return left.position < right.position || (left.position == right.position && left.chainIndex < right.chainIndex);
        });
    // The whole entry is replaced, so a grouping made for the old chain goes with it.
    if (known)
    {
        *known = std::move(learnt);
        return known;
    }
    if (!m_chains.Insert(number, std::move(learnt)))
        return nullptr;
    return m_chains.Find(number);
}

std::optional<SPositionPair> CReaderPositions::FindInBlockCost(const CDefUseChains& chains, const CPressureIntervalClient& client,
                                                               uint32_t number, const CBasicBlock& block, SPositionPair position)
{
    // Only long chains are kept, so that the few of them are found at once among the registers.
    if (!chains.HasMoreUsesThan(number, LONG_CHAIN - 1))
        return std::nullopt;
    const SChainPositions* known = Learn(chains, client, number);
    // This also turns away chains read in several blocks, as their `block` is null.
    if (!known || known->block != &block)
        return std::nullopt;
    // The search compares whole pairs but the test after it only `position`: asked at (12, 1), a
    // reader at (12, 3) is found and yields the empty pair, not a distance.
    const auto ahead = std::lower_bound(known->readers.begin(), known->readers.end(), position,
                                        [](const SReader& reader, SPositionPair at) { return reader.position < at; });
    // The nearest reader ahead has the smallest position of all: where any stands at the position itself, this one does.
    if (ahead == known->readers.end() || ahead->position.position == position.position)
        return SPositionPair{};
    for (auto reader = ahead; reader != known->readers.end(); ++reader)
    {
        if (reader->block)
            return DistanceInBlock(reader->position, position);
    }
    return SPositionPair{};
}

std::optional<std::span<const CReaderPositions::SReader>> CReaderPositions::FindReaders(const CDefUseChains& chains,
                                                                                        const CPressureIntervalClient& client,
                                                                                        uint32_t number)
{
    if (!chains.HasMoreUsesThan(number, LONG_CHAIN - 1))
        return std::nullopt;
    const SChainPositions* known = Learn(chains, client, number);
    if (!known)
        return std::nullopt;
    return std::span<const SReader>(known->readers.begin(), known->readers.end());
}

std::optional<CReaderPositions::SChainView> CReaderPositions::FindChain(const CDefUseChains& chains,
                                                                        const CPressureIntervalClient& client, uint32_t number)
{
    if (!chains.HasMoreUsesThan(number, LONG_CHAIN - 1))
        return std::nullopt;
    SChainPositions* known = Learn(chains, client, number);
    if (!known)
        return std::nullopt;
    // The grouping by block is made when a search first asks for it, and kept with the positions.
    if (!known->hasByBlock)
    {
        for (uint32_t place = 0; place < known->readers.Size(); ++place)
        {
            if (known->readers[place].block && !known->byBlock.Append(place))
            {
                // The next call starts this list again, and leftovers would put places in it
                // twice.
                known->byBlock.Clear();
                return std::nullopt;
            }
        }
        // Ties go by place, so each block's readers stay in position order. Blocks 7, 3, 7, 3 at
        // places 0 to 3 give 1, 3, 0, 2.
        std::sort(known->byBlock.begin(), known->byBlock.end(), [&](uint32_t left, uint32_t right) {
            const uint32_t leftId = known->readers[left].block->Id();
            const uint32_t rightId = known->readers[right].block->Id();
            return leftId < rightId || (leftId == rightId && left < right);
        });
        known->hasByBlock = true;
    }
    // Block starts can move while the chain stays the same.
    if (known->blockStartsStamp != client.GetBlockStartsStamp())
    {
        const CArray<SPositionPair>& starts = client.BlockStarts();
        int64_t least = 0;
        bool isFirst = true;
        for (const uint32_t place : known->byBlock)
        {
            const SReader& reader = known->readers[place];
            const uint32_t id = reader.block->Id();
            const SPositionPair start = id < starts.Size() ? starts[id] : SPositionPair{};
            // Widened to signed, since a reader at 30 with a start of 32 must give -2 and not
            // wrap.
            const int64_t into = int64_t{reader.position.position} - start.position;
            // The first reader sets the value, as the initial 0 would otherwise win over distances
            // such as 8 and 12. That 0 remains only if no reader has a block.
            least = isFirst ? into : std::min(least, into);
            isFirst = false;
        }
        known->leastIntoBlock = least;
        known->blockStartsStamp = client.GetBlockStartsStamp();
    }
    return SChainView{.readers = std::span<const SReader>(known->readers.begin(), known->readers.end()),
                      .byBlock = std::span<const uint32_t>(known->byBlock.begin(), known->byBlock.end()),
                      .leastIntoBlock = known->leastIntoBlock};
}

// Relies on `byBlock` being sorted by block id. The span holds places in `readers`, not readers,
// and is empty for a block without any.
std::span<const uint32_t> CReaderPositions::SChainView::InBlock(uint32_t blockId) const
{
    const auto idOf = [&](uint32_t place) { return readers[place].block->Id(); };
    const auto first =
        std::lower_bound(byBlock.begin(), byBlock.end(), blockId, [&](uint32_t place, uint32_t id) { return idOf(place) < id; });
    const auto last =
        std::upper_bound(first, byBlock.end(), blockId, [&](uint32_t id, uint32_t place) { return id < idOf(place); });
    return {first, last};
}

} // namespace TARN
