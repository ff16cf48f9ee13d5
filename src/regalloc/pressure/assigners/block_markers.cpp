// The registers of the values that a block's merges define. Each merge of the assigner's class prefers the registers that
// its incoming values already hold, so that the copies standing for it vanish; a merge that finds no register at all takes
// the cheapest window of registers by spilling what holds it at the end of every predecessor.
#include "ir/opcode_groups.h"
#include "regalloc/pressure/assigners/register_assigner.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/use_rewriting/use_rewriter.h"

#include <algorithm>
#include <array>

namespace TARN
{

namespace
{

constexpr SPositionPair NO_COST = {};

/// What the rewriter knows of the readers of the chain it last made longer, for learning their positions.
const SJoinedReaders* JoinedReadersOf(const SAssignerServices& services)
{
    return services.rewriter ? &services.rewriter->JoinedReaders() : nullptr;
}

/// A register that a merge's value may take, and how much speaks for it.
struct SCandidatePair
{
    int32_t number = CLiveInterval::NO_REGISTER;
    uint32_t weight = 0;
};

/// A run of equal incoming registers weighs five for each way in; a placement proposal two.
constexpr uint32_t WEIGHT_PER_INCOMING = 5;
constexpr uint32_t WEIGHT_OF_CANDIDATE = 2;

/// Adds the weight to the register's pair, or appends a pair for it.
[[nodiscard]] bool AddWeight(CArray<SCandidatePair>& pairs, int32_t number, uint32_t weight)
{
    for (SCandidatePair& pair : pairs)
    {
        if (pair.number == number)
        {
            pair.weight += weight;
            return true;
        }
    }
    return pairs.Append({number, weight});
}

/// Lightest first: pass by pass the first of the heaviest unsorted pairs goes behind the others.
void SortByWeight(CArray<SCandidatePair>& pairs)
{
    for (uint32_t unsorted = pairs.Size(); unsorted > 1; --unsorted)
    {
        uint32_t heaviest = 0;
        for (uint32_t index = 1; index < unsorted; ++index)
        {
            if (pairs[index].weight > pairs[heaviest].weight)
                heaviest = index;
        }
        std::swap(pairs[heaviest], pairs[unsorted - 1]);
    }
}

uint32_t MinusOrZero(uint32_t a, uint32_t b)
{
    return a > b ? a - b : 0;
}

} // namespace

/// The candidates of one merge, the best at the back.
struct CRegisterAssigner::SMarkerCandidates
{
    const CIRInstruction* marker = nullptr;
    CArray<SCandidatePair> pairs;
    /// Some incoming value had no register yet.
    bool hasUnassignedSource = false;
};

ErrorCode CRegisterAssigner::AssignBlockMarkers(CBasicBlock& block, bool finalAttempt, bool& spilled)
{
    if (m_history)
        m_history->PrepareForBlock(block.Id());
    CArray<COwnedPtr<SMarkerCandidates>> records;
    ErrorCode status = BuildMarkerCandidates(block, records);
    if (status.Succeeded())
        status = AssignMarkerCandidates(records, block, finalAttempt, spilled);
    if (m_history)
        m_history->ReleaseCurrentFrame();
    return status;
}

bool CRegisterAssigner::AcceptsMarkerRegister(const CLiveInterval& interval, int32_t number) const
{
    return !m_history || !m_history->HasFrame() || number < 0 || m_history->TypesMatch(interval, static_cast<uint32_t>(number));
}

CLiveInterval* CRegisterAssigner::MarkerSourceInterval(const SIROperand& operand) const
{
    return operand.IsPresent() && !operand.IsImmediate() ? m_services.intervals.GetInterval(operand.Register()) : nullptr;
}

ErrorCode CRegisterAssigner::BuildMarkerCandidates(const CBasicBlock& block, CArray<COwnedPtr<SMarkerCandidates>>& records) const
{
    const uint32_t ways = block.GetPredecessorCount();
    CArray<int32_t> registers;
    for (const CIRInstruction* marker : block.Markers())
    {
        const SIROperand& destinationOperand = marker->GetDestinationSlotCount() ? marker->Destination(0) : SIROperand{};
        const CLiveInterval* destination =
            destinationOperand.IsPresent() ? m_services.intervals.GetInterval(destinationOperand.Register()) : nullptr;
        if (!destination)
            return TARN_FAIL("a merge without the interval of its value");
        if (destination->registerClass != m_registerClass)
            continue;
        COwnedPtr<SMarkerCandidates> record = MakeOwned<SMarkerCandidates>();
        TARN_TRY_ALLOC(record && registers.Assign(ways + 1, CLiveInterval::NO_REGISTER));
        record->marker = marker;
        const uint32_t sources = std::min(marker->GetSourceSlotCount(), ways);
        for (uint32_t way = 0; way < sources; ++way)
        {
            const CLiveInterval* source = MarkerSourceInterval(marker->Source(way));
            if (source && source->HasRegister())
                registers[way] =
                    AcceptsMarkerRegister(*destination, source->assigned) ? source->assigned : CLiveInterval::NO_REGISTER;
            else
                record->hasUnassignedSource = true;
        }
        // Equal incoming registers side by side; the empty ones (-1) last.
        std::sort(registers.begin(), registers.end(),
                  [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); });
        const bool isMade = CountCandidateWeights(registers.Span(), *destination, sources, *record);
        SortByWeight(record->pairs);
        TARN_TRY_ALLOC(isMade && records.Append(std::move(record)));
    }
    return ErrorCode::Ok();
}

