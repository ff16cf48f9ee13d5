// Copy coalescing on a range table (the general allocator's interference graph, or the single-block allocator's live
// intervals): the source and destination of a copy that do not interfere become one range, so that both take one register
// and the copy vanishes at write-back. A merge is permanent: the ranges and the value sets of the table are joined, and the
// table's own data (interference rows, intervals) with them.
#pragma once

#include "regalloc/allocation_program.h"
#include "regalloc/register_range_table.h"

namespace TARN
{

class CCopyCoalescer
{
public:
    /// Values below `boundCount` are bound to the payload and never merged.
    CCopyCoalescer(CRegisterRangeTable& table, uint32_t boundCount) : m_table(table), m_boundCount(boundCount) {}

    /// Merges the copy's two values if it may; 1 when it did, 0 when it refused.
    uint32_t TryJoin(uint32_t source, uint32_t destination);
    /// Walks every copy of the program, from the last block and instruction to the first.
    [[nodiscard]] ErrorCode CoalesceProgram(const CAllocationProgram& program);
    uint32_t GetJoinCount() const { return m_joinCount; }

private:
    /// Whether range `from` may lie in range `into` with its first register at `offset`.
    bool CanMerge(uint32_t from, uint32_t into, uint32_t offset);

    CRegisterRangeTable& m_table;
    uint32_t m_boundCount;
    uint32_t m_joinCount = 0;
};

} // namespace TARN
