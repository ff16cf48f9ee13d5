#include "regalloc/pressure/intervals/live_interval.h"

#include <algorithm>

namespace TARN
{

namespace
{

constexpr uint32_t MIN_RANGE_BLOCK = 16;

} // namespace

ErrorCode CSplitWebTable::Create(uint32_t registerCount, CRefPtr<CSplitWebTable>& table)
{
    table.Reset();
    CRefPtr<CSplitWebTable> made = MakeRef<CSplitWebTable>(registerCount);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    table = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CSplitWebTable::Initialize()
{
    // The pool is sized for one range a register; it grows when a program needs more.
    m_nextBlockSize = std::max(m_baseCount, MIN_RANGE_BLOCK);
    TARN_TRY_ALLOC(m_intervals.ReallocateExact(m_baseCount));
    // Each interval names its own register from the start: a value read with no definition in the function, as a payload
    // register is, is stored, reloaded and looked up by that number too.
    for (uint32_t number = 0; number < m_baseCount; ++number)
        m_intervals[number].virtualRegister = number;
    TARN_TRY_ALLOC(m_added.Reserve(MIN_RANGE_BLOCK));
    return ErrorCode::Ok();
}

CSplitWebTable::~CSplitWebTable()
{
    for (SLiveRange* block : m_rangeBlocks)
        FreeMemory(block);
}

CLiveInterval* CSplitWebTable::GetInterval(uint32_t number) const
{
    if (number < m_baseCount)
        return const_cast<CLiveInterval*>(&m_intervals[number]);
    const uint32_t added = number - m_baseCount;
    return added < m_added.Size() ? m_added[added].Get() : nullptr;
}

CLiveInterval* CSplitWebTable::AddInterval()
{
    if (!m_added.Reserve(m_added.Size() + 1))
        return nullptr;
    COwnedPtr<CLiveInterval> interval(New<CLiveInterval>());
    if (!interval)
        return nullptr;
    CLiveInterval* made = interval.Get();
    (void)m_added.Append(std::move(interval));
    return made;
}

SLiveRange* CSplitWebTable::NewRange(SPositionPair start, SPositionPair end)
{
    SLiveRange* range = m_freeRanges;
    if (range)
    {
        m_freeRanges = range->next;
    }
    else
    {
        if (m_rangesLeftInBlock == 0)
        {
            if (!m_rangeBlocks.Reserve(m_rangeBlocks.Size() + 1))
                return nullptr;
            auto* block = static_cast<SLiveRange*>(AllocateElements(m_nextBlockSize, sizeof(SLiveRange)));
            if (!block)
                return nullptr;
            (void)m_rangeBlocks.Append(block);
            m_rangesLeftInBlock = m_nextBlockSize;
            m_nextBlockSize *= 2;
        }
        range = m_rangeBlocks.Back() + --m_rangesLeftInBlock;
    }
    return ::new (range) SLiveRange{start, end, nullptr};
}

void CSplitWebTable::FreeRange(SLiveRange& range)
{
    range.next = m_freeRanges;
    m_freeRanges = &range;
}

void CSplitWebTable::ClearRanges(CLiveInterval& interval)
{
    for (SLiveRange* range = interval.firstRange; range;)
    {
        SLiveRange* next = range->next;
        FreeRange(*range);
        range = next;
    }
    interval.firstRange = nullptr;
    interval.lastRange = nullptr;
    interval.rangeCount = 0;
}

bool CSplitWebTable::AddRangeAtFront(CLiveInterval& interval, SPositionPair start, SPositionPair end)
{
    SLiveRange* range = NewRange(start, end);
    if (!range)
        return false;
    range->next = interval.firstRange;
    interval.firstRange = range;
    if (!interval.lastRange)
        interval.lastRange = range;
    ++interval.rangeCount;
    return true;
}

bool CSplitWebTable::AddRange(CLiveInterval& interval, SPositionPair start, SPositionPair end)
{
    SLiveRange* first = interval.firstRange;
    if (!first)
        return AddRangeAtFront(interval, start, end);
    if (end.position == first->end.position && end.subPosition > first->end.subPosition)
    {
        // A copy after the range's last instruction still reads it.
        first->end.subPosition = end.subPosition;
        first->start = MinIndexPair(start, first->start);
    }
    else if (IsDirectlyBefore(end, first->start))
    {
        first->start = start;
    }
    else if (end < first->start)
    {
        return AddRangeAtFront(interval, start, end);
    }
    else
    {
        first->start = MinIndexPair(start, first->start);
    }
    return true;
}

bool CSplitWebTable::TrimRangeAtDefinition(CLiveInterval& interval, bool noPointRange, SPositionPair position)
{
    if (SLiveRange* first = interval.firstRange)
    {
        const bool startsThere = first->start.position == position.position && first->start.subPosition <= position.subPosition;
        if (!startsThere)
            first->start = position;
        return true;
    }
    return noPointRange || AddRangeAtFront(interval, position, position);
}

bool CSplitWebTable::MergeRange(CLiveInterval& interval, SPositionPair start, SPositionPair end)
{
    // Ranges that are built back from the end mostly come in front of all the others: then only the first is looked at.
    if (SLiveRange* first = interval.firstRange; !first || (end < first->start && !(first->end < start)))
    {
        if (!first || !IsDirectlyBefore(end, first->start))
            return AddRangeAtFront(interval, start, end);
        first->start = start;
        return true;
    }
    // Unlink every range that the new one overlaps, widening the new one over them; the first of them is kept for it.
    SLiveRange* kept = nullptr;
    SLiveRange** link = &interval.firstRange;
    while (SLiveRange* range = *link)
    {
        if (range->end < start)
        {
            link = &range->next;
            continue;
        }
        if (end < range->start)
            break;
        start = MinIndexPair(start, range->start);
        end = std::max(end, range->end);
        *link = range->next;
        --interval.rangeCount;
        if (kept)
            FreeRange(*range);
        else
            kept = range;
    }
    SLiveRange* after = *link;
    if (after && IsDirectlyBefore(end, after->start))
    {
        after->start = start;
        if (kept)
            FreeRange(*kept);
    }
    else
    {
        // The merged range goes after the ranges that end before it, so that the list stays in order.
        SLiveRange* range = kept ? ::new (kept) SLiveRange{start, end, nullptr} : NewRange(start, end);
        if (!range)
            return false;
        range->next = after;
        *link = range;
        ++interval.rangeCount;
        // Only a range with none after it becomes the last; the ranges that were unlinked all lay before `after`.
        if (!after)
            interval.lastRange = range;
    }
    return true;
}

} // namespace TARN
