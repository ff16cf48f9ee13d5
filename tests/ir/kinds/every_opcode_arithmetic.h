// The edge inputs of the opcode references, and the plain C++ arithmetic that they compute with.
#pragma once

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "ir/opcode_table.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace TARN
{

using enum IR_OPCODE;

inline constexpr uint32_t g_cLanes = 16;
inline constexpr uint32_t g_cVectorChannels = 4;

/// Zeros, denormals, infinities, NaN, the largest and smallest numbers, halves and plain numbers.
inline constexpr uint32_t g_cFloats[g_cLanes] = {0x00000000, 0x80000000, 0x3FC00000, 0xC0200000, 0x7F800000, 0xFF800000,
                                                 0x7FC00000, 0x00000100, 0x7149F2CA, 0xBF000000, 0x7F7FFFFF, 0x807FFFFF,
                                                 0x3F000000, 0x40E00000, 0xC0E00000, 0x4B800001};
/// The integer limits of every width and shift counts past 8, 16 and 32 bits.
inline constexpr uint32_t g_cIntegers[g_cLanes] = {0,          1,  0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 31,     32,   33,
                                                   0xFFFF8000, 16, 0x7FFF,     0xFFFFFF80, 0xFFFF,     0x7F80, 0x80, 64};
/// The integers again, without zero, and with -1 to divide the most negative number by.
inline constexpr uint32_t g_cDivisors[g_cLanes] = {3,          1,  0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 31,     32,   33,
                                                   0xFFFF8000, 16, 0x7FFF,     0xFFFFFF80, 0xFFFF,     0x7F80, 0x80, 0xFFFFFFFF};

/// The same for 64-bit lanes: zeros, denormals, infinities, NaN, the limits, halves, plain numbers and 2^53 + 1.
inline constexpr uint64_t g_cDoubles[g_cLanes] = {0x0000000000000000, 0x8000000000000000, 0x3FF8000000000000, 0xC004000000000000,
                                                  0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0x0000000000000100,
                                                  0x7E37E43C8800759C, 0xBFE0000000000000, 0x7FEFFFFFFFFFFFFF, 0x800FFFFFFFFFFFFF,
                                                  0x3FE0000000000000, 0x401C000000000000, 0xC01C000000000000, 0x4340000000000001};
/// The 64-bit and 32-bit integer limits, and shift counts past 32 and 64 bits.
inline constexpr uint64_t g_cLongs[g_cLanes] = {
    0,  1,          ~uint64_t{0}, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 31,        32, 33, 63, 64,
    65, 0xFFFFFFFF, 0x100000000,  0x80000000,         0xFFFFFFFF80000000, 0x7FFFFFFF};

/// Halves, two to a lane: zeros, denormals, infinities, NaN, the largest number, halves and plain numbers.
inline constexpr uint16_t g_cHalves[g_cLanes] = {0x0000, 0x8000, 0x3E00, 0xC100, 0x7C00, 0xFC00, 0x7E00, 0x0001,
                                                 0x7BFF, 0xB800, 0x3C00, 0x83FF, 0x3800, 0x4700, 0xC700, 0x5BFF};

/// Floats in and around -1 to 1, for the functions that have their domain there: the ends, the points where an
/// approximation changes its form (0.575 and next to it), values inside, and the edge inputs outside.
inline constexpr uint32_t g_cUnitRange[g_cLanes] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F133333, 0x3F19999A,
                                                    0xBF666666, 0x3E99999A, 0xBF000000, 0x3F7FFFFF, 0x40000000, 0x7FC00000,
                                                    0x7F800000, 0x00000100, 0xBF133334, 0x3F400000};

enum class INPUTS : uint8_t
{
    FLOATS,
    UNIT_RANGE,
    INTEGERS,
    DIVISORS,    ///< integers in source 0, divisors in source 1
    OFFSETS,     ///< integers, and in source 1 the byte offsets of dwords in the first two registers of source 0
    HALVES,      ///< two halves a lane
    BIT_NUMBERS, ///< integers, and in the reference's bit-number source the numbers of bits of a 16-bit word
    /// Integers, with a row pitch in source 0's dword 0, and in source 1 the columns and rows of four pixel groups (dwords
    /// 2 to 5) and a pixel mask (dword 7) that leaves one group out and has bits above its word 14.
    PIXEL_GROUPS,
};

