// The operations of the vec4 translator classes that are not built yet. Each fails: an operation with a status returns
// "failed", any other gives the answer of something that it doesn't serve. Whoever builds one removes it here and
// defines it in a file of its group.
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

namespace TARN
{

ErrorCode CVec4TranslatorLoomB::TranslateBufferLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateBufferLoad is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateTypedLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateTypedLoad is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateBufferStore(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateBufferStore is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateTypedStore(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateTypedStore is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateAtomic(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateAtomic is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateAtomicWithResult(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateAtomicWithResult is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateCounter(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateCounter is not built");
}

ErrorCode CVec4TranslatorLoomB::BuildMultisampleAddress(const CShaderInstruction&, uint32_t, uint32_t, bool, bool, uint32_t,
                                                        uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::BuildMultisampleAddress is not built");
}

ErrorCode CVec4TranslatorLoomB::EmitMemoryAccess(const SVec4MemoryAccess&, const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::EmitMemoryAccess is not built");
}

ErrorCode CVec4TranslatorLoomB::EmitBoundAddress(uint32_t, SHADER_MASK, uint32_t, SHADER_CHANNEL, const SOperandDescriptor&,
                                                 uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomB bound-resource addresses
    return TARN_FAIL("CVec4TranslatorLoomB::EmitBoundAddress is not built");
}

ErrorCode CVec4TranslatorLoomB::EmitBoundAccessHeader(uint32_t, uint32_t, const SOperandDescriptor&, CIRInstructionList&)
{
    // UNBUILT: the LoomB bound-resource addresses
    return TARN_FAIL("CVec4TranslatorLoomB::EmitBoundAccessHeader is not built");
}

ErrorCode CVec4TranslatorLoomC::TranslateDoubleSquareRoot(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateDoubleSquareRoot is not built");
}

ErrorCode CVec4TranslatorLoomC::EmitResourceBarrier(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitResourceBarrier is not built");
}

ErrorCode CVec4TranslatorLoomC::TranslateAluMacro(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateAluMacro is not built");
}

ErrorCode CVec4TranslatorLoomC::TranslateDoubleDivide(const CShaderInstruction&, IR_OPCODE, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateDoubleDivide is not built");
}

ErrorCode CVec4TranslatorLoomC::EmitBoundAddress(uint32_t, SHADER_MASK, uint32_t, SHADER_CHANNEL, const SOperandDescriptor&,
                                                 uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitBoundAddress is not built");
}

ErrorCode CVec4TranslatorLoomC::EmitAluMacro(CIRInstructionList&, IR_OPCODE, const SVec4MacroOperand&, const SVec4MacroOperand&,
                                             const SVec4MacroOperand&, bool)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitAluMacro is not built");
}

ErrorCode CVec4TranslatorLoomC::EmitFp64Macro(CIRInstructionList&, IR_OPCODE, uint32_t, const SVec4MacroOperand&, uint32_t,
                                              uint32_t, uint32_t, uint32_t)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitFp64Macro is not built");
}

} // namespace TARN
