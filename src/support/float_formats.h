// The GPU's floating-point formats: the fields and classes of 32-bit floats, 16-bit floats, and the 8-bit floats of
// packed vector immediates.
#pragma once

#include <array>
#include <cstdint>

namespace TARN
{

inline constexpr uint32_t g_cFloatSignBit = 0x80000000;
inline constexpr uint32_t g_cFloatOne = 0x3F800000;
inline constexpr uint32_t g_cFloatMinusOne = g_cFloatSignBit | g_cFloatOne;
inline constexpr uint32_t g_cFloatExponentMask = 0x7F800000;
inline constexpr uint32_t g_cFloatMantissaMask = 0x007FFFFF;
inline constexpr int g_cFloatMantissaBits = 23;
inline constexpr int g_cFloatExponentBias = 127;

/// The NaNs that the GPU produces.
inline constexpr uint32_t g_cGpuFloatNaN = 0x7FFFFFFF;
inline constexpr uint16_t g_cGpuHalfNaN = 0x7FFF;

enum class FLOAT_CLASS : uint8_t
{
    NEGATIVE_INFINITY,
    NEGATIVE_NORMAL,
    NEGATIVE_DENORMAL,
    NEGATIVE_ZERO,
    POSITIVE_ZERO,
    POSITIVE_DENORMAL,
    POSITIVE_NORMAL,
    POSITIVE_INFINITY,
    NOT_A_NUMBER,
};

FLOAT_CLASS ClassifyFloatBits(uint32_t bits);

/// Of either sign.
constexpr bool IsFloatZero(uint32_t bits)
{
    return (bits & ~g_cFloatSignBit) == 0;
}

/// A denormal becomes the zero of its sign.
constexpr uint32_t FlushDenormalBits(uint32_t bits)
{
    return (bits & g_cFloatExponentMask) == 0 ? bits & g_cFloatSignBit : bits;
}

/// Exact; a NaN keeps its sign and payload.
uint32_t HalfToFloatBits(uint16_t half);
/// Truncates toward zero, except that magnitudes from 65536 up become infinity. A NaN stays one.
uint16_t FloatToHalfBits(uint32_t bits);
/// Rounds toward zero: as FloatToHalfBits, but a finite value too large for a half becomes the largest half.
uint16_t FloatToHalfBitsTowardZero(uint32_t bits);
/// Rounds to the nearest half, a tie to the even one; from 65520 up a magnitude becomes infinity. A NaN stays one.
uint16_t FloatToHalfBitsNearestEven(uint32_t bits);

/// A vector float is a byte: sign, three exponent bits, four mantissa bits. False when `value` has no such form.
bool PackVectorFloatByte(uint8_t& packed, float value);
/// Channel 0 goes into the low byte. False, with `packed` untouched, unless all four can be represented.
[[nodiscard]] bool PackVectorFloatImmediate(uint32_t& packed, const std::array<float, 4>& values);
std::array<float, 4> UnpackVectorFloatImmediate(uint32_t packed);

} // namespace TARN
