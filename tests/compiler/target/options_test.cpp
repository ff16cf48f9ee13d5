/*
 * Pins the entries that BuildSwitchTable and BuildOptionTable produce for a family, client, stage
 * and optimizer level. Two table-driven tests build a fresh table for each row, without overrides,
 * and read a single entry back. The other two add a workaround or per-stage overrides and check
 * which setting wins. Both builders fill a table that the caller owns, so a value stored before
 * the call can show whether an option was written at all.
 */
#include "compiler/target/options.h"

#include "tests/support/compiler/test_target.h"

#include <tarn/compile_levels.h>
#include <tarn/shader_type.h>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;
using enum CLIENT;
using enum SHADER_TYPE;
using enum OPTIMIZER_LEVEL;

// No row expects 77 as a real setting; the written values are 0, 1, 3 and 5. A row that expects it
// claims that the builder leaves the option alone, which differs from writing 0.
constexpr uint32_t g_cUntouched = 77;

// Neighbouring rows change one input at a time where they can. REMOVE_UNUSED_OUTPUTS is 1 for an
// OpenGL vertex shader and drops to 0 when only the stage becomes PIXEL or only the client becomes
// D3D10.
TEST(Switches, DefaultsFollowTheCompile)
{
    const struct
    {
        RENDER_CORE_FAMILY family;
        CLIENT client;
        SHADER_TYPE stage;
        OPTIMIZER_LEVEL level;
        SWITCH which;
        uint32_t expected;
    } cases[] = {
        {LOOM_B, OPENGL, VERTEX, LEVEL_1, SWITCH::REMOVE_UNUSED_OUTPUTS, 1},
        {LOOM_B, OPENGL, PIXEL, LEVEL_1, SWITCH::REMOVE_UNUSED_OUTPUTS, 0},
        {LOOM_B, D3D10, VERTEX, LEVEL_1, SWITCH::REMOVE_UNUSED_OUTPUTS, 0},
        {LOOM_B, OPENGL, VERTEX, LEVEL_0, SWITCH::PROPAGATE_KNOWN_VALUES, 0},
        {LOOM_B, OPENGL, VERTEX, LEVEL_2, SWITCH::PROPAGATE_KNOWN_VALUES, 1},
        {LOOM_A, OPENCL, COMPUTE, LEVEL_1, SWITCH::MERGE_STRUCTURED_LOADS, 0},
        {LOOM_A, OPENCL, COMPUTE, LEVEL_1, SWITCH::RESOLVE_CONSTANT_BUFFER_LOADS, 1},
        {LOOM_C, OPENCL, COMPUTE, LEVEL_1, SWITCH::MERGE_STRUCTURED_LOADS, 1},
        {NEWEST, OPENCL, COMPUTE, LEVEL_1, SWITCH::RESOLVE_CONSTANT_BUFFER_LOADS, 0},
        {LOOM_C, D3D12, PIXEL, LEVEL_1, SWITCH::CONVERT_SUBROUTINES, 1},
        {LOOM_C, D3D12, VERTEX, LEVEL_1, SWITCH::PUSH_CONSTANT_BUFFERS, 0},
        {LOOM_D, D3D9, PIXEL, LEVEL_1, SWITCH::UNROLL_SIZE_LIMIT, 512},
    };
    for (const auto& test : cases)
    {
        SSwitchTable switches;
        BuildSwitchTable(CTestTarget(test.family, test.client), test.stage, test.level, {}, switches);
        // The loop variable must stay a reference: its address minus the array gives the row
        // number, which a copy would lose.
        EXPECT_EQ(switches.Value(test.which), test.expected) << "case " << &test - cases;
    }
}

TEST(Switches, WorkaroundsAndTheStagesOwnOverridesWin)
{
    CTestTarget target;
    target.Set(WORKAROUND::NO_PUSH_CONSTANTS_GEOMETRY_HULL);
    SStageOverrides overrides;
    // The override names GEOMETRY alone, so the vertex pass is the control: both switches stay on
    // there and both are off for geometry, one through the workaround and one through this
    // override.
    overrides.Set(GEOMETRY, SWITCH::UNROLL_LOOPS, 0);

    for (const SHADER_TYPE stage : {VERTEX, GEOMETRY})
    {
        SSwitchTable switches;
        BuildSwitchTable(target, stage, LEVEL_1, overrides, switches);
        EXPECT_EQ(switches.IsOn(SWITCH::PUSH_CONSTANT_BUFFERS), stage == VERTEX);
        EXPECT_EQ(switches.IsOn(SWITCH::UNROLL_LOOPS), stage == VERTEX);
    }
}

