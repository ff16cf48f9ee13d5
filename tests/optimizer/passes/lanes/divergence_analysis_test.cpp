#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/stage/stage_moves.h"
#include "optimizer/analysis/liveness/liveness_pass.h"
#include "optimizer/passes/lanes/divergence_analysis.h"
#include "optimizer/passes/ssa/phi_pruning.h"
#include "optimizer/passes/ssa/ssa_construction.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN
{
namespace
{

constexpr uint32_t g_cRegisterCount = 8;

struct SStampCase
{
    const char* name;
    /// r7 holds a value of each lane, from an instruction placed before the program.
    const char* program;
    /// Each block's instructions in order: u uniform, v varying, B<n> uniform within the flow decided at block n.
    const char* stamps;
    /// What puts the value into r7: each lane's number, or a value of each patch of a two-patch thread, made from r6.
    IR_OPCODE laneSource = IR_OPCODE::LANE_ID;
};

std::string StampText(const CFlowGraph& graph)
{
    std::string text;
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        text += "B" + std::to_string(index) + ":";
        for (const CIRInstruction& instruction : graph.GetBlock(index)->Instructions())
        {
            const uint32_t stamp = instruction.Stamp();
            text += stamp == g_cStampUniform ? " u" : stamp == g_cStampVarying ? " v" : " B" + std::to_string(stamp);
        }
        text += index + 1 < graph.GetBlockCount() ? " ; " : "";
    }
    return text;
}

/// Puts a value of each lane into r7 at the start, and runs the passes up to the stamps.
void AnalyzeWithLaneIds(CIRProgram& ir, CFlowGraph& graph, IR_OPCODE laneSource = IR_OPCODE::LANE_ID)
{
    CIRInstructionRef laneValue;
    if (laneSource == IR_OPCODE::LANE_ID)
    {
        CIRDataMovementRef laneId;
        ASSERT_TRUE(CreateDataMovementInstruction(laneId, ir.pool, laneSource, ir.target.GetPlatform(), 8, 1).Succeeded());
        laneValue = laneId;
    }
    else
    {
        CRefPtr<CIRDualPatchCopyInstruction> copy;
        ASSERT_TRUE(CreateDualPatchCopyInstruction(copy, ir.pool, laneSource, 8, 1).Succeeded());
        copy->Source(0).SetRegister(6);
        laneValue = copy;
    }
    laneValue->SetDestinationRegister(0, 7);
    ASSERT_TRUE(graph.GetEntry()->InsertInstructionBefore(graph.GetEntry()->begin(), laneValue).Succeeded());

    ASSERT_TRUE(graph.ComputeDominators().Succeeded());
    CLivenessPass liveness(ir.program, 1, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {.computesTransitiveSummaries = true}).Succeeded());
    CRegisterNumbering registers;
    const SPassContext context{ir.program, *ir.chains, registers, ir.pool, ir.target.GetPlatform()};
    CSsaConstructionPass construction(context);
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, graph.GetBlockCount() == 1).Succeeded());
    CPhiPruningPass pruning(context, false);
    ASSERT_TRUE(pruning.Run().Succeeded());
    ASSERT_TRUE(graph.ComputePostDominators().Succeeded());
    CDivergenceAnalysisPass stamps(context, {}, false);
    ASSERT_TRUE(stamps.Run().Succeeded());
}

// Worked out by hand. A lane-varying condition makes the code that it guards uniform only within its arm, and a value that
// the arms leave different is varying where they meet. Labels and endifs are instructions of their blocks too, and a
// register that one way leaves unwritten gets an undefined value at the start of the program.
const SStampCase g_cStampCases[] = {
    {"UniformCondition", "r1 = ; if L1 r1 ; r2 = ; L1: ; endif ; store r2", "B0: u u u ; B1: u ; B2: u u u u"},
    {"ValueOfEachLane", "r1 = r7 ; r2 = ; store r1 r2", "B0: v v u v"},
    {"VaryingCondition", "r1 = r7 ; if L1 r1 ; r2 = ; L1: ; endif ; store r2", "B0: u v v v ; B1: B1 ; B2: u u v v"},
    // The copies that give each patch of a two-patch thread its own value differ between the patches' lanes, whatever
    // the register they copy from (undefined here, a uniform value).
    {"HandlesOfEachPatch", "r1 = r7 ; store r1", "B0: u v v v", IR_OPCODE::DUAL_PATCH_SPREAD_HANDLES},
    {"ValueOfEachPatch", "r1 = r7 ; store r1", "B0: u v v v", IR_OPCODE::DUAL_PATCH_BROADCAST},
    {"SecondPatchOffset", "r1 = r7 ; store r1", "B0: u v v v", IR_OPCODE::DUAL_PATCH_OFFSET_SECOND_HALF},
};

