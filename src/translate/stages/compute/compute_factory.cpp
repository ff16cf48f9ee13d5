// The compute stage layer of the target's render core family.
#include "translate/stages/stage_translators.h"

namespace TARN
{

ErrorCode CreateComputeShaderTranslator(CRefPtr<CComputeShaderTranslator>& made, const SHardwareWorkarounds& workarounds,
                                        const PLATFORM_STR& platform, uint32_t simdWidth, CComputeShader& shader,
                                        uint32_t computeState, CSimdRegisterMapCompute& registerMap, CNativeKernel& kernel)
{
    made = nullptr;
    CRefPtr<CComputeShaderTranslator> layer;
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
        layer =
            MakeRef<CComputeShaderTranslatorLoomA>(workarounds, platform, simdWidth, shader, computeState, registerMap, kernel);
        break;
    case RENDER_CORE_FAMILY::LOOM_B:
        layer =
            MakeRef<CComputeShaderTranslatorLoomB>(workarounds, platform, simdWidth, shader, computeState, registerMap, kernel);
        break;
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::NEWEST:
        layer =
            MakeRef<CComputeShaderTranslatorLoomC>(workarounds, platform, simdWidth, shader, computeState, registerMap, kernel);
        break;
    case RENDER_CORE_FAMILY::LOOM_D:
        layer =
            MakeRef<CComputeShaderTranslatorLoomD>(workarounds, platform, simdWidth, shader, computeState, registerMap, kernel);
        break;
    default: return TARN_FAIL("the render core family has no compute stage layer");
    }
    TARN_TRY_ALLOC(layer);
    TARN_TRY(layer->Initialize());
    made = std::move(layer);
    return ErrorCode::Ok();
}

} // namespace TARN
