/*
 * Converts between 32-bit floats, 16-bit halves and 8-bit vector floats by shifting mantissas and
 * rebiasing exponents in their bit patterns. HalfMagnitude truncates; the toward-zero variant
 * corrects its overflow, and the nearest-even one borrows it for NaN, infinity and overflow.
 * Packing a vector float is exact or refused: the candidate byte is unpacked again and compared
 * with the input.
 */
#include "support/float_formats.h"

#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cFloatImplicitOne = 1u << g_cFloatMantissaBits;

constexpr uint32_t g_cHalfSignBit = 0x8000;
constexpr uint32_t g_cHalfExponentMask = 0x7C00;
constexpr uint32_t g_cHalfMantissaMask = 0x03FF;
constexpr uint32_t g_cHalfQuietBit = 0x0200;
constexpr int g_cHalfMantissaBits = 10;
constexpr int g_cHalfExponentBias = 15;
constexpr int g_cHalfMinExponent = 1 - g_cHalfExponentBias;
constexpr int g_cHalfDroppedBits = g_cFloatMantissaBits - g_cHalfMantissaBits;

constexpr uint32_t g_cVectorSignBit = 0x80;
// Four mantissa bits are kept, so the value doubles every 0x10 codes: 0x10 is 0.25, 0x20 is 0.5.
constexpr int g_cVectorDroppedBits = g_cFloatMantissaBits - 4;
/// The float that a vector float's magnitude counts up from. Magnitude 0 itself means zero.
constexpr uint32_t g_cVectorOrigin = std::bit_cast<uint32_t>(0.125f);

// Drops the extra mantissa bits without rounding, yet turns a finite value of 65536 or more into
// infinity. The sign is left to the caller.
uint32_t HalfMagnitude(uint32_t bits)
{
    const uint32_t mantissa = bits & g_cFloatMantissaMask;
    const uint32_t keptMantissa = mantissa >> g_cHalfDroppedBits;
    // A NaN whose payload lies wholly in the dropped bits must not turn into an infinity.
    if (ClassifyFloatBits(bits) == FLOAT_CLASS::NOT_A_NUMBER)
        return g_cHalfExponentMask | (keptMantissa ? keptMantissa : g_cHalfQuietBit);

    const int exponent = static_cast<int>((bits & g_cFloatExponentMask) >> g_cFloatMantissaBits) - g_cFloatExponentBias;
    if (exponent > g_cHalfExponentBias)
        return g_cHalfExponentMask;
    if (exponent >= g_cHalfMinExponent)
        return (exponent + g_cHalfExponentBias) << g_cHalfMantissaBits | keptMantissa;
    // The implicit one becomes an explicit bit and moves down with the exponent: 2^-24 is shifted
    // by 23 and leaves 1, the smallest denormal.
    if (exponent >= g_cHalfMinExponent - g_cHalfMantissaBits)
        return (g_cFloatImplicitOne | mantissa) >> (g_cHalfDroppedBits + g_cHalfMinExponent - exponent);
    return 0;
}

float UnpackVectorFloatByte(uint8_t packed)
{
    const uint32_t sign = packed & g_cVectorSignBit ? g_cFloatSignBit : 0;
    const uint32_t magnitude = packed & ~g_cVectorSignBit;
    // The sum carries from mantissa into exponent: 0x30 gives 0x3F800000, which is 1.0, and 0x7F
    // gives 31.0.
    return std::bit_cast<float>(sign | (magnitude ? g_cVectorOrigin + (magnitude << g_cVectorDroppedBits) : 0));
}

} // namespace

// Without the sign, bit patterns sort by class, so each test relies on the ones above it having
// failed.
FLOAT_CLASS ClassifyFloatBits(uint32_t bits)
{
    using enum FLOAT_CLASS;
    const bool negative = bits & g_cFloatSignBit;
    const uint32_t magnitude = bits & ~g_cFloatSignBit;
    if (magnitude > g_cFloatExponentMask)
        return NOT_A_NUMBER;
    if (magnitude == g_cFloatExponentMask)
        return negative ? NEGATIVE_INFINITY : POSITIVE_INFINITY;
    if (magnitude > g_cFloatMantissaMask)
        return negative ? NEGATIVE_NORMAL : POSITIVE_NORMAL;
    if (magnitude > 0)
        return negative ? NEGATIVE_DENORMAL : POSITIVE_DENORMAL;
    return negative ? NEGATIVE_ZERO : POSITIVE_ZERO;
}

uint32_t HalfToFloatBits(uint16_t half)
{
    const uint32_t sign = half & g_cHalfSignBit ? g_cFloatSignBit : 0;
    uint32_t magnitude = half & ~g_cHalfSignBit;
    // Zero has no leading one, so the loop below would never end on it.
    if (magnitude == 0)
        return sign;
    if (magnitude >= g_cHalfExponentMask)
        return sign | g_cFloatExponentMask | magnitude << g_cHalfDroppedBits;

    // A denormal is shifted up until its leading one lands in the exponent field.
    uint32_t rebias = g_cFloatExponentBias - g_cHalfExponentBias;
    // For half 0x0001, ten shifts reach 0x0400 and lower the rebias from 112 to 102, which gives
    // 2^-24.
    for (; magnitude <= g_cHalfMantissaMask; magnitude <<= 1)
        --rebias;
    return sign | ((magnitude << g_cHalfDroppedBits) + (rebias << g_cFloatMantissaBits));
}

