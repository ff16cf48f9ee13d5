// Moves between registers, flags and memory.
#pragma once

#include "ir/message_instruction.h"

namespace TARN
{

/// Null for the newest core.
CIRInstructionRef CreateDataMovementInstructionDefault(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                       uint32_t width, uint32_t registerCount);

} // namespace TARN
