#include "translate/stages/stage_translators.h"

namespace TARN
{

ErrorCode CreateComputeShaderTranslator(CRefPtr<CComputeShaderTranslator>& made, const SHardwareWorkarounds&, const PLATFORM_STR&,
                                        uint32_t, CComputeShader&, uint32_t, CSimdRegisterMapCompute&, CNativeKernel&)
{
    made = nullptr;
    return TARN_FAIL("no compute stage layer is built"); // UNBUILT: the compute stage layers
}

} // namespace TARN
