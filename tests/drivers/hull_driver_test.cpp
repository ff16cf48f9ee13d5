#include "drivers/hull_simd_driver.h"

#include "compiler/shader/stages/hull_shader.h"
#include "native/emit/native_emitter.h"
#include "native/kernel/stage_kernels.h"
#include "regalloc/simd_hull_register_map.h"
#include "tests/drivers/urb_messages.h"
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel_check.h"
#include "tests/support/model/kernel_model.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using Test::AssembleD3D10;
using Test::CompileKernel;
using Test::SCheckedShader;
using Test::SKernelCheck;

/// A triangle patch of three control points: the control points pass their position on, one fork phase writes the factors.
Test::SD3D10Shader TrianglePatch()
{
    Test::SD3D10Shader source = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret
        hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret)");
    source.inputs = {{{0, 0, 0xF}, {}}};
    source.outputs = {{{0, 0, 0xF}, {}}};
    source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}};
    return source;
}

TEST(HullSimdDriver, CompilesATrianglePatchOnLoomC)
{
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
    {
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.level = level;
        check.shader = SCheckedShader::FromD3D10(TrianglePatch());
        uint32_t kernelSize = 0;
        EXPECT_EQ(CompileKernel(check, &kernelSize), "");
        EXPECT_NE(kernelSize, 0u);
    }
}

/// Keeps the hull record of the compile and runs nothing.
class CRecordCapture final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        if (const auto* hull = static_cast<const SCompilerOutputHullShader_LoomC*>(run.output))
            record = *hull;
        kernelSize = static_cast<uint32_t>(run.kernel.size());
        kernel.assign(run.kernel.begin(), run.kernel.end());
        return {.error = "captured", .lanes = {}};
    }

    SCompilerOutputHullShader_LoomC record = {};
    uint32_t kernelSize = 0;
    std::vector<uint8_t> kernel;
};

TEST(HullSimdDriver, KernelsComputeOnTheKernelModelWhatTheirShadersSay)
{
    // The control points must lie in the payload and the output control points in their slots of the patch's entry, and
    // every pair of patch-constant registers must leave the patch section in its own lane, with the factors in the header.
    TARN::Test::SD3D10Shader computed = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(4)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0
        dcl_output o1; dcl_temps 1
        utof r0.xyzw, output_control_point_id; add o0, v[0][0], r0.wzyx; mul o1, v[2][1], v[1][0]; ret
        hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][1]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18
        dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; dcl_output o4.xy
        add o0.x, vicp[0][0].x, l(1.0); mov o1.x, vicp[1][1].y; mul o2.x, vicp[2][0].z, l(2.0); mov o3.x, vicp[0][1].w
        mov o4.xy, vicp[1][0].yzyy; ret)");
    computed.inputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    computed.outputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    computed.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 3}, {}}};
    // Inputs 0 and 3: the thread is sent pairs 0 and 1 of each control point, the registers between included.
    TARN::Test::SD3D10Shader gap = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_input v[3][3]; dcl_output o0; dcl_output o1
        add o0, v[0][0], v[2][3]; mov o1, v[1][3]; ret
        hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][3]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18
        dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        add o0.x, vicp[1][3].x, l(1.0); mov o1.x, vicp[2][3].w; mov o2.x, vicp[0][0].y; mov o3.x, l(2.0); ret)");
    gap.inputs = {{{0, 0, 0xF}, {}}, {{0, 3, 0xF}, {}}};
    gap.outputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    gap.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}};
    // Inputs 2 and 3 only, of a control point chosen at run time: a control point's stride counts the pairs from 0, which
    // the thread is sent whether declared or not.
    TARN::Test::SD3D10Shader highInputs = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][2]; dcl_input v[3][3]; dcl_output o0
        dcl_output o1; dcl_temps 1
        iadd r0.x, output_control_point_id, l(1); and r0.x, r0.x, l(1); mov o0, v[r0.x + 1][3]; mov o1, v[r0.x + 0][2]; ret
        hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret)");
    highInputs.inputs = {{{0, 2, 0xF}, {}}, {{0, 3, 0xF}, {}}};
    highInputs.outputs = gap.outputs;
    highInputs.patchConstants = gap.patchConstants;
    const auto withPatchValue = [](const char* decls, const char* code) {
        TARN::Test::SD3D10Shader shader = TARN::Test::AssembleD3D10(std::string(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret
        hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret
        hs_fork_phase; dcl_input primitive_id; dcl_output o4.x; dcl_temps 1; )") +
                                                                    decls + "; " + code + "; ret");
        shader.inputs = {{{0, 0, 0xF}, {}}};
        shader.outputs = {{{0, 0, 0xF}, {}}};
        shader.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 1}, {}}};
        return shader;
    };
    const struct
    {
        const char* what;
        TARN::Test::SD3D10Shader source;
    } cases[] = {{"a patch constant of the primitive id", withPatchValue("", "mov o4.x, primitive_id")},
                 {"a constant far into its buffer at a row read from a buffer at the primitive id",
                  withPatchValue("dcl_constant_buffer cb0[4096]; dcl_constant_buffer cb3[1]; dcl_resource.mode(1) t0, 0x4444",
                                 "iadd r0.x, primitive_id, cb3[0].x; ishl r0.x, r0.x, l(1); ld r0.x, r0.xxxx, t0.xyzw;"
                                 "iadd r0.x, r0.x, l(-3); mov o4.x, cb0[r0.x + 1024].x")},
                 {"factors written as constants", TrianglePatch()},
                 {"control points and patch constants computed", computed},
                 {"inputs with a gap in the signature", gap},
                 {"inputs above 0 only, of a control point chosen at run time", highInputs}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.shader = SCheckedShader::FromD3D10(entry.source);
        CKernelModel model;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
    }
}

