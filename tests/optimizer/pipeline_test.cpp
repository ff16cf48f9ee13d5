#include "compiler/target/client.h"
#include "optimizer/analysis/block_liveness.h"
#include "optimizer/pipeline_run.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/block_live_in.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

struct SPipelineCase
{
    const char* name;
    const char* program;
    SHADER_TYPE stage;
    uint32_t simdWidth;
    bool isVec4;
    CLIENT client;
    std::initializer_list<OPTION> options;
    std::initializer_list<PROGRAM_FEATURE> features;
    SPassDisableSwitches switches;
    PIPELINE_MODE mode;
    bool isContinuation;
    /// The steps that run, in order; "!" marks a step that failed.
    const char* steps;
};

std::string ListSteps(const SPipelineReport& report)
{
    std::ostringstream text;
    for (const SStepRecord& record : report.steps)
    {
        text << (text.tellp() > 0 ? " " : "") << GetPipelineStepName(record.step)
             << (record.outcome == STEP_OUTCOME::FAILED ? "!" : "");
    }
    return text.str();
}

// Worked out from the gates by hand. Every program starts with the features cleared and then only those listed raised, so
// that what the instructions happen to raise does not decide.
const SPipelineCase g_cPipelineCases[] = {
    {"pixel SIMD8 of one block, all options off",
     "r1 = ; r2 = r1 ; store r2",
     SHADER_TYPE::PIXEL,
     8,
     false,
     CLIENT::D3D10,
     {},
     {},
     {},
     PIPELINE_MODE::STOP_OVER_BUDGET,
     false,
     "COMPUTE_DOMINATORS SSA_CONSTRUCTION START_DEF_USE_TRACKING CLEAN_UP PREPARE_INTERFACE_BRANCHES FEATURE_FLAGS "
     "TYPE_INFERENCE CLEAN_UP CLEAN_UP CLEAN_UP CLEAN_UP DIVERGENCE_STAMPS CLEAN_UP CLEAN_UP MEASURE_DEMAND "
     "RECORD_PIXEL_INPUT_READS CHOOSE_PRESSURE_ALLOCATOR CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS "
     "MEASURE_FINAL_DEMAND CHECK_BUDGET LIMIT_TYPE_HISTORY REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING "
     "SINGLE_BLOCK_ALLOCATION MERGE_PROMOTION_VERDICT"},
    {"vec4 vertex shader with branches, copy propagation and move folding",
     "r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2",
     SHADER_TYPE::VERTEX,
     0,
     true,
     CLIENT::D3D10,
     {OPTION::PROPAGATE_COPIES, OPTION::FOLD_MOVES, OPTION::RUN_PEEPHOLE, OPTION::ELIMINATE_REDUNDANCY},
     {PROGRAM_FEATURE::HAS_TYPED_MOVES, PROGRAM_FEATURE::HAS_FLOW_CONTROL},
     {},
     PIPELINE_MODE::ALLOCATE_ANYWAY,
     false,
     "COMPUTE_DOMINATORS LIVENESS SSA_CONSTRUCTION PHI_PRUNING START_DEF_USE_TRACKING CLEAN_UP FEATURE_FLAGS "
     "MOVE_FOLDING COPY_PROPAGATION CLEAN_UP PEEPHOLE CLEAN_UP CLEAN_UP FIXED_REGISTER_VERSIONS "
     "REDUNDANCY_ELIMINATION CLEAN_UP CLEAN_UP DIVERGENCE_STAMPS COPY_PROPAGATION PEEPHOLE CLEAN_UP CLEAN_UP LIVENESS "
     "CLEAN_UP MEASURE_DEMAND CHOOSE_PRESSURE_ALLOCATOR PHI_LOWERING LIVENESS CLEAN_UP CHOOSE_SINGLE_BLOCK_ALLOCATOR "
     "RELEASE_FUNCTION_OBJECTS MEASURE_FINAL_DEMAND CHECK_BUDGET REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING "
     "GENERAL_ALLOCATION MERGE_PROMOTION_VERDICT"},
    {"pixel continuation at SIMD16 skips the first half, raises the features and solves its one block's liveness again",
     "r1 = ; r2 = r1 ; store r2",
     SHADER_TYPE::PIXEL,
     16,
     false,
     CLIENT::D3D12,
     {OPTION::SINK_INSTRUCTIONS, OPTION::HOIST_LOOP_INVARIANTS, OPTION::REPORT_PRESSURE_PASSES},
     {PROGRAM_FEATURE::HAS_LOOPS},
     {.sinking = true},
     PIPELINE_MODE::STOP_OVER_BUDGET,
     true,
     "SIMD16_REBUILD CLEAR_PROGRAM_FEATURES FEATURE_FLAGS RELEASE_FUNCTION_OBJECTS FIXED_REGISTER_VERSIONS CLEAN_UP "
     "CLEAN_UP LIVENESS CLEAN_UP MEASURE_DEMAND RECORD_PIXEL_INPUT_READS SIMD16_LEGALIZATION CHOOSE_PRESSURE_ALLOCATOR "
     "CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS MEASURE_FINAL_DEMAND CHECK_BUDGET LIMIT_TYPE_HISTORY "
     "BINDING_TABLE_LIMIT REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING SINGLE_BLOCK_ALLOCATION MERGE_PROMOTION_VERDICT"},
    {"OpenCL compute at SIMD32 with a loop: thread layout, uniform values, redundancy on both paths",
     "r1 = ; loop ; L1: ; break_if L2 r1 ; r1 = r1 ; endloop L1 ; L2: ; store r1",
     SHADER_TYPE::COMPUTE,
     32,
     false,
     CLIENT::OPENCL,
     {OPTION::ELIMINATE_REDUNDANCY, OPTION::CHOOSE_THREAD_LAYOUT, OPTION::SCALARIZE_UNIFORM_VALUES,
      OPTION::HOIST_LOOP_INVARIANTS},
     {PROGRAM_FEATURE::HAS_UNIFORM_CANDIDATES, PROGRAM_FEATURE::HAS_LOOPS, PROGRAM_FEATURE::HAS_FLOW_CONTROL},
     {},
     PIPELINE_MODE::STOP_OVER_BUDGET,
     false,
     "COMPUTE_DOMINATORS LIVENESS SSA_CONSTRUCTION PHI_PRUNING START_DEF_USE_TRACKING CLEAN_UP "
     "PREPARE_INTERFACE_BRANCHES FEATURE_FLAGS TYPE_INFERENCE CLEAN_UP CLEAN_UP CLEAN_UP FIXED_REGISTER_VERSIONS "
     "REDUNDANCY_ELIMINATION CLEAN_UP CLEAN_UP THREAD_LAYOUT_CENSUS CHOOSE_THREAD_LAYOUT DIVERGENCE_STAMPS "
     "UNIFORM_VALUES REDUNDANCY_ELIMINATION CLEAN_UP CLEAN_UP CLEAN_UP LIVENESS CLEAN_UP MEASURE_DEMAND LOOP_HOISTING "
     "CLEAN_UP REDUNDANCY_ELIMINATION SIMD16_LEGALIZATION CHOOSE_PRESSURE_ALLOCATOR PHI_LOWERING LIVENESS CLEAN_UP "
     "CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS MEASURE_FINAL_DEMAND CHECK_BUDGET SIMD32_PROFITABILITY "
     "REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING GENERAL_ALLOCATION MERGE_PROMOTION_VERDICT"},
    {"OpenCL compute at SIMD16: uniform values only after the demand, and the read merging's finds open no redundancy run",
     "r1 = ; r2 = r1 ; store r2",
     SHADER_TYPE::COMPUTE,
     16,
     false,
     CLIENT::OPENCL,
     {OPTION::ELIMINATE_REDUNDANCY, OPTION::SCALARIZE_UNIFORM_VALUES, OPTION::MERGE_UNIFORM_READS, OPTION::MERGE_READS},
     {PROGRAM_FEATURE::HAS_UNIFORM_CANDIDATES},
     {},
     PIPELINE_MODE::STOP_OVER_BUDGET,
     false,
     "COMPUTE_DOMINATORS SSA_CONSTRUCTION START_DEF_USE_TRACKING CLEAN_UP PREPARE_INTERFACE_BRANCHES FEATURE_FLAGS "
     "TYPE_INFERENCE CLEAN_UP CLEAN_UP CLEAN_UP FIXED_REGISTER_VERSIONS REDUNDANCY_ELIMINATION CLEAN_UP CLEAN_UP "
     "THREAD_LAYOUT_CENSUS DIVERGENCE_STAMPS ACCESS_MERGING CLEAN_UP CLEAN_UP MEASURE_DEMAND DIVERGENCE_STAMPS "
     "UNIFORM_VALUES ACCESS_MERGING CLEAN_UP REDUNDANCY_ELIMINATION SIMD16_LEGALIZATION CHOOSE_PRESSURE_ALLOCATOR "
     "CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS MEASURE_FINAL_DEMAND CHECK_BUDGET REDUNDANT_TARGET_WRITES "
     "STOP_DEF_USE_TRACKING SINGLE_BLOCK_ALLOCATION MERGE_PROMOTION_VERDICT"},
    // The loop feature is raised, but no flow graph has a loop: hoisting is off for the run.
    {"pixel program without loops, asked to hoist",
     "r1 = ; r2 = r1 ; store r2",
     SHADER_TYPE::PIXEL,
     8,
     false,
     CLIENT::D3D10,
     {OPTION::HOIST_LOOP_INVARIANTS},
     {PROGRAM_FEATURE::HAS_LOOPS},
     {},
     PIPELINE_MODE::STOP_OVER_BUDGET,
     false,
     "COMPUTE_DOMINATORS SSA_CONSTRUCTION START_DEF_USE_TRACKING CLEAN_UP PREPARE_INTERFACE_BRANCHES FEATURE_FLAGS "
     "TYPE_INFERENCE CLEAN_UP CLEAN_UP CLEAN_UP CLEAN_UP DIVERGENCE_STAMPS CLEAN_UP CLEAN_UP MEASURE_DEMAND "
     "RECORD_PIXEL_INPUT_READS CHOOSE_PRESSURE_ALLOCATOR CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS "
     "MEASURE_FINAL_DEMAND CHECK_BUDGET LIMIT_TYPE_HISTORY REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING "
     "SINGLE_BLOCK_ALLOCATION MERGE_PROMOTION_VERDICT"},
    // A header-block build or adjust instruction keeps code from moving: hoisting and pressure scheduling are off.
    {"pixel loop with code motion blocked",
     "r1 = ; loop ; L1: ; break_if L2 r1 ; r1 = r1 ; endloop L1 ; L2: ; store r1",
     SHADER_TYPE::PIXEL,
     8,
     false,
     CLIENT::D3D10,
     {OPTION::HOIST_LOOP_INVARIANTS, OPTION::SCHEDULE_FOR_PRESSURE},
     {PROGRAM_FEATURE::BLOCKS_CODE_MOTION, PROGRAM_FEATURE::HAS_LOOPS, PROGRAM_FEATURE::HAS_FLOW_CONTROL},
     {},
     PIPELINE_MODE::STOP_OVER_BUDGET,
     false,
     "COMPUTE_DOMINATORS LIVENESS SSA_CONSTRUCTION PHI_PRUNING START_DEF_USE_TRACKING CLEAN_UP PREPARE_INTERFACE_BRANCHES "
     "FEATURE_FLAGS TURN_OFF_CODE_MOTION TYPE_INFERENCE CLEAN_UP CLEAN_UP CLEAN_UP CLEAN_UP DIVERGENCE_STAMPS CLEAN_UP "
     "CLEAN_UP LIVENESS CLEAN_UP MEASURE_DEMAND RECORD_PIXEL_INPUT_READS CHOOSE_PRESSURE_ALLOCATOR PHI_LOWERING LIVENESS "
     "CLEAN_UP CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS MEASURE_FINAL_DEMAND CHECK_BUDGET "
     "REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING GENERAL_ALLOCATION MERGE_PROMOTION_VERDICT"},
    {"pixel continuation at SIMD8 runs the first half and the SIMD16 rebuild after it",
     "r1 = ; r2 = r1 ; store r2",
     SHADER_TYPE::PIXEL,
     8,
     false,
     CLIENT::D3D10,
     {},
     {},
     {},
     PIPELINE_MODE::STOP_OVER_BUDGET,
     true,
     "COMPUTE_DOMINATORS SSA_CONSTRUCTION START_DEF_USE_TRACKING CLEAN_UP PREPARE_INTERFACE_BRANCHES FEATURE_FLAGS "
     "TYPE_INFERENCE CLEAN_UP CLEAN_UP CLEAN_UP CLEAN_UP DIVERGENCE_STAMPS SIMD16_REBUILD CLEAN_UP CLEAN_UP MEASURE_DEMAND "
     "RECORD_PIXEL_INPUT_READS CHOOSE_PRESSURE_ALLOCATOR CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS "
     "MEASURE_FINAL_DEMAND CHECK_BUDGET LIMIT_TYPE_HISTORY REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING "
     "SINGLE_BLOCK_ALLOCATION MERGE_PROMOTION_VERDICT"},
    // Register type history is kept for a vec4 vertex shader, and not for a vec4 geometry shader of four lanes.
    {"vec4 vertex shader that keeps the register type history",
     "r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2",
     SHADER_TYPE::VERTEX,
     0,
     true,
     CLIENT::D3D10,
     {OPTION::TRACK_REGISTER_TYPE_HISTORY},
     {PROGRAM_FEATURE::HAS_FLOW_CONTROL},
     {},
     PIPELINE_MODE::ALLOCATE_ANYWAY,
     false,
     "COMPUTE_DOMINATORS LIVENESS SSA_CONSTRUCTION PHI_PRUNING START_DEF_USE_TRACKING CLEAN_UP FEATURE_FLAGS CLEAN_UP "
     "CLEAN_UP CLEAN_UP CLEAN_UP DIVERGENCE_STAMPS CLEAN_UP CLEAN_UP LIVENESS CLEAN_UP MEASURE_DEMAND "
     "CHOOSE_PRESSURE_ALLOCATOR PHI_LOWERING LIVENESS CLEAN_UP CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS "
     "MEASURE_FINAL_DEMAND CHECK_BUDGET REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING CALL_INTERFERENCE GENERAL_ALLOCATION "
     "MERGE_PROMOTION_VERDICT"},
    {"vec4 geometry shader of four lanes, which keeps none",
     "r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2",
     SHADER_TYPE::GEOMETRY,
     0,
     true,
     CLIENT::D3D10,
     {OPTION::TRACK_REGISTER_TYPE_HISTORY},
     {PROGRAM_FEATURE::HAS_FLOW_CONTROL},
     {},
     PIPELINE_MODE::ALLOCATE_ANYWAY,
     false,
     "COMPUTE_DOMINATORS LIVENESS SSA_CONSTRUCTION PHI_PRUNING START_DEF_USE_TRACKING CLEAN_UP FEATURE_FLAGS CLEAN_UP "
     "CLEAN_UP CLEAN_UP CLEAN_UP DIVERGENCE_STAMPS CLEAN_UP CLEAN_UP LIVENESS CLEAN_UP MEASURE_DEMAND "
     "CHOOSE_PRESSURE_ALLOCATOR PHI_LOWERING LIVENESS CLEAN_UP CHOOSE_SINGLE_BLOCK_ALLOCATOR RELEASE_FUNCTION_OBJECTS "
     "MEASURE_FINAL_DEMAND CHECK_BUDGET REDUNDANT_TARGET_WRITES STOP_DEF_USE_TRACKING GENERAL_ALLOCATION "
     "MERGE_PROMOTION_VERDICT"},
};

