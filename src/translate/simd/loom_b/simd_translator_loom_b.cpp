// The LoomB class: LoomA's but for the counter handler's answers, its dispatcher and the 64-bit immediate move.
#include "translate/simd/loom_b/simd_translator_loom_b.h"

#include "il/instruction_list.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorLoomB::Initialize()
{
    return CSimdTranslatorLoomA::Initialize();
}

ErrorCode CSimdTranslatorLoomB::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    // Through the operation table, so that the later generations reach their own counter handler.
    if (il->GetOpcode() == IL_OPCODE::COUNTER_INCREMENT || il->GetOpcode() == IL_OPCODE::COUNTER_DECREMENT)
        return TranslateAtomicCounter(*il, block);
    return CSimdTranslatorLoomA::TranslateInstruction(index, list, block);
}

bool CSimdTranslatorLoomB::IsCounterAllocOpcode(IR_OPCODE) const
{
    return false;
}

uint32_t CSimdTranslatorLoomB::UsesCounterAddress() const
{
    return 0;
}

ErrorCode CSimdTranslatorLoomB::MoveDoubleImmediate(const COperandRef& destination, uint64_t value)
{
    // The generation moves a whole 64-bit immediate into each channel pair.
    return EmitPairedOp655(destination, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

} // namespace TARN
