#include "tests/optimizer/pipeline_bench.h"

namespace TARN
{
namespace
{

/// r3 is read in one arm only, and the sinking pass moves it there; what it reads lives on as long as it did, so that the
/// demand stays the same and the move is reported.
constexpr const char* g_cSinkableProgram =
    "r1 = ; r2 = ; store r1 r2 ; r3 = r2 ; if L1 r9 ; store r3 r2 ; else L2 ; L1: ; L2: ; endif";

TEST(Pipeline, ReportsNothingWhenADisableSwitchIsSet)
{
    const SPipelineCase test = {"sinking",
                                g_cSinkableProgram,
                                SHADER_TYPE::PIXEL,
                                8,
                                false,
                                CLIENT::D3D10,
                                {OPTION::SINK_INSTRUCTIONS, OPTION::REPORT_PRESSURE_PASSES},
                                {PROGRAM_FEATURE::HAS_DOMINATOR_CHILDREN},
                                {},
                                PIPELINE_MODE::STOP_OVER_BUDGET,
                                false,
                                ""};
    for (const bool isSwitched : {false, true})
    {
        CPipelineFixture fixture(test, 8);
        ASSERT_TRUE(fixture.Create(test).Succeeded());
        SPipelineArguments arguments = ArgumentsOf(test);
        arguments.switches.privateMemory = isSwitched;
        SOptimizerResult result;
        ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(arguments, result); }));
        EXPECT_EQ(result.sinkingRaisedDemand, !isSwitched);
    }
}

TEST(Pipeline, StopsBeforeAllocationOverBudgetUnlessAskedToGoOn)
{
    const SPipelineCase test = OverBudgetCase();
    for (const PIPELINE_MODE mode : {PIPELINE_MODE::STOP_OVER_BUDGET, PIPELINE_MODE::ALLOCATE_ANYWAY})
    {
        SCOPED_TRACE(static_cast<uint32_t>(mode));
        CPipelineFixture fixture(test, 8);
        ASSERT_TRUE(fixture.Create(test).Succeeded());
        SPipelineArguments arguments = ArgumentsOf(test);
        arguments.budget = g_cTightBudget;
        arguments.mode = mode;
        SOptimizerResult result;
        SPipelineReport report;
        ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(arguments, result, &report); }));
        EXPECT_TRUE(result.isOverBudget);
        EXPECT_FALSE(result.givesUp);
        const bool hasAllocated = ListSteps(report).find("ALLOCATION") != std::string::npos;
        EXPECT_EQ(hasAllocated, mode == PIPELINE_MODE::ALLOCATE_ANYWAY);
        // Going on, the allocator spills into the budget.
        if (hasAllocated)
        {
            EXPECT_LE(result.registersUsed, g_cTightBudget);
        }
    }
}

TEST(Pipeline, GivesUpPastTheTemporaryLimit)
{
    const SPipelineCase test = OverBudgetCase();
    for (const uint32_t temporaries : {7499u, 7500u})
    {
        CPipelineFixture fixture(test, 8);
        ASSERT_TRUE(fixture.Create(test).Succeeded());
        while (fixture.map->GetTranslatedRegisterEnd() < temporaries)
            (void)fixture.map->NewRegister();
        SPipelineArguments arguments = ArgumentsOf(test);
        arguments.budget = g_cTightBudget;
        arguments.mode = PIPELINE_MODE::GIVE_UP_VERDICT;
        SOptimizerResult result;
        SPipelineReport report;
        ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(arguments, result, &report); }));
        EXPECT_TRUE(result.isOverBudget);
        // Past the limit the width is given up before allocation. Below it the allocator spills, and then the scratch
        // traffic decides: in a program this small the spill code is far more than a twelfth of it.
        const std::string steps = ListSteps(report);
        const bool isBelowLimit = temporaries == 7499u;
        EXPECT_EQ(steps.find("GENERAL_ALLOCATION") != std::string::npos, isBelowLimit) << steps;
        EXPECT_EQ(steps.find("SCRATCH_TRAFFIC_VERDICT") != std::string::npos, isBelowLimit) << steps;
        EXPECT_TRUE(result.givesUp);
    }
}

