#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cOne = 0x3F800000;
constexpr uint32_t g_cHalf = 0x3F000000;
constexpr uint32_t g_cNegativeZero = 0x80000000;

/// r5 = r1 + (-)fract(r1 or |r1|), read by the store.
CBlockBuild FractionSum(bool isNegated, bool readsAbsolute)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(FRACT_F32, IRRegister(4), IRRegister(1).Absolute(readsAbsolute)));
        return program.Ir(0).Alu(ADD_F32, IRRegister(5), IRRegister(1), IRRegister(4).Negated(isNegated));
    };
}

/// r5 = outer(inner(r1, first), second), the inner result read with or without a negation.
CBlockBuild Clamp(IR_OPCODE inner, IR_OPCODE outer, uint32_t first, uint32_t second, IR_TYPE type, bool isNegated = false)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(inner, IRRegister(4).Typed(type), IRRegister(1), IRImmediate(first)));
        return program.Ir(0).Alu(outer, IRRegister(5).Typed(type), IRRegister(4).Negated(isNegated), IRImmediate(second));
    };
}

/// r6 = mask * r5 + base, with mask = select(f0, 1.0, 0.0) and r5 = r2 + term.
CBlockBuild MaskMad(SIRRegister term, SIRRegister base, bool isMaskNegated = false, bool isInverted = false)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Condition(IL_COMPARISON::LESS).Compare(CMP_F32, IRFlag(0), IRRegister(1), IRRegister(7)));
        TARN_TRY(program.Ir(0).Predicate(IRFlag(0), isInverted).Sel(IRRegister(4), IRImmediate(g_cOne), IRImmediate(0u)));
        TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(5), IRRegister(2), term));
        return program.Ir(0).Alu(MAD_F32, IRRegister(6), {IRRegister(4).Negated(isMaskNegated), IRRegister(5), base});
    };
}

/// r4 = select(f0, r2, r3) with f0 = r1 < second, or second < r1.
CBlockBuild ZeroCompareSelect(SIROperand second, bool isZeroFirst, IR_TYPE type = IR_TYPE::F32)
{
    return [=](SValueProgram& program) {
        const CIRBuilder compare = program.Ir(0).Condition(IL_COMPARISON::LESS);
        TARN_TRY(isZeroFirst ? compare.Compare(CMP_F32, IRFlag(0), second, IRRegister(1))
                             : compare.Compare(CMP_F32, IRFlag(0), IRRegister(1), second));
        return program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(4).Typed(type), IRRegister(2), IRRegister(3));
    };
}

/// r7 = shift(r6, amount) with r6 = r5 + one and r5 = r3 + r4, where r3 and r4 are 16-bit values widened, or registers
/// of unknown range.
CBlockBuild Average(IR_OPCODE shift, uint32_t amount, uint32_t one, bool widens = true, IR_OPCODE add = ADD_U32)
{
    return [=](SValueProgram& program) {
        if (widens)
        {
            TARN_TRY(program.Ir(0).Alu(U16_TO_U32, IRRegister(3), IRRegister(1)));
            TARN_TRY(program.Ir(0).Alu(U16_TO_U32, IRRegister(4), IRRegister(2)));
        }
        TARN_TRY(program.Ir(0).Alu(add, IRRegister(5), IRRegister(3), IRRegister(4)));
        TARN_TRY(program.Ir(0).Alu(add, IRRegister(6), IRRegister(5), IRImmediate(one)));
        return program.Ir(0).Alu(shift, IRRegister(7), IRRegister(6), IRImmediate(amount));
    };
}

/// r5 = dot(r1, r9) with every channel of r9 the constant, read with or without a negation, moved there with or without a
/// predicate.
CBlockBuild Dot(IR_OPCODE opcode, uint32_t constant, bool isNegated = false, bool isMovePredicated = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY((isMovePredicated ? ir.Predicate(IRFlag(0)) : ir)
                     .Vec4Alu(VEC4_MOV, IRRegister(9).Typed(IR_TYPE::F32), {IRImmediate(constant)}));
        return ir.Vec4Alu(opcode, IRRegister(5).Typed(IR_TYPE::F32), {IRRegister(1), IRRegister(9).Negated(isNegated)});
    };
}

