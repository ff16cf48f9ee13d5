// What the flow-graph builder asks of an instruction beyond its kind's own questions: which instructions it sets apart in a
// block of their own, and what it notes about the function.
#pragma once

#include "ir/instruction.h"

#include <tarn/platform.h>

namespace TARN
{

/// A message that the hardware wants alone in its block: profiling probes, control-register writes, barriers, a sampler flush.
bool IsIsolatedMessage(const CIRInstruction& instruction, RENDER_CORE_FAMILY family);
/// Reads of registers by number, timestamps and probes, which also get a block of their own.
bool IsIsolatedInstruction(const CIRInstruction& instruction);
/// A data-movement copy of 64-bit values.
bool IsWideMove(const CIRInstruction& instruction);
/// Writes the rounding mode or the whole control register.
bool IsControlRegisterWrite(const CIRInstruction& instruction, RENDER_CORE_FAMILY family);
/// The IL id of the subroutine that a CALL names, by which its function record is known.
uint32_t GetCalleeId(const CIRInstruction& call);

} // namespace TARN
