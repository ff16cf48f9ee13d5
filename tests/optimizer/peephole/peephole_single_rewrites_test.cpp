#include "tests/optimizer/peephole/arithmetic/peephole_float_bench.h"

namespace TARN
{
namespace
{

/// r6.x = dp3(r1, r2).x + r2.z is the homogeneous product whose fourth term is r2.z; two channels written, or a negated
/// term, stay.
CBlockBuild DotPlusTerm(uint8_t mask, bool isNegated)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_DOT3_F32, IRRegister(5).Typed(IR_TYPE::F32).Channels(mask), {IRRegister(1), IRRegister(2)}));
        return ir.Vec4Alu(VEC4_ADD_F32, IRRegister(6).Typed(IR_TYPE::F32).Channels(mask),
                          {IRRegister(5), IRRegister(2).Channels(0xAA).Negated(isNegated)});
    };
}

/// The rewrites of one instruction each, shown by a test of their own, for the table of options.
const SPeepholeCase g_cSingleCases[] = {
    MadChainCase(0, ALLOWS_UNSAFE_MATH),
    {"AddOfADotIsTheHomogeneousProduct",
     "store r6 ; end",
     DotPlusTerm(0x1, false),
     {OPTION::FUSE_HOMOGENEOUS_DOT},
     PEEPHOLE_MODE::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; VEC4_DOT_HOMOGENEOUS_F32 (8) r6 = r1 r2 ; END_THREAD (8) ="},
    {"CubeIsTwoMultiplies",
     "store r5 ; end",
     Power(SIROperand::MakeSource(1), 0x40400000, 8),
     {OPTION::EXPAND_CONSTANT_POWER},
     PEEPHOLE_MODE::EARLY,
     ALLOWS_UNSAFE_MATH,
     ""},
};
[[maybe_unused]] const bool g_cSinglesRegistered = RegisterOptionCases(g_cSingleCases);

/// The move that takes the place of a swizzled cancellation reads x through that swizzle.
TEST(PeepholeVec4Cancellation, TheMoveReadsTheValueThroughTheSwizzleOfTheRead)
{
    SValueProgram program;
    const SPeepholeCase test = {"",
                                "store r5 ; end",
                                Vec4Cancellation(0x1B),
                                {OPTION::CANCEL_MULTIPLY_DIVIDE},
                                PEEPHOLE_MODE::EARLY,
                                ASSUMES_FINITE_MATH | ALLOWS_UNSAFE_MATH,
                                ""};
    ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
    const CIRInstruction* move = program.Find(0, VEC4_MOV);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->Source(0).Swizzle(), 0x1B);
}

TEST(PeepholeVec4AddOfDot, BecomesTheHomogeneousProduct)
{
    const SPeepholeCase& rewrites = g_cSingleCases[1];
    ExpectRewriteOrDecline(rewrites);
    ExpectNothingWithoutItsOptions(rewrites);
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(rewrites, program, nullptr).Succeeded());
    const CIRInstruction* dot = program.Find(0, VEC4_DOT_HOMOGENEOUS_F32);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->Source(1).SwizzleOf(3), 2u);
    for (const CBlockBuild& stays : {DotPlusTerm(0x3, false), DotPlusTerm(0x1, true)})
        ExpectRewriteOrDecline({"", "store r6 ; end", stays, {OPTION::FUSE_HOMOGENEOUS_DOT}, PEEPHOLE_MODE::EARLY, 0, ""});
}

} // namespace
} // namespace TARN
