// Samples of every kind of IR instruction, for the tests that sweep over all of them.
#pragma once

#include "tests/support/ir/ir_bench.h"

#include <functional>

namespace TARN
{

using InstructionFactory = std::function<CIRInstructionRef()>;

/// Offers the opcode to every factory, in the plainest form that each kind has and in a few others, and visits those
/// that make it.
void ForEachFactoryOf(CIRBench& bench, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                      const std::function<void(const InstructionFactory&)>& visit);

/// Registers everywhere, but for the sources that have to be constants; and a resource for what accesses one.
void GiveOperands(CIRInstruction& instruction);

} // namespace TARN
