/*
 * Picks the SIMD translator class by the platform's render core family and passes the caller's
 * arguments on to MakeInitialized, whose error code becomes the result.
 */
#include "translate/simd/simd_translator_factory.h"

#include "translate/initialized_object.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

namespace TARN
{

ErrorCode CreateSimdTranslator(CRefPtr<CSimdTranslator>& made, const SHardwareWorkarounds& workarounds,
                               const PLATFORM_STR& platform, uint32_t simdWidth, SHADER_TYPE stage, CInstructionTranslator& owner,
                               CSimdRegisterMap& registerMap)
{
    // Cleared before the switch, so a family that reaches the default leaves a null reference and
    // not a translator from an earlier call.
    made = nullptr;
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
        return MakeInitialized<CSimdTranslatorLoomA>(made, workarounds, platform, simdWidth, stage, &owner, registerMap);
    case RENDER_CORE_FAMILY::LOOM_B:
        return MakeInitialized<CSimdTranslatorLoomB>(made, workarounds, platform, simdWidth, stage, &owner, registerMap);
    // Both families share one class, so a change to CSimdTranslatorLoomC reaches NEWEST too.
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::NEWEST:
        return MakeInitialized<CSimdTranslatorLoomC>(made, workarounds, platform, simdWidth, stage, &owner, registerMap);
    case RENDER_CORE_FAMILY::LOOM_D:
        return MakeInitialized<CSimdTranslatorLoomD>(made, workarounds, platform, simdWidth, stage, &owner, registerMap);
    default: return TARN_FAIL("the family has no SIMD path");
    }
}

} // namespace TARN
