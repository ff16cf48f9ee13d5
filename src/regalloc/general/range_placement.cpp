// How the general allocator places a range on its interference table: the first free position, preferring the range's bank,
// and where none is free, moving the ranges that hold a position elsewhere or spilling the cheapest.

#include "regalloc/general/range_interference_table.h"

#include "regalloc/banks/register_banks.h"

#include <algorithm>

namespace TARN
{

uint32_t CRangeInterferenceTable::ClearForbidden(uint32_t registerCount)
{
    const uint32_t positions = std::min<uint32_t>(registerCount, m_forbidden.Size());
    std::fill_n(m_forbidden.begin(), positions, uint8_t{0});
    return positions;
}

template <typename IsForbidden>
uint32_t CRangeInterferenceTable::ChooseFreePosition(const CRegisterRangeEntry& range, uint32_t registerCount, uint32_t rowMode,
                                                     bool useBank, uint32_t start, const IsForbidden& isForbidden) const
{
    uint32_t preferred = useBank ? range.bank : g_cNoBank;
    if (preferred != g_cNoBank && range.parity == RANGE_PARITY::ODD)
        preferred |= 1;
    else if (preferred != g_cNoBank && range.parity == RANGE_PARITY::EVEN)
        preferred &= ~1u;

    const bool hasParity = range.parity != RANGE_PARITY::NONE;
    const uint32_t step = hasParity ? 2 : 1;
    const auto aligned = [&](uint32_t position) {
        return range.parity == RANGE_PARITY::EVEN ? position & ~1u : range.parity == RANGE_PARITY::ODD ? position | 1 : position;
    };
    if (registerCount < range.count)
        return registerCount;
    const uint32_t last = registerCount - range.count;
    const uint32_t first = aligned(start);
    // The positions from the start upwards, then from the bottom up to the start, until `visit` asks to stop.
    const auto walk = [&](const auto& visit) {
        for (uint32_t position = first; position <= last && position < registerCount; position += step)
        {
            if (visit(position))
                return;
        }
        if (first == 0)
            return;
        const uint32_t to = std::min(first - 1, last);
        for (uint32_t position = range.parity == RANGE_PARITY::ODD ? 1 : 0; position <= to && position < registerCount;
             position += step)
        {
            if (visit(position))
                return;
        }
    };
    // Whether a position is free is asked only of those in the preferred bank first: the first free one wins. Without one,
    // the last free position of the walk is taken.
    const auto isPreferred = [&](uint32_t position) {
        return preferred == g_cNoBank || BankOfRegister(position, rowMode) == preferred;
    };
    uint32_t chosen = registerCount;
    walk([&](uint32_t position) {
        if (!isPreferred(position) || isForbidden(position))
            return false;
        chosen = position;
        return true;
    });
    if (chosen != registerCount)
        return chosen;
    walk([&](uint32_t position) {
        if (!isPreferred(position) && !isForbidden(position))
            chosen = position;
        return false;
    });
    return chosen;
}

uint32_t CRangeInterferenceTable::PickRegister(const CRegisterRangeEntry& range, uint32_t registerCount, uint32_t rowMode,
                                               bool useBank, uint32_t start, bool tentative, std::span<uint32_t> assignment)
{
    const uint32_t positions = ClearForbidden(registerCount);

    // A range that is only looking for room keeps out of no register of its own: wherever those stand now, they stand
    // nowhere once it moves. Its registers stay where they are, in a row or not, until its caller moves it.
    const auto isOwn = [&](uint32_t number) { return tentative && number - range.first < range.count; };
    for (uint32_t row = 0; row < range.count; ++row)
    {
        if (range.first + row >= m_matrix.Size())
            continue;
        for (const uint32_t neighbour : m_matrix.Row(range.first + row))
        {
            const uint32_t position = assignment[neighbour] - row;
            if (!isOwn(neighbour) && assignment[neighbour] >= row && position < registerCount - row && position < positions)
                m_forbidden[position] = 1;
        }
    }

    const uint32_t chosen = ChooseFreePosition(range, registerCount, rowMode, useBank, start,
                                               [&](uint32_t position) { return position < positions && m_forbidden[position]; });
    if (!tentative && chosen != registerCount)
    {
        for (uint32_t row = 0; row < range.count; ++row)
            assignment[range.first + row] = chosen + row;
    }
    return chosen;
}

ErrorCode CRangeInterferenceTable::GroupPlacedRegisters(const CRegisterRangeEntry& range, uint32_t registerCount,
                                                        std::span<const uint32_t> assignment, SPlacedRegisters& placed)
{
    const auto isOfRange = [&](uint32_t number) { return number - range.first < range.count; };
    TARN_TRY_ALLOC(placed.starts.Assign(registerCount + 1, 0));
    uint32_t total = 0;
    for (uint32_t number = 0; number < assignment.size(); ++number)
    {
        if (assignment[number] < registerCount && !isOfRange(number))
        {
            ++placed.starts[assignment[number] + 1];
            ++total;
        }
    }
    for (uint32_t physical = 0; physical < registerCount; ++physical)
        placed.starts[physical + 1] += placed.starts[physical];
    TARN_TRY_ALLOC(placed.numbers.Resize(total));
    CWordArray& next = placed.fill;
    TARN_TRY_ALLOC(next.Resize(registerCount));
    std::copy_n(placed.starts.begin(), registerCount, next.begin());
    for (uint32_t number = 0; number < assignment.size(); ++number)
    {
        if (assignment[number] < registerCount && !isOfRange(number))
            placed.numbers[next[assignment[number]]++] = number;
    }
    placed.isGrouped = true;
    return ErrorCode::Ok();
}

ErrorCode CRangeInterferenceTable::PickMovedRegister(uint32_t occupantId, const CRegisterRangeEntry& range,
                                                     uint32_t registerCount, uint32_t rowMode, SPlacedRegisters& placed,
                                                     std::span<uint32_t> assignment, uint32_t& moved)
{
    const CRegisterRangeEntry& occupant = *GetRange(occupantId);
    const bool isInTable = occupant.first + occupant.count <= assignment.size();
    const bool fits = occupant.count <= registerCount && isInTable;
    // A range of more rows than there are registers finds no room; one whose registers stand apart is left to the walk of
    // its rows, as the groups hold where those stand now.
    const bool isContiguous = [&] {
        for (uint32_t row = 1; isInTable && row < occupant.count; ++row)
        {
            if (assignment[occupant.first + row] != assignment[occupant.first] + row)
                return false;
        }
        return true;
    }();
    const auto isOwn = [&](uint32_t number) { return number - occupant.first < occupant.count; };
    const auto isOfRange = [&](uint32_t number) { return number - range.first < range.count; };
    if (!fits || !isContiguous || isOfRange(occupant.first) || isOwn(range.first))
    {
        moved = PickRegister(occupant, registerCount, rowMode, true, 0, true, assignment);
        return ErrorCode::Ok();
    }

    // A range with few neighbours has them visited. One with many, found in the registers that stand in each physical
    // register instead, which ends at the first one in its way there: a range moved out of the way of another is
    // commonly in the way of nearly everything placed.
    uint32_t neighbours = 0;
    for (uint32_t row = 0; row < occupant.count && occupant.first + row < m_matrix.Size(); ++row)
        neighbours += m_matrix.Row(occupant.first + row).Count();
    if (neighbours <= CInterferenceMatrix::MAX_LISTED * occupant.count ||
        (placed.isGrouped && neighbours <= placed.numbers.Size()))
    {
        moved = PickRegister(occupant, registerCount, rowMode, true, 0, true, assignment);
        return ErrorCode::Ok();
    }
    if (!placed.isGrouped)
        TARN_TRY(GroupPlacedRegisters(range, registerCount, assignment, placed));

    // Only the range being placed moves from one position of the placement to the next, so what the groups hold in the
    // occupant's way is learnt once: a range of many rows is in the way at many positions.
    const uint32_t positions = std::min<uint32_t>(registerCount, m_forbidden.Size());
    if (placed.knownAt.IsEmpty())
        TARN_TRY_ALLOC(placed.knownAt.Assign(GetRangeCount(), NO_RANGE));
    if (placed.knownAt[occupantId] == NO_RANGE)
    {
        TARN_TRY_ALLOC(placed.states.Resize(placed.states.Size() + positions) && placed.known.Append(occupantId));
        placed.knownAt[occupantId] = placed.states.Size() - positions;
    }
    const uint32_t knownAt = placed.knownAt[occupantId];

    // The rows of the occupant at a position, with the registers that stand in each of them.
    const auto anyInTheWay = [&](uint32_t position, const auto& meets) {
        for (uint32_t row = 0; row < occupant.count; ++row)
        {
            const uint32_t physical = position + row;
            if (occupant.first + row >= m_matrix.Size() || physical >= registerCount)
                continue;
            if (meets(m_matrix.Row(occupant.first + row), physical))
                return true;
        }
        return false;
    };
    // Whether something in the way stands in the groups at a position is learnt only when the search reaches it, as the
    // first free position ends the search: a range in the way of nearly everything placed would have every placed
    // register tested.
    const auto meetsGrouped = [&](const CInterferenceMatrix::CMembers& members, uint32_t physical) {
        for (uint32_t at = placed.starts[physical]; at < placed.starts[physical + 1]; ++at)
        {
            const uint32_t number = placed.numbers[at];
            ++m_moveTests;
            if (!isOwn(number) && members.Test(number))
                return true;
        }
        return false;
    };
    // The range being placed is not in the groups: its registers are where it stands now.
    const auto meetsRange = [&](const CInterferenceMatrix::CMembers& members, uint32_t physical) {
        for (uint32_t rangeRow = 0; rangeRow < range.count; ++rangeRow)
        {
            if (assignment[range.first + rangeRow] == physical && members.Test(range.first + rangeRow))
                return true;
        }
        return false;
    };
    const auto isForbidden = [&](uint32_t position) {
        if (position >= positions)
            return false;
        uint8_t& state = placed.states[knownAt + position];
        if (state == UNKNOWN)
            state = anyInTheWay(position, meetsGrouped) ? TAKEN : FREE;
        return state == TAKEN || anyInTheWay(position, meetsRange);
    };
    moved = ChooseFreePosition(occupant, registerCount, rowMode, true, 0, isForbidden);
    return ErrorCode::Ok();
}

ErrorCode CRangeInterferenceTable::AnyOccupantsInterfere(std::span<const uint32_t> occupants, CWordArray& interferingPairs,
                                                         bool& interfere)
{
    interfere = false;
    // Neighbouring positions share most of their occupants, and a pair that interferes at one does at every other.
    const auto isOccupant = [&](uint32_t id) { return std::find(occupants.begin(), occupants.end(), id) != occupants.end(); };
    for (uint32_t at = 0; at + 1 < interferingPairs.Size(); at += 2)
    {
        if (isOccupant(interferingPairs[at]) && isOccupant(interferingPairs[at + 1]))
            return interfere = true, ErrorCode::Ok();
    }
    uint32_t found[2] = {};
    const auto remember = [&] {
        if (interfere)
            TARN_TRY_ALLOC(interferingPairs.Append(found[0]) && interferingPairs.Append(found[1]));
        return ErrorCode::Ok();
    };
    // Each pair is tested as RangesInterfere tests it, with the later occupant first: through the rows of the range of
    // fewer registers, the later one's on a tie. Many occupants have their rows walked once instead, against marks on
    // the registers of all of them, when that visits fewer members than the pairs' tests.
    uint64_t pairTests = 0;
    uint64_t registers = 0;
    for (const uint32_t id : occupants)
    {
        const uint32_t count = GetRange(id)->count;
        pairTests += registers * count;
        registers += count;
    }
    const auto testPairs = [&] {
        for (uint32_t later = 1; later < occupants.size(); ++later)
        {
            for (uint32_t earlier = 0; earlier < later; ++earlier)
            {
                if (RangesInterfere(*GetRange(occupants[later]), *GetRange(occupants[earlier])))
                {
                    found[0] = occupants[earlier];
                    found[1] = occupants[later];
                    return true;
                }
            }
        }
        return false;
    };
    if (pairTests <= 4 * CInterferenceMatrix::MAX_LISTED)
        return interfere = testPairs(), remember();
    uint64_t members = 0;
    for (const uint32_t id : occupants)
    {
        const CRegisterRangeEntry& range = *GetRange(id);
        for (uint32_t row = 0; row < range.count && range.first + row < m_matrix.Size(); ++row)
            members += m_matrix.Row(range.first + row).Count();
    }
    if (pairTests <= members)
        return interfere = testPairs(), remember();

    if (m_registerStamps.Size() < m_matrix.Size())
    {
        TARN_TRY_ALLOC(m_registerStamps.Assign(m_matrix.Size(), 0) && m_registerPlaces.Resize(m_matrix.Size()));
        m_stamp = 0;
    }
    if (++m_stamp == 0)
    {
        std::fill(m_registerStamps.begin(), m_registerStamps.end(), 0u);
        m_stamp = 1;
    }
    for (uint32_t place = 0; place < occupants.size(); ++place)
    {
        const CRegisterRangeEntry& range = *GetRange(occupants[place]);
        for (uint32_t row = 0; row < range.count; ++row)
        {
            const uint32_t number = range.first + row;
            // Registers beyond the rows, or shared by two occupants, are left to the pairs' tests.
            if (number >= m_matrix.Size() || m_registerStamps[number] == m_stamp)
                return interfere = testPairs(), remember();
            m_registerStamps[number] = m_stamp;
            m_registerPlaces[number] = place;
        }
    }
    for (uint32_t place = 0; place < occupants.size() && !interfere; ++place)
    {
        const CRegisterRangeEntry& range = *GetRange(occupants[place]);
        for (uint32_t row = 0; row < range.count && range.first + row < m_matrix.Size() && !interfere; ++row)
        {
            for (const uint32_t member : m_matrix.Row(range.first + row))
            {
                if (member >= m_registerStamps.Size() || m_registerStamps[member] != m_stamp)
                    continue;
                const uint32_t otherPlace = m_registerPlaces[member];
                const uint32_t otherCount = GetRange(occupants[otherPlace])->count;
                // The pair's own test reads this range's rows.
                if (otherPlace != place && (range.count < otherCount || (range.count == otherCount && place > otherPlace)))
                {
                    interfere = true;
                    found[0] = occupants[otherPlace];
                    found[1] = occupants[place];
                    break;
                }
            }
        }
    }
    return remember();
}

ErrorCode CRangeInterferenceTable::PlaceByMoving(const CRegisterRangeEntry& range, uint32_t first, uint32_t end, uint32_t step,
                                                 uint32_t unassignedMark, std::span<const SPlacementSlot> slots,
                                                 const CSparseIndexSet& pinned, std::span<uint32_t> assignment,
                                                 uint32_t registerCount, uint32_t rowMode, bool& placed)
{
    placed = false;
    CWordArray moves;
    TARN_TRY_ALLOC(moves.Reserve(128));
    SPlacedRegisters placedRegisters;
    CWordArray interferingPairs;
    for (uint32_t position = first; position < end; position += step)
    {
        // The ranges in the way move only when none of them is pinned and no two of them interfere. Whether two do is
        // the dearer test, so it waits until all of them have found room.
        const std::span<const uint32_t> occupants = slots[position].occupants.Span();
        if (std::any_of(occupants.begin(), occupants.end(), [&](uint32_t id) { return pinned.Contains(id); }))
            continue;
        bool interfere = false;
        for (uint32_t row = 0; row < range.count; ++row)
            assignment[range.first + row] = position + row;
        moves.Clear();
        bool allMoved = true;
        for (const uint32_t occupant : occupants)
        {
            uint32_t moved = registerCount;
            TARN_TRY(PickMovedRegister(occupant, range, registerCount, rowMode, placedRegisters, assignment, moved));
            if (moved == registerCount)
            {
                allMoved = false;
                break;
            }
            TARN_TRY_ALLOC(moves.Append(moved));
        }
        if (allMoved)
            TARN_TRY(AnyOccupantsInterfere(occupants, interferingPairs, interfere));
        if (!allMoved || interfere)
        {
            for (uint32_t row = 0; row < range.count; ++row)
                assignment[range.first + row] = unassignedMark;
            continue;
        }
        for (uint32_t index = 0; index < moves.Size(); ++index)
        {
            const CRegisterRangeEntry& occupant = *GetRange(occupants[index]);
            for (uint32_t row = 0; row < occupant.count; ++row)
                assignment[occupant.first + row] = moves[index] + row;
        }
        placed = true;
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

ErrorCode CRangeInterferenceTable::PlaceByMovingInTurn(const CRegisterRangeEntry& range, uint32_t first, uint32_t end,
                                                       uint32_t step, uint32_t unassignedMark,
                                                       std::span<const SPlacementSlot> slots, const CSparseIndexSet& pinned,
                                                       std::span<uint32_t> assignment, uint32_t registerCount, uint32_t rowMode,
                                                       bool& placed)
{
    placed = false;
    CWordArray formerPlaces;
    for (uint32_t position = first; position < end; position += step)
    {
        const std::span<const uint32_t> occupants = slots[position].occupants.Span();
        if (occupants.empty() ||
            std::any_of(occupants.begin(), occupants.end(), [&](uint32_t id) { return pinned.Contains(id); }))
            continue;
        // Where every register of the occupants stood, in a row or not, for a placement that fails.
        formerPlaces.Clear();
        for (const uint32_t occupant : occupants)
        {
            const CRegisterRangeEntry& inTheWay = *GetRange(occupant);
            for (uint32_t row = 0; row < inTheWay.count; ++row)
                TARN_TRY_ALLOC(formerPlaces.Append(assignment[inTheWay.first + row]));
        }
        for (uint32_t row = 0; row < range.count; ++row)
            assignment[range.first + row] = position + row;
        // Each occupant that moves is written at once, so that the next one keeps out of its way.
        uint32_t movedCount = 0;
        for (; movedCount < occupants.size(); ++movedCount)
        {
            const CRegisterRangeEntry& occupant = *GetRange(occupants[movedCount]);
            const uint32_t moved = PickRegister(occupant, registerCount, rowMode, true, 0, true, assignment);
            if (moved == registerCount)
                break;
            for (uint32_t row = 0; row < occupant.count; ++row)
                assignment[occupant.first + row] = moved + row;
        }
        if (movedCount == occupants.size())
        {
            placed = true;
            return ErrorCode::Ok();
        }
        uint32_t former = 0;
        for (uint32_t index = 0; index < movedCount; ++index)
        {
            const CRegisterRangeEntry& occupant = *GetRange(occupants[index]);
            for (uint32_t row = 0; row < occupant.count; ++row)
                assignment[occupant.first + row] = formerPlaces[former++];
        }
        for (uint32_t row = 0; row < range.count; ++row)
            assignment[range.first + row] = unassignedMark;
    }
    return ErrorCode::Ok();
}

ErrorCode CRangeInterferenceTable::ResolveBySpilling(bool tryMoving, const CRegisterRangeEntry& range, uint32_t registerCount,
                                                     uint32_t rowMode, uint32_t spillMark, const CSparseIndexSet& pinned,
                                                     const CBitVector& unspillable, std::span<uint32_t> assignment,
                                                     CBitVector& spillSet, bool& spilled)
{
    const bool hasParity = range.parity != RANGE_PARITY::NONE;
    const uint32_t step = hasParity ? 2 : 1;
    const uint32_t firstCandidate = range.parity == RANGE_PARITY::ODD ? 1 : 0;
    const uint32_t end = registerCount >= range.count ? registerCount - range.count + 1 : 0;

    CArray<SPlacementSlot> slots;
    TARN_TRY(FindOccupants(range, registerCount, firstCandidate, end, step, assignment, slots));
    if (tryMoving)
    {
        bool placed = false;
        TARN_TRY(PlaceByMoving(range, firstCandidate, end, step, assignment[range.first], slots.Span(), pinned, assignment,
                               registerCount, rowMode, placed));
        if (placed)
            return ErrorCode::Ok();
    }

    bool isFixed = false;
    uint32_t best = CheapestPosition(range, registerCount, firstCandidate, end, step, slots.Span(), unspillable, isFixed);

    const bool hadSpilled = spilled;
    spilled = true;
    const auto spill = [&](const CRegisterRangeEntry& spilledRange) {
        for (uint32_t row = 0; row < spilledRange.count; ++row)
        {
            assignment[spilledRange.first + row] = spillMark;
            TARN_TRY_ALLOC(spillSet.Set(spilledRange.first + row));
        }
        return ErrorCode::Ok();
    };
    if (best == registerCount && isFixed)
    {
        // A range that may not go to memory, with something that may not either in the way at every position: what
        // may goes to memory at the position where that costs least, if no range pinned to its registers stands there,
        // and the range waits for the next attempt, which has room where those stood.
        best = CheapestRoomMade(registerCount, firstCandidate, end, step, slots.Span(), pinned, unspillable);
        if (best != registerCount)
        {
            for (const uint32_t occupant : slots[best].occupants)
            {
                if (!IsRangeCovered(*GetRange(occupant), unspillable))
                    TARN_TRY(spill(*GetRange(occupant)));
            }
            return ErrorCode::Ok();
        }
    }
    if (best == registerCount && isFixed)
    {
        // Nothing in the way may go to memory either, but what stands there may still fit elsewhere: ranges placed one
        // by one can leave the free registers in pieces that none of the later ones fits.
        bool placed = false;
        TARN_TRY(PlaceByMovingInTurn(range, firstCandidate, end, step, assignment[range.first], slots.Span(), pinned, assignment,
                                     registerCount, rowMode, placed));
        if (placed)
        {
            spilled = hadSpilled;
            return ErrorCode::Ok();
        }
    }
    if (best == registerCount)
    {
        for (uint32_t row = 0; row < range.count; ++row)
            TARN_TRY_ALLOC(spillSet.Set(range.first + row));
        return ErrorCode::Ok();
    }
    for (const uint32_t occupant : slots[best].occupants)
        TARN_TRY(spill(*GetRange(occupant)));
    for (uint32_t row = 0; row < range.count; ++row)
        assignment[range.first + row] = best + row;
    return ErrorCode::Ok();
}

ErrorCode CRangeInterferenceTable::FindOccupants(const CRegisterRangeEntry& range, uint32_t registerCount,
                                                 uint32_t firstCandidate, uint32_t end, uint32_t step,
                                                 std::span<const uint32_t> assignment, CArray<SPlacementSlot>& slots)
{
    const auto isCandidate = [&](uint32_t position) {
        return position >= firstCandidate && position < end && (position - firstCandidate) % step == 0;
    };
    TARN_TRY_ALLOC(slots.Resize(end));
    for (uint32_t row = 0; row < range.count; ++row)
    {
        if (range.first + row >= m_matrix.Size())
            continue;
        for (const uint32_t neighbour : m_matrix.Row(range.first + row))
        {
            const uint32_t physical = assignment[neighbour];
            if (physical >= registerCount || physical < row || !isCandidate(physical - row))
                continue;
            const uint32_t occupant = NotedOwnerOf(neighbour);
            if (occupant == NO_RANGE || !GetRange(occupant))
                continue;
            SPlacementSlot& slot = slots[physical - row];
            if (slot.occupants.Contains(occupant))
                continue;
            TARN_TRY_ALLOC(slot.occupants.Append(occupant));
        }
    }
    return ErrorCode::Ok();
}

uint32_t CRangeInterferenceTable::CheapestPosition(const CRegisterRangeEntry& range, uint32_t registerCount,
                                                   uint32_t firstCandidate, uint32_t end, uint32_t step,
                                                   std::span<const SPlacementSlot> slots, const CBitVector& unspillable,
                                                   bool& isFixed) const
{
    float bestCost = GetSpillCost(range, unspillable, isFixed);
    uint32_t best = registerCount;
    for (uint32_t position = firstCandidate; position < end; position += step)
    {
        float cost = 0.0f;
        bool hasFixedOccupant = false;
        for (const uint32_t occupant : slots[position].occupants)
        {
            bool occupantIsFixed = false;
            cost += GetSpillCost(*GetRange(occupant), unspillable, occupantIsFixed);
            hasFixedOccupant = hasFixedOccupant || occupantIsFixed;
        }
        if (hasFixedOccupant)
            continue;
        if (isFixed || cost < bestCost)
        {
            best = position;
            bestCost = cost;
            if (isFixed)
                break;
        }
    }
    return best;
}

uint32_t CRangeInterferenceTable::CheapestRoomMade(uint32_t registerCount, uint32_t firstCandidate, uint32_t end, uint32_t step,
                                                   std::span<const SPlacementSlot> slots, const CSparseIndexSet& pinned,
                                                   const CBitVector& unspillable) const
{
    uint32_t best = registerCount;
    float leastCost = 0.0f;
    for (uint32_t position = firstCandidate; position < end; position += step)
    {
        float cost = 0.0f;
        bool makesRoom = false;
        bool isPinned = false;
        for (const uint32_t occupant : slots[position].occupants)
        {
            bool occupantIsFixed = false;
            const float occupantCost = GetSpillCost(*GetRange(occupant), unspillable, occupantIsFixed);
            isPinned = isPinned || pinned.Contains(occupant);
            makesRoom = makesRoom || !occupantIsFixed;
            cost += occupantIsFixed ? 0.0f : occupantCost;
        }
        if (makesRoom && !isPinned && (best == registerCount || cost < leastCost))
        {
            best = position;
            leastCost = cost;
        }
    }
    return best;
}

} // namespace TARN