bool CRegisterAssigner::CountCandidateWeights(std::span<const int32_t> registers, const CLiveInterval& destination,
                                              uint32_t sources, SMarkerCandidates& record) const
{
    bool isMade = true;
    for (uint32_t index = 0; isMade && index < registers.size() && registers[index] != CLiveInterval::NO_REGISTER;)
    {
        uint32_t run = 1;
        while (index + run < registers.size() && registers[index + run] == registers[index])
            ++run;
        isMade = record.pairs.Append({registers[index], WEIGHT_PER_INCOMING * run});
        index += run;
    }
    if (isMade && destination.candidate != CLiveInterval::NO_CANDIDATE &&
        AcceptsMarkerRegister(destination, destination.candidate))
        isMade = AddWeight(record.pairs, destination.candidate, WEIGHT_OF_CANDIDATE);
    for (uint32_t way = 0; isMade && way < sources; ++way)
    {
        const CLiveInterval* source = MarkerSourceInterval(record.marker->Source(way));
        if (source && !source->HasRegister() && source->candidate != CLiveInterval::NO_CANDIDATE &&
            AcceptsMarkerRegister(destination, source->candidate))
            isMade = AddWeight(record.pairs, source->candidate, WEIGHT_OF_CANDIDATE);
    }
    return isMade;
}

ErrorCode CRegisterAssigner::AssignMarkerCandidates(CArray<COwnedPtr<SMarkerCandidates>>& records, CBasicBlock& block,
                                                    bool finalAttempt, bool& spilled)
{
    // The heaviest candidate of all merges first, then again over what is left.
    while (!records.IsEmpty())
    {
        DropBusyCandidates(records);
        const uint32_t picked = PickMarkerCandidates(records);
        SMarkerCandidates& record = *records[picked];
        CLiveInterval* destination = m_services.intervals.GetInterval(record.marker->Destination(0).Register());
        if (!destination)
            return TARN_FAIL("a merge without the interval of its value");
        if (!record.pairs.IsEmpty())
            CommitRegister(*destination, record.pairs.Back().number);
        else
            TARN_TRY(MarkerFallback(*destination, block, finalAttempt, spilled));
        if (record.hasUnassignedSource && destination->HasRegister())
        {
            // A value made for this merge by a transfer at a predecessor's end lives there alone: it takes the merge's register.
            for (uint32_t way = 0; way < record.marker->GetSourceSlotCount(); ++way)
            {
                CLiveInterval* source = MarkerSourceInterval(record.marker->Source(way));
                const CIRInstruction* definition = source ? m_services.chains.GetDefinition(source->virtualRegister) : nullptr;
                if (source && !source->HasRegister() && definition && definition->Opcode() == IR_OPCODE::FLAG_TO_LANES)
                {
                    source->assigned = destination->assigned;
                    source->state = INTERVAL_STATE::ACTIVE;
                }
            }
        }
        records.RemoveAt(picked);
    }
    return ErrorCode::Ok();
}

