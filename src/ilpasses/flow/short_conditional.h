// Which conditionals may turn into predicated instructions.
#pragma once

#include <tarn/shader_instruction.h>

namespace TARN
{

inline bool IsPredicationCandidate(const CShaderInstruction& instruction)
{
    return instruction.GetOpcode() == IL_OPCODE::IF && instruction.GetHeader().comparison == IL_COMPARISON::NONE &&
           instruction.GetSourceRegister(0).IsTemporary();
}

} // namespace TARN
