#include "compiler/target/client.h"
#include "ir/kinds/flow/call_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/random_ir_program.h"

#include <gtest/gtest.h>

#include <random>

namespace TARN
{
namespace
{

/// A function, and its graph as worked out by hand from the construction rules.
struct SFlowCase
{
    const char* name;
    const char* text;
    const char* edges;
    const char* dominatorOrder; ///< block ids in finishing order
    const char* dominators;     ///< immediate dominators by block
    const char* postDominators;
    const char* controlTree;
};

const SFlowCase g_cCases[] = {
    {"StraightLine", "r1 = ; r2 = r1 ; store r2", "B0 ->", "0", "B0", "B0", "B0"},
    {"IfThen", "r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2", "B0 -> B1 B2; B1 -> B2; B2 ->", "2 1 0", "B0 B0 B0",
     "B2 B2 B2", "SEQUENCE(IF_THEN(B0 B1) B2)"},
    {"IfThenElse", "r1 = ; if L1 r1 ; r2 = r1 ; else L2 ; L1: ; r2 = ; L2: ; endif ; store r2",
     "B0 -> B1 B2; B1 -> B3; B2 -> B3; B3 ->", "3 2 1 0", "B0 B0 B0 B0", "B3 B3 B3 B3", "SEQUENCE(IF_THEN_ELSE(B0 B1 B2) B3)"},
    {"NestedIfs", "r1 = ; if L1 r1 ; r2 = r1 ; if L2 r2 ; r3 = r2 ; L2: ; endif ; r4 = r3 ; L1: ; endif ; store r4",
     "B0 -> B1 B4; B1 -> B2 B3; B2 -> B3; B3 -> B4; B4 ->", "4 3 2 1 0", "B0 B0 B1 B1 B0", "B4 B3 B3 B4 B4",
     "SEQUENCE(IF_THEN(B0 SEQUENCE(IF_THEN(B1 B2) B3)) B4)"},
    // The break leaves through an exit link, the continue's jump is no edge of the tree, and the latch closes the loop.
    {"LoopWithBreakAndContinue",
     "r1 = ; loop ; L1: ; r2 = r1 ; break_if L3 r2 ; r3 = r2 ; continue_if L1 r3 ; r1 = r3 ; endloop L1 ; L3: ; store r1",
     "B0 -> B1; B1 -> B2 B4; B2 -> B3 B1; B3 -> B1; B4 ->", "4 3 2 1 0", "B0 B0 B1 B2 B1", "B1 B4 B1 B1 B4",
     "SEQUENCE(B0 ENDLESS_LOOP(B1 SEQUENCE(B2 B3)) B4)"},
    // The block after the loop that no branch names goes, and its label's block is reached by the break alone.
    {"UnreachableBlock", "r1 = ; loop ; L1: ; r2 = r1 ; break L2 ; endloop L1 ; L5: ; r3 = r2 ; L2: ; store r2",
     "B0 -> B1; B1 -> B2 B3; B2 -> B1; B3 ->", "3 2 1 0", "B0 B0 B1 B1", "B1 B3 B1 B3", "SEQUENCE(B0 ENDLESS_LOOP(B1 B2) B3)"},
    // The loop that the jump passes over is its own latch's successor, yet no path from the entry reaches it: it goes with
    // the block before it, which nothing reaches either.
    {"UnreachableLoop", "r1 = ; endloop L9 ; L3: ; r2 = r1 ; loop ; L1: ; r2 = r2 ; endloop L1 ; L9: ; store r1",
     "B0 -> B1; B1 ->", "1 0", "B0 B0", "B1 B1", "SEQUENCE(B0 B1)"},
    // A per-lane jump with two targets besides its fall-through; each arm leaves by a jump to the join.
    {"Switch", "r1 = ; goto_if L1 L2 r1 ; r2 = ; endloop L9 ; L1: ; r3 = ; endloop L9 ; L2: ; r4 = ; endloop L9 ; L9: ; store r1",
     "B0 -> B1 B2 B3; B1 -> B4; B2 -> B4; B3 -> B4; B4 ->", "4 3 2 1 0", "B0 B0 B0 B0 B0", "B4 B4 B4 B4 B4",
     "SEQUENCE(SWITCH(B0 B1 B2 B3) B4)"},
    {"SelfLoop", "r1 = ; loop ; L1: ; r1 = r1 ; endloop_if L1 r1 ; L2: ; store r1", "B0 -> B1; B1 -> B2 B1; B2 ->", "2 1 0",
     "B0 B0 B1", "B1 B2 B2", "SEQUENCE(B0 SELF_LOOP(B1) B2)"},
    {"BottomTestLoop", "r1 = ; loop ; L1: ; r1 = r1 ; L3: ; r2 = r1 ; endloop_if L1 r2 ; L2: ; store r1",
     "B0 -> B1; B1 -> B2; B2 -> B3 B1; B3 ->", "3 2 1 0", "B0 B0 B1 B2", "B1 B2 B3 B3",
     "SEQUENCE(B0 BOTTOM_TEST_LOOP(B1 B2) B3)"},
};

class FlowGraphTable : public testing::TestWithParam<SFlowCase>
{
};

TEST_P(FlowGraphTable, GraphOrdersDominatorsAndControlTreeAreAsWorkedOut)
{
    const SFlowCase& expected = GetParam();
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction(expected.text).GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded()) << program.status.word;
    EXPECT_EQ(CIRProgram::Edges(graph), expected.edges);
    EXPECT_EQ(CIRProgram::Order(graph.DominatorOrder()), expected.dominatorOrder);