void CRegisterAssigner::DropBusyCandidates(CArray<COwnedPtr<SMarkerCandidates>>& records) const
{
    for (const COwnedPtr<SMarkerCandidates>& record : records)
    {
        const uint32_t width = record->marker->Destination(0).RegisterCount();
        // A register that a merge placed meanwhile, or one beyond the file, is no candidate any more.
        while (!record->pairs.IsEmpty())
        {
            const int32_t top = record->pairs.Back().number;
            bool isBusy = top < 0 || static_cast<uint64_t>(top) + width > m_registerCount;
            for (uint32_t index = 0; !isBusy && index < width; ++index)
                isBusy = GetUseCount(static_cast<uint32_t>(top) + index) != 0;
            if (!isBusy)
                break;
            record->pairs.PopBack();
        }
    }
}

uint32_t CRegisterAssigner::PickMarkerCandidates(const CArray<COwnedPtr<SMarkerCandidates>>& records)
{
    uint32_t picked = records.Size() - 1;
    bool hasPair = false;
    for (uint32_t index = 0; index < records.Size(); ++index)
    {
        if (records[index]->pairs.IsEmpty())
            continue;
        if (!hasPair || records[index]->pairs.Back().weight > records[picked]->pairs.Back().weight)
            picked = index;
        hasPair = true;
    }
    return picked;
}

ErrorCode CRegisterAssigner::MarkerFallback(CLiveInterval& interval, CBasicBlock& block, bool finalAttempt, bool& spilled)
{
    PrepareHistory(interval);
    bool assigned = false;
    TARN_TRY(AssignInterval(nullptr, interval, true, assigned, nullptr));
    if (assigned)
        return ErrorCode::Ok();
    if (interval.registerClass != INTERVAL_CLASS::SECOND)
        spilled = true;
    if (interval.registerClass == INTERVAL_CLASS::MAIN && !finalAttempt)
        return ErrorCode::Ok();
    const SPositionPair position = interval.Start();
    CArray<CLiveInterval*> evicted;
    int32_t first = CLiveInterval::NO_REGISTER;
    TARN_TRY(WindowSearch(block, &interval, interval.width, interval.halfClass, evicted, first, position));
    TARN_REQUIRE(m_services.blockEnds);
    while (!evicted.IsEmpty())
    {
        CLiveInterval& occupant = *evicted.PopBack();
        // The occupant leaves its registers on every way into the block.
        for (uint32_t way = 0; way < block.GetPredecessorCount(); ++way)
        {
            CBasicBlock* predecessor = block.GetPredecessor(way);
            TARN_REQUIRE(predecessor);
            const SPositionPair end = m_services.blockEnds->TakeNextEndPosition(*predecessor);
            const CIRPosition point = m_services.blockEnds->InsertionPointBeforeTerminator(*predecessor);
            TARN_TRY(SpillAt(point, *predecessor, end, end, true, occupant, false, false));
        }
    }
    CommitRegister(interval, first);
    return ErrorCode::Ok();
}

