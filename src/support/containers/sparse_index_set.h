// A set of small integers with constant-time insertion, removal, membership test and clearing. Members are visited in
// the order of insertion, except that a removal moves the last member into the gap.
#pragma once

#include "support/containers/array.h"

namespace TARN
{

class CSparseIndexSet
{
public:
    /// The set holds values below this.
    uint32_t Universe() const { return m_places.Size(); }
    uint32_t Size() const { return m_members.Size(); }
    bool IsEmpty() const { return m_members.IsEmpty(); }

    const uint32_t* begin() const { return m_members.begin(); }
    const uint32_t* end() const { return m_members.end(); }
    uint32_t operator[](uint32_t place) const { return m_members[place]; }
    /// Where a member stands in the dense order.
    uint32_t PlaceOf(uint32_t member) const { return m_places[member]; }

    bool Contains(uint32_t value) const
    {
        // A stale place either lies beyond the members or holds another value.
        return value < m_places.Size() && m_places[value] < Size() && m_members[m_places[value]] == value;
    }

    /// Grows the universe to reach `value`; false when that fails. Within the universe it can't fail.
    [[nodiscard]] bool Insert(uint32_t value);
    void Remove(uint32_t value);
    void Clear() { m_members.Clear(); }

    /// A larger universe keeps the members; a smaller one empties the set.
    [[nodiscard]] bool Resize(uint32_t universe);
    void FreeStorage();

private:
    CWordArray m_members;
    /// For each value of the universe, where it stands among the members if it is one.
    CWordArray m_places;
};

} // namespace TARN
