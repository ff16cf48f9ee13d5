// The compare rewrites of the peephole pass, each seen to rewrite or to decline on a small program whose select reads the
// comparison's flag.
#include "ir/kinds/compare/compare_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using C = IL_COMPARISON;
using M = PEEPHOLE_MODE;

constexpr uint32_t g_cExact = ASSUMES_FINITE_MATH | ALLOWS_UNSAFE_MATH;
constexpr uint32_t g_cOne = 0x3F800000;
constexpr uint32_t g_cFive = 0x40A00000;

/// r6 = select(f0, r2, r3) with f0 = compare(r4, limit) and r4 = add(r1, term).
CBlockBuild CompareOfSum(IR_OPCODE add, IR_OPCODE compare, C condition, CIRSource term, CIRSource limit)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(add, IRRegister(4), IRRegister(1), term));
        TARN_TRY(program.Ir(0).Condition(condition).Compare(compare, IRFlag(0), IRRegister(4), limit));
        return program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(6), IRRegister(2), IRRegister(3));
    };
}

/// r6 = select(f0, r2, r3) with f0 = compare(mask, value) and the mask r4 that the flag f1 of r1 < r7 comes with.
CBlockBuild CompareOfMask(IR_OPCODE compare, C condition, uint32_t value)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Condition(C::LESS).Compare(CMP_F32, IRRegister(4), IRFlag(1), IRRegister(1), IRRegister(7)));
        TARN_TRY(program.Ir(0).Condition(condition).Compare(compare, IRFlag(0), IRRegister(4), IRImmediate(value)));
        return program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(6), IRRegister(2), IRRegister(3));
    };
}

/// The same with the mask's low bit compared with `bit`.
CBlockBuild CompareOfMaskBit(C condition, uint32_t bit)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Condition(C::LESS).Compare(CMP_F32, IRRegister(4), IRFlag(1), IRRegister(1), IRRegister(7)));
        TARN_TRY(program.Ir(0).Alu(AND, IRRegister(5), IRRegister(4), IRImmediate(1u)));
        TARN_TRY(program.Ir(0).Condition(condition).Compare(CMP_I32, IRFlag(0), IRRegister(5), IRImmediate(bit)));
        return program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(6), IRRegister(2), IRRegister(3));
    };
}

/// The same with r4 = r1 * r1 compared as the two operands say.
CBlockBuild CompareOfSquare(C condition, CIRSource first, CIRSource second)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(MUL_F32, IRRegister(4), IRRegister(1), IRRegister(1)));
        TARN_TRY(program.Ir(0).Condition(condition).Compare(CMP_F32, IRFlag(0), first, second));
        return program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(6), IRRegister(2), IRRegister(3));
    };
}

constexpr const char* g_cReadsTheFirstFlag = "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) r4 f1 = r1 r7 ; SELECT (8) r6 = r2 r3 f1 ; "
                                             "END_THREAD (8) =";
constexpr const char* g_cReadsTheFirstFlagInverted = "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) r4 f1 = r1 r7 ; SELECT (8) inverted "
                                                     "r6 = r2 r3 f1 ; END_THREAD (8) =";

