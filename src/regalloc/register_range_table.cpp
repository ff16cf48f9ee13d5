/*
 * Merges overlapping register spans into contiguous ranges and answers tag and bank queries about
 * the range a value lies in. AssignRange looks up who owns a span already, then either grows that
 * range or appends a new one. Ownership is an id per register in m_owners, and the id indexes
 * m_ranges. Lookups by number go through the disjoint sets first, so joined values share the
 * answer of their root's register. Initialize has to run before the rest, since the lookups read
 * the tables it fills.
 */
#include "regalloc/register_range_table.h"

#include <algorithm>

namespace TARN
{

ErrorCode CRegisterRangeTable::Initialize()
{
    TARN_TRY_ALLOC(m_owners.Assign(m_registerCount, NO_RANGE));
    TARN_TRY_ALLOC(m_nodes.Resize(m_registerCount));
    for (uint32_t number = 0; number < m_registerCount; ++number)
        m_nodes[number] = {number, number};
    return ErrorCode::Ok();
}

namespace
{

bool IsPowerOfTwoRowCount(uint32_t rows)
{
    return rows == 1 || rows == 2 || rows == 4 || rows == 8;
}

} // namespace

// Row counts other than 1, 2, 4 and 8 cost a hundredfold: weight 6 over a use length of 2 gives 3
// for two rows, but 300 for three.
float CRegisterRangeEntry::GetSpillCost() const
{
    const float cost = weight / static_cast<float>(useLength);
    return IsPowerOfTwoRowCount(count) ? cost : cost * 100.0f;
}

// Resets the slot rather than erasing it, because ids are positions in m_ranges and removal would
// shift the later ones. False means that growing the array failed.
bool CRegisterRangeTable::ClearRangeSlot(uint32_t id)
{
    if (id >= m_ranges.Size() && !m_ranges.Resize(id + 1))
        return false;
    m_ranges[id] = CRegisterRangeEntry();
    return true;
}

uint32_t CRegisterRangeTable::FindRoot(uint32_t number)
{
    while (m_nodes[number].parent != number)
    {
        // Points the node at its grandparent, which shortens the path for later lookups.
        m_nodes[number].parent = m_nodes[m_nodes[number].parent].parent;
        number = m_nodes[number].parent;
    }
    return number;
}

uint32_t CRegisterRangeTable::OwnerOf(uint32_t number)
{
    return number < m_registerCount ? m_owners[m_nodes[FindRoot(number)].registerIndex] : NO_RANGE;
}

// Reports the owners nearest the two ends of the span. With owners none, 5, 6, 7 it gives 5 and 7;
// ExtendRange finds the 6 between them in its own walk. The second stays NO_RANGE when one range
// owns both ends.
void CRegisterRangeTable::FindSpanOwners(uint32_t first, uint8_t count, uint32_t& owner, uint32_t& secondOwner)
{
    owner = NO_RANGE;
    secondOwner = NO_RANGE;
    uint32_t k = 0;
    while (k < count && OwnerOf(first + k) == NO_RANGE)
        ++k;
    if (k == count)
        return;
    owner = OwnerOf(first + k);
    for (uint32_t m = count - 1u; m > k; --m)
    {
        const uint32_t lastOwner = OwnerOf(first + m);
        if (lastOwner == NO_RANGE)
            continue;
        if (lastOwner != owner)
            secondOwner = lastOwner;
        return;
    }
}

void CRegisterRangeTable::ExtendRange(uint32_t first, uint8_t count, uint32_t id, uint32_t secondId)
{
    CRegisterRangeEntry& range = *GetRange(id);
    const uint32_t oldFirst = range.first;
    const uint32_t newFirst = std::min(oldFirst, first);
    uint32_t newEnd = std::max(oldFirst + range.count, first + count);
    if (const CRegisterRangeEntry* second = secondId == NO_RANGE ? nullptr : GetRange(secondId))
        newEnd = std::max(newEnd, second->first + second->count);
    const auto newCount = static_cast<uint8_t>(newEnd - newFirst);
    if (newFirst == oldFirst && range.count >= newCount)
        return;

    for (uint32_t k = 0; k < newCount;)
    {
        const uint32_t owner = OwnerOf(newFirst + k);
        // The count must be read before ClearRangeSlot resets the entry.
        const CRegisterRangeEntry* absorbed = owner == NO_RANGE || owner == id ? nullptr : GetRange(owner);
        // A range of 256 registers counts 0; step past at least one register, so that the walk ends.
        const uint32_t step = absorbed ? std::max<uint32_t>(absorbed->count, 1) : 1;
        if (owner != NO_RANGE && owner != id) [[maybe_unused]]
            const bool cleared = ClearRangeSlot(owner);
        k += step;
    }
    range.first = newFirst;
    range.count = newCount;
    for (uint32_t number = newFirst; number < newFirst + newCount && number < GetRegisterCount(); ++number)
        m_owners[number] = id;
    // Parity is relative to the first register, so it flips when the start moves by an odd
    // distance, as from 10 to 7.
    if ((newFirst ^ oldFirst) & 1)
        range.parity = FlipParity(range.parity);
}

ErrorCode CRegisterRangeTable::AssignRange(uint32_t first, uint8_t count, RANGE_TAG tag)
{
    uint32_t owner = NO_RANGE;
    uint32_t secondOwner = NO_RANGE;
    FindSpanOwners(first, count, owner, secondOwner);
    if (owner != NO_RANGE)
    {
        // The existing range keeps its own tag; the one passed in applies only to a new range.
        ExtendRange(first, count, owner, secondOwner);
        return ErrorCode::Ok();
    }
    CRegisterRangeEntry range(first, count);
    range.tag = tag;
    range.isPresent = true;
    const uint32_t id = m_ranges.Size();
    TARN_TRY_ALLOC(m_ranges.Append(range));
    for (uint32_t number = first; number < first + count && number < GetRegisterCount(); ++number)
        m_owners[number] = id;
    return ErrorCode::Ok();
}

bool CRegisterRangeTable::IsRegularValue(uint32_t number)
{
    const CRegisterRangeEntry* range = RangeOfValue(number);
    return range && range->tag == RANGE_TAG::ORDINARY;
}

uint8_t CRegisterRangeTable::BankOfValue(uint32_t number)
{
    const CRegisterRangeEntry* range = RangeOfValue(number);
    if (!range || range->bank == g_cNoBank)
        return g_cNoBank;
    const uint32_t offset = m_nodes[FindRoot(number)].registerIndex - range->first;
    // Banks alternate register by register: at offset 3 a range of bank 0 gives bank 1.
    return offset % 2 ? range->bank ^ 1 : range->bank;
}

} // namespace TARN