/// r6 = dp3(r1, r9) + r1.<channel>, where r9 is 1.0 in every channel.
CBlockBuild DotAndAdd(uint32_t channel)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(9).Typed(IR_TYPE::F32), {IRImmediate(g_cOne)}));
        TARN_TRY(ir.Vec4Alu(VEC4_DOT3_F32, IRRegister(5).Typed(IR_TYPE::F32), {IRRegister(1), IRRegister(9)}));
        return ir.Vec4Alu(VEC4_ADD_F32, IRRegister(6).Typed(IR_TYPE::F32),
                          {IRRegister(5), IRRegister(1).Channels(Swizzle(channel, channel, channel, channel))});
    };
}

/// r5 = outer(inner(r1, first), second) on the vec4 path, the inner result read through a swizzle.
CBlockBuild Vec4Clamp(IR_OPCODE inner, IR_OPCODE outer, uint32_t first, uint32_t second, uint8_t swizzle = 0xE4,
                      uint8_t mask = 0xF)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(inner, IRRegister(4).Typed(IR_TYPE::F32), {IRRegister(1), IRImmediate(first)}));
        return ir.Vec4Alu(outer, IRRegister(5).Typed(IR_TYPE::F32).Channels(mask),
                          {IRRegister(4).Channels(swizzle), IRImmediate(second)});
    };
}

/// r5.xy = min(r1.x, r2) on the vec4 path, where r1's one definition, after the minimum, writes r1.y and keeps r1 itself in
/// the other channels: the old value of r1 comes from the caller, or from the last time round a loop.
CBlockBuild Vec4MinimumOfSelfKeepingWrite()
{
    return [](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_MIN_I32, IRRegister(5).Typed(IR_TYPE::I32).Channels(0x3),
                            {IRRegister(1).Channels(Swizzle(0, 0, 0, 0)), IRRegister(2)}));
        CRefPtr<CIRVec4AluInstruction> partial;
        TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(1).Typed(IR_TYPE::I32).Channels(0x2), {IRRegister(1), IRImmediate(3u)},
                            &partial));
        return KeepOldValue(program, *partial, 1);
    };
}

/// r5, the low half of r4 = producer(r1, r2), copied by a raw move; with `readsTwice` r4 is read once more.
CBlockBuild LowHalfCopy(IR_OPCODE producer, IR_TYPE type = IR_TYPE::U16, bool readsTwice = false)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(producer, IRRegister(4), IRRegister(1), IRRegister(2)));
        SIROperand half = SIROperand::MakeDestination(5);
        half.SetSelector(OPERAND_SELECTOR::BITS16);
        half.SetDataType(type);
        TARN_TRY(program.Ir(0).Move(BITCAST, {half}, {IRRegister(4)}));
        return readsTwice ? program.Ir(0).Copy(IRRegister(6), IRRegister(4)) : ErrorCode::Ok();
    };
}

using enum OPTION;
using M = PEEPHOLE_MODE;
constexpr uint32_t g_cUnsafe = ALLOWS_UNSAFE_MATH;
constexpr uint32_t g_cFinite = ASSUMES_FINITE_MATH;

