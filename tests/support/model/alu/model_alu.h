// The canonical NaN that the model's ALU writes in place of any NaN result of a single.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace TARN
{

/// The canonical NaN of single results.
inline constexpr uint32_t g_cResultNan = 0x7FFFFFFF;

inline float CanonicalNan(float value)
{
    return std::isnan(value) ? std::bit_cast<float>(g_cResultNan) : value;
}

} // namespace TARN
