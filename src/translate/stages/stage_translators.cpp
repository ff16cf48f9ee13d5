/*
 * Answers a request for a pixel stage layer with a failure status, after clearing `made` so that
 * no earlier translator stays referenced.
 */
#include "translate/stages/stage_translators.h"

namespace TARN
{

ErrorCode CreatePixelShaderTranslator(CRefPtr<CInstructionTranslator>& made, const SHardwareWorkarounds&, const PLATFORM_STR&,
                                      uint32_t, CPixelShader&, const SPixelShaderInputState&, CSimdRegisterMapPixel&)
{
    made = nullptr;
    return TARN_FAIL("no pixel stage layer is built"); // UNBUILT: the pixel stage layers
}

} // namespace TARN
