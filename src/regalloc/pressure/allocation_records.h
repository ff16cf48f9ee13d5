// Small records that the parts of the pressure-driven allocator share: a zero-filled table of fixed-size records whose
// reads beyond the end give an empty record, and the working record of the routine that clears a window of registers for a
// value several registers wide.
#pragma once

#include "ir/register_numbering.h"
#include "regalloc/pressure/assigners/free_run_table.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "support/containers/array.h"
#include "support/containers/linked_list.h"

#include <array>
#include <bitset>

namespace TARN
{

/// `count` records, zero-filled; a table that could not be made has none.
template <class Record>
class CRecordBuffer
{
public:
    /// Out of memory when the records could not be made; the table is then empty.
    [[nodiscard]] ErrorCode Resize(uint32_t count)
    {
        m_records.FreeStorage();
        return ErrorCode::Allocated(m_records.Resize(count));
    }
    uint32_t Size() const { return m_records.Size(); }
    /// A copy of record `index`; beyond the table, a record of zeros.
    Record Get(uint32_t index) const { return index < m_records.Size() ? m_records[index] : Record{}; }
    /// False beyond the table.
    bool Set(uint32_t index, const Record& record)
    {
        if (index >= m_records.Size())
            return false;
        m_records[index] = record;
        return true;
    }

private:
    CArray<Record> m_records;
};

/// A new interval without a register for the next added register of the numbering, which is raised; out of memory when it
/// could not be made. The table numbers its added intervals after the registers that it was made for, as the numbering does.
[[nodiscard]] ErrorCode CreateNumberedInterval(CSplitWebTable& intervals, CRegisterNumbering& numbering, uint32_t width,
                                               INTERVAL_CLASS registerClass, CLiveInterval*& made);

/// What the window routine knows of the main registers while it looks for a window: the groups of registers that move
/// together, which registers are taken, which may not move and which belong to values defined in another block, the free
/// runs, and the active values that hold each register.
struct CEvictionWorkspace
{
    static constexpr uint32_t REGISTER_LIMIT = CFreeRunTable::REGISTER_LIMIT;
    using CRegisterSet = std::bitset<REGISTER_LIMIT>;

    /// Clears everything for `registerCount` registers.
    void Reset();

    /// A nonzero entry at a register starts a group of that many registers.
    std::array<uint32_t, REGISTER_LIMIT> groupLength = {};
    CRegisterSet busy;
    CRegisterSet locked;
    CRegisterSet remote;
    CFreeRunTable runs;
    std::array<CLinkedList<CLiveInterval*>, REGISTER_LIMIT> occupants;
};

} // namespace TARN
