// The runs of consecutive virtual registers that an allocator places as one piece (the registers of a multi-register
// operand, a message payload), and the disjoint sets in which it merges registers that share storage. The derived tables
// say when two registers interfere and merge their own data with the sets: the interval table of the single-block
// allocator by positions, the interference table of the general allocator by a matrix.
#pragma once

#include "support/containers/array.h"
#include "support/ref_counted.h"
#include "support/status.h"

#include <tarn/platform.h>

namespace TARN
{

/// Where a range must start.
enum class RANGE_PARITY : uint8_t
{
    NONE = 0,
    EVEN = 1,
    ODD = 2,
};

/// The other parity; none stays none.
constexpr RANGE_PARITY FlipParity(RANGE_PARITY parity)
{
    return parity == RANGE_PARITY::EVEN ? RANGE_PARITY::ODD : parity == RANGE_PARITY::ODD ? RANGE_PARITY::EVEN : parity;
}

/// A bank byte that names no bank.
inline constexpr uint8_t g_cNoBank = 0xFF;

/// What a range's registers are operands of.
enum class RANGE_TAG : uint8_t
{
    NONE = 0,
    ORDINARY = 1, ///< explicit operands
    EXTRA = 2,    ///< flag operands
};

/// A range of the table. The table keeps its ranges by value in one array, indexed by id: the allocators walk them by id
/// again and again, and a record of its own on the heap for each cost a cache line a range in every walk.
struct CRegisterRangeEntry
{
    CRegisterRangeEntry() = default;
    CRegisterRangeEntry(uint32_t firstRegister, uint8_t registerCount) : first(firstRegister), count(registerCount) {}

    /// Weight by use length; counted a hundred times over unless the range has 1, 2, 4 or 8 rows.
    float GetSpillCost() const;

    uint32_t first = 0;
    /// What the general allocator weighs the range by: its interferences' weight, from the degree computation, and its
    /// uses', from the spill costs.
    uint32_t degree = 0;
    uint32_t useLength = 0;
    float weight = 0.0f;
    /// A range spans at most 255 registers.
    uint8_t count = 0;
    RANGE_TAG tag = RANGE_TAG::NONE;
    RANGE_PARITY parity = RANGE_PARITY::NONE;
    /// 0 to 3, or none.
    uint8_t bank = g_cNoBank;
    /// False once another range absorbed it, and for an id that no range had.
    bool isPresent = false;
};

/// One disjoint-set element a register. A root keeps the register under which its set's owner is recorded.
struct CRegisterRangeNode
{
    uint32_t parent = 0;
    uint32_t registerIndex = 0;
};

class CRegisterRangeTable : public CRefCounted
{
public:
    static constexpr uint32_t NO_RANGE = 0xFFFFFFFF;

    /// Whether two registers may not share a range; true for a register and itself.
    virtual bool Interferes(uint32_t first, uint32_t second) = 0;
    /// The same for two registers of which one instruction copies the one into the other, apart from what that copy
    /// itself makes them share.
    virtual bool InterferesBesidesTheirCopy(uint32_t first, uint32_t second) { return Interferes(first, second); }
    /// Folds range `from` into range `into`, register k of one going to register k + offset of the other.
    virtual void Merge(uint32_t from, uint32_t into, uint8_t offset) = 0;
    /// Gives every register its own set and no range; derived tables then make their own data.
    [[nodiscard]] virtual ErrorCode Initialize();
    /// Fails (4) once a merge lost data of the derived table for lack of memory.
    [[nodiscard]] virtual ErrorCode GetStatus() const { return ErrorCode::Ok(); }
    /// Bracket a run of merges, between which the table is asked only `Interferes` and `Merge`: a derived table may put off
    /// the part of each merge that other registers' data needs until the run ends.
    [[nodiscard]] virtual ErrorCode BeginMergeRun() { return ErrorCode::Ok(); }
    [[nodiscard]] virtual ErrorCode EndMergeRun() { return ErrorCode::Ok(); }

