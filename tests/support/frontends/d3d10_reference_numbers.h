// The arithmetic of the reference of Direct3D 10 and later token streams that is more than one operator: conversions with
// their out-of-range rules, half floats, bit fields and scans, and the minimum and maximum that give way to a NaN.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace TARN::Test::D3D10Reference
{

constexpr uint32_t g_cAllBits = 0xFFFFFFFF;

inline float AsFloat(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}
inline uint32_t AsBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}
inline double AsDouble(uint32_t low, uint32_t high)
{
    return std::bit_cast<double>(static_cast<uint64_t>(high) << 32 | low);
}

inline uint32_t FloatToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return 0x7FFFFFFF;
    if (value <= -2147483648.0f)
        return 0x80000000;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

inline uint32_t FloatToUnsigned(float value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= 4294967296.0f)
        return g_cAllBits;
    return static_cast<uint32_t>(value);
}

inline uint32_t DoubleToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return 0x7FFFFFFF;
    if (value <= -2147483649.0)
        return 0x80000000;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

inline uint32_t DoubleToUnsigned(double value)
{
    if (std::isnan(value) || value <= -1.0)
        return 0;
    if (value >= 4294967296.0)
        return g_cAllBits;
    return value < 0 ? 0 : static_cast<uint32_t>(value);
}

/// The half float of a single, its low 16 bits; rounded toward zero, as the conversion of the token stream rounds.
inline uint32_t FloatToHalf(uint32_t bits)
{
    const uint32_t sign = (bits >> 16) & 0x8000;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF)
        return mantissa != 0 ? 0x7FFF : sign | 0x7C00;
    const int32_t halfExponent = static_cast<int32_t>(exponent) - 127 + 15;
    if (halfExponent >= 31)
        return sign | 0x7BFF;
    if (halfExponent <= 0)
    {
        if (halfExponent < -10)
            return sign;
        const uint32_t full = mantissa | 0x800000;
        return sign | (full >> (14 - halfExponent));
    }
    return sign | static_cast<uint32_t>(halfExponent) << 10 | mantissa >> 13;
}

inline uint32_t HalfToFloat(uint32_t half)
{
    const uint32_t sign = (half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    if (exponent == 0x1F)
        return sign | 0x7F800000 | mantissa << 13;
    if (exponent == 0)
    {
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign | AsBits(magnitude);
    }
    return sign | (exponent + 112) << 23 | mantissa << 13;
}

inline uint32_t FirstBitHigh(uint32_t value)
{
    return value == 0 ? g_cAllBits : static_cast<uint32_t>(std::countl_zero(value));
}

inline uint32_t FirstBitLow(uint32_t value)
{
    return value == 0 ? g_cAllBits : static_cast<uint32_t>(std::countr_zero(value));
}

inline uint32_t FirstBitSignedHigh(uint32_t value)
{
    return FirstBitHigh(static_cast<int32_t>(value) < 0 ? ~value : value);
}

inline uint32_t ExtractBits(uint32_t widthWord, uint32_t offsetWord, uint32_t value, bool isSigned)
{
    const uint32_t width = widthWord & 31;
    const uint32_t offset = offsetWord & 31;
    if (width == 0)
        return 0;
    if (width + offset < 32)
    {
        const uint32_t shifted = value << (32 - width - offset);
        return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(shifted) >> (32 - width)) : shifted >> (32 - width);
    }
    return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(value) >> offset) : value >> offset;
}

inline uint32_t InsertBits(uint32_t widthWord, uint32_t offsetWord, uint32_t insert, uint32_t base)
{
    const uint32_t width = widthWord & 31;
    const uint32_t offset = offsetWord & 31;
    const uint32_t field = static_cast<uint32_t>(((uint64_t{1} << width) - 1) << offset);
    return ((insert << offset) & field) | (base & ~field);
}

/// Whether the minimum is the first operand, of floats or of doubles: a NaN gives way to the other operand (of two NaNs the
/// second is taken), and -0 counts as less than +0.
template <typename Real>
bool MinimumTakesFirst(Real a, Real b)
{
    if (std::isnan(a) || std::isnan(b))
        return !std::isnan(a);
    if (a == 0 && b == 0)
        return std::signbit(a);
    return !(b < a);
}

template <typename Real>
bool MaximumTakesFirst(Real a, Real b)
{
    if (std::isnan(a) || std::isnan(b))
        return !std::isnan(a);
    if (a == 0 && b == 0)
        return !std::signbit(a);
    return !(b > a);
}

inline double DoubleMinimumOf(double a, double b)
{
    return MinimumTakesFirst(a, b) ? a : b;
}

inline double DoubleMaximumOf(double a, double b)
{
    return MaximumTakesFirst(a, b) ? a : b;
}

inline uint32_t Truth(bool value)
{
    return value ? g_cAllBits : 0;
}

} // namespace TARN::Test::D3D10Reference
