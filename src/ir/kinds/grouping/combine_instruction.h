// Gathers several sources of one size into one destination.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

CIRInstructionRef CreateCombineInstruction(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform, uint32_t width,
                                           uint32_t elementRegisters, uint32_t totalRegisters);

} // namespace TARN