inline constexpr uint32_t g_cRowPitch = 0x1400;
/// Columns in the low halves, rows in the high ones: within a tile, past it, the largest, and at its edge.
inline constexpr uint32_t g_cGroupPositions[] = {0x00C5013B, 0x00380007, 0xFFFFFFFF, 0x00010040};
inline constexpr uint32_t g_cGroupPositionDword = 2;
inline constexpr uint32_t g_cPixelMaskDword = 7;
inline constexpr uint32_t g_cPixelMask = 0x5A5AF0A1;

enum class RESULT : uint8_t
{
    EXACT,
    FLOAT,       ///< any NaN stands for NaN
    FLOAT_ULP_2, ///< a float within two units in the last place, or both NaN
    /// A float within 2^-21 of the value, or both NaN: for the approximations of functions whose values lie within +-pi,
    /// whose precision no description gives. The rational approximations of the inverse trigonometry, evaluated in singles,
    /// come within 3e-7 of the function over the whole domain.
    FLOAT_APPROXIMATE,
    HALVES, ///< two halves, each equal, or both NaN
};

inline float Flushed(uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
}

inline uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value);
}

inline double FlushedDouble(uint64_t bits)
{
    const double value = std::bit_cast<double>(bits);
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0, value) : value;
}

inline uint64_t DoubleBits(double value)
{
    return std::bit_cast<uint64_t>(std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0, value) : value);
}

inline bool IsDoubleNan(uint64_t bits)
{
    return std::isnan(std::bit_cast<double>(bits));
}

inline int32_t S32(uint32_t value)
{
    return static_cast<int32_t>(value);
}
inline int32_t S16(uint32_t value)
{
    return static_cast<int16_t>(value);
}
inline int32_t S8(uint32_t value)
{
    return static_cast<int8_t>(value);
}
inline uint32_t U16(uint32_t value)
{
    return value & 0xFFFF;
}
inline uint32_t U8(uint32_t value)
{
    return value & 0xFF;
}

/// Float to integer: toward zero, clamped to the range, NaN to zero.
inline uint32_t FloatToInteger(uint32_t bits, double low, double high)
{
    const float value = Flushed(bits);
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(static_cast<double>(value));
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmin(std::fmax(truncated, low), high)));
}

/// The GPU's maximum and minimum pick one of the operands as it stands: a number wins over NaN, +0 is above -0, and a
/// denormal compares as a zero of its sign.
inline uint32_t FloatMinMax(uint32_t a, uint32_t b, bool isMaximum)
{
    const float x = Flushed(a), y = Flushed(b);
    if (std::isnan(x))
        return b;
    if (std::isnan(y))
        return a;
    if (x == y)
    {
        const bool bothZeros = std::bit_cast<float>(a) == 0.0f && std::bit_cast<float>(b) == 0.0f;
        if (bothZeros && std::signbit(x) != std::signbit(y))
            return std::signbit(x) == isMaximum ? b : a;
        return isMaximum ? a : b;
    }
    return (x > y) == isMaximum ? a : b;
}

/// An integer of `bits` bits, signed or not, read from the low bits of a lane and widened to 32 bits.
template <uint32_t bits, bool isSigned>
uint32_t Widened(uint32_t value)
{
    if constexpr (bits == 32)
        return value;
    else if constexpr (isSigned)
        return static_cast<uint32_t>(static_cast<int32_t>(value << (32 - bits)) >> (32 - bits));
    else
        return value & ((1u << bits) - 1);
}

template <uint32_t sourceBits, bool isSigned>
uint32_t ConvertInteger(uint32_t a, uint32_t, uint32_t)
{
    return Widened<sourceBits, isSigned>(a);
}

template <uint32_t sourceBits, bool isSigned>
uint32_t IntegerToFloat(uint32_t a, uint32_t, uint32_t)
{
    const uint32_t value = Widened<sourceBits, isSigned>(a);
    return Bits(isSigned ? static_cast<float>(static_cast<int32_t>(value)) : static_cast<float>(value));
}

/// A number to half, rounding to nearest even; NaN stays a NaN.
inline uint32_t HalfOf(double value)
{
    const uint32_t sign = std::signbit(value) ? 0x8000 : 0;
    const double magnitude = std::fabs(value);
    if (std::isnan(magnitude))
        return sign | 0x7E00;
    if (magnitude >= 65520.0)
        return sign | 0x7C00;
    // Scaled so that the half's last place is a unit of the integer below, then rounded once.
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    const int lastPlace = std::max(exponent - 11, -24);
    const double scaled = std::nearbyint(std::ldexp(magnitude, -lastPlace));
    const double rounded = std::ldexp(scaled, lastPlace);
    if (rounded < std::ldexp(1.0, -14))
        return sign | static_cast<uint32_t>(std::ldexp(rounded, 24));
    int halfExponent = 0;
    const double fraction = std::frexp(rounded, &halfExponent);
    const auto mantissa = static_cast<uint32_t>(std::ldexp(fraction, 11)) & 0x3FF;
    return sign | static_cast<uint32_t>(halfExponent + 14) << 10 | mantissa;
}