    ASSERT_TRUE(graph.ComputeDominators().Succeeded());
    ASSERT_TRUE(graph.ComputePostDominators().Succeeded());
    EXPECT_EQ(CIRProgram::Dominators(graph), expected.dominators);
    EXPECT_EQ(CIRProgram::PostDominators(graph), expected.postDominators);

    ASSERT_TRUE(graph.RunStructuralAnalysis().Succeeded());
    EXPECT_TRUE(graph.StructuralAnalysis().IsFullyReduced());
    EXPECT_EQ(CIRProgram::ControlTree(graph), expected.controlTree);
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        EXPECT_EQ(graph.GetBlock(index)->Id(), index) << "ids are indices after the build";
}

INSTANTIATE_TEST_SUITE_P(Programs, FlowGraphTable, testing::ValuesIn(g_cCases),
                         [](const testing::TestParamInfo<SFlowCase>& each) { return std::string(each.param.name); });

// The switch and the loop give blocks three edges and a dominator three children, past the room that a block's lists start
// with: a refusal anywhere in the graph, its two trees or the region graph is reported as running out of memory, and what
// was made is freed.
TEST(FlowGraphUnderRefusals, EachRefusalInTheGraphTheTreesAndTheRegionsGivesStatusFourAndLeaksNothing)
{
    for (const SFlowCase& test : g_cCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                CObjectPool pool;
                TARN_TRY_ALLOC(pool.Initialize());
                CTestTarget target;
                CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
                TARN_TRY_ALLOC(chains);
                CTestProgram program;
                CRefPtr<CShaderFunction> function;
                CFunctionRecord* record = nullptr;
                const ErrorCode status = [&]() -> ErrorCode {
                    TARN_TRY(AddFunctionRecord(program, pool, target, *chains, test.text, 0, true, function, record));
                    CFlowGraph& graph = *record->GetFlowGraph();
                    TARN_TRY(graph.ComputeDominators());
                    TARN_TRY(graph.ComputePostDominators());
                    return graph.RunStructuralAnalysis();
                }();
                program.FunctionRecords().Clear();
                return status;
            },
            1, TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

TEST(FlowGraph, AKeyedRoutineIsEnteredByItsCallsAndReturnsToTheBlockAfterEach)
{
    CIRProgram program;
    CFlowGraph& graph =
        *program.AddFunction("r1 = ; callroutine L5 ; r2 = r1 ; store r2 ; end ; L5: ; routine ; r3 = r1 ; retroutine")
             .GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded()) << program.status.word;
    // The call does not fall through, the routine is not entered from the thread's end, and its return goes to B1.
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B2; B1 ->; B2 -> B3; B3 -> B1");
    EXPECT_EQ(graph.GetExit(), graph.GetBlock(1)) << "the block that ends the thread";
    EXPECT_TRUE(graph.GetBlock(0)->Contents().holdsRoutineCall && graph.GetBlock(2)->Contents().headsRoutine);
    EXPECT_EQ(graph.GetBlock(0)->Links().returnBlock, graph.GetBlock(1));
    ASSERT_EQ(graph.GetBlock(2)->Links().regionMembers.Size(), 1u);
    EXPECT_EQ(graph.GetBlock(2)->Links().regionMembers[0], graph.GetBlock(3));
    EXPECT_EQ(CIRProgram::Order(graph.DominatorOrder()), "1 3 2 0");
}

TEST(FlowGraph, AFunctionTableCallBecomesACopyOfEachBodyThatReturnsPastTheOthers)
{
    CIRProgram program;
    program.AddFunction("store r1");
    program.AddBody("r5 = r1 ; retbody L0", 7);
    program.AddBody("r5 = r2 ; retbody L0", 8);
    CFlowGraph& graph = *program.AddFunction("r1 = ; callinterface 7 8 ; L20: ; store r5", 9).GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded()) << program.status.word;
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B1 B2; B1 -> B3; B2 -> B3; B3 ->");
    // The first body returns to the label after the call, skipping the two instructions of the second, whose return goes.
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(1)), "r5 = r1 ; retbody L20");
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(2)), "r5 = r2");
    EXPECT_EQ(static_cast<const CIRCallInstructionBranching*>(graph.GetBlock(1)->GetLastInstruction())->GetSpan(), 2u);
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(3)), "L20: ; store r5");
}

