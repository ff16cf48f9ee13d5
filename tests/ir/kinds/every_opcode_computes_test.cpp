// Every IR opcode that computes values, made by its factory at each width where it is made, lowered on every generation
// and run on the model of the machine on edge inputs, against plain C++ arithmetic written here.
#include "tests/ir/kinds/every_kind.h"
#include "tests/model/model_bench.h"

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
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cLanes = 16;
constexpr uint32_t g_cVectorChannels = 4;

/// Zeros, denormals, infinities, NaN, the largest and smallest numbers, halves and plain numbers.
constexpr uint32_t g_cFloats[g_cLanes] = {0x00000000, 0x80000000, 0x3FC00000, 0xC0200000, 0x7F800000, 0xFF800000,
                                          0x7FC00000, 0x00000100, 0x7149F2CA, 0xBF000000, 0x7F7FFFFF, 0x807FFFFF,
                                          0x3F000000, 0x40E00000, 0xC0E00000, 0x4B800001};
/// The integer limits of every width and shift counts past 8, 16 and 32 bits.
constexpr uint32_t g_cIntegers[g_cLanes] = {0,          1,  0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 31,     32,   33,
                                            0xFFFF8000, 16, 0x7FFF,     0xFFFFFF80, 0xFFFF,     0x7F80, 0x80, 64};
/// The integers again, without zero, and with -1 to divide the most negative number by.
constexpr uint32_t g_cDivisors[g_cLanes] = {3,          1,  0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 31,     32,   33,
                                            0xFFFF8000, 16, 0x7FFF,     0xFFFFFF80, 0xFFFF,     0x7F80, 0x80, 0xFFFFFFFF};

/// The same for 64-bit lanes: zeros, denormals, infinities, NaN, the limits, halves, plain numbers and 2^53 + 1.
constexpr uint64_t g_cDoubles[g_cLanes] = {0x0000000000000000, 0x8000000000000000, 0x3FF8000000000000, 0xC004000000000000,
                                           0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0x0000000000000100,
                                           0x7E37E43C8800759C, 0xBFE0000000000000, 0x7FEFFFFFFFFFFFFF, 0x800FFFFFFFFFFFFF,
                                           0x3FE0000000000000, 0x401C000000000000, 0xC01C000000000000, 0x4340000000000001};
/// The 64-bit and 32-bit integer limits, and shift counts past 32 and 64 bits.
constexpr uint64_t g_cLongs[g_cLanes] = {
    0,  1,          ~uint64_t{0}, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 31,        32, 33, 63, 64,
    65, 0xFFFFFFFF, 0x100000000,  0x80000000,         0xFFFFFFFF80000000, 0x7FFFFFFF};

/// Halves, two to a lane: zeros, denormals, infinities, NaN, the largest number, halves and plain numbers.
constexpr uint16_t g_cHalves[g_cLanes] = {0x0000, 0x8000, 0x3E00, 0xC100, 0x7C00, 0xFC00, 0x7E00, 0x0001,
                                          0x7BFF, 0xB800, 0x3C00, 0x83FF, 0x3800, 0x4700, 0xC700, 0x5BFF};

/// Floats in and around -1 to 1, for the functions that have their domain there: the ends, the points where an
/// approximation changes its form (0.575 and next to it), values inside, and the edge inputs outside.
constexpr uint32_t g_cUnitRange[g_cLanes] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F133333, 0x3F19999A,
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

constexpr uint32_t g_cRowPitch = 0x1400;
/// Columns in the low halves, rows in the high ones: within a tile, past it, the largest, and at its edge.
constexpr uint32_t g_cGroupPositions[] = {0x00C5013B, 0x00380007, 0xFFFFFFFF, 0x00010040};
constexpr uint32_t g_cGroupPositionDword = 2;
constexpr uint32_t g_cPixelMaskDword = 7;
constexpr uint32_t g_cPixelMask = 0x5A5AF0A1;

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

float Flushed(uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
}

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value);
}

double FlushedDouble(uint64_t bits)
{
    const double value = std::bit_cast<double>(bits);
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0, value) : value;
}

uint64_t DoubleBits(double value)
{
    return std::bit_cast<uint64_t>(std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0, value) : value);
}

bool IsDoubleNan(uint64_t bits)
{
    return std::isnan(std::bit_cast<double>(bits));
}

int32_t S32(uint32_t value)
{
    return static_cast<int32_t>(value);
}
int32_t S16(uint32_t value)
{
    return static_cast<int16_t>(value);
}
int32_t S8(uint32_t value)
{
    return static_cast<int8_t>(value);
}
uint32_t U16(uint32_t value)
{
    return value & 0xFFFF;
}
uint32_t U8(uint32_t value)
{
    return value & 0xFF;
}

/// Float to integer: toward zero, clamped to the range, NaN to zero.
uint32_t FloatToInteger(uint32_t bits, double low, double high)
{
    const float value = Flushed(bits);
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(static_cast<double>(value));
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmin(std::fmax(truncated, low), high)));
}

/// The GPU's maximum and minimum pick one of the operands as it stands: a number wins over NaN, +0 is above -0, and a
/// denormal compares as a zero of its sign.
uint32_t FloatMinMax(uint32_t a, uint32_t b, bool isMaximum)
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
uint32_t HalfOf(double value)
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
uint32_t FloatToHalf(uint32_t bits)
{
    return HalfOf(Flushed(bits));
}

uint32_t HalfToFloat(uint32_t half)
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
double HalfValue(uint32_t half, bool keepsDenormals)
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
uint32_t HalfResult(double value, bool keepsDenormals)
{
    const uint32_t half = HalfOf(value);
    return !keepsDenormals && (half & 0x7C00) == 0 ? half & 0x8000 : half;
}

/// Bit-field extract of `width` bits at `offset`, both taken modulo 32.
uint32_t ExtractBits(uint32_t width, uint32_t offset, uint32_t value, bool isSigned)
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
uint64_t DoubleToInteger(double value, bool isSigned, uint32_t bits)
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
uint64_t DoubleMinMax(uint64_t a, uint64_t b, bool isMaximum)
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
uint64_t Widened64(uint64_t value, uint32_t bits, bool isSigned)
{
    const uint32_t shift = 64 - bits;
    return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift) : value << shift >> shift;
}

/// Bit-field insert: `width` bits of `insert` at `offset` into `base`, both counts taken modulo 32.
uint32_t InsertBits(uint32_t width, uint32_t offset, uint32_t insert, uint32_t base)
{
    const uint32_t mask = ((1u << (width & 31)) - 1) << (offset & 31);
    return ((insert << (offset & 31)) & mask) | (base & ~mask);
}

/// Channel `channel` of a packed vector-float immediate: four 8-bit floats of sign, 3-bit exponent and 4-bit mantissa,
/// (1 + m/16) x 2^(e-3), with 0x00 and 0x80 the two zeros.
uint32_t VectorFloat(uint32_t packed, uint32_t channel)
{
    const uint32_t byte = packed >> (8 * (channel % 4)) & 0xFF;
    const uint32_t sign = byte << 24 & 0x80000000;
    if ((byte & 0x7F) == 0)
        return sign;
    return sign | ((byte >> 4 & 7) + 124) << 23 | (byte & 0xF) << 19;
}

float FloatOf(uint64_t bits)
{
    return Flushed(static_cast<uint32_t>(bits));
}

/// Where in a plane's coordinates the first coordinate of `lane` lies: each eight lanes have a pair of registers, their
/// first coordinates and then their second.
constexpr uint32_t PlaneCoordinate(uint32_t lane, uint32_t width)
{
    const uint32_t half = std::min(width, 8u);
    return lane / half * 2 * half + lane % half;
}

using Compute = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using Compute64 = uint64_t (*)(uint64_t, uint64_t, uint64_t);

/// Sources at r2, r6, r10 and r14. Dword sources fill four registers each, so that an instruction that reads past its
/// width (a window, a plane's second coordinate) finds values there too.
constexpr uint32_t g_cSources = 4;
constexpr uint32_t g_cInputLanes = 32;
/// The flag word f1.1 (IR flag 3) at the start of every run, for the instructions that read a flag.
constexpr uint16_t g_cFlagInput = 0xB4D2;
/// The four flag words (IR flags 0 to 3) at the start of every run: an instruction leaves those that it doesn't write as
/// they were.
constexpr uint16_t g_cFlagWords[] = {0x3C5A, 0x96E1, 0x0FF0, g_cFlagInput};
/// The state register's first dword, and an element of the control register that holds no mode, for the instructions that
/// read them.
constexpr uint32_t g_cStateInput = 0x12345678;
constexpr uint32_t g_cControlInputElement = 2;
constexpr uint32_t g_cControlInput = 0x9ABCDEF0;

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
uint32_t DotProduct(const SLaneView& in, uint32_t count)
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
uint32_t DiscardedLanes(const SLaneView& in, bool (*holds)(uint32_t, uint32_t))
{
    uint32_t lanes = 0;
    for (uint32_t lane = 0; lane < in.width; ++lane)
        lanes |= static_cast<uint32_t>(holds(in.In(0, lane), in.In(1, lane))) << lane;
    return lanes;
}

/// The mask register (source 3) after a discard of the lanes where the comparison of sources 0 and 1 holds: its first dword
/// loses their bits, the others stay.
uint32_t MaskAfterDiscard(const SLaneView& in, bool (*holds)(uint32_t, uint32_t))
{
    return in.lane != 0 ? in.Own(3) : in.In(3, 0) & ~DiscardedLanes(in, holds);
}

/// The inclusive sum of `value` over the lanes up to this one.
uint32_t PrefixSum(const SLaneView& in, uint32_t (*value)(const SLaneView&, uint32_t))
{
    uint32_t sum = 0;
    for (uint32_t lane = 0; lane <= in.lane; ++lane)
        sum += value(in, lane);
    return sum;
}

/// Both halves of the lane, each from the halves of the sources at its place. The sums and products of halves are exact as
/// doubles, so each half rounds once; a fused multiply-add rounds twice, which none of these inputs notices.
uint32_t PackedHalves(const SLaneView& in, double (*operation)(double, double, double))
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
bool IsMaskBitSet(const SLaneView& in, uint32_t maskSource, uint32_t numberSource, uint32_t lane)
{
    return (in.In(maskSource, g_cPixelMaskDword) >> in.In(numberSource, lane) & 1) != 0;
}

/// The per-thread offset of a payload header's dword 5, `t` times (n + 1) KB, made `t` times 2^n KB; bits 0-9 stay.
uint32_t RescaledThreadOffset(uint32_t header3, uint32_t header5)
{
    const uint32_t n = header3 & 0xF, t = header5 & 0xFF;
    const uint32_t base = header5 & ~0x3FFu;
    return (base - t * (n + 1) * 1024 + t * (1024u << n)) | (header5 & 0x3FF);
}

/// The byte offset of the lane's 2x2 pixel group (source 1's dword 2 + lane: column in the low half, row in the high one)
/// in a surface of 4096-byte tiles, 64 bytes by 64 rows, row-major at the row pitch of source 0's dword 0. Inside a tile
/// the row and column bits interleave in 8x8 blocks of 64 bytes, eight blocks to a column. A group counts when its nibble
/// of the pixel mask word (source 1's word 14) has a bit set; every other dword of the result is 1.
uint32_t TiledGroupOffset(const SLaneView& in)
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

struct SReference
{
    IR_OPCODE opcode;
    /// The operand text: the sources at r2, r6 and r10, the destination at r20.
    const char* operands;
    INPUTS inputs;
    Compute compute = nullptr;
    /// The bits of each lane's dword that hold the result.
    uint32_t resultMask = ~0u;
    RESULT result = RESULT::EXACT;
    /// 64-bit lanes: the sources of 2 dwords a lane, and those of the result; `compute64` in place of `compute`.
    uint8_t sourceDwords = 1;
    uint8_t resultDwords = 1;
    Compute64 compute64 = nullptr;
    uint64_t resultMask64 = ~uint64_t{0};
    /// A second 32-bit result, at r24.
    Compute second = nullptr;
    /// In place of `compute`: a result that reads other lanes or the flag.
    LaneCompute across = nullptr;
    /// The flag that the instruction writes, f0.1 (IR flag 1), where the lane's bit is to be set.
    LaneFlag flagResult = nullptr;
    /// The lanes to compare, where they are not those of the width (a vec4 vector, a single lane, packed halves).
    uint8_t lanes = 0;
    /// Of those, the ones that the instruction defines.
    uint32_t checkedLanes = ~0u;
    /// The comparison of an instruction that takes one.
    IL_COMPARISON condition = IL_COMPARISON::NONE;
    /// With INPUTS::BIT_NUMBERS, the source whose lanes hold bit numbers.
    uint8_t bitNumberSource = g_cSources;
    /// Not zero: runs, each with the inputs moved on by a lane, for an instruction whose result takes its few inputs from
    /// fixed lanes.
    uint8_t rounds = 0;
    /// Runs again with the instruction's variant flag set.
    bool hasVariant = false;
};

