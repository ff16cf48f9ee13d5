#include "translate/simd/simd_translator.h"

namespace TARN
{

ErrorCode CreateSimdTranslator(CRefPtr<CSimdTranslator>& made, const SHardwareWorkarounds&, const PLATFORM_STR&, uint32_t,
                               SHADER_TYPE, CInstructionTranslator&, CSimdRegisterMap&)
{
    made = nullptr;
    return TARN_FAIL("no SIMD-path translator class is built"); // UNBUILT: the SIMD-path translator classes of the generations
}

} // namespace TARN