/// A hull shader of the triangle domain whose phases the test gives, with the signatures of their registers: the input and
/// output control points whole, the patch constants as {usage, register, mask}.
Test::SD3D10Shader TrianglePhases(const std::string& outputControlPoints, const std::string& phases,
                                  const std::vector<uint32_t>& inputs, const std::vector<uint32_t>& outputs,
                                  const std::vector<std::array<uint32_t, 3>>& patchConstants)
{
    Test::SD3D10Shader source = AssembleD3D10(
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

TEST(HullSimdDriver, PatchesOfManyControlPointsAndSparsePatchConstantsComputeOnTheKernelModel)
{
    // More output control points than a thread has lanes, with an odd count of outputs: the last message carries one. A
    // short control-point phase runs the whole patch in one thread, looping over groups of eight output control points; a
    // long one has a thread for each eight, which meet at a barrier.
    const std::string controlPoints =
        "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0;"
        "dcl_output o1; dcl_output o2; dcl_temps 1\n"
        "utof r0.xyzw, output_control_point_id; add o0, v[0][0], r0.wzyx; mul o1, v[2][1], r0.xxyy; mov o2, r0; ret\n";
    std::string longControlPoints =
        "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0;"
        "dcl_output o1; dcl_output o2; dcl_temps 1\nutof r0.xyzw, output_control_point_id; ";
    for (uint32_t step = 0; step < 70; ++step)
        longControlPoints +=
            "mad r0, r0, l(0.5, 0.25, 0.75, 1.0), v[" + std::to_string(step % 3) + "][" + std::to_string(step % 2) + "]; ";
    longControlPoints += "add o0, v[0][0], r0.wzyx; mul o1, v[2][1], r0.xxyy; mov o2, r0; ret\n";
    const std::string plainControlPoints = "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n";
    const std::string factors = "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; "
                                "dcl_output_siv o3.x, 20\n";
    const std::string factorValues = "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0)\n";
    const std::vector<std::array<uint32_t, 3>> factorSignature = {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}};
    std::vector<std::pair<std::string, TARN::Test::SD3D10Shader>> cases;
    for (const char* count : {"9", "12", "16", "32"})
    {
        cases.emplace_back(std::string(count) + " output control points",
                           TrianglePhases(count, controlPoints + "hs_fork_phase; " + factors + factorValues + "ret", {0, 1},
                                          {0, 1, 2}, factorSignature));
        cases.emplace_back(std::string(count) + " output control points, a thread for each eight",
                           TrianglePhases(count, longControlPoints + "hs_fork_phase; " + factors + factorValues + "ret", {0, 1},
                                          {0, 1, 2}, factorSignature));
    }
    // After the factors (lanes 0 and 1), patch constants 5, 8 and 9, and 12 take lanes 2 (with the undeclared 4), 3 and 4 of
    // one message: a lane holds an even register and the next.
    std::vector<std::array<uint32_t, 3>> sparse = factorSignature;
    sparse.insert(sparse.end(), {{0, 5, 3}, {0, 8, 1}, {0, 9, 0xF}, {0, 12, 0xF}});
    cases.emplace_back("sparse patch constants",
                       TrianglePhases("3",
                                      plainControlPoints + "hs_fork_phase; dcl_input vicp[3][0]; " + factors +
                                          "dcl_output o5.xy; dcl_output o8.x; dcl_output o9; dcl_output o12\n" + factorValues +
                                          "mov o5.xy, vicp[1][0].yzyy; mov o8.x, vicp[2][0].w; mov o9, vicp[0][0].wzyx;"
                                          "add o12, vicp[1][0], vicp[2][0]; ret",
                                      {0}, {0}, sparse));
    // Twenty registers: a full message of sixteen and a last one of four.
    std::vector<std::array<uint32_t, 3>> many = factorSignature;
    std::string declarations;
    std::string code;
    for (uint32_t number = 4; number < 20; ++number)
    {
        const std::string output = "o" + std::to_string(number);
        many.push_back({0, number, 0xF});
        declarations += "dcl_output " + output + "; ";
        code += "add " + output + ", vicp[" + std::to_string(number % 3) + "][0], l(" + std::to_string(number) +
                ".0, 1.0, 2.0, 3.0); ";
    }
    cases.emplace_back("twenty patch constants", TrianglePhases("3",
                                                                plainControlPoints + "hs_fork_phase; dcl_input vicp[3][0]; " +
                                                                    factors + declarations + "\n" + factorValues + code + "ret",
                                                                {0}, {0}, many));
    // A patch constant written at a run-time index.
    std::vector<std::array<uint32_t, 3>> indexed = factorSignature;
    indexed.insert(indexed.end(), {{0, 4, 0xF}, {0, 5, 0xF}, {0, 6, 0xF}, {0, 7, 0xF}});
    cases.emplace_back("a patch constant at a run-time index",
                       TrianglePhases("3",
                                      plainControlPoints + "hs_fork_phase; dcl_input vicp[3][0]; " + factors +
                                          "dcl_output o4; dcl_output o5; dcl_output o6; dcl_output o7; dcl_index_range o4, 4;"
                                          "dcl_temps 1\n" +
                                          factorValues +
                                          "mov o4, l(0, 0, 0, 0); mov o5, l(0, 0, 0, 0); mov o6, l(0, 0, 0, 0);"
                                          "mov o7, l(0, 0, 0, 0); ftoi r0.x, |vicp[1][0].x|; and r0.x, r0.x, l(3);"
                                          "mov o[r0.x + 4].yz, vicp[2][0]; ret",
                                      {0}, {0}, indexed));
    for (const auto& [what, source] : cases)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << what << " at level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = RENDER_CORE_FAMILY::LOOM_C;
            check.level = level;
            check.shader = SCheckedShader::FromD3D10(source);
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(HullSimdDriver, JoinPhasesFindTheirThreadsInstanceAfterAForkPhaseOfAnotherInstance)
{
    // Patch-constant phases too long to merge: three fork phases and two join phases. Threads 1 and 2 of the patch run the
    // second and third fork phases; then threads 0 and 1 run one join phase each and thread 2 none. A patch-constant phase
    // clears the instance in its header, and only lane 0 runs the patch section, yet the join phases' dispatch reads the
    // header's instance again: were it left cleared, thread 1 would take the first join phase and the second join's patch
    // constant would never be written.
    const auto phase = [](const char* kind, const std::string& declarations, const std::string& writes) {
        std::string body = std::string(kind) + "; " + declarations + "; dcl_temps 1; mov r0.x, l(1.0); ";
        for (uint32_t step = 0; step < 16; ++step)
            body += "add r0.x, r0.x, l(0.5); ";
        return body + writes + "; ret\n";
    };
    // A control-point phase too long for one thread to run every phase of a patch.
    std::string controlPoints = "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ";
    for (uint32_t step = 0; step < 64; ++step)
        controlPoints += "add o0, o0, v[0][0]; ";
    controlPoints += "ret\n";
    const std::string phases =
        controlPoints +
        phase("hs_fork_phase",
              "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20",
              "mov o0.x, r0.x; mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0)") +
        phase("hs_fork_phase", "dcl_input vocp[3][0]; dcl_output o4.x", "mul o4.x, r0.x, vocp[1][0].y") +
        phase("hs_fork_phase", "dcl_input vocp[3][0]; dcl_output o5.x", "mul o5.x, r0.x, vocp[2][0].z") +
        phase("hs_join_phase", "dcl_output o6.x", "mul o6.x, r0.x, l(6.0)") +
        phase("hs_join_phase", "dcl_output o7.x", "mul o7.x, r0.x, l(7.0)");
    const TARN::Test::SD3D10Shader source = TrianglePhases(
        "3", phases, {0}, {0}, {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}, {0, 7, 1}});
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
    {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<uint32_t>(level));
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.level = level;
        check.shader = SCheckedShader::FromD3D10(source);
        CRecordCapture capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not ", 0), std::string::npos) << difference;
        EXPECT_EQ(capture.record.instanceCount, 3u);
        CKernelModel model;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
    }
}

TEST(HullSimdDriver, APatchConstantPhaseTranslatedAgainOverTheBudgetComputesOnTheKernelModel)
{
    // A hundred and twenty values live at once: the patch-constant phase is over its budget, and the product that only one
    // branch reads was sunk into that branch, so the phase is translated again without sinking. The program of the first
    // run is freed before its register map, which kept the copy that gives the header back.
    constexpr uint32_t count = 120;
    const std::string sum = "r" + std::to_string(count);
    const std::string product = "r" + std::to_string(count + 1);
    const std::string sunk = "r" + std::to_string(count + 2);
    std::string fork = "hs_fork_phase; dcl_input vocp[3][0]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; "
                       "dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; dcl_output o4.x; dcl_temps " +
                       std::to_string(count + 3) + "; mul " + sunk + ".x, vocp[1][0].y, l(3.0); ";
    for (uint32_t value = 0; value < count; ++value)
        fork += "mad r" + std::to_string(value) + ", vocp[" + std::to_string(value % 3) + "][0], l(" + std::to_string(value + 1) +
                ", 0.5, 0.25, 2.0), vocp[" + std::to_string((value + 1) % 3) + "][0].wzyx; ";
    // Each value is read once on the way up and once on the way down, so none can move to its only reader.
    fork += "mov " + sum + ", r0; ";
    for (uint32_t value = 1; value < count; ++value)
        fork += "add " + sum + ", " + sum + ", r" + std::to_string(value) + "; ";
    fork += "mov " + product + ", r" + std::to_string(count - 1) + "; ";
    for (uint32_t value = count - 1; value-- > 0;)
        fork += "mul " + product + ", " + product + ", r" + std::to_string(value) + "; ";
    fork += "lt " + sum + ".y, l(0.0), " + sum + ".x; if.nz " + sum + ".y; add o4.x, " + product + ".x, " + sunk +
            ".x; else; mov o4.x, " + sum +
            ".z; endif; mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret\n";
    const TARN::Test::SD3D10Shader source =
        TrianglePhases("3", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n" + fork, {0}, {0},
                       {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}, {0, 4, 1}});
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(source);
    CKernelModel model;
    EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
}