class CPipelineFixture
{
public:
    explicit CPipelineFixture(const SPipelineCase& test, uint32_t translatorWidth)
        : translator(target, translatorWidth, test.isVec4)
    {
        translator.text = test.program;
    }

    ErrorCode Create(const SPipelineCase& test)
    {
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
        optimizer->SetClient(test.client);
        for (const OPTION option : test.options)
            optimizer->Options().Set(option, 1);
        optimizer->Features().ClearAll();
        for (const PROGRAM_FEATURE feature : test.features)
            optimizer->Features().Set(feature);
        if (!test.isContinuation)
            return ErrorCode::Ok();
        // As the pixel driver does with an optimizer that it keeps for the 16-lane compile.
        optimizer->SetBuildsSimd16FromSimd8();
        optimizer->ContinueWith(translator, *map);
        if (test.simdWidth != 16)
            return ErrorCode::Ok();
        // The 16-lane run rebuilds from what the 8-lane run before it kept.
        SOptimizerResult result;
        TARN_TRY(optimizer->Run({.budget = 128, .stage = test.stage, .simdWidth = 8}, result));
        optimizer->ContinueWith(translator, *map);
        optimizer->Features().ClearAll();
        for (const PROGRAM_FEATURE feature : test.features)
            optimizer->Features().Set(feature);
        return ErrorCode::Ok();
    }

