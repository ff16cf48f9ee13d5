// The operations of the vec4 translator classes that are not built yet. Each fails: an operation with a status returns
// "failed", any other gives the answer of something that it doesn't serve. Whoever builds one removes it here and
// defines it in a file of its group.
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

namespace TARN
{

ErrorCode CVec4TranslatorLoomA::TranslateValueTest(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateValueTest is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateCompareTest(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateCompareTest is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateCountedLoopBegin(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateCountedLoopBegin is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateTestedLoopBegin(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateTestedLoopBegin is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateCountedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateCountedLoopEnd is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateTestedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateTestedLoopEnd is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateSample(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA sampler message handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateSample is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateDerivativeSample(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA sampler message handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateDerivativeSample is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateResourceQuery(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA sampler message handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateResourceQuery is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateUnaryMath(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA vec4 math handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateUnaryMath is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslatePeriodicPair(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA vec4 math handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslatePeriodicPair is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslatePeriodicVector(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA vec4 math handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslatePeriodicVector is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateBinaryMath(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA vec4 math handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateBinaryMath is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateDualResultMath(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA vec4 math handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateDualResultMath is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslatePeriodicQuotient(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA vec4 math handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslatePeriodicQuotient is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateSourceOperand(uint8_t, const CShaderInstruction&, uint32_t, SHADER_MASK*,
                                                       CIRInstructionList&)
{
    // UNBUILT: the LoomA operand translators
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateSourceOperand is not built");
}

ErrorCode CVec4TranslatorLoomA::LoadDestinationOperand(uint8_t, const CShaderInstruction&, uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomA operand translators
    return TARN_FAIL("CVec4TranslatorLoomA::LoadDestinationOperand is not built");
}

ErrorCode CVec4TranslatorLoomA::LoadArrayElementToWorkRegister(uint8_t, uint32_t, uint32_t, uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomA operand translators
    return TARN_FAIL("CVec4TranslatorLoomA::LoadArrayElementToWorkRegister is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateDestinationOperand(uint8_t, const CShaderInstruction&, uint32_t, CIRInstructionList&,
                                                            SHADER_MASK)
{
    // UNBUILT: the LoomA operand translators
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateDestinationOperand is not built");
}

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

ErrorCode CVec4TranslatorLoomC::TranslateSamplePosition(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateSamplePosition is not built");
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
