// The face input compiled on every generation at the lowest and the highest level, and run on the kernel model against the
// IL evaluator over draws of both sides: a Direct3D 9 face register is a float whose sign tells the side, which shaders
// compare as a float.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// The input register of the Direct3D 9 face, and the one that the Direct3D 10 rows declare it in.
constexpr uint32_t g_cD3D9FaceInput = 12;
constexpr uint32_t g_cD3D10FaceInput = 0;
constexpr uint32_t g_cSeeds = 8;

/// Runs the shader over the seeds on every target; the draws must reach both sides. A boolean face is all bits or none, a
/// float one 1.0 or -1.0.
void CompareOverBothSides(const std::function<SCheckedShader()>& shader, uint32_t faceInput, bool isBoolean)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = shader();
            bool sides[2] = {false, false};
            for (uint32_t seed = 1; seed <= g_cSeeds; ++seed)
            {
                check.seed = seed;
                CKernelModel model;
                const SKernelReport report = CheckKernel(check, &model);
                EXPECT_EQ(report.difference, "") << "seed " << seed;
                ASSERT_FALSE(report.inputs.empty());
                const SILValue& face = report.inputs.front().pixel.planes.at(faceInput).origin;
                if (isBoolean)
                {
                    EXPECT_TRUE(face.bits[0] == 0 || face.bits[0] == 0xFFFFFFFF) << face.bits[0];
                    sides[face.bits[0] == 0 ? 1 : 0] = true;
                }
                else
                {
                    EXPECT_TRUE(face.Float(0) == 1.0f || face.Float(0) == -1.0f) << face.Float(0);
                    sides[std::signbit(face.Float(0)) ? 1 : 0] = true;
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
        CompareOverBothSides([&] { return SCheckedShader::FromD3D9(AssembleD3D9(text)); }, g_cD3D9FaceInput, false);
    }
}

/// A Direct3D 10 front face is a boolean: a shader turns it into 1.0 or 0.0 with an and, or compares it with all bits.
TEST(FaceInput, ADirect3D10FrontFaceIsABooleanOfItsSide)
{
    const char* const bodies[] = {
        "and o0.xyzw, v0.xxxx, l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000)",
        "ieq r0.x, v0.x, l(-1); movc o0.xyzw, r0.xxxx, l(1.0, 2.0, 3.0, 4.0), l(5.0, 6.0, 7.0, 8.0)",
        "movc o0.xyzw, v0.xxxx, l(1.0, 2.0, 3.0, 4.0), l(5.0, 6.0, 7.0, 8.0)",
    };
    for (const char* body : bodies)
    {
        const std::string text =
            std::string("ps_4_0; dcl_input_ps_sgv v0.x, 9; dcl_output o0.xyzw; dcl_temps 1; ") + body + "; ret";
        SCOPED_TRACE(text);
        CompareOverBothSides([&] { return SCheckedShader::FromD3D10(AssembleD3D10(text)); }, g_cD3D10FaceInput, true);
    }
}

} // namespace
} // namespace TARN::Test
