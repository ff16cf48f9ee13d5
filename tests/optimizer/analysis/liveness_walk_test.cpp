#include "tests/optimizer/analysis/liveness_bench.h"

namespace TARN
{
namespace
{

/// A program for both solvers. What the text form cannot say is changed after the build: `edit` gives the instruction at
/// `index` of the block at `block` its operands with SetOperands, `mask` sets that instruction's first write mask.
struct SWalkCase
{
    const char* name;
    const char* text;
    uint32_t callId;
    uint32_t block = 0;
    uint32_t index = 0;
    const char* edit = nullptr;
    int mask = -1;
    /// The first block reaches its successor along a second edge too.
    bool doublesFirstEdge = false;
};

const SWalkCase g_cWalkCases[] = {
    {"PartialWriteInALoop", "r1 = ; r2 = ; loop ; L1: ; r1.xz = r1 r2 ; store r1 ; endloop_if L1 r2 ; L2: ; store r1", 1},
    {"FlagCarriedAroundALoop", "r1 = ; f5 = r1 ; loop ; L1: ; r2 = r1 f5 ; f5 = r2 ; store r2 ; endloop_if L1 r2 ; L2: ;", 1},
    {"FlagWrittenInALoopReadAfterIt",
     "r1 = ; loop ; L1: ; f5 = r1 ; r2 = r1 ; store r2 ; endloop_if L1 r2 ; L2: ; r3 = f5 ; store r3", 1},
    {"SplitWithOneResultRead", "r1 = ; r2 = ; if L1 r2 ; split r4 r5 = r1 ; L1: ; endif ; store r5", 1},
    // A destination tied to another register's value, with no channel of its own written, lives through that register.
    {"TiedDestinationWithoutChannels", "r1 = ; r2 = ; loop ; L1: ; r3 = r1 ; store r3 ; endloop_if L1 r2 ; L2: ; store r3", 1, 1,
     1, "r3 = r1 tied=r2", 0},
    // With no channel written and no tie, the write kills without being read: the walk is not taken.
    {"NoChannelWritten", "r1 = ; r2 = ; loop ; L1: ; r3 = r1 ; store r3 ; endloop_if L1 r2 ; L2: ; store r3", 1, 1, 1, nullptr,
     0},
    // Operands of two registers: a read of the second alone keeps the instruction, which reads both of its own.
    {"RunsOfTwoRegisters", "r7 = ; r8 = ; r2 = ; loop ; L1: ; r4 = r7 ; r6 = r5 ; store r6 ; endloop_if L1 r2 ; L2: ; store r2",
     3, 1, 1, "r4:x2 = r7:x2"},
    {"EndlessLoopBesideAnExit", "r1 = ; r2 = ; if L1 r2 ; loop ; L2: ; r3 = r1 ; store r3 ; endloop L2 ; L1: ; endif ; store r1",
     1},
    {"BlockAfterTheEnd", "r1 = ; store r1 ; end ; L1: ; r2 = r1 ; store r2", 1},
    {"PhiAtALoopHeaderWithTwoLatches",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 r4 ; r3 = r2 ; if L2 r3 ; r4 = r3 ; continue L1 ; L2: ; endif ; "
     "endloop_if L1 r3 ; L3: ; store r2",
     1},
    // Both edges come from one block: its live-out takes the phi's source of the last edge.
    {"PhiOnTwoEdgesFromOneBlock", "r9 = ; r1 = ; L1: ; phi r4 = r9 r1 ; store r4", 1, 0, 0, nullptr, -1, true},
};

class WalkPrograms : public testing::TestWithParam<SWalkCase>
{
};

/// The liveness of every block by index, with its removed instructions, the extra-operand registers and the function's
/// summaries of what it writes and reads.
std::vector<std::string> DescribeLiveness(const SWalkCase& param, bool besideSubroutine)
{
    CIRProgram program;
    CFunctionRecord& function = program.AddFunction(param.text);
    CFlowGraph& graph = *function.GetFlowGraph();
    if (besideSubroutine)
        program.AddFunction("r1 = ; store r1 ; ret", 3);
    EXPECT_TRUE(program.status.Succeeded()) << program.status.word;
    if (param.edit || param.mask >= 0)
    {
        CBasicBlock* block = graph.GetBlock(param.block);
        EXPECT_NE(block, nullptr);
        if (!block)
            return {};
        auto position = block->begin();
        for (uint32_t index = 0; index < param.index && position != block->end(); ++index)
            ++position;
        EXPECT_NE(position, block->end());
        if (position == block->end())
            return {};
        if (param.edit)
            SetOperands(*position, param.edit);
        if (param.mask >= 0)
            position->Destination(0).SetWriteMask(static_cast<uint32_t>(param.mask));
    }
    if (param.doublesFirstEdge)
    {
        CBasicBlock& first = *graph.GetBlock(0);
        CBasicBlock& next = *first.GetSuccessor(0);
        EXPECT_TRUE(first.AddSuccessor(next).Succeeded() && next.AddPredecessor(first).Succeeded());
        EXPECT_EQ(next.GetPredecessorCount(), 2u);
    }
    for (uint32_t index = 0; index < graph.GetBlockCount(); index += 2)
        EXPECT_TRUE(graph.GetBlock(index)->AddRelatedBlock(*graph.GetBlock((index + 1) % graph.GetBlockCount())).Succeeded());
    EXPECT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
    CLivenessPass liveness(program.program, param.callId, false);
    EXPECT_TRUE(liveness.Run(g_cRegisterCount, {.hasRelatedBlocks = true, .computesTransitiveSummaries = true}).Succeeded());
    const auto text = [](const CSparseBitSet& set) {
        std::string members = std::to_string(set.Size()) + ":";
        for (const uint32_t member : set)
            members += " " + std::to_string(member);
        return members;
    };
    const auto members = [](const CSparseBitSet& set) {
        std::string listed;
        for (const uint32_t member : set)
            listed += " " + std::to_string(member);
        return listed;
    };
    // What the function writes and reads, which the walk gathers as it goes and the solve by blocks after it.
    const SFunctionSummaries& summaries = function.Summaries();
    std::vector<std::string> facts = {"extra " + text(program.program.ExtraOperandRegisters()),
                                      "writes" + members(summaries.localWrites) + " | extra" +
                                          members(summaries.localExtraWrites) + " | reads" + members(summaries.localReads) +
                                          " | extra" + members(summaries.localExtraReads)};
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        const CBasicBlock& block = *graph.GetBlock(index);
        const CBlockLiveness* sets = FindBlockLiveness(block);
        std::string fact = "B" + std::to_string(index) + " " + CIRProgram::Instructions(block);
        if (sets)
            fact += " | in " + text(sets->liveIn) + " | out " + text(sets->liveOut) + " | below phis " +
                    text(sets->liveInWithoutPhis) + " | related " + text(sets->related);
        facts.push_back(fact);
    }
    return facts;
}

TEST_P(WalkPrograms, TheWalkByRegistersAndTheSolveByBlocksAgree)
{
    // Alone, a program of one function without calls is solved register by register; beside a subroutine that nothing
    // calls, block by block. The dead instructions are purged, so the instructions left show what each removed.
    const std::vector<std::string> walked = DescribeLiveness(GetParam(), false);
    const std::vector<std::string> solved = DescribeLiveness(GetParam(), true);
    EXPECT_EQ(walked, solved);
}

INSTANTIATE_TEST_SUITE_P(Liveness, WalkPrograms, testing::ValuesIn(g_cWalkCases),
                         [](const testing::TestParamInfo<SWalkCase>& each) { return each.param.name; });

TEST(Liveness, ARunWithoutRelatedBlocksEmptiesTheRelatedSetsOfTheRunBefore)
{
    // A solve passes over the related sets while no earlier solve can have filled them; one that filled them must be
    // followed by a solve that empties them, by registers alone and by blocks beside a subroutine.
    for (const bool besideSubroutine : {false, true})
    {
        CIRProgram program;
        CFlowGraph& graph =
            *program.AddFunction("r1 = ; r2 = ; if L1 r2 ; r3 = r1 ; store r3 ; L1: ; endif ; store r1", 1).GetFlowGraph();
        if (besideSubroutine)
            program.AddFunction("r1 = ; store r1 ; ret", 3);
        ASSERT_TRUE(program.status.Succeeded()) << program.status.word;
        ASSERT_TRUE(graph.GetBlock(0)->AddRelatedBlock(*graph.GetBlock(1)).Succeeded());
        ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
        CLivenessPass liveness(program.program, 1, false);
        ASSERT_TRUE(liveness.Run(g_cRegisterCount, {.hasRelatedBlocks = true}).Succeeded());
        const CBlockLiveness* sets = FindBlockLiveness(*graph.GetBlock(0));
        ASSERT_NE(sets, nullptr);
        EXPECT_FALSE(sets->related.IsEmpty()) << besideSubroutine;
        for (uint32_t run = 0; run < 2; ++run)
        {
            ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
            EXPECT_EQ(sets->related.Size(), 0u) << besideSubroutine << " " << run;
        }
        ASSERT_TRUE(liveness.Run(g_cRegisterCount, {.hasRelatedBlocks = true}).Succeeded());
        EXPECT_FALSE(sets->related.IsEmpty()) << besideSubroutine;
    }
}

TEST(Liveness, EachRefusedAllocationInBuildingAndSolvingIsReportedAndLeaksNothing)
{
    const CTestTarget target;
    const std::string text = CRandomIRProgram(7, g_cRegisterCount).Generate();
    TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
        CObjectPool pool;
        TARN_TRY_ALLOC(pool.Initialize());
        CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
        TARN_TRY_ALLOC(chains);
        chains->SetTracking(true);
        CTestProgram program;
        CRefPtr<CShaderFunction> function;
        CFunctionRecord* record = nullptr;
        TARN_TRY(AddFunctionRecord(program, pool, target, *chains, text, 0, true, function, record));
        TARN_TRY(record->GetFlowGraph()->ComputeDominators());
        TARN_TRY(record->GetFlowGraph()->ComputePostDominators());
        TARN_TRY(record->GetFlowGraph()->RunStructuralAnalysis());
        CLivenessPass liveness(program, 1, false);
        return liveness.Run(g_cRegisterCount, {});
    });
}

} // namespace
} // namespace TARN
