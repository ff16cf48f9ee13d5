// The face input compiled on every generation at the lowest and the highest level, and run on the kernel model against the
// IL evaluator over draws of both sides: a Direct3D 9 face register is a float whose sign tells the side, which shaders
// compare as a float.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/frontends/opengl_driver.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// The input register of the Direct3D 9 face, and the ones that the Direct3D 10 and OpenGL rows declare it in.
constexpr uint32_t g_cD3D9FaceInput = 12;
constexpr uint32_t g_cD3D10FaceInput = 0;
constexpr uint32_t g_cOpenGLFaceInput = 0;
constexpr uint32_t g_cSeeds = 8;

/// Where a shader declares its face input, and the form it takes: a boolean face is all bits or none, a float one 1.0 or -1.0.
struct SFaceInput
{
    uint32_t number;
    uint32_t channel;
    bool isBoolean;
};

/// Runs the shader over the seeds on every target at both widths; the draws must reach both sides.
void CompareOverBothSides(const std::function<SCheckedShader()>& shader, SFaceInput input)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            for (const uint32_t width : {8u, 16u})
            {
                // The first two generations build no wide pixel kernel at the lowest level.
                if (width > 8 && level == OPTIMIZER_LEVEL::LEVEL_0 && (family == LOOM_A || family == LOOM_B))
                    continue;
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", "
                                                << width << " lanes");
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.width = width;
                check.shader = shader();
                bool sides[2] = {false, false};
                for (uint32_t seed = 1; seed <= g_cSeeds; ++seed)
                {
                    check.seed = seed;
                    CKernelModel model;
                    const SKernelReport report = CheckKernel(check, &model);
                    EXPECT_EQ(report.difference, "") << "seed " << seed;
                    ASSERT_FALSE(report.inputs.empty());
                    const SILValue& face = report.inputs.front().pixel.planes.at(input.number).origin;
                    const uint32_t bits = face.bits[input.channel];
                    if (input.isBoolean)
                    {
                        EXPECT_TRUE(bits == 0 || bits == 0xFFFFFFFF) << bits;
                        sides[bits == 0 ? 1 : 0] = true;
                    }
                    else
                    {
                        EXPECT_TRUE(face.Float(input.channel) == 1.0f || face.Float(input.channel) == -1.0f) << bits;
                        sides[std::signbit(face.Float(input.channel)) ? 1 : 0] = true;
                    }
                }
                EXPECT_TRUE(sides[0] && sides[1]);
            }
}

TEST(FaceInput, ADirect3D9FaceComparesAsAFloatOfItsSide)
{
    // The face read as it stands, selected on by cmp, and branched on by if_gt and if_lt.
    const char* const bodies[] = {
        "mov oC0, vFace",
        "cmp oC0, vFace, c0.x, c0.y",
        "cmp r0, -vFace, c0.z, c0.w; mov oC0, r0",
        "if_gt vFace, c0.w; mov r0, c0.x; else; mov r0, c0.y; endif; mov oC0, r0",
        "mov r0, c0.w; if_lt vFace, c0.w; add r0, r0, c0.z; endif; add oC0, r0, vFace",
    };
    for (const char* body : bodies)
    {
        const std::string text = std::string("ps_3_0; def c0, 1, -1, 0.5, 0; dcl vFace; ") + body;
        SCOPED_TRACE(text);
        CompareOverBothSides([&] { return SCheckedShader::FromD3D9(AssembleD3D9(text)); }, {g_cD3D9FaceInput, 0, false});
    }
}

/// A Direct3D 10 front face is a boolean: a shader turns it into 1.0 or 0.0 with an and, or compares it with all bits. The
/// format may pack it into any channel, beside another system value.
TEST(FaceInput, ADirect3D10FrontFaceIsABooleanOfItsSide)
{
    const struct
    {
        const char* declaration;
        uint32_t channel;
    } places[] = {
        {"dcl_input_ps_sgv v0.x, 9", 0},
        {"dcl_input_ps_sgv v0.y, 9", 1},
        {"dcl_input_ps_sgv v0.x, 7; dcl_input_ps_sgv v0.w, 9", 3},
    };
    // F stands for the face's channel.
    const char* const bodies[] = {
        "and o0.xyzw, v0.FFFF, l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000)",
        "ieq r0.x, v0.F, l(-1); movc o0.xyzw, r0.xxxx, l(1.0, 2.0, 3.0, 4.0), l(5.0, 6.0, 7.0, 8.0)",
        "movc o0.xyzw, v0.FFFF, l(1.0, 2.0, 3.0, 4.0), l(5.0, 6.0, 7.0, 8.0)",
    };
    for (const auto& place : places)
        for (const char* body : bodies)
        {
            std::string text =
                std::string("ps_4_0; ") + place.declaration + "; dcl_output o0.xyzw; dcl_temps 1; " + body + "; ret";
            std::replace(text.begin(), text.end(), 'F', "xyzw"[place.channel]);
            SCOPED_TRACE(text);
            CompareOverBothSides([&] { return SCheckedShader::FromD3D10(AssembleD3D10(text)); },
                                 {g_cD3D10FaceInput, place.channel, true});
        }
}

/// An OpenGL face is a float of its side, as its IL compares it.
TEST(FaceInput, AnOpenGLFaceIsAFloatOfItsSide)
{
    const char* const programs[] = {
        "MOV o0, v0.xxxx; END",
        "SELECT_CMP_F32.lt o0, v0.xxxx, l(0.0), l(1.0, 2.0, 3.0, 4.0), l(5.0, 6.0, 7.0, 8.0); END",
    };
    for (const char* program : programs)
    {
        SCOPED_TRACE(program);
        CompareOverBothSides(
            [&] {
                return SCheckedShader::FromOpenGL(SHADER_TYPE::PIXEL, program, [](const COwnedPtr<s_shader>& builder) {
                    auto& shader = As<CPixelShaderIfc>(builder);
                    shader.DeclareInput(0, SHADER_USAGE::FRONT_FACE, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::CONSTANT);
                    shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
                    shader.DeclareTemporaryRegisters(1);
                });
            },
            {g_cOpenGLFaceInput, 0, false});
    }
}

} // namespace
} // namespace TARN::Test
