#include "regalloc/general/simplify_select_colouring.h"

#include <algorithm>

namespace TARN
{

void CSimplifySelectColouring::NoteLowered(uint32_t rangeId)
{
    // The list has room for every range, and a range is lowered at most once a call.
    [[maybe_unused]] const bool noted = m_lowered.Append(rangeId);
}

void CSimplifySelectColouring::SetBlockedDegree(uint32_t place, uint64_t key)
{
    uint32_t node = m_treeLeaves + place;
    m_blockedTree[node] = key;
    // Every node holds the least key below it, so once a node keeps its key the nodes above it keep theirs.
    for (node /= 2; node > 0; node /= 2)
    {
        const uint64_t least = std::min(m_blockedTree[2 * node], m_blockedTree[2 * node + 1]);
        if (m_blockedTree[node] == least)
            break;
        m_blockedTree[node] = least;
    }
}

uint64_t CSimplifySelectColouring::BlockedKey(uint32_t place, uint32_t degree)
{
    // The smallest key has the smallest degree and, among those, the highest place.
    return uint64_t{degree} << 32 | (UINT32_MAX - place);
}

ErrorCode CSimplifySelectColouring::InsertBlocked(uint32_t rangeId)
{
    TARN_TRY_ALLOC(m_highDegree.Insert(rangeId));
    const uint32_t place = m_highDegree.PlaceOf(rangeId);
    SetBlockedDegree(place, BlockedKey(place, EffectiveDegree(rangeId)));
    return ErrorCode::Ok();
}

void CSimplifySelectColouring::RemoveBlocked(uint32_t rangeId)
{
    // The set fills the place with its last member; the keys follow.
    const uint32_t place = m_highDegree.PlaceOf(rangeId);
    const uint32_t last = m_highDegree.Size() - 1;
    m_highDegree.Remove(rangeId);
    if (place != last)
        SetBlockedDegree(place, BlockedKey(place, static_cast<uint32_t>(m_blockedTree[m_treeLeaves + last] >> 32)));
    SetBlockedDegree(last, UINT64_MAX);
}

ErrorCode CSimplifySelectColouring::Push(uint32_t rangeId)
{
    const bool isMain = m_table.GetRange(rangeId)->tag == RANGE_TAG::ORDINARY;
    return ErrorCode::Allocated((isMain ? m_mainStack : m_secondStack).Append(rangeId));
}

void CSimplifySelectColouring::LowerNeighbourDegrees(uint32_t rangeId)
{
    const CRegisterRangeEntry& removed = *m_table.GetRange(rangeId);
    m_neighbours.Clear();
    m_lowered.Clear();
    const auto isRange = [&](uint32_t id) {
        return id < m_degrees.Size() && m_table.RangeFirst(id) != CRegisterRangeTable::NO_RANGE;
    };
    if (removed.count == 1)
    {
        // Runs of neighbours of one range count as the band they cover.
        uint32_t runOwner = CRegisterRangeTable::NO_RANGE;
        uint32_t runFirst = 0;
        uint32_t runLast = 0;
        const auto finishRun = [&] {
            if (runOwner != CRegisterRangeTable::NO_RANGE && isRange(runOwner) && runOwner != rangeId && m_degrees[runOwner] > 0)
            {
                const uint32_t drop = runLast - runFirst + 1 + m_table.ParityDegree(runOwner);
                m_degrees[runOwner] -= std::min(drop, m_degrees[runOwner]);
                NoteLowered(runOwner);
            }
        };
        for (const uint32_t member : m_table.Row(removed.first))
        {
            const uint32_t owner = m_table.NotedOwnerOf(member);
            if (owner != runOwner)
            {
                finishRun();
                runOwner = owner;
                runFirst = member;
            }
            runLast = member;
        }
        finishRun();
    }
    else
    {
        for (uint32_t row = removed.count; row-- > 0;)
        {
            for (const uint32_t member : m_table.Row(removed.first + row))
            {
                const uint32_t owner = m_table.NotedOwnerOf(member);
                if (owner == CRegisterRangeTable::NO_RANGE || !isRange(owner) || owner == rangeId || m_degrees[owner] == 0 ||
                    owner >= m_lowestOffsets.Size())
                    continue;
                const auto offset = static_cast<int32_t>(member - m_table.RangeFirst(owner)) - static_cast<int32_t>(row);
                if (!m_neighbours.Contains(owner))
                {
                    // The set was sized for every range, so the insertion cannot fail.
                    [[maybe_unused]] const bool inserted = m_neighbours.Insert(owner);
                    m_lowestOffsets[owner] = offset;
                    m_highestOffsets[owner] = offset;
                    continue;
                }
                m_lowestOffsets[owner] = std::min(m_lowestOffsets[owner], offset);
                m_highestOffsets[owner] = std::max(m_highestOffsets[owner], offset);
            }
        }
        for (const uint32_t owner : m_neighbours)
        {
            const uint32_t drop =
                static_cast<uint32_t>(m_highestOffsets[owner] - m_lowestOffsets[owner]) + 1 + m_table.ParityDegree(owner);
            m_degrees[owner] -= std::min(drop, m_degrees[owner]);
            NoteLowered(owner);
        }
    }
    m_degrees[rangeId] = 0;
}

ErrorCode CSimplifySelectColouring::SizeDegreeArrays()
{
    const uint32_t ranges = m_table.GetRangeCount();
    return ErrorCode::Allocated(m_degrees.Resize(ranges) && m_fixedDegrees.Resize(ranges) && m_degreeLimits.Resize(ranges));
}

void CSimplifySelectColouring::LoadDegree(uint32_t id, const CRegisterRangeEntry* range)
{
    m_degrees[id] = range ? range->degree : 0;
    m_fixedDegrees[id] = range ? range->count + (range->parity != RANGE_PARITY::NONE) : 0;
    m_degreeLimits[id] = range && range->tag == RANGE_TAG::ORDINARY ? m_settings.budget : m_settings.secondLimit;
}

void CSimplifySelectColouring::StoreDegrees()
{
    for (uint32_t id = 0; id < m_degrees.Size(); ++id)
    {
        if (CRegisterRangeEntry* range = m_table.GetRange(id))
            range->degree = m_degrees[id];
    }
    m_degrees.FreeStorage();
    m_fixedDegrees.FreeStorage();
    m_degreeLimits.FreeStorage();
}

ErrorCode CSimplifySelectColouring::Classify(const CWordArray& assignment)
{
    for (uint32_t id = m_table.GetRangeCount(); id-- > 0;)
    {
        CRegisterRangeEntry* range = m_table.GetRange(id);
        // A range is read here once: its degrees are loaded with its class.
        LoadDegree(id, range);
        if (!range)
            continue;
        range->useLength = range->degree;
        if (assignment[range->first] < m_colourLimit)
        {
            TARN_TRY_ALLOC(m_precoloured.Insert(id));
            continue;
        }
        TARN_REQUIRE(range->tag == RANGE_TAG::ORDINARY || range->tag == RANGE_TAG::EXTRA);
        if (Fits(id))
            TARN_TRY_ALLOC(m_lowDegree.Insert(id));
        else
            TARN_TRY(InsertBlocked(id));
    }
    return ErrorCode::Ok();
}

ErrorCode CSimplifySelectColouring::Simplify(CBitVector& splitCandidates)
{
    if (m_highDegree.IsEmpty())
    {
        for (uint32_t place = m_lowDegree.Size(); place-- > 0;)
            TARN_TRY(Push(m_lowDegree[place]));
        m_lowDegree.Clear();
        return ErrorCode::Ok();
    }
    while (!m_lowDegree.IsEmpty() || !m_highDegree.IsEmpty())
    {
        while (!m_lowDegree.IsEmpty())
        {
            const uint32_t id = m_lowDegree[0];
            m_lowDegree.Remove(id);
            TARN_TRY(Push(id));
            if (const CRegisterRangeEntry& range = *m_table.GetRange(id); range.tag == RANGE_TAG::ORDINARY)
                splitCandidates.Assign(range.first, false);
            LowerNeighbourDegrees(id);
            for (const uint32_t lowered : m_lowered)
            {
                if (m_highDegree.Contains(lowered))
                {
                    const uint32_t place = m_highDegree.PlaceOf(lowered);
                    SetBlockedDegree(place, BlockedKey(place, EffectiveDegree(lowered)));
                }
            }
            // Only the neighbours can have come to fit. They move in the order of a scan of the blocked list from its last
            // place to its first, which is the order of their places from the highest: a removal fills its place with the
            // last member, which such a scan has passed already.
            uint32_t fitting = 0;
            for (const uint32_t lowered : m_lowered)
            {
                if (m_highDegree.Contains(lowered) && Fits(lowered) &&
                    std::find(m_lowered.begin(), m_lowered.begin() + fitting, lowered) == m_lowered.begin() + fitting)
                    m_lowered[fitting++] = lowered;
            }
            std::sort(m_lowered.begin(), m_lowered.begin() + fitting,
                      [&](uint32_t a, uint32_t b) { return m_highDegree.PlaceOf(a) > m_highDegree.PlaceOf(b); });
            for (uint32_t index = 0; index < fitting; ++index)
            {
                RemoveBlocked(m_lowered[index]);
                TARN_TRY_ALLOC(m_lowDegree.Insert(m_lowered[index]));
            }
        }
        if (m_highDegree.IsEmpty())
            break;
        // The blocked range of the smallest effective degree: place 0 on a tie with it, else the highest such place.
        const uint64_t smallest = m_blockedTree[1];
        const uint32_t best =
            m_blockedTree[m_treeLeaves] >> 32 == smallest >> 32 ? 0 : UINT32_MAX - static_cast<uint32_t>(smallest);
        const uint32_t candidate = m_highDegree[best];
        RemoveBlocked(candidate);
        TARN_TRY_ALLOC(m_lowDegree.Insert(candidate));
    }
    return ErrorCode::Ok();
}

bool CSimplifySelectColouring::SpillsOnlyRematerializable(const CBitVector& spilled)
{
    const CRematerializationAnalysis* analysis = m_settings.rematerialization;
    for (uint32_t value = spilled.FindNextSet(0); value < spilled.Size();)
    {
        const uint32_t id = m_table.OwnerOf(value);
        const CRegisterRangeEntry* range = id == CRegisterRangeTable::NO_RANGE ? nullptr : m_table.GetRange(id);
        if (!range)
            return false;
        // A range is computed again only as a whole, so all of its registers have to qualify.
        const bool isFlag = m_settings.isFlagValue && m_settings.isFlagValue->Test(range->first);
        if (!isFlag && (!analysis || !analysis->IsRangeRematerializable(range->first, range->count)))
            return false;
        value = spilled.FindNextSet(std::max(value + 1, range->first + range->count));
    }
    return true;
}

ErrorCode CSimplifySelectColouring::SelectMain(const CBitVector& unspillable, CWordArray& assignment, CBitVector& spilled,
                                               const CBitVector& splitCandidates, SColouringOutcome& outcome)
{
    uint32_t rotationStart = 0;
    // Only the first failure of an attempt may move other ranges out of the way.
    bool isFirstFailure = true;
    while (!m_mainStack.IsEmpty() && !outcome.splitRequested)
    {
        // An attempt that another compile may follow ends at its first failure, unless all it spills can be computed again.
        if (!m_settings.isFinalAttempt && outcome.mainClassFailed && !outcome.allRematerializable)
            break;
        const uint32_t id = m_mainStack[m_mainStack.Size() - 1];
        m_mainStack.Truncate(m_mainStack.Size() - 1);
        const CRegisterRangeEntry& range = *m_table.GetRange(id);
        const uint32_t first = m_table.PickRegister(range, m_settings.budget, m_settings.registerScale, m_settings.usesBanks,
                                                    rotationStart, false, assignment.Span());
        if (first != m_settings.budget)
        {
            const uint32_t end = first + range.count;
            outcome.usedEnd = std::max(outcome.usedEnd, end);
            if (m_settings.rotates)
                rotationStart = end % m_settings.budget;
            continue;
        }
        TARN_TRY(m_table.ResolveBySpilling(isFirstFailure, range, m_settings.budget, m_settings.registerScale, m_colourLimit,
                                           m_precoloured, unspillable, assignment.Span(), spilled, outcome.mainClassFailed));
        if (!m_settings.isFinalAttempt && !m_settings.splitMode && outcome.mainClassFailed && outcome.allRematerializable &&
            !spilled.IsEmpty())
            outcome.allRematerializable = SpillsOnlyRematerializable(spilled);
        if (outcome.mainClassFailed)
        {
            isFirstFailure = false;
            outcome.splitRequested = m_settings.splitMode && !splitCandidates.IsEmpty();
        }
        else
        {
            // Placed by moving others: it still counts towards the registers used.
            outcome.usedEnd = std::max(outcome.usedEnd, assignment[range.first] + range.count);
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CSimplifySelectColouring::SelectSecond(const CBitVector& unspillable, CWordArray& assignment, CBitVector& spilled,
                                                 SColouringOutcome& outcome)
{
    while (!m_secondStack.IsEmpty())
    {
        const uint32_t id = m_secondStack[m_secondStack.Size() - 1];
        m_secondStack.Truncate(m_secondStack.Size() - 1);
        const CRegisterRangeEntry& range = *m_table.GetRange(id);
        if (assignment[range.first] < m_colourLimit)
            continue;
        const uint32_t first = m_table.PickRegister(range, m_settings.secondLimit, 1, false, 0, false, assignment.Span());
        if (first == m_settings.secondLimit)
        {
            TARN_TRY(m_table.ResolveBySpilling(false, range, m_settings.secondLimit, 1, m_colourLimit, m_precoloured, unspillable,
                                               assignment.Span(), spilled, outcome.secondClassFailed));
            continue;
        }
        // The registers of the second class count towards the registers used as those of the main class do.
        outcome.usedEnd = std::max(outcome.usedEnd, first + range.count);
    }
    return ErrorCode::Ok();
}

ErrorCode CSimplifySelectColouring::AssignRegisters(const CBitVector& unspillable, CWordArray& assignment, CBitVector& spilled,
                                                    CBitVector& splitCandidates, SColouringOutcome& outcome)
{
    outcome.splitRequested = false;
    const uint32_t ranges = m_table.GetRangeCount();
    TARN_TRY_ALLOC(m_lowDegree.Resize(ranges) && m_highDegree.Resize(ranges) && m_precoloured.Resize(ranges) &&
                   m_neighbours.Resize(ranges) && m_lowestOffsets.ReallocateExact(ranges) &&
                   m_highestOffsets.ReallocateExact(ranges) && m_lowered.Reserve(ranges));
    // Node n's children are 2n and 2n + 1 whatever the count of leaves, so one leaf for each range is enough: the tree need
    // not be filled out to a power of two, which nearly doubles what a large program writes here.
    m_treeLeaves = std::max(ranges, 1u);
    TARN_TRY_ALLOC(m_blockedTree.Assign(2 * m_treeLeaves, UINT64_MAX));
    TARN_TRY(m_table.Prepare());
    m_table.ComputeRangeDegrees();

    m_colourLimit = std::max(m_settings.budget, m_settings.secondLimit);
    for (uint32_t value = 0; value < assignment.Size(); ++value)
        assignment[value] = value < m_settings.boundCount ? value : m_colourLimit;
    outcome.usedEnd = std::max(outcome.usedEnd, std::min(m_settings.boundCount, assignment.Size()));

    // The two ranges that must lie at the top of the file take the highest registers, the first below the second.
    if (const uint32_t top0 = m_table.TopRange(0); top0 != CRegisterRangeTable::NO_RANGE && m_table.GetRange(top0))
    {
        const uint32_t top1 = m_table.TopRange(1);
        const CRegisterRangeEntry* second = top1 == CRegisterRangeTable::NO_RANGE ? nullptr : m_table.GetRange(top1);
        const CRegisterRangeEntry& first = *m_table.GetRange(top0);
        const auto total = static_cast<uint8_t>(first.count + (second ? second->count : 0));
        for (uint32_t j = 0; j < total; ++j)
        {
            const uint32_t value = j < first.count ? first.first + j : second->first + (j - first.count);
            assignment[value] = m_colourLimit - total + j;
        }
        outcome.usedEnd = std::max(outcome.usedEnd, m_colourLimit);
    }

    TARN_TRY(SizeDegreeArrays());
    TARN_TRY(Classify(assignment));
    TARN_TRY(Simplify(splitCandidates));
    StoreDegrees();
    m_table.ReleaseWork();
    TARN_TRY(m_table.AllocateForbiddenMap(m_colourLimit));
    TARN_TRY(SelectMain(unspillable, assignment, spilled, splitCandidates, outcome));
    if (!outcome.splitRequested && (m_settings.isFinalAttempt || !outcome.mainClassFailed))
        TARN_TRY(SelectSecond(unspillable, assignment, spilled, outcome));
    m_table.FreeForbiddenMap();
    m_table.ReleaseNotedOwners();
    return ErrorCode::Ok();
}

} // namespace TARN
