// The pixel driver's choice of widths, what it reports, and kernels that it compiles within the budget or refuses.
#include "tests/drivers/pixel/pixel_driver_bench.h"

namespace TARN::Test
{
namespace
{

TEST(PixelDriver, ChoosesItsWidthsFromTheLevelAndTheShader)
{
    struct SCase
    {
        SIMD_LEVEL level;
        SPixelWidthFacts facts;
        bool succeeds;
        SPixelWidthPlan plan;
    };
    const SCase cases[] = {
        {SIMD_LEVEL::ALL_WIDTHS, {}, true, {true, true, true, true, 0}},
        {SIMD_LEVEL::SIMD8_ONLY, {}, true, {true, false, false, false, 0}},
        {SIMD_LEVEL::WIDE_ONLY, {}, true, {false, true, true, false, 0}},
        {SIMD_LEVEL::WIDE_ONLY, {.isSimd8Only = true}, false, {}},
        {SIMD_LEVEL::ALL_WIDTHS, {.isSimd8Only = true}, true, {true, false, false, false, 0}},
        // A shader that only SIMD16 serves gets it in the mode that always keeps it.
        {SIMD_LEVEL::ALL_WIDTHS, {.isSimd16Only = true}, true, {false, true, false, false, 1}},
        {SIMD_LEVEL::WIDE_ONLY, {.isSimd16Only = true}, true, {false, true, false, false, 0}},
        {SIMD_LEVEL::ALL_WIDTHS, {true, true}, false, {}},
        // SIMD8 only and SIMD16 only leave SIMD8, which every level but the wide one falls back to.
        {SIMD_LEVEL::SIMD8_ONLY, {.isSimd16Only = true}, true, {true, false, false, false, 0}},
    };
    for (const SCase& test : cases)
    {
        SPixelWidthPlan plan;
        const ErrorCode status = PlanPixelWidths(test.level, test.facts, plan);
        EXPECT_EQ(status.Succeeded(), test.succeeds) << static_cast<uint32_t>(test.level);
        if (test.succeeds)
        {
            EXPECT_EQ(plan, test.plan) << static_cast<uint32_t>(test.level) << test.facts.isSimd16Only;
        }
    }
}

TEST(PixelDriver, ReportsWhatTheStageLayerGivesAndLeaksNothing)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SPixelFixture fixture(family);
        fixture.Declare(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW, MODE::LINEAR);
        ASSERT_SUCCEEDS(fixture.shader->FinalizeDeclarations());
        CRefPtr<CPixelStageDriver> driver;
        EXPECT_EQ(
            CreatePixelShaderCompileDriver(fixture.target, *fixture.shader, SIMD_LEVEL::ALL_WIDTHS, {}, fixture.state, driver)
                .word,
            ErrorCode::Failed().word);
        for (uint64_t permitted = 0;; ++permitted)
        {
            CAllocationWatch watch;
            watch.FailAfter(permitted);
            const ErrorCode status = CreatePixelShaderCompileDriver(fixture.target, *fixture.shader, SIMD_LEVEL::ALL_WIDTHS, {},
                                                                    fixture.state, driver);
            const bool hasFailed = watch.HasFailed();
            watch.StopFailing();
            EXPECT_EQ(driver, nullptr);
            EXPECT_EQ(watch.LiveBlocks(), 0) << permitted;
            if (!hasFailed)
                break;
            EXPECT_TRUE(status.IsOutOfMemory() || status == ErrorCode::Failed()) << permitted;
        }
    }
}

} // namespace

/// Runs a pixel kernel as one thread with the render port and the end of thread. It delivers no payload, so only shaders whose
/// colours do not depend on their inputs can agree; each lane's result is what the writes left for render target 0.
class CRenderTargetModel final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        CMachineModel model(run.family);
        model.LoadCode(run.kernel);
        CEndOfThreadUnit endOfThread;
        CRenderTargetUnit renderTargets;
        model.AddUnit(endOfThread);
        model.AddUnit(renderTargets);
        const SModelRun ran = model.Run();
        SMachineResult result;
        if (!ran.Finished())
            result.error = ran.message;
        result.lanes.resize(run.lanes.size());
        const SRenderTargetCapture* capture = renderTargets.Capture(0);
        for (size_t lane = 0; capture && lane < result.lanes.size() && lane < g_cModelPixels; ++lane)
        {
            if (capture->pixels[lane].isWritten)
                result.lanes[lane].outputs[0] = {capture->pixels[lane].color};
        }
        return result;
    }
};

