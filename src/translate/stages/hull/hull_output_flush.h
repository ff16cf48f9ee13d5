// When the control-point phase sends the patch-output writes it keeps pending, and which register each reaches, on either
// path.
#pragma once

#include <tarn/il_opcode.h>
#include <tarn/shader_instruction.h>

#include <cstdint>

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

/// The register that destination `destination` of `instruction` reaches: its number, plus its constant offset where an
/// index register adds to it (that register's part is known only at run time).
inline uint32_t ReachedDestinationRegister(const CShaderInstruction& instruction, uint32_t destination)
{
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(destination);
    return token.number +
           (token.hasIndirectOffset ? static_cast<uint32_t>(instruction.GetDestinationIndirectOffset(destination)) : 0u);
}

} // namespace TARN