TEST(FlowGraph, AnOpenCLCallEndsItsBlock)
{
    CIRProgram program;
    program.program.SetClient(CLIENT::OPENCL);
    CFlowGraph& graph = *program.AddFunction("r1 = ; call 3 ; r2 = r1 ; store r2").GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B1; B1 ->");
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(0)), "r1 = ; call 3");
    EXPECT_TRUE(graph.GetBlock(0)->Contents().holdsCall);
}

TEST(FlowGraph, AnEarlyHaltKeepsItsFallThroughAndReachesTheThreadEnd)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r1 = ; if L1 r1 ; halt L9 ; L1: ; endif ; r2 = r1 ; L9: ; store r2").GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    // B1 holds the halt: it falls through to B2 and jumps to the thread end B3.
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B1 B2; B1 -> B2 B3; B2 -> B3; B3 ->");
    ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
    EXPECT_EQ(CIRProgram::Dominators(graph), "B0 B0 B0 B0");
    EXPECT_EQ(CIRProgram::PostDominators(graph), "B3 B3 B3 B3");
}

TEST(FlowGraph, ABranchToAMissingLabelFails)
{
    CIRProgram program;
    program.AddFunction("r1 = ; if L7 r1 ; r2 = r1 ; L1: ; endif");
    EXPECT_EQ(program.status.word, ErrorCode::Failed().word);
}

TEST(FlowGraph, AnElseWithoutIfFails)
{
    CIRProgram program;
    program.AddFunction("r1 = ; else L1 ; L1: ; endif");
    EXPECT_EQ(program.status.word, ErrorCode::Failed().word);
}

TEST(FlowGraph, TheElseEdgeJoinsTheArmsWhenAsked)
{
    CIRProgram program;
    CFlowGraph& graph =
        *program.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; else L2 ; L1: ; r2 = ; L2: ; endif ; store r2", 0, false)
             .GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B1 B2; B1 -> B2 B3; B2 -> B3; B3 ->");
}

