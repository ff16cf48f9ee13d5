// Making the SIMD-path translator of a platform.
#pragma once

#include "support/ref_counted.h"
#include "support/status.h"

#include <tarn/platform.h>
#include <tarn/shader_type.h>

#include <cstdint>

namespace TARN
{

class CInstructionTranslator;
class CSimdRegisterMap;
class CSimdTranslator;
struct SHardwareWorkarounds;

/// The SIMD-path translator of the platform's render core family for one stage, with one reference, initialized. `owner`
/// is the stage layer that answers the stage questions. A family without a SIMD path gives "failed".
[[nodiscard]] ErrorCode CreateSimdTranslator(CRefPtr<CSimdTranslator>& made, const SHardwareWorkarounds& workarounds,
                                             const PLATFORM_STR& platform, uint32_t simdWidth, SHADER_TYPE stage,
                                             CInstructionTranslator& owner, CSimdRegisterMap& registerMap);

} // namespace TARN
