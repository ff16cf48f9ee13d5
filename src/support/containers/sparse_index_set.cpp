/*
 * Pairs a dense array of members with a table of each value's place, so a removal fills its gap
 * without a search.
 */
#include "support/containers/sparse_index_set.h"

namespace TARN
{

bool CSparseIndexSet::Insert(uint32_t value)
{
    if (Contains(value))
        return true;
    // For UINT32_MAX, `value + 1` would wrap to 0, and Resize(0) frees everything.
    if (value >= Universe() && (value == UINT32_MAX || !Resize(value + 1)))
        return false;
    m_places[value] = Size();
    return m_members.Append(value);
}

void CSparseIndexSet::Remove(uint32_t value)
{
    if (!Contains(value))
        return;
    const uint32_t place = m_places[value];
    // Removing 7 from 7, 2, 9 leaves 9, 2.
    m_members[place] = m_members.Back();
    m_places[m_members.PopBack()] = place;
}

bool CSparseIndexSet::Resize(uint32_t universe)
{
    if (universe == 0)
        FreeStorage();
    else if (universe < Universe())
        Clear();
    return m_members.Reserve(universe) && m_places.Resize(universe);
}

void CSparseIndexSet::FreeStorage()
{
    m_members.FreeStorage();
    m_places.FreeStorage();
}

} // namespace TARN