    CTestTarget target;
    CTestTranslator translator;
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
};

SPipelineArguments ArgumentsOf(const SPipelineCase& test)
{
    // The drivers give the flag file two registers or more.
    return {.mode = test.mode,
            .switches = test.switches,
            .budget = 128,
            .allocatorParameter = 2,
            .stage = test.stage,
            .simdWidth = test.simdWidth};
}

TEST(Pipeline, RunsTheStepsThatTheGatesOpen)
{
    for (const SPipelineCase& test : g_cPipelineCases)
    {
        SCOPED_TRACE(test.name);
        CPipelineFixture fixture(test, test.isVec4 ? 4 : std::max(test.simdWidth, 8u));
        ASSERT_TRUE(fixture.Create(test).Succeeded());
        SOptimizerResult result;
        SPipelineReport report;
        ASSERT_TRUE(TARN::Test::Succeeds([&] { return fixture.optimizer->Run(ArgumentsOf(test), result, &report); }));
        EXPECT_EQ(ListSteps(report), test.steps);
    }
}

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

/// Six values live at once, in a budget of four registers of which the thread header takes one: it fits only with spill
/// code.
SPipelineCase OverBudgetCase()
{
    SPipelineCase test = g_cPipelineCases[0];
    test.program = "r1 = ; r2 = ; r3 = ; r4 = ; r5 = ; r6 = ; store r1 r2 ; store r3 r4 ; store r5 r6";
    return test;
}
constexpr uint32_t g_cTightBudget = 4;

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

