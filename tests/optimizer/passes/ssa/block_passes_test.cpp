/*
 * Builds small programs from text, runs the feature-flag, call-interference and call-move-widening
 * passes on them, and compares the flags, related-block lists and copy widths with results worked
 * out by hand. Each test checks the build status first, then gets its pass context from one shared
 * helper, which computes the dominator trees on the way. The widening test needs liveness and then
 * SSA construction before its pass, because the copy that it inspects is not in the program's
 * text.
 */
#include "ir/opcode_groups.h"
#include "optimizer/analysis/liveness/liveness_pass.h"
#include "optimizer/passes/records/call_interference.h"
#include "optimizer/passes/records/feature_flags.h"
#include "optimizer/passes/ssa/call_move_widening.h"
#include "optimizer/passes/ssa/ssa_construction.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

/// With the dominator trees of every function, which the passes walk.
SPassContext ContextOf(CIRProgram& ir, CRegisterNumbering& registers)
{
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can stand only in a function
    // that returns void.
    for (const CRefPtr<CFunctionRecord>& record : ir.program.FunctionRecords())
        EXPECT_TRUE(record->GetFlowGraph()->ComputeDominators().Succeeded());
    return {ir.program, *ir.chains, registers, ir.pool, ir.target.GetPlatform()};
}

struct SFeatureCase
{
    const char* name;
    const char* main;
    const char* subroutine; ///< id 3, or null
    bool hasMultipleBlocks;
    bool hasDominatorChildren;
    bool hasLoops;
};

// Worked out by hand: a diamond has dominator children and more than one block; only a loop begins a loop; and what the
// main program is decides the block count, whatever its subroutines are.
const SFeatureCase g_cFeatureCases[] = {
    {"OneBlock", "r1 = ; store r1", nullptr, false, false, false},
    {"Diamond", "r1 = ; if L1 r1 ; store r1 ; L1: ; endif", nullptr, true, true, false},
    {"Loop", "r1 = ; loop ; L1: ; break_if L2 r1 ; endloop L1 ; L2: ; store r1", nullptr, true, true, true},
    {"OneBlockCallingALoop", "r1 = ; call 3 ; store r1", "loop ; L1: ; break_if L2 r1 ; endloop L1 ; L2: ; ret", false, true,
     true},
};

class FeatureFlags : public testing::TestWithParam<SFeatureCase>
{
};

TEST_P(FeatureFlags, AreWorkedOutAgainFromTheBlocks)
{
    CIRProgram ir;
    ir.AddFunction(GetParam().main);
    // The id must be 3, the number that `call 3` in the main text names.
    if (GetParam().subroutine)
        ir.AddFunction(GetParam().subroutine, 3);
    ASSERT_TRUE(ir.status.Succeeded());
    CProgramFeatures& features = ir.program.GetProgramFeatures();
    // Drops any flag that building the program may have set, so that a true flag below can come
    // only from the pass.
    features.ClearAll();
    CRegisterNumbering registers;
    ASSERT_TRUE(CFeatureFlagPass(ContextOf(ir, registers)).Run().Succeeded());
    EXPECT_EQ(features.Has(PROGRAM_FEATURE::HAS_MULTIPLE_BLOCKS), GetParam().hasMultipleBlocks);
    EXPECT_EQ(features.Has(PROGRAM_FEATURE::HAS_DOMINATOR_CHILDREN), GetParam().hasDominatorChildren);
    EXPECT_EQ(features.Has(PROGRAM_FEATURE::HAS_LOOPS), GetParam().hasLoops);
}

// The case name becomes the test's suffix, so GoogleTest needs it to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Programs, FeatureFlags, testing::ValuesIn(g_cFeatureCases),
                         [](const testing::TestParamInfo<SFeatureCase>& each) { return std::string(each.param.name); });

// Prints one bracket for each block in graph order, with the related ids in stored order, so a
// duplicate or a changed order shows in the text as well as a missing id. A block with no related
// blocks gives "[ ]".
std::string RelatedIds(const CFlowGraph& graph)
{
    std::string text;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        text += "[";
        for (const CBasicBlock* related : block->Links().relatedBlocks)
            text += " B" + std::to_string(related->Id());
        text += " ]";
    }
    return text;
}

