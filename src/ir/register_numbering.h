// What IR code needs of the register map and of the register allocators.
#pragma once

#include "support/containers/bit_vector.h"

#include <tarn/error_code.h>

#include <cstdint>

namespace TARN
{

/// A table slot that has no register number yet.
inline constexpr uint32_t REGISTER_UNASSIGNED = 0xFEFEFEFE;

/// The counters that hand out register numbers; the register map derives from this. Numbers below the base are bound to the
/// thread payload.
class CRegisterNumbering
{
public:
    /// At most two rows and two instances.
    explicit CRegisterNumbering(uint32_t rows = 1, uint32_t instances = 1) : m_rows(rows < 2 ? rows : 2), m_instances(instances)
    {
    }
    virtual ~CRegisterNumbering() = default;

    /// The registers that one 32-bit value takes: 1 for eight lanes, 2 for more.
    uint32_t GetRowCount() const { return m_rows; }
    /// 2 when the program runs as two halves of 16 lanes.
    uint32_t GetInstanceCount() const { return m_instances; }

    uint32_t GetBase() const { return m_base; }
    void SetBase(uint32_t base) { m_base = base; }

    /// A register for the translator.
    uint32_t NewRegister() { return m_base + m_next++; }
    /// `count` consecutive registers for a value of several; the first of them.
    uint32_t NewRegisters(uint32_t count)
    {
        const uint32_t first = m_base + m_next;
        m_next += count;
        return first;
    }
    uint32_t GetOrAssign(uint32_t& slot) { return slot == REGISTER_UNASSIGNED ? slot = NewRegister() : slot; }
    /// Sets the bit of every register that the tables of the numbering hold for the upper instance of a 32-lane program,
    /// which runs in the second sixteen lanes. A numbering without such tables has none.
    [[nodiscard]] virtual ErrorCode CollectUpperInstanceRegisters(CBitVector& /*upper*/) const { return ErrorCode::Ok(); }
    /// One past the highest register that the translator has taken.
    uint32_t GetTranslatedRegisterEnd() const { return m_base + m_next; }

    /// A register for a pass. These are counted apart, because the program is renumbered after translation.
    uint32_t NewAddedRegister() { return m_base + m_addedCount++; }
    uint32_t GetAddedRegisterCount() const { return m_addedCount; }
    void SetAddedRegisterCount(uint32_t count) { m_addedCount = count; }

    /// The first of `count` consecutive physical registers.
    uint32_t TakeBoundRegisters(uint32_t count) { return (m_boundCount += count) - count; }
    uint32_t GetBoundRegisterCount() const { return m_boundCount; }

protected:
    uint32_t m_rows;
    uint32_t m_instances;
    uint32_t m_base = 0;
    uint32_t m_next = 0;
    uint32_t m_addedCount = 0;
    uint32_t m_boundCount = 0;
};

/// Tells what a register has been merged into; an allocator's disjoint sets implement it.
class CRegisterResolver
{
public:
    /// The value at the root of the register's set.
    virtual uint32_t Resolve(uint32_t number) = 0;

protected:
    ~CRegisterResolver() = default;
};

} // namespace TARN
