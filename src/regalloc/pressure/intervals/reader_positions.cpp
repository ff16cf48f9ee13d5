#include "regalloc/pressure/intervals/reader_positions.h"

#include "regalloc/pressure/intervals/pressure_interval_client.h"

#include <algorithm>

namespace TARN
{

CReaderPositions::SChainPositions* CReaderPositions::Learn(const CDefUseChains& chains, const CPressureIntervalClient& client,
                                                           const SJoinedReaders* joined, uint32_t number)
{
    const uint64_t stamp = chains.GetChainStamp(number);
    SChainPositions* known = m_chains.Find(number);
    if (known && known->stamp == stamp)
        return known;
    SChainPositions learnt;
    learnt.stamp = stamp;
    // The room of positions that can't serve again is taken before new room.
    learnt.readers = std::move(known ? known->readers : m_spareReaders);
    learnt.readers.Clear();
    if (!known)
        TakeRoomOfStaleChain(chains);
    // The readers that joined last stand at the chain's front, the latest first.
    const bool isJoined = joined && joined->Holds(chains, number) && joined->tail;
    uint32_t chainIndex = 0;
    if (isJoined)
    {
        uint32_t count = joined->readers.Size();
        for (CUseIterator standing = *joined->tail; standing != standing.end(); standing.Next())
            ++count;
        if (!learnt.readers.Reserve(count))
            return nullptr;
        for (uint32_t place = joined->readers.Size(); place-- > 0;)
            static_cast<void>(learnt.readers.Append({joined->readers[place].position, joined->block, chainIndex++}));
    }
    for (const CIRInstruction& user : isJoined ? *joined->tail : chains.BeginUses(number))
    {
        if (!learnt.readers.Append({client.GetInstructionPosition(user), user.Block(), chainIndex++}))
            return nullptr;
    }
    bool isOneBlock = true;
    // A chain whose readers were added in the order of the code, or against it, is in order already, or reversed.
    bool isAscending = true;
    bool isDescending = true;
    for (uint32_t place = 0; place < learnt.readers.Size(); ++place)
    {
        const SReader& reader = learnt.readers[place];
        if (reader.block && learnt.block && reader.block != learnt.block)
            isOneBlock = false;
        if (reader.block)
            learnt.block = reader.block;
        if (place > 0)
        {
            const SPositionPair previous = learnt.readers[place - 1].position;
            isAscending = isAscending && !(reader.position < previous);
            isDescending = isDescending && reader.position < previous;
        }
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
    if (known)
    {
        *known = std::move(learnt);
        return known;
    }
    if (!m_chains.Insert(number, std::move(learnt)))
        return nullptr;
    m_learntTurn[m_learntCount++ % RECYCLED_TURN] = number;
    return m_chains.Find(number);
}

void CReaderPositions::TakeRoomOfStaleChain(const CDefUseChains& chains)
{
    if (m_learntCount < RECYCLED_TURN)
        return;
    SChainPositions* oldest = m_chains.Find(m_learntTurn[m_learntCount % RECYCLED_TURN]);
    // A stamp is never given again, so positions learnt at another one are never read.
    if (!oldest || oldest->stamp == chains.GetChainStamp(m_learntTurn[m_learntCount % RECYCLED_TURN]) ||
        oldest->readers.Capacity() <= m_spareReaders.Capacity())
        return;
    m_spareReaders = std::move(oldest->readers);
}

std::optional<SPositionPair> CReaderPositions::FindInBlockCost(const CDefUseChains& chains, const CPressureIntervalClient& client,
                                                               const SJoinedReaders* joined, uint32_t number,
                                                               const CBasicBlock& block, SPositionPair position)
{
    // Only long chains are kept, so that the few of them are found at once among the registers.
    if (!chains.HasMoreUsesThan(number, LONG_CHAIN - 1))
        return std::nullopt;
    const SChainPositions* known = Learn(chains, client, joined, number);
    if (!known || known->block != &block)
        return std::nullopt;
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
                                                                                        const SJoinedReaders* joined,
                                                                                        uint32_t number)
{
    if (!chains.HasMoreUsesThan(number, LONG_CHAIN - 1))
        return std::nullopt;
    const SChainPositions* known = Learn(chains, client, joined, number);
    if (!known)
        return std::nullopt;
    return std::span<const SReader>(known->readers.begin(), known->readers.end());
}

std::optional<CReaderPositions::SChainView> CReaderPositions::FindChain(const CDefUseChains& chains,
                                                                        const CPressureIntervalClient& client,
                                                                        const SJoinedReaders* joined, uint32_t number)
{
    if (!chains.HasMoreUsesThan(number, LONG_CHAIN - 1))
        return std::nullopt;
    SChainPositions* known = Learn(chains, client, joined, number);
    if (!known)
        return std::nullopt;
    // The grouping by block is made when a search first asks for it, and kept with the positions.
    if (!known->hasByBlock && !GroupByBlock(*known))
        return std::nullopt;
    if (known->blockStartsStamp != client.GetBlockStartsStamp())
    {
        const CArray<SPositionPair>& starts = client.BlockStarts();
        int64_t least = 0;
        bool isFirst = true;
        // The readers stand in order of position, so a block's first entry stands least far into it.
        for (uint32_t group = 0; group < known->blockIds.Size(); ++group)
        {
            const uint32_t id = known->blockIds[group];
            const SReader& reader = known->readers[known->byBlock[known->blockFirst[group]]];
            const SPositionPair start = id < starts.Size() ? starts[id] : SPositionPair{};
            const int64_t into = int64_t{reader.position.position} - start.position;
            least = isFirst ? into : std::min(least, into);
            isFirst = false;
        }
        known->leastIntoBlock = least;
        known->blockStartsStamp = client.GetBlockStartsStamp();
    }
    return SChainView{.readers = std::span<const SReader>(known->readers.begin(), known->readers.end()),
                      .byBlock = known->byBlock.Span(),
                      .blockIds = known->blockIds.Span(),
                      .blockFirst = known->blockFirst.Span(),
                      .leastIntoBlock = known->leastIntoBlock};
}

bool CReaderPositions::GroupByBlock(SChainPositions& known)
{
    known.byBlock.Clear();
    known.blockIds.Clear();
    known.blockFirst.Clear();
    // The readers stand in order of position, so those of one block mostly come in runs: the runs are sorted by block id,
    // and the runs of one block by place, which orders the readers by block id and then by place.
    m_blockRuns.Clear();
    const CBasicBlock* runBlock = nullptr;
    for (uint32_t place = 0; place < known.readers.Size(); ++place)
    {
        const CBasicBlock* block = known.readers[place].block;
        if (block && block == runBlock)
            m_blockRuns.Back().end = place + 1;
        else if (block && !m_blockRuns.Append({block->Id(), place, place + 1}))
            return false;
        runBlock = block;
    }
    const auto isBefore = [](const SBlockRun& left, const SBlockRun& right) {
        return left.id < right.id || (left.id == right.id && left.first < right.first);
    };
    if (!std::is_sorted(m_blockRuns.begin(), m_blockRuns.end(), isBefore))
        std::sort(m_blockRuns.begin(), m_blockRuns.end(), isBefore);
    if (!known.byBlock.Reserve(known.readers.Size()))
        return false;
    for (const SBlockRun& run : m_blockRuns)
    {
        if ((known.blockIds.IsEmpty() || known.blockIds.Back() != run.id) &&
            !(known.blockIds.Append(run.id) && known.blockFirst.Append(known.byBlock.Size())))
            return false;
        for (uint32_t place = run.first; place < run.end; ++place)
            static_cast<void>(known.byBlock.Append(place));
    }
    if (!known.blockFirst.Append(known.byBlock.Size()))
        return false;
    known.hasByBlock = true;
    return true;
}

std::span<const uint32_t> CReaderPositions::SChainView::InBlock(uint32_t blockId) const
{
    const auto found = std::lower_bound(blockIds.begin(), blockIds.end(), blockId);
    if (found == blockIds.end() || *found != blockId)
        return {};
    const auto group = static_cast<size_t>(found - blockIds.begin());
    return byBlock.subspan(blockFirst[group], blockFirst[group + 1] - blockFirst[group]);
}

} // namespace TARN
