// The operations of the vec4 translator classes that are not built yet. Each fails: an operation with a status returns
// "failed", any other gives the answer of something that it doesn't serve. Whoever builds one removes it here and
// defines it in a file of its group.
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

namespace TARN
{

ErrorCode CVec4TranslatorLoomB::TranslateTypedLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateTypedLoad is not built");
}

ErrorCode CVec4TranslatorLoomB::BuildMultisampleAddress(const CShaderInstruction&, uint32_t, uint32_t, bool, bool, uint32_t,
                                                        uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::BuildMultisampleAddress is not built");
}

} // namespace TARN
