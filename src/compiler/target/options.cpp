#include "compiler/target/options.h"

#include "compiler/target/feature_keys.h"
#include "compiler/target/target.h"

#include <initializer_list>

namespace TARN
{
namespace
{

using namespace FEATURE_KEY;

constexpr uint32_t g_cBeforeLoomC = LOOM_A | LOOM_B;

template <typename Setting, uint32_t Count>
void Set(SSettingTable<Setting, Count>& table, std::initializer_list<Setting> settings, uint32_t value)
{
    for (const Setting setting : settings)
        table.Set(setting, value);
}

template <typename Setting, uint32_t Count>
void CopyMarked(const SSettingTable<Setting, Count>& values, const SSettingTable<Setting, Count>& marks,
                SSettingTable<Setting, Count>& table)
{
    for (uint32_t index = 0; index < Count; ++index)
    {
        if (marks.values[index] != 0)
            table.values[index] = values.values[index];
    }
}

/// The defaults that are the same for every generation and product.
void SetPortableOptions(SOptionTable& options, const CFeatureKeys& keys)
{
    using enum OPTION;
    Set(options,
        {COALESCE_COPIES, COALESCE_MOVES, COALESCE_RAW_MOVES, COALESCE_SPLITS, COALESCE_COMBINES, COALESCE_ROTATED_ELEMENTS,
         FUSE_PAIR_JOINS, REWRITE_SMALL_PIXEL_SHADERS, SPLIT_BEFORE_SPILLING, REPORT_PRESSURE_PASSES, SINK_INSTRUCTIONS,
         FOLD_MOVES, REMOVE_FALSE_BRANCH_REGIONS, REMATERIALIZE_VALUES, REMOVE_DEAD_CHANNELS, REMOVE_UNREACHABLE_CODE,
         USE_PRESSURE_ALLOCATOR, TRACK_REGISTER_TYPE_HISTORY, RUN_STRUCTURAL_ANALYSIS},
        true);
    Set(options,
        {CHAIN_ACCUMULATOR, UNIFORM_LOADS_AS_BLOCK_READS, MERGE_STRIDED_READS, PRESSURE_ALLOCATOR_SINGLE_BLOCK_ONLY,
         PRESSURE_ALLOCATOR_SIMD8_ONLY, PAIR_NARROW_READS, REJECT_WIDE_FOR_HIGH_DEMAND, REJECT_WIDE_FOR_DENSE_BLOCKS,
         MARK_ALIGNED_LOADS, MARK_ALIGNED_STORES},
        false);
    Set(options,
        {ELIMINATE_REDUNDANCY, COALESCE_CONSTANT_READS_EARLY, COALESCE_CONSTANT_READS_LATE, PROPAGATE_COPIES,
         SCHEDULE_NATIVE_BLOCKS, PROPAGATE_CONSTANTS, HOIST_LOOP_INVARIANTS, ROTATE_REGISTER_SEARCH, RUN_PEEPHOLE,
         PREASSIGN_REGISTER_BANKS, RESERVED_37},
        keys.Not(LEVEL_0));
    Set(options,
        {PROPAGATE_PAIR_MOVES, FOLD_NARROW_VIEWS, MERGE_UNIFORM_READS, FOLD_UNUSED_CARRY, PROMOTE_PRIVATE_MEMORY,
         REJECT_WIDE_FOR_HEAVY_LOOPS, REJECT_WIDE_FOR_MANY_SAMPLERS},
        keys.Only(OPENCL));
    options.Set(HOIST_SAMPLER_MESSAGES, keys.Not(LEVEL_0 | OPENCL));
    options.Set(CLUSTER_SAMPLER_SPLITS, keys.Only(OPENCL) && keys.Not(VERTEX));
    options.Set(SINK_INTERPOLATION, keys.Only(LEVEL_1 | SIMD_PATH | PIXEL));
    options.Set(COALESCE_WITHOUT_TRACKING, keys.Not(COMPUTE));
    options.Set(RESERVED_28, keys.Not(OPENCL) && keys.Only(VERTEX | PIXEL));
    options.Set(CHOOSE_THREAD_LAYOUT, keys.Only(SIMD_PATH | COMPUTE));
    options.Set(GATHER_VEC4_LOADS, keys.Not(LEVEL_0 | SIMD_PATH | PIXEL | COMPUTE));
    options.Set(MARK_ALIGNED_ACCESSES, keys.Only(LEVEL_1 | COMPUTE));
    options.Set(CHAIN_PARTIAL_WRITES, keys.Not(SIMD_PATH | PIXEL | COMPUTE));
    options.Set(FOLD_COMPARES, keys.Only(SIMD_PATH));
    options.Set(SCHEDULE_FOR_PRESSURE, keys.Not(LEVEL_0) && keys.Only(OPENCL));
    options.Set(REMOVE_UNUSED_INPUTS, keys.Only(D3D9 | OPENGL | VERTEX | PIXEL));
    options.Set(LOWER_DYNAMIC_RESOURCE_INDEX, keys.Only(COMPUTE));
    options.Set(READ_COMBINING_MODE, keys.Only(SIMD_PATH) ? 5 : 0);
}

void SetPeepholeOptions(SOptionTable& options, const CFeatureKeys& keys, bool isRefactoringForbidden)
{
    using enum OPTION;
    Set(options,
        {PACK_VEC4_CHANNELS,
         FUSE_EXP_LOG_TO_POWER,
         FORWARD_SAMPLE_TO_TARGET,
         SIMPLIFY_COMPARES,
         REUSE_CONDITION_FLAGS,
         REASSOCIATE_PARALLEL_CHAINS,
         FACTOR_MAD_CHAINS,
         FOLD_RECIPROCAL_OF_ROOT,
         SIMPLIFY_SELECTS,
         FOLD_MIN_MAX_CHAINS,
         CANCEL_MULTIPLY_DIVIDE,
         FUSE_DOT_AND_ADD,
         DROP_ZERO_DOT_CHANNELS,
         RESERVED_108,
         COMPOSE_BIT_FIELD_EXTRACTS,
         FUSE_MAD_TO_LERP,
         SIMPLIFY_LERP,
         SIMPLIFY_LERP_OF_ONE,
         SHIFTED_INSERT_TO_MASK,
         SHIFT_PAIR_TO_MASK,
         REMOVE_SHIFT_AMOUNT_MASK,
         FOLD_PAIR_JOINS,
         NARROW_PAIR_OPERATIONS,
         PROPAGATE_LANE_READS,
         FUSE_ZERO_COMPARE_SELECT,
         FOLD_BROADCAST_OF_PACKED_MOVE,
         FUSE_HOMOGENEOUS_DOT,
         SIMPLIFY_CHANNEL_COMBINES,
         RESERVED_127,
         EXPAND_CONSTANT_POWER,
         FOLD_ADD_OF_SCALED_SELF,
         REGROUP_SHARED_FACTOR},
        true);
    options.Set(MULTIPLY_BY_RECIPROCAL_TO_DIVIDE, false);
    Set(options, {PACK_F16_IMMEDIATES, CONVERT_TO_RAW_MOVES}, keys.Not(LEVEL_0));
    Set(options, {DISTRIBUTE_SHIFT_OVER_ADD, FOLD_ADD_CONSTANT_CHAINS}, keys.Only(OPENCL));
    Set(options, {IGNORE_SIGNED_ZEROS, ASSUME_FINITE_MATH, ALLOW_UNSAFE_MATH, DIVIDE_BY_RECIPROCAL, FUSE_MAD},
        keys.Not(OPENCL) && !isRefactoringForbidden);
    options.Set(SUBTRACT_FRACTION_TO_FLOOR, keys.Only(SIMD_PATH) && !isRefactoringForbidden);

    if (keys.Only(LOOM_C | LOOM_D))
        Set(options,
            {FOLD_SUBREGISTER_MOVES, TYPE_SPLIT_READ_MOVES, FUSE_ROUNDING_AVERAGE, SKIP_INTERMEDIATE_CONVERSION,
             COLLAPSE_SUBREGISTER_ROUND_TRIP, FORWARD_HALF_COMBINES, NARROW_SATURATING_PRODUCER, FORWARD_BYTE_CONVERSION_SOURCE,
             FORWARD_HALF_SOURCE, NARROW_INTEGER_RESULTS},
            keys.Only(OPENCL));
    if (keys.Not(LEVEL_0))
    {
        options.Set(POWER_EXPANSION_MAX_COST, keys.Only(LOOM_A) ? 1 : keys.Only(LOOM_B) ? 3 : 4);
        Set(options, {POWER_EXPANSION_SQRT_COST, POWER_EXPANSION_RCP_COST}, keys.Only(LOOM_A) ? 1 : keys.Only(LOOM_B) ? 2 : 4);
    }
}

void SetHardwareOptions(SOptionTable& options, const CFeatureKeys& keys, const CTarget& target)
{
    using enum OPTION;
    const bool isLoomCOrLater = keys.Not(g_cBeforeLoomC);
    const bool mergesAccesses = keys.Only(isLoomCOrLater ? SIMD_PATH : LEVEL_1 | SIMD_PATH | PIXEL | COMPUTE);
    const uint32_t stagesWithoutIndirectCoalescing = keys.Only(LOOM_C) ? HULL | COMPUTE : keys.Only(LOOM_D) ? COMPUTE : 0u;

    options.Set(COALESCE_INDIRECT_READS, keys.Not(LEVEL_0 | stagesWithoutIndirectCoalescing));
    options.Set(GROUP_SENDS, keys.Only(LOOM_B | SIMD_PATH | COMPUTE));
    Set(options, {MERGE_CONSTANT_OFFSET_READS, HALVE_WIDE_ALU, MERGE_READS, MERGE_WRITES}, mergesAccesses);
    Set(options, {SCALARIZE_UNIFORM_VALUES, CLASSIFY_DIVERGENT_UNIFORMS},
        keys.Only(SIMD_PATH) && (isLoomCOrLater || keys.Only(PIXEL | COMPUTE)));
    options.Set(POOL_IMMEDIATES, !isLoomCOrLater || keys.Not(COMPUTE));
    options.Set(POOL_OPERAND_IMMEDIATES, !isLoomCOrLater);
    options.Set(PACK_INPUT_CHANNELS, keys.Only(LOOM_D | SIMD_PATH | VERTEX) && keys.Not(OPENCL));
    options.Set(DROP_UNUSED_ATOMIC_RESULT, keys.Not(LOOM_D));
    options.Set(REPACK_PIXEL_PAYLOAD, isLoomCOrLater);

    if (options.IsOn(POOL_IMMEDIATES))
        options.Set(IMMEDIATE_POOL_THRESHOLD, 5);
    if (isLoomCOrLater)
        Set(options, {NARROW_I64_OPERATIONS, NARROW_ZERO_HIGH_HALF, NARROW_BY_HALF_USE, SPLIT_REGISTER_PAIRS}, keys.Only(OPENCL));
    if (keys.Not(LOOM_A))
        options.Set(NARROW_TO_BYTES, keys.Only(OPENCL));
    if (keys.Only(LOOM_D | NEWEST_CORE))
        options.Set(MARK_SEND_PAYLOAD_REUSE, true);
    if (isLoomCOrLater && keys.Only(OPENCL))
        options.Set(CLEAN_UP_JUMPS, true);
    if (keys.Only(NEWEST_CORE | OPENCL))
        options.Set(CLEAN_UP_JUMPS_ALT, false);
    if (target.Has(WORKAROUND::FORCE_UNIFORM_ATOMIC_EXPANSION))
        options.Set(FORCE_UNIFORM_ATOMIC_EXPANSION, keys.Not(D3D12));
    if (target.Has(WORKAROUND::EXPAND_UNIFORM_ATOMICS))
        options.Set(EXPAND_UNIFORM_ATOMICS, mergesAccesses);
    if (target.GetProductFamily() == PRODUCT_FAMILY::ZUL || target.GetProductFamily() == PRODUCT_FAMILY::JOV)
        options.Set(MARK_MOSTLY_I64_PROGRAMS, keys.Only(OPENCL));
}

} // namespace

void SStageOverrides::Set(SHADER_TYPE stage, SWITCH which, uint32_t value)
{
    switchValues[static_cast<uint32_t>(stage)].Set(which, value);
    switchMarks[static_cast<uint32_t>(stage)].Set(which, true);
}

void SStageOverrides::Set(SHADER_TYPE stage, OPTION which, uint32_t value)
{
    optionValues[static_cast<uint32_t>(stage)].Set(which, value);
    optionMarks[static_cast<uint32_t>(stage)].Set(which, true);
}

void ApplySwitchOverrides(SHADER_TYPE stage, const SStageOverrides& overrides, SSwitchTable& switches)
{
    const auto row = static_cast<uint32_t>(stage);
    CopyMarked(overrides.switchValues[row], overrides.switchMarks[row], switches);
}

void ApplyOptionOverrides(SHADER_TYPE stage, const SStageOverrides& overrides, SOptionTable& options)
{
    const auto row = static_cast<uint32_t>(stage);
    CopyMarked(overrides.optionValues[row], overrides.optionMarks[row], options);
}

void BuildSwitchTable(const CTarget& target, SHADER_TYPE stage, OPTIMIZER_LEVEL level, const SStageOverrides& overrides,
                      SSwitchTable& switches)
{
    using enum SWITCH;
    const CFeatureKeys keys(target.GetRenderCoreFamily(), target.GetClient(), stage, level);
    const bool isBeforeLoomC = keys.Only(g_cBeforeLoomC);
    const uint32_t stagesWithoutPush =
        target.Has(WORKAROUND::NO_PUSH_CONSTANTS_GEOMETRY_HULL) ? COMPUTE | GEOMETRY | HULL : COMPUTE;

    Set(switches,
        {SCALARIZE_INDEXED_TEMPORARIES,
         RESERVED_1,
         UNROLL_LOOPS,
         COMBINE_INSTRUCTIONS,
         FOLD_KNOWN_CONDITIONS,
         SIMPLIFY_SWITCHES,
         REMOVE_EMPTY_CONDITIONALS,
         EXPAND_SWITCHES,
         RESERVED_9,
         INLINE_SUBROUTINES,
         PROMOTE_INDEXED_TEMPORARIES,
         LOWER_SHADER_EXTENSIONS,
         FUSE_MAD,
         IF_ELSE_TO_SELECT,
         FOLD_CONSTANT_SELECT,
         SELECT_TO_MIN_MAX,
         FORM_CONDITIONAL_BREAK,
         FOLD_CONTINUE_BREAK,
         IF_TO_MIN_MAX,
         EXPAND_RELATIVE_INDICES},
        true);
    Set(switches, {LOWER_PRECISION_VARIANTS, EXPAND_PRINTF, MARK_RETURN_MOVES}, keys.Only(OPENCL));
    Set(switches, {PROPAGATE_KNOWN_VALUES, SUBSTITUTE_IMMEDIATES}, keys.Not(LEVEL_0));
    Set(switches, {MERGE_STRUCTURED_LOADS, MERGE_EXP_LOG_CHANNELS, FOLD_GUARDED_DISCARD}, !isBeforeLoomC || keys.Not(OPENCL));
    switches.Set(RESOLVE_CONSTANT_BUFFER_LOADS, isBeforeLoomC && keys.Only(OPENCL));
    switches.Set(PIXEL_EARLY_OUT, keys.Not(OPENCL | COMPUTE));
    switches.Set(CONVERT_SUBROUTINES, keys.Only(D3D12 | PIXEL | COMPUTE));
    switches.Set(PUSH_CONSTANT_BUFFERS, keys.Not(D3D12 | OPENCL | stagesWithoutPush));
    switches.Set(PUSH_RAW_CONSTANT_LOADS, false);
    switches.Set(REMOVE_UNUSED_OUTPUTS, keys.Only(D3D9 | OPENGL | VERTEX));
    switches.Set(MARK_ORDERED_ACCESS, keys.Only(OPENGL));
    switches.Set(UNROLL_SIZE_LIMIT, 512);
    switches.Set(PUSH_REGISTER_PAIR_LIMIT, 32);
    switches.Set(PARTIAL_UNROLL_FACTOR, 1);
    switches.Set(PREDICATION_BLOCK_LIMIT, 0);
    switches.isBuilt = true;
    ApplySwitchOverrides(stage, overrides, switches);
}

void BuildOptionTable(const CTarget& target, const SOptionFacts& facts, const SStageOverrides& overrides, SOptionTable& options)
{
    const CFeatureKeys keys(target.GetRenderCoreFamily(), target.GetClient(), facts.stage, facts.level,
                            facts.isVec4Path ? VEC4_PATH : SIMD_PATH);
    SetPortableOptions(options, keys);
    SetPeepholeOptions(options, keys, facts.isRefactoringForbidden);
    SetHardwareOptions(options, keys, target);
    options.isBuilt = true;
    ApplyOptionOverrides(facts.stage, overrides, options);
}

} // namespace TARN
