// The stage layers that the pixel and compute compile drivers create, one for each SIMD width that they compile.
//
// Each factory makes the layer of the target's render core family, adds the first reference and runs `Initialize`, which
// also creates the layer's SIMD-path translator. A family that the stage doesn't serve gives "failed"; a refused
// allocation gives "out of memory". On failure `made` is left empty.
#pragma once

#include "translate/stages/compute/compute_translator.h"
#include "translate/translator.h"

namespace TARN
{

class CComputeShader;
class CNativeKernel;
class CPixelShader;
class CSimdRegisterMapCompute;
class CSimdRegisterMapPixel;

/// The pixel stage layer. The optimizer made for the width takes it over.
[[nodiscard]] ErrorCode CreatePixelShaderTranslator(CRefPtr<CInstructionTranslator>& made,
                                                    const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                    uint32_t simdWidth, CPixelShader& shader,
                                                    const SPixelShaderInputState& inputState, CSimdRegisterMapPixel& registerMap);

/// The compute stage layer. `computeState` is the client option word that the compute driver hands on; the kernel is the
/// one that the compute driver fills.
[[nodiscard]] ErrorCode CreateComputeShaderTranslator(CRefPtr<CComputeShaderTranslator>& made,
                                                      const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                      uint32_t simdWidth, CComputeShader& shader, uint32_t computeState,
                                                      CSimdRegisterMapCompute& registerMap, CNativeKernel& kernel);

} // namespace TARN
