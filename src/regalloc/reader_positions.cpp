#include "regalloc/reader_positions.h"

#include "regalloc/pressure_interval_client.h"

#include <algorithm>

namespace TARN
{

const CReaderPositions::SChainPositions* CReaderPositions::Learn(const CDefUseChains& chains,
                                                                 const CPressureIntervalClient& client, uint32_t number)
{
    const uint64_t stamp = chains.GetChainStamp(number);
    SChainPositions* known = m_chains.Find(number);
    if (known && known->stamp == stamp)
        return known;
    SChainPositions learnt;
    learnt.stamp = stamp;
    bool isOneBlock = true;
    uint32_t chainIndex = 0;
    for (const CIRInstruction& user : chains.BeginUses(number))
    {
        const CBasicBlock* block = user.Block();
        if (block && learnt.block && block != learnt.block)
            isOneBlock = false;
        if (block)
            learnt.block = block;
        if (!learnt.readers.Append({client.GetInstructionPosition(user), block, chainIndex++}))
            return nullptr;
    }
    if (!isOneBlock)
        learnt.block = nullptr;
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
    return m_chains.Find(number);
}

std::optional<SPositionPair> CReaderPositions::FindInBlockCost(const CDefUseChains& chains, const CPressureIntervalClient& client,
                                                               uint32_t number, const CBasicBlock& block, SPositionPair position)
{
    // Only long chains are kept, so that the few of them are found at once among the registers.
    if (!chains.HasMoreUsesThan(number, LONG_CHAIN - 1))
        return std::nullopt;
    const SChainPositions* known = Learn(chains, client, number);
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
                                                                                        uint32_t number)
{
    if (!chains.HasMoreUsesThan(number, LONG_CHAIN - 1))
        return std::nullopt;
    const SChainPositions* known = Learn(chains, client, number);
    if (!known)
        return std::nullopt;
    return std::span<const SReader>(known->readers.begin(), known->readers.end());
}

} // namespace TARN
