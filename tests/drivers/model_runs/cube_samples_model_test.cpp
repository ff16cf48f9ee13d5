// Samples of cube textures compiled on every generation at the lowest and the highest level, at eight and at sixteen lanes,
// and run on the kernel model against the IL evaluator: a sample at derivatives sends the face that the direction points to
// and its coordinates on that face, which must reach the texel that the direction names.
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

using enum RENDER_CORE_FAMILY;

TEST(CubeSamples, AtDerivativesReadTheTexelThatTheirDirectionNames)
{
    // Directions on faces of every axis and sign, whose coordinates on the face lie on both sides of its middle; the
    // derivatives are zero, which names level 0, the only level of the drawn textures.
    const char* const directions[] = {
        "l(0.25, -0.5, 1.0, 0.0)", "l(-0.75, 0.25, -2.0, 0.0)", "l(1.5, 0.3, -0.6, 0.0)",
        "l(-1.0, -0.4, 0.7, 0.0)", "l(0.3, 1.0, -0.6, 0.0)",    "l(-0.2, -3.0, 0.45, 0.0)",
    };
    for (const char* direction : directions)
    {
        const std::string text = std::string("ps_5_0; dcl_sampler s0; dcl_resource.mode(6) t0, 0x5555; dcl_output o0.xyzw;"
                                             "sample_d o0, ") +
                                 direction + ", t0, s0, l(0.0, 0.0, 0.0, 0.0), l(0.0, 0.0, 0.0, 0.0); ret";
        const SD3D10Shader shader = AssembleD3D10(text);
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                for (const uint32_t width : {8u, 16u})
                {
                    // LoomA and LoomB compile the lowest level at eight lanes only.
                    if (width == 16 && level == OPTIMIZER_LEVEL::LEVEL_0 && family <= LOOM_B)
                        continue;
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                                                    << ", " << width << " lanes: " << direction);
                    for (const uint32_t seed : {1u, 2u, 3u})
                    {
                        SKernelCheck check;
                        check.family = family;
                        check.level = level;
                        check.width = width;
                        check.seed = seed;
                        check.shader = SCheckedShader::FromD3D10(shader);
                        CKernelModel model;
                        const SKernelReport report = CheckKernel(check, &model);
                        EXPECT_EQ(report.difference, "") << "seed " << seed << ", unknown channels " << report.unknownChannels;
                        EXPECT_FALSE(report.expected.empty()) << "seed " << seed;
                    }
                }
    }
}

} // namespace
} // namespace TARN::Test
