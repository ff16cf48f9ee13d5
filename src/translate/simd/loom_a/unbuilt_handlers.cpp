// The operations of the SIMD translator classes that are not built yet. Each fails: an operation with a status returns
// "failed", any other fails the current emission scope and gives the answer of an access that it doesn't serve. Whoever
// builds one removes it here and defines it in a file of its group.
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

namespace TARN
{
namespace
{

void FailUnbuilt(const CSimdTranslator& translator, const char* reason)
{
    if (CEmitScope* scope = translator.GetCurrentScope())
        scope->SetStatus(TARN_FAIL(reason));
}

} // namespace

ErrorCode CSimdTranslatorEx::TranslateSampleByHalves(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the second SIMD level
    return TARN_FAIL("CSimdTranslatorEx::TranslateSampleByHalves is not built");
}

ErrorCode CSimdTranslatorLoomA::TranslateInterfaceCall(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the interface call handlers
    return TARN_FAIL("CSimdTranslatorLoomA::TranslateInterfaceCall is not built");
}

ErrorCode CSimdTranslatorLoomA::EmitPixelPayloadWrite(CIRInstructionList&)
{
    // UNBUILT: the operations of LoomA
    return TARN_FAIL("CSimdTranslatorLoomA::EmitPixelPayloadWrite is not built");
}

ErrorCode CSimdTranslatorLoomB::MoveDoubleImmediate(const COperandRef&, uint64_t)
{
    // UNBUILT: the operations of the LoomB class
    return TARN_FAIL("CSimdTranslatorLoomB::MoveDoubleImmediate is not built");
}

ErrorCode CSimdTranslatorLoomC::ForwardToPathTranslator(SAccessDescriptor&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::ForwardToPathTranslator is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateSync(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateSync is not built");
}

ErrorCode CSimdTranslatorLoomC::LoadSourceChannel(uint8_t&, const CShaderInstruction&, uint32_t, uint32_t, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::LoadSourceChannel is not built");
}

ErrorCode CSimdTranslatorLoomC::LoadDestinationChannel(uint8_t&, const CShaderInstruction&, uint32_t, uint32_t,
                                                       CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::LoadDestinationChannel is not built");
}

ErrorCode CSimdTranslatorLoomC::WriteDestinationChannel(uint8_t&, const CShaderInstruction&, uint32_t, uint32_t, uint32_t,
                                                        CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::WriteDestinationChannel is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateDoubleDivide(const CShaderInstruction&, CIRInstructionList&, IR_OPCODE)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateDoubleDivide is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateResourceOp292(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateResourceOp292 is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateResourceOp294(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateResourceOp294 is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateFlowOp237(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateFlowOp237 is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateFlowOp239(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateFlowOp239 is not built");
}

ErrorCode CSimdTranslatorLoomC::LoadPayloadInputChannel(uint8_t, const CShaderInstruction&, uint32_t, IL_REGISTER_TYPE, uint32_t,
                                                        CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::LoadPayloadInputChannel is not built");
}

ErrorCode CSimdTranslatorLoomC::LoadHandleInputChannel(uint8_t, const CShaderInstruction&, uint32_t, IL_REGISTER_TYPE, uint32_t,
                                                       CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::LoadHandleInputChannel is not built");
}

ErrorCode CSimdTranslatorLoomC::EmitKind58Op1203(uint32_t, IL_REGISTER_TYPE, uint32_t, CIRInstructionList&, uint32_t, uint32_t)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::EmitKind58Op1203 is not built");
}

ErrorCode CSimdTranslatorLoomC::EmitAlu678(CIRInstructionList&, uint32_t)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::EmitAlu678 is not built");
}

ErrorCode CSimdTranslatorLoomC::LoadTemporaryRegisterChannel(uint8_t, const CShaderInstruction&, uint32_t, uint32_t,
                                                             CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::LoadTemporaryRegisterChannel is not built");
}

ErrorCode CSimdTranslatorLoomC::StoreTemporaryRegisterChannel(uint8_t&, const CShaderInstruction&, uint32_t, IL_REGISTER_TYPE,
                                                              uint32_t, uint32_t, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::StoreTemporaryRegisterChannel is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateOp58(const CShaderInstruction&, CIRInstructionList&, IR_OPCODE)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateOp58 is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateOp59(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateOp59 is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateOp69(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateOp69 is not built");
}

void CSimdTranslatorLoomC::BindSpecialRegister(CTemporary&, uint32_t)
{
    // UNBUILT: the operations of the LoomC class
    FailUnbuilt(*this, "CSimdTranslatorLoomC::BindSpecialRegister is not built");
}

ErrorCode CSimdTranslatorLoomD::TranslateMultisampleLoadPair(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: LoomD's two-message multisample load (needs the message payload builders of the first SIMD level)
    return TARN_FAIL("CSimdTranslatorLoomD::TranslateMultisampleLoadPair is not built");
}

ErrorCode CSimdTranslatorLoomD::TranslateLoadStatus(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: LoomD's access-status messages of typed, raw and structured loads (needs the message payload builders)
    return TARN_FAIL("CSimdTranslatorLoomD::TranslateLoadStatus is not built");
}

ErrorCode CSimdTranslatorLoomD::TranslateCheckAccessMapped(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: LoomD's access-mapped check (the flag read of the status refuses its result at every width)
    return TARN_FAIL("CSimdTranslatorLoomD::TranslateCheckAccessMapped is not built");
}

} // namespace TARN