TEST(FlowGraph, EditsKeepBothDirectionsAndFindBlocksWhoseIdsMoved)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2").GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    CBasicBlock& head = *graph.GetBlock(0);
    CBasicBlock& join = *graph.GetBlock(2);
    CBasicBlock* middle = nullptr;
    ASSERT_TRUE(graph.InsertBlockBetween(true, head, join, *program.chains, &middle, true, false).Succeeded());
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B1 B2; B1 -> B3; B2 -> B3; B3 ->");
    EXPECT_EQ(middle->Id(), 3u) << "a new block takes the block count as id";
    for (const uint32_t id : {0u, 1u, 2u, 3u})
        EXPECT_EQ(graph.FindBlockById(id)->Id(), id);
    // The new block stands at the join's old index, where the join's id now names it: each is found where it stands.
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        EXPECT_EQ(graph.IndexOf(*graph.GetBlock(index)), index);

    ASSERT_TRUE(graph.InsertBlockBetween(false, head, *middle, *program.chains, nullptr, false, true).Succeeded());
    EXPECT_EQ(head.GetSuccessorCount(), 3u) << "the direct edge stays";
    EXPECT_EQ(head.GetSuccessor(1), middle) << "the old successor comes first";

    // The temporary block goes with its edges; the second deletion finds nothing left to do.
    ASSERT_TRUE(graph.DeletePendingBlocks().Succeeded());
    ASSERT_TRUE(graph.DeletePendingBlocks().Succeeded());
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B1 B2; B1 -> B3; B2 ->; B3 ->");
}

/// The block that an id names, by the rule itself: the block at that index if it has the id, else the last one that has it.
const CBasicBlock* FindBlockByIdByScan(const CFlowGraph& graph, uint32_t id)
{
    if (id < graph.GetBlockCount() && graph.GetBlock(id)->Id() == id)
        return graph.GetBlock(id);
    const CBasicBlock* found = nullptr;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        found = block->Id() == id ? block.Get() : found;
    return found;
}

// Random edits of random programs: blocks put on edges (some of them temporary, so that their deletion leaves ids that
// later blocks take again), appended, put in front of the entry, and now and then every id renumbered to its index.
class FlowGraphEdits : public testing::TestWithParam<uint32_t>
{
};

TEST_P(FlowGraphEdits, EveryIdFindsTheBlockThatTheRuleNamesAfterEachEdit)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction(CRandomIRProgram(GetParam(), 6).Generate()).GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    std::mt19937 random(GetParam());
    const auto pick = [&](uint32_t count) { return static_cast<uint32_t>(random() % count); };
    const auto check = [&](const char* edit) {
        uint32_t end = 0;
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            end = std::max(end, block->Id() + 1);
        for (uint32_t id = 0; id <= end; ++id)
            ASSERT_EQ(graph.FindBlockById(id), FindBlockByIdByScan(graph, id)) << "id " << id << " after " << edit;
    };
    for (uint32_t step = 0; step < 60; ++step)
    {
        const uint32_t kind = pick(10);
        CBasicBlock& from = *graph.GetBlock(pick(graph.GetBlockCount()));
        if (kind < 5 && from.GetSuccessorCount() > 0)
        {
            CBasicBlock& to = *from.GetSuccessor(pick(from.GetSuccessorCount()));
            ASSERT_TRUE(graph.InsertBlockBetween(false, from, to, *program.chains, nullptr, pick(2) == 0, false).Succeeded());
            check("an insertion");
        }
        else if (kind < 7)
        {
            ASSERT_TRUE(graph.CreateBlock(&from, *program.chains, from.Depths()).Succeeded());
            check("an appended block");
        }
        else if (kind == 7)
        {
            ASSERT_TRUE(graph.DeletePendingBlocks().Succeeded());
            check("a deletion");
        }
        else if (kind == 8)
        {
            // The orders that follow fail once appended blocks lead nowhere; the new entry stands in the array either way.
            static_cast<void>(graph.InsertEntryBlock(*graph.GetEntry(), *program.chains));
            check("a new entry");
        }
        else if (pick(4) == 0)
        {
            graph.RenumberBlocks();
            check("renumbering");
        }
    }
    CRefPtr<CFlowGraph> clone;
    ASSERT_TRUE(graph.CloneGraph(graph.GetBlockCount() / 2, 0, 0, clone).Succeeded());
    for (uint32_t id = 0; id < 3 * graph.GetBlockCount(); ++id)
        ASSERT_EQ(clone->FindBlockById(id), FindBlockByIdByScan(*clone, id)) << "id " << id << " of the clone";
}