TEST(PixelDriver, KernelOfAConstantColourEndsItsThreadAndWritesTheColour)
{
    // The general allocator gives the registers. The last write has to end the thread, or the kernel runs into its padding.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
        {
            SCOPED_TRACE(GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
            check.shader =
                SCheckedShader::FromD3D10(AssembleD3D10("ps_4_0; dcl_output o0.xyzw; mov o0.xyzw, l(0.25, 0.5, 0.75, 1.0); ret"));
            CRenderTargetModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(PixelDriver, CompilesAWideOnlyShaderOfCubeSamplesWithinTheBudget)
{
    // At sixteen lanes the samples' coordinates are split into halves and their results joined again, and the colours go
    // out through render-target writes. Those destinations take over the values of their sources; were they read as the
    // destinations' old values, each would live from the start of the program and the wide kernel would be refused as
    // over budget.
    const char* const shader = "ps_3_0; def c0, 1, 2, 3, 0; dcl_texcoord2 v2; dcl_cube s0; texld r0, v2, s0; texldb r1, v2, s0;"
                               "add oC0, r0, r1; texldd oC1, v2, s0, v2, v2.yxzw; texldd oC2, c0, s0, v2, v2; texldl r0, v2, s0;"
                               "texldp r1, v2.xyyw, s0; add oC3, r0, r1";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.width = 16;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.state.pixel.textureInterpolation = MODE::LINEAR;
        check.shader = SCheckedShader::FromD3D9(AssembleD3D9(shader));
        EXPECT_EQ(CompileKernel(check), "");
    }
}

namespace
{

/// Twenty colours that all live until the last of them is made: 80 registers at eight lanes, 160 at sixteen.
std::string TwentyLiveColours()
{
    constexpr uint32_t count = 20;
    std::string text =
        "ps_4_0; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(2) v2.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
        "dcl_temps 22;";
    for (uint32_t colour = 0; colour < count; ++colour)
        text += "mad r" + std::to_string(colour) + ", v1, v2.wzyx, l(" + std::to_string(colour + 1) + ", " +
                std::to_string(colour + 30) + ", " + std::to_string(colour + 60) + ", " + std::to_string(colour + 90) + ");";
    // Each colour is read once on the way up and once on the way down, so none can move to its only reader.
    text += "mov r20, r0;";
    for (uint32_t colour = 1; colour < count; ++colour)
        text += "add r20, r20, r" + std::to_string(colour) + ";";
    text += "mov r21, r" + std::to_string(count - 1) + ";";
    for (uint32_t colour = count - 1; colour-- > 0;)
        text += "mul r21, r21, r" + std::to_string(colour) + ";";
    return text + "mov o0, r20; mov o1, r21; ret";
}

TEST(PixelDriver, AWideOnlyShaderThatDoesNotFitAtSixteenLanesIsRefusedByTheCompileEntry)
{
    // Sixteen lanes are tried as a width that may fail softly: the allocators answer that the program does not fit instead
    // of spilling, the driver keeps no kernel and succeeds, and a request for wide kernels only fails in the compile entry,
    // which says so. Eight lanes fit.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(TwentyLiveColours()));
        SEntryWatch watch;
        check.entryWatch = &watch;
        check.width = 16;
        const std::string refusal = CompileKernel(check);
        EXPECT_EQ(refusal.rfind("not compiled: status 2,", 0), 0u);
        if constexpr (g_cRecordsFailedChecks)
        {
            EXPECT_TRUE(refusal.ends_with(": no kernel of sixteen or thirty-two lanes for a request of the wide kernels alone"))
                << refusal;
        }
        EXPECT_TRUE(watch.hasRunDriver);
        EXPECT_TRUE(watch.driverStatus.Succeeded());
        check.width = 8;
        EXPECT_EQ(CompileKernel(check), "");
    }
}

TEST(PixelDriver, TheViewsThatThePixelsOfAThreadWriteAreTheirsAlike)
{
    // The eight pixels of a thread add to one view, one after the other: each gets back what the pixels before it left,
    // and the view ends with the sum of all of them.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_C})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(
            AssembleD3D10("ps_5_0; dcl_uav_raw u1; dcl_output o0.xyzw; dcl_temps 1; atomic_iadd u1, l(0), l(1);"
                          "imm_atomic_iadd r0.x, u1, l(4), l(3); utof o0.xyzw, r0.xxxx; ret"));
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

} // namespace

} // namespace TARN::Test
