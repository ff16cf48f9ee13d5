// Pixel kernels run on the kernel model against what their shaders compute, and what the record of a compile says of the
// payload.
#include "tests/drivers/pixel/pixel_driver_bench.h"

namespace TARN::Test
{
namespace
{

/// The widths at which the model runs a pixel kernel: eight lanes, sixteen alone, and sixteen that continue the eight-lane
/// compile.
constexpr std::pair<uint32_t, bool> g_cModelWidths[] = {{8, false}, {16, false}, {16, true}};

TEST(PixelDriver, InterfaceCallsRunTheBodiesOfTheBoundTablesOnTheKernelModel)
{
    // Two call sites of an array of two interfaces and two tables; the seeds bind each instance to a table. The kernel
    // finds its bodies through the distances of the call buffer, which the model is given for the bound tables, and comes
    // back after each call site. The second call names its instance at run time. The call buffer holds the distances into
    // each width's program, and sixteen lanes that continue the eight-lane compile must take theirs, at either level.
    const auto shader = [](const char* instance) {
        return std::string("ps_5_0; dcl_function_body 0; dcl_function_body 1; dcl_function_body 2; dcl_function_body 3;"
                           "dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 1, 3; dcl_interface 0, 2, 0x20002, 0, 1;"
                           "dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; mov r0.xyzw, v0.xyzw;"
                           "fcall 0, fp0[0]; mov r1.x, l(") +
               instance +
               "); fcall 1, fp0[r1.x + 0]; mov o0.xyzw, r0.xyzw; ret;"
               "label fb0; mul r0.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); ret;"
               "label fb1; add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); ret;"
               "label fb2; add r0.xyzw, r0.xyzw, l(-0.5, -0.5, -0.5, -0.5); ret;"
               "label fb3; mul r0.xyzw, r0.xyzw, r0.wzyx; ret";
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& [width, continues] : g_cModelWidths)
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
            {
                // LoomA and LoomB compile no wide kernel at the lowest level.
                if (width != 8 && level == OPTIMIZER_LEVEL::LEVEL_0 && family < LOOM_C)
                    continue;
                for (const uint32_t seed : {1u, 2u, 3u, 4u})
                {
                    for (const char* instance : {"0", "1"})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << GetGenerationName(family) << ", " << width << " lanes" << (continues ? " continued" : "")
                                     << ", level " << static_cast<uint32_t>(level) << ", seed " << seed << ", instance "
                                     << instance);
                        SKernelCheck check;
                        check.family = family;
                        check.width = width;
                        check.continuesFromSimd8 = continues;
                        check.level = level;
                        check.seed = seed;
                        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(shader(instance)));
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    }
                }
            }
        }
    }
    // An instance past the array is not defined; the IL refuses it.
    SKernelCheck check;
    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(shader("2")));
    EXPECT_EQ(CheckKernel(check, nullptr).difference,
              "lane 0: the IL cannot be evaluated: an interface call at a run-time index, instance 2, lies outside its "
              "declared array");
}

TEST(PixelDriver, AnInterfaceCallUnderAConditionTakesTheDistanceOfItsInstanceWhateverLanesAreOffOnTheKernelModel)
{
    // The call names its instance at run time, in a value worked out under the condition, and the branch takes one
    // distance for the thread, from the first lane. So the instance, its place in the call buffer and the distance read
    // from there must be worked out in every lane, also those that the condition turned off: the first condition runs the
    // pixels of odd x alone, which leaves the first lane off, and the second those of even x.
    const std::string declarations =
        "ps_5_0; dcl_function_body 0; dcl_function_body 1; dcl_function_body 2; dcl_function_body 3;"
        "dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 1, 3; dcl_interface 0, 2, 0x20002, 0, 1;"
        "dcl_constant_buffer cb0[1]; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps_siv.mode(4) v1.xy, 1; dcl_output o0.xyzw;"
        "dcl_temps 2; mov r0.xyzw, v0.xyzw; ftou r1.x, cb0[0].x; and r1.x, r1.x, l(1); ftou r1.z, v1.x; and r1.z, r1.z, l(1);";
    // The instance under the condition is the other one than before it, so that a lane that kept its earlier value names
    // the wrong body.
    const std::string call = "if.nz r1.z; xor r1.x, r1.x, l(1); fcall 1, fp0[r1.x + 0]; endif; mov o0.xyzw, r0.xyzw; ret;"
                             "label fb0; mul r0.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); ret;"
                             "label fb1; add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); ret;"
                             "label fb2; add r0.xyzw, r0.xyzw, l(-0.5, -0.5, -0.5, -0.5); ret;"
                             "label fb3; mul r0.xyzw, r0.xyzw, r0.wzyx; ret";
    for (const char* condition : {"", "xor r1.z, r1.z, l(1);"})
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const auto& [width, continues] : g_cModelWidths)
                for (const uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(testing::Message()
                                 << (*condition ? "even x" : "odd x") << ", " << GetGenerationName(family) << ", " << width
                                 << " lanes" << (continues ? " continued" : "") << ", seed " << seed);
                    SKernelCheck check;
                    check.family = family;
                    check.width = width;
                    check.continuesFromSimd8 = continues;
                    check.seed = seed;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(declarations + condition + call));
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
}