constexpr const char* g_cOne = "r20 = r2";
constexpr const char* g_cTwo = "r20 = r2 r6";
constexpr const char* g_cThree = "r20 = r2 r6 r10";
constexpr const char* g_cTwo16 = "r20:16 = r2:16 r6:16";
constexpr const char* g_cThree16 = "r20:16 = r2:16 r6:16 r10:16";
constexpr const char* g_cTwo8 = "r20:8 = r2:8 r6:8";
constexpr const char* g_cThree8 = "r20:8 = r2:8 r6:8 r10:8";

#define REF(body)                                                                                                                \
    [](uint32_t a, uint32_t b, uint32_t c) -> uint32_t {                                                                         \
        (void)a, (void)b, (void)c;                                                                                               \
        return body;                                                                                                             \
    }

#define ACROSS(body)                                                                                                             \
    [](const SLaneView& in) -> uint64_t {                                                                                        \
        (void)in;                                                                                                                \
        return body;                                                                                                             \
    }

#define FLAG(body) [](const SLaneView& in) -> bool { return body; }

#define REF64(body)                                                                                                              \
    [](uint64_t a, uint64_t b, uint64_t c) -> uint64_t {                                                                         \
        (void)a, (void)b, (void)c;                                                                                               \
        return body;                                                                                                             \
    }