INSTANTIATE_TEST_SUITE_P(Seeds, FlowGraphEdits, testing::Range(1u, 41u));

TEST(FlowGraph, AnIdLeftByADeletedBlockNamesNoBlockUntilANewBlockTakesIt)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2").GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    CBasicBlock* middle = nullptr;
    ASSERT_TRUE(graph.InsertBlockBetween(false, *graph.GetBlock(0), *graph.GetBlock(2), *program.chains, &middle, true, false)
                    .Succeeded());
    ASSERT_EQ(graph.FindBlockById(3), middle);
    ASSERT_TRUE(graph.DeletePendingBlocks().Succeeded());
    EXPECT_EQ(graph.FindBlockById(3), nullptr);
    // Id 3 again, at the end, and then id 4 in the middle while an earlier block still holds 3.
    CBasicBlock* appended = nullptr;
    ASSERT_TRUE(graph.CreateBlock(graph.GetBlock(2), *program.chains, {}, &appended).Succeeded());
    EXPECT_EQ(graph.FindBlockById(3), appended);
    ASSERT_TRUE(graph.InsertBlockBetween(false, *graph.GetBlock(0), *graph.GetBlock(1), *program.chains, &middle, false, false)
                    .Succeeded());
    for (uint32_t id = 0; id < 6; ++id)
        EXPECT_EQ(graph.FindBlockById(id), FindBlockByIdByScan(graph, id)) << id;
}

TEST(FlowGraph, AClonedGraphSharesInstructionsAndReleasesNone)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2").GetFlowGraph();
    const CIRInstruction* first = graph.GetBlock(0)->GetFirstInstruction();
    {
        CRefPtr<CFlowGraph> clone;
        ASSERT_TRUE(graph.CloneGraph(10, 1, 2, clone).Succeeded());
        EXPECT_EQ(CIRProgram::Edges(*clone), CIRProgram::Edges(graph));
        EXPECT_EQ(clone->GetBlock(0)->GetFirstInstruction(), first);
        EXPECT_EQ(clone->GetBlock(1)->Id(), 11u);
        EXPECT_EQ(clone->GetBlock(1)->Depths().loop, graph.GetBlock(1)->Depths().loop + 2);
    }
    EXPECT_EQ(graph.GetBlock(0)->GetFirstInstruction(), first);
    EXPECT_EQ(first->ReferenceCount(), 1u);
}

TEST(FlowGraph, AnIrreducibleLoopLeavesNoControlTree)
{
    // Two entries into the cycle of B1 and B2: B0 falls through into B1 and branches into B2.
    CIRProgram program;
    CFlowGraph& graph =
        *program.AddFunction("r1 = ; if L2 r1 ; L1: ; r2 = r1 ; L2: ; r3 = r2 ; endloop_if L1 r3 ; L3: ; store r3")
             .GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
    ASSERT_TRUE(graph.RunStructuralAnalysis().Succeeded());
    EXPECT_FALSE(graph.StructuralAnalysis().IsFullyReduced());
    EXPECT_EQ(CIRProgram::ControlTree(graph), "-");
}

TEST(FlowGraph, AnEndlessLoopThatReachesNoExitHangsFromTheExitInThePostDominatorTree)
{
    // B2 and B3 loop for ever, and B1 leads into them alone: no path from them reaches the exit, so the walk towards the
    // entry numbers none of them.
    CIRProgram program;
    CFlowGraph& graph =
        *program.AddFunction("r1 = ; if L1 r1 ; loop ; L2: ; r2 = r1 ; L3: ; r3 = r2 ; endloop L2 ; L1: ; endif ; store r1")
             .GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B1 B4; B1 -> B2; B2 -> B3; B3 -> B2; B4 ->");
    ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
    EXPECT_EQ(CIRProgram::PostDominators(graph), "B4 B4 B4 B4 B4");
}

