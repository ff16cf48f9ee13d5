/*
 * Runs the optimizer pipeline on small programs and checks its course from outside, through the
 * step list in the report and through a watcher that is called before each step. The first test
 * compares whole step lists with a table of cases. The second samples the region graph at each
 * step, to find where it is given back. The last counts the memory allocations of a complete
 * compile, then repeats that compile with allocations refused. An optimizer has to be created
 * successfully before its options or watcher are set, and both have to be in place before the run.
 */
#include "tests/optimizer/pipeline_bench.h"

namespace TARN
{
namespace
{

TEST(Pipeline, RunsTheStepsThatTheGatesOpen)
{
    for (const SPipelineCase& test : g_cPipelineCases)
    {
        SCOPED_TRACE(test.name);
        // Vec4 cases run at 4 lanes. The others get at least 8: a case with simdWidth 0 runs at 8,
        // one with 16 stays at 16.
        CPipelineFixture fixture(test, test.isVec4 ? 4 : std::max(test.simdWidth, 8u));
        ASSERT_TRUE(fixture.Create(test).Succeeded());
        SOptimizerResult result;
        SPipelineReport report;
        ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(ArgumentsOf(test), result, &report); }));
        EXPECT_EQ(ListSteps(report), test.steps);
    }
}

/// Before each step, whether the first function's region graph is there: its nodes, and the blocks' links to them.
class CRegionGraphWatch final : public CPipelineWatcher
{
public:
    // Keeps only a reference, so the optimizer must outlive the watch.
    explicit CRegionGraphWatch(const COptimizer& optimizer) : m_optimizer(optimizer) {}

    void WatchStep(PIPELINE_STEP step) override
    {
        const CFlowGraph& graph = *m_optimizer.GetFirstFunctionRecord()->GetFlowGraph();
        const bool hasLinks = std::any_of(graph.Blocks().begin(), graph.Blocks().end(),
                                          [](const CRefPtr<CBasicBlock>& block) { return block->Links().regionNode; });
        // Either sign counts as held, so false means that the nodes and every block's link are
        // gone. A step that runs twice keeps the answer from its last time.
        heldBefore[step] = !graph.StructuralAnalysis().Nodes().IsEmpty() || hasLinks;
    }

    std::map<PIPELINE_STEP, bool> heldBefore;

private:
    const COptimizer& m_optimizer;
};

TEST(Pipeline, GivesBackTheRegionGraphBeforeTheGeneralAllocatorUnlessAContinuationNeedsIt)
{
    // The steps from the allocator choice on, for each of the two runs.
    std::string allocationSteps[2];
    for (const bool isContinuation : {false, true})
    {
        SCOPED_TRACE(isContinuation ? "kept for the 16-lane run" : "a run of its own");
        // The expected step list, the last field, stays empty because this test never compares
        // with it; it reads the report itself.
        SPipelineCase test = {"pixel loop, structured",
                              "r1 = ; loop ; L1: ; break_if L2 r1 ; r1 = r1 ; endloop L1 ; L2: ; store r1",
                              SHADER_TYPE::PIXEL,
                              8,
                              false,
                              CLIENT::D3D10,
                              {OPTION::RUN_STRUCTURAL_ANALYSIS},
                              {PROGRAM_FEATURE::HAS_LOOPS, PROGRAM_FEATURE::HAS_FLOW_CONTROL},
                              {},
                              PIPELINE_MODE::STOP_OVER_BUDGET,
                              isContinuation,
                              ""};
        CPipelineFixture fixture(test, 8);
        ASSERT_TRUE(fixture.Create(test).Succeeded());
        CRegionGraphWatch watch(*fixture.optimizer);
        fixture.optimizer->SetWatcher(&watch);
        SOptimizerResult result;
        SPipelineReport report;
        ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(ArgumentsOf(test), result, &report); }));
        // The watch is declared after the fixture and so destroyed before it; detaching it here
        // keeps the optimizer from holding a pointer to a dead object.
        fixture.optimizer->SetWatcher(nullptr);
        const std::string steps = ListSteps(report);
        // Must come before the lookups below: operator[] inserts false for a step that never ran,
        // which would pass for a released graph in the run of its own.
        ASSERT_TRUE(watch.heldBefore.contains(PIPELINE_STEP::MERGE_PROMOTION_VERDICT)) << steps;
        // The graph was built, and the pressure scheduling and allocator choice that read it still find it; the general
        // allocator gives it back itself.
        EXPECT_TRUE(watch.heldBefore[PIPELINE_STEP::CHOOSE_PRESSURE_ALLOCATOR]) << steps;
        EXPECT_TRUE(watch.heldBefore[PIPELINE_STEP::STOP_DEF_USE_TRACKING]) << steps;
        EXPECT_TRUE(watch.heldBefore[PIPELINE_STEP::GENERAL_ALLOCATION]) << steps;
        // Held before GENERAL_ALLOCATION and gone before this step places the release between the
        // two. With isContinuation set, the graph must still be there.
        EXPECT_EQ(watch.heldBefore[PIPELINE_STEP::MERGE_PROMOTION_VERDICT], isContinuation) << steps;
        EXPECT_EQ(fixture.optimizer->IsStructured(), isContinuation);
        const size_t choice = steps.find("CHOOSE_PRESSURE_ALLOCATOR");
        ASSERT_NE(choice, std::string::npos) << steps;
        // Drops everything before the allocator choice, so that the comparison after the loop
        // covers only the steps from there on.
        allocationSteps[isContinuation] = steps.substr(choice);
    }
    // Giving the graph back is no step of its own: the steps that a run lists are the same either way.
    EXPECT_EQ(allocationSteps[0], allocationSteps[1]);
}