ErrorCode CRegisterAssigner::WindowSearch(const CBasicBlock& block, const CLiveInterval* interval, uint32_t width,
                                          HALF_CLASS halfClass, CArray<CLiveInterval*>& evicted, int32_t& first,
                                          SPositionPair position)
{
    first = CLiveInterval::NO_REGISTER;
    TARN_TRY(EnsureBlockMatrix());
    const uint32_t count = m_registerCount;
    // For each start, the active values that a window from there would meet and the cheapest of them to evict.
    CArray<CArray<CLiveInterval*>> occupants;
    CArray<SPositionPair> costs;
    TARN_TRY_ALLOC(occupants.Resize(count) && costs.Assign(count, FREE_FOR_GOOD));
    for (CLiveInterval* active = m_activeHead; active; active = active->activeNext)
    {
        if (active->assigned < 0)
            continue;
        const SPositionPair cost = EvictionCost(*active, block, position);
        const int64_t from = std::max<int64_t>(0, int64_t{active->assigned} - width + 1);
        const int64_t to = std::min<int64_t>(count, int64_t{active->assigned} + active->width);
        for (int64_t start = from; start < to; ++start)
        {
            TARN_TRY_ALLOC(occupants[static_cast<uint32_t>(start)].Append(active));
            costs[static_cast<uint32_t>(start)] = MinIndexPair(costs[static_cast<uint32_t>(start)], cost);
        }
    }
    // Distances that could not be worked out would have made every value in another block look free to evict.
    TARN_TRY_ALLOC(!m_blockMatrix || !m_blockMatrix->IsOutOfMemory());
    const uint32_t step = halfClass == HALF_CLASS::ANY ? 1 : 2;
    const uint32_t firstStart = halfClass == HALF_CLASS::SECOND_PAIR ? 1 : 0;
    TARN_REQUIRE(width != 0 && firstStart + width <= count);
    SPositionPair best = NO_COST;
    uint32_t bestStart = 0;
    for (uint32_t start = firstStart; start + width <= count; start += step)
    {
        if ((m_history && m_history->IsForbidden(start)) || occupants[start].IsEmpty() || !(best < costs[start]) ||
            MeetsExcluded(start, width))
            continue;
        bool isMovable = true;
        for (const CLiveInterval* occupant : occupants[start])
        {
            if (LivesIntoForeignBlock(*occupant, block) && WindowTypeConflict(start, interval, *occupant, block))
                isMovable = false;
        }
        if (!isMovable)
            continue;
        best = costs[start];
        bestStart = start;
    }
    TARN_TRY_ALLOC(!m_dominance.IsOutOfMemory());
    TARN_REQUIRE(best != NO_COST);
    first = static_cast<int32_t>(bestStart);
    for (CLiveInterval* occupant : occupants[bestStart])
        TARN_TRY_ALLOC(evicted.Append(occupant));
    return ErrorCode::Ok();
}

SPositionPair CRegisterAssigner::EvictionCost(const CLiveInterval& active, const CBasicBlock& block, SPositionPair position)
{
    if (HoldsFirstPayload(active))
        return NO_COST;
    // A value defined just before the current position is not given up at once, and one that starts there or later (another
    // destination of the instruction being placed, or a value placed ahead of its definition) holds nothing yet that a
    // spill in front of that instruction could save.
    if (active.HasRange() &&
        ((position.position != 0 &&
          active.firstRange->start == SPositionPair{position.position - 1, SPositionPair::LAST_SUB_POSITION}) ||
         position <= active.firstRange->start))
        return NO_COST;
    const CPressureIntervalClient* client = m_services.client;
    if (!client)
        return NO_COST;
    // Within one block only the nearest use ahead counts, which a long chain's positions in order tell at once.
    if (const std::optional<SPositionPair> cost = m_readerPositions.FindInBlockCost(
            m_services.chains, *client, JoinedReadersOf(m_services), active.virtualRegister, block, position))
        return *cost;
    return WalkEvictionCost(active, block, position);
}

CRegisterAssigner::SEvictionPoint CRegisterAssigner::EvictionPointAt(const CBasicBlock& block, SPositionPair position)
{
    SEvictionPoint point;
    point.block = &block;
    point.position = position;
    const SPositionPair blockStart =
        block.Id() < m_services.blockStarts.Size() ? m_services.blockStarts[block.Id()] : SPositionPair{};
    point.intoBlock = int64_t{position.position} - blockStart.position;
    point.subIntoBlock = MinusOrZero(position.subPosition, blockStart.subPosition);
    return point;
}

void CRegisterAssigner::TakeDistances(SEvictionPoint& point) const
{
    // The table is filled when it is first asked, from the blocks as they stand then.
    if (!point.hasDistances && m_blockMatrix)
        point.distances = m_blockMatrix->GetDistancesFrom(point.block->Id());
    point.hasDistances = true;
}

std::optional<SPositionPair> CRegisterAssigner::CostFromOtherBlock(SEvictionPoint& point, const CBasicBlock& other,
                                                                   SPositionPair at) const
{
    TakeDistances(point);
    const uint32_t id = other.Id();
    const uint32_t distance = id < point.distances.size() ? point.distances[id] : 0;
    if (distance == 0)
        return std::nullopt;
    return CostAtDistance(point, id, distance, at);
}

