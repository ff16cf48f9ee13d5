// The float identities and the select of one operand on small programs: each seen to rewrite and to decline.
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <utility>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

constexpr uint32_t g_cOne = 0x3F800000;
constexpr uint32_t g_cTwoAndAHalf = 0x40200000;
constexpr uint32_t g_cFinite = ASSUMES_FINITE_MATH | ALLOWS_UNSAFE_MATH;

/// r6 = exp2(r5) with r5 = log2(r1 as read) * factor.
CBlockBuild ExpOfLog(SIROperand factor, SIRRegister base = IRRegister(1), bool isLogSecond = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Math(LOG2_F32, IRRegister(4), base));
        TARN_TRY(isLogSecond ? ir.Alu(MUL_F32, IRRegister(5), factor, IRRegister(4))
                             : ir.Alu(MUL_F32, IRRegister(5), IRRegister(4), factor));
        return ir.Math(EXP2_F32, IRRegister(6), IRRegister(5));
    };
}

/// r5 = lerp(w, a, b); r4 is 0.0.
CBlockBuild Lerp(uint32_t weight, uint32_t from, uint32_t to)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Mov(IRRegister(4), IRImmediate(0u)));
        return ir.Alu(LERP_F32, IRRegister(5), {IRRegister(weight), IRRegister(from), IRRegister(to)});
    };
}

/// r4 = 1.0, r9 = r1 + r2 the weight, r5 = lerp(r9, r3, 1.0), r6 = lerp(r9, 1.0, r3), r7 = lerp(r8, r3, 1.0) with
/// r8 = r1 * r2 another weight.
CBlockBuild LerpsOfOne(bool withOtherWeight)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Mov(IRRegister(4), IRImmediate(g_cOne)));
        TARN_TRY(ir.Alu(ADD_F32, IRRegister(9), IRRegister(1), IRRegister(2)));
        TARN_TRY(ir.Alu(LERP_F32, IRRegister(5), {IRRegister(9), IRRegister(3), IRRegister(4)}));
        TARN_TRY(ir.Alu(LERP_F32, IRRegister(6), {IRRegister(9), IRRegister(4), IRRegister(3)}));
        if (!withOtherWeight)
            return ErrorCode::Ok();
        TARN_TRY(ir.Alu(MUL_F32, IRRegister(8), IRRegister(1), IRRegister(2)));
        return ir.Alu(LERP_F32, IRRegister(7), {IRRegister(8), IRRegister(3), IRRegister(4)});
    };
}

/// r4 = select(f0, value, value).
CBlockBuild SelectOfOne(SIROperand value, bool saturates = false)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Condition(IL_COMPARISON::LESS).Compare(CMP_F32, IRFlag(0), IRRegister(1), IRRegister(7)));
        return program.Ir(0).Predicate(IRFlag(0)).Saturate(saturates).Sel(IRRegister(4), value, value);
    };
}

/// r5 = rcp(r4 read through `read`) with r4 = root(r1.wzyx), on the vec4 path.
CBlockBuild ReciprocalOfRoot(IR_OPCODE root, uint8_t read = 0xE4)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(root, IRRegister(4).Typed(IR_TYPE::F32), {IRRegister(1).Channels(Swizzle(3, 2, 1, 0))}));
        return ir.Vec4Alu(VEC4_RCP_F32, IRRegister(5).Typed(IR_TYPE::F32), {IRRegister(4).Channels(read)});
    };
}

/// r6 = exp2(r5) with r5 = log2(r1.wzyx as read).yxzw * factor, on the vec4 path.
CBlockBuild Vec4ExpOfLog(SIROperand factor, bool isAbsolute = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_LOG2_F32, IRRegister(4).Typed(IR_TYPE::F32),
                            {IRRegister(1).Channels(Swizzle(3, 2, 1, 0)).Absolute(isAbsolute)}));
        TARN_TRY(
            ir.Vec4Alu(VEC4_MUL_F32, IRRegister(5).Typed(IR_TYPE::F32), {IRRegister(4).Channels(Swizzle(1, 0, 2, 3)), factor}));
        return ir.Vec4Alu(VEC4_EXP2_F32, IRRegister(6).Typed(IR_TYPE::F32), {IRRegister(5)});
    };
}

