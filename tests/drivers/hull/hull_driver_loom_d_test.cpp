// The LoomD hull selector and its SIMD-path driver of the modes where a thread serves two patches or eight.
#include "drivers/hull/hull_simd_driver_loom_d.h"

#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/capabilities.h"
#include "frontends/d3d10/shader_object.h"
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/kernel/kernel_check.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;

/// Three control points that pass their position on, and one fork phase that writes the four factors of a triangle.
constexpr const char* g_cTrianglePatch = R"(
    hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
    dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
    hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret
    hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
    mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret)";

/// The same patch with more work per control point than per patch: two patches a thread.
constexpr const char* g_cBusyTrianglePatch = R"(
    hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
    dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
    hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; add o0, o0, l(1.0, 1.0, 1.0, 1.0)
    add o0, o0, l(1.0, 1.0, 1.0, 1.0); add o0, o0, l(1.0, 1.0, 1.0, 1.0); add o0, o0, l(1.0, 1.0, 1.0, 1.0)
    add o0, o0, l(1.0, 1.0, 1.0, 1.0); ret
    hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
    mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret)";

// Three outcomes are pinned here: two patches a thread for the busy patch, eight for the plain
// one, and the vec4 fallback when a phase rules out the SIMD path.
TEST(HullDriverLoomD, ChoosesTheInnerDriverByTheShadersDispatchMode)
{
    // The two texts differ only in their control-point phase, one mov here against a mov and five
    // adds in the busy patch, so that phase's length alone moves the choice between EIGHT_PATCH
    // and DUAL_PATCH.
    const TARN::Test::CTranslatedShader busy(g_cBusyTrianglePatch, RENDER_CORE_FAMILY::LOOM_D);
    ASSERT_TRUE(busy.Succeeded());
    ASSERT_TRUE(busy.Get<CHullShader>().PreparePhases().Succeeded());
    EXPECT_EQ(busy.Get<CHullShader>().ChooseDispatchMode(), DUAL_PATCH);

    const TARN::Test::CTranslatedShader translated(g_cTrianglePatch, RENDER_CORE_FAMILY::LOOM_D);
    ASSERT_TRUE(translated.Succeeded());
    CHullShader& shader = translated.Get<CHullShader>();
    ASSERT_TRUE(shader.PreparePhases().Succeeded());
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    const SHullShaderKey key = {};
    CRefPtr<CHullStageDriver> driver;
    ASSERT_TRUE(CreateHullShaderCompileDriverLoomD(target, shader, key, driver).Succeeded());
    // The cast is unchecked: it relies on the LoomD factory handing back its selector, and the
    // assertion above stops the test before a failed creation is dereferenced.
    auto& selector = static_cast<CHullShaderCompileDriverSelectorLoomD&>(*driver);
    // A short control-point phase under more patch-constant work: eight patches a thread, on the LoomD driver.
    EXPECT_EQ(selector.GetDispatchMode(), EIGHT_PATCH);
    // The literal above pins the choice itself; this line pins that selector and shader agree, so
    // it still holds if the rule for choosing changes on both sides.
    EXPECT_EQ(selector.GetDispatchMode(), shader.ChooseDispatchMode());
    // An assertion rather than an expectation, because the kept driver's results are read through
    // this pointer below.
    ASSERT_NE(selector.GetKeptDriver(), nullptr);
    EXPECT_EQ(selector.GetVec4Driver(), nullptr);
    EXPECT_EQ(selector.GetKeptDriver()->GetResults().dispatchMode, static_cast<uint32_t>(shader.ChooseDispatchMode()));

    // A control-point phase that is vec4 only keeps the shader off the SIMD path, in whatever mode it would run.
    TARN::Test::CD3D10Driver d3d10(RENDER_CORE_FAMILY::LOOM_D);
    // A second translation of the same text, so that the flag set below does not touch the shader
    // that the first driver was created for.
    CD3D10ShaderObject object;
    ASSERT_TRUE(d3d10.Translate(TARN::Test::AssembleD3D10(g_cTrianglePatch), object).Succeeded());
    ASSERT_TRUE(TARN::Test::PrepareD3D10Shader(object.GetShader()).Succeeded());
    auto& forcedShader = object.GetShader<CHullShader>();
    // Set before the driver is created, since the selector is checked straight after creation.
    forcedShader.GetControlPointPhase()->GetPhaseData().isVec4Only = true;
    CRefPtr<CHullStageDriver> vec4;
    ASSERT_TRUE(CreateHullShaderCompileDriverLoomD(target, forcedShader, key, vec4).Succeeded());
    const auto& forced = static_cast<const CHullShaderCompileDriverSelectorLoomD&>(*vec4);
    // The same text and key gave EIGHT_PATCH and no vec4 driver above.
    EXPECT_NE(forced.GetVec4Driver(), nullptr);
    EXPECT_EQ(forced.GetDispatchMode(), SINGLE_PATCH);
}

