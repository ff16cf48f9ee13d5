// The optimizer's pipeline as a table: one row a step, in the order in which they run, each with the gate that opens it and
// the arguments that its pass gets. Nothing loops: options, program features, stage, path, width, client and generation
// decide which rows run, at fixed places.
//
// A gate opens when every one of its tests holds: the path, the stage, all of `allOptions` on and at least one of
// `anyOptions` (when it names any), all of `allFeatures` raised, at least one of `anyFeatures`, none of `noFeatures`, all
// of `allConditions` and none of `noConditions`. Conditions are the facts of the run that are neither options nor program
// features: derived values worked out when the run starts, and what earlier steps reported.
//
// Options here are those of the run: the shader's, less what the disable switches and earlier steps turned off.
#pragma once

#include "compiler/target/option_list.h"
#include "compiler/target/program_features.h"

#include <tarn/shader_type.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace TARN
{

/// What a row does. A pass that runs at several places has one enumerator, named for what the pass does.
enum class PIPELINE_STEP : uint32_t
{
    // Analyses and the optimizer's own steps
    COMPUTE_DOMINATORS,
    STRUCTURAL_ANALYSIS,
    LIVENESS,
    CLEAN_UP,
    START_DEF_USE_TRACKING,
    STOP_DEF_USE_TRACKING,
    PREPARE_INTERFACE_BRANCHES,
    TURN_OFF_CODE_MOTION,
    REBUILD_FLOW_GRAPHS,
    RELEASE_FUNCTION_OBJECTS,
    CHOOSE_THREAD_LAYOUT,
    CLEAR_PROGRAM_FEATURES,
    RECORD_PIXEL_INPUT_READS,
    MARK_SEND_GROUPS,

    // Passes
    SSA_CONSTRUCTION,
    CALL_MOVE_WIDENING,
    PHI_PRUNING,
    PIXEL_MESSAGE_INSERTION,
    FEATURE_FLAGS,
    DEAD_CHANNELS,
    TYPE_INFERENCE,
    OPERAND_VIEWS_DIRECT,
    OPERAND_VIEWS,
    PARTIAL_WRITE_CHAINS,
    MOVE_FOLDING,
    COPY_PROPAGATION,
    VIEW_FOLDING,
    INTEGER_NARROWING,
    PAIR_JOIN,
    PEEPHOLE,
    READ_COALESCING,
    UNUSED_CARRY,
    CONSTANT_PROPAGATION,
    DEAD_BRANCH_REGIONS,
    DWORD_ALIGNMENT,
    FIXED_REGISTER_VERSIONS,
    REDUNDANCY_ELIMINATION,
    INTERPOLATION_SINKING,
    THREAD_LAYOUT_CENSUS,
    DIVERGENCE_STAMPS,
    UNIFORM_VALUES,
    READ_COMBINING,
    MEMORY_ACCESS_EXPANSION,
    TARGET_EXPANSION,
    UNREACHABLE_CODE,
    SIMD16_REBUILD,
    ACCESS_MERGING,
    CONSTANT_READ_MERGE,
    VEC4_LOAD_GATHERING,
    ALU_HALVING,
    MEASURE_DEMAND,
    IMMEDIATE_POOLING,
    INSTRUCTION_SINKING,
    LOOP_HOISTING,
    REMEASURE_DEMAND,
    SAMPLER_HOIST,
    SAMPLER_SPLIT_CLUSTERING,
    COMPARE_FOLDING,
    ACCUMULATOR_CHAINING,
    SIMD16_LEGALIZATION,

    // Register budget and allocation
    CHOOSE_PRESSURE_ALLOCATOR,
    PHI_LOWERING,
    CHOOSE_SINGLE_BLOCK_ALLOCATOR,
    PRESSURE_SCHEDULING,
    MEASURE_FINAL_DEMAND,
    CHECK_BUDGET,
    SIMD32_PROFITABILITY,
    LIMIT_TYPE_HISTORY,
    STOP_OVER_BUDGET,
    OUTPUT_MASKS,
    BINDING_TABLE_LIMIT,
    REDUNDANT_TARGET_WRITES,
    PRIVATE_MEMORY_PROMOTION,
    PRESSURE_DRIVEN_ALLOCATION,
    SINGLE_BLOCK_ALLOCATION,
    CALL_INTERFERENCE,
    GENERAL_ALLOCATION,
    MERGE_PROMOTION_VERDICT,
    JUMP_CLEANUP,
    SCRATCH_TRAFFIC_VERDICT,

    COUNT,
};

/// For reports and tests.
std::string_view GetPipelineStepName(PIPELINE_STEP step);

/// Facts of a run that gate steps besides options and program features.
enum class CONDITION : uint32_t
{
    // Worked out when the run starts
    FIRST_HALF,        ///< not a continuation at SIMD16, which skips the first half
    SIMD16_FROM_SIMD8, ///< the pixel driver builds its 16-lane program from this 8-lane compile, or continues one
    SKIP_FIRST_HALF,   ///< a continuation at SIMD16
    ONE_BLOCK,         ///< one function of one block
    MULTIPLE_FUNCTIONS,
    SINGLE_FUNCTION,
    SINGLE_FUNCTION_WITHOUT_OVERLAYS, ///< at most one function and no function of the fourth list
    MORE_THAN_ONE_BLOCK_OR_FUNCTION,
    OPENCL,
    D3D12,
    FAMILY_LOOM_D,
    PRODUCT_RIQ_OR_WYN,
    SIMD_WIDTH_ABOVE_16,
    SIMD_WIDTH_AT_MOST_16,
    SIMD_WIDTH_BELOW_32,
    TRANSLATOR_WIDTH_ABOVE_8,
    TRANSLATOR_WIDTH_8_OR_16,
    RECORD_PASS_WORKAROUND,
    PIXEL_MESSAGES_REQUESTED, ///< the pixel stage parameters ask for the pixel message
    SUBROUTINES_BELOW_SIMD16, ///< the subroutine flag at a width below 16
    DEMAND_MEASUREMENT,       ///< the register demand is measured in this run
    MODE_GIVES_UP,            ///< the driver asked for the give-up verdict

    // Combinations of options, features and values
    CODE_MOTION_GATE,      ///< loop hoisting with loops, or sinking with dominator children
    FIXED_VERSIONS_GATE,   ///< redundancy elimination, or the code motion gate
    ATOMIC_EXPANSION_GATE, ///< uniform atomics expand, and may where the translator keeps the message layout
    POOLING_DEMAND_GATE,   ///< demand below the budget less ten (wrapping), or the shader asks for pooling
    SOME_DIMENSION_MARKED,
    OPENCL_AT_MOST_SIMD16,
    PEEPHOLE_FOUND_OR_WIDE, ///< the second peephole run's flag, or a width above 16

    // Reported by earlier steps
    NUMBERING_CHANGED,
    NUMBERING_FOUND_BRANCHES,
    TARGET_EXPANSION_CHANGED,
    PEEPHOLE_CHANGED,
    PEEPHOLE_FLAG,
    ACCESS_MERGING_FOUND,
    READ_MERGE_REPORTED,
    REGISTER_COUNT_CHANGED,
    CHANGED_SINCE_DEMAND,
    SINKING_OR_HOISTING_REPORTED,
    PRESSURE_ALLOCATOR, ///< the pressure-driven allocator is chosen
    PRESSURE_FELL_BACK, ///< it gave up and the program was rolled back
    SINGLE_BLOCK_ALLOCATOR,
    HEADROOM_SKIP,
    CONTINUES_OVER_BUDGET, ///< a compile over the budget goes on to allocation
    OVER_BUDGET,
    TYPE_HISTORY,  ///< allocators keep the register type history
    PRE_ALLOCATED, ///< the call interference pass has run on this optimizer

    COUNT,
};
static_assert(static_cast<uint32_t>(CONDITION::COUNT) <= 64);

/// The derived values that steps take as arguments.
enum class PIPELINE_VALUE : uint32_t
{
    STAGE,
    SIMD_WIDTH,
    TRANSLATOR_WIDTH,
    IS_VEC4_PATH,
    OPTION_MASK, ///< the float rewrite permissions, one bit each
    SMALL_PIXEL_SHADER,
    SUBROUTINES,
    BUDGET,
    THREE_QUARTER_BUDGET,
    DEMAND,
    GROUPS_SEND_MESSAGES, ///< sends are grouped and sampler messages hoisted
    PROPAGATION_FLAG,     ///< a Direct3D 10 shader of a stage other than hull and compute
    HEADROOM,             ///< the budget less the registers kept free at the width and less the payload, wrapping
};

/// A set of named bits that a constant table can spell as a list.
template <class Enumeration, uint32_t Words>
struct SEnumSet
{
    constexpr SEnumSet() = default;
    constexpr SEnumSet(std::initializer_list<Enumeration> members)
    {
        for (const Enumeration member : members)
            Add(member);
    }
    constexpr void Add(Enumeration member)
    {
        const uint32_t bit = static_cast<uint32_t>(member);
        words[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    constexpr void Remove(Enumeration member)
    {
        const uint32_t bit = static_cast<uint32_t>(member);
        words[bit / 64] &= ~(uint64_t{1} << (bit % 64));
    }
    constexpr bool Contains(Enumeration member) const
    {
        const uint32_t bit = static_cast<uint32_t>(member);
        return (words[bit / 64] >> (bit % 64) & 1) != 0;
    }
    constexpr bool IsEmpty() const
    {
        for (const uint64_t word : words)
        {
            if (word != 0)
                return false;
        }
        return true;
    }
    /// Calls `visit` for every member, in ascending order, until it returns false; true when every call returned true.
    template <class Visit>
    constexpr bool ForEach(Visit visit) const
    {
        for (uint32_t bit = 0; bit < Words * 64; ++bit)
        {
            if ((words[bit / 64] >> (bit % 64) & 1) != 0 && !visit(static_cast<Enumeration>(bit)))
                return false;
        }
        return true;
    }

    uint64_t words[Words] = {};
};

using COptionSet = SEnumSet<OPTION, (g_cOptionCount + 63) / 64>;
using CFeatureSet = SEnumSet<PROGRAM_FEATURE, 1>;
using CConditionSet = SEnumSet<CONDITION, 1>;

enum class IR_PATH : uint8_t
{
    ANY,
    SIMD,
    VEC4,
};

struct SStepGate
{
    IR_PATH path = IR_PATH::ANY;
    std::optional<SHADER_TYPE> stage = {};
    COptionSet allOptions = {};
    COptionSet anyOptions = {};
    CFeatureSet allFeatures = {};
    CFeatureSet anyFeatures = {};
    CFeatureSet noFeatures = {};
    CConditionSet allConditions = {};
    CConditionSet noConditions = {};
};

/// Where an argument of a step comes from.
enum class ARGUMENT_SOURCE : uint8_t
{
    NONE,
    CONSTANT,
    OPTION_VALUE,
    CONDITION, ///< 1 when it holds
    FEATURE,   ///< 1 when it is raised
    VALUE,
};

struct SStepArgument
{
    ARGUMENT_SOURCE source = ARGUMENT_SOURCE::NONE;
    uint32_t index = 0;
};

constexpr SStepArgument Constant(uint32_t value)
{
    return {ARGUMENT_SOURCE::CONSTANT, value};
}
constexpr SStepArgument ValueOf(OPTION option)
{
    return {ARGUMENT_SOURCE::OPTION_VALUE, static_cast<uint32_t>(option)};
}
constexpr SStepArgument Holds(CONDITION condition)
{
    return {ARGUMENT_SOURCE::CONDITION, static_cast<uint32_t>(condition)};
}
constexpr SStepArgument Raised(PROGRAM_FEATURE feature)
{
    return {ARGUMENT_SOURCE::FEATURE, static_cast<uint32_t>(feature)};
}
constexpr SStepArgument ValueOf(PIPELINE_VALUE value)
{
    return {ARGUMENT_SOURCE::VALUE, static_cast<uint32_t>(value)};
}

inline constexpr uint32_t g_cStepArgumentCount = 4;

struct SPipelineStep
{
    PIPELINE_STEP step;
    SStepGate gate = {};
    std::array<SStepArgument, g_cStepArgumentCount> arguments = {};
    /// Runs even after a step failed.
    bool runsAfterFailure = false;
};

/// Every row, in order.
std::span<const SPipelineStep> GetPipelineSteps();

} // namespace TARN
