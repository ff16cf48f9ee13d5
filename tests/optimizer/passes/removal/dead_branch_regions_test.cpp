#include "optimizer/passes/removal/dead_branch_regions.h"

#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// r10 holds 3; flag `flag` is the comparison of r10 with `right` under `condition`, the predicate of the block's first IF.
CBlockBuild CompareThree(IL_COMPARISON condition, uint32_t right, bool isInverted = false, uint32_t block = 0, uint32_t flag = 1)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(block).Mov(IRRegister(10 + block), IRImmediate(3u)));
        TARN_TRY(
            program.Ir(block).Condition(condition).Compare(CMP_I32, IRFlag(flag), IRRegister(10 + block), IRImmediate(right)));
        if (CIRInstruction* branch = program.Find(block, IF))
            branch->SetPredicateInverted(isInverted);
        return ErrorCode::Ok();
    };
}

struct SRegionCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* rewritten; ///< worked out by hand
    bool changes;
};

constexpr const char* g_cIfThen = "if L1 r1 ; store r9 ; L1: ; endif ; store r4 ; end";
constexpr const char* g_cIfThenElse = "if L1 r1 ; store r9 ; else L2 ; L1: ; store r8 ; L2: ; endif ; store r4 ; end";

const SRegionCase g_cRegionCases[] = {
    // 3 == 2 never holds: the IF always jumps to its label, and its arm goes; the code from the label on runs and stays.
    {"ComparisonThatNeverHoldsLosesTheArm", g_cIfThen, CompareThree(IL_COMPARISON::EQUAL, 2),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: \n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     true},
    // A comparison that holds, or one that may: nothing is stripped, neither the arm nor what follows the label.
    {"ComparisonThatHoldsKeepsEverything", g_cIfThen, CompareThree(IL_COMPARISON::GREATER, 2),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: ADD_I32 (8) = r9\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     false},
    {"UnknownComparisonKeepsEverything", g_cIfThen,
     [](SValueProgram& program) {
         return program.Ir(0).Condition(IL_COMPARISON::EQUAL).Compare(CMP_I32, IRFlag(1), IRRegister(9), IRImmediate(2u));
     },
     "B0: CMP_I32 (8) f1 = r9 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: ADD_I32 (8) = r9\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     false},
    // Inverted, the predicate always holds: the IF always falls through and skips nothing.
    {"InvertedPredicateSkipsNothing", g_cIfThen, CompareThree(IL_COMPARISON::EQUAL, 2, true),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) inverted = #0x1 #0x1 f1\n"
     "B1: ADD_I32 (8) = r9\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     false},
    // The first arm goes, keeping the ELSE of the conditional that runs; the other arm and the code after it stay.
    {"ElseArmAndWhatFollowsStay", g_cIfThenElse, CompareThree(IL_COMPARISON::EQUAL, 2),
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r8\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     true},
    // A value that the removed arm defines for the merge at the label gets an undefined value in its place.
    {"MergedValueOfTheArmStaysDefined", "r5 = ; if L1 r1 ; r6 = r5 ; L1: ; endif ; phi r4 = r5 r6 ; store r4 ; end",
     CompareThree(IL_COMPARISON::EQUAL, 2),
     "B0: ADD_I32 (8) r5 = ; MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: UNDEF (0) r6 =\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; PHI (8) r4 = r5 r6 ; ADD_I32 (8) = r4 ; END_THREAD (8) =",
     true},
    // A function gives up one region: the first from its entry. The second conditional is the unreachable-code pass's.
    {"OnlyTheFirstRegionOfAFunction", "if L1 r1 ; store r9 ; L1: ; endif ; if L2 r2 ; store r8 ; L2: ; endif ; end",
     [](SValueProgram& program) {
         TARN_TRY(CompareThree(IL_COMPARISON::EQUAL, 2)(program));
         return CompareThree(IL_COMPARISON::EQUAL, 2, false, 2, 2)(program);
     },
     "B0: MOV (8) r10 = #0x3 ; CMP_I32 (8) f1 = r10 #0x2 ; IF (8) = #0x1 #0x1 f1\n"
     "B1: \n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; MOV (8) r12 = #0x3 ; CMP_I32 (8) f2 = r12 #0x2 ; IF (8) = #0x2 #0x2 f2\n"
     "B3: ADD_I32 (8) = r8\n"
     "B4: LABEL (0) = #0x2 ; END_IF (8) = none ; END_THREAD (8) =",
     true},
};

/// Runs the pass; `changed` is its own answer whether it changed the program.
ErrorCode StripDeadRegions(COptimizer& optimizer, bool& changed)
{
    return RunPass<CDeadBranchRegionPass>(optimizer, [&](CDeadBranchRegionPass& pass) {
        const ErrorCode status = pass.Run();
        changed = pass.HasChanged();
        return status;
    });
}

class DeadBranchRegions : public testing::TestWithParam<SRegionCase>
{
};

TEST_P(DeadBranchRegions, StripsOnlyCodeThatCannotRun)
{
    const SRegionCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    bool changed = false;
    ASSERT_TRUE(StripDeadRegions(*program.optimizer, changed).Succeeded());
    EXPECT_EQ(program.Print(), test.rewritten);
    EXPECT_EQ(changed, test.changes);
}

INSTANTIATE_TEST_SUITE_P(Programs, DeadBranchRegions, testing::ValuesIn(g_cRegionCases),
                         [](const auto& test) { return test.param.name; });

// The folding's own verdict counts, for a comparison that keeps its control bit: one of a register found to hold a constant.
TEST(DeadBranchRegionsAfterFolding, TakeTheFoldingsVerdict)
{
    SValueProgram program;
    ASSERT_TRUE(program
                    .Build(g_cIfThen,
                           [](SValueProgram& built) {
                               TARN_TRY(CompareThree(IL_COMPARISON::EQUAL, 2)(built));
                               built.Find(0, CMP_I32)->SetCompareFlag(true);
                               return ErrorCode::Ok();
                           })
                    .Succeeded());
    uint32_t knownFalse = 0;
    ASSERT_TRUE(PropagateConstants(*program.optimizer, knownFalse).Succeeded());
    EXPECT_EQ(knownFalse, 1u);
    bool changed = false;
    ASSERT_TRUE(StripDeadRegions(*program.optimizer, changed).Succeeded());
    EXPECT_TRUE(changed);
    EXPECT_EQ(program.Find(1, ADD_I32), nullptr);
}

TEST(DeadBranchRegionsUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SRegionCase& test : g_cRegionCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            bool changed = false;
            return StripDeadRegions(*program.optimizer, changed);
        });
    }
}

} // namespace
} // namespace TARN
