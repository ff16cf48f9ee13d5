// Defines a register without computing it: an undefined value, or a part of the thread payload.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

CIRInstructionRef CreateRegisterMarkerInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t registerCount);

} // namespace TARN