uint32_t CountScratchAccesses(const COptimizer& optimizer)
{
    uint32_t count = 0;
    for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
    {
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
                count += instruction.IsScratchWrite() || instruction.IsScratchRead();
        }
    }
    return count;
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

/// Keeps the program as the last pass before allocation leaves it, for the checker to compare with the allocation.
class CAllocationWatch final : public CPipelineWatcher
{
public:
    CAllocationWatch(const COptimizer& optimizer, TARN::Test::SIRReadingOptions options)
        : m_optimizer(optimizer), m_options(std::move(options))
    {
    }

    /// The program as the first allocation step finds it, or as the chains stop being kept right before allocation.
    void WatchStep(PIPELINE_STEP step) override
    {
        using enum PIPELINE_STEP;
        if (!reader &&
            IsAnyOf(step, STOP_DEF_USE_TRACKING, PRESSURE_DRIVEN_ALLOCATION, SINGLE_BLOCK_ALLOCATION, GENERAL_ALLOCATION))
            reader = std::make_unique<TARN::Test::CIRAllocationReader>(Blocks(), m_options);
    }

    std::vector<CBasicBlock*> Blocks() const
    {
        std::vector<CBasicBlock*> blocks;
        for (const CRefPtr<CFunctionRecord>& record : m_optimizer.FunctionRecords())
        {
            for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
                blocks.push_back(block.Get());
        }
        return blocks;
    }

    std::unique_ptr<TARN::Test::CIRAllocationReader> reader;

private:
    const COptimizer& m_optimizer;
    TARN::Test::SIRReadingOptions m_options;
};

/// The whole pipeline on a random pixel program within `budget`, allocating even where the budget is not met.
SPipelineArguments RandomAllocationArguments(uint32_t budget, uint32_t width)
{
    return {.mode = PIPELINE_MODE::ALLOCATE_ANYWAY,
            .budget = budget,
            .allocatorParameter = 2,
            .stage = SHADER_TYPE::PIXEL,
            .simdWidth = width};
}

/// One of the random programs with branches and loops, values of one to four elements of one or two registers, some of
/// them with more live at once than the budget holds; SSA construction, phi copies and an allocator between them, the
/// checker after. Renaming gives every definition the next number, so that the registers of one value reach over the names
/// of the next: the allocators number values by name. With `hasNarrowViews` every third result is written in a word view,
/// so that both runs of the operand view pass take part; those programs keep to values of one register, of which the pass
/// can always make copies. Every fourth program writes some values regardless of the lane mask, so that merges of such
/// values occur. Returns whether the program spills.
bool AllocateRandomProgram(uint32_t index, bool hasNarrowViews)
{
    const uint32_t width = index % 2 == 0 ? 8 : 16;
    const TARN::Test::SRandomProgramShape shape{.seed = 1000 + index,
                                                .width = width,
                                                .statements = 15 + index % 30,
                                                .liveValues = 2 + index % 16,
                                                .hasBranches = index % 3 != 0,
                                                .hasLoops = index % 4 != 1,
                                                .hasWideValues = !hasNarrowViews && index % 4 < 2,
                                                .hasNoMaskWrites = index % 4 == 3};
    const TARN::Test::CRandomAllocationProgram random(shape);
    // The budget leaves room for the widest instruction: three operands of four elements, and the header.
    const uint32_t budget = std::min(128u, (14 + index * 7 % 30) * width / 8);
    SCOPED_TRACE(testing::Message() << "program " << index << ": " << random.MainText());

    CTestTarget target;
    CTestTranslator translator(target, width, false);
    translator.build = [&](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
        TARN_TRY(ParseIRInstructions(random.MainText(), instructions.Pool(), platform, instructions));
        uint32_t results = 0;
        for (CIRInstruction& instruction : instructions)
        {
            random.Shape(instruction);
            const bool isResult = instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsPresent();
            if (hasNarrowViews && isResult && results++ % 3 == 0)
                instruction.Destination(0).SetSelector(OPERAND_SELECTOR::BITS16);
        }
        return ErrorCode::Ok();
    };
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    EXPECT_TRUE(CreateTestOptimizer(target, translator, map, optimizer, 4096).Succeeded());
    if (!optimizer)
        return false;
    CAllocationWatch watch(*optimizer, random.ReadingOptions(budget));
    optimizer->SetWatcher(&watch);
    const SPipelineArguments arguments = RandomAllocationArguments(budget, width);
    SOptimizerResult result;
    SPipelineReport report;
    const bool runs = TARN::Test::Succeeds([&] { return optimizer->Run(arguments, result, &report); });
    EXPECT_TRUE(runs);
    EXPECT_TRUE(watch.reader);
    if (!runs || !watch.reader)
        return false;
    const std::string steps = ListSteps(report);
    // A program of one block goes to the single-block allocator, the others to the general one.
    EXPECT_NE(steps.find("_ALLOCATION"), std::string::npos) << steps;
    if (hasNarrowViews)
    {
        EXPECT_NE(steps.find("OPERAND_VIEWS "), std::string::npos) << steps;
    }
    EXPECT_EQ(TARN::Test::CheckAllocation(watch.reader->Program(), watch.reader->ReadAllocation()), std::vector<std::string>());
    EXPECT_LE(result.registersUsed, budget);
    return CountScratchAccesses(*optimizer) > 0;
}

