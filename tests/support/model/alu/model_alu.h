// The canonical NaNs that the model's ALU writes in place of any NaN result of its arithmetic on singles and doubles.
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

/// The canonical NaN of double results: the single's pattern widened, every bit but the sign set.
inline constexpr uint64_t g_cResultDoubleNan = 0x7FFFFFFFFFFFFFFF;

inline double CanonicalNan(double value)
{
    return std::isnan(value) ? std::bit_cast<double>(g_cResultDoubleNan) : value;
}

} // namespace TARN
