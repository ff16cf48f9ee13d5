// The optimizer's pipeline run on small programs: the cases with the steps that they run, and the random programs of the
// allocators.
#pragma once

#include "compiler/target/client.h"
#include "optimizer/analysis/liveness/block_liveness.h"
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

// A row gives its fields by position, so a field that is added or moved here has to be matched in
// the table rows below. CPipelineFixture turns program, client, options and features into an
// optimizer; ArgumentsOf turns stage, width, switches and mode into the arguments of the run.
struct SPipelineCase
{
    // Free text with spaces and commas, so it cannot serve as a GoogleTest parameter name, which
    // admits only letters, digits and underscores.
    const char* name;
    const char* program;
    SHADER_TYPE stage;
    // Lanes per thread; the vec4 rows give 0. The width of the translator is a separate argument
    // of CPipelineFixture, so it need not be equal to this one.
    uint32_t simdWidth;
    bool isVec4;
    CLIENT client;
    // Set to 1 on top of what CreateTestOptimizer leaves. The arrays behind both lists live as
    // long as the static table, so a copied row such as that of OverBudgetCase may go on pointing
    // at them.
    std::initializer_list<OPTION> options;
    std::initializer_list<PROGRAM_FEATURE> features;
    // These win over an option: the SIMD16 continuation row sets SINK_INSTRUCTIONS and .sinking
    // together, and its list has no sinking step.
    SPassDisableSwitches switches;
    PIPELINE_MODE mode;
    // Create then calls ContinueWith, and at 16 lanes first does a complete 8-lane run, whose
    // steps are not part of the list below.
    bool isContinuation;
    /// The steps that run, in order; "!" marks a step that failed.
    const char* steps;
};

// Writes the steps in the form of SPipelineCase::steps, so that the two can be compared as
// strings. If COMPUTE_DOMINATORS goes through and LIVENESS fails, the text is "COMPUTE_DOMINATORS
// LIVENESS!". An outcome other than FAILED adds no mark, and a report without steps gives an empty
// string.
inline std::string ListSteps(const SPipelineReport& report)
{
    std::ostringstream text;
    for (const SStepRecord& record : report.steps)
    {
        // The write position is 0 until the first name is in, so the space goes between names and
        // never in front; a leading space would break the comparison.
        text << (text.tellp() > 0 ? " " : "") << GetPipelineStepName(record.step)
             << (record.outcome == STEP_OUTCOME::FAILED ? "!" : "");
    }
    return text.str();
}

