/*
 * Checks constant folding of vec4 instructions on LOOM_B. The fixture records what registers are
 * known to hold, appends an instruction, folds it and looks either at the value it became or at
 * the code that is left. Folding can end in four ways the tests tell apart: a replacement, a
 * change in place, removal with its readers renamed, or no change. Known values stay in the bench
 * for the rest of a test, so the order of the statements matters.
 */
#include "tests/ir/kinds/vec4_alu/vec4_cases.h"
#include "tests/support/ir/factory_result.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Whole numbers are converted to float first, so Bits(1) is 0x3F800000 and not 1.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// GoogleTest builds a new fixture for each test, so constants and folding modes set in one do not
// reach another.
struct Vec4Folding : testing::Test
{
    // Constants are tracked by channel, which lets a test give the four channels of a register
    // different values.
    void Know(uint32_t number, std::array<uint32_t, 4> values)
    {
        for (uint32_t channel = 0; channel < values.size(); ++channel)
            ExpectOk(
                bench.constants.RecordRegisterChannelConstant(number, channel, {values[channel], false, OPERAND_SELECTOR::FULL}));
    }
    void Know(uint32_t number, uint32_t value) { Know(number, {value, value, value, value}); }
    void KnowFloats(uint32_t number, std::array<float, 4> values)
    {
        Know(number, std::bit_cast<std::array<uint32_t, 4>>(values));
    }

    CIRInstruction& Append(IR_OPCODE opcode, std::string_view operands, bool isPredicated = false)
    {
        return bench.Append(CreateAnyVec4(bench, opcode, 8, isPredicated), operands);
    }

    /// The code of what is left after folding.
    std::string Folded(IR_OPCODE opcode, std::string_view operands, bool isPredicated = false)
    {
        const CIRInstructionRef instruction = CreateAnyVec4(bench, opcode, 8, isPredicated);
        bench.Append(instruction, operands);
        // Fold may hand back a new instruction or alter the one it got. A removed instruction has
        // no code to print, so that case is told by the word "renamed"; otherwise the replacement
        // is lowered, or the instruction itself if there is none.
        const CIRInstructionRef replacement = bench.Fold(*instruction);
        return instruction->IsRemoved() ? "renamed" : bench.Lower(replacement ? replacement : instruction);
    }

    // Folds an opcode whose sources are all known and returns the resulting immediate, or nullopt
    // if folding made no replacement.
    std::optional<uint32_t> Evaluated(IR_OPCODE opcode, std::initializer_list<uint32_t> values)
    {
        const CIRInstructionRef instruction = CreateAnyVec4(bench, opcode);
        // The registers must be assigned before the loop below, which records each value under the
        // register number of its source.
        AssignRegisters(*instruction);
        for (uint32_t source = 0; const uint32_t value : values)
            Know(instruction->Source(source++).Register(), value);
        const CIRInstructionRef replacement = bench.Fold(*instruction);
        return replacement ? std::optional(replacement->Source(0).Immediate()) : std::nullopt;
    }

    SVec4Bench bench{RENDER_CORE_FAMILY::LOOM_B};
};

