#include "regalloc/general/range_interference_table.h"

#include "regalloc/banks/register_banks.h"

#include <algorithm>

namespace TARN
{

namespace
{

bool IsPowerOfTwoRowCount(uint32_t rows)
{
    return rows == 1 || rows == 2 || rows == 4 || rows == 8;
}

} // namespace

float CBankedRegisterRange::GetSpillCost() const
{
    const float cost = weight / static_cast<float>(useLength);
    return IsPowerOfTwoRowCount(count) ? cost : cost * 100.0f;
}

CRangeInterferenceTable::~CRangeInterferenceTable() = default;

ErrorCode CRangeInterferenceTable::Create(const PLATFORM_STR& platform, uint32_t registerCount,
                                          CRefPtr<CRangeInterferenceTable>& table)
{
    table.Reset();
    CRefPtr<CRangeInterferenceTable> made = MakeRef<CRangeInterferenceTable>(platform, registerCount);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    table = std::move(made);
    return ErrorCode::Ok();
}

CRefPtr<CRegisterRangeEntry> CRangeInterferenceTable::CreateRange(uint32_t first, uint8_t count)
{
    return MakeRef<CBankedRegisterRange>(first, count);
}

ErrorCode CRangeInterferenceTable::Initialize()
{
    m_notedOwners.FreeStorage();
    TARN_TRY(CRegisterRangeTable::Initialize());
    return ErrorCode::Allocated(m_matrix.Initialize(GetRegisterCount()));
}

bool CRangeInterferenceTable::Interferes(uint32_t first, uint32_t second)
{
    if (first == second)
        return true;
    if (first >= m_matrix.Size())
        return false;
    if (m_nameGroups.IsEmpty())
        return m_matrix.Test(first, second);
    // The rows hold old names: the registers that one name stands for now are looked up in the other's row, and the rows
    // are symmetric, so the name that stands for fewer is walked. A register merged away in the run stands for none.
    if (second >= m_matrix.Size())
        return false;
    const uint32_t firstGroup = FindNameGroup(first);
    const uint32_t secondGroup = FindNameGroup(second);
    if (m_nameGroups[firstGroup].name != first || m_nameGroups[secondGroup].name != second)
        return false;
    const bool walksFirst = m_nameGroups[firstGroup].size < m_nameGroups[secondGroup].size;
    const CInterferenceMatrix::CMembers row = m_matrix.Row(walksFirst ? second : first);
    for (uint32_t member = m_nameGroups[walksFirst ? firstGroup : secondGroup].first; member != NO_RANGE;
         member = m_nameGroups[member].next)
    {
        if (row.Test(member))
            return true;
    }
    return false;
}

ErrorCode CRangeInterferenceTable::SetEdge(uint32_t first, uint32_t second)
{
    m_matrix.Set(first, second);
    m_matrix.Set(second, first);
    return GetStatus();
}

ErrorCode CRangeInterferenceTable::SetEdges(uint32_t first, std::span<const uint32_t> others, uint32_t spared)
{
    m_matrix.SetMembers(first, others, first, spared);
    for (const uint32_t other : others)
    {
        if (other != first && other != spared)
            m_matrix.Set(other, first);
    }
    return GetStatus();
}

void CRangeInterferenceTable::MergeInterferenceRow(uint32_t from, uint32_t to)
{
    if (from == to || from >= m_matrix.Size() || to >= m_matrix.Size())
        return;
    for (const uint32_t neighbour : m_matrix.Row(from))
    {
        if (neighbour == from)
            continue;
        m_matrix.Set(neighbour, to);
        m_matrix.Clear(neighbour, from);
    }
    m_matrix.Absorb(to, from);
}

void CRangeInterferenceTable::Merge(uint32_t from, uint32_t into, uint8_t offset)
{
    m_notedOwners.FreeStorage();
    if (m_nameGroups.IsEmpty())
        MergeSets(from, into, offset, [this](uint32_t absorbed, uint32_t kept) { MergeInterferenceRow(absorbed, kept); });
    else
        MergeSets(from, into, offset, [this](uint32_t absorbed, uint32_t kept) { MergeRowOfRun(absorbed, kept); });
}

ErrorCode CRangeInterferenceTable::BeginMergeRun()
{
    if (!m_nameGroups.IsEmpty())
        return ErrorCode::Ok();
    // A row that holds its own register would keep the old name where a merge at once leaves it.
    for (uint32_t number = 0; number < m_matrix.Size(); ++number)
    {
        if (m_matrix.Test(number, number))
            return ErrorCode::Ok();
    }
    TARN_TRY_ALLOC(m_nameGroups.Resize(m_matrix.Size()));
    if (!m_runNames.Resize(m_matrix.Size()))
    {
        m_nameGroups.FreeStorage();
        return ErrorCode::OutOfMemory();
    }
    for (uint32_t number = 0; number < m_matrix.Size(); ++number)
        m_nameGroups[number] = {.parent = number, .name = number, .size = 1, .first = number, .last = number, .next = NO_RANGE};
    return ErrorCode::Ok();
}

ErrorCode CRangeInterferenceTable::EndMergeRun()
{
    if (m_nameGroups.IsEmpty())
        return ErrorCode::Ok();
    // Every register's name is looked up once, in order, rather than through the groups for each member of each row.
    for (uint32_t number = 0; number < m_runNames.Size(); ++number)
        m_runNames[number] = CurrentName(number);
    // The rows that hold an old name are those of the neighbours of the register that it stood for. The rows are
    // symmetric, and that register's row went into the row of its new name, so they are the rows of the names of that
    // row's members: only those are rewritten. Without room for the marks every row is, so that the table stays whole,
    // and the refusal is reported.
    CBitVector isWalked;
    CBitVector isRenamed;
    if (!isWalked.Resize(m_runNames.Size()) || !isRenamed.Resize(m_runNames.Size()))
    {
        m_isMarkingRefused = true;
        for (uint32_t row = 0; row < m_matrix.Size(); ++row)
            m_matrix.RenameMembers(row, m_runNames.Span());
    }
    else
    {
        for (uint32_t number = 0; number < m_runNames.Size(); ++number)
        {
            const uint32_t name = m_runNames[number];
            if (name == number || isWalked.Test(name))
                continue;
            isWalked.Assign(name, true);
            for (const uint32_t member : m_matrix.Row(name))
            {
                if (member < m_runNames.Size())
                    isRenamed.Assign(m_runNames[member], true);
            }
        }
        for (const uint32_t row : isRenamed)
            m_matrix.RenameMembers(row, m_runNames.Span());
    }
    m_nameGroups.FreeStorage();
    m_runNames.FreeStorage();
    return GetStatus();
}

uint32_t CRangeInterferenceTable::FindNameGroup(uint32_t number)
{
    while (m_nameGroups[number].parent != number)
    {
        m_nameGroups[number].parent = m_nameGroups[m_nameGroups[number].parent].parent;
        number = m_nameGroups[number].parent;
    }
    return number;
}

void CRangeInterferenceTable::MergeRowOfRun(uint32_t from, uint32_t to)
{
    if (from == to || from >= m_matrix.Size() || to >= m_matrix.Size())
        return;
    uint32_t fromGroup = FindNameGroup(from);
    uint32_t toGroup = FindNameGroup(to);
    if (m_nameGroups[fromGroup].name != from || m_nameGroups[toGroup].name != to)
    {
        // Not two rows of the run's names: the names are written now, and the merge is done as outside a run.
        [[maybe_unused]] const ErrorCode status = EndMergeRun();
        MergeInterferenceRow(from, to);
        return;
    }
    m_matrix.Absorb(to, from);
    // The smaller set goes under the larger; the joined set takes the name of the register merged into.
    if (m_nameGroups[toGroup].size < m_nameGroups[fromGroup].size)
        std::swap(toGroup, fromGroup);
    SNameGroup& kept = m_nameGroups[toGroup];
    SNameGroup& joined = m_nameGroups[fromGroup];
    joined.parent = toGroup;
    kept.size += joined.size;
    m_nameGroups[kept.last].next = joined.first;
    kept.last = joined.last;
    kept.name = to;
}

ErrorCode CRangeInterferenceTable::Prepare()
{
    const uint32_t ranges = GetRangeCount();
    TARN_TRY_ALLOC(m_listPositions.Resize(ranges));
    // Every range is listed at most once while degrees are computed, so the list never grows there.
    TARN_TRY_ALLOC(m_listed.Reserve(ranges));
    TARN_TRY_ALLOC(m_lowestDistances.ReallocateExact(ranges));
    TARN_TRY_ALLOC(m_highestDistances.ReallocateExact(ranges));
    TARN_TRY_ALLOC(m_rangeFirsts.Resize(ranges) && m_parityDegrees.Resize(ranges) && m_degreeSums.Resize(ranges));
    m_notedOwners.FreeStorage();
    TARN_TRY_ALLOC(m_notedOwners.Resize(GetRegisterCount()));
    for (uint32_t number = 0; number < GetRegisterCount(); ++number)
        m_notedOwners[number] = OwnerOf(number);
    return ErrorCode::Ok();
}

void CRangeInterferenceTable::ReleaseWork()
{
    m_lowestDistances.FreeStorage();
    m_highestDistances.FreeStorage();
    m_listed.FreeStorage();
    m_rangeFirsts.FreeStorage();
    m_parityDegrees.FreeStorage();
    m_degreeSums.FreeStorage();
}

ErrorCode CRangeInterferenceTable::AllocateForbiddenMap(uint32_t bytes)
{
    return ErrorCode::Allocated(m_forbidden.ReallocateExact(bytes));
}

bool CRangeInterferenceTable::RangesInterfere(const CRegisterRangeEntry& first, const CRegisterRangeEntry& second) const
{
    if (&first == &second)
        return true;
    const CRegisterRangeEntry& fewer = second.count < first.count ? second : first;
    const CRegisterRangeEntry& more = &fewer == &first ? second : first;
    for (uint32_t i = 0; i < fewer.count; ++i)
    {
        if (fewer.first + i >= m_matrix.Size())
            break;
        const CInterferenceMatrix::CMembers row = m_matrix.Row(fewer.first + i);
        for (uint32_t j = 0; j < more.count; ++j)
        {
            if (row.Test(more.first + j))
                return true;
        }
    }
    return false;
}

bool CRangeInterferenceTable::IsRangeCovered(const CRegisterRangeEntry& range, const CBitVector& registers)
{
    for (uint32_t row = 0; row < range.count; ++row)
    {
        if (!registers.Test(range.first + row))
            return false;
    }
    return true;
}

float CRangeInterferenceTable::GetSpillCost(const CBankedRegisterRange& range, const CBitVector& unspillable, bool& fixed)
{
    fixed = IsRangeCovered(range, unspillable);
    return fixed ? -1.0f : range.GetSpillCost();
}

void CRangeInterferenceTable::ComputeRangeDegrees()
{
    constexpr uint32_t UNLISTED = UINT32_MAX;
    std::fill(m_listPositions.begin(), m_listPositions.end(), UNLISTED);
    // The neighbours' first registers and parities are read from arrays, and their degrees summed in one, in place of a
    // visit to each neighbour's range; the sums go to the ranges at the end.
    for (uint32_t id = 0; id < GetRangeCount(); ++id)
    {
        const CBankedRegisterRange* range = GetBankedRange(id);
        m_rangeFirsts[id] = range ? range->first : NO_RANGE;
        m_parityDegrees[id] = range && range->parity != RANGE_PARITY::NONE;
        m_degreeSums[id] = 0;
    }
    const auto isRange = [&](uint32_t id) { return id < m_rangeFirsts.Size() && m_rangeFirsts[id] != NO_RANGE; };
    const auto addDegree = [&](uint32_t first, uint32_t second, uint32_t span) {
        m_degreeSums[first] += span + m_parityDegrees[first];
        m_degreeSums[second] += span + m_parityDegrees[second];
    };
    CWordArray& listed = m_listed;
    for (uint32_t id = 0; id < GetRangeCount(); ++id)
    {
        const CBankedRegisterRange* range = GetBankedRange(id);
        if (!range || range->first >= m_matrix.Size())
            continue;
        const uint32_t end = range->first + range->count;
        if (range->count == 1)
        {
            // Runs of neighbours above it that share a range count as the span they cover.
            uint32_t runOwner = NO_RANGE;
            uint32_t runFirst = 0;
            uint32_t runLast = 0;
            const auto finishRun = [&] {
                if (runOwner != NO_RANGE && runOwner != id && isRange(runOwner))
                    addDegree(id, runOwner, runLast - runFirst + 1);
                runOwner = NO_RANGE;
            };
            for (const uint32_t neighbour : m_matrix.Row(range->first).From(end))
            {
                const uint32_t owner = NotedOwnerOf(neighbour);
                if (owner != runOwner || owner == NO_RANGE)
                {
                    finishRun();
                    runOwner = owner;
                    runFirst = neighbour;
                }
                runLast = neighbour;
            }
            finishRun();
            continue;
        }

        listed.Clear();
        for (uint32_t row = range->count; row-- > 0;)
        {
            if (range->first + row >= m_matrix.Size())
                continue;
            for (const uint32_t neighbour : m_matrix.Row(range->first + row).From(end))
            {
                const uint32_t owner = NotedOwnerOf(neighbour);
                if (owner == NO_RANGE || !isRange(owner) || owner == id || owner >= m_listPositions.Size())
                    continue;
                const auto distance = static_cast<int32_t>(neighbour - m_rangeFirsts[owner] - row);
                if (m_listPositions[owner] == UNLISTED)
                {
                    m_listPositions[owner] = listed.Size();
                    if (!listed.Append(owner))
                        continue;
                    m_lowestDistances[owner] = distance;
                    m_highestDistances[owner] = distance;
                    continue;
                }
                m_lowestDistances[owner] = std::min(m_lowestDistances[owner], distance);
                m_highestDistances[owner] = std::max(m_highestDistances[owner], distance);
            }
        }
        for (const uint32_t owner : listed)
        {
            addDegree(id, owner, static_cast<uint32_t>(m_highestDistances[owner] - m_lowestDistances[owner] + 1));
            m_listPositions[owner] = UNLISTED;
        }
    }
    for (uint32_t id = 0; id < GetRangeCount(); ++id)
    {
        if (CBankedRegisterRange* range = GetBankedRange(id))
            range->degree += m_degreeSums[id];
    }
}

uint32_t CRangeInterferenceTable::ClearForbidden(uint32_t registerCount)
{
    const uint32_t positions = std::min<uint32_t>(registerCount, m_forbidden.Size());
    std::fill_n(m_forbidden.begin(), positions, uint8_t{0});
    return positions;
}

uint32_t CRangeInterferenceTable::ChooseFreePosition(const CRegisterRangeEntry& range, uint32_t registerCount, uint32_t rowMode,
                                                     bool useBank, uint32_t start, uint32_t positions) const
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
    const uint32_t last = registerCount >= range.count ? registerCount - range.count : 0;
    uint32_t fallback = registerCount;
    uint32_t chosen = registerCount;
    const auto search = [&](uint32_t from, uint32_t to) {
        for (uint32_t position = from; position <= to && position < registerCount; position += step)
        {
            if (position < positions && m_forbidden[position])
                continue;
            if (preferred == g_cNoBank || BankOfRegister(position, rowMode) == preferred)
                return chosen = position, true;
            fallback = position;
        }
        return false;
    };
    if (registerCount >= range.count)
    {
        const uint32_t first = aligned(start);
        if (!search(first, last) && first > 0)
            search(range.parity == RANGE_PARITY::ODD ? 1 : 0, std::min(first - 1, last));
    }
    return chosen == registerCount ? fallback : chosen;
}

