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

} // namespace TARN
