/*
 * Links, unlinks and moves nodes in a ring closed by the list's own sentinel, so neither end needs
 * a null test. Cells of removed nodes wait on a chain that insertions draw from first. That chain
 * holds cells of one size, so callers pass the same `bytes` throughout.
 */
#include "support/containers/linked_list.h"

#include "support/pools/sanitizer.h"

namespace TARN
{

SListLinks* CLinkedListBase::LinksAt(uint32_t index) const
{
    SListLinks* links = Sentinel();
    // Walks from the nearer end: with 5 elements, index 3 is two steps back. An index of `m_count`
    // or more takes none and gives the sentinel.
    if (index > m_count / 2)
    {
        for (uint32_t place = m_count; place > index; --place)
            links = links->previous;
        return links;
    }
    for (uint32_t steps = 0; steps <= index; ++steps)
        links = links->next;
    return links;
}

void CLinkedListBase::LinkBefore(SListLinks* position, SListLinks* node)
{
    node->next = position;
    node->previous = position->previous;
    node->previous->next = node;
    position->previous = node;
    ++m_count;
}

void CLinkedListBase::Unlink(SListLinks* node)
{
    node->previous->next = node->next;
    node->next->previous = node->previous;
    --m_count;
}

void CLinkedListBase::MoveNodes(SListLinks* position, CLinkedListBase& from, SListLinks* first, SListLinks* last, uint32_t count)
{
    // Moving a range before its own first node would link it to itself.
    if (count == 0 || position == first)
        return;

    SListLinks* lastMoved = last->previous;
    first->previous->next = last;
    last->previous = first->previous;
    from.m_count -= count;

    first->previous = position->previous;
    first->previous->next = first;
    lastMoved->next = position;
    position->previous = lastMoved;
    m_count += count;
}

void* CLinkedListBase::TakeCell(size_t bytes)
{
    if (!m_spares)
        return AllocateThreadCell(bytes);
    // The link to the next spare lies inside the poisoned cell.
    UnpoisonMemory(m_spares, bytes);
    --m_spareCount;
    return std::exchange(m_spares, m_spares->next);
}

void CLinkedListBase::RecycleCell(void* cell, size_t bytes)
{
    if (m_spareCount == MAX_SPARES)
    {
        FreeThreadCell(cell, bytes);
        return;
    }
    m_spares = ::new (cell) SListLinks{m_spares, nullptr};
    ++m_spareCount;
    PoisonMemory(cell, bytes);
}

void CLinkedListBase::FreeSpareCells(size_t bytes)
{
    while (m_spares)
        FreeThreadCell(TakeCell(bytes), bytes);
}

} // namespace TARN
