// Results are compared as bits, so passing on two builds means that they agree.
#include "support/constant_folding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace TARN
{
namespace
{

constexpr uint32_t g_cMinusZero = 0x80000000;
constexpr uint32_t g_cInfinity = 0x7F800000;
constexpr uint32_t g_cMinusInfinity = 0xFF800000;
constexpr float g_cTiny = 0x1p-149f;

// Comparing words instead of floats tells -0 from +0 and lets a NaN equal itself.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

float Float(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

/// One value of each class, in class order.
const float g_cSamples[] = {-INFINITY, -3.0f, -g_cTiny, -0.0f, 0.0f, g_cTiny, 2.0f, INFINITY, NAN};

// Knows just the one denormal that the samples hold, in both signs: -2^-149 becomes -0. Other
// denormals would pass through unchanged.
float Flushed(float value)
{
    return std::fabs(value) == g_cTiny ? std::copysign(0.0f, value) : value;
}

// Gives each NaN, whatever its sign and payload, the one word 0x7FFFFFFF, since the NaN that the
// host's arithmetic gives may differ between builds.
uint32_t GpuBits(float ieeeResult)
{
    return std::isnan(ieeeResult) ? 0x7FFFFFFF : Bits(ieeeResult);
}

TEST(ConstantFolding, IsIeeeArithmeticOnFlushedOperandsWithOneNaN)
{
    int expectedClass = 0;
    for (const float left : g_cSamples)
    {
        EXPECT_EQ(static_cast<int>(ClassifyFloatBits(Bits(left))), expectedClass++);
        EXPECT_EQ(Bits(FoldFloatRsq(false, left)), GpuBits(static_cast<float>(1 / std::sqrt(double{Flushed(left)}))));
        for (const float right : g_cSamples)
        {
            SCOPED_TRACE(testing::Message() << left << ", " << right);
            EXPECT_EQ(Bits(FoldFloatAdd(false, left, right)), GpuBits(Flushed(left) + Flushed(right)));
            EXPECT_EQ(Bits(FoldFloatDiv(false, left, right)), GpuBits(Flushed(left) / Flushed(right)));
            // Adding +0 turns -0 into +0, since fmax and fmin may give either zero when the
            // operands are zeros of opposite sign. The fold can return an operand with its
            // denormal bits, so its result is flushed as well before comparing.
            EXPECT_EQ(GpuBits(Flushed(Float(FoldFloatMax(false, Bits(left), Bits(right)))) + 0.0f),
                      GpuBits(Flushed(std::fmax(left, right)) + 0.0f));
            EXPECT_EQ(GpuBits(Flushed(Float(FoldFloatMin(false, Bits(left), Bits(right)))) + 0.0f),
                      GpuBits(Flushed(std::fmin(left, right)) + 0.0f));
        }
    }
}

TEST(ConstantFolding, KeepsDenormalsWhenAsked)
{
    EXPECT_EQ(Bits(FoldFloatAdd(true, g_cTiny, 0.0f)), 1u);
    EXPECT_EQ(Bits(FoldFloatAdd(true, -g_cTiny, -g_cTiny)), 0x80000002u);
    EXPECT_EQ(Bits(FoldFloatAdd(true, -g_cTiny, -0.0f)), 0x80000001u);
    EXPECT_EQ(Bits(FoldFloatAdd(true, -g_cTiny, g_cTiny)), 0u);
    // 2^-148 is twice the smallest denormal. Flushed, this quotient would be 0 / 0 and the
    // reciprocal root below would be infinity.
    EXPECT_EQ(FoldFloatDiv(true, 0x1p-148f, g_cTiny), 2.0f);
    EXPECT_EQ(FoldFloatRsq(true, 0x1p-148f), 0x1p74f);
    // A kept denormal goes to the host's arithmetic, but a NaN that comes of it is the machine's, not the host's.
    EXPECT_EQ(Bits(FoldFloatAdd(true, g_cTiny, Float(0xFF800001))), g_cGpuFloatNaN);
    EXPECT_EQ(Bits(FoldFloatDiv(true, Float(0xFFC00005), g_cTiny)), g_cGpuFloatNaN);
    EXPECT_EQ(Bits(FoldFloatRsq(true, -g_cTiny)), g_cGpuFloatNaN);
    EXPECT_EQ(Bits(FoldFloatDiv(true, 0.0f, 0.0f)), g_cGpuFloatNaN);
}

TEST(ConstantFolding, OrdersZerosAndKeepsTheBitsOfTheOperandThatAnExtremeGives)
{
    for (const uint32_t zero : {0u, g_cMinusZero})
    {
        // The exclusive or gives the other zero, so both orders are tried.
        EXPECT_EQ(FoldFloatMax(false, zero, zero ^ g_cMinusZero), 0u);
        EXPECT_EQ(FoldFloatMin(false, zero, zero ^ g_cMinusZero), g_cMinusZero);
    }
    // As the machine's select: the number wins over a NaN, and of two NaNs the second is the result, signalling or not.
    constexpr uint32_t signalling = 0x7F800001, quiet = 0xFFC00002;
    for (const auto fold : {&FoldFloatMax, &FoldFloatMin})
    {
        for (const bool keepDenormals : {false, true})
        {
            EXPECT_EQ(fold(keepDenormals, quiet, signalling), signalling);
            EXPECT_EQ(fold(keepDenormals, signalling, quiet), quiet);
            EXPECT_EQ(fold(keepDenormals, signalling, Bits(-2.0f)), Bits(-2.0f));
            EXPECT_EQ(fold(keepDenormals, Bits(-2.0f), signalling), Bits(-2.0f));
        }
    }
    // A flushed denormal counts as a zero of its sign, and the first of two that count as equal is the maximum; a kept
    // one is the value it is.
    constexpr uint32_t negativeTiny = 0x80000001, positiveTiny = 0x00000001;
    // Flushing affects the comparison alone: the winner comes back with its own bits, here
    // 0x80000001 and not a zero.
    EXPECT_EQ(FoldFloatMax(false, negativeTiny, 0), negativeTiny);
    EXPECT_EQ(FoldFloatMax(true, negativeTiny, 0), 0u);
    EXPECT_EQ(FoldFloatMax(false, negativeTiny, positiveTiny), negativeTiny);
    EXPECT_EQ(FoldFloatMax(true, negativeTiny, positiveTiny), positiveTiny);
    EXPECT_EQ(FoldFloatMin(true, positiveTiny, g_cMinusZero), g_cMinusZero);
    EXPECT_EQ(FoldFloatMin(true, negativeTiny, g_cMinusZero), negativeTiny);
    // A multiply-add passes on no payload: any NaN it gives is the machine's.
    EXPECT_EQ(Bits(FoldFloatMad(1.0f, Float(0x7F800002), NAN)), g_cGpuFloatNaN);
    EXPECT_EQ(Bits(FoldFloatMad(Float(0xFFC00005), 1.0f, 0.0f)), g_cGpuFloatNaN);
}

TEST(ConstantFolding, MultiplyAddRoundsOnce)
{
    // Rounding the product first would show: the square would become 0x1.002p0, the first row
    // would stay there, and the fourth would end in 0 instead of 2^-24. Likewise 2^127 * 2
    // overflows a float on its own, but less 2^127 it fits.
    const struct
    {
        float left, right, addend;
        // Kept as a word so that the sign of a zero counts: 3 * -5 + 15 has to give +0, and -0 * 5
        // + -0 has to give -0.
        uint32_t expected;
    } cases[] = {
        // The square is 1 + 2^-11 + 2^-24, a tie that only the addend breaks.
        {0x1.001p0f, 0x1.001p0f, 0x1p-100f, Bits(0x1.002002p0f)},
        {0x1.001p0f, 0x1.001p0f, -0x1p-100f, Bits(0x1.002p0f)},
        {-0x1.001p0f, 0x1.001p0f, -0x1p-100f, Bits(-0x1.002002p0f)},
        {0x1.001p0f, 0x1.001p0f, -0x1.002p0f, Bits(0x1p-24f)},
        {3.0f, -5.0f, 15.0f, 0},
        {-0.0f, 5.0f, -0.0f, g_cMinusZero},
        {0x1p127f, 2.0f, -0x1p127f, Bits(0x1p127f)},
        {0x1p127f, 4.0f, 1.0f, g_cInfinity},
        {0x1p127f, 0x1p127f, -INFINITY, g_cMinusInfinity},
        {INFINITY, 0.0f, 1.0f, g_cGpuFloatNaN},
        {INFINITY, 2.0f, -INFINITY, g_cGpuFloatNaN},
        {g_cTiny, 2.0f, g_cTiny, 3},
    };
    for (const auto& [left, right, addend, expected] : cases)
        EXPECT_EQ(Bits(FoldFloatMad(left, right, addend)), expected) << left << " * " << right << " + " << addend;

    // Integers of up to 24 bits multiply and add exactly in 64.
    std::mt19937 random;
    // From -2^24 to 2^24 - 1, which a float holds exactly. Products stay within 2^48 and the
    // shifted addends within 2^49, so the 64-bit sum is exact and the cast is its only rounding.
    const auto integer = [&] { return static_cast<int64_t>(random() % (1 << 25)) - (1 << 24); };
    for (int round = 0; round < 10000; ++round)
    {
        const int64_t left = integer(), right = integer(), addend = integer() << round % 26;
        ASSERT_EQ(FoldFloatMad(left, right, addend), static_cast<float>(left * right + addend));
    }
}

TEST(ConstantFolding, ComparesByTypeAndReversesBits)
{
    using enum FOLD_COMPARISON;
    const struct
    {
        FOLD_COMPARISON comparison;
        bool whenLess, whenEqual, whenGreater;
    } cases[] = {{GREATER, false, false, true}, {EQUAL, false, true, false},    {GREATER_EQUAL, false, true, true},
                 {LESS, true, false, false},    {NOT_EQUAL, true, false, true}, {LESS_EQUAL, true, true, false}};
    for (const auto& [comparison, whenLess, whenEqual, whenGreater] : cases)
    {
        EXPECT_EQ(CompareSignedValues(-1, 1, comparison), whenLess);
        EXPECT_EQ(CompareFloatValues(-0.0f, 0.0f, comparison), whenEqual);
        // ~0u has the bits of -1, so a signed comparison would order this pair the other way.
        EXPECT_EQ(CompareUnsignedValues(~0u, 1, comparison), whenGreater);
        EXPECT_EQ(CompareFloatValues(NAN, NAN, comparison), comparison == NOT_EQUAL);
    }
    // Bits 31, 4, 2 and 1 go to 0, 27, 29 and 30.
    EXPECT_EQ(ReverseBits32(0x80000016), 0x68000001u);
}

TEST(HalfFloat, WidensExactlyAndNarrowsBack)
{
    for (uint32_t half = 0; half <= 0xFFFF; ++half)
    {
        const uint32_t wide = HalfToFloatBits(half);
        ASSERT_EQ(FloatToHalfBits(wide), half);
        const int exponent = half >> 10 & 31;
        if (exponent == 31)
            continue;
        // Normal values have the hidden 1024 added: 0x3C00 has exponent 15, so 1024 * 2^-10 = 1.
        // Denormals go without it and share the scale of exponent 1: 0x0001 is 2^-24.
        const float magnitude = std::ldexp((half & 0x3FF) + (exponent ? 1024.0f : 0.0f), std::max(exponent, 1) - 25);
        ASSERT_EQ(wide, Bits(half & 0x8000 ? -magnitude : magnitude));
    }
}

TEST(HalfFloat, NarrowingTruncates)
{
    // 65535 is cut to 65504, the largest finite half, and 1.9375 steps of 2^-24 to one step.
    // 0x7F800001 has no payload bit among the ten that a half keeps, so plain cutting would turn
    // it into infinity instead of a NaN.
    const std::pair<uint32_t, uint16_t> cases[] = {
        {Bits(0x1.007ffep0f), 0x3C01}, {Bits(65535.0f), 0x7BFF},   {Bits(-65536.0f), 0xFC00}, {Bits(0x1.fp-24f), 1},
        {Bits(-0x1.fp-25f), 0x8000},   {g_cMinusInfinity, 0xFC00}, {0x7F800001, 0x7E00},
    };
    for (const auto& [bits, half] : cases)
        EXPECT_EQ(FloatToHalfBits(bits), half) << std::hex << bits;
}

TEST(HalfFloat, NarrowingToTheNearestBreaksTiesToEven)
{
    // 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and goes to the even one; 1 + 3 * 2^-11 goes
    // up to 0x3C02. 65520 is midway between 65504 and 65536, hence infinity. 0x1.ffep-15 is
    // 1023.75 steps of 2^-24 and carries into the smallest normal half, 0x0400.
    const std::pair<uint32_t, uint16_t> cases[] = {
        {Bits(0x1.002p0f), 0x3C00}, {Bits(0x1.006p0f), 0x3C02},   {Bits(0x1.002002p0f), 0x3C01}, {Bits(-1.0f), 0xBC00},
        {Bits(65519.0f), 0x7BFF},   {Bits(65520.0f), 0x7C00},     {Bits(0x1p-25f), 0},           {Bits(0x1.000002p-25f), 1},
        {Bits(0x1.8p-24f), 2},      {Bits(0x1.ffep-15f), 0x0400}, {Bits(-0x1p-26f), 0x8000},     {g_cMinusInfinity, 0xFC00},
        {0x7F800001, 0x7E00},
    };
    for (const auto& [bits, half] : cases)
    {
        EXPECT_EQ(FloatToHalfBitsNearestEven(bits), half) << std::hex << bits;
        // Every half is its own nearest.
        EXPECT_EQ(FloatToHalfBitsNearestEven(HalfToFloatBits(half)), half) << std::hex << half;
    }
}

TEST(VectorFloat, PacksExactlyTheValuesThatUnpack)
{
    uint8_t packed = 0;
    for (uint32_t byte = 0; byte <= 0xFF; ++byte)
    {
        ASSERT_TRUE(PackVectorFloatByte(packed, UnpackVectorFloatImmediate(byte)[0]));
        ASSERT_EQ(packed, byte);
    }
    // None of these has a byte of its own: 1.03125 needs a fifth fraction bit, 32 and 33 exceed
    // the largest value, 31, and 0.125 would land on the byte 0, which is 0.0.
    for (const float value : {0.125f, -0.125f, 0.0625f, 32.0f, 33.0f, 1.03125f, g_cTiny, INFINITY, NAN})
        EXPECT_FALSE(PackVectorFloatByte(packed, value)) << value;

    uint32_t word = 0;
    EXPECT_TRUE(PackVectorFloatImmediate(word, {0.0f, -0.0f, 1.0f, 15.5f}));
    EXPECT_FALSE(PackVectorFloatImmediate(word, {1.0f, 1.0f, 1.0f, 0.1f}));
    // Read after the refused call, so this also checks that a failed pack leaves the word alone.
    // The first element is the lowest byte: 0x00, 0x80, 0x30, 0x6F.
    EXPECT_EQ(word, 0x6F308000u);
    EXPECT_EQ(UnpackVectorFloatImmediate(word)[3], 15.5f);
}

} // namespace
} // namespace TARN
