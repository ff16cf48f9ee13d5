// Hull kernels of the vec4 path run on the model of the machine against the IL evaluator: a thread computes two output
// control points, the threads of a patch meet at barriers, and its first half runs the patch-constant phases, whose writes
// and reads of the patch's entry go through two-row URB messages.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace TARN
{
namespace
{

using Test::SCheckedShader;
using Test::SKernelCheck;

/// A triangle patch of three input control points whose phases the test gives, with the signatures of their registers:
/// the input and output control points whole, the patch constants as {usage, register, mask}.
Test::SD3D10Shader TrianglePatch(const std::string& outputControlPoints, const std::string& phases,
                                 const std::vector<uint32_t>& inputs, const std::vector<uint32_t>& outputs,
                                 const std::vector<std::array<uint32_t, 3>>& patchConstants)
{
    Test::SD3D10Shader source = Test::AssembleD3D10(
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(" + outputControlPoints +
        ")\ndcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
        "dcl_max_tess_factor 64.0\n" +
        phases);
    for (const uint32_t number : inputs)
        source.inputs.push_back({{0, number, 0xF}, {}});
    for (const uint32_t number : outputs)
        source.outputs.push_back({{0, number, 0xF}, {}});
    for (const auto& [usage, number, mask] : patchConstants)
        source.patchConstants.push_back({{usage, number, static_cast<uint8_t>(mask)}, {}});
    return source;
}

const std::vector<std::array<uint32_t, 3>> g_cFactorSignature = {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}};
constexpr const char* g_cFactors =
    "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20\n";

/// A control-point phase that computes its two outputs from the inputs, the control point's number and, when `steps` is
/// not 0, that many more instructions: from 65 instructions on each pair of output control points has a thread of its own.
std::string ControlPoints(uint32_t steps)
{
    std::string text = "hs_control_point_phase; dcl_input output_control_point_id; "
                       "dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0; dcl_output o1; dcl_temps 1\n"
                       "utof r0.xyzw, output_control_point_id; ";
    for (uint32_t step = 0; step < steps; ++step)
        text += "mad r0, r0, l(0.5, 0.25, 0.75, 1.0), v[" + std::to_string(step % 3) + "][" + std::to_string(step % 2) + "]; ";
    text += "add o0, v[0][0], r0.wzyx; and r0.x, output_control_point_id, l(1); utof r0.y, output_control_point_id; "
            "mul o1, v[r0.x + 1][1], r0.yyyy; ret\n";
    return text;
}

/// A control-point phase that loads an element of a buffer by its control point's number and adds `steps` sums to it.
std::string LoadingControlPoints(uint32_t steps)
{
    std::string text = "hs_control_point_phase; dcl_input output_control_point_id; dcl_resource.mode(1) t0, 0x5555; "
                       "dcl_input v[3][0]; dcl_output o0; dcl_temps 1\n"
                       "and r0.x, output_control_point_id, l(1); ld r0, r0.xxxx, t0.xyzw; ";
    for (uint32_t step = 0; step < steps; ++step)
        text += "mad r0, r0, l(0.5, 0.25, 0.75, 1.0), v[" + std::to_string(step % 3) + "][0]; ";
    return text + "mov o0, r0; ret\n";
}

TEST(HullVec4Model, KernelsComputeOnTheModelWhatTheirShadersSay)
{
    // The factors of the patch header, patch constants of the inputs, and a join phase that reads the patch constants and
    // the output control points back from the patch's entry.
    const std::string patchPhases =
        std::string("hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][1]; ") + g_cFactors +
        "dcl_output o4.xy; dcl_output o5\n"
        "add o0.x, vicp[0][0].x, l(1.0); mov o1.x, vicp[1][1].y; mul o2.x, vicp[2][0].z, l(2.0); mov o3.x, l(3.0);"
        "mov o4.xy, vicp[1][0].yzyy; add o5, vicp[2][1], vicp[0][0]; ret\n"
        "hs_join_phase; dcl_input vpc4.xy; dcl_input vpc5; dcl_input vocp[4][0]; dcl_input vocp[4][1]; dcl_output o6\n"
        "add o6, vpc5, vocp[3][1]; mad o6.xy, vpc4.xyxx, vocp[1][0].wzww, o6.xyxx; ret";
    // The same join phase with the register of a patch constant and of an output control point at a run-time index.
    const std::string indexedJoin =
        "hs_join_phase; dcl_input vpc4.xy; dcl_input vpc5; dcl_input vocp[4][0]; dcl_input vocp[4][1]; dcl_output o6; "
        "dcl_index_range vpc4, 2; dcl_index_range vocp[4][0], 2; dcl_temps 1\n"
        "ftou r0.x, vpc4.x; and r0.x, r0.x, l(1); add o6, vpc[r0.x + 4], vocp[3][r0.x + 0]; ret";
    const std::string indexedPhases = patchPhases.substr(0, patchPhases.find("hs_join_phase")) + indexedJoin;
    std::vector<std::array<uint32_t, 3>> signature = g_cFactorSignature;
    signature.insert(signature.end(), {{0, 4, 3}, {0, 5, 0xF}, {0, 6, 0xF}});
    // Two fork phases, the second instanced: with several threads a patch, each instance takes a thread of its own.
    const std::string instancedPhases = std::string("hs_fork_phase; ") + g_cFactors +
                                        "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret\n"
                                        "hs_fork_phase; dcl_fork_instance_count 3; dcl_input fork_instance_id; "
                                        "dcl_input vicp[3][0]; dcl_output o4; dcl_output o5; dcl_output o6; "
                                        "dcl_index_range o4, 3; dcl_temps 1\n"
                                        "mov r0.x, fork_instance_id; itof r0.y, fork_instance_id;"
                                        "add o[r0.x + 4], vicp[r0.x][0], r0.yyyy; ret";
    std::vector<std::array<uint32_t, 3>> instancedSignature = g_cFactorSignature;
    instancedSignature.insert(instancedSignature.end(), {{0, 4, 0xF}, {0, 5, 0xF}, {0, 6, 0xF}});
    const struct
    {
        const char* what;
        TARN::Test::SD3D10Shader source;
    } cases[] = {
        {"one thread a patch", TrianglePatch("4", ControlPoints(0) + patchPhases, {0, 1}, {0, 1}, signature)},
        {"a thread for each pair of control points",
         TrianglePatch("4", ControlPoints(70) + patchPhases, {0, 1}, {0, 1}, signature)},
        {"a join phase that reads at run-time indices",
         TrianglePatch("4", ControlPoints(0) + indexedPhases, {0, 1}, {0, 1}, signature)},
        // An odd count of inputs: each control point's inputs still start on a whole pair of the payload.
        {"three inputs a control point",
         TrianglePatch("4",
                       "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; "
                       "dcl_input v[3][2]; dcl_output o0; dcl_output o1; dcl_temps 1\n"
                       "add o0, v[0][2], v[1][1]; and r0.x, output_control_point_id, l(1); mov o1, v[r0.x + 1][2]; ret\n"
                       "hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][1]; dcl_input vicp[3][2]; " +
                           std::string(g_cFactors) +
                           "dcl_output o4.xy; dcl_output o5\n"
                           "add o0.x, vicp[2][2].x, l(1.0); mov o1.x, vicp[1][0].y; mov o2.x, vicp[2][1].z; mov o3.x, l(3.0);"
                           "mov o4.xy, vicp[1][2].yzyy; add o5, vicp[2][2], vicp[0][1]; ret\n",
                       {0, 1, 2}, {0, 1}, std::vector(signature.begin(), signature.end() - 1))},
        {"an odd count of control points, one thread",
         TrianglePatch("3", ControlPoints(0) + instancedPhases, {0, 1}, {0, 1}, instancedSignature)},
        // Without a control-point phase the input control points pass on, a pair of registers to two slots.
        {"no control-point phase", TrianglePatch("3", patchPhases.substr(0, patchPhases.find("hs_join_phase")), {0, 1}, {0, 1},
                                                 std::vector(signature.begin(), signature.end() - 1))},
        {"an odd count of control points and instanced fork phases",
         TrianglePatch("3", ControlPoints(70) + instancedPhases, {0, 1}, {0, 1}, instancedSignature)},
        // The second thread of a patch has its instance in the control dword of its header, of which a copy heads its
        // sampler messages.
        {"control points that load from a buffer, a thread for each pair",
         TrianglePatch("4", LoadingControlPoints(70) + patchPhases.substr(0, patchPhases.find("hs_join_phase")), {0, 1}, {0},
                       std::vector(signature.begin(), signature.end() - 1))},
        // Both control points of a thread are of one patch, whose primitive id the header holds once.
        {"control points that read the primitive id",
         TrianglePatch("4",
                       "hs_control_point_phase; dcl_input output_control_point_id; dcl_input primitive_id; "
                       "dcl_input v[3][0]; dcl_output o0; dcl_temps 1\nutof r0.x, primitive_id; "
                       "utof r0.y, output_control_point_id; add o0, v[0][0], r0.xyxy; ret\n" +
                           patchPhases.substr(0, patchPhases.find("hs_join_phase")),
                       {0, 1}, {0}, std::vector(signature.begin(), signature.end() - 1))},
    };
    for (const auto& entry : cases)
    {
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                SCOPED_TRACE(testing::Message() << entry.what << " on " << GetGenerationName(family) << " at level "
                                                << static_cast<uint32_t>(level));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = SCheckedShader::FromD3D10(entry.source);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(HullVec4Model, SizeQueriesOfEveryPhaseAnswerTheSizeOfTheirResource)
{
    // A buffer's query loads its level as a constant, and the patch-constant phases run in both rows of the thread. The
    // record of that constant covers the level's own register only, not the query's result, which is numbered after it.
    const std::string control = "hs_control_point_phase; dcl_input output_control_point_id; dcl_resource.mode(1) t1, 0x5555; "
                                "dcl_resource.mode(3) t2, 0x5555; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0; "
                                "dcl_output o1; dcl_temps 1\n";
    const std::string fork = std::string("hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][1]; dcl_resource.mode(1) t1, "
                                         "0x5555; dcl_resource.mode(3) t2, 0x5555; ") +
                             g_cFactors +
                             "dcl_output o4; dcl_temps 1\nmov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); "
                             "mov o3.x, l(4.0); ";
    std::vector<std::array<uint32_t, 3>> signature = g_cFactorSignature;
    signature.push_back({0, 4, 0xF});
    const struct
    {
        const char* what;
        std::string controlPoints;
        std::string patchConstants;
    } cases[] = {
        {"a buffer's size in a fork phase", "mov o0, v[0][0]; mov o1, v[1][0]; ret\n", "mov o4, l(0); bufinfo o4.x, t1; ret\n"},
        {"a buffer's size in every channel", "mov o0, v[0][0]; mov o1, v[1][0]; ret\n", "bufinfo o4, t1; ret\n"},
        // An array that stays in memory, and no control-point phase: LoomC and LoomD keep the vec4 path too.
        {"a buffer's size after an array in memory",
         "dcl_indexable_temp 0, 64, 4; and r0.x, output_control_point_id, l(63); mov x0[r0.x + 0], v[0][0]; "
         "mov o0, x0[r0.x + 0]; mov o1, v[1][0]; ret\n",
         "mov o4, l(0); bufinfo o4.x, t1; ret\n"},
        {"a buffer's size without a control-point phase", "", "mov o4, l(0); bufinfo o4.x, t1; ret\n"},
        {"a buffer's size in the control points", "bufinfo o0, t1; mov o1, v[1][0]; ret\n", "mov o4, l(0); ret\n"},
        {"a texture's size in a fork phase", "mov o0, v[0][0]; mov o1, v[1][0]; ret\n",
         "resinfo.mode(2) o4, l(0), t2.xyzw; ret\n"},
        {"a swizzled level in a fork phase", "mov o0, v[0][0]; mov o1, v[1][0]; ret\n",
         "mov r0, l(0, 1, 0, 0); resinfo o4, r0.y, t2.yxzw; ret\n"},
    };
    for (const auto& entry : cases)
    {
        const TARN::Test::SD3D10Shader source =
            TrianglePatch(entry.controlPoints.empty() ? "3" : "4",
                          (entry.controlPoints.empty() ? "" : control + entry.controlPoints) + fork + entry.patchConstants,
                          {0, 1}, {0, 1}, signature);
        for (const RENDER_CORE_FAMILY family :
             {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SCOPED_TRACE(testing::Message() << entry.what << " on " << GetGenerationName(family) << " at level "
                                                << static_cast<uint32_t>(level));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = SCheckedShader::FromD3D10(source);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(HullVec4Model, APatchSectionPastTheReachOfItsIfRunsThroughLongJumps)
{
    // Some 20,000 instructions of fork code lie past the 16-bit jump fields of the if that confines the section to the
    // patch's first half: the section is entered and left through long jumps around an end-if next to the if.
    std::string fork = std::string("hs_fork_phase; dcl_input vicp[3][0]; ") + g_cFactors +
                       "mov o0.x, vicp[0][0].x; mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, vicp[2][0].w; ";
    for (uint32_t add = 0; add < 20000; ++add)
        fork += "add o0.x, o0.x, vicp[" + std::to_string(1 + add % 2) + "][0].x; ";
    fork += "ret\n";
    const TARN::Test::SD3D10Shader source = TrianglePatch("4", ControlPoints(0) + fork, {0, 1}, {0, 1}, g_cFactorSignature);
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(source);
        CKernelModel model;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
    }
}

TEST(HullVec4Model, TheHeaderOfTheThreadOutlastsALoopOverTheControlPoints)
{
    // LoomB runs every control-point phase in one thread that loops over the pairs of control points. Sixteen pushed input
    // control points and a long chain of sums leave few registers free, so the loop takes any that it may have: the
    // payload header's, if the phase lets the header's value die, and then the patch's factors go to the wrong entry.
    std::string phase = "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[16][0].xyz; "
                        "dcl_output o0.xyz; dcl_temps 1\nmov r0.xyz, v[1][0].xyzx; ";
    for (uint32_t step = 0; step < 100; ++step)
        phase += "add r0.xyz, r0.xyzx, v[2][0].xyzx; ";
    phase += "mov o0.xyz, r0.xyzx; ret\n";
    TARN::Test::SD3D10Shader source = TARN::Test::AssembleD3D10(
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(16); dcl_output_control_point_count.mode(4)\n"
        "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0\n" +
        phase + "hs_fork_phase; " + g_cFactors + "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret\n");
    source.inputs.push_back({{0, 0, 0x7}, {}});
    source.outputs.push_back({{0, 0, 0x7}, {}});
    for (const auto& [usage, number, mask] : g_cFactorSignature)
        source.patchConstants.push_back({{usage, number, static_cast<uint8_t>(mask)}, {}});
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(source);
        CKernelModel model;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
    }
}

TEST(HullVec4Model, AValueOfBothHalvesThatGoesToMemoryComesBackWhole)
{
    // Sixteen output control points, each a weighted sum of its own inputs picked by a switch, in LoomB's loop over the
    // pairs of control points: so many registers are live that the loop spills, among others the slot offsets of the
    // output write, one for each half of the thread. The header takes the second half's offset in code of four lanes,
    // which reads the upper half of the register; its fill has to bring back both.
    std::string phase = "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[16][0].xyz; "
                        "dcl_output o0.xyz; dcl_temps 2\nswitch output_control_point_id; ";
    for (uint32_t point = 0; point < 16; ++point)
    {
        phase +=
            "case l(" + std::to_string(point) + "); mul r1.xyz, v[" + std::to_string(point) + "][0].xyzx, l(4.0, 4.0, 4.0, 0); ";
        for (uint32_t term = 1; term < 9; ++term)
        {
            const std::string input = "v[" + std::to_string((point + 3 * term) % 16) + "][0].xyzx";
            phase += term % 2 == 0 ? "add r1.xyz, r1.xyzx, " + input + "; "
                                   : "mad r1.xyz, " + input + ", l(2.0, 2.0, 2.0, 0), r1.xyzx; ";
        }
        phase += "mul r0.xyz, r1.xyzx, l(0.0625, 0.0625, 0.0625, 0); break; ";
    }
    phase += "default; mov r0.xyz, l(0, 0, 0, 0); break; endswitch; mov o0.xyz, r0.xyzx; ret\n";
    TARN::Test::SD3D10Shader source = TARN::Test::AssembleD3D10(
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(16); dcl_output_control_point_count.mode(16)\n"
        "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0\n" +
        phase + "hs_fork_phase; " + g_cFactors + "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret\n");
    source.inputs.push_back({{0, 0, 0x7}, {}});
    source.outputs.push_back({{0, 0, 0x7}, {}});
    for (const auto& [usage, number, mask] : g_cFactorSignature)
        source.patchConstants.push_back({{usage, number, static_cast<uint8_t>(mask)}, {}});
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(source);
        CKernelModel model;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
    }
}

} // namespace
} // namespace TARN