/// Single to half: a denormal single counts as zero.
inline uint32_t FloatToHalf(uint32_t bits)
{
    return HalfOf(Flushed(bits));
}

inline uint32_t HalfToFloat(uint32_t half)
{
    const float sign = half & 0x8000 ? -1.0f : 1.0f;
    const uint32_t exponent = half >> 10 & 0x1F, mantissa = half & 0x3FF;
    if (exponent == 0x1F)
        return mantissa ? 0x7FC00000 : Bits(sign * std::numeric_limits<float>::infinity());
    if (exponent == 0)
        return Bits(sign * std::ldexp(static_cast<float>(mantissa), -24));
    return Bits(sign * std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25));
}

/// The value of a half, where a denormal counts as zero unless the machine keeps them.
inline double HalfValue(uint32_t half, bool keepsDenormals)
{
    const double sign = half & 0x8000 ? -1.0 : 1.0;
    const uint32_t exponent = half >> 10 & 0x1F, mantissa = half & 0x3FF;
    if (exponent == 0x1F)
        return mantissa ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
    if (exponent == 0)
        return keepsDenormals ? sign * std::ldexp(static_cast<double>(mantissa), -24) : sign * 0.0;
    return sign * std::ldexp(static_cast<double>(mantissa | 0x400), static_cast<int>(exponent) - 25);
}

/// A result rounded to half, and a denormal one made a zero of its sign unless the machine keeps them.
inline uint32_t HalfResult(double value, bool keepsDenormals)
{
    const uint32_t half = HalfOf(value);
    return !keepsDenormals && (half & 0x7C00) == 0 ? half & 0x8000 : half;
}

/// Bit-field extract of `width` bits at `offset`, both taken modulo 32.
inline uint32_t ExtractBits(uint32_t width, uint32_t offset, uint32_t value, bool isSigned)
{
    width &= 31;
    offset &= 31;
    if (width == 0)
        return 0;
    if (width + offset < 32)
    {
        const uint32_t shifted = value << (32 - width - offset);
        return isSigned ? static_cast<uint32_t>(S32(shifted) >> (32 - width)) : shifted >> (32 - width);
    }
    return isSigned ? static_cast<uint32_t>(S32(value) >> offset) : value >> offset;
}

/// Float to integer of `bits` bits: toward zero, clamped to the range, NaN to zero.
inline uint64_t DoubleToInteger(double value, bool isSigned, uint32_t bits)
{
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    const double high = std::ldexp(1.0, static_cast<int>(bits) - (isSigned ? 1 : 0));
    const double low = isSigned ? -high : 0.0;
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    if (truncated >= high)
        return (isSigned ? static_cast<uint64_t>(high) - 1 : ~uint64_t{0}) & mask;
    if (truncated <= low)
        return static_cast<uint64_t>(static_cast<int64_t>(low)) & mask;
    return (isSigned ? static_cast<uint64_t>(static_cast<int64_t>(truncated)) : static_cast<uint64_t>(truncated)) & mask;
}

/// The double maximum and minimum by the same rules as the single ones.
inline uint64_t DoubleMinMax(uint64_t a, uint64_t b, bool isMaximum)
{
    const double x = FlushedDouble(a), y = FlushedDouble(b);
    if (std::isnan(x))
        return b;
    if (std::isnan(y))
        return a;
    if (x == y)
    {
        const bool bothZeros = std::bit_cast<double>(a) == 0.0 && std::bit_cast<double>(b) == 0.0;
        if (bothZeros && std::signbit(x) != std::signbit(y))
            return std::signbit(x) == isMaximum ? b : a;
        return isMaximum ? a : b;
    }
    return (x > y) == isMaximum ? a : b;
}

/// A 32-bit lane of `bits` bits widened to 64, signed or not.
inline uint64_t Widened64(uint64_t value, uint32_t bits, bool isSigned)
{
    const uint32_t shift = 64 - bits;
    return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift) : value << shift >> shift;
}

