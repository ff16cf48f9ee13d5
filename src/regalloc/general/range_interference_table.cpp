#include "regalloc/general/range_interference_table.h"

#include "support/skipped_walks.h"

#include <algorithm>

namespace TARN
{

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
    // A row that holds its own register would keep the old name where a merge at once leaves it. The rows are read only
    // where the matrix cannot rule that out.
    for (uint32_t number = 0; (m_matrix.MayHoldOwnRegisters() || g_cChecksSkippedWalks) && number < m_matrix.Size(); ++number)
    {
        if (m_matrix.Test(number, number))
        {
            TARN_REQUIRE(m_matrix.MayHoldOwnRegisters());
            return ErrorCode::Ok();
        }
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

float CRangeInterferenceTable::GetSpillCost(const CRegisterRangeEntry& range, const CBitVector& unspillable, bool& fixed)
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
        const CRegisterRangeEntry* range = GetRange(id);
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
        const CRegisterRangeEntry* range = GetRange(id);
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
        if (CRegisterRangeEntry* range = GetRange(id))
            range->degree += m_degreeSums[id];
    }
}

} // namespace TARN