TEST(Pipeline, HandsTheAllocatorTheBudgetAndWhetherItMaySpill)
{
    // A report of a pass asks the driver to compile again without it, so the allocator must not spill but say that the
    // program does not fit; without one the attempt is final and it spills into the budget. Either way it is handed the
    // budget and the second limit, which come back as what it used.
    // After the six values, r7 moves into the arm that reads it; the demand stays what they need.
    const std::string program =
        std::string(OverBudgetCase().program) + " ; r7 = r6 ; if L1 r9 ; store r7 r6 ; else L2 ; L1: ; L2: ; endif";
    const SPipelineCase test = {"sinking reports",
                                program.c_str(),
                                SHADER_TYPE::PIXEL,
                                8,
                                false,
                                CLIENT::D3D10,
                                {OPTION::SINK_INSTRUCTIONS, OPTION::REPORT_PRESSURE_PASSES},
                                {PROGRAM_FEATURE::HAS_DOMINATOR_CHILDREN},
                                {},
                                PIPELINE_MODE::ALLOCATE_ANYWAY,
                                false,
                                ""};
    for (const bool isReported : {false, true})
    {
        SCOPED_TRACE(isReported ? "reported" : "final");
        CPipelineFixture fixture(test, 8);
        ASSERT_TRUE(fixture.Create(test).Succeeded());
        SPipelineArguments arguments = ArgumentsOf(test);
        // A disable switch keeps the move from being reported.
        arguments.switches.privateMemory = !isReported;
        arguments.mode = PIPELINE_MODE::ALLOCATE_ANYWAY;
        arguments.budget = g_cTightBudget;
        arguments.allocatorParameter = 7;
        SOptimizerResult result;
        SPipelineReport report;
        ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(arguments, result, &report); }));
        ASSERT_NE(ListSteps(report).find("GENERAL_ALLOCATION"), std::string::npos);
        EXPECT_EQ(result.sinkingRaisedDemand, isReported);
        EXPECT_TRUE(result.isOverBudget);
        EXPECT_EQ(result.secondLimitUsed, 7u);
        EXPECT_EQ(CountScratchAccesses(*fixture.optimizer) > 0, !isReported);
        if (!isReported)
        {
            EXPECT_EQ(result.registersUsed, g_cTightBudget);
        }
    }
}

TEST(Pipeline, FoldsMovesAfterTheFirstPeepholeRunOnlyWhenThePeepholeRan)
{
    // Byte narrowing drops the second mask and reports the change; the move folding that follows the first peephole run
    // reads the change of the peephole, which did not run.
    const SPipelineCase test = {"byte narrowing without the peephole",
                                "",
                                SHADER_TYPE::PIXEL,
                                8,
                                false,
                                CLIENT::D3D10,
                                {OPTION::NARROW_TO_BYTES, OPTION::FOLD_MOVES},
                                {PROGRAM_FEATURE::HAS_TYPED_MOVES},
                                {},
                                PIPELINE_MODE::STOP_OVER_BUDGET,
                                false,
                                ""};
    CPipelineFixture fixture(test, 8);
    fixture.translator.build = [](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
        TARN_TRY(ParseIRInstructions("r1 =", instructions.Pool(), platform, instructions));
        const CIRBuilder ir = CIRBuilder(instructions, platform).Width(8);
        TARN_TRY(ir.Alu(IR_OPCODE::AND, IRRegister(2), IRRegister(1), IRImmediate(255u)));
        TARN_TRY(ir.Alu(IR_OPCODE::AND, IRRegister(3), IRRegister(2), IRImmediate(255u)));
        return ParseIRInstructions("store r3 ; end", instructions.Pool(), platform, instructions);
    };
    ASSERT_TRUE(fixture.Create(test).Succeeded());
    SOptimizerResult result;
    SPipelineReport report;
    ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(ArgumentsOf(test), result, &report); }));
    const std::string steps = ListSteps(report);
    EXPECT_NE(steps.find("INTEGER_NARROWING CLEAN_UP"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("INTEGER_NARROWING MOVE_FOLDING"), std::string::npos) << steps;
}