SPositionPair CRegisterAssigner::CostAtDistance(const SEvictionPoint& point, uint32_t id, uint32_t distance,
                                                SPositionPair at) const
{
    const SPositionPair otherStart = id < m_services.blockStarts.Size() ? m_services.blockStarts[id] : SPositionPair{};
    const int64_t far = int64_t{distance} + (int64_t{at.position} - otherStart.position) - point.intoBlock;
    const uint32_t later = MinusOrZero(at.subPosition, otherStart.subPosition);
    return SPositionPair{static_cast<uint32_t>(std::clamp<int64_t>(far, 0, UINT32_MAX)), MinusOrZero(later, point.subIntoBlock)};
}

void CRegisterAssigner::WeighReader(SEvictionPoint& point, const CBasicBlock* readerBlock, SPositionPair at,
                                    bool isOtherBlockCounted) const
{
    std::optional<SPositionPair> cost;
    if (readerBlock == point.block)
        cost = DistanceInBlock(at, point.position);
    else if (readerBlock && isOtherBlockCounted)
        cost = CostFromOtherBlock(point, *readerBlock, at);
    if (!cost)
        return;
    point.cheapest = MinIndexPair(point.cheapest, *cost);
    point.isCounted = true;
}

SPositionPair CRegisterAssigner::WalkEvictionCost(const CLiveInterval& active, const CBasicBlock& block, SPositionPair position)
{
    const CPressureIntervalClient* client = m_services.client;
    // Until the distances have been read, weighing every reader tells when a walk of the chain would read them.
    const bool hasDistances = m_blockMatrix && m_blockMatrix->HasReadBlocks();
    if (hasDistances)
    {
        if (const std::optional<CReaderPositions::SChainView> chain =
                m_readerPositions.FindChain(m_services.chains, *client, JoinedReadersOf(m_services), active.virtualRegister))
        {
            if (const std::optional<SPositionPair> cost = NearestReadersEvictionCost(*chain, block, position))
                return *cost;
            return ReadersEvictionCost(chain->readers, block, position);
        }
    }
    else if (const std::optional<std::span<const CReaderPositions::SReader>> readers =
                 m_readerPositions.FindReaders(m_services.chains, *client, JoinedReadersOf(m_services), active.virtualRegister))
        return ReadersEvictionCost(*readers, block, position);
    if (hasDistances && !m_services.chains.HasMoreUsesThan(active.virtualRegister, CReaderPositions::LONG_CHAIN - 1))
    {
        if (const std::optional<SPositionPair> cost = ShortChainEvictionCost(active, block, position))
            return *cost;
    }
    return ChainWalkEvictionCost(active, block, position);
}

std::optional<SPositionPair> CRegisterAssigner::ShortChainEvictionCost(const CLiveInterval& active, const CBasicBlock& block,
                                                                       SPositionPair position)
{
    const CPressureIntervalClient* client = m_services.client;
    // The readers in other blocks that the walk of the chain would weigh, for a search of the nearest blocks.
    struct SOtherReader
    {
        uint32_t id;
        SPositionPair at;
    };
    std::array<SOtherReader, CReaderPositions::LONG_CHAIN> others;
    uint32_t otherCount = 0;
    int64_t leastIntoBlock = 0;
    SEvictionPoint point = EvictionPointAt(block, position);
    bool usedInBlock = false;
    for (const CIRInstruction& user : m_services.chains.BeginUses(active.virtualRegister))
    {
        const SPositionPair at = client->GetInstructionPosition(user);
        if (at < position)
            continue;
        if (at.position == position.position)
            return NO_COST;
        const CBasicBlock* readerBlock = user.Block();
        if (readerBlock == &block)
            WeighReader(point, readerBlock, at, true);
        else if (readerBlock && !usedInBlock)
        {
            if (otherCount == others.size())
                return std::nullopt;
            const uint32_t id = readerBlock->Id();
            const SPositionPair start = id < m_services.blockStarts.Size() ? m_services.blockStarts[id] : SPositionPair{};
            const int64_t into = int64_t{at.position} - start.position;
            leastIntoBlock = otherCount == 0 ? into : std::min(leastIntoBlock, into);
            others[otherCount++] = {id, at};
        }
        usedInBlock = usedInBlock || readerBlock == &block;
    }
    if (otherCount != 0)
    {
        if (!m_blockMatrix->StartNearestWalk(block.Id()))
            return std::nullopt;
        uint32_t met = 0;
        uint32_t id = 0;
        uint32_t distance = 0;
        while (met < otherCount && m_blockMatrix->NextNearest(id, distance))
        {
            const int64_t least = int64_t{distance} + leastIntoBlock - point.intoBlock;
            if (point.isCounted && std::min<int64_t>(least, UINT32_MAX) > int64_t{point.cheapest.position})
                break;
            for (uint32_t other = 0; other < otherCount; ++other)
            {
                if (others[other].id != id)
                    continue;
                point.cheapest = MinIndexPair(point.cheapest, CostAtDistance(point, id, distance, others[other].at));
                point.isCounted = true;
                ++met;
            }
        }
        if (m_blockMatrix->IsOutOfMemory())
            return std::nullopt;
    }
    return point.isCounted ? point.cheapest : NO_COST;
}

