// Render-target writes of pixel shaders that discard, on the model of the machine against the IL: a pixel that a discard
// removed is written to no target, whether its write carries a header or not.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

TEST(PixelTargetKernels, DiscardedPixelsAreWrittenToNoTarget)
{
    // Each discards about half of the pixels: those where a fast-changing multiple of the first input has a low fraction.
#define TARN_DISCARDS "mul r0.x, v0.x, l(64.0); frc r0.x, r0.x; lt r0.x, r0.x, l(0.5); discard.nz r0.x; "
    struct SCase
    {
        const char* name;
        const char* declarations;
        const char* body;
    };
    const SCase cases[] = {
        // The writes after the first carry its alpha, and with it a header.
        {"three targets", "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;",
         TARN_DISCARDS "mov o0, v0; mul o1, v0, l(2, 2, 2, 2); add o2, v0, l(1, 1, 1, 1)"},
        // Not dual source: the second colour is not target 1. Target 2 has a header for its index.
        {"targets 0 and 2", "dcl_output o0.xyzw; dcl_output o2.xyzw;", TARN_DISCARDS "mov o0, v0; add o2, v0, v0"},
        {"three targets and depth", "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output output_depth;",
         TARN_DISCARDS "mov o0, v0; mov o1, v0.yzwx; mov o2, v0.zwxy; mov output_depth, v0.w"},
        // A discard inside a branch, where no early-out follows it.
        {"a discard under a branch", "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;",
         "lt r0.y, v0.z, l(0.0); if.nz r0.y; mul r0.x, v0.x, l(64.0); frc r0.x, r0.x; lt r0.x, r0.x, l(0.5); discard.nz r0.x; "
         "endif; mov o0, v0; mov o1, v0.wzyx; mov o2, v0.xxyy"},
    };
#undef TARN_DISCARDS
    for (const SCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            for (const uint32_t seed : {1u, 2u})
            {
                SCOPED_TRACE(testing::Message() << test.name << " on " << GetGenerationName(family) << ", seed " << seed);
                SKernelCheck check;
                check.family = family;
                check.seed = seed;
                check.shader =
                    SCheckedShader::FromD3D10(AssembleD3D10(std::string("ps_4_0; dcl_input_ps.mode(2) v0.xyzw; ") +
                                                            test.declarations + " dcl_temps 1; " + test.body + "; ret"));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

} // namespace
} // namespace TARN::Test