TEST(Options, DefaultsFollowTheCompile)
{
    const struct
    {
        RENDER_CORE_FAMILY family;
        CLIENT client;
        SOptionFacts facts;
        OPTION which;
        uint32_t expected;
    } cases[] = {
        {LOOM_B, OPENGL, {VERTEX, LEVEL_0, true, false}, OPTION::ELIMINATE_REDUNDANCY, 0},
        {LOOM_B, OPENGL, {VERTEX, LEVEL_1, true, false}, OPTION::READ_COMBINING_MODE, 0},
        {LOOM_B, OPENGL, {PIXEL, LEVEL_1, false, false}, OPTION::READ_COMBINING_MODE, 5},
        {LOOM_C, D3D10, {HULL, LEVEL_1, false, false}, OPTION::COALESCE_INDIRECT_READS, 0},
        {LOOM_D, D3D10, {HULL, LEVEL_1, false, false}, OPTION::COALESCE_INDIRECT_READS, 1},
        {NEWEST, D3D10, {COMPUTE, LEVEL_1, false, false}, OPTION::COALESCE_INDIRECT_READS, 1},
        {LOOM_A, D3D10, {PIXEL, LEVEL_2, false, false}, OPTION::MERGE_READS, 0},
        {LOOM_A, D3D10, {PIXEL, LEVEL_3, false, false}, OPTION::MERGE_READS, 1}, // a level without a key excludes nothing
        {LOOM_C, D3D10, {VERTEX, LEVEL_0, false, false}, OPTION::MERGE_READS, 1},
        {LOOM_B, D3D10, {PIXEL, LEVEL_1, false, false}, OPTION::POWER_EXPANSION_MAX_COST, 3},
        {LOOM_B, D3D10, {PIXEL, LEVEL_0, false, false}, OPTION::POWER_EXPANSION_MAX_COST, g_cUntouched},
        {LOOM_C, D3D10, {PIXEL, LEVEL_1, false, false}, OPTION::FUSE_MAD, 1},
        {LOOM_C, D3D10, {PIXEL, LEVEL_1, false, true}, OPTION::FUSE_MAD, 0},
        {LOOM_C, OPENCL, {COMPUTE, LEVEL_1, false, false}, OPTION::IMMEDIATE_POOL_THRESHOLD, g_cUntouched},
        {LOOM_C, OPENCL, {COMPUTE, LEVEL_1, false, false}, OPTION::NARROW_INTEGER_RESULTS, 1},
        {NEWEST, OPENCL, {COMPUTE, LEVEL_1, false, false}, OPTION::NARROW_INTEGER_RESULTS, g_cUntouched},
    };
    for (const auto& test : cases)
    {
        SOptionTable options;
        // Has to come before the build, or the rows that expect g_cUntouched could not tell a
        // skipped option from a written one. POWER_EXPANSION_MAX_COST becomes 3 at LEVEL_1 but
        // keeps 77 at LEVEL_0.
        options.Set(test.which, g_cUntouched);
        BuildOptionTable(CTestTarget(test.family, test.client), test.facts, {}, options);
        EXPECT_EQ(options.Value(test.which), test.expected) << "case " << &test - cases;
    }
}

TEST(Options, OverridesOutlastForbiddenRefactoring)
{
    SStageOverrides overrides;
    overrides.Set(COMPUTE, OPTION::FUSE_MAD, 1);
    SOptionTable options;
    // The last fact is the one that turns FUSE_MAD from 1 to 0 in the rows above. Here the
    // override for COMPUTE brings it back to 1, while ALLOW_UNSAFE_MATH, which has no override,
    // stays off.
    BuildOptionTable(CTestTarget(LOOM_C, OPENCL), {COMPUTE, LEVEL_1, false, true}, overrides, options);
    EXPECT_TRUE(options.IsOn(OPTION::FUSE_MAD));
    EXPECT_FALSE(options.IsOn(OPTION::ALLOW_UNSAFE_MATH));
}

} // namespace
} // namespace TARN