TEST(PixelDriver, TwoCallsThroughOneCallSiteRunTheBoundBodyEachTimeOnTheKernelModel)
{
    // Both calls go through call site 0 of the one instance: the second runs the bound body again on what the first left.
    // The bodies are numbered apart from the main program and from the function that makes the calls for both, which each
    // call reaches as a subroutine and leaves through the return address that the call left.
    // The second main program calls that function on every round of a loop, once for the lanes whose value is still small and
    // once for all: each call and each return reads the one register of return addresses.
    const std::string declarations =
        "ps_5_0; dcl_function_body 0; dcl_function_body 1; dcl_function_table 0, 1, 0; dcl_function_table 1, 1, 1;"
        "dcl_interface 0, 1, 0x10002, 0, 1; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;";
    const std::string bodies = "label fb0; mul r0.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); ret;"
                               "label fb1; add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); ret";
    const char* const mains[] = {
        "mov r0.xyzw, v0.xyzw; fcall 0, fp0[0]; fcall 0, fp0[0]; mov o0.xyzw, r0.xyzw; ret;",
        "mov r0.xyzw, v0.xyzw; mov r1.x, l(0); loop; ige r1.y, r1.x, l(3); breakc.nz r1.y; lt r1.z, r0.x, l(2.0);"
        "if.nz r1.z; fcall 0, fp0[0]; endif; fcall 0, fp0[0]; iadd r1.x, r1.x, l(1); endloop; mov o0.xyzw, r0.xyzw; ret;",
    };
    for (const char* main : mains)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const auto& [width, continues] : g_cModelWidths)
                for (const uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(testing::Message() << main << "\n"
                                                    << GetGenerationName(family) << ", " << width << " lanes"
                                                    << (continues ? " continued" : "") << ", seed " << seed);
                    SKernelCheck check;
                    check.family = family;
                    check.width = width;
                    check.continuesFromSimd8 = continues;
                    check.seed = seed;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(declarations + main + bodies));
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
}

TEST(PixelDriver, AnArrayThatOnlyEightLanesKeepInRegistersLeavesTheWideKernelsAloneWhereOnlyTheyAreAskedFor)
{
    // The array of 24 registers fits the registers that arrays may take at eight lanes, not at sixteen. Where eight lanes
    // are compiled too, sixteen would keep fewer of its channels in registers and are not tried; where only the wide kernels
    // are asked for there is no eight-lane kernel to weigh them against, and sixteen lanes are compiled with the array in
    // memory.
    const char* const shader =
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; dcl_indexable_temp 0, 24, 4;"
        "ftou r0.x, v0.x; and r0.x, r0.x, l(15); mov x0[r0.x + 0], v0; mov x0[r0.x + 8], v0.wzyx;"
        "add r1, x0[r0.x + 0], x0[r0.x + 8]; mov o0, r1; ret;";
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const bool continues : {false, true})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (continues ? ", continued" : ""));
            SKernelCheck check;
            check.family = family;
            check.width = 16;
            check.continuesFromSimd8 = continues;
            check.drawsIntegers = true;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(shader));
            CKernelModel model;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, continues ? "not compiled: no kernel of width 16" : "");
        }
    }
}

