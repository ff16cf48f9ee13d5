#include "optimizer/passes/removal/unreachable_code.h"

#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// r10 holds 3; f1 is the comparison of r10 with `right` under `condition`, the predicate of the block's IF.
CBlockBuild CompareThree(IL_COMPARISON condition, uint32_t right, bool isInverted = false, IR_OPCODE opcode = CMP_I32)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Mov(IRRegister(10), IRImmediate(3u)));
        TARN_TRY(program.Ir(0).Condition(condition).Compare(opcode, IRFlag(1), IRRegister(10), IRImmediate(right)));
        if (CIRInstruction* branch = program.Find(0, IF))
            branch->SetPredicateInverted(isInverted);
        return ErrorCode::Ok();
    };
}

constexpr uint32_t g_cNone = 0xFFFFFFFF;

struct SReachCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* swept; ///< worked out by hand
    /// The block that no run reaches, if any.
    uint32_t unreached = g_cNone;
};

constexpr const char* g_cIfThen = "if L1 r1 ; store r9 ; L1: ; endif ; store r4 ; end";
constexpr const char* g_cIfThenElse = "if L1 r1 ; store r9 ; else L2 ; L1: ; store r8 ; L2: ; endif ; end";

const SReachCase g_cReachCases[] = {
    // 3 == 2 never holds: the conditional's arm is never entered.
    {"FalseConditionSkipsTheArm", g_cIfThen, CompareThree(IL_COMPARISON::EQUAL, 2),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: \n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     1},
    {"TrueConditionKeepsTheArm", g_cIfThen, CompareThree(IL_COMPARISON::GREATER, 2),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: ADD_I32 (8) = r9\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) ="},
    {"InvertedPredicateSkipsTheOtherWay", g_cIfThen, CompareThree(IL_COMPARISON::GREATER, 2, true),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) inverted = #0x1 #0x1 f1\n"
     "B1: \n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     1},
    // The else arm loses its code, but the ELSE of the reached conditional stays.
    {"TrueConditionSkipsTheElseArm", g_cIfThenElse, CompareThree(IL_COMPARISON::NOT_EQUAL, 2),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: ADD_I32 (8) = r9 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; END_THREAD (8) =",
     2},
    // 3 as an unsigned value is below 0xFFFFFFFF, as a signed one above -1.
    {"UnsignedComparison", g_cIfThen, CompareThree(IL_COMPARISON::LESS, 0xFFFFFFFF, false, CMP_U32),
     "B0: MOV (8) r10 = #0x3 ; CMP_U32 (8) f1 = r10 #0xffffffff ; IF (8) = #0x1 #0x1 f1\n"
     "B1: ADD_I32 (8) = r9\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) ="},
    {"SignedComparison", g_cIfThen, CompareThree(IL_COMPARISON::LESS, 0xFFFFFFFF),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0xffffffff ; IF (8) = #0x1 #0x1 f1\n"
     "B1: \n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     1},
    // A condition outside the six says nothing: both ways stay.
    {"UnknownConditionFollowsBothWays", g_cIfThen, CompareThree(IL_COMPARISON::RESERVED_7, 2),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: ADD_I32 (8) = r9\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) ="},
    // A value that the removed arm defines for the merge after it gets an undefined value in its place.
    {"MergedValueOfTheRemovedArmStaysDefined", "r5 = ; if L1 r1 ; r6 = r5 ; L1: ; endif ; phi r4 = r5 r6 ; store r4 ; end",
     CompareThree(IL_COMPARISON::EQUAL, 2),
     "B0: ADD_I32 (8) r5 = ; MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: UNDEF (0) r6 =\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; PHI (8) r4 = r5 r6 ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     1},
};

class UnreachableCode : public testing::TestWithParam<SReachCase>
{
};

TEST_P(UnreachableCode, RemovesWhatNoRunReaches)
{
    const SReachCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(
        RunPass<CUnreachableCodePass>(*program.optimizer, [](CUnreachableCodePass& pass) { return pass.Run(); }).Succeeded());
    EXPECT_EQ(program.Print(), test.swept);
    // Every block is told whether it was reached.
    for (const CRefPtr<CBasicBlock>& block : program.Graph().Blocks())
        EXPECT_EQ(block->IsReachable(), block->Id() != test.unreached) << "B" << block->Id();
}

INSTANTIATE_TEST_SUITE_P(Programs, UnreachableCode, testing::ValuesIn(g_cReachCases),
                         [](const auto& test) { return test.param.name; });

TEST(UnreachableCodeUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SReachCase& test : g_cReachCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            return RunPass<CUnreachableCodePass>(*program.optimizer, [](CUnreachableCodePass& pass) { return pass.Run(); });
        });
    }
}

} // namespace
} // namespace TARN
