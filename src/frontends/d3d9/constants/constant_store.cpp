/*
 * Every setter takes the same path. A Place method checks the register's number and finds or
 * assigns its slot, Write or WriteRaw stores the record there and marks the register as set, and
 * the setter adds at most one to the change count. Reads go from the unified number through
 * GetSlot to a record, or to a shared unset record if there is none. Initialize has to succeed
 * before a setter runs, because Write indexes the allocated records without checking their size.
 */
#include "frontends/d3d9/constants/constant_store.h"

#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cRecordAlignment = 64;
constexpr D3D9ConstantRecord g_cUnsetRecord = MakeD3D9FloatRecord(0.0f, 0.0f, 0.0f, 1.0f);

/// A NaN becomes -1.
D3D9ConstantRecord ClampToSignedUnit(D3D9ConstantRecord record)
{
    // The order of the arguments decides what a NaN becomes: std::max returns its first argument
    // when the comparison is false, so -1 has to come first. A 2.5 gives 1, and a -3 gives -1.
    for (uint32_t& bits : record)
        bits = std::bit_cast<uint32_t>(std::min(std::max(-1.0f, std::bit_cast<float>(bits)), 1.0f));
    return record;
}

} // namespace

bool AreEqualAsFloats(const D3D9ConstantRecord& left, const D3D9ConstantRecord& right)
{
    using Floats = std::array<float, g_cChannelCount>;
    return std::bit_cast<Floats>(left) == std::bit_cast<Floats>(right);
}

void FillD3D9ConstantRecords(std::span<D3D9ConstantRecord> records)
{
    std::fill(records.begin(), records.end(), g_cUnsetRecord);
}

bool CD3D9ConstantRecords::Allocate(uint32_t count)
{
    if (count != 0 && !m_buffer.Allocate(count * static_cast<uint32_t>(sizeof(D3D9ConstantRecord)), g_cRecordAlignment))
        return false;
    FillD3D9ConstantRecords(Span());
    return true;
}

std::span<D3D9ConstantRecord> CD3D9ConstantRecords::Span() const
{
    return {reinterpret_cast<D3D9ConstantRecord*>(m_buffer.Data()), m_buffer.Size() / sizeof(D3D9ConstantRecord)};
}

// The first call fixes a register's place in the order, and later ones do nothing. The number has
// to be below g_cMaxTotal, since Contains also says no to larger ones.
void CD3D9ConstantChangeList::Mark(uint32_t unified)
{
    if (Contains(unified))
        return;
    m_positions[unified] = m_count;
    m_entries[m_count++] = unified;
}

CD3D9ConstantStore::CD3D9ConstantStore(const SD3D9ConstantRanges& ranges, const SD3D9ConstantSlots& slots)
    : m_ranges(ranges), m_slots(slots)
{
    // Slots are counted by definitions, and a shader may define one register any number of times.
    const uint32_t floatSlots = std::min(slots.floatEnd, ranges.floatCount);
    const uint32_t boolSlots = std::min(slots.boolEnd - slots.floatEnd, ranges.boolCount);
    // A direct store asks for exactly ranges.Total() and skips this. With 32 floats, 16 integers
    // and 16 booleans, slots of {100, 101, 101} become {32, 33, 64}, which leaves slots 33 to 63
    // to the integers.
    if (slots.total > ranges.Total())
        m_slots = {floatSlots, floatSlots + boolSlots, ranges.Total()};
    m_slotOfRegister.fill(g_cNoSlot);
    m_registerOfSlot.fill(g_cNoSlot);
}

ErrorCode CD3D9ConstantStore::Initialize()
{
    // The arrays indexed by register have g_cMaxTotal elements, and GetSlot checks a number
    // against Total() alone.
    TARN_REQUIRE(m_ranges.Total() <= SD3D9ConstantRanges::g_cMaxTotal);
    TARN_TRY_ALLOC(m_records.Allocate(m_slots.total));
    // HasSecondCopy is virtual, so this can't move to the constructor, where the derived class's
    // answer isn't available yet.
    return ErrorCode::Allocated(!HasSecondCopy() || m_secondRecords.Allocate(m_slots.total));
}

const D3D9ConstantRecord& CD3D9ConstantStore::RecordIn(const CD3D9ConstantRecords& records, uint32_t unified) const
{
    const uint32_t slot = GetSlot(unified);
    // g_cNoSlot lies beyond the records of any store, and without a second copy the span of second
    // records is empty. Both cases read the unset record.
    return slot < records.Span().size() ? records.Span()[slot] : g_cUnsetRecord;
}

uint32_t CD3D9ConstantStore::GetSlot(uint32_t unified) const
{
    if (unified >= m_ranges.Total())
        return g_cNoSlot;
    return IsPacked() ? m_slotOfRegister[unified] : unified;
}