void AllocateRandomPrograms(bool hasNarrowViews)
{
    uint32_t spilling = 0;
    // TARN_RANDOM_ALLOCATIONS=100000 runs more.
    const char* asked = std::getenv("TARN_RANDOM_ALLOCATIONS");
    const uint32_t count = asked ? static_cast<uint32_t>(std::strtoul(asked, nullptr, 10)) : 80;
    // TARN_RANDOM_FIRST=455 starts at that program, to look at one.
    const char* first = std::getenv("TARN_RANDOM_FIRST");
    // A long run also tells the share at each width: the programs alternate between 8 and 16 lanes.
    uint32_t spillingAtWidth[2] = {};
    uint32_t programsAtWidth[2] = {};
    for (uint32_t index = first ? static_cast<uint32_t>(std::strtoul(first, nullptr, 10)) : 0; index < count; ++index)
    {
        const bool spills = AllocateRandomProgram(index, hasNarrowViews);
        spilling += spills;
        spillingAtWidth[index % 2] += spills;
        ++programsAtWidth[index % 2];
    }
    std::printf("%u of %u programs spill\n", spilling, count);
    if (asked)
    {
        for (const uint32_t at : {0u, 1u})
            std::printf("width %u: %u of %u programs spill\n", 8u << at, spillingAtWidth[at], programsAtWidth[at]);
    }
    EXPECT_LT(spilling, count);
    // Both kinds occur; only the wide values outgrow the budgets.
    EXPECT_TRUE(hasNarrowViews || spilling > 0);
}

struct SPressureTally
{
    uint32_t spilling = 0;
    uint32_t fellBack = 0;
    uint32_t byPressure = 0;
    /// By width, 8, 16 and 32 lanes: the programs and those of them that spill.
    uint32_t programsAtWidth[3] = {};
    uint32_t spillingAtWidth[3] = {};
};

/// The shape of the pressure-driven allocator's random program `index`, at 8, 16 or 32 lanes by turns.
TARN::Test::SRandomProgramShape PressureProgramShape(uint32_t index, bool hasNoMaskWrites)
{
    return {.seed = 5000 + index,
            .width = 8u << (index % 3),
            .statements = 10 + index % 30,
            .liveValues = 2 + index % 14,
            .hasBranches = index % 4 != 0,
            .hasLoops = false,
            .hasWideValues = index % 4 < 2,
            .hasNoMaskWrites = hasNoMaskWrites,
            .keepsNoMaskWritesOutside = true};
}

uint32_t PressureProgramBudget(uint32_t index)
{
    return std::min(128u, (14 + index * 7 % 30) * (8u << (index % 3)) / 8);
}

/// The pressure-driven allocator's random program `index` and an optimizer made for it with that allocator on.
struct SPressureProgram
{
    SPressureProgram(uint32_t index, bool hasNoMaskWrites)
        : width(8u << (index % 3)), random(PressureProgramShape(index, hasNoMaskWrites)), budget(PressureProgramBudget(index))
    {
        translator.build = [this](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
            TARN_TRY(ParseIRInstructions(random.MainText(), instructions.Pool(), platform, instructions));
            for (CIRInstruction& instruction : instructions)
                random.Shape(instruction);
            return ErrorCode::Ok();
        };
    }

    ErrorCode Create()
    {
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer, 4096));
        optimizer->Options().Set(OPTION::USE_PRESSURE_ALLOCATOR, 1);
        optimizer->Options().Set(OPTION::RUN_STRUCTURAL_ANALYSIS, 1);
        return ErrorCode::Ok();
    }

    const uint32_t width;
    const TARN::Test::CRandomAllocationProgram random;
    const uint32_t budget;
    CTestTarget target;
    CTestTranslator translator{target, width, false};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
};

/// One loop-free pixel program of the pressure-driven allocator's random programs, allocated by it or, where it gives up,
/// rolled back and allocated by the general allocator; the checker judges it. `hasNoMaskWrites`: some values are written
/// regardless of the lane mask, outside branches.
void AllocateByPressure(uint32_t index, bool hasNoMaskWrites, SPressureTally& tally)
{
    SPressureProgram program(index, hasNoMaskWrites);
    SCOPED_TRACE(testing::Message() << "program " << index << ": " << program.random.MainText());
    ASSERT_TRUE(program.Create().Succeeded());
    COptimizer* const optimizer = program.optimizer.Get();
    CAllocationWatch watch(*optimizer, program.random.ReadingOptions(program.budget));
    optimizer->SetWatcher(&watch);
    const SPipelineArguments arguments = RandomAllocationArguments(program.budget, program.width);
    SOptimizerResult result;
    SPipelineReport report;
    ClearFailedCheck();
    ASSERT_TRUE(TARN::Test::Succeeds([&] { return optimizer->Run(arguments, result, &report); }));
    ASSERT_TRUE(watch.reader);
    const std::string steps = ListSteps(report);
    if (const SFailedCheck check = GetFirstFailedCheck(); check.reason && std::getenv("TARN_SHOW_FALLBACKS"))
        std::printf("program %u: %s:%u %s\n", index, check.file, check.line, check.reason);
    const bool ranPressure = steps.find("PRESSURE_DRIVEN_ALLOCATION") != std::string::npos;
    const bool ranGeneral = steps.find("GENERAL_ALLOCATION") != std::string::npos;
    tally.byPressure += ranPressure && !ranGeneral;
    tally.fellBack += ranPressure && ranGeneral;
    EXPECT_EQ(TARN::Test::CheckAllocation(watch.reader->Program(), watch.reader->ReadAllocation()), std::vector<std::string>());
    EXPECT_LE(result.registersUsed, program.budget);
    const bool spills = CountScratchAccesses(*optimizer) > 0;
    tally.spilling += spills;
    tally.spillingAtWidth[index % 3] += spills;
    ++tally.programsAtWidth[index % 3];
}