/// A small pixel program through the IR builder: a chain of arithmetic and a value that nothing reads.
ErrorCode BuildSmallProgram(CIRInstructionList& instructions, const PLATFORM_STR& platform)
{
    // r2 and r3 are read without being written here. With r2 = 2, r10 becomes 3, r11 becomes 9 and
    // r13 copies the 9.
    const CIRBuilder ir(instructions, platform);
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_F32, IRRegister(10), IRRegister(2), IRImmediate(1.0f)));
    TARN_TRY(ir.Alu(IR_OPCODE::MUL_F32, IRRegister(11), IRRegister(10), IRRegister(10)));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_F32, IRRegister(12), IRRegister(3), IRImmediate(2.0f)));
    return ir.Mov(IRRegister(13), IRRegister(11));
}

TEST(Pipeline, ReportsEachRefusedAllocationAndLeaksNothing)
{
    // One block for the single-block allocator; branches, a phi and spill code in a tight budget for the general one.
    struct SRefusalCase
    {
        const char* name;
        // Null where the case gives its program as text instead.
        CTestTranslator::CBuild build;
        const char* text;
        uint32_t budget;
        /// The step that allocates.
        const char* allocation;
        bool byPressure = false;
    };
    // The last two cases share one program; only the budget and the chosen allocator differ.
    const SRefusalCase cases[] = {
        {"one block", BuildSmallProgram, "", 128, "SINGLE_BLOCK_ALLOCATION"},
        {"branches and spill code", nullptr,
         "r1 = ; r2 = ; r3 = ; r4 = ; r5 = ; if L1 r1 ; r5 = r2 r3 ; else L2 ; L1: ; r5 = r3 r4 ; L2: ; endif ; "
         "store r1 r2 ; store r3 r4 ; store r5",
         g_cTightBudget, "GENERAL_ALLOCATION"},
        {"by pressure", nullptr,
         "r1 = ; r2 = ; r3 = ; r4 = ; r5 = ; if L1 r1 ; r5 = r2 r3 ; else L2 ; L1: ; r5 = r3 r4 ; L2: ; endif ; "
         "store r1 r2 ; store r3 r4 ; store r5",
         128, "PRESSURE_DRIVEN_ALLOCATION", true},
    };
    CTestTarget target;
    for (const SRefusalCase& refusal : cases)
    {
        SCOPED_TRACE(refusal.name);
        // Captured by reference, so that the same lambda first stops after creation and later goes
        // on through the run.
        bool runsPipeline = false;
        // Builds the translator, map and optimizer anew on every call, so no attempt starts from
        // what a refused one left behind. Only the target is shared.
        const auto compile = [&]() -> ErrorCode {
            CTestTranslator translator(target, 8, false);
            translator.build = refusal.build;
            translator.text = refusal.text;
            CRefPtr<CSimdRegisterMap> map;
            CRefPtr<COptimizer> optimizer;
            TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
            if (refusal.byPressure)
            {
                optimizer->Options().Set(OPTION::USE_PRESSURE_ALLOCATOR, 1);
                optimizer->Options().Set(OPTION::RUN_STRUCTURAL_ANALYSIS, 1);
            }
            if (!runsPipeline)
                return ErrorCode::Ok();
            SOptimizerResult result;
            SPipelineReport report;
            // Borrows the first table case's arguments, then replaces the mode and budget, and for
            // the pressure case the stage as well.
            SPipelineArguments arguments = ArgumentsOf(g_cPipelineCases[0]);
            arguments.mode = PIPELINE_MODE::ALLOCATE_ANYWAY;
            arguments.budget = refusal.budget;
            if (refusal.byPressure)
                arguments.stage = SHADER_TYPE::PIXEL;
            const ErrorCode status = optimizer->Run(arguments, result, &report);
            // A refused allocation may surface only as out of memory; any other error fails the
            // test. The status is still returned, so the caller sees the refusal.
            EXPECT_TRUE(status.Succeeded() || status.IsOutOfMemory()) << status.word;
            if (status.Succeeded())
            {
                // Checked on success only, since a refused run can end before it reaches its
                // allocator.
                EXPECT_NE(ListSteps(report).find(refusal.allocation), std::string::npos) << ListSteps(report);
            }
            return status;
        };
        // The run itself allocates, not only the translation before it.
        const auto countAttempts = [&]() {
            TARN::Test::CAllocationWatch watch;
            EXPECT_TRUE(TARN::Test::Succeeds(compile));
            return watch.Attempts();
        };
        // Measured while the flag is still false, so this counts creation alone. If the full
        // compile needed no more than that, refusals would never reach the pipeline.
        const uint64_t creation = countAttempts();
        runsPipeline = true;
        EXPECT_GT(countAttempts(), creation);
        // The flag stays true here, so the refusals cover both creation and the run.
        TARN::Test::FailEachAllocationInTurn(compile);
    }
}

} // namespace
} // namespace TARN
