// The live interval of every value of a one-block program. Positions count the block's instructions from its last (the
// instruction count) down to its first (1); a value starts where it is written and ends one position before its last reader,
// or at the reader when it must stay live through it. Values bound to the payload live from the block's entry (-1).
// Instructions that report their register accesses themselves are measured through those reports.
#pragma once

#include "ir/basic_block.h"
#include "regalloc/single_block/interval_range_table.h"

namespace TARN
{

/// Operands hold value numbers. `boundCount` values, from 0, are bound. Fails (4) when an access report lost accesses for
/// lack of memory; the intervals are then incomplete.
[[nodiscard]] ErrorCode ComputeBlockLiveIntervals(const CBasicBlock& block, const PLATFORM_STR& platform, uint32_t boundCount,
                                                  CIntervalRangeTable& table);

} // namespace TARN