/// Bit-field insert: `width` bits of `insert` at `offset` into `base`, both counts taken modulo 32.
inline uint32_t InsertBits(uint32_t width, uint32_t offset, uint32_t insert, uint32_t base)
{
    const uint32_t mask = ((1u << (width & 31)) - 1) << (offset & 31);
    return ((insert << (offset & 31)) & mask) | (base & ~mask);
}

/// Channel `channel` of a packed vector-float immediate: four 8-bit floats of sign, 3-bit exponent and 4-bit mantissa,
/// (1 + m/16) x 2^(e-3), with 0x00 and 0x80 the two zeros.
inline uint32_t VectorFloat(uint32_t packed, uint32_t channel)
{
    const uint32_t byte = packed >> (8 * (channel % 4)) & 0xFF;
    const uint32_t sign = byte << 24 & 0x80000000;
    if ((byte & 0x7F) == 0)
        return sign;
    return sign | ((byte >> 4 & 7) + 124) << 23 | (byte & 0xF) << 19;
}

inline float FloatOf(uint64_t bits)
{
    return Flushed(static_cast<uint32_t>(bits));
}

/// Where in a plane's coordinates the first coordinate of `lane` lies: each eight lanes have a pair of registers, their
/// first coordinates and then their second.
inline constexpr uint32_t PlaneCoordinate(uint32_t lane, uint32_t width)
{
    const uint32_t half = std::min(width, 8u);
    return lane / half * 2 * half + lane % half;
}

using Compute = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using Compute64 = uint64_t (*)(uint64_t, uint64_t, uint64_t);

/// Sources at r2, r6, r10 and r14. Dword sources fill four registers each, so that an instruction that reads past its
/// width (a window, a plane's second coordinate) finds values there too.
inline constexpr uint32_t g_cSources = 4;
inline constexpr uint32_t g_cInputLanes = 32;
/// The flag word f1.1 (IR flag 3) at the start of every run, for the instructions that read a flag.
inline constexpr uint16_t g_cFlagInput = 0xB4D2;
/// The four flag words (IR flags 0 to 3) at the start of every run: an instruction leaves those that it doesn't write as
/// they were.
inline constexpr uint16_t g_cFlagWords[] = {0x3C5A, 0x96E1, 0x0FF0, g_cFlagInput};
/// The state register's first dword, and an element of the control register that holds no mode, for the instructions that
/// read them.
inline constexpr uint32_t g_cStateInput = 0x12345678;
inline constexpr uint32_t g_cControlInputElement = 2;
inline constexpr uint32_t g_cControlInput = 0x9ABCDEF0;

/// What a reference that looks beyond its own lane sees: every lane of every source, the flag word and the width.
struct SLaneView
{
    const uint64_t (&inputs)[g_cSources][g_cInputLanes];
    uint32_t lane;
    uint32_t width;
    uint32_t sourceDwords;
    /// LoomD flushes denormal halves unless the control register asks to keep them, which it doesn't here; the earlier
    /// generations keep them.
    bool keepsHalfDenormals;
    /// The instruction's variant flag.
    bool variant = false;

    uint32_t In(uint32_t source, uint32_t at) const { return static_cast<uint32_t>(inputs[source][at]); }
    uint64_t In64(uint32_t source, uint32_t at) const { return inputs[source][at]; }
    /// Dword `at` of a source's registers, whatever the size of its lanes.
    uint32_t Dword(uint32_t source, uint32_t at) const
    {
        return sourceDwords == 1 ? In(source, at) : static_cast<uint32_t>(inputs[source][at / 2] >> (at % 2 * 32));
    }
    uint32_t Own(uint32_t source) const { return In(source, lane); }
    bool Flag() const { return (g_cFlagInput >> lane & 1) != 0; }
    /// The first lane of the lane's group of `size`.
    uint32_t GroupStart(uint32_t size) const { return lane / size * size; }
};

using LaneCompute = uint64_t (*)(const SLaneView&);
using LaneFlag = bool (*)(const SLaneView&);

/// The dot product of the lane's group of four: `count` channels, or with 0 the homogeneous one, in which source 0's
/// fourth channel counts as 1. Each product and each partial sum round on their own.
inline uint32_t DotProduct(const SLaneView& in, uint32_t count)
{
    const uint32_t first = in.GroupStart(g_cVectorChannels);
    float sum = 0.0f;
    for (uint32_t channel = 0; channel < (count == 0 ? g_cVectorChannels : count); ++channel)
    {
        const float left = count == 0 && channel == 3 ? 1.0f : FloatOf(in.In(0, first + channel));
        sum = Flushed(Bits(sum + Flushed(Bits(left * FloatOf(in.In(1, first + channel))))));
    }
    return Bits(sum);
}

