/*
 * Chooses the vec4 translator class by the render core family and makes it through
 * MakeInitialized, whose status goes straight back to the caller. A family without a case of its
 * own ends in a failure.
 */
#include "translate/initialized_object.h"
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

namespace TARN
{

ErrorCode CreateVec4Translator(CRefPtr<CVec4Translator>& made, const SHardwareWorkarounds& workarounds, uint32_t executionWidth,
                               const PLATFORM_STR& platform, SHADER_TYPE stage, CInstructionTranslator& owner,
                               CVec4RegisterMap& registerMap)
{
    // Cleared first, because the default case assigns nothing and would otherwise leave the
    // caller's earlier object in place beside the error.
    made = nullptr;
    switch (platform.renderCoreFamily)
    {
    // Only the later generations carry the stage in their memory messages.
    case RENDER_CORE_FAMILY::LOOM_A:
        return MakeInitialized<CVec4TranslatorLoomA>(made, workarounds, platform, executionWidth, owner, registerMap);
    case RENDER_CORE_FAMILY::LOOM_B:
        return MakeInitialized<CVec4TranslatorLoomB>(made, workarounds, platform, executionWidth, stage, owner, registerMap);
    case RENDER_CORE_FAMILY::LOOM_C:
    // NEWEST has no class of its own and shares LoomC's.
    case RENDER_CORE_FAMILY::NEWEST:
        return MakeInitialized<CVec4TranslatorLoomC>(made, workarounds, platform, executionWidth, stage, owner, registerMap);
    case RENDER_CORE_FAMILY::LOOM_D:
        return MakeInitialized<CVec4TranslatorLoomD>(made, workarounds, platform, executionWidth, stage, owner, registerMap);
    default: return TARN_FAIL("the family has no vec4 path");
    }
}

} // namespace TARN