TEST(PixelDriver, KernelOfAConstantColourComputesTheSameOnTheKernelModel)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.shader =
            SCheckedShader::FromD3D10(AssembleD3D10("ps_4_0; dcl_output o0.xyzw; mov o0.xyzw, l(0.25, 0.5, 0.75, 1.0); ret"));
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST(PixelDriver, KernelsOfInterpolatedInputsComputeTheSameOnTheKernelModel)
{
    // Each mode's coordinates, every attribute's set-up and the pushed constants must lie where the payload puts them,
    // whatever numbers the passes gave their values.
    const char* const shaders[] = {
        "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; mov o0.xyzw, v0.xyzw; ret",
        "ps_4_0; dcl_input_ps.mode(1) v0.xyzw; dcl_output o0.xyzw; mov o0.xyzw, v0.wzyx; ret",
        "ps_4_0; dcl_input_ps.mode(2) v0.xy; dcl_input_ps.mode(4) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
        "mul r0.xyzw, v0.xyxy, v1.xyzw; add o0.xyzw, r0.xyzw, v1.wzyx; ret",
        // Inputs that nothing reads keep their places in the payload, and the values of the program, here a sample's
        // response, stay out of it.
        "ps_4_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw;"
        "dcl_input_ps.mode(2) v2.xy; dcl_output o0.xyzw; sample o0.xyzw, v2.xyxx, t0, s0; ret",
        // The constants that the compile pushes into the payload are read from where the payload puts them.
        "ps_4_0; dcl_constant_buffer cb0[2]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
        "mul r0.xyzw, v0.xyzw, cb0[0].xyzw; add o0.xyzw, r0.xyzw, cb0[1].wzyx; ret",
        // The immediate constant buffer holds the shader's own values on both sides, whether the compile pushes its rows
        // or reads them at a run-time index.
        "ps_4_0; icb 1.5, -2.0, 0.25, 3.0, 4.0, 0.5, -1.0, 8.0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw;"
        "dcl_temps 1; mul r0.xyzw, v0.xyzw, icb[1].xyzw; add o0.xyzw, r0.xyzw, icb[0].wzyx; ret",
        "ps_4_0; icb 1.5, -2.0, 0.25, 3.0, 4.0, 0.5, -1.0, 8.0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw;"
        "dcl_temps 1; ftou r0.x, v0.x; and r0.x, r0.x, l(1); mov o0.xyzw, icb[r0.x + 0].xyzw; ret",
        // A conservative depth keeps to its side of the pixel's own depth, which the payload carries: written values fall
        // on both sides of it.
        "ps_5_0; dcl_input_ps.mode(2) v0.x; dcl_output o0.xyzw; dcl_output output_depth_greater_equal; dcl_temps 1;"
        "mul r0.x, v0.x, l(0.25); add output_depth_greater_equal, r0.x, l(0.5); mov o0.xyzw, v0.xxxx; ret",
        "ps_5_0; dcl_input_ps.mode(2) v0.x; dcl_output o0.xyzw; dcl_output output_depth_less_equal; dcl_temps 1;"
        "mul r0.x, v0.x, l(0.25); add output_depth_less_equal, r0.x, l(0.5); mov o0.xyzw, v0.xxxx; ret",
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const char* text : shaders)
        {
            for (const auto& [width, continues] : g_cModelWidths)
            {
                SCOPED_TRACE(std::string(GetGenerationName(family)) + ", " + std::to_string(width) + " lanes" +
                             (continues ? " continued" : "") + ": " + text);
                SKernelCheck check;
                check.family = family;
                check.width = width;
                check.continuesFromSimd8 = continues;
                check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(PixelDriver, CentroidInputsOfLoomBComputeTheSameOnTheKernelModel)
{
    // LoomB asks the interpolator for the centroid of each pixel in a loop that serves the lanes of one ticket at a time,
    // starting from the first enabled lane of the thread; every interpolation mode of one shader takes it there. At
    // sixteen lanes a search among the enables of lanes that the thread does not have would find none, and the lane read
    // would take its ticket from a register past the tickets: with the register search that does not rotate, the
    // continued compile keeps a value of all ones there.
    const char* const text =
        "ps_4_1; dcl_input_ps_siv.mode(4) v0.xyzw, 1; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(3) v2.xyzw;"
        "dcl_input_ps.mode(4) v3.xyzw; dcl_input_ps.mode(5) v4.xyzw; dcl_input_ps.mode(6) v5.xyzw; dcl_output o0.xyzw;"
        "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; mov o0.xyzw, v1.xyzw;"
        "mov o1.xyzw, v2.xyzw; mov o2.xyzw, v3.xyzw; mov o3.xyzw, v4.xyzw; mov o4.xyzw, v5.xyzw; ret";
    for (const auto& [width, continues] : g_cModelWidths)
    {
        for (const uint32_t rotates : {0u, 1u})
        {
            SCOPED_TRACE(std::to_string(width) + " lanes" + (continues ? " continued" : "") +
                         (rotates ? "" : ", no rotating search"));
            SKernelCheck check;
            check.family = LOOM_B;
            check.width = width;
            check.continuesFromSimd8 = continues;
            check.options.emplace_back(OPTION::ROTATE_REGISTER_SEARCH, rotates);
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(PixelDriver, PositionsPixelMasksAndCoverageOfEveryQuadComputeTheSameOnTheKernelModel)
{
    // Sixteen lanes are four quads: each quad's position, its pixels' bits in the pixel mask, and the coverage, depth and w
    // of each lane must lie where the payload of its half puts them.
    struct SCase
    {
        const char* text;
        RENDER_CORE_FAMILY first;
    };
    const SCase cases[] = {
        {"ps_4_0; dcl_input_ps_siv.mode(4) v0.xyzw, 1; dcl_output o0.xyzw; mov o0.xyzw, v0.xyzw; ret", LOOM_A},
        {"ps_4_0; dcl_input_ps_siv.mode(4) v0.xy, 1; dcl_input_ps.mode(2) v1.x; dcl_output o0.xyzw; dcl_temps 1;"
         "add r0.x, v0.x, v0.y; lt r0.x, r0.x, l(5.0); discard.nz r0.x; mov o0.xyzw, v1.xxxx; ret",
         LOOM_A},
        {"ps_5_0; dcl_input input_coverage_mask; dcl_output o0.xyzw; utof o0.xyzw, input_coverage_mask.xxxx; ret", LOOM_B},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const SCase& test : cases)
        {
            if (family < test.first)
                continue;
            for (const auto& [width, continues] : g_cModelWidths)
            {
                SCOPED_TRACE(std::string(GetGenerationName(family)) + ", " + std::to_string(width) + " lanes" +
                             (continues ? " continued" : "") + ": " + test.text);
                SKernelCheck check;
                check.family = family;
                check.width = width;
                check.continuesFromSimd8 = continues;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.text));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

// A pixel's coordinate is made without the lane mask: read in a branch, it must not land where the lanes that skip the
// branch keep their value.
TEST(PixelDriver, ACoordinateReadInABranchKeepsWhatTheLanesThatSkipItHold)
{
    const char* text = "ps_4_0; dcl_input_ps_siv.mode(4) v0.xy, 1; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 2;"
                       "mul r0.x, v1.x, l(3.0); lt r1.x, v0.y, l(1.0); if.nz r1.x; mov r0.x, v0.x; endif;"
                       "add o0.xyzw, r0.xxxx, l(1.0, 2.0, 3.0, 4.0); ret";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const uint32_t byPressure : {0u, 1u})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + (byPressure ? ", by pressure" : ""));
            SKernelCheck check;
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_0;
            check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, byPressure);
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

// The interpolator takes one sample index for all the lanes of a message, and the lanes of a thread may each name their own:
// a loop asks for the sample of the first lane still waiting and lets the lanes that name it go, until none waits. Where
// the passes find that index constant, the loop runs once. Each pixel has several samples, each quad of lanes at the next
// of them, so that a lane at the wrong sample gets the wrong value.
TEST(PixelDriver, InterpolationsAtASampleIndexInARegisterComputeTheSameOnTheKernelModel)
{
    const char* const shaders[] = {
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; itof r1.x, l(12); and r1.y, r1.x, l(7);"
        "eval_sample_index r0.xyzw, v0.xyzw, r1.y; mov o0.xyzw, r0.xyzw; ret",
        // Each lane its own index, from where its pixel lies.
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; mul r1.x, v0.x, l(7.0); ftoi r1.y, r1.x;"
        "and r1.y, r1.y, l(3); eval_sample_index r0.xyzw, v0.xyzw, r1.y; mov o0.xyzw, r0.xyzw; ret",
        // Each quad the sample after its own.
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps_sgv v1.x, 10; dcl_output o0.xyzw; dcl_temps 2;"
        "iadd r1.y, v1.x, l(1); and r1.y, r1.y, l(3); eval_sample_index r0.xyzw, v0.xyzw, r1.y; mov o0.xyzw, r0.xyzw; ret",
        // Only the lanes of a branch wait, and those that skip it keep what they hold.
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; mov r0.xyzw, l(0, 0, 0, 0);"
        "mul r1.x, v0.y, l(5.0); ftoi r1.y, r1.x; and r1.y, r1.y, l(3); and r1.z, r1.y, l(1); if.nz r1.z;"
        "eval_sample_index r0.xyzw, v0.xyzw, r1.y; endif; mov o0.xyzw, r0.xyzw; ret",
        // Inside a loop that the lanes leave after passes of their own, each pass at the sample of its count.
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 3; mov r0.xyzw, l(0, 0, 0, 0);"
        "mul r1.x, v0.x, l(7.0); ftoi r1.y, r1.x; and r1.w, r1.y, l(3); mov r1.z, l(0); loop; ige r2.x, r1.z, r1.w;"
        "breakc.nz r2.x; eval_sample_index r2.xyzw, v0.xyzw, r1.z; add r0.xyzw, r0.xyzw, r2.xyzw; iadd r1.z, r1.z, l(1);"
        "endloop; mov o0.xyzw, r0.xyzw; ret",
        // Two in turn, each loop asking for the first lane that still waits in it, not the one that the loop before found.
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
        "mul r2, v0, l(1000.0, 1000.0, 1000.0, 1000.0); ftoi r2, r2; and r2, r2, l(7, 3, 0, 0);"
        "eval_sample_index r0, v0, r2.x; eval_sample_index r1, v1, r2.y; add o0, r0, r1; ret",
        // In a subroutine.
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; mul r1.x, v0.x, l(7.0); ftoi r1.y, r1.x;"
        "and r1.y, r1.y, l(3); call label0; mov o0.xyzw, r0.xyzw; ret; label label0;"
        "eval_sample_index r0.xyzw, v0.xyzw, r1.y; ret",
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            for (const auto& [width, continues] : g_cModelWidths)
            {
                // Below LoomC the lowest level makes no kernel of sixteen lanes.
                if (width == 16 && level == OPTIMIZER_LEVEL::LEVEL_0 && family < LOOM_C)
                    continue;
                for (const uint32_t samples : {1u, 4u, 8u})
                {
                    for (const char* text : shaders)
                    {
                        SCOPED_TRACE(std::string(GetGenerationName(family)) + ", level " +
                                     std::to_string(static_cast<int>(level)) + ", " + std::to_string(width) + " lanes" +
                                     (continues ? " continued" : "") + ", " + std::to_string(samples) + " samples: " + text);
                        SKernelCheck check;
                        check.family = family;
                        check.level = level;
                        check.width = width;
                        check.continuesFromSimd8 = continues;
                        check.sampleCount = samples;
                        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    }
                }
            }
        }
    }
}

TEST(PixelDriver, KernelModelDeliversTheCoverageAndCentroidRepairWordsOfLoomA)
{
    // LoomA's coverage word, from which the kernel works out the input coverage, and its centroid repair word, placed
    // before the attributes: the kernels compute what the IL computes, at eight lanes and at sixteen.
    struct SCase
    {
        const char* text;
        uint32_t width;
    };
    const SCase cases[] = {
        {"ps_5_0; dcl_input input_coverage_mask; dcl_output o0.xyzw; utof o0.xyzw, input_coverage_mask.xxxx; ret", 8},
        {"ps_5_0; dcl_input input_coverage_mask; dcl_output o0.xyzw; utof o0.xyzw, input_coverage_mask.xxxx; ret", 16},
        {"ps_5_0; dcl_input_ps.mode(3) v1.xyzw; dcl_input_ps.mode(6) v2.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
         "mov o0, v1; mov o1, v2; ret",
         8},
        {"ps_5_0; dcl_input_ps.mode(3) v1.xyzw; dcl_input_ps.mode(6) v2.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
         "mov o0, v1; mov o1, v2; ret",
         16},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.text) + " at " + std::to_string(test.width) + " lanes");
        SKernelCheck check;
        check.family = LOOM_A;
        check.width = test.width;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.text));
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

/// Keeps what the record of a compile says of the coordinate sets of its payload.
class CPayloadRecordModel final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        const auto& record = *static_cast<const SCompilerOutputPixelShader_LoomA*>(run.output);
        barycentrics = record.barycentrics;
        payloadEnd = record.dispatchStartRegisters[0];
        SMachineResult result;
        result.error = "only the record is read";
        return result;
    }

    SBarycentricFlags barycentrics = {};
    uint32_t payloadEnd = 0;
};

TEST(PixelDriver, ReportsTheCoordinateSetsThatItsPayloadCarries)
{
    // The hardware delivers the coordinates that the record names; an interpolated input needs one set.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.shader = SCheckedShader::FromD3D10(AssembleD3D10("ps_4_0; dcl_input_ps.mode(4) v0.xy; dcl_output o0.xyzw;"
                                                               "mov o0.xy, v0.xyxx; mov o0.zw, l(0,0,0,1); ret"));
        CPayloadRecordModel model;
        (void)CheckKernel(check, &model);
        EXPECT_EQ(model.barycentrics.linearPixel, 1u);
        EXPECT_EQ(model.barycentrics.perspectivePixel, 0u);
        // The header, the pixel payload and the two registers of the coordinates.
        EXPECT_EQ(model.payloadEnd, 4u);
    }
}

} // namespace

} // namespace TARN::Test