/// The lanes of the width where the comparison of sources 0 and 1 holds.
inline uint32_t DiscardedLanes(const SLaneView& in, bool (*holds)(uint32_t, uint32_t))
{
    uint32_t lanes = 0;
    for (uint32_t lane = 0; lane < in.width; ++lane)
        lanes |= static_cast<uint32_t>(holds(in.In(0, lane), in.In(1, lane))) << lane;
    return lanes;
}

/// The mask register (source 3) after a discard of the lanes where the comparison of sources 0 and 1 holds: its first dword
/// loses their bits, the others stay.
inline uint32_t MaskAfterDiscard(const SLaneView& in, bool (*holds)(uint32_t, uint32_t))
{
    return in.lane != 0 ? in.Own(3) : in.In(3, 0) & ~DiscardedLanes(in, holds);
}

/// The inclusive sum of `value` over the lanes up to this one.
inline uint32_t PrefixSum(const SLaneView& in, uint32_t (*value)(const SLaneView&, uint32_t))
{
    uint32_t sum = 0;
    for (uint32_t lane = 0; lane <= in.lane; ++lane)
        sum += value(in, lane);
    return sum;
}

/// Both halves of the lane, each from the halves of the sources at its place. The sums and products of halves are exact as
/// doubles, so each half rounds once; a fused multiply-add rounds twice, which none of these inputs notices.
inline uint32_t PackedHalves(const SLaneView& in, double (*operation)(double, double, double))
{
    uint32_t result = 0;
    for (const uint32_t shift : {0u, 16u})
    {
        double values[3] = {};
        for (uint32_t source = 0; source < 3; ++source)
            values[source] = HalfValue(in.Own(source) >> shift & 0xFFFF, in.keepsHalfDenormals);
        result |= HalfResult(operation(values[0], values[1], values[2]), in.keepsHalfDenormals) << shift;
    }
    return result;
}

/// The lanes' mask from the first sixteen bits of the mask register (its word 14): a lane counts where the bit that its
/// bit number names is set.
inline bool IsMaskBitSet(const SLaneView& in, uint32_t maskSource, uint32_t numberSource, uint32_t lane)
{
    return (in.In(maskSource, g_cPixelMaskDword) >> in.In(numberSource, lane) & 1) != 0;
}

/// The per-thread offset of a payload header's dword 5, `t` times (n + 1) KB, made `t` times 2^n KB; bits 0-9 stay.
inline uint32_t RescaledThreadOffset(uint32_t header3, uint32_t header5)
{
    const uint32_t n = header3 & 0xF, t = header5 & 0xFF;
    const uint32_t base = header5 & ~0x3FFu;
    return (base - t * (n + 1) * 1024 + t * (1024u << n)) | (header5 & 0x3FF);
}

/// The byte offset of the lane's 2x2 pixel group (source 1's dword 2 + lane: column in the low half, row in the high one)
/// in a surface of 4096-byte tiles, 64 bytes by 64 rows, row-major at the row pitch of source 0's dword 0. Inside a tile
/// the row and column bits interleave in 8x8 blocks of 64 bytes, eight blocks to a column. A group counts when its nibble
/// of the pixel mask word (source 1's word 14) has a bit set; every other dword of the result is 1.
inline uint32_t TiledGroupOffset(const SLaneView& in)
{
    const uint32_t group = in.lane, groups = in.width / 4;
    const uint32_t mask = in.In(1, g_cPixelMaskDword) & 0xFFFF;
    if (group >= groups || (mask >> (4 * group) & 0xF) == 0)
        return 1;
    const uint32_t pitch = in.In(0, 0), position = in.In(1, g_cGroupPositionDword + group);
    const uint32_t x = position & 0xFFFF, y = position >> 16;
    const uint32_t row = (y & 1) << 1 | (y & 2) << 2 | (y & 4) << 3 | (y & 0x38) << 3;
    const uint32_t column = (x & 1) | (x & 2) << 1 | (x & 4) << 2 | (x & 0x38) << 6;
    const uint32_t tile = (x >> 6 << 12) + pitch * 64 * (y >> 6);
    const uint32_t offset = tile + (row | column);
    // The variant flips bit 6 of the offset where bit 9 is set.
    return in.variant ? offset ^ (offset & 0x200) >> 3 : offset;
}

} // namespace TARN