uint32_t CRangeInterferenceTable::PickRegister(const CRegisterRangeEntry& range, uint32_t registerCount, uint32_t rowMode,
                                               bool useBank, uint32_t start, bool tentative, std::span<uint32_t> assignment)
{
    const uint32_t positions = ClearForbidden(registerCount);

    // While the map is built the range's own registers stand nowhere.
    const uint32_t remembered = assignment[range.first];
    if (tentative)
        std::fill_n(assignment.begin() + range.first, range.count, registerCount);
    for (uint32_t row = 0; row < range.count; ++row)
    {
        if (range.first + row >= m_matrix.Size())
            continue;
        for (const uint32_t neighbour : m_matrix.Row(range.first + row))
        {
            const uint32_t position = assignment[neighbour] - row;
            if (assignment[neighbour] >= row && position < registerCount - row && position < positions)
                m_forbidden[position] = 1;
        }
    }
    if (tentative)
    {
        for (uint32_t row = 0; row < range.count; ++row)
            assignment[range.first + row] = remembered + row;
    }

    const uint32_t chosen = ChooseFreePosition(range, registerCount, rowMode, useBank, start, positions);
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

ErrorCode CRangeInterferenceTable::PickMovedRegister(const CRegisterRangeEntry& occupant, const CRegisterRangeEntry& range,
                                                     uint32_t registerCount, uint32_t rowMode, SPlacedRegisters& placed,
                                                     std::span<uint32_t> assignment, uint32_t& moved)
{
    // A range with few neighbours has them visited. One with many, found in the registers that stand in each physical
    // register instead, which ends at the first one in its way there: a range moved out of the way of another is
    // commonly in the way of nearly everything placed.
    const auto walks = [&] {
        if (occupant.count > registerCount || occupant.first + occupant.count > assignment.size() ||
            (occupant.first < range.first + range.count && range.first < occupant.first + occupant.count))
            return true;
        for (uint32_t row = 1; row < occupant.count; ++row)
        {
            if (assignment[occupant.first + row] != assignment[occupant.first] + row)
                return true;
        }
        uint32_t neighbours = 0;
        for (uint32_t row = 0; row < occupant.count && occupant.first + row < m_matrix.Size(); ++row)
            neighbours += m_matrix.Row(occupant.first + row).Count();
        return neighbours <= CInterferenceMatrix::MAX_LISTED * occupant.count ||
               (placed.isGrouped && neighbours <= placed.numbers.Size());
    };
    if (walks())
    {
        const bool isContiguous = [&] {
            for (uint32_t row = 1; row < occupant.count; ++row)
            {
                if (assignment[occupant.first + row] != assignment[occupant.first] + row)
                    return false;
            }
            return true;
        }();
        moved = PickRegister(occupant, registerCount, rowMode, true, 0, true, assignment);
        // The registers of a range that did not stand in a row are written back in one: the groups no longer hold.
        if (!isContiguous)
            placed.isGrouped = false;
        return ErrorCode::Ok();
    }
    if (!placed.isGrouped)
        TARN_TRY(GroupPlacedRegisters(range, registerCount, assignment, placed));

    const uint32_t positions = ClearForbidden(registerCount);
    const auto isOwn = [&](uint32_t number) { return number - occupant.first < occupant.count; };
    for (uint32_t row = 0; row < occupant.count; ++row)
    {
        if (occupant.first + row >= m_matrix.Size())
            continue;
        const CInterferenceMatrix::CMembers members = m_matrix.Row(occupant.first + row);
        for (uint32_t physical = row; physical < registerCount && physical - row < positions; ++physical)
        {
            if (m_forbidden[physical - row])
                continue;
            for (uint32_t at = placed.starts[physical]; at < placed.starts[physical + 1]; ++at)
            {
                const uint32_t number = placed.numbers[at];
                if (!isOwn(number) && members.Test(number))
                {
                    m_forbidden[physical - row] = 1;
                    break;
                }
            }
        }
        // The range being placed is not in the groups: its registers are where it stands now.
        for (uint32_t rangeRow = 0; rangeRow < range.count; ++rangeRow)
        {
            const uint32_t physical = assignment[range.first + rangeRow];
            if (physical >= row && physical < registerCount && physical - row < positions && members.Test(range.first + rangeRow))
                m_forbidden[physical - row] = 1;
        }
    }
    moved = ChooseFreePosition(occupant, registerCount, rowMode, true, 0, positions);
    return ErrorCode::Ok();
}

ErrorCode CRangeInterferenceTable::AnyOccupantsInterfere(std::span<const uint32_t> occupants, bool& interfere)
{
    interfere = false;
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
                    return true;
            }
        }
        return false;
    };
    if (pairTests <= 4 * CInterferenceMatrix::MAX_LISTED)
        return interfere = testPairs(), ErrorCode::Ok();
    uint64_t members = 0;
    for (const uint32_t id : occupants)
    {
        const CRegisterRangeEntry& range = *GetRange(id);
        for (uint32_t row = 0; row < range.count && range.first + row < m_matrix.Size(); ++row)
            members += m_matrix.Row(range.first + row).Count();
    }
    if (pairTests <= members)
        return interfere = testPairs(), ErrorCode::Ok();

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
                return interfere = testPairs(), ErrorCode::Ok();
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
                    break;
                }
            }
        }
    }
    return ErrorCode::Ok();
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
    for (uint32_t position = first; position < end; position += step)
    {
        // The ranges in the way move only when none of them is pinned and no two of them interfere. Whether two do is
        // the dearer test, so it waits until all of them have found room, unless a range's registers stand apart: the
        // search for its room writes them back in a row.
        const std::span<const uint32_t> occupants = slots[position].occupants.Span();
        if (std::any_of(occupants.begin(), occupants.end(), [&](uint32_t id) { return pinned.Contains(id); }))
            continue;
        const bool hasScattered = std::any_of(occupants.begin(), occupants.end(), [&](uint32_t id) {
            const CRegisterRangeEntry& occupant = *GetRange(id);
            for (uint32_t row = 1; row < occupant.count; ++row)
            {
                if (assignment[occupant.first + row] != assignment[occupant.first] + row)
                    return true;
            }
            return false;
        });
        bool interfere = false;
        if (hasScattered)
        {
            TARN_TRY(AnyOccupantsInterfere(occupants, interfere));
            if (interfere)
                continue;
        }
        for (uint32_t row = 0; row < range.count; ++row)
            assignment[range.first + row] = position + row;
        moves.Clear();
        bool allMoved = true;
        for (const uint32_t occupant : occupants)
        {
            uint32_t moved = registerCount;
            TARN_TRY(PickMovedRegister(*GetRange(occupant), range, registerCount, rowMode, placedRegisters, assignment, moved));
            if (moved == registerCount)
            {
                allMoved = false;
                break;
            }
            TARN_TRY_ALLOC(moves.Append(moved));
        }
        if (allMoved && !hasScattered)
            TARN_TRY(AnyOccupantsInterfere(occupants, interfere));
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
        formerPlaces.Clear();
        for (const uint32_t occupant : occupants)
            TARN_TRY_ALLOC(formerPlaces.Append(assignment[GetRange(occupant)->first]));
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
        for (uint32_t index = 0; index < movedCount; ++index)
        {
            const CRegisterRangeEntry& occupant = *GetRange(occupants[index]);
            for (uint32_t row = 0; row < occupant.count; ++row)
                assignment[occupant.first + row] = formerPlaces[index] + row;
        }
        for (uint32_t row = 0; row < range.count; ++row)
            assignment[range.first + row] = unassignedMark;
    }
    return ErrorCode::Ok();
}