uint16_t FloatToHalfBits(uint32_t bits)
{
    return static_cast<uint16_t>((bits & g_cFloatSignBit ? g_cHalfSignBit : 0) | HalfMagnitude(bits));
}

uint16_t FloatToHalfBitsTowardZero(uint32_t bits)
{
    const uint16_t half = FloatToHalfBits(bits);
    const FLOAT_CLASS kind = ClassifyFloatBits(bits);
    const bool isFinite =
        kind != FLOAT_CLASS::NOT_A_NUMBER && kind != FLOAT_CLASS::POSITIVE_INFINITY && kind != FLOAT_CLASS::NEGATIVE_INFINITY;
    // Truncation already rounds toward zero except on overflow, where the largest finite half,
    // 0x7BFF or 65504, replaces infinity.
    if (isFinite && (half & ~g_cHalfSignBit) == g_cHalfExponentMask)
        return static_cast<uint16_t>((half & g_cHalfSignBit) | (g_cHalfExponentMask - 1));
    return half;
}

uint16_t FloatToHalfBitsNearestEven(uint32_t bits)
{
    const uint32_t sign = bits & g_cFloatSignBit ? g_cHalfSignBit : 0;
    const int exponent = static_cast<int>((bits & g_cFloatExponentMask) >> g_cFloatMantissaBits) - g_cFloatExponentBias;
    if (ClassifyFloatBits(bits) == FLOAT_CLASS::NOT_A_NUMBER || exponent > g_cHalfExponentBias)
        return static_cast<uint16_t>(sign | HalfMagnitude(bits));
    // Below the smallest normal half the value is shifted further, down to half of the smallest denormal, which still
    // rounds up when anything lies above it.
    const uint32_t significand = g_cFloatImplicitOne | (bits & g_cFloatMantissaMask);
    const int lowestRounded = g_cHalfMinExponent - g_cHalfMantissaBits - 1;
    // Less than half the smallest denormal becomes a signed zero. Float denormals, which have no
    // implicit one, leave here too.
    if (exponent < lowestRounded)
        return static_cast<uint16_t>(sign);
    const bool isNormal = exponent >= g_cHalfMinExponent;
    const int shift = g_cHalfDroppedBits + (isNormal ? 0 : g_cHalfMinExponent - exponent);
    uint32_t magnitude = significand >> shift;
    // A normal result trades the implicit one for an exponent field; a denormal keeps it as a
    // mantissa bit.
    if (isNormal)
        magnitude =
            static_cast<uint32_t>(exponent + g_cHalfExponentBias) << g_cHalfMantissaBits | (magnitude & g_cHalfMantissaMask);
    // 65520.0 drops exactly half from the odd magnitude 0x7BFF, so it goes up to 0x7C00, infinity;
    // 2^-25 ties at magnitude 0 and stays zero.
    const uint32_t dropped = significand & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    // A carry out of the mantissa raises the exponent, up to infinity.
    if (dropped > halfway || (dropped == halfway && (magnitude & 1) != 0))
        ++magnitude;
    return static_cast<uint16_t>(sign | magnitude);
}

bool PackVectorFloatByte(uint8_t& packed, float value)
{
    const auto bits = std::bit_cast<uint32_t>(value);
    const uint32_t magnitude = bits & ~g_cFloatSignBit;
    // A magnitude below 0.125 wraps around here and a large one overflows the byte; the round trip
    // below rejects both. It also refuses 0.125 itself, whose code 0 unpacks as zero.
    const uint32_t code = magnitude ? (magnitude - g_cVectorOrigin) >> g_cVectorDroppedBits : 0;
    const auto candidate = static_cast<uint8_t>((bits & g_cFloatSignBit ? g_cVectorSignBit : 0) | code);

    const bool representable = std::bit_cast<uint32_t>(UnpackVectorFloatByte(candidate)) == bits;
    packed = representable ? candidate : 0;
    return representable;
}

bool PackVectorFloatImmediate(uint32_t& packed, const std::array<float, 4>& values)
{
    uint32_t word = 0;
    for (uint32_t channel = 0; channel < values.size(); ++channel)
    {
        uint8_t byte = 0;
        if (!PackVectorFloatByte(byte, values[channel]))
            return false;
        word |= uint32_t{byte} << 8 * channel;
    }
    // Written last, so a refused channel leaves the caller's word as it was.
    packed = word;
    return true;
}

std::array<float, 4> UnpackVectorFloatImmediate(uint32_t packed)
{
    std::array<float, 4> values{};
    for (uint32_t channel = 0; channel < values.size(); ++channel)
        values[channel] = UnpackVectorFloatByte(static_cast<uint8_t>(packed >> 8 * channel));
    return values;
}

} // namespace TARN
