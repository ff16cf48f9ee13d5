// Pixel shaders that write views, on the model of the machine against the IL: each write's header masks out the lanes that
// must not change memory, and it is the payload's, whatever message came before it.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

TEST(PixelViewKernels, WritesOfViewsReachMemoryAfterOtherMessages)
{
    const char* const bodies[] = {
        // A typed read first, whose header is made of immediates.
        "dcl_uav_typed.mode(3) u1, 0x4444; dcl_uav_typed.mode(3) u2, 0x4444; dcl_output o0.xyzw; dcl_temps 1;"
        "ld_uav_typed r0, l(2, 1, 0, 0), u1; store_uav_typed u2, l(1, 2, 0, 0), r0; mov o0, l(0, 0, 0, 0)",
        // A raw read of words first, and a raw write.
        "dcl_uav_raw u1; dcl_uav_raw u2; dcl_output o0.xyzw; dcl_temps 1;"
        "ld_raw r0.x, l(8), u1; store_raw u2.x, l(4), r0.x; mov o0, l(0, 0, 0, 0)",
        // A shader that may discard makes a header of its own for each instance.
        "dcl_uav_typed.mode(3) u1, 0x4444; dcl_uav_typed.mode(3) u2, 0x4444; dcl_input_ps.mode(1) v0.x; dcl_output o0.xyzw;"
        "dcl_temps 1; discard.nz v0.x; ld_uav_typed r0, l(2, 1, 0, 0), u1; store_uav_typed u2, l(1, 2, 0, 0), r0;"
        "mov o0, l(0, 0, 0, 0)",
    };
    for (const char* const body : bodies)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << body << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.drawsIntegers = true;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(std::string("ps_5_0; ") + body + "; ret"));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

} // namespace
} // namespace TARN::Test
