#include "tests/optimizer/analysis/liveness_bench.h"

namespace TARN
{
namespace
{

/// A call of subroutine 3, whose body is given, with r5 live after it.
struct SCallCase
{
    const char* name;
    const char* subroutine;
    bool isLiveBeforeCall;
};

class CallGraphMode : public testing::TestWithParam<SCallCase>
{
};

TEST_P(CallGraphMode, WhatASubroutineDoesWithARegisterDecidesItsLivenessAcrossTheCall)
{
    // The three rounds take the live-out of a call from its return site, so the call has to end its block, as it does in an
    // OpenCL program.
    CIRProgram program;
    program.program.SetClient(CLIENT::OPENCL);
    CFunctionRecord& main = program.AddFunction("r5 = ; r6 = ; call 3 ; store r5 r6");
    program.AddFunction(GetParam().subroutine, 3);
    ASSERT_TRUE(program.status.Succeeded());
    for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
        ASSERT_TRUE(record->GetFlowGraph()->ComputeDominators().Succeeded());
    CLivenessPass liveness(program.program, 1, true);
    ASSERT_TRUE(liveness.SolveAllFunctions(g_cRegisterCount, false).Succeeded());
    liveness.PurgeDeadInstructions();
    const CBasicBlock& block = *main.GetFlowGraph()->GetBlock(0);
    const std::string text = CIRProgram::Instructions(block);
    EXPECT_EQ(text.find("r5 = ") != std::string::npos, GetParam().isLiveBeforeCall) << text;
}

const SCallCase g_cCallCases[] = {
    {"WrittenOnEveryPath", "r1 = ; if L1 r1 ; r5 = ; else L2 ; L1: ; r5 = r1 ; L2: ; endif ; ret", false},
    {"OnlyRead", "store r5 ; ret", true},
    {"Untouched", "r7 = ; store r7 ; ret", true},
    {"WrittenOnOneArm", "r1 = ; if L1 r1 ; r5 = ; L1: ; endif ; ret", true},
};

INSTANTIATE_TEST_SUITE_P(Subroutines, CallGraphMode, testing::ValuesIn(g_cCallCases),
                         [](const testing::TestParamInfo<SCallCase>& each) { return std::string(each.param.name); });

TEST(Liveness, ACallGraphSolveFindsTheSetsOfTheProgramAsItIsAfterEarlierSolvesOfEitherMode)
{
    // The first solve of the call-graph mode leaves sets of its rounds with the blocks. The subroutine's loop then stops
    // reading r5, which would keep itself live round the loop if a set still held it; a later solve in that mode, straight
    // after or after one of the other mode, must find what a first solve of the changed program finds, in every set of every
    // block.
    const auto build = [](CIRProgram& program, const char* subroutine) {
        program.program.SetClient(CLIENT::OPENCL);
        program.AddFunction("r5 = ; r6 = ; call 3 ; store r6", 0);
        program.AddFunction(subroutine, 3);
        ASSERT_TRUE(program.status.Succeeded());
        for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
            ASSERT_TRUE(record->GetFlowGraph()->ComputeDominators().Succeeded());
    };
    const auto describe = [](CIRProgram& program) {
        std::vector<CRegisters> sets;
        for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
        {
            for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            {
                const CBlockLiveness* liveness = FindBlockLiveness(*block);
                if (!liveness)
                    continue;
                for (const CSparseBitSet* set : {&liveness->liveIn, &liveness->liveOut})
                    sets.push_back(Members(*set));
                if (!liveness->rounds)
                    continue;
                const SRoundLiveness& rounds = *liveness->rounds;
                for (const CSparseBitSet* set : {&rounds.liveIn[0], &rounds.liveIn[1], &rounds.liveOut[0], &rounds.liveOut[1]})
                    sets.push_back(Members(*set));
            }
        }
        return sets;
    };
    CIRProgram fresh;
    build(fresh, "loop ; L1: ; store r6 ; break_if L2 r6 ; endloop L1 ; L2: ; ret");
    ASSERT_TRUE(CLivenessPass(fresh.program, 0, true).SolveAllFunctions(g_cRegisterCount, false).Succeeded());
    const std::vector<CRegisters> expected = describe(fresh);
    ASSERT_TRUE(std::ranges::any_of(expected, [](const CRegisters& set) { return set.contains(6); }));

    for (const bool solvesBetween : {false, true})
    {
        CIRProgram program;
        build(program, "loop ; L1: ; store r5 ; break_if L2 r6 ; endloop L1 ; L2: ; ret");
        ASSERT_TRUE(CLivenessPass(program.program, 0, true).SolveAllFunctions(g_cRegisterCount, false).Succeeded());
        ASSERT_TRUE(std::ranges::any_of(describe(program), [](const CRegisters& set) { return set.contains(5); }));
        for (const CRefPtr<CBasicBlock>& block : program.program.FunctionRecords()[1]->GetFlowGraph()->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                for (SIROperand& source : instruction.SourceSlots())
                {
                    if (source.IsPresent() && source.Register() == 5)
                        source.SetRegister(6);
                }
            }
        }
        if (solvesBetween)
        {
            ASSERT_TRUE(CLivenessPass(program.program, 0, false).SolveAllFunctions(g_cRegisterCount, false).Succeeded());
        }
        ASSERT_TRUE(CLivenessPass(program.program, 0, true).SolveAllFunctions(g_cRegisterCount, false).Succeeded());
        EXPECT_EQ(describe(program), expected) << solvesBetween;
    }
}

TEST(Liveness, ACountBelowTheRegistersOfSubroutinesIsWidenedInEveryMode)
{
    // r12 and r14 lie past the count given; the subroutine's loop and the call-graph rounds must still settle.
    for (const bool isCallGraphMode : {false, true})
    {
        CIRProgram program;
        program.program.SetClient(CLIENT::OPENCL);
        CFunctionRecord& main = program.AddFunction("r12 = ; r14 = ; call 3 ; store r12 r14");
        program.AddFunction("r1 = ; loop ; L1: ; r14 = r14 r1 ; break_if L2 r14 ; endloop L1 ; L2: ; ret", 3);
        ASSERT_TRUE(program.status.Succeeded());
        for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
            ASSERT_TRUE(record->GetFlowGraph()->ComputeDominators().Succeeded());
        CLivenessPass liveness(program.program, 1, isCallGraphMode);
        CLivenessPass::SOptions options;
        options.computesKillSummaries = !isCallGraphMode;
        options.computesTransitiveSummaries = true;
        ASSERT_TRUE(liveness.Run(4, options).Succeeded()) << isCallGraphMode;
        // r12 lives across the call and the subroutine reads r14: both writes stay.
        EXPECT_EQ(CIRProgram::Instructions(*main.GetFlowGraph()->GetBlock(0)), "r12 = ; r14 = ; call 3");
        EXPECT_TRUE(Members(program.program.FindSubroutineById(3)->Summaries().transitiveReads).contains(14));
    }
}

TEST(Liveness, AChainOfUnreadResultsGoesInOneRunAndSideEffectsStay)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r1 = ; r2 = r1 ; r3 = r2 ; r4 = ; store r4").GetFlowGraph();
    CLivenessPass liveness(program.program, 0, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(0)), "r4 = ; store r4");
}

