// The values of the constant registers that a shader defines.
//
// A direct store has a record for every register. A packed one has few, which registers take as they are first set. A store
// with a second copy keeps each float there clamped to [-1, 1], which is how pixel shaders 1.x see their constants.
#pragma once

#include "frontends/d3d9/constants/constant_numbers.h"
#include "support/containers/aligned_buffer.h"

#include <tarn/error_code.h>

#include <span>

namespace TARN
{

/// How many records a packed store has. Floats take the first slots, then come booleans, then integers.
struct SD3D9ConstantSlots
{
    uint32_t floatEnd = 0;
    uint32_t boolEnd = 0;
    uint32_t total = 0;

    bool operator==(const SD3D9ConstantSlots&) const = default;
};

/// Gives every record the value of a register that was never set: (0, 0, 0, 1).
void FillD3D9ConstantRecords(std::span<D3D9ConstantRecord> records);

/// Records in that state, aligned to a cache line.
class CD3D9ConstantRecords
{
public:
    /// A count of 0 allocates nothing and succeeds.
    [[nodiscard]] bool Allocate(uint32_t count);
    std::span<D3D9ConstantRecord> Span() const;

private:
    CAlignedBuffer m_buffer;
};

/// The registers that have been set, in the order in which each was first set.
class CD3D9ConstantChangeList
{
public:
    static constexpr uint32_t g_cAbsent = std::bit_ceil(SD3D9ConstantRanges::g_cMaxTotal + 1);

    CD3D9ConstantChangeList() { m_positions.fill(g_cAbsent); }

    void Mark(uint32_t unified);
    bool Contains(uint32_t unified) const { return unified < m_positions.size() && m_positions[unified] != g_cAbsent; }
    std::span<const uint32_t> GetEntries() const { return {m_entries.data(), m_count}; }
    std::span<const uint32_t> GetPositions() const { return m_positions; }

private:
    std::array<uint32_t, SD3D9ConstantRanges::g_cMaxTotal> m_positions;
    std::array<uint32_t, SD3D9ConstantRanges::g_cMaxTotal> m_entries = {};
    uint32_t m_count = 0;
};

/// Queries take unified numbers, setters the number of a register within its kind. A setter ignores a register that the stage
/// doesn't have, and one for which a packed store has no slot left.
class CD3D9ConstantStore : public CHeapObject
{
public:
    static constexpr uint32_t g_cNoSlot = 0xFFFF;

    virtual ~CD3D9ConstantStore() = default;
    ErrorCode Initialize();

    virtual bool IsPacked() const = 0;
    virtual bool HasSecondCopy() const = 0;
    const SD3D9ConstantRanges& GetRanges() const { return m_ranges; }

    /// A register without a record reads as one that was never set.
    const D3D9ConstantRecord& GetRecord(uint32_t unified) const { return RecordIn(m_records, unified); }
    const D3D9ConstantRecord& GetSecondRecord(uint32_t unified) const { return RecordIn(m_secondRecords, unified); }
    /// By slot.
    std::span<const D3D9ConstantRecord> GetRecords() const { return m_records.Span(); }
    std::span<const D3D9ConstantRecord> GetSecondRecords() const { return m_secondRecords.Span(); }

    bool IsRegisterSet(uint32_t unified) const { return m_changes.Contains(unified); }
    std::span<const uint32_t> GetChangedRegisters() const { return m_changes.GetEntries(); }
    std::span<const uint32_t> GetChangePositions() const { return m_changes.GetPositions(); }
    /// How many calls of setters have changed a value.
    uint64_t GetChangeCount() const { return m_changeCount; }

    /// The slot of a register in a direct store is its unified number.
    uint32_t GetSlot(uint32_t unified) const;
    /// Floats may also take the first boolean slot.
    uint32_t AssignFloatSlot(uint32_t unified) { return AssignSlot(unified, 0, m_slots.floatEnd + 1); }
    uint32_t AssignBoolSlot(uint32_t unified) { return AssignSlot(unified, m_slots.floatEnd, m_slots.boolEnd); }
    uint32_t AssignIntSlot(uint32_t unified) { return AssignSlot(unified, m_slots.boolEnd, m_slots.total); }

