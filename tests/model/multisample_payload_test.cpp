// Pixel threads of every generation that run at several samples: each quad of lanes stands for one sample of its pixels,
// which the payload names in its own way on each generation (a sample table on the first two, a word of quad samples from
// LoomC on), and the kernels read the sample, its position, the coverage and their inputs at the sample as their IL does.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

struct SSampleProgram
{
    const char* item;
    const char* text;
    /// The first generation that runs it: LoomA's prologue gives a covered pixel the coverage 1 whatever its samples.
    RENDER_CORE_FAMILY from = RENDER_CORE_FAMILY::LOOM_A;
    /// A generation whose kernel still counts on zeros in a register that its dispatch leaves unwritten; UNKNOWN for none.
    RENDER_CORE_FAMILY startsWithZerosOn = RENDER_CORE_FAMILY::UNKNOWN;
};

const SSampleProgram g_cSamplePrograms[] = {
    {"the sample index, with an input at the pixel's centre, narrows the coverage to the sample's bit",
     "ps_5_0; dcl_input_ps.mode(2) v0; dcl_input_ps_sgv v1.x, 10; dcl_input input_coverage_mask;"
     "dcl_output o0; dcl_output output_coverage_mask; dcl_temps 1; mov o0, v0; ishl r0.x, l(1), v1.x;"
     "and r0.x, r0.x, input_coverage_mask.x; ine output_coverage_mask, r0.x, l(0); ret",
     RENDER_CORE_FAMILY::LOOM_B},
    {"inputs at the sample and at the centroid beside the sample index",
     "ps_5_0; dcl_input_ps.mode(6) v0.xy; dcl_input_ps.mode(3) v1.xy; dcl_input_ps_sgv v2.x, 10;"
     "dcl_output o0; dcl_temps 1; utof r0.x, v2.x; mov o0.xy, v0.xyxx; add o0.z, v1.x, r0.x; mov o0.w, v1.y; ret",
     RENDER_CORE_FAMILY::LOOM_A,
     // LoomB's wait for the centroid coverage gates on a register that nothing writes, and a pixel covered at fewer than
     // sixteen samples never passes a gate of leftovers: the kernel still counts on that register holding zeros.
     RENDER_CORE_FAMILY::LOOM_B},
    {"the position of the lane's sample in the pattern of the render target",
     "ps_5_0; dcl_input_ps_sgv v0.x, 10; dcl_output o0; sample_pos o0.xy, rasterizer.xyxx, v0.x;"
     "sample_info o0.z, rasterizer.x; utof o0.w, v0.x; ret"},
};

TEST(MultisamplePayload, ThreadsAtEachSampleComputeWhatTheirILComputes)
{
    for (const SSampleProgram& program : g_cSamplePrograms)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const uint32_t width : {8u, 16u})
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
                    for (const uint32_t samples : {2u, 4u, 8u})
                    {
                        // The first two generations compile sixteen lanes at the drivers' level only, and their sample
                        // table steps from quad to quad by one count, which two samples cannot give four quads.
                        const bool isFirstPair = family <= RENDER_CORE_FAMILY::LOOM_B;
                        if (family < program.from ||
                            (isFirstPair && width == 16 && (level == OPTIMIZER_LEVEL::LEVEL_0 || samples == 2)))
                            continue;
                        SCOPED_TRACE(std::string(program.item) + ", " + GetGenerationName(family) + ", " + std::to_string(width) +
                                     " lanes, level " + std::to_string(static_cast<uint32_t>(level)) + ", " +
                                     std::to_string(samples) + " samples");
                        SKernelCheck check;
                        check.family = family;
                        check.width = width;
                        check.level = level;
                        check.sampleCount = samples;
                        if (family == program.startsWithZerosOn)
                            check.leftoverSeed = g_cZeroLeftovers;
                        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(program.text));
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    }
}

} // namespace
} // namespace TARN::Test