// Worked out from the gates by hand. Every program starts with the features cleared and then only those listed raised, so
// that what the instructions happen to raise does not decide.
inline const SPipelineCase g_cPipelineCases[] = {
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

// Owns what one pipeline run needs. Create has to succeed before the optimizer is used, since
// until then the map and the optimizer are null.
class CPipelineFixture
{
public:
    // Only puts the parts together and hands over the program text; the work that can fail is left
    // to Create, because a constructor has no ErrorCode to return.
    explicit CPipelineFixture(const SPipelineCase& test, uint32_t translatorWidth)
        : translator(target, translatorWidth, test.isVec4)
    {
        translator.text = test.program;
    }

    // Brings the optimizer to the point where the caller's own Run gives the steps of the row. A
    // plain row needs only options and features. A continuation at 8 lanes is also told to
    // continue, but starts with no earlier run. A continuation at 16 lanes gets its 8-lane run
    // here, so that the caller's run is the second one.
    ErrorCode Create(const SPipelineCase& test)
    {
        // Fills map and optimizer, which the lines below dereference, so a failure has to return
        // at once.
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
        optimizer->SetClient(test.client);
        for (const OPTION option : test.options)
            optimizer->Options().Set(option, 1);
        // Clearing comes before setting; the other way round the features of the row would be
        // lost.
        optimizer->Features().ClearAll();
        for (const PROGRAM_FEATURE feature : test.features)
            optimizer->Features().Set(feature);
        if (!test.isContinuation)
            return ErrorCode::Ok();
        // As the pixel driver does with an optimizer that it keeps for the 16-lane compile.
        optimizer->SetBuildsSimd16FromSimd8();
        // Needed at both widths. In the 8-lane row it makes SIMD16_REBUILD appear after the first
        // half of the steps.
        optimizer->ContinueWith(translator, *map);
        // The 8-lane continuation row lists the first half itself, so a run made here would use up
        // what that test is there to see.
        if (test.simdWidth != 16)
            return ErrorCode::Ok();
        // The 16-lane run rebuilds from what the 8-lane run before it kept.
        SOptimizerResult result;
        // Mode and switches are left at their defaults, so the switches of the row act on the
        // caller's run alone. The result is dropped, but a failure is passed on, since without
        // this run the 16-lane one has nothing to rebuild from.
        TARN_TRY(optimizer->Run({.budget = 128, .stage = test.stage, .simdWidth = 8}, result));
        optimizer->ContinueWith(translator, *map);
        // The 8-lane run may have raised or cleared features of its own. They are put back to
        // those of the row, so that the gates of the second run see the same start as in the other
        // rows. The options set above stay as they are.
        optimizer->Features().ClearAll();
        for (const PROGRAM_FEATURE feature : test.features)
            optimizer->Features().Set(feature);
        return ErrorCode::Ok();
    }

    // Declared first because the translator is constructed from it. Members are destroyed in
    // reverse order, so the optimizer and the map let go before the translator and the target end.
    CTestTarget target;
    CTestTranslator translator;
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
};

// Client, options and features are missing here on purpose: the fixture has already set them on
// the optimizer. The budget is the same 128 that the fixture gives its preparatory 8-lane run.
inline SPipelineArguments ArgumentsOf(const SPipelineCase& test)
{
    // The drivers give the flag file two registers or more.
    return {.mode = test.mode,
            .switches = test.switches,
            .budget = 128,
            .allocatorParameter = 2,
            .stage = test.stage,
            .simdWidth = test.simdWidth};
}

/// Six values live at once, in a budget of four registers of which the thread header takes one: it fits only with spill
/// code.
inline SPipelineCase OverBudgetCase()
{
    // Builds on the first row for its plain pixel stage, 8 lanes, empty option list and
    // STOP_OVER_BUDGET, so putting another row first changes this case too. Name and steps are
    // copied along and still speak of the first row.
    SPipelineCase test = g_cPipelineCases[0];
    // The six definitions stand before the first store, so six values are live there, and the
    // stores bring that down to 4, 2 and 0. With each store right after its two definitions, no
    // more than two would be live at once.
    test.program = "r1 = ; r2 = ; r3 = ; r4 = ; r5 = ; r6 = ; store r1 r2 ; store r3 r4 ; store r5 r6";
    return test;
}
// ArgumentsOf always gives 128, so a test of OverBudgetCase has to put this number into the budget
// itself.
constexpr uint32_t g_cTightBudget = 4;

// Sums over the blocks of all functions, so spill code counts wherever it was placed; two writes
// and three reads give 5. The flow graph of each function record is dereferenced directly and has
// to exist.
inline uint32_t CountScratchAccesses(const COptimizer& optimizer)
{
    uint32_t count = 0;
    for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
    {
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
        {
            // The condition adds 0 or 1, so an instruction that both reads and writes scratch
            // would count once.
            for (const CIRInstruction& instruction : block->Instructions())
                count += instruction.IsScratchWrite() || instruction.IsScratchRead();
        }
    }
    return count;
}

/// Keeps the program as the last pass before allocation leaves it, for the checker to compare with the allocation.
class CAllocationWatch final : public CPipelineWatcher
{
public:
    // Keeps a reference to the optimizer, which therefore has to outlive the watch. The options
    // are stored because the reader that takes them is made only in the middle of the run.
    CAllocationWatch(const COptimizer& optimizer, TARN::Test::SIRReadingOptions options)
        : m_optimizer(optimizer), m_options(std::move(options))
    {
    }

    /// The program as the first allocation step finds it, or as the chains stop being kept right before allocation.
    void WatchStep(PIPELINE_STEP step) override
    {
        using enum PIPELINE_STEP;
        // The first of these steps wins, and the check of reader keeps it so. In the pipeline rows
        // STOP_DEF_USE_TRACKING comes first and the allocation step after it finds the reader
        // already made. Without the check, a second allocation step would replace the snapshot
        // with a program that the first one may have changed.
        if (!reader &&
            IsAnyOf(step, STOP_DEF_USE_TRACKING, PRESSURE_DRIVEN_ALLOCATION, SINGLE_BLOCK_ALLOCATION, GENERAL_ALLOCATION))
            reader = std::make_unique<TARN::Test::CIRAllocationReader>(Blocks(), m_options);
    }

    // Collects the blocks afresh at each call, by function and then by block order, since passes
    // may change the graphs. The pointers own nothing and hold only while the flow graphs keep
    // these blocks.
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

    // Null until the first watched step, and still null after a run that ends before it, as one
    // stopped at CHECK_BUDGET does; test it before use.
    std::unique_ptr<TARN::Test::CIRAllocationReader> reader;

private:
    const COptimizer& m_optimizer;
    TARN::Test::SIRReadingOptions m_options;
};

/// The whole pipeline on a random pixel program within `budget`, allocating even where the budget is not met.
inline SPipelineArguments RandomAllocationArguments(uint32_t budget, uint32_t width)
{
    // Spill code arises only if allocation goes on with too few registers, so STOP_OVER_BUDGET
    // would end the very runs that matter here. The switches stay at their defaults.
    return {.mode = PIPELINE_MODE::ALLOCATE_ANYWAY,
            .budget = budget,
            .allocatorParameter = 2,
            .stage = SHADER_TYPE::PIXEL,
            .simdWidth = width};
}

// The counters add up over many programs, so one tally has to live across the whole loop and not
// be made anew for each program.
struct SPressureTally
{
    uint32_t spilling = 0;
    uint32_t fellBack = 0;
    uint32_t byPressure = 0;
    /// By width, 8, 16 and 32 lanes: the programs and those of them that spill.
    uint32_t programsAtWidth[3] = {};
    // Slot i stands for 8 << i lanes, with the i that index % 3 gives in PressureProgramShape:
    // program 7 has 7 % 3 = 1, so it belongs to slot 1, 16 lanes.
    uint32_t spillingAtWidth[3] = {};
};

/// The shape of the pressure-driven allocator's random program `index`, at 8, 16 or 32 lanes by turns.
inline TARN::Test::SRandomProgramShape PressureProgramShape(uint32_t index, bool hasNoMaskWrites)
{
    // The index alone decides everything but hasNoMaskWrites, so a failing program can be made
    // again from its number. Index 7 gives seed 5007, 16 lanes, 17 statements, 9 live values,
    // branches and no wide values. Statements run from 10 to 39 and live values from 2 to 15.
    // Widths repeat every 3 programs and the mix of branches and wide values every 4, so any 12 in
    // a row pair each width with each mix.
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

// Registers for program `index`, scaled with its width because a value of more lanes fills more
// registers. The result lies between 14 and 128, so some programs are tight and others have room.
inline uint32_t PressureProgramBudget(uint32_t index)
{
    // Index 7 gives 49 % 30 = 19, so 33 registers at 8 lanes, doubled to 66 for its 16 lanes.
    // Index 8 gives 40, times 4 for 32 lanes is 160, and the cap makes it 128. The width has to
    // follow the same index % 3 as the shape, or budget and program no longer fit together.
    return std::min(128u, (14 + index * 7 % 30) * (8u << (index % 3)) / 8);
}

/// The pressure-driven allocator's random program `index` and an optimizer made for it with that allocator on.
struct SPressureProgram
{
    // The callback stored below captures this, so the object has to stay where it was constructed:
    // the translator of a copy would still call into the first object.
    SPressureProgram(uint32_t index, bool hasNoMaskWrites)
        : width(8u << (index % 3)), random(PressureProgramShape(index, hasNoMaskWrites)), budget(PressureProgramBudget(index))
    {
        // Parses the text anew at each call into the list that it is given, so nothing parsed is
        // kept in this struct. A parse error goes back to the caller of the callback.
        translator.build = [this](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
            TARN_TRY(ParseIRInstructions(random.MainText(), instructions.Pool(), platform, instructions));
            // Runs once the whole text is parsed, since Shape works on finished instructions.
            for (CIRInstruction& instruction : instructions)
                random.Shape(instruction);
            return ErrorCode::Ok();
        };
    }

    // Has to succeed before the optimizer is used. Features are left alone here, unlike in
    // CPipelineFixture::Create, so the gates go by what the program itself raises. The caller
    // still has to pass budget and width to the run, for instance through
    // RandomAllocationArguments.
    ErrorCode Create()
    {
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer, 4096));
        optimizer->Options().Set(OPTION::USE_PRESSURE_ALLOCATOR, 1);
        optimizer->Options().Set(OPTION::RUN_STRUCTURAL_ANALYSIS, 1);
        return ErrorCode::Ok();
    }

    // Has to stay above the translator, whose initializer reads it; members are initialized in the
    // order of their declaration, whatever the constructor's list says.
    const uint32_t width;
    // The build callback reads its text and shapes instructions through it, so it has to live as
    // long as the translator may be asked to build.
    const TARN::Test::CRandomAllocationProgram random;
    const uint32_t budget;
    CTestTarget target;
    // Gets its width from the member above, so that translator and random program agree on the
    // lanes; the last argument turns the vec4 path off.
    CTestTranslator translator{target, width, false};
    CRefPtr<CSimdRegisterMap> map;
    // Null until Create. Declared last, so it is released before the map, the translator and the
    // target.
    CRefPtr<COptimizer> optimizer;
};

} // namespace TARN
