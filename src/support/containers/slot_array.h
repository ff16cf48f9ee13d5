// A growable table whose entries are handed out by index. It remembers how far it has been written (the high-water
// mark) and which indexes were given back.
#pragma once

#include "support/containers/array.h"

namespace TARN
{

template <class T>
class CSlotArray
{
public:
    using value_type = T;

    /// The number of slots, written or not.
    uint32_t Size() const { return m_slots.Size(); }
    /// One more than the highest index that was stored or handed out.
    uint32_t HighWaterMark() const { return m_highWaterMark; }
    bool IsEmpty() const { return m_highWaterMark == 0; }

    /// Range-for visits the slots below the high-water mark.
    T* begin() { return m_slots.begin(); }
    T* end() { return begin() + StoredCount(); }
    const T* begin() const { return m_slots.begin(); }
    const T* end() const { return begin() + StoredCount(); }

    T& operator[](uint32_t index) { return m_slots[index]; }
    const T& operator[](uint32_t index) const { return m_slots[index]; }
    /// A copy of the entry, or a zero value beyond the size.
    T GetAt(uint32_t index) const { return m_slots.GetAt(index); }

    /// As CArray::Resize; the high-water mark stays.
    [[nodiscard]] bool Resize(uint32_t size) { return m_slots.Resize(size); }

    /// Stores an entry, growing the array to reach it.
    [[nodiscard]] bool Set(uint32_t index, T value)
    {
        if (!m_slots.Set(index, std::move(value)))
            return false;
        if (index >= m_highWaterMark)
            m_highWaterMark = index + 1;
        return true;
    }

    /// Stores an entry at the high-water mark.
    [[nodiscard]] bool Append(T value) { return Set(m_highWaterMark, std::move(value)); }

    /// Moves the entries from `index` on up by one.
    [[nodiscard]] bool InsertAt(uint32_t index, T value)
    {
        if (index >= StoredCount())
            return Set(index, std::move(value));
        if (!m_slots.InsertAt(index, std::move(value)))
            return false;
        ++m_highWaterMark;
        for (uint32_t& freeIndex : m_freeIndexes)
            freeIndex += freeIndex >= index;
        return true;
    }

    /// The index given back last, or else a new one. Its slot exists once Set has stored it.
    uint32_t AllocateIndex() { return m_freeIndexes.IsEmpty() ? m_highWaterMark++ : m_freeIndexes.PopBack(); }
    /// Offers an index to AllocateIndex again; its entry is left as it is.
    [[nodiscard]] bool FreeIndex(uint32_t index) { return m_freeIndexes.Append(index); }
    void DestroyFreeList() { m_freeIndexes.FreeStorage(); }

    void Clear()
    {
        m_slots.Clear();
        m_freeIndexes.Clear();
        m_highWaterMark = 0;
    }

    [[nodiscard]] bool CopyFrom(const CSlotArray& other)
    {
        if (!m_freeIndexes.Reserve(other.m_freeIndexes.Size()) || !m_slots.CopyFrom(other.m_slots))
            return false;
        m_highWaterMark = other.m_highWaterMark;
        return m_freeIndexes.CopyFrom(other.m_freeIndexes);
    }

private:
    uint32_t StoredCount() const { return m_highWaterMark < Size() ? m_highWaterMark : Size(); }

    CArray<T> m_slots;
    CWordArray m_freeIndexes;
    uint32_t m_highWaterMark = 0;
};

using CByteSlotArray = CSlotArray<uint8_t>;

} // namespace TARN