SPositionPair CRegisterAssigner::ChainWalkEvictionCost(const CLiveInterval& active, const CBasicBlock& block,
                                                       SPositionPair position)
{
    const CPressureIntervalClient* client = m_services.client;
    // A reader in another block counts only until the walk meets one in this block.
    SEvictionPoint point = EvictionPointAt(block, position);
    bool usedInBlock = false;
    for (const CIRInstruction& user : m_services.chains.BeginUses(active.virtualRegister))
    {
        const SPositionPair at = client->GetInstructionPosition(user);
        if (at < position)
            continue;
        if (at.position == position.position)
            return NO_COST;
        WeighReader(point, user.Block(), at, !usedInBlock);
        usedInBlock = usedInBlock || user.Block() == &block;
    }
    return point.isCounted ? point.cheapest : NO_COST;
}

SPositionPair CRegisterAssigner::ReadersEvictionCost(std::span<const CReaderPositions::SReader> readers, const CBasicBlock& block,
                                                     SPositionPair position)
{
    using SReader = CReaderPositions::SReader;
    const auto ahead = std::lower_bound(readers.begin(), readers.end(), position,
                                        [](const SReader& reader, SPositionPair at) { return reader.position < at; });
    if (ahead == readers.end())
        return NO_COST;
    // The walk of the chain weighs readers in other blocks until it meets one at the position itself or one in this block.
    uint32_t stop = UINT32_MAX;
    for (auto reader = ahead; reader != readers.end(); ++reader)
    {
        if (reader->position.position == position.position || reader->block == &block)
            stop = std::min(stop, reader->chainIndex);
    }
    SEvictionPoint point = EvictionPointAt(block, position);
    // The nearest reader ahead has the smallest position of all: where any stands at the position itself, this one does.
    // The walk then gives up the value, but has filled the table of distances if it weighed a reader in another block first.
    if (ahead->position.position == position.position)
    {
        for (auto reader = ahead; reader != readers.end(); ++reader)
        {
            if (reader->block && reader->block != &block && reader->chainIndex < stop)
            {
                TakeDistances(point);
                break;
            }
        }
        return NO_COST;
    }
    for (auto reader = ahead; reader != readers.end(); ++reader)
        WeighReader(point, reader->block, reader->position, reader->chainIndex < stop);
    return point.isCounted ? point.cheapest : NO_COST;
}