TEST(HullDriverLoomD, PatchConstantPhasesMayUseEveryRegisterThatNoRecordKeeps)
{
    // LoomC's patch-constant phases leave four registers to the allocator; LoomD's two- and eight-patch phases keep
    // only the registers of an instrumentation record, as their control-point phases do.
    const TARN::Test::CTranslatedShader translated(g_cTrianglePatch, RENDER_CORE_FAMILY::LOOM_D);
    ASSERT_TRUE(translated.Succeeded());
    CHullShader& shader = translated.Get<CHullShader>();
    ASSERT_TRUE(shader.PreparePhases().Succeeded());
    CHullPhase& controlPoint = *shader.GetControlPointPhase();
    // The patch has a single fork phase, so index 0 is its whole patch-constant work.
    CHullPhase& fork = *shader.GetHullData().forks.phases[0];
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    const uint32_t registers = target.GetCapabilities().generalRegisterCount;
    const SHullShaderKey key = {};
    // This driver gets the same LoomD target and shader as the other two, so all budgets start
    // from one register count and differ only by driver and instrumentation mode.
    const CHullShaderSimdCompileDriver loomC(target, shader, key, 0);
    // The mode is handed in directly, so this shader can be tested with two patches a thread
    // although it would choose eight itself.
    const CHullShaderSimdCompileDriverLoomD dual(target, shader, key, DUAL_PATCH);
    const CHullShaderSimdCompileDriverLoomD eight(target, shader, key, EIGHT_PATCH);
    struct SCase
    {
        const CHullShaderSimdCompileDriver* driver;
        INSTRUMENTATION_MODE mode;
        uint32_t controlPointBudget;
        uint32_t patchConstantBudget;
    };
    // With 128 registers, for example, TWO_REGISTERS leaves a control-point phase 123 on either
    // driver. A patch-constant phase gets 114 on LoomC, which gives up 4 and then 10, but 118 on
    // LoomD, which gives up only the 10.
    const SCase cases[] = {
        {&loomC, INSTRUMENTATION_MODE::OFF, registers, registers - 4},
        {&loomC, INSTRUMENTATION_MODE::TWO_REGISTERS, registers - 5, registers - 14},
        {&dual, INSTRUMENTATION_MODE::OFF, registers, registers},
        {&dual, INSTRUMENTATION_MODE::TWO_REGISTERS, registers - 5, registers - 10},
        {&eight, INSTRUMENTATION_MODE::THREE_REGISTERS_PATCHED, registers - 5, registers - 10},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.mode));
        // The drivers were built before any mode was set, so the budget has to follow the phase's
        // mode at the time of the call. Both phases are set in every round, or a row would inherit
        // the mode of the row before.
        controlPoint.SetInstrumentationMode(test.mode);
        fork.SetInstrumentationMode(test.mode);
        // The flag is true for the control-point phase and false for the fork phase.
        EXPECT_EQ(test.driver->GetPhaseRegisterBudget(controlPoint, true), test.controlPointBudget);
        EXPECT_EQ(test.driver->GetPhaseRegisterBudget(fork, false), test.patchConstantBudget);
    }
}

// Whole compiles of both texts at two optimizer levels, four kernels in all.
TEST(HullDriverLoomD, CompilesTrianglePatchesOfEightAndOfTwoPatchesAThread)
{
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
        for (const char* text : {g_cTrianglePatch, g_cBusyTrianglePatch})
        {
            TARN::Test::SKernelCheck check;
            check.family = RENDER_CORE_FAMILY::LOOM_D;
            check.level = level;
            TARN::Test::SD3D10Shader source = TARN::Test::AssembleD3D10(text);
            // Signature entries read usage, register, component mask: {18, 1, 1} is the factor
            // declared as o1.x with the value 18, and 0xF covers all four components. They are
            // filled in before the checked shader is made from the source.
            source.inputs = {{{0, 0, 0xF}, {}}};
            source.outputs = {{{0, 0, 0xF}, {}}};
            source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}};
            check.shader = TARN::Test::SCheckedShader::FromD3D10(source);
            uint32_t kernelSize = 0;
            // An empty string means success; otherwise the comparison prints the message. The size
            // starts at 0, so the next check also shows that it was written.
            EXPECT_EQ(TARN::Test::CompileKernel(check, &kernelSize), "");
            EXPECT_NE(kernelSize, 0u);
        }
}

} // namespace
} // namespace TARN
