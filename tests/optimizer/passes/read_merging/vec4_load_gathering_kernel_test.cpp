// Vertex shaders whose buffer loads the gathering pass could join compile with its option on, on the vec4 path, to kernels
// that compute what the shader says on the model of the machine.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

struct SLoadsCase
{
    const char* name;
    const char* shader;
};

#define TARN_BUFFER_VERTEX                                                                                                       \
    "vs_4_0; dcl_resource.mode(1) t0, 0x5555; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; "                \
    "dcl_temps 4; mov o0.xyzw, v0.xyzw; ftou r0.xyzw, v0.xyzw; and r0.xyzw, r0.xyzw, l(7, 7, 7, 7); "

const SLoadsCase g_cLoadsCases[] = {
    {"TwoLoadsAtOneElement", TARN_BUFFER_VERTEX "ld r1.xyzw, r0.xxxx, t0.xyzw; ld r2.xyzw, r0.xxxx, t0.wzyx; "
                                                "add o1.xyzw, r1.xyzw, r2.xyzw; ret"},
    {"LoadsAtTheNextElement", TARN_BUFFER_VERTEX "ld r1.xyzw, r0.xxxx, t0.xyzw; iadd r3.x, r0.x, l(1); "
                                                 "ld r2.xyzw, r3.xxxx, t0.xyzw; add o1.xyzw, r1.xyzw, r2.xyzw; ret"},
};

// No generation lowers the merged message: the loads have to stay as they are.
TEST(Vec4LoadGatheringOnTheModel, LoadsThatCouldBeGatheredStillCompileAndComputeTheSame)
{
    std::vector<SILValue> texels;
    for (uint32_t index = 0; index < 16; ++index)
    {
        const auto value = static_cast<float>(index);
        texels.push_back(SILValue::Floats(value, value + 0.25f, value * 2.0f, 100.0f - value));
    }
    for (const SLoadsCase& test : g_cLoadsCases)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
        {
            SCOPED_TRACE(std::string(test.name) + ", " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_3;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.shader));
            check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Texture(SHADER_RESOURCE_TYPE::BUFFER, 16, 1, texels);
            check.options.emplace_back(OPTION::GATHER_VEC4_LOADS, 1);
            // Redundancy elimination would leave one of two equal loads: without it both reach the gathering.
            check.options.emplace_back(OPTION::ELIMINATE_REDUNDANCY, 0);
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

} // namespace
} // namespace TARN