const SReference g_cReferences[] = {
    // Bit operations
    {NOT, g_cOne, INPUTS::INTEGERS, REF(~a)},
    {AND, g_cTwo, INPUTS::INTEGERS, REF(a& b)},
    {OR, g_cTwo, INPUTS::INTEGERS, REF(a | b)},
    {XOR, g_cTwo, INPUTS::INTEGERS, REF(a ^ b)},
    {SHL, g_cTwo, INPUTS::INTEGERS, REF(a << (b & 31))},
    {SHR, g_cTwo, INPUTS::INTEGERS, REF(a >> (b & 31))},
    {ASR, g_cTwo, INPUTS::INTEGERS, REF(static_cast<uint32_t>(S32(a) >> (b & 31)))},
    {COUNT_LEADING_ZEROS, g_cOne, INPUTS::INTEGERS, REF(static_cast<uint32_t>(std::countl_zero(a)))},
    {COUNT_BITS, g_cOne, INPUTS::INTEGERS, REF(static_cast<uint32_t>(std::popcount(a)))},
    {REVERSE_BITS, g_cOne, INPUTS::INTEGERS, REF([](uint32_t v) {
         uint32_t r = 0;
         for (int bit = 0; bit < 32; ++bit)
             r |= ((v >> bit) & 1) << (31 - bit);
         return r;
     }(a))},
    {FIRST_BIT_LOW, g_cOne, INPUTS::INTEGERS, REF(a == 0 ? ~0u : static_cast<uint32_t>(std::countr_zero(a)))},
    // Counted from the top bit
    {FIRST_BIT_HIGH_U32, g_cOne, INPUTS::INTEGERS, REF(a == 0 ? ~0u : static_cast<uint32_t>(std::countl_zero(a)))},
    {FIRST_BIT_HIGH_I32, g_cOne, INPUTS::INTEGERS,
     REF(a == 0 || a == ~0u ? ~0u : static_cast<uint32_t>(std::countl_zero(S32(a) < 0 ? ~a : a)))},
    // 32-bit integers
    {ADD_I32, g_cTwo, INPUTS::INTEGERS, REF(a + b)},
    {ADD_U32, g_cTwo, INPUTS::INTEGERS, REF(a + b)},
    {SUB_U32, g_cTwo, INPUTS::INTEGERS, REF(a - b)},
    {AVG_I32, g_cTwo, INPUTS::INTEGERS, REF(static_cast<uint32_t>((int64_t{S32(a)} + S32(b) + 1) >> 1))},
    {AVG_U32, g_cTwo, INPUTS::INTEGERS, REF(static_cast<uint32_t>((uint64_t{a} + b + 1) >> 1))},
    {MAX_I32, g_cTwo, INPUTS::INTEGERS, REF(S32(a) >= S32(b) ? a : b)},
    {MIN_I32, g_cTwo, INPUTS::INTEGERS, REF(S32(a) < S32(b) ? a : b)},
    {MAX_U32, g_cTwo, INPUTS::INTEGERS, REF(a >= b ? a : b)},
    {MIN_U32, g_cTwo, INPUTS::INTEGERS, REF(a < b ? a : b)},
    {MAD_I32, g_cThree, INPUTS::INTEGERS, REF(a* b + c)},
    {MAD_U32, g_cThree, INPUTS::INTEGERS, REF(a* b + c)},
    {DIV_U32, g_cTwo, INPUTS::DIVISORS, REF(a / b)},
    {REM_U32, g_cTwo, INPUTS::DIVISORS, REF(a % b)},
    {DIV_I32, g_cTwo, INPUTS::DIVISORS, REF(static_cast<uint32_t>(static_cast<int32_t>(int64_t{S32(a)} / S32(b))))},
    {REM_I32, g_cTwo, INPUTS::DIVISORS, REF(static_cast<uint32_t>(int64_t{S32(a)} % S32(b)))},
    // 16- and 8-bit integers, in the low bits of each lane
    {ADD_I16, g_cTwo16, INPUTS::INTEGERS, REF(a + b), 0xFFFF},
    {ADD_U16, g_cTwo16, INPUTS::INTEGERS, REF(a + b), 0xFFFF},
    {SUB_U16, g_cTwo16, INPUTS::INTEGERS, REF(a - b), 0xFFFF},
    {MUL_I16, g_cTwo16, INPUTS::INTEGERS, REF(static_cast<uint32_t>(S16(a) * S16(b))), 0xFFFF},
    {MUL_U16, g_cTwo16, INPUTS::INTEGERS, REF(U16(a) * U16(b)), 0xFFFF},
    {MAD_I16, g_cThree16, INPUTS::INTEGERS, REF(static_cast<uint32_t>(S16(a) * S16(b) + S16(c))), 0xFFFF},
    {MAD_U16, g_cThree16, INPUTS::INTEGERS, REF(U16(a) * U16(b) + U16(c)), 0xFFFF},
    {MAX_I16, g_cTwo16, INPUTS::INTEGERS, REF(S16(a) >= S16(b) ? a : b), 0xFFFF},
    {MIN_I16, g_cTwo16, INPUTS::INTEGERS, REF(S16(a) < S16(b) ? a : b), 0xFFFF},
    {MAX_U16, g_cTwo16, INPUTS::INTEGERS, REF(U16(a) >= U16(b) ? a : b), 0xFFFF},
    {MIN_U16, g_cTwo16, INPUTS::INTEGERS, REF(U16(a) < U16(b) ? a : b), 0xFFFF},
    {ADD_I8, g_cTwo8, INPUTS::INTEGERS, REF(a + b), 0xFF},
    {ADD_U8, g_cTwo8, INPUTS::INTEGERS, REF(a + b), 0xFF},
    {SUB_U8, g_cTwo8, INPUTS::INTEGERS, REF(a - b), 0xFF},
    {MUL_I8, g_cTwo8, INPUTS::INTEGERS, REF(static_cast<uint32_t>(S8(a) * S8(b))), 0xFF},
    {MUL_U8, g_cTwo8, INPUTS::INTEGERS, REF(U8(a) * U8(b)), 0xFF},
    {MAD_I8, g_cThree8, INPUTS::INTEGERS, REF(static_cast<uint32_t>(S8(a) * S8(b) + S8(c))), 0xFF},
    {MAD_U8, g_cThree8, INPUTS::INTEGERS, REF(U8(a) * U8(b) + U8(c)), 0xFF},
    {MAX_I8, g_cTwo8, INPUTS::INTEGERS, REF(S8(a) >= S8(b) ? a : b), 0xFF},
    {MIN_I8, g_cTwo8, INPUTS::INTEGERS, REF(S8(a) < S8(b) ? a : b), 0xFF},
    {MAX_U8, g_cTwo8, INPUTS::INTEGERS, REF(U8(a) >= U8(b) ? a : b), 0xFF},
    {MIN_U8, g_cTwo8, INPUTS::INTEGERS, REF(U8(a) < U8(b) ? a : b), 0xFF},
    // Floats, denormals flushed
    {ADD_F32, g_cTwo, INPUTS::FLOATS, REF(Bits(Flushed(a) + Flushed(b))), ~0u, RESULT::FLOAT},
    {MUL_F32, g_cTwo, INPUTS::FLOATS, REF(Bits(Flushed(a) * Flushed(b))), ~0u, RESULT::FLOAT},
    {MAD_F32, g_cThree, INPUTS::FLOATS, REF(Bits(std::fma(Flushed(a), Flushed(b), Flushed(c)))), ~0u, RESULT::FLOAT},
    {DIV_F32, g_cTwo, INPUTS::FLOATS, REF(Bits(Flushed(a) / Flushed(b))), ~0u, RESULT::FLOAT},
    {MAX_F32, g_cTwo, INPUTS::FLOATS, REF(FloatMinMax(a, b, true)), ~0u, RESULT::FLOAT},
    {MIN_F32, g_cTwo, INPUTS::FLOATS, REF(FloatMinMax(a, b, false)), ~0u, RESULT::FLOAT},
    {FLOOR_F32, g_cOne, INPUTS::FLOATS, REF(Bits(std::floor(Flushed(a)))), ~0u, RESULT::FLOAT},
    {CEIL_F32, g_cOne, INPUTS::FLOATS, REF(Bits(std::ceil(Flushed(a)))), ~0u, RESULT::FLOAT},
    {TRUNC_F32, g_cOne, INPUTS::FLOATS, REF(Bits(std::trunc(Flushed(a)))), ~0u, RESULT::FLOAT},
    {ROUND_EVEN_F32, g_cOne, INPUTS::FLOATS, REF(Bits(std::nearbyint(Flushed(a)))), ~0u, RESULT::FLOAT},
    {SQRT_F32, g_cOne, INPUTS::FLOATS, REF(Bits(std::sqrt(Flushed(a)))), ~0u, RESULT::FLOAT_ULP_2},
    {RCP_F32, g_cOne, INPUTS::FLOATS, REF(Bits(1.0f / Flushed(a))), ~0u, RESULT::FLOAT_ULP_2},
    {RSQ_F32, g_cOne, INPUTS::FLOATS, REF(Bits(static_cast<float>(1.0 / std::sqrt(double{Flushed(a)})))), ~0u,
     RESULT::FLOAT_ULP_2},
    {LOG2_F32, g_cOne, INPUTS::FLOATS, REF(Bits(std::log2(Flushed(a)))), ~0u, RESULT::FLOAT_ULP_2},
    {EXP2_F32, g_cOne, INPUTS::FLOATS, REF(Bits(std::exp2(Flushed(a)))), ~0u, RESULT::FLOAT_ULP_2},
    // Conversions
    {F32_TO_I32, g_cOne, INPUTS::FLOATS, REF(FloatToInteger(a, -2147483648.0, 2147483647.0))},
    {F32_TO_U32, g_cOne, INPUTS::FLOATS, REF(FloatToInteger(a, 0.0, 4294967295.0))},
    {I32_TO_F32, g_cOne, INPUTS::INTEGERS, REF(Bits(static_cast<float>(S32(a)))), ~0u, RESULT::FLOAT},
    {U32_TO_F32, g_cOne, INPUTS::INTEGERS, REF(Bits(static_cast<float>(a))), ~0u, RESULT::FLOAT},
    {U32_TO_I32, g_cOne, INPUTS::INTEGERS, REF(a)},
    {I32_TO_U32, g_cOne, INPUTS::INTEGERS, REF(a)},
    {MOV, g_cOne, INPUTS::INTEGERS, REF(a)},
    // 64-bit lanes, natively or emulated in pairs of dwords. A double becomes a 16- or 8-bit integer through a clamped
    // 32-bit one, of which the low bits are kept.
    {MOV_F64, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a), ~uint64_t{0}},
    {ADD_F64, "r20 = r2 r6", INPUTS::FLOATS, nullptr, ~0u, RESULT::FLOAT, 2, 2,
     REF64(DoubleBits(FlushedDouble(a) + FlushedDouble(b))), ~uint64_t{0}},
    {MUL_F64, "r20 = r2 r6", INPUTS::FLOATS, nullptr, ~0u, RESULT::FLOAT, 2, 2,
     REF64(DoubleBits(FlushedDouble(a) * FlushedDouble(b))), ~uint64_t{0}},
    {MAD_F64, "r20 = r2 r6 r10", INPUTS::FLOATS, nullptr, ~0u, RESULT::FLOAT, 2, 2,
     REF64(DoubleBits(std::fma(FlushedDouble(a), FlushedDouble(b), FlushedDouble(c)))), ~uint64_t{0}},
    {MAX_F64, "r20 = r2 r6", INPUTS::FLOATS, nullptr, ~0u, RESULT::FLOAT, 2, 2, REF64(DoubleMinMax(a, b, true)), ~uint64_t{0}},
    {MIN_F64, "r20 = r2 r6", INPUTS::FLOATS, nullptr, ~0u, RESULT::FLOAT, 2, 2, REF64(DoubleMinMax(a, b, false)), ~uint64_t{0}},
    {F64_TO_F32, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::FLOAT, 2, 1, REF64(Bits(static_cast<float>(FlushedDouble(a)))),
     0xFFFFFFFF},
    {F32_TO_F64, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::FLOAT, 1, 2,
     REF64(DoubleBits(double{std::bit_cast<float>(static_cast<uint32_t>(a))})), ~uint64_t{0}},
    {F64_TO_I32, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 1,
     REF64(DoubleToInteger(FlushedDouble(a), true, 32)), 0xffffffff},
    {I32_TO_F64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 1, 2,
     REF64(DoubleBits(static_cast<double>(static_cast<int64_t>(Widened64(a, 32, true))))), ~uint64_t{0}},
    {I32_TO_I64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 32, true)), ~uint64_t{0}},
    {I64_TO_I32, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xffffffff},
    {I32_TO_U64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 32, true)), ~uint64_t{0}},
    {U64_TO_I32, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xffffffff},
    {F64_TO_U32, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 1,
     REF64(DoubleToInteger(FlushedDouble(a), false, 32)), 0xffffffff},
    {U32_TO_F64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 1, 2,
     REF64(DoubleBits(static_cast<double>(static_cast<int64_t>(Widened64(a, 32, false))))), ~uint64_t{0}},
    {U32_TO_I64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 32, false)), ~uint64_t{0}},
    {I64_TO_U32, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xffffffff},
    {U32_TO_U64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 32, false)), ~uint64_t{0}},
    {U64_TO_U32, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xffffffff},
    {F64_TO_I16, "r20:16 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 1,
     REF64(DoubleToInteger(FlushedDouble(a), true, 32)), 0xffff},
    {I16_TO_F64, "r20 = r2:16", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 1, 2,
     REF64(DoubleBits(static_cast<double>(static_cast<int64_t>(Widened64(a, 16, true))))), ~uint64_t{0}},
    {I16_TO_I64, "r20 = r2:16", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 16, true)), ~uint64_t{0}},
    {I64_TO_I16, "r20:16 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xffff},
    {I16_TO_U64, "r20 = r2:16", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 16, true)), ~uint64_t{0}},
    {U64_TO_I16, "r20:16 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xffff},
    {F64_TO_U16, "r20:16 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 1,
     REF64(DoubleToInteger(FlushedDouble(a), false, 32)), 0xffff},
    {U16_TO_F64, "r20 = r2:16", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 1, 2,
     REF64(DoubleBits(static_cast<double>(static_cast<int64_t>(Widened64(a, 16, false))))), ~uint64_t{0}},
    {U16_TO_I64, "r20 = r2:16", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 16, false)),
     ~uint64_t{0}},
    {I64_TO_U16, "r20:16 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xffff},
    {U16_TO_U64, "r20 = r2:16", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 16, false)),
     ~uint64_t{0}},
    {U64_TO_U16, "r20:16 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xffff},
    {F64_TO_I8, "r20:8 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 1,
     REF64(DoubleToInteger(FlushedDouble(a), true, 32)), 0xff},
    {I8_TO_F64, "r20 = r2:8", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 1, 2,
     REF64(DoubleBits(static_cast<double>(static_cast<int64_t>(Widened64(a, 8, true))))), ~uint64_t{0}},
    {I8_TO_I64, "r20 = r2:8", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 8, true)), ~uint64_t{0}},
    {I64_TO_I8, "r20:8 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xff},
    {I8_TO_U64, "r20 = r2:8", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 8, true)), ~uint64_t{0}},
    {U64_TO_I8, "r20:8 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xff},
    {F64_TO_U8, "r20:8 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 1,
     REF64(DoubleToInteger(FlushedDouble(a), false, 32)), 0xff},
    {U8_TO_F64, "r20 = r2:8", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 1, 2,
     REF64(DoubleBits(static_cast<double>(static_cast<int64_t>(Widened64(a, 8, false))))), ~uint64_t{0}},
    {U8_TO_I64, "r20 = r2:8", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 8, false)), ~uint64_t{0}},
    {I64_TO_U8, "r20:8 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xff},
    {U8_TO_U64, "r20 = r2:8", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 1, 2, REF64(Widened64(a, 8, false)), ~uint64_t{0}},
    {U64_TO_U8, "r20:8 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 1, REF64(a), 0xff},
    {U64_TO_I64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a), ~uint64_t{0}},
    {I64_TO_U64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a), ~uint64_t{0}},
    {MOV_I64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a), ~uint64_t{0}},
    {NOT_I64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(~a), ~uint64_t{0}},
    {AND_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a& b), ~uint64_t{0}},
    {OR_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a | b), ~uint64_t{0}},
    {XOR_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a ^ b), ~uint64_t{0}},
    {ADD_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a + b), ~uint64_t{0}},
    {ADD_U64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a + b), ~uint64_t{0}},
    {SUB_U64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a - b), ~uint64_t{0}},
    {MAX_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2,
     REF64(static_cast<int64_t>(a) >= static_cast<int64_t>(b) ? a : b), ~uint64_t{0}},
    {MIN_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2,
     REF64(static_cast<int64_t>(a) < static_cast<int64_t>(b) ? a : b), ~uint64_t{0}},
    {MAX_U64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a >= b ? a : b), ~uint64_t{0}},
    {MIN_U64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a < b ? a : b), ~uint64_t{0}},
    {SHL_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a << (b & 63)), ~uint64_t{0}},
    {SHR_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2, REF64(a >> (b & 63)), ~uint64_t{0}},
    {ASR_I64, "r20 = r2 r6", INPUTS::INTEGERS, nullptr, ~0u, RESULT::EXACT, 2, 2,
     REF64(static_cast<uint64_t>(static_cast<int64_t>(a) >> (b & 63))), ~uint64_t{0}},
    {F32_TO_I64, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 1, 2,
     REF64(DoubleToInteger(double{Flushed(static_cast<uint32_t>(a))}, true, 64)), ~uint64_t{0}},
    {F32_TO_U64, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 1, 2,
     REF64(DoubleToInteger(double{Flushed(static_cast<uint32_t>(a))}, false, 64)), ~uint64_t{0}},
    {F64_TO_I64, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 2,
     REF64(DoubleToInteger(FlushedDouble(a), true, 64)), ~uint64_t{0}},
    {F64_TO_U64, "r20 = r2", INPUTS::FLOATS, nullptr, ~0u, RESULT::EXACT, 2, 2,
     REF64(DoubleToInteger(FlushedDouble(a), false, 64)), ~uint64_t{0}},
    {I64_TO_F32, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 2, 1,
     REF64(Bits(static_cast<float>(static_cast<int64_t>(a)))), 0xFFFFFFFF},
    {U64_TO_F32, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 2, 1, REF64(Bits(static_cast<float>(a))), 0xFFFFFFFF},
    {I64_TO_F64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 2, 2,
     REF64(DoubleBits(static_cast<double>(static_cast<int64_t>(a)))), ~uint64_t{0}},
    {U64_TO_F64, "r20 = r2", INPUTS::INTEGERS, nullptr, ~0u, RESULT::FLOAT, 2, 2, REF64(DoubleBits(static_cast<double>(a))),
     ~uint64_t{0}},
    // Rounding conversions lower as the plain ones and round by the mode that an earlier instruction sets: to nearest here.
    {I32_TO_I16, "r20:16 = r2", INPUTS::INTEGERS, ConvertInteger<32, true>, 0xffff},
    {I32_TO_U16, "r20:16 = r2", INPUTS::INTEGERS, ConvertInteger<32, true>, 0xffff},
    {I32_TO_I8, "r20:8 = r2", INPUTS::INTEGERS, ConvertInteger<32, true>, 0xff},
    {I32_TO_U8, "r20:8 = r2", INPUTS::INTEGERS, ConvertInteger<32, true>, 0xff},
    {U32_TO_I16, "r20:16 = r2", INPUTS::INTEGERS, ConvertInteger<32, false>, 0xffff},
    {U32_TO_U16, "r20:16 = r2", INPUTS::INTEGERS, ConvertInteger<32, false>, 0xffff},
    {U32_TO_I8, "r20:8 = r2", INPUTS::INTEGERS, ConvertInteger<32, false>, 0xff},
    {U32_TO_U8, "r20:8 = r2", INPUTS::INTEGERS, ConvertInteger<32, false>, 0xff},
    {I16_TO_I32, "r20 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, true>, ~0u},
    {I16_TO_U32, "r20 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, true>, ~0u},
    {I16_TO_U16, "r20:16 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, true>, 0xffff},
    {I16_TO_I8, "r20:8 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, true>, 0xff},
    {I16_TO_U8, "r20:8 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, true>, 0xff},
    {U16_TO_I32, "r20 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, false>, ~0u},
    {U16_TO_U32, "r20 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, false>, ~0u},
    {U16_TO_I16, "r20:16 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, false>, 0xffff},
    {U16_TO_I8, "r20:8 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, false>, 0xff},
    {U16_TO_U8, "r20:8 = r2:16", INPUTS::INTEGERS, ConvertInteger<16, false>, 0xff},
    {I8_TO_I32, "r20 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, true>, ~0u},
    {I8_TO_U32, "r20 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, true>, ~0u},
    {I8_TO_I16, "r20:16 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, true>, 0xffff},
    {I8_TO_U16, "r20:16 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, true>, 0xffff},
    {I8_TO_U8, "r20:8 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, true>, 0xff},
    {U8_TO_I32, "r20 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, false>, ~0u},
    {U8_TO_U32, "r20 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, false>, ~0u},
    {U8_TO_I16, "r20:16 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, false>, 0xffff},
    {U8_TO_U16, "r20:16 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, false>, 0xffff},
    {U8_TO_I8, "r20:8 = r2:8", INPUTS::INTEGERS, ConvertInteger<8, false>, 0xff},
    {I16_TO_F32, "r20 = r2:16", INPUTS::INTEGERS, IntegerToFloat<16, true>, ~0u, RESULT::FLOAT},
    {U16_TO_F32, "r20 = r2:16", INPUTS::INTEGERS, IntegerToFloat<16, false>, ~0u, RESULT::FLOAT},
    {I8_TO_F32, "r20 = r2:8", INPUTS::INTEGERS, IntegerToFloat<8, true>, ~0u, RESULT::FLOAT},
    {U8_TO_F32, "r20 = r2:8", INPUTS::INTEGERS, IntegerToFloat<8, false>, ~0u, RESULT::FLOAT},
    {F32_TO_I16, "r20:16 = r2", INPUTS::FLOATS, REF(FloatToInteger(a, -32768.0, 32767.0)), 0xffff},
    {F32_TO_U16, "r20:16 = r2", INPUTS::FLOATS, REF(FloatToInteger(a, 0.0, 65535.0)), 0xffff},
    {F32_TO_I8, "r20:8 = r2", INPUTS::FLOATS, REF(FloatToInteger(a, -128.0, 127.0)), 0xff},
    {F32_TO_U8, "r20:8 = r2", INPUTS::FLOATS, REF(FloatToInteger(a, 0.0, 255.0)), 0xff},
    {I32_TO_F32_RTN, g_cOne, INPUTS::INTEGERS, IntegerToFloat<32, true>, ~0u, RESULT::FLOAT},
    {U32_TO_F32_RTN, g_cOne, INPUTS::INTEGERS, IntegerToFloat<32, false>, ~0u, RESULT::FLOAT},
    {I32_TO_F32_RTP, g_cOne, INPUTS::INTEGERS, IntegerToFloat<32, true>, ~0u, RESULT::FLOAT},
    {U32_TO_F32_RTP, g_cOne, INPUTS::INTEGERS, IntegerToFloat<32, false>, ~0u, RESULT::FLOAT},
    {I32_TO_F32_RTZ, g_cOne, INPUTS::INTEGERS, IntegerToFloat<32, true>, ~0u, RESULT::FLOAT},
    {U32_TO_F32_RTZ, g_cOne, INPUTS::INTEGERS, IntegerToFloat<32, false>, ~0u, RESULT::FLOAT},
    {F32_TO_F16, "r20:16 = r2", INPUTS::FLOATS, REF(FloatToHalf(a)), 0xFFFF},
    {F32_TO_F16_RTZ, "r20:16 = r2", INPUTS::FLOATS, REF(FloatToHalf(a)), 0xFFFF},
    {F32_TO_F16_RTN, "r20:16 = r2", INPUTS::FLOATS, REF(FloatToHalf(a)), 0xFFFF},
    {F32_TO_F16_RTP, "r20:16 = r2", INPUTS::FLOATS, REF(FloatToHalf(a)), 0xFFFF},
    {F16_TO_F32, "r20 = r2:16", INPUTS::INTEGERS, REF(HalfToFloat(a & 0xFFFF)), ~0u, RESULT::FLOAT},
    // More math and bit fields
    {FRACT_F32, g_cOne, INPUTS::FLOATS, REF(Bits(Flushed(a) - std::floor(Flushed(a)))), ~0u, RESULT::FLOAT},
    {SIN_F32, g_cOne, INPUTS::FLOATS, REF(Bits(static_cast<float>(std::sin(double{Flushed(a)})))), ~0u, RESULT::FLOAT_ULP_2},
    {COS_F32, g_cOne, INPUTS::FLOATS, REF(Bits(static_cast<float>(std::cos(double{Flushed(a)})))), ~0u, RESULT::FLOAT_ULP_2},
    {POW_F32, g_cTwo, INPUTS::FLOATS, REF(Bits(static_cast<float>(std::pow(double{Flushed(a)}, double{Flushed(b)})))), ~0u,
     RESULT::FLOAT_ULP_2},
    {SHL_I32, g_cTwo, INPUTS::INTEGERS, REF(a << (b & 31))},
    {ASR_I32, g_cTwo, INPUTS::INTEGERS, REF(static_cast<uint32_t>(S32(a) >> (b & 31)))},
    {BITFIELD_EXTRACT_U32, g_cThree, INPUTS::INTEGERS, REF(ExtractBits(a, b, c, false))},
    {BITFIELD_EXTRACT_I32, g_cThree, INPUTS::INTEGERS, REF(ExtractBits(a, b, c, true))},
    {BITFIELD_MASK, g_cTwo, INPUTS::INTEGERS, REF(((a & 31) == 0 ? 0u : (~0u >> (32 - (a & 31)))) << (b & 31))},
    // Two results
    {ADD_CARRY_U32, "r20 r24 = r2 r6", INPUTS::INTEGERS, REF(a + b), ~0u, RESULT::EXACT, 1, 1, nullptr, ~uint64_t{0},
     REF(static_cast<uint32_t>((uint64_t{a} + b) >> 32))},
    {SUB_BORROW_U32, "r20 r24 = r2 r6", INPUTS::INTEGERS, REF(a - b), ~0u, RESULT::EXACT, 1, 1, nullptr, ~uint64_t{0},
     REF(a < b ? 1u : 0u)},
    {MUL_WIDE_U32, "r20 r24 = r2 r6", INPUTS::INTEGERS, REF(static_cast<uint32_t>(uint64_t{a} * b >> 32)), ~0u, RESULT::EXACT, 1,
     1, nullptr, ~uint64_t{0}, REF(a* b)},
    {MUL_WIDE_I32, "r20 r24 = r2 r6", INPUTS::INTEGERS,
     REF(static_cast<uint32_t>(static_cast<uint64_t>(int64_t{S32(a)} * S32(b)) >> 32)), ~0u, RESULT::EXACT, 1, 1, nullptr,
     ~uint64_t{0}, REF(a* b)},
    {MAD_I32_BY_I16, g_cThree, INPUTS::INTEGERS, REF(a* static_cast<uint32_t>(S16(b)) + c)},
    // The merge step of a bit-field insert: the insert moves up to the mask's lowest bit.
    {BITFIELD_MERGE, g_cThree, INPUTS::INTEGERS, REF(((b << (a == 0 ? 0 : std::countr_zero(a))) & a) | (c & ~a))},
    // Immediates, moves and selects
    {.opcode = MOV_IMM, .operands = "r20 = #0x89ABCDEF", .inputs = INPUTS::INTEGERS, .compute = REF(0x89ABCDEFu)},
    {.opcode = MOV_IMM_BITS, .operands = "r20 = #0x89ABCDEF", .inputs = INPUTS::INTEGERS, .compute = REF(0x89ABCDEFu)},
    {.opcode = MOV_IMM_PAIR,
     .operands = "r20 = #0x89ABCDEF #0x01234567",
     .inputs = INPUTS::INTEGERS,
     .sourceDwords = 2,
     .resultDwords = 2,
     .across = ACROSS(0x0123456789ABCDEF)},
    {.opcode = VEC4_MOV_PACKED_IMM_F32,
     .operands = "r20 = #0xC401807F",
     .inputs = INPUTS::FLOATS,
     .across = ACROSS(VectorFloat(0xC401807F, in.lane))},
    {.opcode = VEC4_ADD_PACKED_IMM_F32,
     .operands = "r20 = r2 #0xC401807F",
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT,
     .across = ACROSS(Bits(FloatOf(in.Own(0)) + FloatOf(VectorFloat(0xC401807F, in.lane))))},
    {.opcode = VEC4_MUL_PACKED_IMM_F32,
     .operands = "r20 = r2 #0xC401807F",
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT,
     .across = ACROSS(Bits(FloatOf(in.Own(0)) * FloatOf(VectorFloat(0xC401807F, in.lane))))},
    {.opcode = VEC4_SELECT_PACKED_IMM_F32,
     .operands = "r20 = r2 #0xC401807F f3",
     .inputs = INPUTS::FLOATS,
     .across = ACROSS(in.Flag() ? in.Own(0) : VectorFloat(0xC401807F, in.lane))},
    {.opcode = VEC4_ADD_IMM_U32, .operands = "r20 = r2 #0x89ABCDEF", .inputs = INPUTS::INTEGERS, .compute = REF(a + 0x89ABCDEF)},
    {.opcode = VEC4_MUL_IMM_I32, .operands = "r20 = r2 #0xFFFF8001", .inputs = INPUTS::INTEGERS, .compute = REF(a * 0xFFFF8001)},
    {.opcode = VEC4_MUL_IMM_U32, .operands = "r20 = r2 #0x00018001", .inputs = INPUTS::INTEGERS, .compute = REF(a * 0x00018001)},
    // The kernels of this bench have dispatch width 8, so the scale is not doubled.
    {.opcode = SCALE_INDEX, .operands = "r20 = r2 #4", .inputs = INPUTS::INTEGERS, .compute = REF(a << 2)},
    {.opcode = ADD_ADDRESS_I32, .operands = g_cTwo, .inputs = INPUTS::INTEGERS, .compute = REF(a + b)},
    {.opcode = SELECT,
     .operands = "r20 = r2 r6 f3",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.Flag() ? in.Own(0) : in.Own(1))},
    {.opcode = SELECT_F64,
     .operands = "r20 = r2 r6 f3",
     .inputs = INPUTS::FLOATS,
     .sourceDwords = 2,
     .resultDwords = 2,
     .across = ACROSS(in.Flag() ? in.In64(0, in.lane) : in.In64(1, in.lane))},
    // The condition is a dword a lane; where it is not zero, source 1 is chosen.
    {.opcode = SELECT_NONZERO_F64,
     .operands = "r20 = r2 r6 r10",
     .inputs = INPUTS::FLOATS,
     .sourceDwords = 2,
     .resultDwords = 2,
     .across = ACROSS(in.Dword(0, in.lane) != 0 ? in.In64(1, in.lane) : in.In64(2, in.lane))},
    {.opcode = SELECT_NONZERO_I64,
     .operands = "r20 = r2 r6 r10",
     .inputs = INPUTS::INTEGERS,
     .sourceDwords = 2,
     .resultDwords = 2,
     .across = ACROSS(in.Dword(0, in.lane) != 0 ? in.In64(1, in.lane) : in.In64(2, in.lane))},
    // Carries and borrows through the flag
    {.opcode = ADD_CARRY_OUT,
     .operands = "r20 f1 = r2 r6",
     .inputs = INPUTS::INTEGERS,
     .compute = REF(a + b),
     .flagResult = FLAG(uint64_t{in.Own(0)} + in.Own(1) > 0xFFFFFFFF)},
    {.opcode = SUB_BORROW_OUT,
     .operands = "r20 f1 = r2 r6",
     .inputs = INPUTS::INTEGERS,
     .compute = REF(a - b),
     .flagResult = FLAG(in.Own(0) < in.Own(1))},
    {.opcode = ADD_CARRY_IN,
     .operands = "r20 = r2 r6 f3",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.Own(0) + in.Own(1) + (in.Flag() ? 1u : 0u))},
    {.opcode = SUB_BORROW_IN,
     .operands = "r20 = r2 r6 f3",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.Own(0) - in.Own(1) - (in.Flag() ? 1u : 0u))},
    {.opcode = BITFIELD_INSERT,
     .operands = "r20 = r2 r6 r10 r14",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(InsertBits(in.Own(0), in.Own(1), in.Own(2), in.Own(3)))},
    // Across the lanes: quads of 2x2 pixels, lane 0 top left, 1 top right, 2 bottom left
    {.opcode = DERIV_X_COARSE,
     .operands = g_cOne,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT,
     .across = ACROSS(Bits(FloatOf(in.In(0, in.GroupStart(4) + 1)) - FloatOf(in.In(0, in.GroupStart(4)))))},
    {.opcode = DERIV_Y_COARSE,
     .operands = g_cOne,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT,
     .across = ACROSS(Bits(FloatOf(in.In(0, in.GroupStart(4) + 2)) - FloatOf(in.In(0, in.GroupStart(4)))))},
    {.opcode = DERIV_X_FINE,
     .operands = g_cOne,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT,
     .across = ACROSS(Bits(FloatOf(in.In(0, in.GroupStart(2) + 1)) - FloatOf(in.In(0, in.GroupStart(2)))))},
    {.opcode = DERIV_Y_FINE,
     .operands = g_cOne,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT,
     .across =
         ACROSS(Bits(FloatOf(in.In(0, in.GroupStart(4) + 2 + in.lane % 2)) - FloatOf(in.In(0, in.GroupStart(4) + in.lane % 2))))},
    {.opcode = VEC4_DOT2_F32,
     .operands = g_cTwo,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT_ULP_2,
     .across = ACROSS(DotProduct(in, 2))},
    {.opcode = VEC4_DOT3_F32,
     .operands = g_cTwo,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT_ULP_2,
     .across = ACROSS(DotProduct(in, 3))},
    {.opcode = VEC4_DOT4_F32,
     .operands = g_cTwo,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT_ULP_2,
     .across = ACROSS(DotProduct(in, 4))},
    {.opcode = VEC4_DOT_HOMOGENEOUS_F32,
     .operands = g_cTwo,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT_ULP_2,
     .across = ACROSS(DotProduct(in, 0))},
    // The window starts three lanes into source 0 and goes on into source 1.
    {.opcode = LANE_WINDOW,
     .operands = "r20 = r2 r6 #3",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.lane + 3 < in.width ? in.In(0, in.lane + 3) : in.In(1, in.lane + 3 - in.width)),
     .rounds = g_cLanes},
    {.opcode = INSERT_ELEMENT,
     .operands = "r20 = r2 #3 r10",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.lane == 3 ? in.In(2, 0) : in.Own(0)),
     .rounds = g_cLanes},
    {.opcode = WIDEN_WORDS,
     .operands = g_cOne,
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.In(0, in.lane / 2) >> (in.lane % 2 * 16) & 0xFFFF),
     .lanes = 16},
    {.opcode = PREFIX_SUM,
     .operands = "r20 r24 = r2",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(PrefixSum(in, [](const SLaneView& view, uint32_t lane) { return view.In(0, lane); }))},
    {.opcode = PREFIX_COUNT, .operands = "r20 r24 = #5", .inputs = INPUTS::INTEGERS, .across = ACROSS(5 * (in.lane + 1))},
    {.opcode = PREFIX_RECOMBINE,
     .operands = g_cThree,
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.Own(0) + in.In(1, 0) - in.Own(2)),
     .rounds = g_cLanes},
    // Slopes along the two coordinates in elements 0 and 1 of source 0, the constant term in its element 3; source 1 holds,
    // for each eight lanes, the first coordinate of those lanes and then the second, as the pixel payload gives them.
    {.opcode = PLANE,
     .operands = "r20 = r2 r6",
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT_ULP_2,
     .across =
         ACROSS(Bits(FloatOf(in.In(0, 1)) * FloatOf(in.In(1, PlaneCoordinate(in.lane, in.width) + std::min(in.width, 8u))) +
                     (FloatOf(in.In(0, 0)) * FloatOf(in.In(1, PlaneCoordinate(in.lane, in.width))) + FloatOf(in.In(0, 3))))),
     .rounds = g_cLanes},
    // Source 0 where source 2 stands to zero as the condition asks, else source 1; floats compare as IEEE values, denormals
    // included, as the compares do.
    {.opcode = SELECT_CMP,
     .operands = g_cThree,
     .inputs = INPUTS::FLOATS,
     .result = RESULT::FLOAT,
     .across = ACROSS(std::bit_cast<float>(in.Own(2)) > 0.0f ? in.Own(0) : in.Own(1)),
     .condition = IL_COMPARISON::GREATER},
    // Pixel masks, at r14. A discard clears, in the first dword of the mask (source 2), the bits of the enabled lanes where the
    // comparison holds; the rest of the mask register is copied.
    {.opcode = DISCARD_CMP_F32,
     .operands = "r20 f1 = r2 r6 r14",
     .inputs = INPUTS::FLOATS,
     .resultMask = 0xFFFF,
     .across =
         ACROSS(MaskAfterDiscard(in, [](uint32_t a, uint32_t b) { return std::bit_cast<float>(a) < std::bit_cast<float>(b); })),
     .lanes = 8,
     .condition = IL_COMPARISON::LESS,
     .rounds = g_cLanes},
    {.opcode = DISCARD_CMP_I32,
     .operands = "r20 f1 = r2 r6 r14",
     .inputs = INPUTS::INTEGERS,
     .resultMask = 0xFFFF,
     .across = ACROSS(MaskAfterDiscard(in, [](uint32_t a, uint32_t b) { return S32(a) >= S32(b); })),
     .lanes = 8,
     .condition = IL_COMPARISON::GREATER_EQUAL,
     .rounds = g_cLanes},
    {.opcode = DISCARD_CMP_U32,
     .operands = "r20 f1 = r2 r6 r14",
     .inputs = INPUTS::INTEGERS,
     .resultMask = 0xFFFF,
     .across = ACROSS(MaskAfterDiscard(in, [](uint32_t a, uint32_t b) { return a == b; })),
     .lanes = 8,
     .condition = IL_COMPARISON::EQUAL,
     .rounds = g_cLanes},
    {.opcode = DISCARD,
     .operands = "r20 r24 f1 = r2",
     .inputs = INPUTS::INTEGERS,
     .resultMask = 0xFFFF,
     .across = ACROSS(in.lane != 0 ? in.Own(0) : in.In(0, 0) & ~((1u << in.width) - 1)),
     .lanes = 8,
     .rounds = g_cLanes},
    // A sampler's lane mask to dword 7: at width 16 the second register's byte above the first's.
    {.opcode = MOV_PIXEL_MASK,
     .operands = "r20 = r2 r6",
     .inputs = INPUTS::INTEGERS,
     .resultMask = 0xFFFF,
     .across = ACROSS(in.width == 8 ? in.In(0, 0) : (in.In(0, 8) & 0xFF) << 8 | (in.In(0, 0) & 0xFF)),
     .lanes = 8,
     .checkedLanes = 1u << 7,
     .rounds = g_cLanes},
    // Source 4 with the pixel-mask word (word 14) of sources 0 to 3 ANDed into its own.
    {.opcode = MERGE_PIXEL_MASKS,
     .operands = "r20 = r2 r3 r4 r5 r6",
     .inputs = INPUTS::INTEGERS,
     .across =
         ACROSS(in.lane != 7 ? in.In(1, in.lane)
                             : (in.In(1, 7) & 0xFFFF0000) | (in.In(0, 7) & in.In(0, 15) & in.In(0, 23) & in.In(0, 31) & 0xFFFF)),
     .lanes = 8,
     .rounds = g_cLanes},
    // Registers read by number, and architecture registers
    {.opcode = READ_NUMBERED_REGISTER, .operands = "r20 = #6", .inputs = INPUTS::INTEGERS, .across = ACROSS(in.In(1, in.lane))},
    {.opcode = READ_FLAG_ELEMENT, .operands = "r20 = #3", .inputs = INPUTS::INTEGERS, .across = ACROSS(g_cFlagInput)},
    {.opcode = READ_CONTROL_ELEMENT, .operands = "r20 = #2", .inputs = INPUTS::INTEGERS, .across = ACROSS(g_cControlInput)},
    {.opcode = READ_THREAD_HEADER_ID,
     .operands = "r20 = r2.5",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.In(0, 5) & 0x1FF),
     .rounds = g_cLanes},
    {.opcode = READ_STATE_FIELD,
     .operands = "r20 = #0x0F0F",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(g_cStateInput & 0x0F0F)},
    // Each lane reads the dword at its own byte offset into source 0's registers.
    {.opcode = LANE_SHUFFLE,
     .operands = g_cTwo,
     .inputs = INPUTS::OFFSETS,
     .across = ACROSS(in.In(0, in.Own(1) / sizeof(uint32_t)))},
    {.opcode = LANE_SHUFFLE_DOWN,
     .operands = g_cTwo,
     .inputs = INPUTS::OFFSETS,
     .across = ACROSS(in.In(0, in.Own(1) / sizeof(uint32_t)))},
    {.opcode = VEC4_MOV_SCALAR_BYTE, .operands = g_cOne, .inputs = INPUTS::INTEGERS, .compute = REF(a & 0xFF), .lanes = 1},
    {.opcode = MOV_IMM_LANES,
     .operands = "r20 = #0x89ABCDEF",
     .inputs = INPUTS::INTEGERS,
     .compute = REF(0x89ABCDEFu),
     .checkedLanes = 1},
    {.opcode = LERP_F32,
     .operands = g_cThree,
     .inputs = INPUTS::FLOATS,
     .compute = REF(Bits(Flushed(a) * Flushed(b) + (1.0f - Flushed(a)) * Flushed(c))),
     .result = RESULT::FLOAT_ULP_2},
    {VEC4_LERP_F32, g_cThree, INPUTS::FLOATS, REF(Bits(Flushed(a) * Flushed(b) + (1.0f - Flushed(a)) * Flushed(c))), ~0u,
     RESULT::FLOAT_ULP_2},
    // Inverse trigonometry on the vec4 path, by approximations; destination 1 is the first of a block of temporaries.
    {.opcode = VEC4_ACOS_F32,
     .operands = "r20 r24 f1 = r2",
     .inputs = INPUTS::UNIT_RANGE,
     .compute = REF(Bits(static_cast<float>(std::acos(double{Flushed(a)})))),
     .result = RESULT::FLOAT_APPROXIMATE},
    {.opcode = VEC4_ASIN_F32,
     .operands = "r20 r24 f1 = r2",
     .inputs = INPUTS::UNIT_RANGE,
     .compute = REF(Bits(static_cast<float>(std::asin(double{Flushed(a)})))),
     .result = RESULT::FLOAT_APPROXIMATE},
    // Negated: the sign test reads the source with its modifier, as every other step does.
    {.opcode = VEC4_ATAN_F32,
     .operands = "r20 r24 f1 = -r2",
     .inputs = INPUTS::FLOATS,
     .compute = REF(Bits(static_cast<float>(std::atan(-double{Flushed(a)})))),
     .result = RESULT::FLOAT_APPROXIMATE},
    // Two halves a lane
    {.opcode = ADD_F16X2,
     .operands = g_cTwo,
     .inputs = INPUTS::HALVES,
     .result = RESULT::HALVES,
     .across = ACROSS(PackedHalves(in, [](double x, double y, double) { return x + y; }))},
    {.opcode = MUL_F16X2,
     .operands = g_cTwo,
     .inputs = INPUTS::HALVES,
     .result = RESULT::HALVES,
     .across = ACROSS(PackedHalves(in, [](double x, double y, double) { return x * y; }))},
    {.opcode = MAD_F16X2,
     .operands = g_cThree,
     .inputs = INPUTS::HALVES,
     .result = RESULT::HALVES,
     .across = ACROSS(PackedHalves(in, [](double x, double y, double z) { return std::fma(x, y, z); }))},
    // Prefix sums of the lanes whose bit of a mask word is set; the bit numbers are source 1's (a sum) or source 0's (a
    // count), and destinations 1 and 2 are scratch.
    {.opcode = PREFIX_SUM_MASKED,
     .operands = "r20 r24 r28 = r2 r6 r10",
     .inputs = INPUTS::BIT_NUMBERS,
     .across = ACROSS(PrefixSum(
         in, [](const SLaneView& view, uint32_t lane) { return IsMaskBitSet(view, 2, 1, lane) ? view.In(0, lane) : 0u; })),
     .bitNumberSource = 1,
     .rounds = g_cLanes},
    {.opcode = PREFIX_COUNT_MASKED,
     .operands = "r20 r24 r28 = r2 r6 #5",
     .inputs = INPUTS::BIT_NUMBERS,
     .across =
         ACROSS(PrefixSum(in, [](const SLaneView& view, uint32_t lane) { return IsMaskBitSet(view, 1, 0, lane) ? 5u : 0u; })),
     .bitNumberSource = 0,
     .rounds = g_cLanes},
    // The recombination in the lanes where the condition source (3 for a sum, 2 for a count) is not zero; the others keep
    // the zero that the result register starts with. Destination 1 keeps the flag meanwhile.
    {.opcode = PREFIX_RECOMBINE_MASKED,
     .operands = "r20 r24 = r2 r6 r10 r14",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.Own(3) != 0 ? in.Own(0) + in.In(1, 0) - in.Own(2) : 0u),
     .rounds = g_cLanes},
    {.opcode = PREFIX_COUNT_RECOMBINE_MASKED,
     .operands = "r20 r24 = r2 r6 r10 r14",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.Own(2) != 0 ? in.Own(0) + in.In(1, 0) - in.Own(2) : 0u),
     .rounds = g_cLanes},
    // The payload header with its per-thread offset (dword 5 above bit 9, t = its bits 0-7 times a stride of (n + 1) KB,
    // n = dword 3 bits 0-3) made one of t times a stride of 2^n KB.
    {.opcode = RESCALE_THREAD_OFFSET,
     .operands = g_cOne,
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.lane != 5 ? in.Own(0) : RescaledThreadOffset(in.In(0, 3), in.In(0, 5))),
     .lanes = 8,
     .rounds = g_cLanes},
    // Dword i of the result is the byte offset of pixel group i in a tiled surface, or 1 where the group has no pixel.
    {.opcode = TILED_QUAD_OFFSETS,
     .operands = "r20 r22 r24 r26 r28 r30 r32 f1 = r2 r6",
     .inputs = INPUTS::PIXEL_GROUPS,
     .across = ACROSS(TiledGroupOffset(in)),
     .lanes = 8,
     .hasVariant = true},
    // A move of one dword into the register and element that source 0 names; the rest of the register keeps its zeros.
    {.opcode = WRITE_FIXED_REGISTER,
     .operands = " = r20.2 r6.3",
     .inputs = INPUTS::INTEGERS,
     .across = ACROSS(in.lane == 2 ? in.In(1, 3) : 0u),
     .lanes = 8,
     .rounds = g_cLanes},
};

#undef FLAG
#undef ACROSS
#undef REF64
#undef REF

/// Vec4 opcodes that mean what an opcode of the SIMD path means, whose reference serves them too.
constexpr std::pair<IR_OPCODE, IR_OPCODE> g_cSameMeaning[] = {
    {VEC4_F32_TO_I32, F32_TO_I32},
    {VEC4_I32_TO_F32, I32_TO_F32},
    {VEC4_I16_TO_I32, I16_TO_I32},
    {VEC4_I8_TO_I32, I8_TO_I32},
    {VEC4_I8_TO_F32, I8_TO_F32},
    {VEC4_U8_TO_F32, U8_TO_F32},
    {VEC4_U8_TO_U32, U8_TO_U32},
    {VEC4_I16_TO_F32, I16_TO_F32},
    {VEC4_U16_TO_F32, U16_TO_F32},
    {VEC4_F32_TO_U32, F32_TO_U32},
    {VEC4_U32_TO_F32, U32_TO_F32},
    {VEC4_MOV, MOV},
    {VEC4_COS_F32, COS_F32},
    {VEC4_EXP2_F32, EXP2_F32},
    {VEC4_FRACT_F32, FRACT_F32},
    {VEC4_LOG2_F32, LOG2_F32},
    {VEC4_RCP_F32, RCP_F32},
    {VEC4_FLOOR_F32, FLOOR_F32},
    {VEC4_ROUND_EVEN_F32, ROUND_EVEN_F32},
    {VEC4_TRUNC_F32, TRUNC_F32},
    {VEC4_CEIL_F32, CEIL_F32},
    {VEC4_RSQ_F32, RSQ_F32},
    {VEC4_SIN_F32, SIN_F32},
    {VEC4_SQRT_F32, SQRT_F32},
    {VEC4_NOT, NOT},
    {VEC4_COUNT_LEADING_ZEROS, COUNT_LEADING_ZEROS},
    {VEC4_AND, AND},
    {VEC4_OR, OR},
    {VEC4_ASR, ASR},
    {VEC4_SHL, SHL},
    {VEC4_SHR, SHR},
    {VEC4_XOR, XOR},
    {VEC4_ADD_F32, ADD_F32},
    {VEC4_MUL_F32, MUL_F32},
    {VEC4_POW_F32, POW_F32},
    {VEC4_ADD_I32, ADD_I32},
    {VEC4_DIV_I32, DIV_I32},
    {VEC4_REM_I32, REM_I32},
    {VEC4_DIV_U32, DIV_U32},
    {VEC4_REM_U32, REM_U32},
    {VEC4_MAD_F32, MAD_F32},
    {VEC4_MAD_I32, MAD_I32},
    {VEC4_MAD_U32, MAD_U32},
    {VEC4_MAX_F32, MAX_F32},
    {VEC4_MAX_I32, MAX_I32},
    {VEC4_MAX_U32, MAX_U32},
    {VEC4_MIN_F32, MIN_F32},
    {VEC4_MIN_I32, MIN_I32},
    {VEC4_MIN_U32, MIN_U32},
    {VEC4_MOV_F64, MOV_F64},
    {VEC4_ADD_F64, ADD_F64},
    {VEC4_MUL_F64, MUL_F64},
    {VEC4_MAD_F64, MAD_F64},
    {VEC4_MIN_F64, MIN_F64},
    {VEC4_MAX_F64, MAX_F64},
    {VEC4_F64_TO_F32, F64_TO_F32},
    {VEC4_F64_TO_U32, F64_TO_U32},
    {VEC4_F64_TO_I32, F64_TO_I32},
    {VEC4_F32_TO_F64, F32_TO_F64},
    {VEC4_U32_TO_F64, U32_TO_F64},
    {VEC4_I32_TO_F64, I32_TO_F64},
    {VEC4_F32_TO_F16, F32_TO_F16},
    {VEC4_F16_TO_F32, F16_TO_F32},
    {VEC4_FIRST_BIT_HIGH_U32, FIRST_BIT_HIGH_U32},
    {VEC4_FIRST_BIT_LOW, FIRST_BIT_LOW},
    {VEC4_FIRST_BIT_HIGH_I32, FIRST_BIT_HIGH_I32},
    {VEC4_SHL_I32, SHL_I32},
    {VEC4_ASR_I32, ASR_I32},
    {VEC4_BITFIELD_EXTRACT_U32, BITFIELD_EXTRACT_U32},
    {VEC4_BITFIELD_EXTRACT_I32, BITFIELD_EXTRACT_I32},
    {VEC4_COUNT_BITS, COUNT_BITS},
    {VEC4_REVERSE_BITS, REVERSE_BITS},
    {VEC4_BITFIELD_MASK, BITFIELD_MASK},
    {VEC4_BITFIELD_MERGE, BITFIELD_MERGE},
    {VEC4_BITFIELD_INSERT, BITFIELD_INSERT},
    {VEC4_SELECT, SELECT},
    {VEC4_SELECT_F64, SELECT_F64},
    {VEC4_SELECT_NONZERO_F64, SELECT_NONZERO_F64},
    {VEC4_MUL_WIDE_I32, MUL_WIDE_I32},
    {VEC4_MUL_WIDE_U32, MUL_WIDE_U32},
    {VEC4_CMP_F32, CMP_F32},
    {VEC4_CMP_NAN_F32, CMP_NAN_F32},
    {VEC4_CMP_I32, CMP_I32},
    {VEC4_CMP_U32, CMP_U32},
    {VEC4_CMP_F64, CMP_F64},
    {VEC4_ADD_CARRY_U32, ADD_CARRY_U32},
    {VEC4_SUB_BORROW_U32, SUB_BORROW_U32},
    {VEC4_DIV_F32, DIV_F32},
    {VEC4_ADD_I64, ADD_I64},
    {VEC4_ADD_U64, ADD_U64},
    {VEC4_U32_TO_I64, U32_TO_I64},
    {VEC4_U32_TO_U64, U32_TO_U64},
};

/// The SIMD opcode whose reference serves `opcode`: itself, or the one that a vec4 opcode means.
IR_OPCODE SameMeaningOf(IR_OPCODE opcode)
{
    for (const auto& [vec4, simd] : g_cSameMeaning)
    {
        if (vec4 == opcode)
            return simd;
    }
    return opcode;
}

const SReference* FindReference(IR_OPCODE opcode)
{
    opcode = SameMeaningOf(opcode);
    for (const SReference& reference : g_cReferences)
    {
        if (reference.opcode == opcode)
            return &reference;
    }
    return nullptr;
}

bool IsComputingKind(IR_KIND kind)
{
    return IsAnyOf(kind, IR_KIND::ALU, IR_KIND::COMPARE, IR_KIND::VEC4_ALU, IR_KIND::VEC4_COMPARE);
}

int64_t Ordered(uint32_t bits)
{
    return (bits & 0x80000000) ? -static_cast<int64_t>(bits & 0x7FFFFFFF) : static_cast<int64_t>(bits);
}

bool IsHalfNan(uint32_t half)
{
    return (half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0;
}

bool Agrees(const SReference& reference, uint32_t expected, uint32_t result)
{
    expected &= reference.resultMask;
    result &= reference.resultMask;
    if (reference.result == RESULT::EXACT)
        return expected == result;
    if (reference.result == RESULT::HALVES)
    {
        for (const uint32_t shift : {0u, 16u})
        {
            const uint32_t want = expected >> shift & 0xFFFF, found = result >> shift & 0xFFFF;
            if (IsHalfNan(want) ? !IsHalfNan(found) : want != found)
                return false;
        }
        return true;
    }
    const bool expectedNan = std::isnan(std::bit_cast<float>(expected)), resultNan = std::isnan(std::bit_cast<float>(result));
    if (expectedNan || resultNan)
        return expectedNan && resultNan;
    if (reference.result == RESULT::FLOAT)
        return expected == result;
    if (reference.result == RESULT::FLOAT_APPROXIMATE)
        return std::fabs(std::bit_cast<float>(expected) - std::bit_cast<float>(result)) <= std::ldexp(1.0f, -21);
    return std::llabs(Ordered(expected) - Ordered(result)) <= 2;
}

enum class VERDICT : uint8_t
{
    RIGHT,
    DISAGREES,
    NOT_MODELLED,
};

struct SOutcome
{
    VERDICT verdict;
    std::string detail;
};

/// Where a source or the result keeps a lane: lanes of a dword fill two registers, lanes of a qword four.
void PutLane(CModelThread& thread, uint32_t base, uint32_t dwords, uint32_t lane, uint64_t value)
{
    if (dwords == 1)
        return thread.SetDword(base + lane / 8, lane % 8, static_cast<uint32_t>(value));
    thread.SetDword(base + lane / 4, lane % 4 * 2, static_cast<uint32_t>(value));
    thread.SetDword(base + lane / 4, lane % 4 * 2 + 1, static_cast<uint32_t>(value >> 32));
}

uint64_t GetLane(const CModelThread& thread, uint32_t base, uint32_t dwords, uint32_t lane)
{
    if (dwords == 1)
        return thread.Dword(base + lane / 8, lane % 8);
    return thread.Dword(base + lane / 4, lane % 4 * 2) | uint64_t{thread.Dword(base + lane / 4, lane % 4 * 2 + 1)} << 32;
}

constexpr uint32_t g_cSourceBase[g_cSources] = {2, 6, 10, 14};
constexpr uint32_t g_cResultBase = 20;
constexpr uint32_t g_cSecondResultBase = 24;

/// A lowered instruction with its edge inputs in place, run on the model.
struct SSweepRun
{
    SSweepRun(CIRBench& bench, const CIRInstructionRef& instruction, std::string_view operands, INPUTS kind,
              uint32_t sourceDwords, uint32_t bitNumberSource = g_cSources, uint32_t firstInput = 0)
        : model(bench.Platform().renderCoreFamily)
    {
        // Without operand text the instruction keeps the operands that it has.
        listing = operands.empty() ? bench.Lower(instruction) : bench.Lower(instruction, operands);
        if (listing.find("status") != std::string::npos)
        {
            stop = "not lowered with these operands";
            return;
        }
        const CNativeEmitter emit(*bench.kernel);
        ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
        model.AddUnit(endOfThread);
        model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
        // Four registers a source: 32 dword lanes, or 16 of a qword.
        for (uint32_t lane = 0; lane < g_cInputLanes / sourceDwords; ++lane)
        {
            for (uint32_t source = 0; source < g_cSources; ++source)
            {
                inputs[source][lane] = Input(kind, source, (lane + firstInput) % g_cInputLanes, sourceDwords, bitNumberSource);
                PutLane(model.Thread(), g_cSourceBase[source], sourceDwords, lane, inputs[source][lane]);
            }
        }
        for (uint32_t flag = 0; flag < std::size(g_cFlagWords); ++flag)
            model.Thread().SetFlagWord(flag, g_cFlagWords[flag]);
        SetArchitectureDword(ARCHITECTURE_REGISTER::STATE, 0, g_cStateInput);
        SetArchitectureDword(ARCHITECTURE_REGISTER::CONTROL, g_cControlInputElement, g_cControlInput);
        const SModelRun run = model.Run();
        if (!run.Finished())
            stop = run.message;
    }

    void SetArchitectureDword(ARCHITECTURE_REGISTER registerClass, uint32_t element, uint32_t value)
    {
        uint8_t* bytes = model.Thread().ArchitectureRegister(static_cast<uint32_t>(registerClass));
        std::memcpy(bytes + element * sizeof(uint32_t), &value, sizeof(value));
    }

    /// Which edge input a source takes in a lane: each source runs through them in its own order.
    static uint32_t Pick(uint32_t source, uint32_t lane)
    {
        if (lane >= g_cLanes)
            return ((lane - g_cLanes) * 9 + 7 + source * 3) % g_cLanes;
        const uint32_t steps[g_cSources][2] = {{1, 0}, {7, 3}, {5, 1}, {3, 2}};
        return (lane * steps[source][0] + steps[source][1]) % g_cLanes;
    }

    static uint64_t Input(INPUTS kind, uint32_t source, uint32_t lane, uint32_t sourceDwords, uint32_t bitNumberSource)
    {
        const uint32_t pick = Pick(source, lane);
        if (kind == INPUTS::PIXEL_GROUPS && source == 0 && lane == 0)
            return g_cRowPitch;
        if (kind == INPUTS::PIXEL_GROUPS && source == 1 && lane - g_cGroupPositionDword < std::size(g_cGroupPositions))
            return g_cGroupPositions[lane - g_cGroupPositionDword];
        if (kind == INPUTS::PIXEL_GROUPS && source == 1 && lane == g_cPixelMaskDword)
            return g_cPixelMask;
        if (kind == INPUTS::UNIT_RANGE)
            return g_cUnitRange[pick];
        if (kind == INPUTS::HALVES)
            return g_cHalves[pick] | uint32_t{g_cHalves[(pick * 5 + 3) % g_cLanes]} << 16;
        // Every bit of a 16-bit word, each edge input standing for one.
        if (kind == INPUTS::BIT_NUMBERS && source == bitNumberSource)
            return pick;
        const bool isFloat = kind == INPUTS::FLOATS;
        if (sourceDwords == 2)
            return (isFloat ? g_cDoubles : g_cLongs)[pick];
        if (kind == INPUTS::DIVISORS && source == 1)
            return g_cDivisors[pick];
        // Source 3 holds integers always, for the masks and conditions that float instructions take.
        if (source == 3 && sourceDwords == 1)
            return g_cIntegers[pick];
        if (kind == INPUTS::OFFSETS && source == 1)
            return (pick * 5 + 3) % g_cLanes * sizeof(uint32_t);
        return (isFloat ? g_cFloats : g_cIntegers)[pick];
    }

    std::string Lane(uint32_t lane) const
    {
        std::ostringstream text;
        text << "lane " << lane << " of " << std::hex << inputs[0][lane] << " " << inputs[1][lane] << " " << inputs[2][lane]
             << " " << inputs[3][lane];
        return text.str();
    }

    CEndOfThreadUnit endOfThread;
    CMachineModel model;
    std::string listing;
    std::string stop; ///< why the run did not finish
    uint64_t inputs[g_cSources][g_cInputLanes] = {};
};

/// Whether IR flag `flag` is one of the flags that the instruction writes.
bool WritesFlag(const CIRInstruction& instruction, uint32_t flag)
{
    for (uint32_t index = 0; index < instruction.GetFlagDestinationCount(); ++index)
    {
        const SIROperand& written = instruction.FlagDestination(index);
        if (flag >= written.Register() && flag < written.Register() + std::max(written.RegisterCount(), 1u))
            return true;
    }
    return false;
}

/// Lowers the instruction with the reference's operands, runs it with edge inputs on the model and compares each lane.
SOutcome RunOnce(CIRBench& bench, const CIRInstructionRef& instruction, const SReference& reference, uint32_t width,
                 uint32_t firstInput, bool variant)
{
    SSweepRun run(bench, instruction, reference.operands, reference.inputs, reference.sourceDwords, reference.bitNumberSource,
                  firstInput);
    if (!run.stop.empty())
        return {VERDICT::NOT_MODELLED, run.stop};
    const uint32_t lanes = reference.lanes != 0 ? reference.lanes : width;
    const bool keepsHalfDenormals = bench.Platform().renderCoreFamily < RENDER_CORE_FAMILY::LOOM_D;
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        const uint64_t* in[3] = {run.inputs[0], run.inputs[1], run.inputs[2]};
        const SLaneView view{run.inputs, lane, width, reference.sourceDwords, keepsHalfDenormals, variant};
        const uint64_t result = GetLane(run.model.Thread(), g_cResultBase, reference.resultDwords, lane);
        uint64_t expected = 0;
        bool agrees = false;
        if (reference.across)
        {
            expected = reference.across(view);
            agrees = reference.resultDwords == 2
                         ? expected == result
                         : Agrees(reference, static_cast<uint32_t>(expected), static_cast<uint32_t>(result));
        }
        else if (reference.compute64)
        {
            expected = reference.compute64(in[0][lane], in[1][lane], in[2][lane]) & reference.resultMask64;
            agrees = reference.result == RESULT::FLOAT && IsDoubleNan(expected) ? IsDoubleNan(result & reference.resultMask64)
                                                                                : expected == (result & reference.resultMask64);
            if (reference.resultDwords == 1 && reference.result != RESULT::EXACT)
                agrees = Agrees(reference, static_cast<uint32_t>(expected), static_cast<uint32_t>(result));
        }
        else
        {
            expected = reference.compute(static_cast<uint32_t>(in[0][lane]), static_cast<uint32_t>(in[1][lane]),
                                         static_cast<uint32_t>(in[2][lane]));
            agrees = Agrees(reference, static_cast<uint32_t>(expected), static_cast<uint32_t>(result));
        }
        if (agrees && reference.second)
        {
            const uint32_t other = run.model.Thread().Dword(g_cSecondResultBase + lane / 8, lane % 8);
            expected = reference.second(static_cast<uint32_t>(in[0][lane]), static_cast<uint32_t>(in[1][lane]),
                                        static_cast<uint32_t>(in[2][lane]));
            agrees = other == expected;
        }
        if (!(reference.checkedLanes >> lane & 1))
            continue;
        if (!agrees)
        {
            std::ostringstream text;
            text << run.Lane(lane) << ": " << std::hex << result << ", not " << expected << "\n" << run.listing;
            return {VERDICT::DISAGREES, text.str()};
        }
        if (reference.flagResult && (run.model.Thread().FlagWord(1) >> lane & 1) != uint32_t{reference.flagResult(view)})
            return {VERDICT::DISAGREES,
                    run.Lane(lane) + ": the flag, not " + std::to_string(reference.flagResult(view)) + "\n" + run.listing};
    }
    for (uint32_t flag = 0; flag < std::size(g_cFlagWords); ++flag)
    {
        if (!WritesFlag(*instruction, flag) && run.model.Thread().FlagWord(flag) != g_cFlagWords[flag])
            return {VERDICT::DISAGREES,
                    "flag " + std::to_string(flag) + ", which the instruction doesn't write, changes\n" + run.listing};
    }
    return {VERDICT::RIGHT, ""};
}

/// How many runs it takes for the lanes of a vec4 instruction, a vector or two, to see every edge input.
uint32_t RoundsOf(const CIRInstruction& instruction, uint32_t lanes)
{
    const bool isVector = IsAnyOf(instruction.Kind(), IR_KIND::VEC4_ALU, IR_KIND::VEC4_COMPARE);
    return isVector && lanes < g_cLanes ? g_cLanes / lanes : 1;
}

SOutcome Run(CIRBench& bench, const CIRInstructionRef& instruction, const SReference& reference, uint32_t width)
{
    if (reference.condition != IL_COMPARISON::NONE && instruction->Kind() == IR_KIND::ALU)
        static_cast<CIRAluInstruction&>(*instruction).SetCondition(reference.condition);
    if (reference.condition != IL_COMPARISON::NONE && instruction->Kind() == IR_KIND::COMPARE)
        static_cast<CIRCompareInstruction&>(*instruction).SetCondition(reference.condition);
    const uint32_t rounds = reference.rounds != 0 ? reference.rounds : (reference.lanes != 0 ? 1 : RoundsOf(*instruction, width));
    const uint32_t step = reference.rounds != 0 ? 1 : width;
    for (const bool variant : {false, true})
    {
        if (variant && !reference.hasVariant)
            break;
        if (instruction->Kind() == IR_KIND::ALU)
            static_cast<CIRAluInstruction&>(*instruction).SetVariantFlag(variant);
        for (uint32_t round = 0; round < rounds; ++round)
        {
            if (SOutcome outcome = RunOnce(bench, instruction, reference, width, round * step, variant);
                outcome.verdict != VERDICT::RIGHT)
                return outcome;
        }
    }
    return {VERDICT::RIGHT, ""};
}

/// A compare: how source 0 stands to source 1, -1 below, 0 equal, 1 above, 2 unordered. Floats compare as IEEE values,
/// denormals included.
struct SOrderReference
{
    IR_OPCODE opcode;
    /// The sources; the mask goes to r20 and the flags to f0 on, one for each row of packed halves.
    const char* sources;
    INPUTS inputs;
    /// Of one value of each source.
    int (*order)(uint64_t, uint64_t);
    uint8_t sourceDwords = 1;
    /// Values a lane: two for packed halves, each with its flag bit and its half of the destination.
    uint8_t values = 1;
    /// Not zero: source 1 is this packed vector-float immediate.
    uint32_t vectorImmediate = 0;
};

template <typename Type>
int OrderOf(Type x, Type y)
{
    if constexpr (std::is_floating_point_v<Type>)
    {
        if (std::isnan(x) || std::isnan(y))
            return 2;
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

const SOrderReference g_cOrderReferences[] = {
    {CMP_F32, "r2 r6", INPUTS::FLOATS,
     [](uint64_t a, uint64_t b) {
         return OrderOf(std::bit_cast<float>(static_cast<uint32_t>(a)), std::bit_cast<float>(static_cast<uint32_t>(b)));
     }},
    {CMP_NAN_F32, "r2 r6", INPUTS::FLOATS,
     [](uint64_t a, uint64_t b) {
         return OrderOf(std::bit_cast<float>(static_cast<uint32_t>(a)), std::bit_cast<float>(static_cast<uint32_t>(b)));
     }},
    {CMP_I32, "r2 r6", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(S32(static_cast<uint32_t>(a)), S32(static_cast<uint32_t>(b))); }},
    {CMP_U32, "r2 r6", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(static_cast<uint32_t>(a), static_cast<uint32_t>(b)); }},
    {CMP_I16, "r2:16 r6:16", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(S16(static_cast<uint32_t>(a)), S16(static_cast<uint32_t>(b))); }},
    {CMP_U16, "r2:16 r6:16", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(U16(static_cast<uint32_t>(a)), U16(static_cast<uint32_t>(b))); }},
    {CMP_I8, "r2:8 r6:8", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(S8(static_cast<uint32_t>(a)), S8(static_cast<uint32_t>(b))); }},
    {CMP_U8, "r2:8 r6:8", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(U8(static_cast<uint32_t>(a)), U8(static_cast<uint32_t>(b))); }},
    {CMP_F64, "r2 r6", INPUTS::FLOATS,
     [](uint64_t a, uint64_t b) { return OrderOf(std::bit_cast<double>(a), std::bit_cast<double>(b)); }, 2},
    {CMP_I64, "r2 r6", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(static_cast<int64_t>(a), static_cast<int64_t>(b)); }, 2},
    {CMP_U64, "r2 r6", INPUTS::INTEGERS, [](uint64_t a, uint64_t b) { return OrderOf(a, b); }, 2},
    // Denormal halves compare as numbers, as denormal singles do.
    {CMP_F16X2, "r2 r6", INPUTS::HALVES,
     [](uint64_t a, uint64_t b) {
         return OrderOf(HalfValue(static_cast<uint32_t>(a), true), HalfValue(static_cast<uint32_t>(b), true));
     },
     1, 2},
    {VEC4_CMP_PACKED_IMM_F32, "r2 #0xC401807F", INPUTS::FLOATS,
     [](uint64_t a, uint64_t b) {
         return OrderOf(std::bit_cast<float>(static_cast<uint32_t>(a)), std::bit_cast<float>(static_cast<uint32_t>(b)));
     },
     1, 1, 0xC401807F},
};

const SOrderReference* FindOrderReference(IR_OPCODE opcode)
{
    opcode = SameMeaningOf(opcode);
    for (const SOrderReference& reference : g_cOrderReferences)
    {
        if (reference.opcode == opcode)
            return &reference;
    }
    return nullptr;
}

/// Runs the compare under each of the six conditions; the flag holds where the condition does, and a 32-bit compare's
/// destination is all ones there (for packed halves, the half of the value).
SOutcome RunCompare(CIRBench& bench, const InstructionFactory& create, const SOrderReference& reference, uint32_t width)
{
    using enum IL_COMPARISON;
    const struct
    {
        IL_COMPARISON condition;
        bool (*holds)(int order);
    } conditions[] = {
        {GREATER, [](int order) { return order == 1; }},
        {EQUAL, [](int order) { return order == 0; }},
        {GREATER_EQUAL, [](int order) { return order == 1 || order == 0; }},
        {LESS, [](int order) { return order == -1; }},
        {NOT_EQUAL, [](int order) { return order != 0; }},
        {LESS_EQUAL, [](int order) { return order == -1 || order == 0; }},
    };
    const uint32_t rounds = RoundsOf(*create(), width);
    // Packed halves compare without the mask, so in the lanes of a second half too; their flags are theirs alone.
    const uint32_t groups = reference.values == 2 ? 2 : 1;
    for (uint32_t round = 0; round < rounds * std::size(conditions) * groups; ++round)
    {
        const auto& condition = conditions[round % std::size(conditions)];
        const CIRInstructionRef instruction = create();
        if (round / std::size(conditions) / rounds == 1)
            instruction->SetChannelGroup(width / 8);
        if (instruction->Kind() == IR_KIND::VEC4_COMPARE)
            static_cast<CIRVec4SelectInstruction&>(*instruction).SetCondition(condition.condition);
        else
            static_cast<CIRCompareInstruction&>(*instruction).SetCondition(condition.condition);
        // The plainest compare writes only its flag.
        const bool writesMask = instruction->GetDestinationCount() > 0;
        std::string operands = writesMask ? "r20 " : "";
        for (uint32_t flag = 0; flag < instruction->GetFlagDestinationCount(); ++flag)
            operands += "f" + std::to_string(flag) + " ";
        operands += "= " + std::string(reference.sources);
        SSweepRun run(bench, instruction, operands, reference.inputs, reference.sourceDwords, g_cSources,
                      round / std::size(conditions) % rounds * width);
        if (!run.stop.empty())
            return {VERDICT::NOT_MODELLED, run.stop};
        uint32_t flags = 0;
        for (uint32_t lane = 0; lane < width; ++lane)
        {
            const uint64_t right =
                reference.vectorImmediate != 0 ? VectorFloat(reference.vectorImmediate, lane) : run.inputs[1][lane];
            uint32_t expectedMask = 0;
            for (uint32_t value = 0; value < reference.values; ++value)
            {
                const auto valueOf = [&](uint64_t lanes) { return reference.values == 1 ? lanes : lanes >> 16 * value & 0xFFFF; };
                const bool holds = condition.holds(reference.order(valueOf(run.inputs[0][lane]), valueOf(right)));
                flags |= static_cast<uint32_t>(holds) << (lane * reference.values + value);
                expectedMask |= holds ? (reference.values == 1 ? ~0u : 0xFFFFu << 16 * value) : 0u;
            }
            const uint32_t mask = run.model.Thread().Dword(g_cResultBase + lane / 8, lane % 8);
            if (writesMask && reference.sourceDwords == 1 && mask != expectedMask)
                return {VERDICT::DISAGREES, run.Lane(lane) + ": the mask under condition " +
                                                std::to_string(static_cast<uint32_t>(condition.condition)) + "\n" + run.listing};
        }
        // Packed halves past eight lanes fill f0.1 after f0.0, a row of lanes each.
        const uint32_t flagBits = width * reference.values;
        const uint32_t found = run.model.Thread().FlagRegister(0) & (flagBits >= 32 ? ~0u : (1u << flagBits) - 1);
        if (found != flags)
            return {VERDICT::DISAGREES, "flags " + std::to_string(found) + ", not " + std::to_string(flags) +
                                            " under condition " + std::to_string(static_cast<uint32_t>(condition.condition)) +
                                            "\n" + run.listing};
    }
    return {VERDICT::RIGHT, ""};
}

/// Opcodes of the computing kinds that no reference here can check.
enum class WITHOUT_REFERENCE : uint8_t
{
    /// Emits no code: a grouping of sources that a later instruction reads.
    NO_VALUE,
    /// Lowers to a native step whose result no description of the machine gives, so the model stops there; the run shows
    /// that it does.
    NO_MEANING,
};

const std::pair<IR_OPCODE, WITHOUT_REFERENCE> g_cWithoutReference[] = {
    {DOT3_F32, WITHOUT_REFERENCE::NO_VALUE},
    {DOT4_F32, WITHOUT_REFERENCE::NO_VALUE},
    // Math function 8
    {VEC4_SINCOS_F32, WITHOUT_REFERENCE::NO_MEANING},
    // The exact divide and square root: the seeds (math functions 14 and 15) and the refinement steps (native opcode 93)
    {VEC4_DIV_MACRO_F64, WITHOUT_REFERENCE::NO_MEANING},
    {VEC4_SQRT_MACRO_F64, WITHOUT_REFERENCE::NO_MEANING},
    {MAD_MACRO_STEP, WITHOUT_REFERENCE::NO_MEANING},
    {DIV_MACRO_F64, WITHOUT_REFERENCE::NO_MEANING},
    {SQRT_MACRO_F64, WITHOUT_REFERENCE::NO_MEANING},
    {DIV_ESTIMATE, WITHOUT_REFERENCE::NO_MEANING},
    {RSQ_ESTIMATE, WITHOUT_REFERENCE::NO_MEANING},
};

std::optional<WITHOUT_REFERENCE> WhyWithoutReference(IR_OPCODE opcode)
{
    for (const auto& [listed, why] : g_cWithoutReference)
    {
        if (listed == opcode)
            return why;
    }
    return std::nullopt;
}

/// Runs an instruction, with the operands that it was made with, that the model cannot run to its end.
SOutcome RunWithoutMeaning(CIRBench& bench, const CIRInstructionRef& instruction)
{
    SSweepRun run(bench, instruction, {}, INPUTS::FLOATS, 1);
    if (run.stop.empty())
        return {VERDICT::DISAGREES, "the model runs what no description gives a meaning\n" + run.listing};
    return {VERDICT::NOT_MODELLED, run.stop};
}

/// What the sweep finds on one generation, counted by opcode: an opcode computes right when it does at every width where it
/// is made and lowers.
struct SComputeCensus
{
    uint32_t made = 0; ///< opcodes of the computing kinds that some factory makes and that lower
    uint32_t right = 0;
    uint32_t disagrees = 0;
    uint32_t notModelled = 0;
    uint32_t withoutReference = 0;
    uint32_t withoutValue = 0; ///< opcodes that compute nothing themselves

    bool operator==(const SComputeCensus&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const SComputeCensus& census)
{
    return stream << "{" << census.made << ", " << census.right << ", " << census.disagrees << ", " << census.notModelled << ", "
                  << census.withoutReference << ", " << census.withoutValue << "}";
}

SComputeCensus TakeCensus(RENDER_CORE_FAMILY family, std::map<std::string, uint32_t>& reasons)
{
    CIRBench bench(family);
    SComputeCensus census;
    for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
    {
        const auto opcode = static_cast<IR_OPCODE>(number);
        if (!IsComputingKind(GetIROpcodeRow(opcode).kind))
            continue;
        const SReference* reference = FindReference(opcode);
        const SOrderReference* order = FindOrderReference(opcode);
        const std::optional<WITHOUT_REFERENCE> without = WhyWithoutReference(opcode);
        bool lowers = false;
        std::optional<VERDICT> verdict;
        for (const uint32_t width : {8u, 16u})
        {
            ForEachFactoryOf(bench, bench.Platform(), opcode, width, [&](const InstructionFactory& create) {
                const CIRInstructionRef instruction = create();
                if (!IsComputingKind(instruction->Kind()))
                    return;
                GiveOperands(*instruction);
                const std::string listing = bench.Lower(instruction);
                if (listing.find("status ") != std::string::npos)
                    return;
                lowers = true;
                if (without == WITHOUT_REFERENCE::NO_VALUE && !listing.empty())
                    ADD_FAILURE() << GetGenerationName(family) << ": IR opcode " << number << " emits code:\n" << listing;
                if (without == WITHOUT_REFERENCE::NO_MEANING)
                {
                    const SOutcome outcome = RunWithoutMeaning(bench, instruction);
                    if (outcome.verdict == VERDICT::DISAGREES)
                        ADD_FAILURE() << GetGenerationName(family) << ": IR opcode " << number << ": " << outcome.detail;
                    ++reasons[outcome.detail.substr(0, outcome.detail.find('\n'))];
                    verdict = std::max(verdict.value_or(VERDICT::RIGHT), outcome.verdict);
                    return;
                }
                if (!reference && !order)
                    return;
                // A vec4 instruction computes one vector, whatever the width it is made at: four 32-bit channels, or two
                // of 64 bits where a source or the result has them.
                const bool isWide = reference && (reference->sourceDwords == 2 || reference->resultDwords == 2);
                const uint32_t lanes =
                    instruction->Kind() != IR_KIND::VEC4_ALU ? width : (isWide ? g_cVectorChannels / 2 : g_cVectorChannels);
                const bool isCompare = IsAnyOf(instruction->Kind(), IR_KIND::COMPARE, IR_KIND::VEC4_COMPARE);
                const uint32_t compared = instruction->Kind() == IR_KIND::VEC4_COMPARE
                                              ? (order && order->sourceDwords == 2 ? g_cVectorChannels / 2 : g_cVectorChannels)
                                              : width;
                const SOutcome outcome = order && isCompare
                                             ? RunCompare(bench, create, *order, compared)
                                             : (reference ? Run(bench, create(), *reference, lanes)
                                                          : SOutcome{VERDICT::NOT_MODELLED, "a compare of another kind"});
                if (outcome.verdict == VERDICT::DISAGREES)
                    ADD_FAILURE() << GetGenerationName(family) << ": IR opcode " << number << " at width " << width << ": "
                                  << outcome.detail;
                if (outcome.verdict == VERDICT::NOT_MODELLED)
                    ++reasons[outcome.detail.substr(0, outcome.detail.find('\n'))];
                verdict = std::max(verdict.value_or(VERDICT::RIGHT), outcome.verdict);
            });
        }
        if (!lowers)
            continue;
        ++census.made;
        if (without == WITHOUT_REFERENCE::NO_VALUE)
            ++census.withoutValue;
        else if (!verdict)
        {
            ++census.withoutReference;
            ++reasons["without a reference: " + std::to_string(number)];
        }
        else if (*verdict == VERDICT::RIGHT)
            ++census.right;
        else if (*verdict == VERDICT::DISAGREES)
            ++census.disagrees;
        else
            ++census.notModelled;
    }
    return census;
}

TEST(EveryOpcode, ComputesOnTheModelWhatCxxComputesOnEdgeInputs)
{
    using enum RENDER_CORE_FAMILY;
    // made, computes right, disagrees, not modelled, without a reference in this test, computing nothing themselves
    const std::pair<RENDER_CORE_FAMILY, SComputeCensus> expected[] = {
        {LOOM_A, {315, 310, 0, 3, 0, 2}},
        {LOOM_B, {316, 311, 0, 3, 0, 2}},
        {LOOM_C, {385, 373, 0, 10, 0, 2}},
        {LOOM_D, {385, 373, 0, 10, 0, 2}},
    };
    for (const auto& [family, census] : expected)
    {
        SCOPED_TRACE(GetGenerationName(family));
        std::map<std::string, uint32_t> reasons;
        const SComputeCensus found = TakeCensus(family, reasons);
        EXPECT_EQ(found, census);
        if (std::getenv("TARN_SWEEP_CENSUS"))
        {
            std::cout << GetGenerationName(family) << " census " << found << "\n";
            for (const auto& [reason, count] : reasons)
                std::cout << GetGenerationName(family) << " not modelled x" << count << ": " << reason << "\n";
        }
    }
}

} // namespace
} // namespace TARN
