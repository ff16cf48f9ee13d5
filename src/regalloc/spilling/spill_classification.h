// Which values of a one-block program the single-block allocator may spill, found by a walk from the block's end. Spill
// code's own operands are never spilled again. Neither is a value that lives only from its definition to a read with no
// value ending in between, since spilling it frees no register where one is short; nor a value that is defined and never
// read. A value that a plain copy writes from the same value is a copy target; a value of a wide layout takes two spill
// slots. The walk also measures the block's register balance: every register read counts one, every register written
// takes one back.
#pragma once

#include "ir/basic_block.h"
#include "regalloc/register_range_table.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

struct SSpillClassification
{
    /// Values that must not be evicted; bits already set stay set.
    CBitVector* pinned = nullptr;
    CBitVector* copyTargets = nullptr;
    CBitVector* wideValues = nullptr;
    /// Register reads less register writes over the block, none when the writes outnumber them.
    uint32_t demand = 0;
};

/// Operands hold value numbers below `valueCount`; the three vectors are sized to it first.
[[nodiscard]] ErrorCode ClassifySpillCandidates(const CBasicBlock& block, CRegisterRangeTable& table, uint32_t valueCount,
                                                SSpillClassification& classification);

} // namespace TARN
