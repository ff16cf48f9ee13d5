// Short pixel shaders whose sample goes straight to the render target, compiled with the sample's forwarding and without:
// both kernels compute what the shader says on the model of the machine, and where the forwarding happens the kernel sends
// one message fewer, the render-target write that the sample took over.
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

struct SForwardingCase
{
    const char* name;
    const char* shader;
    bool isForwarded;
};

#define TARN_TEXTURED "ps_4_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v1.xy; "

const SForwardingCase g_cCases[] = {
    {"StraightToTheTarget", TARN_TEXTURED "dcl_output o0.xyzw; sample o0.xyzw, v1.xyxx, t0, s0; ret", true},
    {"ThroughATemporary",
     TARN_TEXTURED "dcl_output o0.xyzw; dcl_temps 1; sample r0.xyzw, v1.xyxx, t0, s0; mov o0.xyzw, r0.xyzw; ret", true},
    // Lanes that the discard ends would be missing from the sample's quads, where the sample works out its derivatives.
    {"DiscardBetween",
     TARN_TEXTURED "dcl_output o0.xyzw; dcl_temps 2; sample r0.xyzw, v1.xyxx, t0, s0; lt r1.x, v1.x, l(0.5);"
                   "discard.nz r1.x; mov o0.xyzw, r0.xyzw; ret",
     false},
    // A store might write what the sample reads.
    {"StoreBetween",
     "ps_5_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_uav_raw u0; dcl_input_ps.mode(2) v1.xy;"
     "dcl_output o0.xyzw; dcl_temps 1; sample r0.xyzw, v1.xyxx, t0, s0; store_raw u0.x, l(0), v1.x; mov o0.xyzw, r0.xyzw;"
     "ret",
     false},
    // The write's colour is not the response as it came.
    {"ChannelsInAnotherOrder",
     TARN_TEXTURED "dcl_output o0.xyzw; dcl_temps 1; sample r0.xyzw, v1.xyxx, t0, s0; mov o0.xyzw, r0.yxzw; ret", false},
    {"OneChannelFromElsewhere",
     TARN_TEXTURED "dcl_output o0.xyzw; dcl_temps 1; sample r0.xyzw, v1.xyxx, t0, s0; mov o0.xyz, r0.xyzx; mov o0.w, v1.x; ret",
     false},
    // The response has a second reader.
    {"ReadTwice",
     TARN_TEXTURED "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; sample r0.xyzw, v1.xyxx, t0, s0; mov o0.xyzw, r0.xyzw;"
                   "mov o1.xyzw, r0.xyzw; ret",
     false},
    // The sampler can only send to the first render target.
    {"ToTheSecondTarget",
     TARN_TEXTURED "dcl_output o0.xyzw; dcl_output o1.xyzw; mov o0.xyzw, v1.xyxy; sample o1.xyzw, v1.xyxx, t0, s0; ret", false},
};

#undef TARN_TEXTURED

SKernelCheck MakeCheck(const SForwardingCase& test, bool isOn, uint32_t seed, OPTIMIZER_LEVEL level = OPTIMIZER_LEVEL::LEVEL_1)
{
    SKernelCheck check;
    check.family = LOOM_D;
    check.seed = seed;
    check.level = level;
    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.shader));
    check.options = {
        {OPTION::RUN_PEEPHOLE, 1}, {OPTION::REWRITE_SMALL_PIXEL_SHADERS, 1}, {OPTION::FORWARD_SAMPLE_TO_TARGET, isOn ? 1u : 0u}};
    // The pixel binding mode in which a short shader takes the rewrites of its own.
    check.prepare = [](CShader& shader) {
        if (CPixelShader* pixel = CPixelShader::From(shader))
            pixel->GetPixelData().modeWords[1] = 1;
    };
    return check;
}

TEST(SampleForwarding, ComputesTheSameWithAndWithoutAndSendsOneMessageFewer)
{
    for (const SForwardingCase& test : g_cCases)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
        {
            uint32_t sends[2] = {};
            for (const bool isOn : {true, false})
            {
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    SCOPED_TRACE(std::string(test.name) + (isOn ? " with" : " without") + " the forwarding, level " +
                                 std::to_string(static_cast<uint32_t>(level)) + ", seed " + std::to_string(seed));
                    const SKernelCheck check = MakeCheck(test, isOn, seed, level);
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    EXPECT_EQ(CompileKernel(check, nullptr, nullptr, &sends[isOn]), "");
                }
            }
            EXPECT_EQ(sends[true] + (test.isForwarded ? 1 : 0), sends[false]) << test.name;
        }
    }
}

// At sixteen lanes, which the model does not run, the sample is forwarded too and the kernel still comes out.
TEST(SampleForwarding, CompilesAtSixteenLanes)
{
    for (const SForwardingCase& test : g_cCases)
    {
        uint32_t sends[2] = {};
        for (const bool isOn : {true, false})
        {
            SKernelCheck check = MakeCheck(test, isOn, 1, OPTIMIZER_LEVEL::LEVEL_3);
            check.width = 16;
            EXPECT_EQ(CompileKernel(check, nullptr, nullptr, &sends[isOn]), "") << test.name;
        }
        EXPECT_EQ(sends[true] + (test.isForwarded ? 1 : 0), sends[false]) << test.name;
    }
}

// Without the binding mode of short shaders, on a product before the gate's, or in the variant for comparison samplers,
// which only tells the shader that its outputs could be forwarded, the sample stays.
TEST(SampleForwarding, StaysOutsideItsGate)
{
    const SForwardingCase& test = g_cCases[0];
    const auto sendsOf = [&](const SKernelCheck& check) {
        uint32_t sends = 0;
        EXPECT_EQ(CompileKernel(check, nullptr, nullptr, &sends), "");
        return sends;
    };
    const uint32_t plain = sendsOf(MakeCheck(test, false, 1));

    SKernelCheck otherMode = MakeCheck(test, true, 1);
    otherMode.prepare = nullptr;
    EXPECT_EQ(sendsOf(otherMode), plain);

    // The harness's LoomC product comes before the gate's.
    SKernelCheck earlier = MakeCheck(test, true, 1);
    earlier.family = LOOM_C;
    SKernelCheck earlierWithout = MakeCheck(test, false, 1);
    earlierWithout.family = LOOM_C;
    EXPECT_EQ(sendsOf(earlier), sendsOf(earlierWithout));

    SKernelCheck variant = MakeCheck(test, true, 1);
    variant.state.pixel.isShadowCompareVariant = 1;
    EXPECT_EQ(sendsOf(variant), plain);
    CKernelModel model;
    EXPECT_EQ(CheckKernel(variant, &model).difference, "");
}

} // namespace
} // namespace TARN