uint32_t CD3D9ConstantStore::AssignSlot(uint32_t unified, uint32_t firstSlot, uint32_t endSlot)
{
    // A direct store always returns here, as each valid register has its own number for a slot. A
    // packed one goes on only for a valid register that has no slot yet.
    if (unified >= m_ranges.Total() || GetSlot(unified) != g_cNoSlot)
        return GetSlot(unified);

    // The end is cut to the total because floats ask for one slot past floatEnd, which may already
    // be the end of the store.
    for (uint32_t slot = firstSlot; slot < std::min(endSlot, m_slots.total); ++slot)
    {
        if (m_registerOfSlot[slot] != g_cNoSlot)
            continue;
        m_registerOfSlot[slot] = static_cast<uint16_t>(unified);
        m_slotOfRegister[unified] = static_cast<uint16_t>(slot);
        return slot;
    }
    return g_cNoSlot;
}

CD3D9ConstantStore::SPlace CD3D9ConstantStore::PlaceFloat(uint32_t number)
{
    return number < m_ranges.floatCount ? SPlace{number, AssignFloatSlot(number)} : SPlace();
}

CD3D9ConstantStore::SPlace CD3D9ConstantStore::PlaceBool(uint32_t number)
{
    const uint32_t unified = m_ranges.BoolBase() + number;
    return number < m_ranges.boolCount ? SPlace{unified, AssignBoolSlot(unified)} : SPlace();
}

CD3D9ConstantStore::SPlace CD3D9ConstantStore::PlaceInt(uint32_t number)
{
    const uint32_t unified = m_ranges.IntBase() + number;
    return number < m_ranges.intCount ? SPlace{unified, AssignIntSlot(unified)} : SPlace();
}

/// Returns whether the main record changed. One that compares equal keeps its bits.
bool CD3D9ConstantStore::Write(SPlace place, const D3D9ConstantRecord& value, const D3D9ConstantRecord& secondValue)
{
    if (place.slot == g_cNoSlot)
        return false;

    D3D9ConstantRecord& record = m_records.Span()[place.slot];
    const bool isChange = !AreEqualAsFloats(record, value);
    if (isChange)
        record = value;
    // What follows also runs when the main record stays as it was. The second value may still
    // differ, as when 2.0 is set clamped and then unclamped, and a register set to (0, 0, 0, 1)
    // has to count as set.
    if (HasSecondCopy())
        m_secondRecords.Span()[place.slot] = secondValue;
    m_changes.Mark(place.unified);
    return isChange;
}

/// The same, but the record always takes the bits.
bool CD3D9ConstantStore::WriteRaw(SPlace place, const D3D9ConstantRecord& value)
{
    const bool isChange = Write(place, value, value);
    // Write leaves a record that compares equal, such as 0 when the new value is 0x80000000, the
    // other float zero. This stores the exact bits, though the result still says that nothing
    // changed.
    if (place.slot != g_cNoSlot)
        m_records.Span()[place.slot] = value;
    return isChange;
}

void CD3D9ConstantStore::SetFloatConstants(uint32_t first, std::span<const D3D9ConstantRecord> values)
{
    bool isChange = false;
    // Registers past the end of their kind are dropped one by one. With 256 floats, two values
    // from number 255 on set only that register and don't spill into the integers.
    for (const D3D9ConstantRecord& value : values)
        isChange |= Write(PlaceFloat(first++), value, ClampToSignedUnit(value));
    m_changeCount += isChange;
}

void CD3D9ConstantStore::SetFloatConstantUnclamped(uint32_t number, const D3D9ConstantRecord& value)
{
    m_changeCount += Write(PlaceFloat(number), value, value);
}

void CD3D9ConstantStore::SetBoolConstants(uint32_t first, std::span<const uint32_t> values)
{
    bool isChange = false;
    for (const uint32_t value : values)
    {
        D3D9ConstantRecord record;
        record.fill(std::bit_cast<uint32_t>(static_cast<float>(value)));
        isChange |= Write(PlaceBool(first++), record, record);
    }
    m_changeCount += isChange;
}

void CD3D9ConstantStore::SetBoolConstantRaw(uint32_t number, const D3D9ConstantRecord& value)
{
    m_changeCount += WriteRaw(PlaceBool(number), value);
}

void CD3D9ConstantStore::SetIntConstants(uint32_t first, std::span<const D3D9ConstantRecord> values)
{
    bool isChange = false;
    for (const D3D9ConstantRecord& value : values)
        isChange |= Write(PlaceInt(first++), value, value);
    m_changeCount += isChange;
}

void CD3D9ConstantStore::SetIntConstantRaw(uint32_t number, const D3D9ConstantRecord& value)
{
    WriteRaw(PlaceInt(number), value);
}

} // namespace TARN
