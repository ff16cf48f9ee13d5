// When the control-point phase sends the patch-output writes it keeps pending, on either path.
#pragma once

#include <tarn/il_opcode.h>

namespace TARN
{

/// Flow control, the barrier and the program's end, where the other threads of the patch may read what was written:
/// the pending writes go out before such an instruction runs.
constexpr bool IsPatchOutputFlushOpcode(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    const auto within = [opcode](IL_OPCODE first, IL_OPCODE last) { return opcode >= first && opcode <= last; };
    return within(IF_CMP_F32, END_IF) || within(LOOP, RETURN_BODY_IF) || opcode == SYNC || opcode == END;
}

} // namespace TARN
