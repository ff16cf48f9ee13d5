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
/// The least magnitude of a normal 32-bit float: every smaller non-zero one is a denormal.
inline constexpr uint32_t g_cFloatLeastNormal = 0x00800000;
inline constexpr int g_cFloatMantissaBits = 23;
inline constexpr int g_cFloatExponentBias = 127;

/// A 64-bit float has 52 mantissa bits and an 11-bit exponent; the largest exponent is that of infinities and NaNs.
inline constexpr uint32_t g_cDoubleMantissaBits = 52;
inline constexpr uint32_t g_cDoubleExponentBias = 0x3FF;
inline constexpr uint32_t g_cDoubleMaximumExponent = 0x7FF;
/// Its high word holds the sign, the exponent and the top 20 bits of the mantissa, so that most 64-bit sequences take a
/// value apart, and build one, in that word alone. The high words of 1.0, of one half, of infinity, of the smallest normal
/// value (2^-1022) and of 2^52 go with a low word of 0.
inline constexpr uint32_t g_cDoubleHighSignBit = g_cFloatSignBit;
inline constexpr uint32_t g_cDoubleHighExponentMask = 0x7FF00000;
inline constexpr uint32_t g_cDoubleHighMantissaMask = 0x000FFFFF;
inline constexpr uint32_t g_cDoubleHighExponentShift = 20;
inline constexpr uint32_t g_cDoubleOneHigh = 0x3FF00000;
inline constexpr uint32_t g_cDoubleHalfHigh = 0x3FE00000;
inline constexpr uint32_t g_cDoubleInfinityHigh = g_cDoubleHighExponentMask;
inline constexpr uint32_t g_cDoubleSmallestNormalHigh = 0x00100000;
inline constexpr uint32_t g_cDoubleTwoTo52High = 0x43300000;

/// The bits of the 64-bit float whose high word is `high` and whose low word is 0.
constexpr uint64_t DoubleBitsOfHigh(uint32_t high)
{
    return uint64_t{high} << 32;
}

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

/// A normal number of either sign: not a zero, a denormal, an infinity or a NaN.
inline bool IsFloatNormal(uint32_t bits)
{
    const FLOAT_CLASS kind = ClassifyFloatBits(bits);
    return kind == FLOAT_CLASS::NEGATIVE_NORMAL || kind == FLOAT_CLASS::POSITIVE_NORMAL;
}

/// Of either sign.
constexpr bool IsFloatZero(uint32_t bits)
{
    return (bits & ~g_cFloatSignBit) == 0;
}

/// The exponent of all ones that infinities and NaNs have.
constexpr bool IsFloatInfinityOrNaN(uint32_t bits)
{
    return (bits & g_cFloatExponentMask) == g_cFloatExponentMask;
}

constexpr bool IsFloatNaN(uint32_t bits)
{
    return IsFloatInfinityOrNaN(bits) && (bits & g_cFloatMantissaMask) != 0;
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
