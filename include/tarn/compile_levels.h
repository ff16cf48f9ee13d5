// How hard a compile works, and at which SIMD widths.
#pragma once

#include <cstdint>

namespace TARN
{

enum class OPTIMIZER_LEVEL : uint32_t
{
    LEVEL_0 = 0,
    LEVEL_1 = 1,
    LEVEL_2 = 2,
    LEVEL_3 = 3,
};

/// The widths at which a pixel shader is compiled.
enum class SIMD_LEVEL : uint32_t
{
    ALL_WIDTHS = 0, ///< any value without a name means the same
    SIMD8_ONLY = 1,
    WIDE_ONLY = 2, ///< SIMD16 and SIMD32; the compile fails when neither can be had
};

} // namespace TARN
