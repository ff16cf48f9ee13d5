// The operations of the vec4 translator classes that are not built yet. Each fails: an operation with a status returns
// "failed", any other gives the answer of something that it doesn't serve. Whoever builds one removes it here and
// defines it in a file of its group.
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

namespace TARN
{

ErrorCode CVec4TranslatorLoomA::TranslateSamplePosition(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA sampler message handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateSamplePosition is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateAlu64(const CShaderInstruction&, IR_OPCODE, uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomA 64-bit handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateAlu64 is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateAlu64WithFlag(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA 64-bit handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateAlu64WithFlag is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateAlu64Narrowing(const CShaderInstruction&, IR_OPCODE, CIRInstructionList&)
{
    // UNBUILT: the LoomA 64-bit handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateAlu64Narrowing is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateCompare64(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA 64-bit handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateCompare64 is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateMaskedByteDifferenceSum(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA masked byte-difference sum
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateMaskedByteDifferenceSum is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateColorConversion(const CShaderInstruction&, bool, CIRInstructionList&)
{
    // UNBUILT: the LoomA colour conversion
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateColorConversion is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateBufferLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA buffer loads
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateBufferLoad is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateInterfaceCall(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA interface calls
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateInterfaceCall is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateLabelledCall(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA interface calls
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateLabelledCall is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateInterfaceBodyReturn(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA interface calls
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateInterfaceBodyReturn is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateMemoryArrayLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA arrays held in memory
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateMemoryArrayLoad is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateMemoryArrayStore(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA arrays held in memory
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateMemoryArrayStore is not built");
}

ErrorCode CVec4TranslatorLoomA::ComputeArrayElementOffset(uint32_t, SShaderSwizzle&, uint32_t, SHADER_MASK&, uint32_t,
                                                          CIRInstructionList&)
{
    // UNBUILT: the LoomA arrays held in memory
    return TARN_FAIL("CVec4TranslatorLoomA::ComputeArrayElementOffset is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateDoubleDivide(const CShaderInstruction&, IR_OPCODE, CIRInstructionList&)
{
    // UNBUILT: the LoomA 64-bit division
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateDoubleDivide is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateSwap(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA swap and bit-field handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateSwap is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateBitfieldExtract(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA swap and bit-field handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateBitfieldExtract is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateBitfieldInsert(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA swap and bit-field handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateBitfieldInsert is not built");
}

ErrorCode CVec4TranslatorLoomA::LoadImmediatePair(CIRInstructionList&, const SShaderDestinationRegisterToken&, uint32_t, uint32_t)
{
    // UNBUILT: the LoomA 64-bit helpers
    return TARN_FAIL("CVec4TranslatorLoomA::LoadImmediatePair is not built");
}

ErrorCode CVec4TranslatorLoomA::SplitDoubleExponent(CIRInstructionList&, const SShaderDestinationRegisterToken&,
                                                    const SShaderDestinationRegisterToken&, const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA 64-bit helpers
    return TARN_FAIL("CVec4TranslatorLoomA::SplitDoubleExponent is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitDoubleCompare(CIRInstructionList&, IL_COMPARISON, const SShaderSourceRegisterToken&,
                                                  const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitDoubleCompare is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitAluWithPredicate(CIRInstructionList&, IR_OPCODE, const SShaderDestinationRegisterToken&,
                                                     const SShaderSourceRegisterToken*, const SShaderSourceRegisterToken&,
                                                     const SShaderSourceRegisterToken&, const SShaderSourceRegisterToken&,
                                                     const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitAluWithPredicate is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitDoubleAlu(CIRInstructionList&, IR_OPCODE, const SShaderDestinationRegisterToken&,
                                              const SShaderSourceRegisterToken&, const SShaderSourceRegisterToken&,
                                              const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitDoubleAlu is not built");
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