TEST(Pipeline, AllocatesByPressureTwoMergesOfOneValueInDifferentClasses)
{
    // Two merges after a branch read one value on the way of the else arm; the other arm spilled the second merge's value.
    // Saving the value for the second merge handed the saved copy to the first merge too, which copied its registers from
    // the slot number as if it were a register. Each merge now keeps what it reads on the way.
    SPressureTally tally;
    AllocateByPressure(32189, true, tally);
    EXPECT_EQ(tally.byPressure, 1u);
    EXPECT_EQ(tally.spilling, 1u);
}

/// Loop-free pixel programs at widths 8, 16 and 32 with the pressure-driven allocator's option on; every third writes some
/// values regardless of the lane mask.
TEST(Pipeline, AllocatesRandomProgramsByPressureAsTheCheckerAccepts)
{
    SPressureTally tally;
    const char* asked = std::getenv("TARN_RANDOM_ALLOCATIONS");
    const uint32_t count = asked ? static_cast<uint32_t>(std::strtoul(asked, nullptr, 10)) : 90;
    // TARN_RANDOM_FIRST=429 starts at that program, to look at one.
    const char* first = std::getenv("TARN_RANDOM_FIRST");
    for (uint32_t index = first ? static_cast<uint32_t>(std::strtoul(first, nullptr, 10)) : 0; index < count; ++index)
        AllocateByPressure(index, index % 3 == 2, tally);
    std::printf("%u of %u programs allocated by pressure, %u fell back, %u spill\n", tally.byPressure, count, tally.fellBack,
                tally.spilling);
    if (asked)
    {
        for (const uint32_t at : {0u, 1u, 2u})
            std::printf("width %u: %u of %u programs spill\n", 8u << at, tally.spillingAtWidth[at], tally.programsAtWidth[at]);
    }
    EXPECT_GT(tally.byPressure, 0u);
}

TEST(Pipeline, AllocatesByPressureMergesOfValuesWrittenForEveryLaneAsTheCheckerAccepts)
{
    // A value written regardless of the mask before a branch, split by the pressure-driven allocator, is merged after it
    // by a merge that took over its writer's lanes: copies for every lane at the end of a way that some lanes only take
    // landed on what the others hold there. The run now gives such programs to the general allocator.
    SPressureTally tally;
    for (const uint32_t index : {209u, 389u})
        AllocateByPressure(index, true, tally);
    EXPECT_EQ(tally.fellBack, 2u);
}

TEST(Pipeline, GivesTheGeneralAllocatorAProgramThatFillsRegistersInABranch)
{
    // A fill, a scratch read that writes whole registers whichever lanes run, in the first arm of a conditional landed
    // on registers where the lanes waiting at the second arm held a value that they read there. Intervals do not see
    // those lanes, so the run gives such programs to the general allocator.
    SPressureTally tally;
    for (const uint32_t index : {909u, 1097u})
        AllocateByPressure(index, index % 3 == 2, tally);
    EXPECT_EQ(tally.fellBack, 2u);
}

TEST(Pipeline, GivesTheGeneralAllocatorMergesThatTheirSlotsCannotServe)
{
    // Program 98333: both arms of a conditional saved a value at their ends, and the merge after it took registers; its
    // copies read the slot numbers as registers (the saved value came from r0..r7). Program 83589: a merge of a saved
    // value that is still read after the merge shares its slot with it, and the other arm saves the merge's own value
    // over it. Neither can be mended at the merge, where only some lanes arrive: such programs go to the general allocator.
    SPressureTally tally;
    for (const uint32_t index : {98333u, 83589u})
        AllocateByPressure(index, index % 3 == 2, tally);
    EXPECT_EQ(tally.fellBack, 2u);
}

/// What a rolled-back pressure-driven allocation must leave as it found it: every instruction with all its operand fields
/// in block order, the def-use chains of the program's registers by instruction index, and the register map's fields.
struct SProgramState
{
    std::string text;
    std::vector<SIROperand> operands;
    /// For each register, the indices of the instructions that define it and of those that read it.
    std::vector<std::vector<uint32_t>> definitions;
    std::vector<std::vector<uint32_t>> uses;
    std::string map;

    bool operator==(const SProgramState&) const = default;
};

