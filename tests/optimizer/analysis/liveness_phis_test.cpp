#include "tests/optimizer/analysis/liveness_bench.h"

namespace TARN
{
namespace
{

TEST(Liveness, APhiSourceIsLiveOutOfItsOwnPredecessorOnly)
{
    // Each arm writes the value that the join's phi takes from it; the flags merge the same way.
    CIRProgram program;
    CFlowGraph& graph = *program
                             .AddFunction("r9 = ; if L1 r9 ; r1 = ; f5 = r9 ; else L2 ; L1: ; r2 = ; f6 = r9 ; L2: ; endif ; "
                                          "phi r4 = r2 r1 ; phi f7 = f6 f5 ; r8 = r4 f7 ; store r8")
                             .GetFlowGraph();
    CLivenessPass liveness(program.program, 0, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
    CBasicBlock* join = nullptr;
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        if (!graph.GetBlock(index)->Markers().IsEmpty())
            join = graph.GetBlock(index);
    }
    ASSERT_NE(join, nullptr);
    ASSERT_EQ(join->GetPredecessorCount(), 2u);
    // Source i of a phi comes from predecessor i: the else arm comes first.
    const CRegisters written[2] = {{2, 6}, {1, 5}};
    for (uint32_t edge = 0; edge < 2; ++edge)
    {
        const CBasicBlock& arm = *join->GetPredecessor(edge);
        EXPECT_EQ(Members(FindBlockLiveness(arm)->liveOut), written[edge]) << "B" << graph.IndexOf(arm);
        EXPECT_EQ(Members(FindBlockLiveness(arm)->liveIn), CRegisters{9}) << "B" << graph.IndexOf(arm);
    }
    const CRegisters extra = Members(program.program.ExtraOperandRegisters());
    // The flags, and the branch's condition, are extra operands; the values are not.
    EXPECT_EQ(extra, (CRegisters{5, 6, 7, 9}));
}

/// Small programs with phis, each checked against the slow computation block by block.
struct SPhiCase
{
    const char* name;
    const char* text;
};

const SPhiCase g_cPhiCases[] = {
    {"TwoArmsJoin", "r9 = ; if L1 r9 ; r1 = ; f5 = r9 ; else L2 ; L1: ; r2 = ; f6 = r9 ; L2: ; endif ; "
                    "phi r4 = r2 r1 ; phi f7 = f6 f5 ; r8 = r4 f7 ; store r8"},
    {"LoopHeaderPhiReadsItself", "r1 = ; loop ; L1: ; phi r2 = r1 r2 ; r3 = r2 ; store r3 ; endloop_if L1 r3 ; L2: ; store r2"},
    {"PhiReadsItselfAcrossABreak",
     "r1 = ; loop ; L1: ; phi r2 = r1 r2 ; r3 = r2 ; break_if L2 r3 ; store r3 ; endloop L1 ; L2: ; store r2 ; end"},
    // The back edge's source is written inside the loop: it is not live on entry to the loop.
    {"LoopCarriedValueWrittenInTheLoop", "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3"},
    // r9 is the else arm's source and is read again below the phi, so it stays live across the then arm.
    {"PhiSourceReadAgainBelowThePhi",
     "r9 = ; if L1 r9 ; r1 = ; else L2 ; L1: ; L2: ; endif ; phi r4 = r9 r1 ; r8 = r4 r9 ; store r8"},
    // Nothing reads the phi's result, so neither arm's value is live out of its arm.
    {"DeadPhi", "r9 = ; if L1 r9 ; r1 = ; else L2 ; L1: ; r2 = ; L2: ; endif ; phi r4 = r2 r1 ; store r9"},
};

class PhiPrograms : public testing::TestWithParam<SPhiCase>
{
};

TEST_P(PhiPrograms, LivenessAgreesWithASlowComputation)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction(GetParam().text).GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded()) << program.status.word;
    const SReferenceLiveness expected(graph);
    CLivenessPass liveness(program.program, 1, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        EXPECT_EQ(Members(FindBlockLiveness(*block)->liveIn), expected.liveIn.at(block.Get())) << "B" << graph.IndexOf(*block);
        EXPECT_EQ(Members(FindBlockLiveness(*block)->liveOut), expected.liveOut.at(block.Get())) << "B" << graph.IndexOf(*block);
    }
}

INSTANTIATE_TEST_SUITE_P(Liveness, PhiPrograms, testing::ValuesIn(g_cPhiCases),
                         [](const testing::TestParamInfo<SPhiCase>& each) { return each.param.name; });

TEST(Liveness, APhiThatReadsItselfIsNotLiveAboveItsBlock)
{
    // The header's phi takes r1 on entry and its own value on the back edge: r2 is written at the top of the header, so
    // nothing before the loop holds it.
    CIRProgram program;
    CFlowGraph& graph =
        *program.AddFunction("r1 = ; loop ; L1: ; phi r2 = r1 r2 ; r3 = r2 ; store r3 ; endloop_if L1 r3 ; L2: ; store r2")
             .GetFlowGraph();
    CLivenessPass liveness(program.program, 1, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
    const CBasicBlock& entry = *graph.GetEntry();
    EXPECT_EQ(Members(FindBlockLiveness(entry)->liveOut), CRegisters{1});
    EXPECT_EQ(Members(FindBlockLiveness(entry)->liveIn), CRegisters{});
}

TEST(Liveness, EntryDefinitionsMarkWhatIsReadBeforeWritten)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r5 = r1 r9 ; store r5").GetFlowGraph();
    CLivenessPass liveness(program.program, 3, false);
    CLivenessPass::SOptions options;
    options.definesEntryLiveIns = true;
    options.baseNumber = 4;
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, options).Succeeded());
    // r1 lies below the base and arrives with the thread; r9 gets a definition.
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(0)), "r9 = ; r5 = r1 r9 ; store r5");
    EXPECT_EQ(Members(FindBlockLiveness(*graph.GetBlock(0))->liveIn), CRegisters{1});
}

} // namespace
} // namespace TARN