    void SetFloatConstants(uint32_t first, std::span<const D3D9ConstantRecord> values);
    void SetFloatConstant(uint32_t number, const D3D9ConstantRecord& value) { SetFloatConstants(number, {&value, 1}); }
    /// The second copy gets the value as it is.
    void SetFloatConstantUnclamped(uint32_t number, const D3D9ConstantRecord& value);

    /// A boolean is stored as a float, in all components.
    void SetBoolConstants(uint32_t first, std::span<const uint32_t> values);
    void SetBoolConstant(uint32_t number, uint32_t value) { SetBoolConstants(number, {&value, 1}); }
    void SetBoolConstantRaw(uint32_t number, const D3D9ConstantRecord& value);

    void SetIntConstants(uint32_t first, std::span<const D3D9ConstantRecord> values);
    void SetIntConstant(uint32_t number, const D3D9ConstantRecord& value) { SetIntConstants(number, {&value, 1}); }
    /// Counts no change.
    void SetIntConstantRaw(uint32_t number, const D3D9ConstantRecord& value);

protected:
    CD3D9ConstantStore(const SD3D9ConstantRanges& ranges, const SD3D9ConstantSlots& slots);

private:
    /// Where a setter writes.
    struct SPlace
    {
        uint32_t unified = 0;
        uint32_t slot = g_cNoSlot;
    };

    const D3D9ConstantRecord& RecordIn(const CD3D9ConstantRecords& records, uint32_t unified) const;
    uint32_t AssignSlot(uint32_t unified, uint32_t firstSlot, uint32_t endSlot);
    SPlace PlaceFloat(uint32_t number);
    SPlace PlaceBool(uint32_t number);
    SPlace PlaceInt(uint32_t number);
    bool Write(SPlace place, const D3D9ConstantRecord& value, const D3D9ConstantRecord& secondValue);
    bool WriteRaw(SPlace place, const D3D9ConstantRecord& value);

    SD3D9ConstantRanges m_ranges;
    SD3D9ConstantSlots m_slots;
    CD3D9ConstantRecords m_records;
    CD3D9ConstantRecords m_secondRecords;
    std::array<uint16_t, SD3D9ConstantRanges::g_cMaxTotal> m_slotOfRegister;
    std::array<uint16_t, SD3D9ConstantRanges::g_cMaxTotal> m_registerOfSlot;
    CD3D9ConstantChangeList m_changes;
    uint64_t m_changeCount = 0;
};

template <bool Packed, bool SecondCopy>
class CD3D9ConstantStoreOf final : public CD3D9ConstantStore
{
public:
    /// Only a packed store looks at `slots`.
    explicit CD3D9ConstantStoreOf(const SD3D9ConstantRanges& ranges, const SD3D9ConstantSlots& slots = {})
        : CD3D9ConstantStore(ranges, Packed ? slots : SD3D9ConstantSlots{.total = ranges.Total()})
    {
    }

    bool IsPacked() const override { return Packed; }
    bool HasSecondCopy() const override { return SecondCopy; }
};

using CD3D9ConstantStoreDual = CD3D9ConstantStoreOf<true, true>;
using CD3D9ConstantStoreSingle = CD3D9ConstantStoreOf<true, false>;
using CD3D9ConstantStoreClamped = CD3D9ConstantStoreOf<false, true>;
using CD3D9ConstantStorePlain = CD3D9ConstantStoreOf<false, false>;

/// `Store` is one of the four classes. Empty when out of memory.
template <class Store>
COwnedPtr<CD3D9ConstantStore> CreateD3D9ConstantStore(const SD3D9ConstantRanges& ranges, const SD3D9ConstantSlots& slots = {})
{
    COwnedPtr<CD3D9ConstantStore> store = MakeOwned<Store>(ranges, slots);
    if (store && !store->Initialize().Succeeded())
        store.Reset();
    return store;
}

/// Compares as floats do, so the two zeros are equal and a NaN equals nothing.
bool AreEqualAsFloats(const D3D9ConstantRecord& left, const D3D9ConstantRecord& right);

} // namespace TARN
