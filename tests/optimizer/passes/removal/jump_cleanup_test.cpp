#include "optimizer/passes/removal/jump_cleanup.h"

#include "ir/kinds/flow/loop_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

/// A per-lane jump names the join that ends its branch first and the label that it sends its lanes to second.
struct SJumpCase
{
    const char* name;
    const char* program;
    /// Worked out by hand, in the printed form: the blocks' instructions with `|` between blocks, flow without its labels.
    const char* cleaned;
    /// The jump that ends this block is changed as the next fields say.
    uint32_t jumpBlock = UINT32_MAX;
    bool isControlled = false; ///< it sends its lanes to the next block, whatever its label says
    uint32_t target = 0;       ///< it sends them to this label
    /// This block is not reached.
    uint32_t unreachableBlock = UINT32_MAX;
    ErrorCode status = ErrorCode::Ok();
};

const SJumpCase g_cJumpCases[] = {
    {"JumpToWhereItFallsGoes", "r1 = ; goto L5 L5 ; L5: ; join L5 ; store r1 ; end", "r1 = | L5: | store r1 ; store"},
    {"LabelsAndJoinsInBetweenAreFallThrough", "r1 = ; goto L6 L6 ; L5: ; join L5 ; L6: ; join L6 ; store r1 ; end",
     "r1 = | L5: | L6: | store r1 ; store"},
    {"JumpPastAnInstructionStays", "r1 = ; goto_if L6 L6 r1 ; store r1 ; L6: ; join L6 ; end",
     "r1 = ; goto_if | store r1 | L6: ; join | store"},
    {"ControlledJumpStays", "r1 = ; goto L5 L5 ; L5: ; join L5 ; store r1 ; end", "r1 = ; goto | L5: ; join | store r1 ; store",
     0, true},
    {"JoinOfAnUnreachedLandingGoes", "r1 = ; goto_if L6 L6 r1 ; store r1 ; L6: ; join L6 ; end",
     "r1 = ; goto_if | store r1 | L6: | store", UINT32_MAX, false, 0, 2},
    {"JoinThatNoJumpLandsOnGoes", "r1 = ; store r1 ; L5: ; join L5 ; store r1 ; end", "r1 = ; store r1 | L5: | store r1 ; store"},
    // Both joins are landing points, so only the first of the two goes.
    {"DoubleJoinLosesTheFirst",
     "r1 = ; goto_if L4 L4 r1 ; store r1 ; goto_if L5 L5 r1 ; store r1 ; L4: ; join L4 ; L5: ; join L5 ; end",
     "r1 = ; goto_if | store r1 ; goto_if | store r1 | L4: | L5: ; join | store"},
    {"LandingOnAnythingButAJoinFails", "r1 = ; goto_if L6 L6 r1 ; store r1 ; L6: ; store r1 ; end", "", UINT32_MAX, false, 0,
     UINT32_MAX, ErrorCode::Failed()},
    {"TargetLabelMissingFails", "r1 = ; store r1 ; goto L5 L5 ; L5: ; join L5", "", 0, false, 7, UINT32_MAX, ErrorCode::Failed()},
};

std::string PrintBlocks(const CFlowGraph& graph)
{
    std::string text;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        text += (text.empty() ? "" : " | ") + CIRProgram::Instructions(*block);
    return text;
}

class JumpCleanup : public testing::TestWithParam<SJumpCase>
{
};

TEST_P(JumpCleanup, RemovesTheJumpsAndJoinsThatDoNothing)
{
    const SJumpCase& test = GetParam();
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    CTestTranslator translator(target, 16, false);
    translator.text = test.program;
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    CFlowGraph& graph = *optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    ASSERT_TRUE(graph.Flags().hasLateJumps);
    if (CBasicBlock* block = graph.GetBlock(test.jumpBlock))
    {
        auto& jump = static_cast<CIRLoopInstruction&>(*block->end().Previous());
        jump.SetJumpControl(test.isControlled);
        if (test.target != 0)
            jump.SetSourceImmediate(1, test.target);
    }
    if (CBasicBlock* block = graph.GetBlock(test.unreachableBlock))
        block->SetReachable(false);

    const std::string before = PrintBlocks(graph);
    const ErrorCode status = RunPass<CJumpCleanupPass>(*optimizer, [](CJumpCleanupPass& pass) { return pass.Run(); });
    EXPECT_EQ(status, test.status);
    if (!status.Succeeded())
        return;
    EXPECT_EQ(PrintBlocks(graph), test.cleaned);
    EXPECT_EQ(optimizer->GetProgramFeatures().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED), PrintBlocks(graph) != before);
}

INSTANTIATE_TEST_SUITE_P(Programs, JumpCleanup, testing::ValuesIn(g_cJumpCases),
                         [](const auto& test) { return test.param.name; });

TEST(JumpCleanupOfTargets, JumpsLearnTheirNextJoinAfterwards)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    CTestTranslator translator(target, 16, false);
    translator.text = "r1 = ; goto_if L4 L4 r1 ; store r1 ; goto_if L5 L5 r1 ; store r1 ; L4: ; join L4 ; L5: ; join L5 ; end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    const CFlowGraph& graph = *optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    ASSERT_TRUE(RunPass<CJumpCleanupPass>(*optimizer, [](CJumpCleanupPass& pass) { return pass.Run(); }).Succeeded());
    // The join of L4 went, so both jumps end their branches at the join of L5; where they send their lanes stays.
    for (const auto& [block, label] : {std::pair{0u, 4u}, std::pair{1u, 5u}})
    {
        const CIRInstruction& jump = *graph.GetBlock(block)->end().Previous();
        EXPECT_EQ(jump.Source(0).Immediate(), 5u) << block;
        EXPECT_EQ(jump.Source(1).Immediate(), label) << block;
    }
}

TEST(JumpCleanupOfStructuredFlow, LeavesAGraphWithoutPerLaneJumpsAlone)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_B);
    CTestTranslator translator(target, 16, false);
    translator.text = "r1 = ; if L1 r1 ; store r1 ; L1: ; endif ; end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    const CFlowGraph& graph = *optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    const std::string before = PrintBlocks(graph);
    ASSERT_TRUE(RunPass<CJumpCleanupPass>(*optimizer, [](CJumpCleanupPass& pass) { return pass.Run(); }).Succeeded());
    EXPECT_EQ(PrintBlocks(graph), before);
}

TEST(JumpCleanupUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    CTestTranslator translator(target, 16, false);
    translator.text = "r1 = ; goto_if L6 L6 r1 ; store r1 ; L6: ; join L6 ; L9: ; join L9 ; end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    TARN::Test::FailEachAllocationInTurn(
        [&] { return RunPass<CJumpCleanupPass>(*optimizer, [](CJumpCleanupPass& pass) { return pass.Run(); }); }, 1,
        TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
}

} // namespace
} // namespace TARN
