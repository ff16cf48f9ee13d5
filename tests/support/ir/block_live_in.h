// The live-in set that liveness keeps with a block, beside the one that its instructions give: the registers that they read
// before they write them.
#pragma once

#include "ir/basic_block.h"

#include <set>

namespace TARN::Test
{

/// Empty when the block has no sets.
std::set<uint32_t> KeptLiveIn(const CBasicBlock& block);
/// Worked out by walking the block, sharing nothing with liveness.
std::set<uint32_t> RegistersReadBeforeWritten(const CBasicBlock& block);

} // namespace TARN::Test