TEST(Liveness, ACallTakesTheCalleesSummaries)
{
    // The subroutine reads r1 and writes r2 on every path, so r1 is live before the call and r2 is not.
    CIRProgram program;
    CFunctionRecord& main = program.AddFunction("r1 = ; r2 = ; call 3 ; store r2 r1");
    program.AddFunction("r2 = r1 ; ret", 3);
    ASSERT_TRUE(program.status.Succeeded());
    CLivenessPass liveness(program.program, 1, false);
    CLivenessPass::SOptions options;
    options.computesKillSummaries = true;
    options.computesTransitiveSummaries = true;
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, options).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*main.GetFlowGraph()->GetBlock(0)), "r1 = ; call 3 ; store r2 r1");
    EXPECT_EQ(Members(program.program.FindSubroutineById(3)->Summaries().kill), CRegisters{2});
}

TEST(Liveness, SummariesKeepWhatEveryPathWritesAndCloseReadsOverTheCalls)
{
    CIRProgram program;
    CFunctionRecord& main = program.AddFunction("r1 = ; call 3 ; store r1 r2 r3");
    // r2 is written on both arms, r3 on one.
    CFunctionRecord& callee =
        program.AddFunction("r4 = ; if L1 r4 ; r2 = r9 ; r3 = ; else L2 ; L1: ; r2 = ; L2: ; endif ; ret", 3);
    ASSERT_TRUE(program.status.Succeeded());
    ASSERT_TRUE(main.GetShaderFunction()->CallGraph().callees.Append(callee.GetShaderFunction()));
    CLivenessPass liveness(program.program, 1, false);
    CLivenessPass::SOptions options;
    options.computesKillSummaries = true;
    options.computesTransitiveSummaries = true;
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, options).Succeeded());
    EXPECT_EQ(Members(callee.Summaries().kill), (CRegisters{2, 4}));
    EXPECT_EQ(Members(callee.Summaries().localReads), (CRegisters{9}));
    EXPECT_EQ(Members(main.Summaries().localReads), (CRegisters{1, 2, 3}));
    EXPECT_EQ(Members(main.Summaries().transitiveReads), (CRegisters{1, 2, 3, 9}));
    EXPECT_EQ(Members(main.Summaries().transitiveWrites), (CRegisters{1, 2, 3, 4}));
    // What the callee may leave alone stays live across the call.
    EXPECT_EQ(Members(FindBlockLiveness(*main.GetFlowGraph()->GetBlock(0))->liveIn), (CRegisters{3, 9}));
}