TEST_F(Vec4Folding, IntegerResultsAgreeWithPlainArithmetic)
{
    // The values sit at the edges of the 16-bit and 32-bit ranges. 33 is there for shifts, where
    // 33 % 32 shifts by 1, and 0xFFFFFFF9 is -7.
    constexpr uint32_t edges[] = {0, 1, 7, 31, 33, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF9, 0xFFFFFFFF};
    for (const uint32_t left : edges)
    {
        const auto signedLeft = static_cast<int32_t>(left);
        // Only the low half counts: 0xFFFF becomes -1.0 here and 65535.0 in the unsigned
        // conversion below.
        EXPECT_EQ(Evaluated(VEC4_I16_TO_F32, {left}), Bits(static_cast<int16_t>(left)));
        EXPECT_EQ(Evaluated(VEC4_U16_TO_F32, {left}), Bits(static_cast<uint16_t>(left)));
        EXPECT_EQ(Evaluated(VEC4_U8_TO_U32, {left}), left & 0xFF);
        EXPECT_EQ(Evaluated(VEC4_U32_TO_F32, {left}), Bits(static_cast<float>(left)));
        // The bit scans count from the top as 31 minus the bit's index, so 1 gives 31.
        const auto fromTop = [](uint32_t value) { return value ? static_cast<uint32_t>(std::countl_zero(value)) : ~0u; };
        EXPECT_EQ(Evaluated(VEC4_FIRST_BIT_HIGH_U32, {left}), fromTop(left));
        // A negative value is inverted first, so that the scan finds the highest bit that differs
        // from the sign. For -7 the inverse is 6, which gives 29; for -1 it is 0, and nothing is
        // found.
        EXPECT_EQ(Evaluated(VEC4_FIRST_BIT_HIGH_I32, {left}), fromTop(signedLeft < 0 ? ~left : left));
        EXPECT_EQ(Evaluated(VEC4_FIRST_BIT_LOW, {left}), left ? static_cast<uint32_t>(std::countr_zero(left)) : ~0u);
        // Unlike the scans, this one has an answer for zero: 32.
        EXPECT_EQ(Evaluated(VEC4_COUNT_LEADING_ZEROS, {left}), static_cast<uint32_t>(std::countl_zero(left)));
        EXPECT_EQ(Evaluated(VEC4_COUNT_BITS, {left}), static_cast<uint32_t>(std::popcount(left)));
        EXPECT_EQ(Evaluated(VEC4_I8_TO_I32, {left}), static_cast<uint32_t>(static_cast<int8_t>(left)));
        for (const uint32_t right : edges)
        {
            const auto signedRight = static_cast<int32_t>(right);
            EXPECT_EQ(Evaluated(VEC4_ADD_I32, {left, right}), left + right);
            // The immediate compared here is the low half of the product, which is the same for
            // signed and unsigned factors.
            EXPECT_EQ(Evaluated(VEC4_MUL_WIDE_I32, {left, right}), left * right);
            // The remainder binds tighter than the shift, so the count is reduced to 0 to 31
            // first. A larger count would be undefined in C++.
            EXPECT_EQ(Evaluated(VEC4_ASR, {left, right}), static_cast<uint32_t>(signedLeft >> right % 32));
            EXPECT_EQ(Evaluated(VEC4_SHL, {left, right}), left << right % 32);
            EXPECT_EQ(Evaluated(VEC4_SHR, {left, right}), left >> right % 32);
            EXPECT_EQ(Evaluated(VEC4_MAX_U32, {left, right}), std::max(left, right));
            // Division by zero folds to all ones, and so does the unsigned remainder.
            EXPECT_EQ(Evaluated(VEC4_DIV_U32, {left, right}), right ? left / right : ~0u);
            EXPECT_EQ(Evaluated(VEC4_MIN_I32, {left, right}), signedLeft < signedRight ? left : right);
            EXPECT_EQ(Evaluated(VEC4_REM_U32, {left, right}), right ? left % right : ~0u);
            // Stays empty for 0x80000000 divided by -1, whose quotient does not fit in 32 bits:
            // folding must leave that one alone, and computing it here would be undefined in C++.
            std::optional<uint32_t> quotient;
            if (right == 0)
                quotient = signedLeft < 0 ? 0x80000000 : 0x7FFFFFFF;
            else if (left != 0x80000000 || signedRight != -1)
                quotient = static_cast<uint32_t>(signedLeft / signedRight);
            EXPECT_EQ(Evaluated(VEC4_DIV_I32, {left, right}), quotient);
            // Starts as the quotient because two cases are shared: a zero divisor gives the same
            // saturated value, and the overflowing pair is not folded. Elsewhere the remainder
            // takes the sign of the left side, so -7 by 31 gives quotient 0 and remainder -7.
            std::optional<uint32_t> remainder = quotient;
            if (right != 0 && quotient)
                remainder = static_cast<uint32_t>(signedLeft % signedRight);
            EXPECT_EQ(Evaluated(VEC4_REM_I32, {left, right}), remainder);
        }
    }
    // Inserts the low 8 bits of 0xABC at bit 4: 0xBC becomes 0xBC0, bits 4 to 11 of 0xFFFF0001 are
    // replaced, and the result is 0xFFFF0BC1.
    EXPECT_EQ(Evaluated(VEC4_BITFIELD_INSERT, {8, 4, 0xABC, 0xFFFF0001}), 0xFFFF0BC1);
}