// Stamps that a round settles only after it has passed blocks that read them. A condition that a value carried round a loop
// makes varying shows only in a later round, and what it decides then changes blocks that the round has already passed, the
// block of the condition too.
const SStampCase g_cLateStampCases[] = {
    {"ExitCarriedRound", "r1 = ; r2 = ; loop ; L1: ; break_if L2 r1 ; r2 = r1 ; r1 = r7 ; endloop L1 ; L2: ; store r2",
     "B0: v u u u ; B1: B1 v v v ; B2: v v B2 ; B3: u v"},
    {"ArmCarriedRound",
     "r1 = ; r3 = ; loop ; L1: ; if L3 r1 ; r3 = r3 r1 ; L3: ; endif ; r1 = r7 ; break_if L2 r3 ; endloop L1 ; L2: ; store r3",
     "B0: v u u u ; B1: B1 v v v ; B2: v ; B3: B1 B1 v v v ; B4: B4 ; B5: u v"},
    {"InnerExitCarriedRoundOuterLoop",
     "r1 = ; r3 = ; loop ; L1: ; loop ; L4: ; break_if L5 r1 ; r3 = r3 r1 ; endloop L4 ; L5: ; r1 = r7 ; break_if L2 r3 ; "
     "endloop L1 ; L2: ; store r3",
     "B0: v u u u ; B1: B1 v v B1 ; B2: B2 v v ; B3: v B3 ; B4: B1 v v ; B5: B5 ; B6: u v"},
    // The head of a loop that lanes leave at different rounds runs under its own exit, which the round stamps after it.
    {"HeadUnderItsOwnExit", "r1 = ; loop ; L1: ; r2 = r1 ; break_if L2 r7 ; store r2 ; endloop L1 ; L2: ; store r1",
     "B0: v u u ; B1: B1 B1 v ; B2: B2 B2 ; B3: u u"},
    // A value that the head of a loop carries round to itself: its merge comes before the value it merges in.
    {"HeadCarriesItsOwnValue", "r1 = ; loop ; L1: ; r2 = r1 ; r1 = r7 ; break_if L2 r2 ; endloop L1 ; L2: ; store r2",
     "B0: v u u ; B1: B1 v v v v ; B2: B2 ; B3: u v"},
    // The head of a loop whose exit lies further down reads that exit before the round reaches it.
    {"HeadAboveItsExit",
     "loop ; L1: ; r1 = ; if L3 r1 ; store r1 ; L3: ; endif ; break_if L2 r7 ; endloop L1 ; L2: ; r2 = ; store r2",
     "B0: v u ; B1: B1 B1 B1 ; B2: B1 ; B3: B1 B1 v ; B4: B4 ; B5: u u u"},
};

class DivergenceStamps : public testing::TestWithParam<SStampCase>
{
};

TEST_P(DivergenceStamps, StampsSayWhereValuesCanDifferBetweenLanes)
{
    CIRProgram ir;
    CFunctionRecord& main = ir.AddFunction(GetParam().program);
    ASSERT_TRUE(ir.status.Succeeded());
    CFlowGraph& graph = *main.GetFlowGraph();
    AnalyzeWithLaneIds(ir, graph, GetParam().laneSource);
    EXPECT_EQ(StampText(graph), GetParam().stamps) << CIRProgram::Instructions(*graph.GetBlock(0));
}

struct SLoopCase
{
    const char* name;
    const char* program;
    /// The stamp of the store at the end, after the loop.
    bool isStoreVarying;
};

// A count that the loop raises in every round leaves it different in each lane when the lanes leave after different
// rounds; with a uniform way out, every lane leaves after the same round.
const SLoopCase g_cLoopCases[] = {
    {"UniformExit", "r3 = ; r1 = ; loop ; L1: ; r3 = r3 r1 ; break_if L2 r1 ; endloop L1 ; L2: ; store r3", false},
    {"ExitOfEachLane", "r3 = ; r1 = ; loop ; L1: ; r3 = r3 r1 ; break_if L2 r7 ; endloop L1 ; L2: ; store r3", true},
};

class DivergentLoops : public testing::TestWithParam<SLoopCase>
{
};

TEST_P(DivergentLoops, AValueLeavingALoopVariesWhenTheLanesLeaveAtDifferentRounds)
{
    CIRProgram ir;
    CFlowGraph& graph = *ir.AddFunction(GetParam().program).GetFlowGraph();
    ASSERT_TRUE(ir.status.Succeeded());
    AnalyzeWithLaneIds(ir, graph);
    const CIRInstruction* store = graph.GetBlock(graph.GetBlockCount() - 1)->GetLastInstruction();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Stamp() == g_cStampVarying, GetParam().isStoreVarying) << StampText(graph);
}

/// The stamps found again after every stamp of the function has been made varying, as an earlier run may leave them. With
/// `isBesideSubroutine` a subroutine that nothing calls is put beside the function first: a program of several functions
/// has every block reset before the rounds.
std::string RerunOverVaryingStamps(CIRProgram& ir, const CFlowGraph& graph, bool isBesideSubroutine)
{
    if (isBesideSubroutine)
    {
        CFlowGraph& subroutine = *ir.AddFunction("ret", 1).GetFlowGraph();
        EXPECT_TRUE(ir.status.Succeeded() && subroutine.ComputeDominators().Succeeded() &&
                    subroutine.ComputePostDominators().Succeeded());
    }
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (CIRInstruction& instruction : block->Instructions())
            instruction.SetStamp(g_cStampVarying);
    }
    CRegisterNumbering registers;
    const SPassContext context{ir.program, *ir.chains, registers, ir.pool, ir.target.GetPlatform()};
    CDivergenceAnalysisPass again(context, {}, false);
    EXPECT_TRUE(again.Run().Succeeded());
    return StampText(graph);
}