/// The register map's fields but those that the run changes for good: the payload laid out again moves the base and
/// numbers the header register, and the values that the run split keep their numbers.
std::string DescribeRegisterMap(const COptimizer& optimizer)
{
    CRegisterMap& map = optimizer.RegisterMap();
    std::ostringstream fields;
    fields << "files " << map.GetFile1Count() << " " << map.GetFile2Count() << " " << map.GetFile3Count() << " arrays "
           << map.GetArrayCount() << " rows " << map.GetRowCount() << " instances " << map.GetInstanceCount() << " bound "
           << map.GetBoundRegisterCount() << " owner " << map.Owner() << " declarations " << map.Declarations()
           << " binding limit " << map.GetBindingTableLimit() << " second cached " << map.IsCachedRegister2Numbered()
           << " reserved range " << map.GetReservedRangeStart() << " header block " << map.IsHeaderBlockRequested() << " extra "
           << map.GetExtraRegisterCount() << " pushed " << map.GetPushedConstantBase() << " payload " << map.GetPayloadSize()
           << " reserved block " << map.GetReservedBlockStart() << "+" << map.GetReservedBlockCount() << " memory "
           << map.MemoryLayout().registerBase << " " << map.MemoryLayout().second << " " << map.MemoryLayout().arrayArea << " "
           << map.MemoryLayout().fourth << " spill slots " << map.GetSpillSlotCount() << " geometry record "
           << map.HasGeometryBindingRecord() << " pooled " << map.PooledConstants().first << "+" << map.PooledConstants().count;
    for (uint32_t array = 0; array < map.GetArrayCount(); ++array)
        fields << " array " << map.GetArrayElementCount(array) << "@" << map.GetArrayMemorySlot(array);
    uint32_t last = 0;
    fields << " last slot " << map.FindLastDeclaredSlot(last) << ":" << last;
    CArray<SPinnedValue> pinned;
    EXPECT_TRUE(map.CollectPinnedValues(pinned).Succeeded());
    for (const SPinnedValue& value : pinned)
        fields << " pinned " << value.name << "=" << value.number;
    fields << " input reads ";
    for (uint32_t bit = 0; bit < map.InputReads().Size(); ++bit)
        fields << map.InputReads().Test(bit);
    return fields.str();
}

/// Whether the rollback left `instruction` as a copy into or out of a register of the run, from `firstAdded` on.
bool IsRunCopy(const CIRInstruction& instruction, uint32_t firstAdded)
{
    return IsAnyOf(instruction.Opcode(), IR_OPCODE::COPY, IR_OPCODE::COPY_FLAG) &&
           std::max(instruction.Destination(0).Register(), instruction.Source(0).Register()) >= firstAdded;
}

/// The program's state. Registers from `firstAdded` on are the run's: the copies between one of them and another, which the
/// rollback leaves in place of what the run inserted and after the merges that it renamed, are left out, and each of the
/// run's registers is read as the register that it was copied from or into.
SProgramState CaptureProgramState(const COptimizer& optimizer, uint32_t firstAdded = UINT32_MAX)
{
    std::vector<CBasicBlock*> blocks;
    for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
    {
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            blocks.push_back(block.Get());
    }
    std::map<uint32_t, uint32_t> renamed;
    for (const CBasicBlock* block : blocks)
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (!IsRunCopy(instruction, firstAdded))
                continue;
            const uint32_t destination = instruction.Destination(0).Register();
            const uint32_t source = instruction.Source(0).Register();
            if (destination >= firstAdded)
                renamed.emplace(destination, source);
            else
                renamed.emplace(source, destination);
        }
    }
    const auto original = [&](uint32_t number) {
        for (auto found = renamed.find(number); number >= firstAdded && found != renamed.end(); found = renamed.find(number))
            number = found->second;
        return number;
    };
    // A merge of the run's that joins one value on every way is that value.
    std::set<const CIRInstruction*> oneValueMerges;
    for (bool isRenaming = true; isRenaming;)
    {
        isRenaming = false;
        for (const CBasicBlock* block : blocks)
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                const uint32_t destination = instruction.GetDestinationSlotCount() ? instruction.Destination(0).Register() : 0;
                if (instruction.Opcode() != IR_OPCODE::PHI || destination < firstAdded || renamed.contains(destination))
                    continue;
                bool isOneValue = true;
                for (uint32_t slot = 1; slot < instruction.GetSourceSlotCount(); ++slot)
                    isOneValue =
                        isOneValue && original(instruction.Source(slot).Register()) == original(instruction.Source(0).Register());
                if (isOneValue)
                {
                    renamed.emplace(destination, original(instruction.Source(0).Register()));
                    oneValueMerges.insert(&instruction);
                    isRenaming = true;
                }
            }
        }
    }
    std::vector<const CIRInstruction*> order;
    SProgramState state;
    for (const CBasicBlock* block : blocks)
    {
        state.text += "block " + std::to_string(block->Id()) + "\n";
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (IsRunCopy(instruction, firstAdded) || oneValueMerges.contains(&instruction))
                continue;
            order.push_back(&instruction);
            std::string line = PrintInstruction(instruction);
            for (const auto& [added, source] : renamed)
            {
                const std::string from = "r" + std::to_string(added);
                const std::string to = "r" + std::to_string(original(added));
                for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at))
                {
                    const bool isWhole = at + from.size() == line.size() || !std::isdigit(line[at + from.size()]);
                    if (isWhole)
                        line.replace(at, from.size(), to);
                    at += isWhole ? to.size() : from.size();
                }
            }
            state.text += line + "\n";
            std::vector<SIROperand> operands;
            for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
                operands.push_back(instruction.Destination(slot));
            for (uint32_t slot = 0; slot < instruction.GetSourceSlotCount(); ++slot)
                operands.push_back(instruction.Source(slot));
            for (SIROperand& operand : operands)
            {
                if (operand.IsPresent() && !operand.IsImmediate())
                    operand.SetRegister(original(operand.Register()));
                state.operands.push_back(operand);
            }
        }
    }
    const auto indexOf = [&](const CIRInstruction* instruction) {
        return static_cast<uint32_t>(std::find(order.begin(), order.end(), instruction) - order.begin());
    };
    // A register of the run counts as the one it stands for: its definitions and uses are that register's.
    const CDefUseChains& chains = optimizer.Chains();
    const uint32_t count = std::min(chains.GetRegisterCount(), firstAdded);
    state.definitions.resize(count);
    state.uses.resize(count);
    for (uint32_t number = 0; number < chains.GetRegisterCount(); ++number)
    {
        const uint32_t standsFor = original(number);
        if (standsFor >= count)
            continue;
        if (const CIRInstruction* definition = chains.GetDefinition(number); definition && indexOf(definition) < order.size())
            state.definitions[standsFor].push_back(indexOf(definition));
        for (const CIRInstruction& user : chains.BeginUses(number))
        {
            if (indexOf(&user) < order.size())
                state.uses[standsFor].push_back(indexOf(&user));
        }
    }
    for (std::vector<uint32_t>& indices : state.definitions)
        std::sort(indices.begin(), indices.end());
    for (std::vector<uint32_t>& indices : state.uses)
        std::sort(indices.begin(), indices.end());
    state.map = DescribeRegisterMap(optimizer);
    return state;
}

