// The integer shift rewrites of the peephole pass, each seen to rewrite or to decline on a small program.
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

/// r5 = (r1 >> right) << left, the right shift `producer`.
CBlockBuild ShiftPair(uint32_t right, uint32_t left, IR_OPCODE producer = SHR, bool isNegated = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(producer, IRRegister(4), IRRegister(1), IRImmediate(right)));
        return ir.Alu(SHL, IRRegister(5), IRRegister(4).Negated(isNegated), IRImmediate(left));
    };
}

CBlockBuild Vec4ShiftPair(uint32_t amount)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_SHR, IRRegister(4).Typed(IR_TYPE::U32), {IRRegister(1), IRImmediate(amount)}));
        return ir.Vec4Alu(VEC4_SHL, IRRegister(5).Typed(IR_TYPE::U32), {IRRegister(4), IRImmediate(amount)});
    };
}

/// r5 = shift(value, r4) with r4 = r1 & mask, the amount read as `amount`.
CBlockBuild MaskedAmount(IR_OPCODE shift, uint32_t mask, SIRRegister amount = IRRegister(4), SIRRegister value = IRRegister(2))
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(AND, IRRegister(4), IRRegister(1), IRImmediate(mask)));
        return ir.Alu(shift, IRRegister(5), value, amount);
    };
}

/// The vec4 r5 = shl(value, r4 read through `read`) with r4 = r1 read through `masked`, & mask.
CBlockBuild Vec4MaskedAmount(uint32_t mask, uint8_t masked, uint8_t read, SIRRegister value = IRRegister(2))
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_AND, IRRegister(4).Typed(IR_TYPE::U32), {IRRegister(1).Channels(masked), IRImmediate(mask)}));
        return ir.Vec4Alu(VEC4_SHL, IRRegister(5).Typed(IR_TYPE::U32), {value, IRRegister(4).Channels(read)});
    };
}

/// r5 = shl(r2, r4) and r6 = shl(r3, r4), with r4 = r1 & mask.
CBlockBuild MaskedAmountOfTwoShifts(uint32_t mask)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(AND, IRRegister(4), IRRegister(1), IRImmediate(mask)));
        TARN_TRY(ir.Alu(SHL, IRRegister(5), IRRegister(2), IRRegister(4)));
        return ir.Alu(SHL, IRRegister(6), IRRegister(3), IRRegister(4));
    };
}