TEST(DivergenceStamps, ARunFindsTheSameStampsWhateverAnEarlierRunLeft)
{
    // Every stamp starts uniform, also where a source is defined further on, round a loop, and after the end. A program
    // of one function resets each block as the first round reaches it; one of several
    // resets every block first, so the same function beside a subroutine that nothing calls gives what it must.
    std::vector<const char*> programs = {
        "r1 = r7 ; r2 = ; store r1 r2 ; end ; L1: ; r3 = r2 ; store r3",
        "r3 = ; r1 = ; loop ; L1: ; if L3 r1 ; r3 = r3 r1 ; L3: ; endif ; break_if L2 r1 ; endloop L1 ; L2: ; store r3",
        "r3 = ; r1 = ; loop ; L1: ; if L3 r7 ; r3 = r3 r1 ; L3: ; endif ; break_if L2 r1 ; endloop L1 ; L2: ; store r3",
        // An arm that ends the thread.
        "r1 = r7 ; r2 = ; if L1 r1 ; end ; L1: ; endif ; r2 = r2 r1 ; store r2",
        // A loop entered from the side, past its head, and loops one in another whose values come round both.
        "r3 = ; r1 = r7 ; if L3 r1 ; loop ; L1: ; r3 = r3 r1 ; L3: ; r4 = r3 ; break_if L2 r4 ; endloop L1 ; L2: ; store r3",
        "r3 = ; r1 = ; loop ; L1: ; r4 = r3 ; loop ; L4: ; r4 = r4 r3 ; break_if L5 r7 ; endloop L4 ; L5: ; r3 = r4 r1 ; "
        "break_if L2 r1 ; endloop L1 ; L2: ; store r3"};
    for (const SStampCase& each : g_cStampCases)
        programs.push_back(each.program);
    for (const SStampCase& each : g_cLateStampCases)
        programs.push_back(each.program);
    for (const SLoopCase& each : g_cLoopCases)
        programs.push_back(each.program);
    for (const char* text : programs)
    {
        SCOPED_TRACE(text);
        CIRProgram ir;
        CFlowGraph& graph = *ir.AddFunction(text).GetFlowGraph();
        ASSERT_TRUE(ir.status.Succeeded());
        AnalyzeWithLaneIds(ir, graph);
        const std::string first = StampText(graph);
        for (const bool isBesideSubroutine : {false, true})
            EXPECT_EQ(RerunOverVaryingStamps(ir, graph, isBesideSubroutine), first) << (isBesideSubroutine ? "beside" : "alone");
    }
}

TEST(DivergenceStamps, ABlockThatNoRoundReachesIsLeftUniform)
{
    // A block without predecessors, as a pass that cuts an edge leaves it, lies outside the dominator order: the rounds pass
    // it over, and what an earlier run left in it is reset all the same, alone or beside a subroutine.
    CIRProgram ir;
    CFlowGraph& graph = *ir.AddFunction("r1 = r7 ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2").GetFlowGraph();
    ASSERT_TRUE(ir.status.Succeeded());
    AnalyzeWithLaneIds(ir, graph);
    const std::string reached = StampText(graph);
    CBasicBlock* unreached = nullptr;
    ASSERT_TRUE(graph.CreateBlock(nullptr, *ir.chains, {}, &unreached).Succeeded());
    CIRInstructionList parsed(ir.pool);
    ASSERT_TRUE(ParseIRInstructions("store r1", ir.pool, ir.target.GetPlatform(), parsed).Succeeded());
    while (!parsed.IsEmpty())
    {
        CIRInstructionRef instruction(parsed.First());
        parsed.Unlink(parsed.begin());
        ASSERT_TRUE(unreached->AppendInstruction(std::move(instruction)).Succeeded());
    }
    for (const bool isBesideSubroutine : {false, true})
    {
        EXPECT_EQ(RerunOverVaryingStamps(ir, graph, isBesideSubroutine),
                  reached + " ; B" + std::to_string(graph.GetBlockCount() - 1) + ": u")
            << (isBesideSubroutine ? "beside" : "alone");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DivergentLoops, testing::ValuesIn(g_cLoopCases),
                         [](const testing::TestParamInfo<SLoopCase>& each) { return std::string(each.param.name); });

INSTANTIATE_TEST_SUITE_P(Programs, DivergenceStamps, testing::ValuesIn(g_cStampCases),
                         [](const testing::TestParamInfo<SStampCase>& each) { return std::string(each.param.name); });

INSTANTIATE_TEST_SUITE_P(LateStamps, DivergenceStamps, testing::ValuesIn(g_cLateStampCases),
                         [](const testing::TestParamInfo<SStampCase>& each) { return std::string(each.param.name); });

} // namespace
} // namespace TARN
