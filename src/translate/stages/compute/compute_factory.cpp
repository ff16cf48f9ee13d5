// The compute stage layer of the target's render core family.
#include "translate/initialized_object.h"
#include "translate/stages/compute/compute_translator_loom_d.h"
#include "translate/stages/stage_translators.h"

namespace TARN
{

// The family alone picks the class; the other arguments are handed on unchanged, and the result of
// making the object is returned as it is.
ErrorCode CreateComputeShaderTranslator(CRefPtr<CComputeShaderTranslator>& made, const SHardwareWorkarounds& workarounds,
                                        const PLATFORM_STR& platform, uint32_t simdWidth, CComputeShader& shader,
                                        uint32_t computeState, CSimdRegisterMapCompute& registerMap, CNativeKernel& kernel)
{
    // Drops what the caller's reference held, so that an unsupported family leaves null there and
    // not an earlier translator.
    made = nullptr;
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
        return MakeInitialized<CComputeShaderTranslatorLoomA>(made, workarounds, platform, simdWidth, shader, computeState,
                                                              registerMap, kernel);
    case RENDER_CORE_FAMILY::LOOM_B:
        return MakeInitialized<CComputeShaderTranslatorLoomB>(made, workarounds, platform, simdWidth, shader, computeState,
                                                              registerMap, kernel);
    // Two families share one class, so code in it that must tell them apart has to look at the
    // platform.
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::NEWEST:
        return MakeInitialized<CComputeShaderTranslatorLoomC>(made, workarounds, platform, simdWidth, shader, computeState,
                                                              registerMap, kernel);
    case RENDER_CORE_FAMILY::LOOM_D:
        return MakeInitialized<CComputeShaderTranslatorLoomD>(made, workarounds, platform, simdWidth, shader, computeState,
                                                              registerMap, kernel);
    // A new family without a case ends here when a shader is translated, and because of this
    // default a compiler's usual switch warning does not point out the gap.
    default: return TARN_FAIL("the render core family has no compute stage layer");
    }
}

} // namespace TARN