SIROperand Register(uint32_t number)
{
    return SIROperand::MakeSource(number);
}

const SPeepholeCase g_cFloatCases[] = {
    // exp2(log2(b) * a) is power(b, a); an immediate factor is moved into a register first.
    {"ExpOfLogIsPower",
     "store r6 ; end",
     ExpOfLog(Register(2)),
     {FUSE_EXP_LOG_TO_POWER},
     M::EARLY,
     g_cFinite,
     "B0: ADD_I32 (8) = r6 ; POW_F32 (8) r6 = r1 r2 ; END_THREAD (8) ="},
    {"LogAsTheSecondFactor",
     "store r6 ; end",
     ExpOfLog(Register(2), IRRegister(1), true),
     {FUSE_EXP_LOG_TO_POWER},
     M::EARLY,
     g_cFinite,
     "B0: ADD_I32 (8) = r6 ; POW_F32 (8) r6 = r1 r2 ; END_THREAD (8) ="},
    {"ImmediateExponentIsMovedFirst",
     "store r6 ; end",
     ExpOfLog(IRImmediate(g_cTwoAndAHalf)),
     {FUSE_EXP_LOG_TO_POWER},
     M::EARLY,
     g_cFinite,
     "B0: ADD_I32 (8) = r6 ; MOV (8) r64 = #0x40200000 ; POW_F32 (8) r6 = r1 r64 ; END_THREAD (8) ="},
    // log2(|b|) is the logarithm of another value than b.
    {"LogOfAnAbsoluteValueStays",
     "store r6 ; end",
     ExpOfLog(Register(2), IRRegister(1).Absolute()),
     {FUSE_EXP_LOG_TO_POWER},
     M::EARLY,
     g_cFinite,
     ""},
    // The power is a number where the original is NaN: for a negative base, or a zero base with a zero exponent.
    {"PowerWantsFiniteMath", "store r6 ; end", ExpOfLog(Register(2)), {FUSE_EXP_LOG_TO_POWER}, M::EARLY, ALLOWS_UNSAFE_MATH, ""},
    {"PowerIsOffLate", "store r6 ; end", ExpOfLog(Register(2)), {FUSE_EXP_LOG_TO_POWER}, M::LATE, g_cFinite, ""},

    {"Vec4ExpOfLogIsPower",
     "store r6 ; end",
     Vec4ExpOfLog(Register(2)),
     {FUSE_EXP_LOG_TO_POWER},
     M::EARLY,
     g_cFinite,
     "B0: ADD_I32 (8) = r6 ; VEC4_POW_F32 (8) r6 = r1 r2 ; END_THREAD (8) ="},
    {"Vec4ImmediateExponentIsMovedFirst",
     "store r6 ; end",
     Vec4ExpOfLog(IRImmediate(g_cTwoAndAHalf)),
     {FUSE_EXP_LOG_TO_POWER},
     M::EARLY,
     g_cFinite,
     "B0: ADD_I32 (8) = r6 ; VEC4_MOV (8) r64 = #0x40200000 ; VEC4_POW_F32 (8) r6 = r1 r64 ; END_THREAD (8) ="},
    {"Vec4LogOfAnAbsoluteValueStays",
     "store r6 ; end",
     Vec4ExpOfLog(Register(2), true),
     {FUSE_EXP_LOG_TO_POWER},
     M::EARLY,
     g_cFinite,
     ""},
    {"Vec4PowerWantsFiniteMath",
     "store r6 ; end",
     Vec4ExpOfLog(Register(2)),
     {FUSE_EXP_LOG_TO_POWER},
     M::EARLY,
     ALLOWS_UNSAFE_MATH,
     ""},

    // lerp(w, a, a) = a, lerp(0, a, b) = b, lerp(w, 0, b) = -w * b + b.
    {"LerpBetweenOneValueIsAMove",
     "store r5 ; end",
     Lerp(1, 2, 2),
     {SIMPLIFY_LERP},
     M::EARLY,
     g_cFinite,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r5 = r2 ; END_THREAD (8) ="},
    {"LerpOfZeroWeightIsTheLastValue",
     "store r5 ; end",
     Lerp(4, 2, 3),
     {SIMPLIFY_LERP},
     M::EARLY,
     ASSUMES_FINITE_MATH,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r5 = r3 ; END_THREAD (8) ="},
    {"LerpFromZeroIsAMultiplyAdd",
     "store r5 ; end",
     Lerp(1, 4, 3),
     {SIMPLIFY_LERP},
     M::EARLY,
     g_cFinite,
     "B0: ADD_I32 (8) = r5 ; MAD_F32 (8) r5 = -r1 r3 r3 ; END_THREAD (8) ="},
    // An infinite end point makes 0 * a NaN.
    {"LerpOfZeroWeightWantsFiniteMath", "store r5 ; end", Lerp(4, 2, 3), {SIMPLIFY_LERP}, M::EARLY, ALLOWS_UNSAFE_MATH, ""},
    // w * a + (1 - w) * a need not round to a.
    {"LerpBetweenOneValueChangesRounding", "store r5 ; end", Lerp(1, 2, 2), {SIMPLIFY_LERP}, M::EARLY, ASSUMES_FINITE_MATH, ""},
    {"LerpOfThreeValuesStays", "store r5 ; end", Lerp(1, 2, 3), {SIMPLIFY_LERP}, M::EARLY, g_cFinite, ""},

    // Interpolations to and from 1.0 share one 1 - w.
    {"LerpsOfOneShareTheComplement",
     "store r5 r6 ; end",
     LerpsOfOne(false),
     {SIMPLIFY_LERP_OF_ONE},
     M::EARLY,
     ALLOWS_UNSAFE_MATH,
     "B0: ADD_I32 (8) = r5 r6 ; ADD_F32 (8) r9 = r1 r2 ; ADD_F32 (8) r64 = -r9 #0x3f800000 ; "
     "MAD_F32 (8) r5 = r9 r3 r64 ; MAD_F32 (8) r6 = r64 r3 r9 ; END_THREAD (8) ="},
    {"AnotherWeightGetsItsOwnComplement",
     "store r5 r6 r7 ; end",
     LerpsOfOne(true),
     {SIMPLIFY_LERP_OF_ONE},
     M::EARLY,
     ALLOWS_UNSAFE_MATH,
     "B0: ADD_I32 (8) = r5 r6 r7 ; ADD_F32 (8) r9 = r1 r2 ; ADD_F32 (8) r64 = -r9 #0x3f800000 ; "
     "MAD_F32 (8) r5 = r9 r3 r64 ; MAD_F32 (8) r6 = r64 r3 r9 ; MUL_F32 (8) r8 = r1 r2 ; "
     "ADD_F32 (8) r65 = -r8 #0x3f800000 ; MAD_F32 (8) r7 = r8 r3 r65 ; END_THREAD (8) ="},
    {"LerpsOfOneWantUnsafeMath", "store r5 r6 ; end", LerpsOfOne(false), {SIMPLIFY_LERP_OF_ONE}, M::EARLY, 0, ""},

    // 1 / sqrt(x) is rsq(x), 1 / rsq(x) is sqrt(x).
    {"ReciprocalOfARootIsTheOtherRoot",
     "store r5 ; end",
     ReciprocalOfRoot(VEC4_SQRT_F32),
     {FOLD_RECIPROCAL_OF_ROOT},
     M::EARLY,
     ALLOWS_UNSAFE_MATH,
     "B0: ADD_I32 (8) = r5 ; VEC4_RSQ_F32 (8) r5 = r1 ; END_THREAD (8) ="},
    {"ReciprocalOfAReciprocalRootIsTheRoot",
     "store r5 ; end",
     ReciprocalOfRoot(VEC4_RSQ_F32),
     {FOLD_RECIPROCAL_OF_ROOT},
     M::EARLY,
     ALLOWS_UNSAFE_MATH,
     "B0: ADD_I32 (8) = r5 ; VEC4_SQRT_F32 (8) r5 = r1 ; END_THREAD (8) ="},
    {"ReciprocalOfALogarithmStays",
     "store r5 ; end",
     ReciprocalOfRoot(VEC4_LOG2_F32),
     {FOLD_RECIPROCAL_OF_ROOT},
     M::EARLY,
     ALLOWS_UNSAFE_MATH,
     ""},
    {"ReciprocalOfARootWantsUnsafeMath",
     "store r5 ; end",
     ReciprocalOfRoot(VEC4_SQRT_F32),
     {FOLD_RECIPROCAL_OF_ROOT},
     M::EARLY,
     0,
     ""},

    // select(c, x, x) is x.
    {"SelectOfOneValueIsTheValue",
     "store r4 ; end",
     SelectOfOne(Register(2)),
     {SIMPLIFY_SELECTS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r2 ; END_THREAD (8) ="},
    {"SelectOfOneElementIsTheElement",
     "store r4 ; end",
     SelectOfOne(IRElement(2, 3)),
     {SIMPLIFY_SELECTS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r2.3 ; END_THREAD (8) ="},
    // A saturating select clamps what it passes on.
    {"SaturatingSelectStays", "store r4 ; end", SelectOfOne(Register(2), true), {SIMPLIFY_SELECTS}, M::EARLY, 0, ""},
    {"SelectOfTwoValuesStays",
     "store r4 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Condition(IL_COMPARISON::LESS).Compare(CMP_F32, IRFlag(0), IRRegister(1), IRRegister(7)));
         return program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(4), IRRegister(2), IRRegister(3));
     },
     {SIMPLIFY_SELECTS},
     M::EARLY,
     0,
     ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cFloatCases);

class PeepholeFloatIdentities : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeFloatIdentities, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeFloatIdentities, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeFloatIdentities, testing::ValuesIn(g_cFloatCases),
                         [](const auto& test) { return test.param.name; });

/// Channel c of the power reads b through both the product's and the logarithm's swizzles: .yxzw of log2(r1.wzyx) is
/// r1.zwyx.
TEST(PeepholeVec4Power, ReadsTheBaseThroughBothSwizzles)
{
    SPeepholeCase test = g_cFloatCases[0];
    test.build = Vec4ExpOfLog(Register(2));
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
    const CIRInstruction* power = program.Find(0, VEC4_POW_F32);
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->Source(0).Swizzle(), Swizzle(2, 3, 1, 0));
    EXPECT_EQ(power->Source(1).Swizzle(), g_cIdentitySwizzle);
}

/// Each channel reads what the root read for it: .yyyy of the root of r1.wzyx is r1.zzzz.
TEST(PeepholeReciprocalOfRoot, ReadsWhatTheRootRead)
{
    for (const auto& [read, expected] :
         {std::pair{Swizzle(1, 1, 1, 1), Swizzle(2, 2, 2, 2)}, std::pair{Swizzle(0, 1, 2, 3), Swizzle(3, 2, 1, 0)}})
    {
        SPeepholeCase test = g_cFloatCases[0];
        test.build = ReciprocalOfRoot(VEC4_SQRT_F32, read);
        test.text = "store r5 ; end";
        test.options = {FOLD_RECIPROCAL_OF_ROOT};
        test.optionBits = ALLOWS_UNSAFE_MATH;
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
        const CIRInstruction* root = program.Find(0, VEC4_RSQ_F32);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Source(0).Swizzle(), expected);
    }
}

TEST(PeepholeFloatIdentitiesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cFloatCases);
}

} // namespace
} // namespace TARN
