// The array in which a shader builder keeps one kind of declaration, indexed by register or binding number.
#pragma once

#include "il/size_limits.h"
#include "support/containers/array.h"

namespace TARN
{

/// A slot that was never stored holds a zero value.
template <typename Slot>
class CSparseArray
{
public:
    /// How many declarations were counted, which need not be how many slots are in use.
    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_slots.Size(); }
    /// 0 also when nothing is stored.
    uint32_t HighestIndex() const { return m_highestIndex; }
    /// The slots from 0 to the highest index; none when nothing is stored.
    std::span<const Slot> Slots() const { return m_slots.Span().first(m_count != 0 ? m_highestIndex + 1 : 0); }

    /// Null beyond the capacity.
    Slot* Find(uint32_t index) { return index < Capacity() ? &m_slots[index] : nullptr; }
    const Slot* Find(uint32_t index) const { return index < Capacity() ? &m_slots[index] : nullptr; }

    [[nodiscard]] bool MakeRoomFor(uint32_t index)
    {
        const uint64_t capacity = PowerOfTwoAbove(index);
        return index < Capacity() ||
               (FitsInMemory(capacity, sizeof(Slot)) && m_slots.ReallocateExact(static_cast<uint32_t>(capacity)));
    }

    /// Replaces a slot and counts one more declaration. A failure leaves the array as it was.
    bool Store(uint32_t index, Slot slot)
    {
        if (!MakeRoomFor(index))
            return false;
        m_slots[index] = std::move(slot);
        m_highestIndex = index > m_highestIndex ? index : m_highestIndex;
        ++m_count;
        return true;
    }

private:
    CArray<Slot> m_slots;
    uint32_t m_count = 0;
    uint32_t m_highestIndex = 0;
};

/// A sparse array whose slots each own a record, or nothing.
template <typename Record>
class CSparseRecordArray : public CSparseArray<COwnedPtr<Record>>
{
public:
    /// Null when `index` is not declared.
    Record* Get(uint32_t index) const
    {
        const COwnedPtr<Record>* slot = this->Find(index);
        return slot ? slot->Get() : nullptr;
    }

    /// Counts every call, also one that replaces a record.
    bool StoreRecord(uint32_t index, const Record& record)
    {
        COwnedPtr<Record> copy = MakeOwned<Record>(record);
        return copy && this->Store(index, std::move(copy));
    }

    /// Counts each index once. Null when out of memory.
    Record* GetOrAdd(uint32_t index) { return Get(index) || StoreRecord(index, Record()) ? Get(index) : nullptr; }
};

} // namespace TARN