TEST(HullDrivers, ControlPointsReadThroughTheirHandlesComputeOnTheKernelModelOnEveryGeneration)
{
    // Too many inputs to push: the control points are read from the entries that their handles name, at constant and at
    // run-time control points and registers, by both phases. Twenty control points take three registers of handles.
    // With `indexedOutputs` the control-point phase has nine output registers, one written at a run-time index, which
    // keep the LoomC selector off the SIMD path: the vec4 control-point phase reads the inputs through the handles.
    const auto pulled = [](uint32_t points, const std::vector<uint32_t>& inputs, bool indexedOutputs) {
        const std::string count = std::to_string(points);
        const std::string last = std::to_string(points - 1);
        // The k-th input of the signature, from the first again past its end.
        const auto in = [&](uint32_t k) { return std::to_string(inputs[k % inputs.size()]); };
        const std::string high = std::to_string(inputs.back());
        std::string declarations;
        std::string patchDeclarations;
        for (const uint32_t number : inputs)
        {
            declarations += "dcl_input v[" + count + "][" + std::to_string(number) + "]; ";
            patchDeclarations += "dcl_input vicp[" + count + "][" + std::to_string(number) + "]; ";
        }
        const uint32_t outputCount = indexedOutputs ? 9 : 2;
        std::string outputs;
        std::string writes;
        for (uint32_t number = 0; number < outputCount; ++number)
        {
            outputs += "dcl_output o" + std::to_string(number) + "; ";
            if (number >= 2)
                writes += "mov o" + std::to_string(number) + ", v[" + std::to_string((3 * number + 1) % points) + "][" +
                          in(5 * number) + "]; ";
        }
        if (indexedOutputs)
        {
            outputs += "dcl_index_range o0, 9; ";
            writes += "mov o[r0.x + 4], v[r0.x + 2][" + in(3) + "]; ";
        }
        TARN::Test::SD3D10Shader source = AssembleD3D10(
            "hs_5_0; hs_decls; dcl_input_control_point_count.mode(" + count +
            "); dcl_output_control_point_count.mode(4)\ndcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); "
            "dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0\n"
            "hs_control_point_phase; dcl_input output_control_point_id; " +
            declarations + outputs + "dcl_temps 1\n" + "add o0, v[" + last + "][" + high + "], v[0][" + in(1) +
            "]; and r0.x, output_control_point_id, l(3); mov o1, v[r0.x + 1][" + in(2) + "]; add o1, o1, v[r0.x + 5][" + high +
            "]; " + writes +
            "ret\n"
            "hs_fork_phase; " +
            patchDeclarations +
            "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; "
            "dcl_output o4\nadd o0.x, vicp[" +
            last + "][" + in(0) + "].x, l(1.0); mov o1.x, vicp[1][" + high + "].y; mov o2.x, vicp[2][" + in(3) +
            "].z; mov o3.x, l(3.0); add o4, vicp[" + std::to_string(points / 2) + "][" + in(2) + "], vicp[0][" + high + "]; ret");
        for (const uint32_t number : inputs)
            source.inputs.push_back({{0, number, 0xF}, {}});
        for (uint32_t number = 0; number < outputCount; ++number)
            source.outputs.push_back({{0, number, 0xF}, {}});
        source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 0xF}, {}}};
        return source;
    };
    const auto dense = [](uint32_t count) {
        std::vector<uint32_t> inputs(count);
        std::iota(inputs.begin(), inputs.end(), 0u);
        return inputs;
    };
    // A sparse signature: the stage before writes only the declared registers, in order, behind its vertex header.
    const std::vector<uint32_t> sparse = {0, 3, 7};
    const struct
    {
        const char* what;
        TARN::Test::SD3D10Shader source;
        bool vec4;
    } cases[] = {{"20 control points of 8 inputs", pulled(20, dense(8), false), false},
                 {"9 control points of 16 inputs", pulled(9, dense(16), false), false},
                 {"20 control points of inputs 0, 3 and 7", pulled(20, sparse, false), false},
                 {"20 control points of 8 inputs, 9 indexed outputs", pulled(20, dense(8), true), true},
                 {"9 control points of 16 inputs, 9 indexed outputs", pulled(9, dense(16), true), true},
                 {"20 control points of inputs 0, 3 and 7, 9 indexed outputs", pulled(20, sparse, true), true}};
    // The model runs the kernels of one patch a thread. It knows no meaning for the messages with which the vec4 glue of
    // LoomA and LoomB hands the handles on, nor where a LoomD thread of several patches finds each patch's handles: there
    // the compile must still succeed, and the model must say why it does not run the kernel. A LoomD kernel of the vec4
    // path serves one patch a thread.
    const struct
    {
        RENDER_CORE_FAMILY family;
        const char* stop;
    } generations[] = {
        {RENDER_CORE_FAMILY::LOOM_A, "hands on its input control points' handles"},
        {RENDER_CORE_FAMILY::LOOM_B, "hands on its input control points' handles"},
        {RENDER_CORE_FAMILY::LOOM_C, nullptr},
        {RENDER_CORE_FAMILY::LOOM_D, "a hull thread of several patches"},
    };
    for (const auto& entry : cases)
    {
        for (const auto& [family, generationStop] : generations)
        {
            const char* stop = entry.vec4 && family == RENDER_CORE_FAMILY::LOOM_D ? nullptr : generationStop;
            SCOPED_TRACE(testing::Message() << entry.what << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(entry.source);
            CKernelModel model;
            const std::string difference = TARN::Test::CheckKernel(check, &model).difference;
            if (stop)
                EXPECT_TRUE(difference.find("not delivered: ") != std::string::npos && difference.find(stop) != std::string::npos)
                    << difference;
            else
                EXPECT_EQ(difference, "");
        }
    }
}

