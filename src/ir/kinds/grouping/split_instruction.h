// Spreads one source over several destinations of one size.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

CIRInstructionRef CreateSplitInstruction(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform, uint32_t width,
                                         uint32_t totalRegisters, uint32_t elementRegisters);

} // namespace TARN