std::optional<SPositionPair> CRegisterAssigner::NearestReadersEvictionCost(const CReaderPositions::SChainView& chain,
                                                                           const CBasicBlock& block, SPositionPair position)
{
    using SReader = CReaderPositions::SReader;
    const std::span<const SReader> readers = chain.readers;
    const auto ahead = std::lower_bound(readers.begin(), readers.end(), position,
                                        [](const SReader& reader, SPositionPair at) { return reader.position < at; });
    if (ahead == readers.end())
        return NO_COST;
    const auto firstAhead = static_cast<uint32_t>(ahead - readers.begin());
    // The readers at the position itself stand first among those ahead; those in this block are found by its id.
    uint32_t stop = UINT32_MAX;
    for (auto reader = ahead; reader != readers.end() && reader->position.position == position.position; ++reader)
        stop = std::min(stop, reader->chainIndex);
    const std::span<const uint32_t> inBlock = chain.InBlock(block.Id());
    for (const uint32_t place : inBlock)
    {
        if (place >= firstAhead && readers[place].block == &block)
            stop = std::min(stop, readers[place].chainIndex);
    }
    if (ahead->position.position == position.position)
        return NO_COST;
    SEvictionPoint point = EvictionPointAt(block, position);
    for (const uint32_t place : inBlock)
    {
        if (place >= firstAhead && readers[place].block == &block)
            WeighReader(point, &block, readers[place].position, true);
    }
    // The other blocks nearest first: a reader in a block at distance d costs at least d plus the least distance of a
    // reader from its block's start, less the point's distance into its own, so the walk ends where that passes the
    // cheapest reader found.
    if (!m_blockMatrix->StartNearestWalk(block.Id()))
        return std::nullopt;
    uint32_t id = 0;
    uint32_t distance = 0;
    while (m_blockMatrix->NextNearest(id, distance))
    {
        const int64_t least = int64_t{distance} + chain.leastIntoBlock - point.intoBlock;
        if (point.isCounted && std::min<int64_t>(least, UINT32_MAX) > int64_t{point.cheapest.position})
            break;
        for (const uint32_t place : chain.InBlock(id))
        {
            const SReader& reader = readers[place];
            if (place < firstAhead || reader.block == &block || reader.chainIndex >= stop)
                continue;
            point.cheapest = MinIndexPair(point.cheapest, CostAtDistance(point, id, distance, reader.position));
            point.isCounted = true;
        }
    }
    if (m_blockMatrix->IsOutOfMemory())
        return std::nullopt;
    return point.isCounted ? point.cheapest : NO_COST;
}

bool CRegisterAssigner::LivesIntoForeignBlock(const CLiveInterval& active, const CBasicBlock& block) const
{
    if (active.registerClass != INTERVAL_CLASS::MAIN || !active.HasRange() || !m_services.client)
        return false;
    const SPositionPair blockEnd = m_services.client->GetBlockEnd(block.Id());
    if (!(blockEnd < active.lastRange->end))
        return false;
    // Readers far on stand deep in the tree: the numbers of its walk answer for each at once.
    if (m_services.graph)
        m_dominance.Prepare(*m_services.graph);
    for (const CIRInstruction& user : m_services.chains.BeginUses(active.virtualRegister))
    {
        const CBasicBlock* other = user.Block();
        if (!other || other->Id() >= m_services.blockStarts.Size() || !(blockEnd < m_services.blockStarts[other->Id()]))
            continue;
        if (!m_dominance.Dominates(block, *other))
            return true;
    }
    return false;
}

bool CRegisterAssigner::WindowTypeConflict(uint32_t start, const CLiveInterval* interval, const CLiveInterval& active,
                                           const CBasicBlock& block) const
{
    if (active.registerClass != INTERVAL_CLASS::MAIN || !IsControlTreeBlock(block))
        return false;
    const CIRInstruction* activeDefinition = m_services.chains.GetDefinition(active.virtualRegister);
    const CIRInstruction* definition = interval ? m_services.chains.GetDefinition(interval->virtualRegister) : nullptr;
    if (!activeDefinition || !definition)
        return true;
    const auto slotOf = [](const CIRInstruction& instruction, uint32_t number) {
        uint32_t slot = 0;
        while (slot < instruction.GetDestinationSlotCount() && !instruction.Destination(slot).IsRegister(number))
            ++slot;
        return slot;
    };
    const uint32_t activeSlot = slotOf(*activeDefinition, active.virtualRegister);
    const uint32_t slot = slotOf(*definition, interval->virtualRegister);
    if (activeSlot == activeDefinition->GetDestinationSlotCount() || slot == definition->GetDestinationSlotCount())
        return true;
    for (uint32_t element = 0; element < active.width; ++element)
    {
        const int64_t number = int64_t{active.assigned} + element;
        if (number < start || number >= int64_t{start} + interval->width)
            continue;
        const auto held = static_cast<uint32_t>(activeDefinition->GetExecutionGroupCode(activeSlot, element));
        const auto written =
            static_cast<uint32_t>(definition->GetExecutionGroupCode(slot, static_cast<uint32_t>(number - start)));
        if (CRegisterTypeHistory::CodesConflict(held, written))
            return true;
    }
    return false;
}

} // namespace TARN