const SPeepholeCase g_cShiftCases[] = {
    // (x >> 4) << 4 clears the low four bits.
    {"ShiftPairIsMask",
     "store r5 ; end",
     ShiftPair(4, 4),
     {SHIFT_PAIR_TO_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; AND (8) r5 = r1 #0xfffffff0 ; END_THREAD (8) ="},
    // Both shifts take the amount modulo 32.
    {"LongShiftPairMasksModulo32",
     "store r5 ; end",
     ShiftPair(33, 33),
     {SHIFT_PAIR_TO_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; AND (8) r5 = r1 #0xfffffffe ; END_THREAD (8) ="},
    {"UnequalAmountsStay", "store r5 ; end", ShiftPair(4, 3), {SHIFT_PAIR_TO_MASK}, M::EARLY, 0, ""},
    {"ArithmeticShiftStays", "store r5 ; end", ShiftPair(4, 4, ASR), {SHIFT_PAIR_TO_MASK}, M::EARLY, 0, ""},
    {"NegatedShiftedValueStays", "store r5 ; end", ShiftPair(4, 4, SHR, true), {SHIFT_PAIR_TO_MASK}, M::EARLY, 0, ""},
    {"Vec4ShiftPairIsMask",
     "store r5 ; end",
     Vec4ShiftPair(8),
     {SHIFT_PAIR_TO_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; VEC4_AND (8) r5 = r1 #0xffffff00 ; END_THREAD (8) ="},
    {"NoShiftPairLate", "store r5 ; end", ShiftPair(4, 4), {SHIFT_PAIR_TO_MASK}, M::LATE, 0, ""},

    // A 32-bit shift reads five bits of its amount: x & 31, or x & 63, is x to it.
    {"KeptAmountBitsDropTheAnd",
     "store r5 ; end",
     MaskedAmount(SHL, 31),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; SHL (8) r5 = r2 r1 ; END_THREAD (8) ="},
    {"WiderMaskDropsTheAndForEveryShift",
     "store r5 r6 ; end",
     MaskedAmountOfTwoShifts(63),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 r6 ; SHL (8) r5 = r2 r1 ; SHL (8) r6 = r3 r1 ; END_THREAD (8) ="},
    // x & 32 clears them all: the shift is by zero, and its readers read the shifted value.
    {"ClearedAmountBitsLeaveTheValue",
     "store r5 ; end",
     MaskedAmount(SHR, 32),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r2 ; END_THREAD (8) ="},
    // Readers take the shifted register itself only where it is read plainly: a negated value stays shifted by zero on the
    // SIMD path, and becomes a move on the vec4 path.
    {"NegatedValueShiftedByZeroStays",
     "store r5 ; end",
     MaskedAmount(SHR, 32, IRRegister(4), IRRegister(2).Negated()),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     ""},
    {"Vec4SwizzledValueShiftedByZeroIsAMove",
     "store r5 ; end",
     Vec4MaskedAmount(32, 0xE4, 0xE4, IRRegister(2).Channels(0x1B)),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r5 = r2 ; END_THREAD (8) ="},
    // Channel c of the shift reads the and's channel read(c), which holds r1's channel masked(read(c)).
    {"Vec4AmountReadsThroughBothSwizzles",
     "store r5 ; end",
     Vec4MaskedAmount(31, 0x1B, 0x1B),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; VEC4_SHL (8) r5 = r2 r1 ; END_THREAD (8) ="},
    // A vec4 mask loaded a channel at a time keeps the amount's bits in one channel and clears them in the others.
    {"Vec4MaskOfChannelsThatDifferStays",
     "store r5 ; end",
     [](SValueProgram& program) {
         const CIRBuilder ir = program.Ir(0).Vec4();
         TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(7).Typed(IR_TYPE::U32).Channels(0x1), {IRImmediate(31u)}));
         TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(7).Typed(IR_TYPE::U32).Channels(0xE), {IRImmediate(0u)}));
         TARN_TRY(ir.Vec4Alu(VEC4_AND, IRRegister(4).Typed(IR_TYPE::U32), {IRRegister(1), IRRegister(7)}));
         return ir.Vec4Alu(VEC4_SHL, IRRegister(5).Typed(IR_TYPE::U32), {IRRegister(2), IRRegister(4)});
     },
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     ""},
    {"SomeAmountBitsStay", "store r5 ; end", MaskedAmount(SHL, 15), {REMOVE_SHIFT_AMOUNT_MASK}, M::EARLY, 0, ""},
    {"NegatedAmountStays",
     "store r5 ; end",
     MaskedAmount(SHL, 31, IRRegister(4).Negated()),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     ""},
    {"MaskedValueNotAmountStays",
     "store r5 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(4), IRRegister(1), IRImmediate(31u)));
         return program.Ir(0).Alu(SHL, IRRegister(5), IRRegister(4), IRRegister(2));
     },
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::EARLY,
     0,
     ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cShiftCases);

class PeepholeShiftRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeShiftRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeShiftRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeShiftRewrites, testing::ValuesIn(g_cShiftCases),
                         [](const auto& test) { return test.param.name; });

/// Channel c of the shift reads the and's channel read(c), which holds r1's channel masked(read(c)): the shift reads r1
/// through the two swizzles composed.
TEST(PeepholeShiftAmountMask, Vec4ShiftReadsTheMaskedChannels)
{
    const uint8_t reversed = Swizzle(3, 2, 1, 0);
    const uint8_t rotated = Swizzle(1, 2, 3, 0);
    for (const auto& [masked, read, expected] :
         {std::tuple{reversed, reversed, g_cIdentitySwizzle}, std::tuple{g_cIdentitySwizzle, reversed, reversed},
          std::tuple{reversed, g_cIdentitySwizzle, reversed}, std::tuple{rotated, rotated, Swizzle(2, 3, 0, 1)},
          std::tuple{Swizzle(1, 1, 1, 1), reversed, Swizzle(1, 1, 1, 1)}})
    {
        SPeepholeCase test = g_cShiftCases[0];
        test.build = Vec4MaskedAmount(31, masked, read);
        test.options = {REMOVE_SHIFT_AMOUNT_MASK};
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
        const CIRInstruction* shift = program.Find(0, VEC4_SHL);
        ASSERT_NE(shift, nullptr);
        EXPECT_TRUE(shift->Source(1).IsRegister(1));
        EXPECT_EQ(shift->Source(1).Swizzle(), expected);
    }
}

TEST(PeepholeShiftRewritesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cShiftCases);
}

} // namespace
} // namespace TARN