TEST(Pipeline, RunsTheCallInterferencePassOnceForAnOptimizer)
{
    const SPipelineCase& test = g_cPipelineCases[1];
    CPipelineFixture fixture(test, 4);
    ASSERT_TRUE(fixture.Create(test).Succeeded());
    fixture.optimizer->Options().Set(OPTION::TRACK_REGISTER_TYPE_HISTORY, 1);
    for (const bool isFirst : {true, false})
    {
        SOptimizerResult result;
        SPipelineReport report;
        ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(ArgumentsOf(test), result, &report); }));
        EXPECT_EQ(ListSteps(report).find("CALL_INTERFERENCE") != std::string::npos, isFirst);
    }
}

/// The live-in set of the one block as the pressure scheduler finds it, beside the registers that the block reads before it
/// writes them.
class CScheduleStartWatch final : public CPipelineWatcher
{
public:
    explicit CScheduleStartWatch(const COptimizer& optimizer) : m_optimizer(optimizer) {}

    void WatchStep(PIPELINE_STEP step) override
    {
        if (step != PIPELINE_STEP::PRESSURE_SCHEDULING)
            return;
        hasRun = true;
        const CBasicBlock& block = *m_optimizer.FunctionRecords()[0]->GetFlowGraph()->Blocks()[0];
        hasSet = FindBlockLiveness(block) != nullptr;
        liveIn = Test::KeptLiveIn(block);
        readFirst = Test::RegistersReadBeforeWritten(block);
    }

    bool hasRun = false;
    bool hasSet = false;
    std::set<uint32_t> liveIn;
    std::set<uint32_t> readFirst;

private:
    const COptimizer& m_optimizer;
};

// The 16-lane continuation of a one-block program rebuilds the block with new register numbers, after the 8-lane run's
// allocation has dropped its sets: the scheduler must start from the sets of the rebuilt block.
TEST(Pipeline, ContinuesAOneBlockProgramFromTheLivenessOfTheRebuiltBlock)
{
    SPipelineCase test = OverBudgetCase();
    test.program = "r1 = ; r2 = ; r3 = ; r4 = r8 ; r5 = ; r6 = r9 ; store r1 r2 ; store r3 r4 ; store r5 r6 ; store r8 r9";
    CPipelineFixture fixture(test, 16);
    ASSERT_TRUE(fixture.Create(test).Succeeded());
    COptimizer& optimizer = *fixture.optimizer;
    optimizer.Options().Set(OPTION::SCHEDULE_FOR_PRESSURE, 1);
    optimizer.SetBuildsSimd16FromSimd8();
    optimizer.ContinueWith(fixture.translator, *fixture.map);
    SPipelineArguments arguments = ArgumentsOf(test);
    arguments.budget = g_cTightBudget;
    arguments.mode = PIPELINE_MODE::ALLOCATE_ANYWAY;
    arguments.simdWidth = 8;
    SOptimizerResult result;
    SPipelineReport report;
    ASSERT_TRUE(TARN::Test::Succeeds([&] { return optimizer.Run(arguments, result, &report); }));
    ASSERT_NE(ListSteps(report).find("GENERAL_ALLOCATION"), std::string::npos) << ListSteps(report);

    optimizer.ContinueWith(fixture.translator, *fixture.map);
    CScheduleStartWatch watch(optimizer);
    optimizer.SetWatcher(&watch);
    // Twice the lanes take twice the registers: the wider budget still leaves the one block to the general allocator.
    arguments.budget = 2 * g_cTightBudget;
    arguments.simdWidth = 16;
    SPipelineReport continued;
    ASSERT_TRUE(TARN::Test::Succeeds([&] { return optimizer.Run(arguments, result, &continued); }));
    optimizer.SetWatcher(nullptr);
    ASSERT_TRUE(watch.hasRun) << ListSteps(continued);
    EXPECT_TRUE(watch.hasSet);
    EXPECT_EQ(watch.liveIn, watch.readFirst);
}

} // namespace
} // namespace TARN