TEST_F(Vec4Folding, FloatResultsAgreeWithPlainArithmetic)
{
    // 1e-40 is a denormal, and plain C++ arithmetic keeps it, so folding has to keep it too for
    // the results to match.
    bench.folding.denormals.keepsSingle = true;
    constexpr float edges[] = {
        0.0f, -0.0f, 1.0f, -2.5f, 1e-40f, 3e38f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    // Any NaN will do for a NaN. Everything else is compared by its bits, which tells -0 from 0.
    const auto expect = [](std::optional<uint32_t> folded, float expected) {
        ASSERT_TRUE(folded);
        EXPECT_TRUE(std::isnan(expected) ? std::isnan(std::bit_cast<float>(*folded)) : *folded == Bits(expected)) << expected;
    };
    for (const float left : edges)
        for (const float right : edges)
        {
            expect(Evaluated(VEC4_ADD_F32, {Bits(left), Bits(right)}), left + right);
            expect(Evaluated(VEC4_MUL_F32, {Bits(left), Bits(right)}), left * right);
            // A NaN loses to any number. Zeros and denormals are below the normal range, where the GPU's choice is its own.
            const auto isTiny = [](float value) { return std::fabs(value) < std::numeric_limits<float>::min(); };
            // Skipped only when both sides are tiny, as with 0 and -0; one normal operand settles
            // which is larger.
            if (!isTiny(left) || !isTiny(right))
            {
                expect(Evaluated(VEC4_MAX_F32, {Bits(left), Bits(right)}), std::fmax(left, right));
                expect(Evaluated(VEC4_MIN_F32, {Bits(left), Bits(right)}), std::fmin(left, right));
            }
        }
    // The first source weighs the second one: 0.25 * 8 + 0.75 * 4 = 5.
    expect(Evaluated(VEC4_LERP_F32, {Bits(0.25f), Bits(8), Bits(4)}), 5);
    // The first two sources are multiplied: 3 * 2 + 1 = 7.
    expect(Evaluated(VEC4_MAD_F32, {Bits(3), Bits(2), Bits(1)}), 7);
    expect(Evaluated(VEC4_ACOS_F32, {Bits(1)}), 0);
    EXPECT_EQ(Evaluated(VEC4_F32_TO_I32, {Bits(-2.9f)}), static_cast<uint32_t>(-2));
    EXPECT_EQ(Evaluated(VEC4_F32_TO_I32, {Bits(3e38f)}), 0x7FFFFFFFu);
    EXPECT_EQ(Evaluated(VEC4_F32_TO_I32, {Bits(-3e38f)}), 0x80000000u);
    // The GPU's conversions saturate, and take a NaN to 0.
    EXPECT_EQ(Evaluated(VEC4_F32_TO_I32, {Bits(std::numeric_limits<float>::quiet_NaN())}), 0u);
    EXPECT_EQ(Evaluated(VEC4_F32_TO_U32, {Bits(-2.9f)}), 0u);
    EXPECT_EQ(Evaluated(VEC4_F32_TO_U32, {Bits(3e38f)}), 0xFFFFFFFFu);
    // 4e9 lies above the signed range but within the unsigned one, and a float holds it exactly,
    // so it must not saturate.
    EXPECT_EQ(Evaluated(VEC4_F32_TO_U32, {Bits(4e9f)}), 4000000000u);
    for (const IR_OPCODE leftToTheGpu : {VEC4_ASIN_F32, VEC4_LOG2_F32, VEC4_SQRT_F32, VEC4_FLOOR_F32})
        EXPECT_FALSE(Evaluated(leftToTheGpu, {Bits(-2)}));
}

TEST_F(Vec4Folding, DenormalsAreFlushedWhereTheModeFlushesThem)
{
    // The denormals are the largest there are, one step below 2^-126. That makes kept results easy
    // to follow: the square root lands one step below 2^-63, or 0x1FFFFFFF, and twice the value is
    // 0x00FFFFFE.
    constexpr uint32_t negativeDenormal = 0x807FFFFF, positiveDenormal = 0x007FFFFF, negativeZero = 0x80000000;
    struct SCase
    {
        IR_OPCODE opcode;
        std::initializer_list<uint32_t> sources;
        // The expected bits in the two modes; nullopt means that no replacement may be made.
        std::optional<uint32_t> flushed, kept;
    };
    // A flushed operand is a zero of its sign; the square root and the logarithm of a zero are left to the machine, as the
    // roundings always are on this path.
    const SCase cases[] = {
        {VEC4_FRACT_F32, {negativeDenormal}, 0, Bits(1)},
        {VEC4_SQRT_F32, {positiveDenormal}, std::nullopt, 0x1FFFFFFF},
        {VEC4_LOG2_F32, {positiveDenormal}, std::nullopt, Bits(-126)},
        {VEC4_RSQ_F32, {positiveDenormal}, Bits(std::numeric_limits<float>::infinity()), 0x5F000001},
        {VEC4_RCP_F32, {negativeDenormal}, Bits(-std::numeric_limits<float>::infinity()), 0xFE800001},
        {VEC4_SIN_F32, {negativeDenormal}, negativeZero, negativeDenormal},
        {VEC4_COS_F32, {negativeDenormal}, Bits(1), Bits(1)},
        {VEC4_EXP2_F32, {negativeDenormal}, Bits(1), Bits(1)},
        {VEC4_ASIN_F32, {negativeDenormal}, negativeZero, negativeDenormal},
        {VEC4_ATAN_F32, {positiveDenormal}, 0, positiveDenormal},
        {VEC4_ADD_F32, {positiveDenormal, positiveDenormal}, 0, 0x00FFFFFE},
        {VEC4_MUL_F32, {positiveDenormal, Bits(2)}, 0, 0x00FFFFFE},
        {VEC4_POW_F32, {positiveDenormal, Bits(0.5f)}, 0, 0x1FFFFFFF},
        {VEC4_MAD_F32, {positiveDenormal, Bits(2), 0}, 0, 0x00FFFFFE},
        // Each step is a normal number, and only the sum is below the normal range.
        {VEC4_LERP_F32, {Bits(0.5f), 0x01000000, 0x81000001}, negativeZero, 0x80000001},
    };
    for (const bool keeps : {false, true})
    {
        // The mode has to be set before a case is evaluated, since folding reads it from the
        // bench. The same table then serves for both passes.
        bench.folding.denormals.keepsSingle = keeps;
        for (const SCase& test : cases)
            EXPECT_EQ(Evaluated(test.opcode, test.sources), keeps ? test.kept : test.flushed)
                << "opcode " << static_cast<uint32_t>(test.opcode) << (keeps ? ", kept" : ", flushed");
    }
}

TEST_F(Vec4Folding, ImmediateMovesAreRecordedByChannel)
{
    // Only x and y become known, because the move writes no others.
    bench.Fold(Append(VEC4_MOV, "r2.xy:f32 = #1.0"));
    // Lanes whose flag is off keep the old value of r3, so a predicated move must not make the
    // register known.
    bench.Fold(Append(VEC4_MOV, "r3:f32 = #1.0 f0", true));
    // The swizzle reads x and y alone, which are known, so this folds: 0x3c00 is 1.0 as a half
    // float.
    EXPECT_EQ(Folded(VEC4_F32_TO_F16, "r10 = r2.xyxy"), "mov (8) r10:ud 0x3c00:ud {a16}\n");
    // The result of the fold before this is known in turn: r10 holds 0x3c00, and its inverse is
    // 0xffffc3ff.
    EXPECT_EQ(Folded(VEC4_NOT, "r11.w = r10"), "mov (8) r11.w:ud 0xffffc3ff:ud {a16}\n");
    // Reads all four channels, and z and w of r2 are unknown.
    EXPECT_EQ(Folded(VEC4_FRACT_F32, "r12 = r2"), "frac (8) r12:f r2:f {a16}\n");
    EXPECT_EQ(Folded(VEC4_FRACT_F32, "r13 = r3"), "frac (8) r13:f r3:f {a16}\n");
}

TEST_F(Vec4Folding, DifferentChannelsNeedAPackedImmediate)
{
    // These four values each fit the 8-bit floats of a packed vector, with x in the lowest byte:
    // 0x30 is 1, 0x40 is 2, 0x20 is 0.5 and 0 is 0, which reads as 0x204030.
    KnowFloats(2, {1, 2, 0.5f, 0});
    KnowFloats(3, {1, 3.3f, 0, 0});
    Know(4, Bits(-1));
    EXPECT_EQ(Folded(VEC4_MOV, "r10:f32 = r2"), "mov (8) r10:f 0x204030:vf {a16}\n");
    // 3.3 has no 8-bit form, so the move keeps its register.
    EXPECT_EQ(Folded(VEC4_MOV, "r11:f32 = r3"), "mov (8) r11:f r3:f {a16}\n");
    // The immediate ends up in source one, so the operands of the addition trade places.
    EXPECT_EQ(Folded(VEC4_ADD_F32, "r12 = r2 r8"), "add (8) r12:f r8:f 0x204030:vf {a16}\n");
    // A factor of -1 turns the product into a negated r8, and an addition is all that remains.
    EXPECT_EQ(Folded(VEC4_MAD_F32, "r13 = r8 r4 r2"), "add (8) r13:f -r8:f 0x204030:vf {a16}\n");
    // Trading the operands of a select has to invert its predicate, or the lanes would pick the
    // wrong side.
    EXPECT_EQ(Folded(VEC4_SELECT, "r14:f32 = r2 r8 f0"), "(-f0.0) sel (8) r14:f r8:f 0x204030:vf {a16}\n");
    EXPECT_EQ(Folded(VEC4_CMP_F32, "r15 f0 = r8 r2"), "cmp.ne.f0.0 (8) r15:f r8:f 0x204030:vf {a16}\n");
}

TEST_F(Vec4Folding, Identities)
{
    Know(2, 0);
    Know(3, 3);
    Know(4, Bits(4));
    Know(5, Bits(1));
    EXPECT_EQ(Folded(VEC4_SHL, "r10 = r8 r3"), "shl (8) r10:ud r8:ud 0x3:ud {a16}\n");
    // A shift does not commute, so a constant in source zero cannot move over and stays in its
    // register.
    EXPECT_EQ(Folded(VEC4_SHL, "r11 = r3 r8"), "shl (8) r11:ud r3:ud r8:ud {a16}\n");
    EXPECT_EQ(Folded(VEC4_XOR, "r12 = r8 r8"), "mov (8) r12:ud 0x0:ud {a16}\n");
    // The modifier belongs to the constant: -r5 is -1, which leaves the negated r8.
    EXPECT_EQ(Folded(VEC4_MUL_F32, "r13 = -r5 r8"), "mov (8) r13:f -r8:f {a16}\n");
    EXPECT_EQ(Folded(VEC4_DIV_F32, "r14 = r5 r8"), "math.rcp (8) r14:f r8:f null:f {a16}\n");
    // The first destination is the high half. Nobody reads r15, so a plain multiply into the low
    // half, r16, is enough.
    EXPECT_EQ(Folded(VEC4_MUL_WIDE_I32, "r15 r16 = r3 r8"), "mul (8) r16:d r8:d 3:d {a16}\n");
    // A weight of 1 selects the second source, and its swizzle must survive.
    EXPECT_EQ(Folded(VEC4_LERP_F32, "r17 = r5 r8.xxxx r9"), "mov (8) r17:f r8.xxxx:f {a16}\n");
    // Adding 0 is not an identity for floats, since -0 + 0 is +0. The addition stays until the
    // relaxation below allows dropping it.
    EXPECT_EQ(Folded(VEC4_ADD_F32, "r18 = r2 r8"), "add (8) r18:f r8:f 0:f {a16}\n");
    EXPECT_EQ(Folded(VEC4_SHL, "r19 = r2 r8"), "mov (8) r19:ud 0x0:ud {a16}\n");
    EXPECT_EQ(Folded(VEC4_SHL, "r26.xy = r8 r2"), "mov (8) r26.xy:d r8:d {a16}\n");
    Know(50, 0xFFFE);
    Know(51, 0xFFFF);
    Know(52, 0xFFFFFFFF);
    Know(53, Bits(-1));
    EXPECT_EQ(Folded(VEC4_MUL_WIDE_I32, "r40 r41 = r8 r50"), "mul (8) r41:d r8:d 65534:d {a16}\n");
    // 0xFFFFFFFF is -1 modulo 2^32, so the low half of the product is the negated r8.
    EXPECT_EQ(Folded(VEC4_MUL_WIDE_I32, "r42 r43.x = r8 r52"), "mov (8) r43.x:d -r8:d {a16}\n");
    EXPECT_EQ(Folded(VEC4_DIV_F32, "r44 = r8 r53"), "mov (8) r44:f -r8:f {a16}\n");
    // The multiplier takes no 16-bit factor above 0xFFFE, so the constant only moves into the instruction.
    CIRInstruction& wide = Append(VEC4_MUL_WIDE_U32, "r45 r46 = r51 r8");
    EXPECT_FALSE(bench.Fold(wide));
    // The factors have been swapped so that the constant can be the immediate in source one.
    EXPECT_EQ(wide.Source(0).Register(), 8u);
    EXPECT_EQ(wide.Source(1), SIROperand::MakeImmediate(0xFFFF));

    bench.folding.relaxation = {true, true, true};
    // Appended before the fold, so that there is a reader of r20 to rename to r8 when the addition
    // is removed.
    const CIRInstruction& reader = Append(VEC4_NOT, "r30 = r20");
    EXPECT_EQ(Folded(VEC4_ADD_F32, "r20 = r2 r8"), "renamed");
    EXPECT_EQ(reader.Source(0).Register(), 8u);
    // A predicated addition cannot be renamed away: lanes with the flag off must keep the old r21,
    // so it becomes a move under the same predicate.
    EXPECT_EQ(Folded(VEC4_ADD_F32, "r21 = r2 r8 f0", true), "(+f0.0) mov (8) r21:f r8:f {a16}\n");
    // Dividing by 4 becomes multiplying by its reciprocal, 0.25.
    EXPECT_EQ(Folded(VEC4_DIV_F32, "r22 = r8 r4"), "mul (8) r22:f r8:f 0.25:f {a16}\n");
    EXPECT_EQ(Folded(VEC4_MAD_F32, "r23 = r4 r4 r8"), "add (8) r23:f r8:f 16:f {a16}\n");
    EXPECT_EQ(Folded(VEC4_MAD_F32, "r24 = r8 r9 r2"), "mul (8) r24:f r8:f r9:f {a16}\n");
    // Taking r8 * 0 as 0 ignores that an infinite or NaN r8 would give NaN, so this needs the
    // relaxed mode.
    EXPECT_EQ(Folded(VEC4_MAD_F32, "r25 = r8 r2 r4"), "mov (8) r25:f 4:f {a16}\n");
}

TEST_F(Vec4Folding, ModifiersThatAConstantWouldLoseKeepTheInstruction)
{
    // 1.0 as a half float. The first check folds it, which shows that it is the modifiers that
    // hold back the ones after it.
    Know(2, 0x3C00);
    EXPECT_EQ(Folded(VEC4_F16_TO_F32, "r10 = r2"), "mov (8) r10:f 1:f {a16}\n");
    EXPECT_FALSE(bench.Fold(Append(VEC4_F16_TO_F32, "r11 = -r2")));
    EXPECT_FALSE(bench.Fold(Append(VEC4_F32_TO_F16, "r12:sat = r2")));
    EXPECT_FALSE(bench.Fold(Append(VEC4_COUNT_LEADING_ZEROS, "r13 = -r2")));
}

TEST_F(Vec4Folding, AReplacementKeepsTheOldValueOfItsOwnDestination)
{
    Know(2, 0);
    // Channel y of the low half becomes 0, and the channels not written still have to come from
    // the tied r7. The high half has no reader, so neither r10 nor its tied r6 gets any code.
    EXPECT_EQ(Folded(VEC4_MUL_WIDE_U32, "r10.x r11.y = r8 r2 tied=r6.yzw tied=r7.xzw"),
              Listing({"mov (8) r11.y:ud 0x0:ud {a16}", "mov (8) r11.xzw:ud r7:ud {a16}"}));
}

TEST_F(Vec4Folding, AWideMultiplyWhoseHighHalfIsReadStays)
{
    Know(2, 1);
    // This reader of r10 is what makes the high half needed. Without a reader the multiply could
    // shrink to its low half, and here it stays even though both factors are known.
    Append(VEC4_NOT, "r30 = r10");
    EXPECT_FALSE(bench.Fold(Append(VEC4_MUL_WIDE_U32, "r10 r11 = r2 r2")));
}

TEST_F(Vec4Folding, SelectsAndComparisonsEndWithOneImmediateInSourceOne)
{
    Know(2, 1);
    Know(3, 2);
    // Both sources are known, but only source one can hold an immediate. The 1 moves there, the
    // predicate is inverted for the swap, and r3 remains a register.
    EXPECT_EQ(Folded(VEC4_SELECT, "r10 = r2 r3 f0"), "(-f0.0) sel (8) r10:ud r3:ud 0x1:ud {a16}\n");
    // Source one is already taken by the 5, so r2 is not folded and nothing is swapped.
    EXPECT_EQ(Folded(VEC4_SELECT, "r11 = r2 #5 f0"), "(+f0.0) sel (8) r11:ud r2:ud 0x5:ud {a16}\n");
    // Both sides are the same, so the flag no longer matters and the move carries no predicate.
    EXPECT_EQ(Folded(VEC4_SELECT, "r12 = r2 r2 f0", true), "mov (8) r12:ud 0x1:ud {a16}\n");

    const auto compare = MADE(CreateVec4SelectInstruction, bench.pool, VEC4_CMP_I32, bench.Platform(), 8);
    // The constant 2 stands on the left, so moving it to source one mirrors the condition: 2 > r8
    // becomes r8 < 2, printed as cmp.lt.
    compare->SetCondition(IL_COMPARISON::GREATER);
    bench.Fold(bench.Append(compare, "f0 = r3 r8"));
    EXPECT_EQ(bench.Lower(compare), "cmp.lt.f0.0 (8) null:d r8:d 2:d {a16}\n");

    // The NaN-aware compare keeps its registers.
    const auto nanAware = MADE(CreateVec4SelectInstruction, bench.pool, VEC4_CMP_NAN_F32, bench.Platform(), 8);
    bench.Fold(bench.Append(nanAware, "f0 = r8 r3"));
    EXPECT_EQ(bench.Lower(nanAware), "cmpnan.ne.f0.0 (8) null:f r8:f r3:f {a16}\n");
}

} // namespace
} // namespace TARN