const SPeepholeCase g_cPeepholeCases[] = {
    // x - fract(x) is floor(x).
    {"SubtractedFractionIsRoundDown",
     "store r5 ; end",
     FractionSum(true, false),
     {SUBTRACT_FRACTION_TO_FLOOR},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r5 ; FLOOR_F32 (8) r5 = r1 ; END_THREAD (8) ="},
    {"AddedFractionStays", "store r5 ; end", FractionSum(false, false), {SUBTRACT_FRACTION_TO_FLOOR}, M::EARLY, g_cUnsafe, ""},
    // x - fract(|x|) is no round-down of anything the add reads.
    {"FractionOfAnotherOperandStays",
     "store r5 ; end",
     FractionSum(true, true),
     {SUBTRACT_FRACTION_TO_FLOOR},
     M::EARLY,
     g_cUnsafe,
     ""},
    {"RoundDownWantsUnsafeMath", "store r5 ; end", FractionSum(true, false), {SUBTRACT_FRACTION_TO_FLOOR}, M::EARLY, 0, ""},
    {"RoundDownIsOffLate", "store r5 ; end", FractionSum(true, false), {SUBTRACT_FRACTION_TO_FLOOR}, M::LATE, g_cUnsafe, ""},

    // max(min(x, 1), 0) is a saturating move, in the middle run only, where NaNs are left out: the minimum gives 1.0 for
    // one, the saturation 0.0. min(max(x, 0), 1) gives 0.0 as well.
    {"FloatClampIsSaturation",
     "store r5 ; end",
     Clamp(MIN_F32, MAX_F32, g_cOne, 0, IR_TYPE::F32),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     g_cFinite,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r5:sat = r1 ; END_THREAD (8) ="},
    {"FloatClampMayMeetANaN",
     "store r5 ; end",
     Clamp(MIN_F32, MAX_F32, g_cOne, 0, IR_TYPE::F32),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     0,
     ""},
    {"NegativeZeroBoundIsZero",
     "store r5 ; end",
     Clamp(MAX_F32, MIN_F32, g_cNegativeZero, g_cOne, IR_TYPE::F32),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r5:sat = r1 ; END_THREAD (8) ="},
    {"HalfBoundStays",
     "store r5 ; end",
     Clamp(MIN_F32, MAX_F32, g_cHalf, 0, IR_TYPE::F32),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     g_cFinite,
     ""},
    // max(-min(x, 1), 0) keeps its negation.
    {"NegatedInnerResultStays",
     "store r5 ; end",
     Clamp(MIN_F32, MAX_F32, g_cOne, 0, IR_TYPE::F32, true),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     g_cFinite,
     ""},
    {"ClampOnlyInTheMiddleRun",
     "store r5 ; end",
     Clamp(MIN_F32, MAX_F32, g_cOne, 0, IR_TYPE::F32),
     {FOLD_MIN_MAX_CHAINS},
     M::EARLY,
     g_cFinite,
     ""},
    // The 8-bit bounds compare in their low byte.
    {"SignedByteClampComparesLowBytes",
     "store r5 ; end",
     Clamp(MIN_I8, MAX_I8, 0x7F, 0xFFFFFF80, IR_TYPE::I8),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r5:sat = r1 ; END_THREAD (8) ="},
    {"ByteClampOfAWiderTypeStays",
     "store r5 ; end",
     Clamp(MIN_I8, MAX_I8, 0x7F, 0xFFFFFF80, IR_TYPE::I32),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     0,
     ""},
    {"Vec4ClampIsSaturation",
     "store r5 ; end",
     Vec4Clamp(VEC4_MIN_F32, VEC4_MAX_F32, g_cOne, 0),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     g_cFinite,
     "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r5:sat = r1 ; END_THREAD (8) ="},
    // A swizzled read of the inner result reads other channels than the move would.
    {"SwizzledVec4ClampStays",
     "store r5 ; end",
     Vec4Clamp(VEC4_MIN_F32, VEC4_MAX_F32, g_cOne, 0, 0x1B),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     g_cFinite,
     ""},

    // The producer of a value copied into the low half writes the half itself, when its low bits need only low bits.
    {"LowHalfCopyFoldsIntoTheAdd",
     "store r5 ; end",
     LowHalfCopy(ADD_U32),
     {FOLD_SUBREGISTER_MOVES},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r5 ; ADD_U32 (8) r5 = r1 r2 ; END_THREAD (8) ="},
    {"LowHalfOfAShiftRightStays", "store r5 ; end", LowHalfCopy(SHR), {FOLD_SUBREGISTER_MOVES}, M::MIDDLE, 0, ""},
    {"FloatHalfStays", "store r5 ; end", LowHalfCopy(ADD_U32, IR_TYPE::F16), {FOLD_SUBREGISTER_MOVES}, M::MIDDLE, 0, ""},
    {"ValueReadTwiceStays",
     "store r5 r6 ; end",
     LowHalfCopy(ADD_U32, IR_TYPE::U16, true),
     {FOLD_SUBREGISTER_MOVES},
     M::MIDDLE,
     0,
     ""},
    {"HalfCopyNotInTheEarlyRun", "store r5 ; end", LowHalfCopy(ADD_U32), {FOLD_SUBREGISTER_MOVES}, M::EARLY, 0, ""},
    // A clamp that writes some channels keeps the others' old value, which a move in its place would not.
    {"PartialVec4ClampStays",
     "store r5 ; end",
     Vec4Clamp(VEC4_MIN_F32, VEC4_MAX_F32, g_cOne, 0, 0xE4, 0x3),
     {FOLD_MIN_MAX_CHAINS},
     M::MIDDLE,
     g_cFinite,
     ""},

    // mask * (y - c) + c is select(condition, y, c).
    {"MaskMadIsSelect",
     "store r6 ; end",
     MaskMad(IRRegister(3).Negated(), IRRegister(3)),
     {},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) f0 = r1 r7 ; SELECT (8) r6 = r2 r3 f0 ; END_THREAD (8) ="},
    {"InvertedMaskKeepsItsInversion",
     "store r6 ; end",
     MaskMad(IRRegister(3).Negated(), IRRegister(3), false, true),
     {},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) f0 = r1 r7 ; SELECT (8) inverted r6 = r2 r3 f0 ; END_THREAD (8) ="},
    // mask * (y + c) - c selects -c.
    {"NegatedBaseIsSelectedAsItStands",
     "store r6 ; end",
     MaskMad(IRRegister(3), IRRegister(3).Negated()),
     {},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) f0 = r1 r7 ; SELECT (8) r6 = r2 -r3 f0 ; END_THREAD (8) ="},
    {"BaseNotNegatedInTheDifferenceStays", "store r6 ; end", MaskMad(IRRegister(3), IRRegister(3)), {}, M::EARLY, g_cUnsafe, ""},
    {"NegatedMaskStays", "store r6 ; end", MaskMad(IRRegister(3).Negated(), IRRegister(3), true), {}, M::EARLY, g_cUnsafe, ""},
    {"AbsoluteBaseStays",
     "store r6 ; end",
     MaskMad(IRRegister(3).Negated(), IRRegister(3).Absolute()),
     {},
     M::EARLY,
     g_cUnsafe,
     ""},
    {"MaskMadWantsUnsafeMath", "store r6 ; end", MaskMad(IRRegister(3).Negated(), IRRegister(3)), {}, M::EARLY, 0, ""},

    // select(r1 < 0, r2, r3) is one conditional select; with the zero first the condition is mirrored.
    {"SelectOfZeroCompareIsConditionalSelect",
     "store r4 ; end",
     ZeroCompareSelect(IRImmediate(0u), false),
     {FUSE_ZERO_COMPARE_SELECT},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r4 ; SELECT_CMP (8) r4 = r2 r3 r1 ; END_THREAD (8) ="},
    {"ZeroFirstMirrorsTheCondition",
     "store r4 ; end",
     ZeroCompareSelect(IRImmediate(0u), true),
     {FUSE_ZERO_COMPARE_SELECT},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r4 ; SELECT_CMP (8) r4 = r2 r3 r1 ; END_THREAD (8) ="},
    {"CompareOfTwoValuesStays",
     "store r4 ; end",
     ZeroCompareSelect(SIROperand::MakeSource(9), false),
     {FUSE_ZERO_COMPARE_SELECT},
     M::EARLY,
     0,
     ""},
    {"ImmediateSelectSourceStays",
     "store r4 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Condition(IL_COMPARISON::LESS).Compare(CMP_F32, IRFlag(0), IRRegister(1), IRImmediate(0u)));
         return program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(4), IRImmediate(g_cOne), IRRegister(3));
     },
     {FUSE_ZERO_COMPARE_SELECT},
     M::EARLY,
     0,
     ""},
    {"IntegerSelectStays",
     "store r4 ; end",
     ZeroCompareSelect(IRImmediate(0u), false, IR_TYPE::I32),
     {FUSE_ZERO_COMPARE_SELECT},
     M::EARLY,
     0,
     ""},
    {"NoConditionalSelectOnLoomA",
     "store r4 ; end",
     ZeroCompareSelect(IRImmediate(0u), false),
     {FUSE_ZERO_COMPARE_SELECT},
     M::EARLY,
     0,
     "",
     RENDER_CORE_FAMILY::LOOM_A},

    // ((a + b) + 1) >> 1 of two 16-bit values is their average, in the middle run.
    {"RoundingAverage",
     "store r7 ; end",
     Average(ASR, 1, 1),
     {FUSE_ROUNDING_AVERAGE},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r7 ; U16_TO_U32 (8) r3 = r1 ; U16_TO_U32 (8) r4 = r2 ; AVG_U32 (8) r7 = r3 r4 ; END_THREAD (8) ="},
    {"SignedRoundingAverage",
     "store r7 ; end",
     Average(ASR, 1, 1, true, ADD_I32),
     {FUSE_ROUNDING_AVERAGE},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r7 ; U16_TO_U32 (8) r3 = r1 ; U16_TO_U32 (8) r4 = r2 ; AVG_I32 (8) r7 = r3 r4 ; END_THREAD (8) ="},
    {"AverageWithoutTheOneStays", "store r7 ; end", Average(ASR, 1, 2), {FUSE_ROUNDING_AVERAGE}, M::MIDDLE, 0, ""},
    {"ShiftByTwoStays", "store r7 ; end", Average(ASR, 2, 1), {FUSE_ROUNDING_AVERAGE}, M::MIDDLE, 0, ""},
    // Values of unknown range could carry out of the element.
    {"WideValuesStay", "store r7 ; end", Average(ASR, 1, 1, false), {FUSE_ROUNDING_AVERAGE}, M::MIDDLE, 0, ""},
    {"AverageOnlyInTheMiddleRun", "store r7 ; end", Average(ASR, 1, 1), {FUSE_ROUNDING_AVERAGE}, M::EARLY, 0, ""},

    // Products with a known zero drop out; with none left the result is zero.
    {"ZeroDotIsAMoveOfZero",
     "store r5 ; end",
     Dot(VEC4_DOT2_F32, 0),
     {DROP_ZERO_DOT_CHANNELS},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r5 = #0 ; END_THREAD (8) ="},
    {"OneMakesTheHomogeneousForm",
     "store r5 ; end",
     Dot(VEC4_DOT4_F32, g_cOne),
     {DROP_ZERO_DOT_CHANNELS},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r9 = #0x3f800000 ; VEC4_DOT_HOMOGENEOUS_F32 (8) r5 = r9 r1 ; END_THREAD (8) ="},
    // A negated one is -1.0: the homogeneous form would add +1.0.
    {"NegatedOneStays", "store r5 ; end", Dot(VEC4_DOT4_F32, g_cOne, true), {DROP_ZERO_DOT_CHANNELS}, M::EARLY, g_cUnsafe, ""},
    // A predicated move leaves the old value in the lanes that its predicate disables: neither its zero nor its one is known.
    {"PredicatedZeroStays",
     "store r5 ; end",
     Dot(VEC4_DOT2_F32, 0, false, true),
     {DROP_ZERO_DOT_CHANNELS},
     M::EARLY,
     g_cUnsafe,
     ""},
    {"PredicatedOneStays",
     "store r5 ; end",
     Dot(VEC4_DOT4_F32, g_cOne, false, true),
     {DROP_ZERO_DOT_CHANNELS},
     M::EARLY,
     g_cUnsafe,
     ""},
    {"ZeroDotWantsUnsafeMath", "store r5 ; end", Dot(VEC4_DOT2_F32, 0), {DROP_ZERO_DOT_CHANNELS}, M::EARLY, 0, ""},
    // dp3(a, b) + a.w with b.w = 1.0 is dp4(a, b).
    {"DotPlusFourthChannelIsFourChannelDot",
     "store r6 ; end",
     DotAndAdd(3),
     {FUSE_DOT_AND_ADD},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 ; VEC4_MOV (8) r9 = #0x3f800000 ; VEC4_DOT4_F32 (8) r6 = r1 r9 ; END_THREAD (8) ="},
    {"DotPlusAnotherChannelStays", "store r6 ; end", DotAndAdd(2), {FUSE_DOT_AND_ADD}, M::EARLY, g_cUnsafe, ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cPeepholeCases);

class PeepholeRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeRewrites, testing::ValuesIn(g_cPeepholeCases),
                         [](const auto& test) { return test.param.name; });

/// The conditional select compares with zero as the comparison did, mirrored when the zero came first.
TEST(PeepholeZeroCompareSelect, KeepsOrMirrorsTheCondition)
{
    for (const bool isZeroFirst : {false, true})
    {
        SPeepholeCase test = g_cPeepholeCases[0];
        test.build = ZeroCompareSelect(IRImmediate(0u), isZeroFirst);
        test.text = "store r4 ; end";
        test.options = {FUSE_ZERO_COMPARE_SELECT};
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
        const auto* select = static_cast<const CIRAluInstruction*>(program.Find(0, SELECT_CMP));
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(select->GetCondition(), isZeroFirst ? IL_COMPARISON::GREATER : IL_COMPARISON::LESS);
    }
}

/// The homogeneous form moves the channel of the one to the fourth place of both factors, the one first.
TEST(PeepholeDotProducts, HomogeneousFormPutsTheOneInTheFourthChannel)
{
    SPeepholeCase test = g_cPeepholeCases[0];
    test.build = Dot(VEC4_DOT4_F32, g_cOne);
    test.options = {DROP_ZERO_DOT_CHANNELS};
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
    const CIRInstruction* dot = program.Find(0, VEC4_DOT_HOMOGENEOUS_F32);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->Source(0).Swizzle(), Swizzle(3, 1, 2, 0));
    EXPECT_EQ(dot->Source(1).Swizzle(), Swizzle(3, 1, 2, 0));
}

/// A predicated product of zeros stays, for its predicate keeps the other lanes, and the pass says that it changed nothing.
TEST(PeepholeDotProducts, PredicatedZeroProductStaysAndCountsNoChange)
{
    SPeepholeCase test = g_cPeepholeCases[0];
    test.build = [](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(9).Typed(IR_TYPE::F32), {IRImmediate(0u)}));
        return ir.Predicate(IRFlag(0)).Vec4Alu(VEC4_DOT2_F32, IRRegister(5).Typed(IR_TYPE::F32), {IRRegister(1), IRRegister(9)});
    };
    test.options = {DROP_ZERO_DOT_CHANNELS};
    test.mode = PEEPHOLE_MODE::EARLY;
    test.optionBits = g_cUnsafe;
    SValueProgram program;
    std::string before;
    ASSERT_TRUE(BuildAndRun(test, program, &before).Succeeded());
    EXPECT_EQ(program.Print(), before);
    EXPECT_FALSE(program.optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
}

/// The add takes over the copy's destination, half and type included.
TEST(PeepholeSubRegisterMoves, ProducerWritesTheHalf)
{
    SPeepholeCase test = g_cPeepholeCases[0];
    test.build = LowHalfCopy(ADD_U32);
    test.options = {FOLD_SUBREGISTER_MOVES};
    test.mode = PEEPHOLE_MODE::MIDDLE;
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
    const CIRInstruction* add = program.Find(0, ADD_U32);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->Destination(0).Selector(), OPERAND_SELECTOR::BITS16);
    EXPECT_EQ(add->Destination(0).DataType(), IR_TYPE::U16);
    EXPECT_EQ(program.optimizer->Chains().GetDefinition(5), add);
}

/// Without a change the pass leaves even dead code to the passes after it; with one it cleans up.
TEST(PeepholeCleanUp, RunsOnlyAfterAChange)
{
    for (const bool changes : {false, true})
    {
        SPeepholeCase test = g_cPeepholeCases[0];
        test.build = [](SValueProgram& program) {
            TARN_TRY(program.Ir(0).Mov(IRRegister(8), IRRegister(1)));
            return FractionSum(true, false)(program);
        };
        if (!changes)
            test.options = {};
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
        EXPECT_EQ(program.Find(0, MOV) != nullptr, !changes);
    }
}

/// The saturating move saturates in the type whose range the clamp spans.
TEST(PeepholeClampToSaturate, SaturatesInTheClampType)
{
    for (const IR_TYPE type : {IR_TYPE::F32, IR_TYPE::I8})
    {
        SPeepholeCase test = g_cPeepholeCases[0];
        test.build = type == IR_TYPE::F32 ? Clamp(MIN_F32, MAX_F32, g_cOne, 0, type) : Clamp(MIN_I8, MAX_I8, 0x7F, 0x80, type);
        test.options = {FOLD_MIN_MAX_CHAINS};
        test.mode = PEEPHOLE_MODE::MIDDLE;
        test.optionBits = g_cFinite;
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
        const CIRInstruction* move = program.Find(0, MOV);
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->Destination(0).DataType(), type);
    }
}

// The constant search of the chain folding follows a partial write through to the value that it keeps. A write that keeps
// its own register has no earlier value in the function to find, and following it went round for ever.
TEST(PeepholeMinMaxChains, ReadOfAWriteThatKeepsItsOwnRegisterIsNoConstant)
{
    const SPeepholeCase test = {
        "SelfKeepingWrite", "store r5 r1 ; end", Vec4MinimumOfSelfKeepingWrite(), {FOLD_MIN_MAX_CHAINS}, M::EARLY, 0, ""};
    TARN::Test::ExpectEndsWithin(std::chrono::seconds(20), [&]() { ExpectRewriteOrDecline(test); });
}

TEST(PeepholeUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    ExpectRefusalsReported(g_cPeepholeCases);
}

} // namespace
} // namespace TARN