TEST(HullDrivers, PulledControlPointsOfOnePatchAThreadComputeOnTheKernelModel)
{
    // Twenty control points of eight inputs, too many to push and too many for two patches a thread: LoomD runs the LoomC
    // kernel, one patch a thread, and both phases read the control points through the three registers of handles. The
    // fork phase reads control points of every handle register; without a control-point phase of its own the shader gets
    // one that copies each input control point through its handle, which LoomC compiles on the vec4 path.
    std::string copyPhase = "hs_control_point_phase; dcl_input output_control_point_id; dcl_temps 1; ";
    for (uint32_t number = 0; number < 8; ++number)
    {
        const std::string input = "[" + std::to_string(number) + "]";
        copyPhase += "dcl_input v[20]" + input + "; dcl_output o" + std::to_string(number) + "; ";
    }
    copyPhase += "mov r0.x, output_control_point_id; ";
    for (uint32_t number = 0; number < 8; ++number)
        copyPhase += "mov o" + std::to_string(number) + ", v[r0.x + 0][" + std::to_string(number) + "]; ";
    copyPhase += "ret\n";
    const std::vector<uint32_t> dense = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto hull = [&](const char* outputControlPoints, const std::string& controlPointPhase,
                          const std::vector<uint32_t>& inputs) {
        // The k-th input of the signature, from the first again past its end.
        const auto in = [&](uint32_t k) { return std::to_string(inputs[k % inputs.size()]); };
        const std::string high = std::to_string(inputs.back());
        std::string forkInputs;
        for (const uint32_t number : inputs)
            forkInputs += "dcl_input vicp[20][" + std::to_string(number) + "]; ";
        TARN::Test::SD3D10Shader source = AssembleD3D10(
            std::string("hs_5_0; hs_decls; dcl_input_control_point_count.mode(20); dcl_output_control_point_count.mode(") +
            outputControlPoints +
            ")\ndcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
            "dcl_max_tess_factor 64.0\n" +
            controlPointPhase + "hs_fork_phase; " + forkInputs +
            "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; "
            "dcl_output o4\nadd o0.x, vicp[19][" +
            in(0) + "].x, l(1.0); mov o1.x, vicp[1][" + high + "].y; mov o2.x, vicp[9][" + in(3) +
            "].z; mov o3.x, l(3.0); add o4, vicp[10][" + in(2) + "], vicp[0][" + high + "]; ret");
        for (const uint32_t number : inputs)
        {
            source.inputs.push_back({{0, number, 0xF}, {}});
            source.outputs.push_back({{0, number, 0xF}, {}});
        }
        source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 0xF}, {}}};
        return source;
    };
    const struct
    {
        const char* what;
        TARN::Test::SD3D10Shader source;
    } cases[] = {{"no control-point phase", hull("20", "", dense)},
                 // The signature's gaps are filled: the control points pass on every register up to the highest.
                 {"no control-point phase, inputs 0, 3 and 7", hull("20", "", {0, 3, 7})},
                 {"4 output control points copied at a run-time control point", hull("4", copyPhase, dense)},
                 {"20 output control points copied at a run-time control point", hull("20", copyPhase, dense)}};
    for (const auto& entry : cases)
    {
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            SCOPED_TRACE(testing::Message() << entry.what << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(entry.source);
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(HullDrivers, TheTessellationFactorWorkaroundsComputeOnTheKernelModel)
{
    // LoomC's main product asks for the factor checks: the factors are rounded as the partitioning rounds them, and header
    // word 0 is flagged where small inside factors meet edges that sum past 11, where an edge exceeds what the inside
    // factors allow or where the inside factors exceed what an edge allows. The model works the flag out from the header
    // and compares. With a control-point phase of its own the hull takes the SIMD path on LoomC; without, the vec4 path.
    // LoomB's and LoomC's products both raise small inside factors of quad patches of integer partitioning, which the
    // model works out from the patch constants. LoomD's product asks for neither: its header holds the factors as given.
    struct SFactors
    {
        const char* what;
        uint32_t domain;       // as the shader declares it: 2 triangle, 3 quad
        uint32_t partitioning; // 1 integer, 3 odd, 4 even
        std::vector<std::string> values;
    };
    const std::string nan = "0x7FC00000";
    // Triangles: the three edges, then the inside factor; quads: the four edges, then the two inside factors.
    const SFactors cases[] = {
        {"a small triangle inside factor, edges within the sum", 2, 1, {"2.0", "3.0", "4.0", "1.5"}},
        {"a small triangle inside factor, edges past the sum", 2, 1, {"4.0", "4.0", "4.5", "2.0"}},
        {"a triangle edge past four times the inside factor less one", 2, 1, {"9.0", "2.0", "3.0", "3.0"}},
        {"a triangle inside factor past four times an edge", 2, 1, {"1.0", "6.0", "6.0", "20.0"}},
        {"a NaN triangle inside factor and a negative edge", 2, 1, {"-3.0", "5.0", "6.0", nan}},
        {"odd partitioning of small triangle factors", 2, 3, {"9.0", "2.0", "1.0", "1.0"}},
        {"even partitioning of a triangle inside factor", 2, 4, {"3.0", "2.5", "1.0", "3.5"}},
        {"even partitioning of a zero triangle inside factor", 2, 4, {"3.0", "2.5", "1.0", "0.0"}},
        {"even partitioning of a negative triangle inside factor", 2, 4, {"6.0", "5.0", "2.0", "-1.0"}},
        {"even partitioning of a NaN triangle inside factor", 2, 4, {"1.0", "1.0", "1.0", nan}},
        {"equal small quad inside factors", 3, 1, {"3.0", "3.0", "3.0", "3.0", "2.0", "1.5"}},
        {"unequal quad inside factors, edges within the sum", 3, 1, {"5.0", "5.0", "5.0", "5.0", "2.0", "5.0"}},
        {"unequal quad inside factors, edges past the sum", 3, 1, {"6.0", "6.0", "6.0", "6.0", "5.0", "2.0"}},
        {"a quad edge past three times its inside factor less one", 3, 1, {"3.0", "13.0", "3.0", "3.0", "5.0", "5.0"}},
        {"quad inside factors past four times the edges", 3, 1, {"1.0", "1.0", "1.0", "1.0", "20.0", "20.0"}},
        {"odd partitioning of quad factors", 3, 3, {"20.0", "3.0", "3.0", "3.0", "3.0", "3.0"}},
        {"even partitioning of NaN quad inside factors", 3, 4, {"1.0", "2.0", "3.0", "4.0", nan, nan}},
        // Inside factors that the workaround raises: one of 1.0 beside edges above 1.0 on both paths, one below 1.0 on the
        // vec4 path alone, none where every factor is 1.0.
        {"quad inside factors of 1.0 beside edges above it", 3, 1, {"3.0", "3.0", "3.0", "3.0", "1.0", "1.0"}},
        {"a quad inside factor below 1.0 beside edges above it", 3, 1, {"3.0", "3.0", "3.0", "3.0", "0.5", "4.0"}},
        {"quad factors that are all 1.0", 3, 1, {"1.0", "1.0", "1.0", "1.0", "1.0", "1.0"}},
    };
    // No control-point phase, a short one, and one too long for one thread to run every phase of a patch.
    std::string longControlPoints = "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ";
    for (uint32_t step = 0; step < 70; ++step)
        longControlPoints += "add o0, o0, v[1][0]; ";
    const struct
    {
        const char* what;
        std::string phase;
    } controlPointPhases[] = {
        {"without a control-point phase", ""},
        {"with a control-point phase", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n"},
        {"with a thread for each pair of control points", longControlPoints + "ret\n"},
    };
    for (const SFactors& factors : cases)
    {
        const bool isQuad = factors.domain == 3;
        const uint32_t firstUsage = isQuad ? 11 : 17;
        std::string declarations;
        std::string writes;
        std::vector<std::array<uint32_t, 3>> signature;
        for (uint32_t number = 0; number < factors.values.size(); ++number)
        {
            const std::string output = "o" + std::to_string(number);
            declarations += "dcl_output_siv " + output + ".x, " + std::to_string(firstUsage + number) + "; ";
            writes += "mov " + output + ".x, l(" + factors.values[number] + "); ";
            signature.push_back({firstUsage + number, number, 1});
        }
        for (const auto& controlPoints : controlPointPhases)
        {
            TARN::Test::SD3D10Shader source = AssembleD3D10(
                "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
                "dcl_tess_domain.mode(" +
                std::to_string(factors.domain) + "); dcl_tess_partitioning.mode(" + std::to_string(factors.partitioning) +
                "); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0\n" + controlPoints.phase + "hs_fork_phase; " +
                declarations + "\n" + writes + "ret");
            source.inputs = {{{0, 0, 0xF}, {}}};
            source.outputs = {{{0, 0, 0xF}, {}}};
            for (const auto& [usage, number, mask] : signature)
                source.patchConstants.push_back({{usage, number, static_cast<uint8_t>(mask)}, {}});
            for (const RENDER_CORE_FAMILY family :
                 {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
            {
                SCOPED_TRACE(testing::Message()
                             << factors.what << " on " << GetGenerationName(family) << " " << controlPoints.what);
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(source);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(HullDrivers, TheFactorChecksSeeTheFactorsOfEveryPhase)
{
    // LoomC and LoomD check the factors of a quad patch of integer partitioning. Where one phase writes the edges and another
    // the inside factors, the flag in header word 0 must come from all six, whichever path and threads the hull takes:
    // the vec4 path and the SIMD path, each with one thread a patch and with several, whose join phase waits for a fork
    // phase that runs on another thread, and whose phases of one kind would run side by side on threads of their own.
    // A long phase is not merged with the others of its kind, and runs on a thread of its own, unless it writes factors.
    std::string padding;
    for (uint32_t step = 0; step < 16; ++step)
        padding += "add r0.x, r0.x, l(0.5); ";
    // The factors of o0 to o5 are those of usages 11 to 16 in their order: the four edges, then the two inside factors.
    // Where the inside factors come first, they take o0 and o1 and the edges o2 to o5.
    const auto usageOf = [](uint32_t number, bool areInsidesFirst) {
        return areInsidesFirst ? (number < 2 ? 15 + number : 9 + number) : 11 + number;
    };
    const auto phase = [&](const char* kind, uint32_t first, const std::vector<std::string>& values, bool isLong,
                           bool areInsidesFirst = false) {
        std::string declarations;
        std::string writes;
        for (uint32_t index = 0; index < values.size(); ++index)
        {
            const std::string output = "o" + std::to_string(first + index);
            declarations += "dcl_output_siv " + output + ".x, " + std::to_string(usageOf(first + index, areInsidesFirst)) + "; ";
            writes += "mov " + output + ".x, l(" + values[index] + "); ";
        }
        return std::string(kind) + "; " + declarations + "dcl_temps 1; mov r0.x, l(1.0); " + (isLong ? padding : "") + writes +
               "ret\n";
    };
    const std::vector<std::string> wide = {"20.0", "20.0", "20.0", "20.0"};
    const std::vector<std::string> narrow = {"1.0", "1.0", "1.0", "1.0"};
    const std::vector<std::string> insides = {"20.0", "20.0"};
    // A long fork phase without factors comes first, so that the edges' fork phase runs on another thread than the join.
    // That one computes a long sum from its control points besides, so that its thread writes the edges well after the
    // other thread has come to the join phase.
    const std::string otherFork =
        "hs_fork_phase; dcl_output o6.x; dcl_temps 1; mov r0.x, l(1.0); " + padding + "mov o6.x, r0.x; ret\n";
    std::string sum = "dcl_input vocp[3][0]; dcl_output o7.x; mov r0.x, vocp[0][0].x; ";
    for (uint32_t step = 0; step < 48; ++step)
        sum += "mad r0.x, r0.x, vocp[1][0].y, vocp[2][0].z; ";
    sum += "mov o7.x, r0.x; ";
    const auto slowFork = [&](const std::vector<std::string>& values) {
        std::string text = phase("hs_fork_phase", 0, values, true);
        return text.replace(text.find("dcl_temps"), 0, sum);
    };
    const auto packedEdges = [&](const char* values, bool isLong) {
        return std::string("hs_fork_phase; dcl_output_siv o2.x, 11; dcl_output_siv o2.y, 12; dcl_output_siv o2.z, 13; "
                           "dcl_output_siv o2.w, 14; dcl_temps 1; mov r0.x, l(1.0); ") +
               (isLong ? padding : "") + "mov o2, l(" + values + "); ret\n";
    };
    const auto earlyReturn = [](std::string text) { return text.insert(text.rfind("ret"), "retc r0.x; "); };
    const std::string otherJoin = "hs_join_phase; dcl_output o6.x; mov o6.x, l(2.0); ret\n";
    const struct
    {
        const char* what;
        std::string phases;
        bool hasOtherOutputs;
        bool areInsidesFirst = false;
        /// The edges lie in the four channels of o2, after the inside factors in o0 and o1.
        bool packsEdges = false;
    } splits[] = {
        {"edges of 20 in a fork phase, inside factors of 20 in a join phase",
         phase("hs_fork_phase", 0, wide, false) + phase("hs_join_phase", 4, insides, false), false},
        {"edges of 1 in a fork phase, inside factors of 20 in a join phase",
         phase("hs_fork_phase", 0, narrow, false) + phase("hs_join_phase", 4, insides, false), false},
        {"edges of 20 in a fork phase, inside factors of 20 in a second fork phase",
         phase("hs_fork_phase", 0, wide, false) + phase("hs_fork_phase", 4, insides, false), false},
        {"edges of 20 in a fork phase of a thread of its own, inside factors of 20 in a join phase",
         otherFork + slowFork(wide) + phase("hs_join_phase", 4, insides, false), true},
        {"edges of 1 in a fork phase of a thread of its own, inside factors of 20 in a join phase",
         otherFork + slowFork(narrow) + phase("hs_join_phase", 4, insides, false), true},
        // Long phases of one kind would run side by side on threads of their own where the control points take several.
        {"edges of 20 in a long fork phase, inside factors of 20 in a second long fork phase",
         phase("hs_fork_phase", 0, wide, true) + phase("hs_fork_phase", 4, insides, true), false},
        {"edges of 1 in a long fork phase, inside factors of 20 in a second long fork phase",
         phase("hs_fork_phase", 0, narrow, true) + phase("hs_fork_phase", 4, insides, true), false},
        {"edges of 20 in a long join phase, inside factors of 20 in a second long join phase",
         phase("hs_join_phase", 0, wide, true) + phase("hs_join_phase", 4, insides, true), false},
        {"edges of 1 in a long fork phase, inside factors of 20 in two long join phases",
         phase("hs_fork_phase", 0, narrow, true) + phase("hs_join_phase", 4, {insides[0]}, true) +
             phase("hs_join_phase", 5, {insides[1]}, true),
         false},
        // An instanced join phase that does not read its instance stays one phase of two instances.
        {"edges of 20 in a fork phase, inside factors of 20 in a join phase of two instances",
         phase("hs_fork_phase", 0, wide, true) + phase("hs_join_phase; dcl_join_instance_count 2", 4, insides, false), false},
        // A phase that may return early is not merged: the join phase, which writes no factor, checks them all.
        {"edges of 20 in a long fork phase that may return early, inside factors of 20 in a second one, and a join phase",
         earlyReturn(phase("hs_fork_phase", 0, wide, true)) + phase("hs_fork_phase", 4, insides, true) + otherJoin, true},
        {"edges of 1 in a long fork phase that may return early, inside factors of 20 in a second one, and a join phase",
         earlyReturn(phase("hs_fork_phase", 0, narrow, true)) + phase("hs_fork_phase", 4, insides, true) + otherJoin, true},
        // One register holds all four edges: it is read back once, and each edge from its channel.
        {"edges of 20 in o2 of a fork phase, inside factors of 20 in o0 and o1 of a join phase",
         packedEdges("20.0, 20.0, 20.0, 20.0", false) + phase("hs_join_phase", 0, insides, false, true), false, true, true},
        {"edges of 20, 1, 1 and 1 in o2 of a long fork phase, inside factors of 20 in o0 and o1 of a join phase",
         packedEdges("20.0, 1.0, 1.0, 1.0", true) + phase("hs_join_phase", 0, insides, false, true), false, true, true},
        // The fork phase's factors lie in registers above every register of the join phase that reads them back.
        {"edges of 20 in o2 to o5 of a fork phase, inside factors of 20 in o0 and o1 of a join phase",
         phase("hs_fork_phase", 2, wide, false, true) + phase("hs_join_phase", 0, insides, false, true), false, true},
        {"edges of 1 in o2 to o5 of a long fork phase, inside factors of 20 in o0 and o1 of a join phase",
         phase("hs_fork_phase", 2, narrow, true, true) + phase("hs_join_phase", 0, insides, false, true), false, true},
    };
    std::string longControlPoints = "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ";
    for (uint32_t step = 0; step < 70; ++step)
        longControlPoints += "add o0, o0, v[1][0]; ";
    // Nine outputs, one written at a run-time index, keep the LoomC selector off the SIMD path.
    std::string indexedControlPoints =
        "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_temps 1; ";
    for (uint32_t number = 0; number < 9; ++number)
        indexedControlPoints += "dcl_output o" + std::to_string(number) + "; ";
    indexedControlPoints += "dcl_index_range o0, 9; ";
    for (uint32_t number = 0; number < 9; ++number)
        indexedControlPoints += "mov o" + std::to_string(number) + ", v[" + std::to_string(number % 3) + "][0]; ";
    indexedControlPoints += "and r0.x, output_control_point_id, l(3); mov o[r0.x + 4], v[1][0]; ";
    for (uint32_t step = 0; step < 70; ++step)
        indexedControlPoints += "add o0, o0, v[1][0]; ";
    const struct
    {
        const char* what;
        std::string phase;
        uint32_t outputs;
    } controlPointPhases[] = {
        {"without a control-point phase", "", 1},
        {"with a control-point phase", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n", 1},
        {"with a thread for each pair of control points", longControlPoints + "ret\n", 1},
        {"with a long control-point phase of the vec4 path", indexedControlPoints + "ret\n", 9},
    };
    for (const auto& split : splits)
    {
        for (const auto& controlPoints : controlPointPhases)
        {
            SCOPED_TRACE(testing::Message() << split.what << " " << controlPoints.what);
            TARN::Test::SD3D10Shader source =
                AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
                              "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
                              "dcl_max_tess_factor 64.0\n" +
                              controlPoints.phase + split.phases);
            source.inputs = {{{0, 0, 0xF}, {}}};
            for (uint32_t number = 0; number < controlPoints.outputs; ++number)
                source.outputs.push_back({{0, number, 0xF}, {}});
            for (uint32_t number = 0; number < 6; ++number)
            {
                if (split.packsEdges && number >= 2)
                    source.patchConstants.push_back({{9 + number, 2, static_cast<uint8_t>(1u << (number - 2))}, {}});
                else
                    source.patchConstants.push_back({{usageOf(number, split.areInsidesFirst), number, 1}, {}});
            }
            for (uint32_t number = 6; split.hasOtherOutputs && number < 8; ++number)
                source.patchConstants.push_back({{0, number, 1}, {}});
            for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
            {
                SCOPED_TRACE(family == RENDER_CORE_FAMILY::LOOM_C ? "LoomC" : "LoomD");
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(source);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(HullSimdDriver, TheRecordOfATrianglePatchComesFromThePhases)
{
    // A short control-point phase: one thread runs the patch. Three control points of one register each are pushed, a
    // pair of registers a register; the four factors take patch-constant registers 0 to 3, two pairs.
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(TrianglePatch());
    CRecordCapture capture;
    const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
    ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
    const SCompilerOutputHullShader_LoomC& record = capture.record;
    EXPECT_NE(capture.kernelSize, 0u);
    EXPECT_EQ(record.instanceCount, 1u);
    EXPECT_EQ(record.includesVertexHandles, 0u);
    EXPECT_EQ(record.pullsInputs, 0u);
    EXPECT_EQ(record.dispatchStartRegister, 1u);
    EXPECT_EQ(record.inputReadOffset, 1u);
    EXPECT_EQ(record.inputReadLength, 1u);
    EXPECT_EQ(record.outputEntryLength, 1u);
    EXPECT_EQ(record.patchConstantPairCount, 2u);
    EXPECT_EQ(record.outputControlPointCount, 3u);
    EXPECT_EQ(record.domain, TESSELLATOR_DOMAIN_TYPE::TRIANGLE);
}

TEST(HullSimdDriver, TheKernelWritesThePatchThatTheRecordDescribes)
{
    // Worked out by hand. Each lane writes its output control point through its own slot offset (global offset 0); the
    // patch constants leave from slot 2 on, behind the header, a pair of registers a lane, through lane offsets and channel
    // masks. With one thread a patch the header words wait for the thread's end, a plain write of the header at slot 0;
    // with two threads the phase writes the header itself under a mask of the words it wrote, and the thread ends with an
    // empty masked write. The record's pairs of patch constants put the control points behind them.
    struct SCase
    {
        const char* name;
        uint32_t outputControlPoints;
        std::vector<std::string> messages;
        uint32_t instances;
    };
    const SCase cases[] = {
        {"one thread a patch", 3, {"@0+", "@2+ mask", "write @0 end"}, 1},
        {"two threads a patch", 16, {"@0+", "@0 mask", "@2+ mask", "@0 mask end"}, 2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::SD3D10Shader source = TrianglePatch();
        if (test.outputControlPoints != 3)
        {
            // A control-point phase too long for one thread to run all the control points of a patch.
            std::string body;
            for (uint32_t step = 0; step < 64; ++step)
                body += "add o0, o0, v[0][0]; ";
            const std::string points = std::to_string(test.outputControlPoints);
            source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3);"
                                   "dcl_output_control_point_count.mode(" +
                                   points +
                                   ")\n"
                                   "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);"
                                   "dcl_max_tess_factor 64.0\n"
                                   "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; " +
                                   body +
                                   "ret\n"
                                   "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
                                   "dcl_output_siv o3.x, 20; mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0);"
                                   "mov o3.x, l(4.0); ret");
            source.inputs = TrianglePatch().inputs;
            source.outputs = TrianglePatch().outputs;
            source.patchConstants = TrianglePatch().patchConstants;
        }
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.shader = SCheckedShader::FromD3D10(source);
        CRecordCapture capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not ", 0), std::string::npos) << difference;
        EXPECT_EQ(TARN::Test::PrintUrbMessages(capture.kernel, MakePlatform(check.family)), test.messages);
        EXPECT_EQ(capture.record.instanceCount, test.instances);
        EXPECT_EQ(capture.record.outputControlPointCount, test.outputControlPoints);
        // Patch constants 0 to 3: two pairs, slots 2 to 5.
        EXPECT_EQ(capture.record.patchConstantPairCount, 2u);
    }
}

TEST(HullSimdDriver, EachRefusedAllocationOfACompileLeaksNothing)
{
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(TrianglePatch());
    uint32_t failedCompiles = 0;
    for (uint64_t permitted = 0;; ++permitted)
    {
        TARN::Test::CAllocationWatch watch;
        watch.FailAfter(permitted);
        const bool isCompiled = CompileKernel(check).empty();
        const bool hasFailed = watch.HasFailed();
        watch.StopFailing();
        ASSERT_EQ(watch.LiveBlocks(), 0) << "refusing allocation " << permitted;
        if (!hasFailed)
        {
            EXPECT_TRUE(isCompiled);
            break;
        }
        failedCompiles += !isCompiled;
    }
    EXPECT_GT(failedCompiles, 0u);
}

TEST(HullSelector, TheControlPointPhaseDecidesWhetherTheSimdPathIsTried)
{
    struct SCase
    {
        const char* name;
        std::string controlPoints;
        bool prefersSimd;
    };
    std::string nineOutputs;
    for (uint32_t number = 0; number < 9; ++number)
        nineOutputs += "dcl_output o" + std::to_string(number) + "; ";
    const SCase cases[] = {
        {"plain outputs", "hs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret", true},
        {"eight indexed outputs stay in registers",
         "hs_control_point_phase; dcl_output o0; dcl_output o7; dcl_index_range o0, 8; mov o0, l(0.0); ret", true},
        {"nine indexed outputs live in memory",
         "hs_control_point_phase; " + nineOutputs + "dcl_index_range o0, 9; mov o0, l(0.0); ret", false},
        {"no control-point phase", "hs_fork_phase; dcl_output o0.x; mov o0.x, l(1.0); ret", false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TARN::Test::CTranslatedShader translated(
            "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n" +
            test.controlPoints);
        ASSERT_TRUE(translated.Succeeded());
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
        const CHullShaderCompileDriverSelector selector(target, translated.Get<CHullShader>());
        EXPECT_EQ(selector.PrefersSimdPath(), test.prefersSimd);
    }
}

/// The driver's assembly over phase code that the test makes: a number of no-op words for each phase.
class CAssemblyBench final : public CHullShaderSimdCompileDriver
{
public:
    CAssemblyBench(const CTarget& target, CHullShader& shader, const SHullShaderKey& key)
        : CHullShaderSimdCompileDriver(target, shader, key, 0), m_shaderProgram(shader)
    {
        m_nativeKernel = CreateSimdNativeKernel(target, m_shaderProgram);
        EXPECT_TRUE(m_nativeKernel);
    }

    /// `instances` threads for each patch and the glue's temporary in `temporary`.
    void Lay(uint32_t instances, uint32_t temporary, uint32_t controlPointWords, std::initializer_list<uint32_t> forkWords)
    {
        m_instanceCount = instances;
        m_singleInstance = instances == 1;
        m_payloadSize = temporary;
        Fill(m_controlPointCode, controlPointWords);
        for (const uint32_t words : forkWords)
        {
            COwnedPtr<CChunkBuffer> buffer = MakeOwned<CChunkBuffer>();
            Fill(*buffer, words);
            EXPECT_TRUE(m_forkPhaseCode.Append(std::move(buffer)));
        }
    }

    std::string Assemble()
    {
        EXPECT_TRUE(MergeForkPhaseCode().Succeeded());
        EXPECT_TRUE(AssembleKernel().Succeeded());
        const uint8_t* code = m_kernelBuffer.GetContiguousData();
        return PrintCode(std::span<const uint8_t>(code, m_kernelBuffer.Size()), m_target.GetPlatform());
    }

private:
    void Fill(CChunkBuffer& buffer, uint32_t words)
    {
        m_nativeKernel->SetBuffer(&buffer);
        for (uint32_t word = 0; word < words; ++word)
            EXPECT_TRUE(CNativeEmitter(*m_nativeKernel).Nop().Succeeded());
        m_nativeKernel->SetBuffer(nullptr);
    }

    CShaderKernelProgram m_shaderProgram;
};

TEST(HullSimdAssembly, ForkPhasesShareThePatchSectionThroughADispatchTable)
{
    // Three fork phases of 1, 2 and 1 instances among four threads: a thread below 1 runs fork 0, below 3 fork 1, below 4
    // fork 2. Code in bytes: the control points 32, the forks 32, 16 and 48.
    const TARN::Test::CTranslatedShader translated(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        hs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret
        hs_fork_phase; dcl_output o0.x; mov o0.x, l(1.0); ret
        hs_fork_phase; dcl_fork_instance_count 2; dcl_output o1.x; mov o1.x, l(1.0); ret
        hs_fork_phase; dcl_output o2.x; mov o2.x, l(1.0); ret)");
    ASSERT_TRUE(translated.Succeeded());
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
    target.Set(WORKAROUND::THREAD_SWITCH_ON_COMPARE, false);
    const SHullShaderKey key = {};
    CAssemblyBench bench(target, translated.Get<CHullShader>(), key);
    bench.Lay(4, 9, 2, {2, 1, 3});
    // The fork section: the index, three pairs (at 32, 64, 96), fork 0 at 128, its jump at 160 to the end at 256, fork 1 at
    // 176, its jump at 192, fork 2 at 208. The if covers the fork guard (64 bytes) and the section (256) and lands on the
    // endif: 16 + 64 + 256.
    EXPECT_EQ(bench.Assemble(), Listing({
                                    "and (8) r9:ud r0.2<0>:ud 0xfe0000:ud {nomask}",
                                    "shr (8) r9:ud r9:ud 0x11:ud {nomask}",
                                    "cmp.ge.f0.0 (8) null:ud r9:ud 0x1:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x30:ud {nomask}",
                                    "nop (8)",
                                    "nop (8)",
                                    "mov (1) f0:ud 0x1:ud {nomask}",
                                    "(+f0.0) if (8) jump=336 update=336",
                                    "and (8) r9:ud r0.2<0>:ud 0xfe0000:ud {nomask}",
                                    "shr (8) r9:ud r9:ud 0x11:ud {nomask}",
                                    "cmp.ge.f0.0 (8) null:ud r9:ud 0x3:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x110:ud {nomask}",
                                    "and (8) r9:ud r0.2<0>:ud 0xfe0000:ud {nomask}",
                                    "shr (8) r9:ud r9:ud 0x11:ud {nomask}",
                                    "cmp.lt.f0.0 (8) null:ud r9:ud 0x1:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x50:ud {nomask}",
                                    "cmp.lt.f0.0 (8) null:ud r9:ud 0x3:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x60:ud {nomask}",
                                    "cmp.lt.f0.0 (8) null:ud r9:ud 0x4:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x60:ud {nomask}",
                                    "nop (8)",
                                    "nop (8)",
                                    "add (1) ip:ud ip:ud 0x60:ud {nomask}",
                                    "nop (8)",
                                    "add (1) ip:ud ip:ud 0x40:ud {nomask}",
                                    "nop (8)",
                                    "nop (8)",
                                    "nop (8)",
                                    "endif (8) jump=16",
                                    "mov (8) r118:ud r0:ud {nomask}",
                                    "mov (8) r119:ud 0x0:ud {nomask}",
                                    "send.urb (8) null:ud r118:ud m10 r0 h eot 0x8007 {nomask}",
                                }));
}

TEST(HullSimdAssembly, AThreadOfOnePatchSendsHeaderWordZeroWhereTheFactorChecksFlagIt)
{
    // The factor checks of quad and triangle patches of integer, odd and even partitioning leave their flag in header word
    // 0, which the end of a thread of one patch must then send with the factors in words 1 to 7; elsewhere word 0 holds
    // nothing that the phases wrote. Threads of several for each patch end with the empty masked write.
    struct SCase
    {
        const char* name;
        uint32_t domain;       // 1 isoline, 2 triangle, 3 quad
        uint32_t partitioning; // 1 integer, 2 power of two, 3 odd, 4 even
        bool checks;
        uint32_t instances;
        uint32_t channels; // the header words that the thread's end writes, or 0 for the empty masked write
    };
    const SCase cases[] = {
        {"checked quad of integer partitioning", 3, 1, true, 1, 0xFF00},
        {"checked triangle of odd partitioning", 2, 3, true, 1, 0xFF00},
        {"checked triangle of even partitioning", 2, 4, true, 1, 0xFF00},
        {"quad of power-of-two partitioning", 3, 2, true, 1, 0xFE00},
        {"isoline", 1, 1, true, 1, 0xFE00},
        {"quad without the checks", 3, 1, false, 1, 0xFE00},
        {"checked quad of two threads a patch", 3, 1, true, 2, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TARN::Test::CTranslatedShader translated(
            "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
            "dcl_tess_domain.mode(" +
            std::to_string(test.domain) + "); dcl_tess_partitioning.mode(" + std::to_string(test.partitioning) +
            "); dcl_tess_output_primitive.mode(1)\n"
            "hs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret\n"
            "hs_fork_phase; dcl_output o0.x; mov o0.x, l(1.0); ret");
        ASSERT_TRUE(translated.Succeeded());
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
        target.Set(WORKAROUND::CHECK_TESS_FACTORS, test.checks);
        const SHullShaderKey key = {};
        CAssemblyBench bench(target, translated.Get<CHullShader>(), key);
        bench.Lay(test.instances, 9, 2, {2});
        const std::string listing = bench.Assemble();
        std::ostringstream channels;
        channels << "mov (1) r118.5:ud 0x" << std::hex << test.channels << ":ud {nomask}";
        const std::string expected =
            test.channels != 0
                ? Listing({"mov (8) r118:ud r0:ud {nomask}", "mov (1) r118.3:ud 0x0:ud {nomask}", channels.str(),
                           "mov (8) r119:ud r0:ud {nomask}", "send.urb (8) null:ud r118:ud m2 r0 h eot 0x0 {nomask}"})
                : Listing({"mov (8) r118:ud r0:ud {nomask}", "mov (8) r119:ud 0x0:ud {nomask}",
                           "send.urb (8) null:ud r118:ud m10 r0 h eot 0x8007 {nomask}"});
        EXPECT_EQ(listing.substr(listing.rfind("mov (8) r118:ud r0:ud")), expected);
    }
}

TEST(HullSimdDriver, ThePayloadHoldsTheInputsOrOneHandleRegisterForEachEight)
{
    struct SCase
    {
        uint32_t controlPoints;
        std::vector<uint32_t> inputRegisters;
        bool isLarge;
        uint32_t dispatchStart; ///< the header and the handle registers
        uint32_t readLength;    ///< register pairs of one control point, or 1 without pushed inputs
        uint32_t payloadSize;   ///< pushed pairs, the patch header register of a lone thread, the dispatch start
    };
    const auto registers = [](uint32_t count) {
        std::vector<uint32_t> numbers(count);
        std::iota(numbers.begin(), numbers.end(), 0u);
        return numbers;
    };
    // Pushed inputs stay below 128 registers: 4 registers of 3 control points do, 16 of 9 and 8 of 32 do not. Inputs 0 and 3
    // alone still fill two pairs of each control point, the second holding input 3: the payload numbers the pairs of a
    // control point up to its highest input, and the thread must be sent all of them.
    const SCase cases[] = {
        {3, registers(4), false, 1, 2, 3 * 2 + 1 + 1},
        {3, {0, 3}, false, 1, 2, 3 * 2 + 1 + 1},
        {9, registers(16), true, 3, 1, 1 + 3},
        {32, registers(8), true, 5, 1, 1 + 5},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.controlPoints);
        const std::string count = std::to_string(test.controlPoints);
        TARN::Test::SD3D10Shader source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(" + count +
                                                        "); dcl_output_control_point_count.mode(" + count +
                                                        ")\nhs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret");
        for (const uint32_t number : test.inputRegisters)
            source.inputs.push_back({{0, number, 0xF}, {}});
        const TARN::Test::CTranslatedShader translated(source);
        ASSERT_TRUE(translated.Succeeded());
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
        const SHullShaderKey key = {};
        CAssemblyBench bench(target, translated.Get<CHullShader>(), key);
        bench.ComputePayloadLayout();
        EXPECT_EQ(bench.IsInputPayloadLarge(), test.isLarge);
        EXPECT_EQ(bench.GetDispatchStartRegister(), test.dispatchStart);
        EXPECT_EQ(bench.GetInputReadLength(), test.readLength);
        EXPECT_EQ(bench.GetPayloadSize(), test.payloadSize);
        EXPECT_EQ(bench.GetInstanceCount(), 1u) << "LoomC counts every control-point phase as short";
    }
}

TEST(HullSimdDriver, APairThatTheSignatureLeavesOutKeepsItsPayloadRegister)
{
    // Inputs 0 and 5 of three control points: each is sent its pairs 0 to 2, pair 1 holding nothing that the shader reads,
    // and the pair numbers run on across the control points. The kernel reads input 5 of control point 1 from pair 5.
    TARN::Test::SD3D10Shader source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); "
                                                    "dcl_output_control_point_count.mode(3)\n"
                                                    "hs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret");
    source.inputs = {{{0, 0, 0xF}, {}}, {{0, 5, 0xF}, {}}};
    const TARN::Test::CTranslatedShader translated(source);
    ASSERT_TRUE(translated.Succeeded());
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
    const SHullShaderKey key = {};
    CAssemblyBench bench(target, translated.Get<CHullShader>(), key);
    bench.ComputePayloadLayout();
    EXPECT_EQ(bench.GetInputReadLength(), 3u);
    CRefPtr<CSimdRegisterMapHull> map;
    ASSERT_TRUE(CreateRegisterMap(map, 1u, 3u * 6, 1u, 0u, 0u, 0u, 0u, 0u).Succeeded());
    ASSERT_TRUE(map->ResetUnionFind().Succeeded());
    ASSERT_TRUE(bench.BuildControlPointPayloadMap(*map).Succeeded());
    const struct
    {
        uint32_t controlPoint;
        uint32_t pair;
        uint32_t payloadRegister;
    } pushed[] = {{0, 0, 1}, {0, 2, 3}, {1, 3, 4}, {1, 5, 6}, {2, 6, 7}, {2, 8, 9}};
    for (const auto& entry : pushed)
    {
        uint32_t number = UINT32_MAX;
        EXPECT_TRUE(map->FindBoundRegister({PAYLOAD_USAGE::HULL_PUSHED_INPUT, {entry.controlPoint, entry.pair, 0}}, number));
        EXPECT_EQ(number, entry.payloadRegister) << entry.controlPoint << ", " << entry.pair;
    }
    uint32_t unused = 0;
    EXPECT_FALSE(map->FindBoundRegister({PAYLOAD_USAGE::HULL_PUSHED_INPUT, {0, 1, 0}}, unused));
    EXPECT_EQ(map->GetBase(), 1u + 3 * 3);
}

} // namespace

TEST(HullSimdDriver, WhatAllocationPutsBeforeTheHeaderWordsOfOneThreadAPatchLeavesThePayloadAsTheThreadEndSendsIt)
{
    // One thread a patch, whose fork phase writes the four factors first and then keeps 163 values live at once: the phase
    // spills, and the values that go into the header words are filled or copied in front of the moves that hand the words
    // to the thread end. Where the payload was kept alive only up to those moves, such a copy took r0, whose header the
    // thread end sends: its patch header went to another patch, and this patch's kept zeros.
    constexpr uint32_t count = 163;
    const std::string sum = "r" + std::to_string(count);
    std::string fork = "hs_fork_phase; dcl_input vocp[3][0]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; "
                       "dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; dcl_output o4.x; dcl_temps " +
                       std::to_string(count + 1) +
                       "; add o0.x, vocp[0][0].x, l(2.0); add o1.x, vocp[1][0].y, l(3.0); "
                       "add o2.x, vocp[2][0].z, l(4.0); add o3.x, vocp[0][0].w, l(5.0); ";
    for (uint32_t value = 0; value < count; ++value)
        fork += "mad r" + std::to_string(value) + ", vocp[" + std::to_string(value % 3) + "][0], l(" + std::to_string(value + 1) +
                ", 0.5, 0.25, 2.0), vocp[" + std::to_string((value + 1) % 3) + "][0].wzyx; ";
    // Each value is read once on the way up and once on the way down, so none can move to its only reader.
    fork += "mov " + sum + ", r0; ";
    for (uint32_t value = 1; value < count; ++value)
        fork += "add " + sum + ", " + sum + ", r" + std::to_string(value) + "; ";
    for (uint32_t value = count; value-- > 0;)
        fork += "mul " + sum + ", " + sum + ", r" + std::to_string(value) + "; ";
    fork += "mov o4.x, " + sum + ".x; ret\n";
    const TARN::Test::SD3D10Shader source =
        TrianglePhases("3", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n" + fork, {0}, {0},
                       {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}, {0, 4, 1}});
    // LoomC's SIMD path; the other generations compute it too.
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = SCheckedShader::FromD3D10(source);
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "")
                << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level);
        }
    }
}

TEST(HullSimdDriver, PatchConstantPhasesGiveTheWholeHeaderBackInItsRegister)
{
    // The code after the phases reads all of r0, which the patch-constant phase changes: the last write to it before the
    // thread end copies every lane back from the register that the header was saved in with a copy of every lane, whatever
    // the phase placed in r0 meanwhile.
    const std::regex wholeCopy(R"(^mov \(8\) (r\d+):ud (r\d+):ud \{nomask\}$)");
    const std::regex writesR0(R"(^(\(\S+\) )?\S+ \(\d+\) r0[.:])");
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(TrianglePatch());
    CRecordCapture capture;
    const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
    ASSERT_EQ(difference.rfind("not ", 0), std::string::npos) << difference;
    std::vector<std::string> lines;
    std::istringstream code(PrintCode(capture.kernel, MakePlatform(check.family), true));
    for (std::string line; std::getline(code, line);)
        lines.push_back(line);
    const auto end = std::find(lines.begin(), lines.end(), "mov (8) r118:ud r0:ud {nomask}");
    ASSERT_NE(end, lines.end());
    const auto restore = std::find_if(std::make_reverse_iterator(end), lines.rend(),
                                      [&](const std::string& line) { return std::regex_search(line, writesR0); });
    std::smatch back;
    ASSERT_NE(restore, lines.rend());
    ASSERT_TRUE(std::regex_match(*restore, back, wholeCopy)) << *restore;
    const std::string saved = back[2];
    // The saved register's last write before the copy back copies r0 whole.
    const auto save = std::find_if(std::next(restore), lines.rend(),
                                   [&](const std::string& line) { return line.find(") " + saved + ":") != std::string::npos; });
    ASSERT_NE(save, lines.rend());
    EXPECT_EQ(*save, "mov (8) " + saved + ":ud r0:ud {nomask}");
}

} // namespace TARN