ErrorCode CRangeInterferenceTable::ResolveBySpilling(bool tryMoving, const CBankedRegisterRange& range, uint32_t registerCount,
                                                     uint32_t rowMode, uint32_t spillMark, const CSparseIndexSet& pinned,
                                                     const CBitVector& unspillable, std::span<uint32_t> assignment,
                                                     CBitVector& spillSet, bool& spilled)
{
    const bool hasParity = range.parity != RANGE_PARITY::NONE;
    const uint32_t step = hasParity ? 2 : 1;
    const uint32_t firstCandidate = range.parity == RANGE_PARITY::ODD ? 1 : 0;
    const uint32_t end = registerCount >= range.count ? registerCount - range.count + 1 : 0;
    const auto isCandidate = [&](uint32_t position) {
        return position >= firstCandidate && position < end && (position - firstCandidate) % step == 0;
    };

    CArray<SPlacementSlot> slots;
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
    if (tryMoving)
    {
        bool placed = false;
        TARN_TRY(PlaceByMoving(range, firstCandidate, end, step, assignment[range.first], slots.Span(), pinned, assignment,
                               registerCount, rowMode, placed));
        if (placed)
            return ErrorCode::Ok();
    }

    bool isFixed = false;
    float bestCost = GetSpillCost(range, unspillable, isFixed);
    uint32_t best = registerCount;
    for (uint32_t position = firstCandidate; position < end; position += step)
    {
        float cost = 0.0f;
        bool hasFixedOccupant = false;
        for (const uint32_t occupant : slots[position].occupants)
        {
            bool occupantIsFixed = false;
            cost += GetSpillCost(*GetBankedRange(occupant), unspillable, occupantIsFixed);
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
        float leastCost = 0.0f;
        for (uint32_t position = firstCandidate; position < end; position += step)
        {
            float cost = 0.0f;
            bool makesRoom = false;
            bool isPinned = false;
            for (const uint32_t occupant : slots[position].occupants)
            {
                bool occupantIsFixed = false;
                const float occupantCost = GetSpillCost(*GetBankedRange(occupant), unspillable, occupantIsFixed);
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

} // namespace TARN
