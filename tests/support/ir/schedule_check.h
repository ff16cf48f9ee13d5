// A slow check of a block that was given a new order, sharing no code with the scheduler: every two instructions that
// depend on each other must keep their order. They do when one writes a register (a flag included) that the other reads
// or writes, when both touch memory and one of them writes it or has side effects, when both are messages and one of them
// is ordered or has side effects, and whenever one of them is a label, control flow or the end of the thread.
#pragma once

#include "ir/basic_block.h"

#include <span>
#include <string>

namespace TARN::Test
{

/// The first pair whose order the block's new order breaks, printed; empty when there is none.
std::string FindBrokenDependence(std::span<const CIRInstruction* const> oldOrder, const CBasicBlock& block);

} // namespace TARN::Test
