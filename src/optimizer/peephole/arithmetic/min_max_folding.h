// The minimum or maximum of two 32-bit constants as a minimum or maximum opcode orders them: floats as the GPU compares
// them (denormals count as zeros, a NaN loses, -0 is below +0), integers signed or unsigned in their own width.
#pragma once

#include "ir/opcode.h"

#include <cstdint>
#include <optional>

namespace TARN
{

/// The result of the opcode, one of the SIMD or vec4 minimums and maximums, on `a` and `b`; nothing for another opcode.
std::optional<uint32_t> FoldMinMaxConstants(IR_OPCODE opcode, uint32_t a, uint32_t b);

} // namespace TARN
