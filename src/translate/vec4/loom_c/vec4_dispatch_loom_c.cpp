// The LoomC and LoomD vec4 dispatcher: the 64-bit square root and the 64-bit integer macros go to this class's handlers,
// every other opcode to LoomB's dispatcher.
#include "il/instruction_list.h"
#include "translate/vec4/loom_c/vec4_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CVec4TranslatorLoomC::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    switch (il->GetOpcode())
    {
    case IL_OPCODE::SQRT_F64: return TranslateDoubleSquareRoot(*il, block);
    case IL_OPCODE::ADD_I64:
    case IL_OPCODE::ADD_U64:
    case IL_OPCODE::U32_TO_I64:
    case IL_OPCODE::U32_TO_U64: return TranslateAluMacro(*il, block);
    default: return CVec4TranslatorLoomB::TranslateInstruction(index, list, block);
    }
}

} // namespace TARN
