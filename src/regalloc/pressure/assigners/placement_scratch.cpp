#include "regalloc/pressure/assigners/placement_scratch.h"

namespace TARN
{

namespace
{

/// Whether the spans of two intervals with ranges meet, both ends included.
bool SpansMeet(const CLiveInterval& a, const CLiveInterval& b)
{
    return a.HasRange() && b.HasRange() && a.Start() <= b.End() && b.Start() <= a.End();
}

} // namespace

ErrorCode CPlacementScratch::Create(const SAssignerServices& services, uint32_t registerCount, uint32_t proposalCount,
                                    COwnedPtr<CPlacementScratch>& scratch)
{
    scratch.Reset();
    COwnedPtr<CPlacementScratch> made = MakeOwned<CPlacementScratch>(services);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize(registerCount, proposalCount));
    scratch = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CPlacementScratch::Initialize(uint32_t registerCount, uint32_t proposalCount)
{
    TARN_REQUIRE(m_services.affinity);
    TARN_TRY_ALLOC(m_visited.Resize(registerCount));
    TARN_TRY_ALLOC(m_groupIntervals.Reserve(registerCount));
    TARN_TRY_ALLOC(m_proposals.Assign(proposalCount, CLiveInterval::NO_CANDIDATE));
    return ErrorCode::Ok();
}

int32_t CPlacementScratch::PlacementRegister(const CLiveInterval& interval)
{
    if (interval.HasRegister())
        return interval.assigned;
    return interval.candidate != CLiveInterval::NO_CANDIDATE ? interval.candidate : CLiveInterval::NO_REGISTER;
}

std::span<const uint32_t> CPlacementScratch::OutEdges(const CLiveInterval& interval) const
{
    return m_services.affinity->OutEdges(interval);
}

std::span<const uint32_t> CPlacementScratch::InEdges(const CLiveInterval& interval) const
{
    return m_services.affinity->InEdges(interval);
}

ErrorCode CPlacementScratch::MarkVisited(const CLiveInterval& interval)
{
    if (IsVisited(interval))
        return ErrorCode::Ok();
    // Intervals made during allocation lie beyond the size given at creation.
    TARN_TRY_ALLOC(m_visited.Set(interval.virtualRegister));
    TARN_TRY_ALLOC(m_visitedRegisters.Append(interval.virtualRegister));
    return ErrorCode::Ok();
}

void CPlacementScratch::ClearVisited()
{
    // A group holds a few intervals of a long program: only their marks are cleared.
    for (const uint32_t number : m_visitedRegisters)
        m_visited.Assign(number, false);
    m_visitedRegisters.Clear();
}

void CPlacementScratch::Widen(const CLiveInterval& interval)
{
    if (!interval.HasRange())
        return;
    m_earliestStart = MinIndexPair(m_earliestStart, interval.Start());
    if (interval.End() > m_latestEnd)
    {
        m_latestEnd = interval.End();
        m_latestInterval = const_cast<CLiveInterval*>(&interval);
    }
}

void CPlacementScratch::ResetProposals(uint32_t width)
{
    for (uint32_t element = 0; element < width && element < m_proposals.Size(); ++element)
        m_proposals[element] = CLiveInterval::NO_CANDIDATE;
}

void CPlacementScratch::Propose(const CLiveInterval& interval, const SAffinityEdge& edge, bool isOutEdge)
{
    const CLiveInterval& neighbour = isOutEdge ? *edge.destination : *edge.source;
    const uint32_t neighbourOffset = isOutEdge ? edge.destinationOffset : edge.sourceOffset;
    const uint32_t ownOffset = isOutEdge ? edge.sourceOffset : edge.destinationOffset;
    const int64_t at = PlacementRegister(neighbour);
    const uint32_t width = std::min<uint32_t>(interval.width, m_proposals.Size());
    if (interval.width < neighbour.width)
    {
        // The interval sits inside the neighbour.
        for (uint32_t element = 0; element < width; ++element)
            m_proposals[element] = static_cast<int32_t>(at + neighbourOffset + element);
        return;
    }
    for (uint32_t element = 0; element < neighbour.width; ++element)
    {
        if (ownOffset + element < width)
            m_proposals[ownOffset + element] = static_cast<int32_t>(at + element);
    }
}

void CPlacementScratch::TakeCandidate(CLiveInterval& interval, int64_t base)
{
    interval.exactTop = false;
    if (base + interval.width > m_limit)
    {
        interval.candidate = CLiveInterval::NO_CANDIDATE;
        return;
    }
    interval.candidate = static_cast<int32_t>(base);
    m_lowest = std::min(m_lowest, static_cast<int32_t>(base));
    m_highest = std::max(m_highest, static_cast<int32_t>(base + interval.width - 1));
    Widen(interval);
}

bool CPlacementScratch::ApplyLastProposal(CLiveInterval& interval)
{
    const uint32_t width = std::min<uint32_t>(interval.width, m_proposals.Size());
    for (uint32_t element = width; element-- > 0;)
    {
        if (m_proposals[element] == CLiveInterval::NO_CANDIDATE)
            continue;
        // The proposal of the highest element decides.
        TakeCandidate(interval, int64_t{m_proposals[element]} - element);
        return true;
    }
    return false;
}

void CPlacementScratch::CandidateFromNeighbours(CLiveInterval& interval)
{
    ResetProposals(interval.width);
    const auto isUsable = [](const CLiveInterval& neighbour) {
        return !neighbour.HasRegister() && !neighbour.exactTop && neighbour.candidate != CLiveInterval::NO_CANDIDATE &&
               neighbour.HasRange();
    };
    // First the neighbours whose lives meet the interval's.
    for (const uint32_t number : OutEdges(interval))
    {
        const SAffinityEdge& edge = EdgeAt(number);
        if (isUsable(*edge.destination) && SpansMeet(interval, *edge.destination))
            Propose(interval, edge, true);
    }
    for (const uint32_t number : InEdges(interval))
    {
        const SAffinityEdge& edge = EdgeAt(number);
        if (isUsable(*edge.source) && SpansMeet(interval, *edge.source))
            Propose(interval, edge, false);
    }
    if (ApplyLastProposal(interval))
        return;

    // Then any neighbour: the wider ones place the interval inside themselves from its first element.
    bool hasWider = false;
    for (const bool wider : {true, false})
    {
        if (!wider && hasWider)
            break;
        for (const bool isOut : {true, false})
        {
            for (const uint32_t number : isOut ? OutEdges(interval) : InEdges(interval))
            {
                const SAffinityEdge& edge = EdgeAt(number);
                const CLiveInterval& neighbour = isOut ? *edge.destination : *edge.source;
                if (!isUsable(neighbour) || (neighbour.width > interval.width) != wider)
                    continue;
                hasWider = hasWider || wider;
                Propose(interval, edge, isOut);
            }
        }
    }
    if (hasWider)
    {
        if (!m_proposals.IsEmpty() && m_proposals[0] != CLiveInterval::NO_CANDIDATE)
            TakeCandidate(interval, m_proposals[0]);
        return;
    }
    (void)ApplyLastProposal(interval);
}

ErrorCode CPlacementScratch::StartPlacement(CLiveInterval& root, HALF_CLASS& halfClass, int32_t limit, CLiveInterval*& group)
{
    group = nullptr;
    ClearVisited();
    halfClass = root.halfClass;
    root.candidate = 0;
    root.exactTop = false;
    m_lowest = 0;
    m_highest = static_cast<int32_t>(root.width) - 1;
    m_limit = limit;
    m_earliestStart = {UINT32_MAX, 0};
    m_latestEnd = {};
    m_latestInterval = &root;
    if (root.HasRange())
    {
        m_earliestStart = root.Start();
        m_latestEnd = root.End();
    }

    m_work.Clear();
    TARN_TRY_ALLOC(m_work.Append(&root));
    for (uint32_t next = 0; next < m_work.Size(); ++next)
    {
        CLiveInterval& member = *m_work[next];
        TARN_TRY(MarkVisited(member));
        if (member.exactTop)
            continue;
        if (member.candidate == CLiveInterval::NO_CANDIDATE)
            CandidateFromNeighbours(member);
        // A member without a candidate is not part of the group's block, so its parity does not bind the group.
        if (member.halfClass != HALF_CLASS::ANY && member.candidate != CLiveInterval::NO_CANDIDATE)
        {
            const HALF_CLASS parity = member.candidate % 2 != 0 ? SwappedParity(member.halfClass) : member.halfClass;
            if (halfClass == HALF_CLASS::ANY)
                halfClass = parity;
            else if (halfClass != parity)
            {
                member.candidate = CLiveInterval::NO_CANDIDATE;
                member.exactTop = false;
            }
        }
        const std::span<const uint32_t> outEdges = OutEdges(member);
        for (size_t index = outEdges.size(); index-- > 0;)
        {
            CLiveInterval* destination = EdgeAt(outEdges[index]).destination;
            if (!IsVisited(*destination))
                TARN_TRY_ALLOC(m_work.Append(destination));
        }
        const std::span<const uint32_t> inEdges = InEdges(member);
        for (size_t index = inEdges.size(); index-- > 0;)
        {
            CLiveInterval* source = EdgeAt(inEdges[index]).source;
            if (!IsVisited(*source))
                TARN_TRY_ALLOC(m_work.Append(source));
        }
    }

    COwnedPtr<CLiveInterval> made = MakeOwned<CLiveInterval>();
    TARN_TRY_ALLOC(made);
    // The group interval stands for no register of the program.
    made->virtualRegister = UINT32_MAX;
    made->width = static_cast<uint8_t>(m_highest - m_lowest + 1);
    TARN_TRY_ALLOC(m_services.intervals.AddRangeAtFront(*made, m_earliestStart, m_latestEnd));
    CLiveInterval* kept = made.Get();
    TARN_TRY_ALLOC(m_groupIntervals.Append(std::move(made)));
    m_latestInterval->linked = kept;
    group = kept;
    return ErrorCode::Ok();
}

template <class Visit, class Follows>
bool CPlacementScratch::WalkGroup(CLiveInterval& root, Visit visit, Follows follows)
{
    m_work.Clear();
    if (!m_work.Append(&root))
        return false;
    while (!m_work.IsEmpty())
    {
        CLiveInterval& member = *m_work.PopBack();
        if (IsVisited(member) || !MarkVisited(member).Succeeded())
            continue;
        visit(member);
        // Depth first: the last pushed is taken first, so push in-edge sources, then out-edge destinations, each in reverse.
        for (const bool isOut : {false, true})
        {
            const std::span<const uint32_t> edges = isOut ? OutEdges(member) : InEdges(member);
            for (size_t index = edges.size(); index-- > 0;)
            {
                CLiveInterval* neighbour = isOut ? EdgeAt(edges[index]).destination : EdgeAt(edges[index]).source;
                if (follows(*neighbour) && !IsVisited(*neighbour) && !m_work.Append(neighbour))
                    return false;
            }
        }
    }
    return true;
}

void CPlacementScratch::CommitPlacement(CLiveInterval& group, CRegisterAssigner& assigner, int32_t first, CLiveInterval& root)
{
    m_shift = first;
    ClearVisited();
    // The members' candidates count from the root; the group's run starts at its lowest member.
    const int64_t rootAt = int64_t{first} - m_lowest;
    const auto place = [&](CLiveInterval& member) {
        if (member.exactTop)
            member.candidate = CLiveInterval::NO_CANDIDATE;
        else if (member.candidate != CLiveInterval::NO_CANDIDATE)
        {
            const int64_t at = rootAt + member.candidate;
            const bool fits = at >= 0 && at + member.width <= assigner.GetRegisterCount();
            member.candidate = fits ? static_cast<int32_t>(at) : CLiveInterval::NO_CANDIDATE;
        }
        member.exactTop = true;
    };
    if (!WalkGroup(root, place, [](const CLiveInterval&) { return true; }))
        return;
    group.candidate = first;
    group.exactTop = true;
    if (group.registerClass != INTERVAL_CLASS::MEMORY)
    {
        for (uint32_t index = 0; index < group.width; ++index)
            assigner.SetFreeUntil(static_cast<uint32_t>(first) + index, {});
    }
}

void CPlacementScratch::ClearPlacement(CLiveInterval& root)
{
    const auto clear = [](CLiveInterval& member) {
        member.candidate = CLiveInterval::NO_CANDIDATE;
        member.exactTop = false;
        member.linked = nullptr;
    };
    // Only the members that still have a candidate are part of the group.
    const auto hasCandidate = [](const CLiveInterval& neighbour) { return neighbour.candidate != CLiveInterval::NO_CANDIDATE; };
    if (!WalkGroup(root, clear, hasCandidate))
        return;
    m_latestInterval = nullptr;
}

CLiveInterval& CPlacementScratch::FindWidestDestination(CLiveInterval& interval) const
{
    CLiveInterval* widest = &interval;
    // Each step goes to a strictly wider value, so the walk ends.
    for (bool found = true; found;)
    {
        found = false;
        const std::span<const uint32_t> outEdges = OutEdges(*widest);
        for (size_t index = outEdges.size(); index-- > 0;)
        {
            CLiveInterval* destination = EdgeAt(outEdges[index]).destination;
            if (destination->width > widest->width)
            {
                widest = destination;
                found = true;
                break;
            }
        }
    }
    return *widest;
}

ErrorCode CPlacementScratch::PlacementHint(CLiveInterval& interval, CRegisterAssigner& assigner)
{
    if (OutEdges(interval).empty() || interval.exactTop)
        return ErrorCode::Ok();
    CLiveInterval& widest = FindWidestDestination(interval);
    if (widest.HasRegister() || (widest.exactTop && widest.candidate != CLiveInterval::NO_CANDIDATE))
        return ErrorCode::Ok();
    HALF_CLASS halfClass = HALF_CLASS::ANY;
    CLiveInterval* group = nullptr;
    // A group that cannot be recorded cannot be placed: out of memory.
    TARN_TRY(StartPlacement(widest, halfClass, INT32_MAX, group));
    group->halfClass = halfClass;
    ErrorCode status = ErrorCode::Ok();
    const int32_t first = assigner.SearchFreeRegister(*group, false, false, status);
    TARN_TRY(status);
    if (first == CLiveInterval::NO_REGISTER)
    {
        ClearVisited();
        ClearPlacement(widest);
        return ErrorCode::Ok();
    }
    CommitPlacement(*group, assigner, first, widest);
    return ErrorCode::Ok();
}

} // namespace TARN