    uint32_t GetRegisterCount() const { return m_registerCount; }
    const PLATFORM_STR& Platform() const { return m_platform; }
    /// The ranges by id; an absorbed one is null.
    uint32_t GetRangeCount() const { return m_ranges.Size(); }
    /// Asked in the inner loops of every allocator. The record moves when a new range is added.
    CRegisterRangeEntry* GetRange(uint32_t id)
    {
        return id < m_ranges.Size() && m_ranges[id].isPresent ? &m_ranges[id] : nullptr;
    }
    const CRegisterRangeEntry* GetRange(uint32_t id) const
    {
        return id < m_ranges.Size() && m_ranges[id].isPresent ? &m_ranges[id] : nullptr;
    }
    /// Two ranges that an allocator singles out; none until it sets them.
    uint32_t& TopRange(uint32_t which) { return m_topRanges[which]; }

    /// The root of the register's set, with path halving.
    uint32_t FindRoot(uint32_t number);
    /// The id of the range that owns the register, through its root.
    uint32_t OwnerOf(uint32_t number);
    /// Records that `count` registers from `first` are one range: a new one, or an existing one widened over it.
    [[nodiscard]] ErrorCode AssignRange(uint32_t first, uint8_t count, RANGE_TAG tag);
    /// The first owned register's range, and a different range owning the last owned one.
    void FindSpanOwners(uint32_t first, uint8_t count, uint32_t& owner, uint32_t& secondOwner);
    /// Widens range `id` over the span and over range `secondId`, absorbing what lies inside.
    void ExtendRange(uint32_t first, uint8_t count, uint32_t id, uint32_t secondId);

    // Lookups by register.

    CRegisterRangeEntry* RangeOfValue(uint32_t number) { return GetRange(RangeIndexOfValue(number)); }
    uint32_t RangeIndexOfValue(uint32_t number) { return OwnerOf(number); }
    /// Whether the register's range holds explicit operands.
    bool IsRegularValue(uint32_t number);
    /// The bank of the register within its range: the range's bank, the partner bank at an odd offset.
    uint8_t BankOfValue(uint32_t number);

protected:
    CRegisterRangeTable(const PLATFORM_STR& platform, uint32_t registerCount)
        : m_registerCount(registerCount), m_platform(platform)
    {
    }

    /// The slot of a range, the array grown to reach it if need be. False when out of memory.
    [[nodiscard]] bool ClearRangeSlot(uint32_t id);
    /// The parity, links and owners of the merge that every table does alike; `mergeRegister` merges a derived table's
    /// own data of each register pair.
    template <class MergeRegister>
    void MergeSets(uint32_t from, uint32_t into, uint8_t offset, MergeRegister mergeRegister);

    CArray<CRegisterRangeNode> m_nodes;
    CWordArray m_owners;

private:
    uint32_t m_registerCount;
    uint32_t m_topRanges[2] = {NO_RANGE, NO_RANGE};
    CArray<CRegisterRangeEntry> m_ranges;
    PLATFORM_STR m_platform;
};

template <class MergeRegister>
void CRegisterRangeTable::MergeSets(uint32_t from, uint32_t into, uint8_t offset, MergeRegister mergeRegister)
{
    CRegisterRangeEntry* source = GetRange(from);
    const CRegisterRangeEntry* target = GetRange(into);
    if (!source || !target)
        return;
    CRegisterRangeEntry& targetRange = *GetRange(into);
    if (source->parity != RANGE_PARITY::NONE)
        targetRange.parity = offset % 2 ? FlipParity(source->parity) : source->parity;
    for (uint32_t k = 0; k < source->count; ++k)
    {
        const uint32_t absorbed = source->first + k;
        const uint32_t kept = target->first + offset + k;
        const uint32_t absorbedRoot = FindRoot(absorbed);
        const uint32_t keptRoot = FindRoot(kept);
        if (absorbedRoot != keptRoot)
            m_nodes[absorbedRoot].parent = keptRoot;
        m_owners[absorbed] = into;
        mergeRegister(absorbed, kept);
    }
    // The array reaches `from`, which it holds.
    [[maybe_unused]] const bool cleared = ClearRangeSlot(from);
}

} // namespace TARN