/// Captures the program as the pressure-driven allocator finds it and as the general allocator finds it after a give-up.
class CRollbackWatch final : public CPipelineWatcher
{
public:
    explicit CRollbackWatch(const COptimizer& optimizer) : m_optimizer(optimizer) {}

    void WatchStep(PIPELINE_STEP step) override
    {
        const CRegisterMap& map = m_optimizer.RegisterMap();
        if (step == PIPELINE_STEP::PRESSURE_DRIVEN_ALLOCATION)
        {
            firstAdded = map.GetBase() + map.GetAddedRegisterCount();
            before = CaptureProgramState(m_optimizer);
        }
        else if (step == PIPELINE_STEP::GENERAL_ALLOCATION && before)
            after = CaptureProgramState(m_optimizer, firstAdded);
    }

    std::optional<SProgramState> before;
    std::optional<SProgramState> after;
    uint32_t firstAdded = 0;

private:
    const COptimizer& m_optimizer;
};

/// One random loop-free pixel program of the pressure-driven allocator that it gives up on: after the rollback the general
/// allocator finds the program and the register map as the pressure-driven one found them.
void RollBackAllocationByPressure(uint32_t index, bool hasNoMaskWrites)
{
    SPressureProgram program(index, hasNoMaskWrites);
    SCOPED_TRACE(testing::Message() << "program " << index << ": " << program.random.MainText());
    ASSERT_TRUE(program.Create().Succeeded());
    COptimizer* const optimizer = program.optimizer.Get();
    CRollbackWatch watch(*optimizer);
    optimizer->SetWatcher(&watch);
    const SPipelineArguments arguments = RandomAllocationArguments(program.budget, program.width);
    SOptimizerResult result;
    ASSERT_TRUE(TARN::Test::Succeeds([&] { return optimizer->Run(arguments, result); }));
    ASSERT_TRUE(watch.before && watch.after) << "the pressure-driven allocator did not give up";
    EXPECT_EQ(watch.after->text, watch.before->text);
    EXPECT_EQ(watch.after->map, watch.before->map);
    EXPECT_TRUE(watch.after->operands == watch.before->operands);
    EXPECT_EQ(watch.after->definitions, watch.before->definitions);
    EXPECT_EQ(watch.after->uses, watch.before->uses);
}

TEST(Pipeline, ARolledBackAllocationByPressureLeavesTheProgramAndTheRegisterMapAsTheyWereButForItsCopies)
{
    // One program for each way of giving up that these programs reach: a value written regardless of the mask before a
    // branch (209, 389), a fill in a branch (909, 1097), merges whose slots cannot serve them (98333, 83589). The rollback
    // keeps the registers that the run split off, the copies between them and the merges of one value; read through
    // those, every instruction, operand, chain and field of the map is as before.
    for (const uint32_t index : {209u, 389u, 909u, 1097u, 98333u, 83589u})
        RollBackAllocationByPressure(index, index % 3 == 2);
}

TEST(Pipeline, AllocatesRandomProgramsAsTheCheckerAccepts)
{
    AllocateRandomPrograms(false);
}

TEST(Pipeline, AllocatesRandomProgramsWithNarrowViewsAsTheCheckerAccepts)
{
    AllocateRandomPrograms(true);
}

TEST(Pipeline, KeepsWordsWrittenRegardlessOfTheMaskFromWhatAnArmWritesAWordADword)
{
    // Program 15499: a value written in words regardless of the mask before a conditional is read in the second arm only;
    // the first arm wrote a value of one lane a dword over its register, and so over the words of the lanes that wait for
    // the second arm. Programs 455 and 1415: an arm writes words where values live that the lanes waiting elsewhere make
    // only after it has run (in the other arm's loop, or after a later branch); those may share registers.
    for (const uint32_t index : {455u, 1415u, 15499u})
        AllocateRandomProgram(index, true);
}

/// A small pixel program through the IR builder: a chain of arithmetic and a value that nothing reads.
ErrorCode BuildSmallProgram(CIRInstructionList& instructions, const PLATFORM_STR& platform)
{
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
        CTestTranslator::CBuild build;
        const char* text;
        uint32_t budget;
        /// The step that allocates.
        const char* allocation;
        bool byPressure = false;
    };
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
        bool runsPipeline = false;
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
            SPipelineArguments arguments = ArgumentsOf(g_cPipelineCases[0]);
            arguments.mode = PIPELINE_MODE::ALLOCATE_ANYWAY;
            arguments.budget = refusal.budget;
            if (refusal.byPressure)
                arguments.stage = SHADER_TYPE::PIXEL;
            const ErrorCode status = optimizer->Run(arguments, result, &report);
            EXPECT_TRUE(status.Succeeded() || status.IsOutOfMemory()) << status.word;
            if (status.Succeeded())
            {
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
        const uint64_t creation = countAttempts();
        runsPipeline = true;
        EXPECT_GT(countAttempts(), creation);
        TARN::Test::FailEachAllocationInTurn(compile);
    }
}

} // namespace
} // namespace TARN