TEST(FlowGraph, ARunThatBuildsNoControlTreeLeavesNoBlockLinkedToAnEarlierOne)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2").GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
    ASSERT_TRUE(graph.RunStructuralAnalysis().Succeeded());
    ASSERT_NE(graph.GetBlock(1)->Links().regionNode, nullptr);

    // As after an edit that left a block out of the post-dominator walk: the new analysis stops before it builds, and the
    // nodes of the old one are released with it.
    graph.GetBlock(1)->Links().postDominatorOrder = SBlockLinks::UNNUMBERED;
    ASSERT_TRUE(graph.RerunStructuralAnalysis().Succeeded());
    EXPECT_FALSE(graph.StructuralAnalysis().IsFullyReduced());
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        EXPECT_EQ(graph.GetBlock(index)->Links().regionNode, nullptr) << "B" << index;
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(FlowGraphRebuild, SplitsAtTheFlowControlAndLabelsThatPassesAddedAndRestoresTheBranches)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r1 = ; r2 = r1 ; store r2").GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    // A pass puts a conditional around the middle instruction without cutting the block.
    CBasicBlock& block = *graph.GetBlock(0);
    CIRInstructionList made(program.pool);
    ASSERT_TRUE(ParseIRInstructions("if L1 r1 ; L1: ; endif", program.pool, program.target.GetPlatform(), made).Succeeded());
    const CIRPosition second = block.begin().Next();
    const CIRPosition last = block.end().Previous();
    ASSERT_TRUE(block.InsertInstructionBefore(second, CIRInstructionRef(&*made.begin())).Succeeded());
    ASSERT_TRUE(block.InsertInstructionBefore(last, CIRInstructionRef(&*made.begin().Next())).Succeeded());
    ASSERT_TRUE(block.InsertInstructionBefore(last, CIRInstructionRef(&*made.begin().Next().Next())).Succeeded());

    ASSERT_TRUE(graph.RebuildFlowGraph(*program.chains).Succeeded());
    EXPECT_EQ(CIRProgram::Edges(graph), "B0 -> B1 B2; B1 -> B2; B2 ->");
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(0)), "r1 = ; if");
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(1)), "r2 = r1");
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(2)), "L1: ; endif ; store r2");
    EXPECT_EQ(graph.GetExit(), graph.GetBlock(2));
    EXPECT_EQ(graph.GetBlock(2)->GetFirstInstruction()->Block(), graph.GetBlock(2)) << "moved instructions know their block";

    ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
    EXPECT_EQ(CIRProgram::Dominators(graph), "B0 B0 B0");
    // A second rebuild finds nothing to split.
    ASSERT_TRUE(graph.RebuildFlowGraph(*program.chains).Succeeded());
    EXPECT_EQ(graph.GetBlockCount(), 3u);
}

TEST(FlowGraphServices, DominatorTreePreorderAndANewEntry)
{
    CIRProgram program;
    CFlowGraph& graph =
        *program.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; if L2 r2 ; r3 = r2 ; L2: ; endif ; r4 = r3 ; L1: ; endif ; store r4")
             .GetFlowGraph();
    ASSERT_TRUE(graph.ComputeDominators().Succeeded());
    CArray<CBasicBlock*> preorder;
    ASSERT_TRUE(graph.CollectDominatorTreePreorder(preorder).Succeeded());
    std::string text;
    for (const CBasicBlock* block : preorder)
        text += "B" + std::to_string(graph.IndexOf(*block)) + " ";
    // Children are appended from the highest index down and visited from the last: B0, then B1 with B2 and B3, then B4.
    EXPECT_EQ(text, "B0 B1 B2 B3 B4 ");

    CBasicBlock* entry = nullptr;
    ASSERT_TRUE(graph.InsertEntryBlock(*graph.GetBlock(0), *program.chains, &entry).Succeeded());
    EXPECT_EQ(graph.GetEntry(), entry);
    EXPECT_EQ(graph.GetBlock(0), entry);
    EXPECT_EQ(CIRProgram::Order(graph.DominatorOrder()).back(), '5') << "the new entry, id 5, finishes last";
}

} // namespace
} // namespace TARN