// The subroutine reads r6 and r8 after the call of itself, so they are live after every call of it and at its return, besides
// the r5 that the main program reads; the return learns them only from a block of the subroutine that comes before it in
// the program. Before the call in the main program only r8 is left, which nothing writes.
TEST(Liveness, WhatIsReadAfterARecursiveCallIsLiveAtTheReturn)
{
    CIRProgram program;
    CFunctionRecord& main = program.AddFunction("r1 = ; r6 = ; call 3 ; store r5");
    CFunctionRecord& callee = program.AddFunction("if L1 r1 ; call 3 ; r7 = r8 ; store r7 ; L1: ; endif ; r5 = r6 ; ret", 3);
    ASSERT_TRUE(program.status.Succeeded());
    CLivenessPass liveness(program.program, 1, false);
    CLivenessPass::SOptions options;
    options.computesKillSummaries = true;
    options.computesTransitiveSummaries = true;
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, options).Succeeded());
    EXPECT_EQ(Members(FindBlockLiveness(*callee.GetFlowGraph()->GetExit())->liveOut), (CRegisters{5, 6, 8}));
    EXPECT_EQ(Members(FindBlockLiveness(*callee.GetFlowGraph()->GetEntry())->liveIn), (CRegisters{1, 6, 8}));
    EXPECT_EQ(Members(FindBlockLiveness(*main.GetFlowGraph()->GetBlock(0))->liveIn), (CRegisters{8}));
}

TEST(Liveness, EachRefusedAllocationOfTheCallGraphModeIsReportedAsOutOfMemoryAndLeaksNothing)
{
    // The blocks take their round sets the first time that the mode transfers them; a second solve finds them made and
    // resets them. A refusal in either solve, the round sets' own record included, must come out as out of memory.
    const CTestTarget target;
    TARN::Test::FailEachAllocationInTurn(
        [&]() -> ErrorCode {
            CObjectPool pool;
            TARN_TRY_ALLOC(pool.Initialize());
            CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
            TARN_TRY_ALLOC(chains);
            chains->SetTracking(true);
            CTestProgram program;
            program.SetClient(CLIENT::OPENCL);
            CRefPtr<CShaderFunction> functions[2];
            CFunctionRecord* records[2] = {};
            TARN_TRY(AddFunctionRecord(program, pool, target, *chains, "r5 = ; r6 = ; call 3 ; store r5 r6", 0, true,
                                       functions[0], records[0]));
            TARN_TRY(AddFunctionRecord(program, pool, target, *chains,
                                       "r1 = ; loop ; L1: ; store r5 ; r5 = r1 ; break_if L2 r6 ; endloop L1 ; L2: ; ret", 3,
                                       true, functions[1], records[1]));
            for (CFunctionRecord* record : records)
                TARN_TRY(record->GetFlowGraph()->ComputeDominators());
            for (const uint32_t callId : {0u, 1u})
                TARN_TRY(CLivenessPass(program, callId, true).SolveAllFunctions(g_cRegisterCount, false));
            return ErrorCode::Ok();
        },
        1, TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
}

TEST(Liveness, ACallOfAFunctionWithoutRecordFails)
{
    CIRProgram program;
    program.AddFunction("r1 = ; call 9 ; store r1");
    CLivenessPass liveness(program.program, 1, false);
    EXPECT_EQ(liveness.Run(g_cRegisterCount, {}).word, ErrorCode::Failed().word);
}

} // namespace
} // namespace TARN