TEST(CallInterference, TheCalleesOfSiblingBlocksWithCallsInterfere)
{
    CIRProgram ir;
    ir.AddFunction("r1 = ; if L1 r1 ; call 3 ; else L2 ; L1: ; call 4 ; L2: ; endif ; store r1");
    CFunctionRecord& first = ir.AddFunction("r2 = ; if L1 r2 ; store r2 ; L1: ; endif ; ret", 3);
    CFunctionRecord& second = ir.AddFunction("r3 = ; ret", 4);
    ASSERT_TRUE(ir.status.Succeeded());
    CRegisterNumbering registers;
    CCallInterferencePass pass(ContextOf(ir, registers));
    ASSERT_TRUE(pass.Run().Succeeded());
    // Each arm's call is paired with the other arm, both ways round; the second pairing finds the ids there already.
    EXPECT_EQ(RelatedIds(*first.GetFlowGraph()), "[ B0 ][ B0 ][ B0 ]");
    // The ids belong to the other callee's blocks. Subroutine 4 has one block, which lists the
    // three of subroutine 3, last block first, while each of those three lists that single B0.
    EXPECT_EQ(RelatedIds(*second.GetFlowGraph()), "[ B2 B1 B0 ]");
    ASSERT_TRUE(pass.Run().Succeeded());
    EXPECT_EQ(RelatedIds(*second.GetFlowGraph()), "[ B2 B1 B0 ]") << "pairing twice adds nothing";
}

TEST(CallInterference, AProgramWithoutCallsChangesNothing)
{
    CIRProgram ir;
    const CFlowGraph& graph = *ir.AddFunction("r1 = ; if L1 r1 ; store r1 ; L1: ; endif").GetFlowGraph();
    CRegisterNumbering registers;
    ASSERT_TRUE(CCallInterferencePass(ContextOf(ir, registers)).Run().Succeeded());
    // The branch gives three blocks, so it is the lack of calls that leaves all three lists empty.
    EXPECT_EQ(RelatedIds(graph), "[ ][ ][ ]");
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(CallMoveWidening, AValueReadWideAfterTheCallIsCopiedWideOutOfTheSubroutine)
{
    CIRProgram ir;
    CFunctionRecord& main = ir.AddFunction("r1 = ; call 3 ; store r5");
    CFunctionRecord& subroutine = ir.AddFunction("r5 = r1 ; ret", 3);
    ASSERT_TRUE(ir.status.Succeeded());
    CRegisterNumbering registers;
    const SPassContext context = ContextOf(ir, registers);
    CLivenessPass liveness(ir.program, 1, false);
    ASSERT_TRUE(liveness.Run(8, {.computesTransitiveSummaries = true}).Succeeded());
    // Lane width 8, then a register count of 8 that covers r1 to r5, and false because the program
    // is not a single block.
    ASSERT_TRUE(CSsaConstructionPass(context).Run(8, 8, false).Succeeded());

    // The store reads the subroutine's result as two registers.
    CIRInstruction* store = nullptr;
    for (const CRefPtr<CBasicBlock>& block : main.GetFlowGraph()->Blocks())
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            // The call is ruled out by kind, since having side effects alone need not tell it from
            // the store.
            if (instruction.HasSideEffects() && !instruction.IsCallKind())
                store = &instruction;
        }
    }
    ASSERT_NE(store, nullptr);
    // Sixteen 32-bit lanes fill two registers where eight fill one, so this makes the store a
    // 16-lane reader of a value still built for 8 lanes.
    store->Source(0).SetRegisterCount(2);
    CCallMoveWideningPass widening(context);
    ASSERT_TRUE(widening.Run(16, true).Succeeded());
    EXPECT_TRUE(widening.HasChanged());

    const CIRInstruction* exitCopy = nullptr;
    for (const CRefPtr<CBasicBlock>& block : subroutine.GetFlowGraph()->Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            // The text's `r5 = r1` is built as an ADD_I32, so a copy found here was put in by a
            // pass.
            if (IsCopyOpcode(instruction.Opcode()))
                exitCopy = &instruction;
        }
    }
    ASSERT_NE(exitCopy, nullptr) << "the subroutine hands r5 back through a copy";
    // Both operands and the lane width must grow together: a copy still 8 lanes wide would move
    // only the first of the two registers.
    EXPECT_EQ(exitCopy->Destination(0).RegisterCount(), 2u);
    EXPECT_EQ(exitCopy->Source(0).RegisterCount(), 2u);
    EXPECT_EQ(exitCopy->Width(), 16u);
}

} // namespace
} // namespace TARN