const SPeepholeCase g_cCompareCases[] = {
    // cmp(a + b, 0) is cmp(a, -b).
    {"FloatSumAgainstZero",
     "store r6 ; end",
     CompareOfSum(ADD_F32, CMP_F32, C::GREATER, IRRegister(7), IRImmediate(0u)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     g_cExact,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) f0 = r1 -r7 ; SELECT (8) r6 = r2 r3 f0 ; END_THREAD (8) ="},
    // Infinities or a sum that rounds to zero would answer otherwise.
    {"FloatSumWantsExactFloats",
     "store r6 ; end",
     CompareOfSum(ADD_F32, CMP_F32, C::GREATER, IRRegister(7), IRImmediate(0u)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     ALLOWS_UNSAFE_MATH,
     ""},
    {"IntegerSumEqualToZero",
     "store r6 ; end",
     CompareOfSum(ADD_I32, CMP_I32, C::EQUAL, IRRegister(7), IRImmediate(0u)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; CMP_I32 (8) f0 = r1 -r7 ; SELECT (8) r6 = r2 r3 f0 ; END_THREAD (8) ="},
    // A sum that overflows is below zero where the operands are not.
    {"IntegerSumBelowZeroStays",
     "store r6 ; end",
     CompareOfSum(ADD_I32, CMP_I32, C::LESS, IRRegister(7), IRImmediate(0u)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     0,
     ""},
    // cmp(x + 1, 5) is cmp(x, 4).
    {"ConstantOffsetMovesToTheLimit",
     "store r6 ; end",
     CompareOfSum(ADD_F32, CMP_F32, C::LESS, IRImmediate(g_cOne), IRImmediate(g_cFive)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     g_cExact,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) f0 = r1 #0x40800000 ; SELECT (8) r6 = r2 r3 f0 ; END_THREAD (8) ="},
    {"InfiniteOffsetStays",
     "store r6 ; end",
     CompareOfSum(ADD_F32, CMP_F32, C::LESS, IRImmediate(0x7F800000u), IRImmediate(g_cFive)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     g_cExact,
     ""},
    {"IntegerOffsetBelowALimitStays",
     "store r6 ; end",
     CompareOfSum(ADD_I32, CMP_I32, C::LESS, IRImmediate(1u), IRImmediate(5u)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     0,
     ""},
    // A mask compared with 0 is its flag, inverted for equality.
    {"MaskNotZeroIsItsFlag",
     "store r6 ; end",
     CompareOfMask(CMP_I32, C::NOT_EQUAL, 0),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     0,
     g_cReadsTheFirstFlag},
    {"MaskZeroIsItsInvertedFlag",
     "store r6 ; end",
     CompareOfMask(CMP_I32, C::EQUAL, 0),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     0,
     g_cReadsTheFirstFlagInverted},
    {"MaskAllOnesIsItsFlag",
     "store r6 ; end",
     CompareOfMask(CMP_U32, C::EQUAL, 0xFFFFFFFF),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     0,
     g_cReadsTheFirstFlag},
    // All ones is a NaN to a float compare, equal to nothing.
    {"FloatCompareWithAllOnesStays",
     "store r6 ; end",
     CompareOfMask(CMP_F32, C::EQUAL, 0xFFFFFFFF),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     0,
     ""},
    {"MaskAboveZeroStays", "store r6 ; end", CompareOfMask(CMP_I32, C::GREATER, 0), {SIMPLIFY_COMPARES}, M::EARLY, 0, ""},
    // (m & 1) == 1 is m != 0, which reads the mask; that the mask is its flag is left to a later run.
    {"LowBitOfMaskIsTheMask",
     "store r6 ; end",
     CompareOfMaskBit(C::EQUAL, 1),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) r4 f1 = r1 r7 ; CMP_I32 (8) f0 = r4 #0 ; SELECT (8) r6 = r2 r3 f0 ; END_THREAD (8) ="},
    // x * x >= 0 always holds: x is compared with itself, which fails only for a NaN, as the square does.
    {"SquareAtLeastZero",
     "store r6 ; end",
     CompareOfSquare(C::GREATER_EQUAL, IRRegister(4), IRImmediate(0u)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     g_cExact,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) f0 = r1 r1 ; SELECT (8) r6 = r2 r3 f0 ; END_THREAD (8) ="},
    {"ZeroBelowSquare",
     "store r6 ; end",
     CompareOfSquare(C::LESS, IRImmediate(0u), IRRegister(4)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     g_cExact,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) f0 = #0 r1 ; SELECT (8) r6 = r2 r3 f0 ; END_THREAD (8) ="},
    {"NegatedSquareBelowSquare",
     "store r6 ; end",
     CompareOfSquare(C::LESS, IRRegister(4).Negated(), IRRegister(4)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     g_cExact,
     "B0: ADD_I32 (8) = r6 ; CMP_F32 (8) f0 = r1 #0 ; SELECT (8) r6 = r2 r3 f0 ; END_THREAD (8) ="},
    // A square that rounds to zero is zero where x is not.
    {"SquareWantsExactFloats",
     "store r6 ; end",
     CompareOfSquare(C::GREATER, IRRegister(4), IRImmediate(0u)),
     {SIMPLIFY_COMPARES},
     M::EARLY,
     ASSUMES_FINITE_MATH,
     ""},
    // select(|x| > 0, |x|, 0) is |x|; a reader that negates it keeps its negation.
    {"NegatedReaderOfAnAbsoluteSelectKeepsItsNegation",
     "store r6 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Condition(C::GREATER).Compare(CMP_F32, IRFlag(0), IRRegister(1).Absolute(), IRImmediate(0u)));
         TARN_TRY(program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(4), IRRegister(1).Absolute(), IRImmediate(0u)));
         return program.Ir(0).Alu(ADD_F32, IRRegister(6), IRRegister(4).Negated(), IRRegister(3));
     },
     {SIMPLIFY_SELECTS},
     M::EARLY,
     ASSUMES_FINITE_MATH,
     "B0: ADD_I32 (8) = r6 ; MOV (8) r4 = |r1| ; ADD_F32 (8) r6 = -r4 r3 ; END_THREAD (8) ="},
    // The select itself reads the flag that the mask was made with.
    {"SelectReadsTheFlagOfTheMask",
     "store r6 ; end",
     CompareOfMask(CMP_I32, C::NOT_EQUAL, 0),
     {SIMPLIFY_SELECTS},
     M::EARLY,
     0,
     g_cReadsTheFirstFlag},
    {"SelectReadsTheInvertedFlagOfTheMask",
     "store r6 ; end",
     CompareOfMask(CMP_I32, C::EQUAL, 0),
     {SIMPLIFY_SELECTS},
     M::EARLY,
     0,
     g_cReadsTheFirstFlagInverted},
    {"SelectReadsTheFlagThroughTheAnd",
     "store r6 ; end",
     CompareOfMaskBit(C::NOT_EQUAL, 0),
     {SIMPLIFY_SELECTS},
     M::EARLY,
     0,
     g_cReadsTheFirstFlag},
    {"SelectByAnotherComparisonStays",
     "store r6 ; end",
     CompareOfMask(CMP_I32, C::GREATER, 0),
     {SIMPLIFY_SELECTS},
     M::EARLY,
     0,
     ""},
    {"NoCompareRewritesLate",
     "store r6 ; end",
     CompareOfSum(ADD_I32, CMP_I32, C::EQUAL, IRRegister(7), IRImmediate(0u)),
     {SIMPLIFY_COMPARES},
     M::LATE,
     0,
     ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cCompareCases);

class PeepholeCompareRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeCompareRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeCompareRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeCompareRewrites, testing::ValuesIn(g_cCompareCases),
                         [](const auto& test) { return test.param.name; });

/// The conditions that the rewrites give, worked out by hand: x² > 0 is x != 0, 0 < x² the same, x² >= 0 is x == x.
TEST(PeepholeCompareConditions, FollowTheAlgebra)
{
    struct SCase
    {
        const char* name;
        CBlockBuild build;
        uint32_t bits;
        IR_OPCODE compared;
        IL_COMPARISON expected;
    };
    const SCase cases[] = {
        {"square above zero", CompareOfSquare(C::GREATER, IRRegister(4), IRImmediate(0u)), g_cExact, CMP_F32, C::NOT_EQUAL},
        {"zero below square", CompareOfSquare(C::LESS, IRImmediate(0u), IRRegister(4)), g_cExact, CMP_F32, C::NOT_EQUAL},
        {"square at most zero", CompareOfSquare(C::LESS_EQUAL, IRRegister(4), IRImmediate(0u)), g_cExact, CMP_F32, C::EQUAL},
        {"square at least zero", CompareOfSquare(C::GREATER_EQUAL, IRRegister(4), IRImmediate(0u)), g_cExact, CMP_F32, C::EQUAL},
        {"negated square above zero", CompareOfSquare(C::GREATER, IRRegister(4).Negated(), IRImmediate(0u)), g_cExact, CMP_F32,
         C::NOT_EQUAL},
        {"low bit set", CompareOfMaskBit(C::EQUAL, 1), 0, CMP_I32, C::NOT_EQUAL},
        {"low bit clear", CompareOfMaskBit(C::EQUAL, 0), 0, CMP_I32, C::EQUAL},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        const SPeepholeCase run = {test.name, "store r6 ; end", test.build, {SIMPLIFY_COMPARES}, M::EARLY, test.bits, ""};
        ASSERT_TRUE(BuildAndRun(run, program, nullptr).Succeeded());
        const auto* compare = static_cast<const CIRCompareInstruction*>(program.Find(0, test.compared));
        ASSERT_NE(compare, nullptr);
        EXPECT_EQ(compare->GetCondition(), test.expected);
    }
}

TEST(PeepholeCompareRewritesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cCompareCases);
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// A conditional on the compare with zero of the mask of r1 < r7, or of its inverse.
SPeepholeCase ConditionOnMask(C condition, bool isMaskInverted = false)
{
    return {isMaskInverted ? "ConditionalReadsTheFlagOfAnInvertedMask" : "ConditionalReadsTheFlagOfTheMask",
            "end",
            [=](SValueProgram& program) {
                TARN_TRY(
                    program.Ir(0).Condition(C::LESS).Compare(CMP_F32, IRRegister(4), IRFlag(1), IRRegister(1), IRRegister(7)));
                uint32_t mask = 4;
                if (isMaskInverted)
                {
                    TARN_TRY(program.Ir(0).Alu(XOR, IRRegister(5), IRRegister(4), IRImmediate(0xFFFFFFFFu)));
                    mask = 5;
                }
                TARN_TRY(program.Ir(0).Condition(condition).Compare(CMP_I32, IRFlag(0), IRRegister(mask), IRImmediate(0u)));
                return program.Ir(0).Predicate(IRFlag(0)).If(1, 2);
            },
            {REUSE_CONDITION_FLAGS},
            M::EARLY,
            0,
            ""};
}
// The compare rewrites also read the flag of a plain mask; that of an inverted mask is left to this one.
[[maybe_unused]] const SPeepholeCase g_cConditionOnMask[] = {ConditionOnMask(C::NOT_EQUAL, true)};
[[maybe_unused]] const bool g_cConditionRegistered = RegisterOptionCases(g_cConditionOnMask);

/// A conditional on (r1 < r7) != 0, or == 0, reads the flag of r1 < r7 itself, inverted for equality.
TEST(PeepholeConditionFlag, ConditionalReadsTheFlagOfTheMask)
{
    for (const C condition : {C::NOT_EQUAL, C::EQUAL, C::GREATER})
    {
        SCOPED_TRACE(static_cast<uint32_t>(condition));
        const SPeepholeCase run = ConditionOnMask(condition);
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(run, program, nullptr).Succeeded());
        const CIRInstruction* branch = program.Find(0, IF);
        const CIRInstruction* first = program.Find(0, CMP_F32);
        ASSERT_NE(branch, nullptr);
        ASSERT_NE(first, nullptr);
        const bool isReused = condition != C::GREATER;
        EXPECT_EQ(branch->FlagSource().Register() == first->FlagDestination().Register(), isReused);
        EXPECT_EQ(branch->IsPredicateInverted(), condition == C::EQUAL);
    }
}

} // namespace
} // namespace TARN

#include "ir/kinds/vec4_compare/vec4_select_instruction.h"

namespace TARN
{
namespace
{

ErrorCode Vec4Compare(SValueProgram& program, IR_OPCODE opcode, C condition, std::optional<uint32_t> result, uint32_t flag,
                      SIROperand first, SIROperand second)
{
    CRefPtr<CIRVec4SelectInstruction> compare;
    TARN_TRY(CreateVec4SelectInstruction(compare, program.optimizer->Pool(), opcode, program.target.GetPlatform(), 8,
                                         result.has_value()));
    compare->SetCondition(condition);
    if (result)
        compare->SetDestinationOperand(0, SIROperand::MakeDestination(*result));
    compare->FlagDestination() = SIROperand::MakeDestination(flag);
    compare->Source(0) = first;
    compare->Source(1) = second;
    return program.Ir(0).Insert(std::move(compare));
}

/// A vec4 move under the flag of (r1 < r7) != 0 comes to read the flag of r1 < r7, when the mask is read channel for
/// channel; a replicated read of one channel is another flag.
TEST(PeepholeConditionFlag, Vec4ComparisonOfAMaskIsItsFlag)
{
    for (const uint8_t swizzle : {g_cIdentitySwizzle, uint8_t{0x00}})
    {
        SCOPED_TRACE(static_cast<uint32_t>(swizzle));
        const SPeepholeCase run = {
            "",
            "store r6 ; end",
            [=](SValueProgram& program) {
                TARN_TRY(Vec4Compare(program, VEC4_CMP_F32, C::LESS, 4, 3, SIROperand::MakeSource(1), SIROperand::MakeSource(7)));
                SIROperand mask = SIROperand::MakeSource(4);
                mask.SetSwizzle(swizzle);
                TARN_TRY(Vec4Compare(program, VEC4_CMP_I32, C::NOT_EQUAL, std::nullopt, 0, mask, IRImmediate(0u)));
                return program.Ir(0).Vec4().Predicate(IRFlag(0)).Vec4Alu(VEC4_MOV, IRRegister(6).Typed(IR_TYPE::F32),
                                                                         {IRRegister(2)});
            },
            {SIMPLIFY_COMPARES},
            M::EARLY,
            0,
            ""};
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(run, program, nullptr).Succeeded());
        const CIRInstruction* move = program.Find(0, VEC4_MOV);
        const CIRInstruction* first = program.Find(0, VEC4_CMP_F32);
        ASSERT_NE(move, nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(move->GetFlagSourceCount(), 0u);
        EXPECT_EQ(move->FlagSource().Register() == first->FlagDestination().Register(), swizzle == g_cIdentitySwizzle);
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// A predicated (r1 < 0.5) == 0 is r1 >= 0.5, in the float type of the inner comparison; without finite floats a NaN makes
/// the two differ, and it stays.
TEST(PeepholeCompareConditions, PredicatedComparisonOfAComparisonIsItsInverse)
{
    for (const uint32_t bits : {uint32_t{ASSUMES_FINITE_MATH}, 0u})
    {
        SCOPED_TRACE(bits);
        const SPeepholeCase run = {"",
                                   "store r6 ; end",
                                   [](SValueProgram& program) {
                                       TARN_TRY(program.Ir(0).Condition(C::LESS).Compare(CMP_F32, IRRegister(4), IRFlag(9),
                                                                                         IRRegister(1), IRImmediate(0.5f)));
                                       TARN_TRY(program.Ir(0)
                                                    .Predicate(IRFlag(11))
                                                    .Condition(C::EQUAL)
                                                    .Compare(CMP_I32, IRFlag(0), IRRegister(4), IRImmediate(0u)));
                                       return program.Ir(0).Predicate(IRFlag(0)).Sel(IRRegister(6), IRRegister(2), IRRegister(3));
                                   },
                                   {SIMPLIFY_COMPARES},
                                   M::EARLY,
                                   bits,
                                   ""};
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(run, program, nullptr).Succeeded());
        const bool isRewritten = bits != 0;
        EXPECT_EQ(program.Find(0, CMP_I32) == nullptr, isRewritten);
        if (!isRewritten)
            continue;
        const CIRInstruction* select = program.Find(0, SELECT);
        ASSERT_NE(select, nullptr);
        const auto* outer =
            static_cast<const CIRCompareInstruction*>(program.optimizer->Chains().GetDefinition(select->FlagSource().Register()));
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->Opcode(), CMP_F32);
        EXPECT_EQ(outer->GetCondition(), C::GREATER_EQUAL);
        EXPECT_EQ(outer->Source(1), IRImmediate(0.5f));
    }
}

} // namespace
} // namespace TARN
