// The operations of the SIMD translator classes that are not built yet. Each returns "failed". Whoever
// builds one removes it here and defines it in a file of its group.
#include "translate/simd/loom_d/simd_translator_loom_d.h"

namespace TARN
{

ErrorCode CSimdTranslatorEx::TranslateSampleByHalves(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the second SIMD level
    return TARN_FAIL("CSimdTranslatorEx::TranslateSampleByHalves is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateDoubleDivide(const CShaderInstruction&, CIRInstructionList&, IR_OPCODE)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateDoubleDivide is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateIeeeDivide(const CShaderInstruction&, CIRInstructionList&, IR_OPCODE)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateIeeeDivide is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateIeeeSquareRoot(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateIeeeSquareRoot is not built");
}

ErrorCode CSimdTranslatorLoomC::TranslateDoubleSquareRoot(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the operations of the LoomC class
    return TARN_FAIL("CSimdTranslatorLoomC::TranslateDoubleSquareRoot is not built");
}

} // namespace TARN
