// The one-source ALU handlers of the SIMD path run end to end: the inverse trigonometric functions from their rational
// forms, the exponentials and logarithms of base e, the clamps, fractions and half conversions, each with source modifiers,
// saturation and predicates. Each body reads r1, a vector of [-1, 1] drawn from the interpolated input, and leaves its result in
// r2, which a pixel shader writes out; what the kernel writes on the model of the machine is held against the IL evaluator on
// every generation, for a few seeds.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/opengl_driver.h"
#include "tests/translate/simd/simd_pixel_kernels.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

void ExpectKernelsAgree(const char* body, uint32_t tolerance)
{
    const std::string program =
        "MUL r1, v1, l(0.375); CLAMP r1, r1, l(-1.0), l(1.0); MOV r2, l(0, 0, 0, 0);" + std::string(body) + "; MOV o0, r2; END";
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << body << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.mathTolerance = tolerance;
            check.shader = PixelProgramOfOneInput(program);
            ExpectKernelAgreesForEachSeed(check);
        }
    }
}

TEST(SimdMathKernels, InverseTrigonometryFollowsTheSignAndTheBranchOfItsSource)
{
    // The rational forms are good to some units in the last place; a wrong branch or sign is off by far more.
    constexpr uint32_t g_cRationalTolerance = 64;
    const char* const bodies[] = {
        "ASIN r2, r1",
        "ACOS r2, r1.wzyx",
        "ASIN r2.xz, -|r1|",
        "ACOS.sat r2, -r1",
        "MUL r3, r1, l(4.0, -3.0, 0.5, 1.0); ATAN r2, r3",
        "MUL r3, r1, l(4.0, 4.0, 4.0, 4.0); ATAN.sat r2.yw, -r3.yxwz",
        // A predicated result is computed apart and moved under the predicate.
        "CMP.lt p0, r1, l(0.25, -0.5, 0.0, 0.5); MOV r2, r1.wzyx; (p0) ASIN r2, r1; (-p0.y) ACOS r2.xw, r1.zzyy",
        "CMP.ge p0, r1.yxwz, l(0.0); MOV r2, r1; (p0.zyxw) ATAN r2, r1",
    };
    for (const char* body : bodies)
        ExpectKernelsAgree(body, g_cRationalTolerance);
}

TEST(SimdMathKernels, ExponentialsClampsFractionsAndHalvesTakeTheModifiersAndPredicates)
{
    const char* const bodies[] = {
        "EXP_E r2, -r1",
        "LOG_E.sat r2, |r1|",
        "MUL r3, r1, l(3.5, -2.25, 7.0, 0.5); FRACT r2, -r3",
        "CLAMP r2, -r1.yxwz, l(-0.5), |r1.x|",
        "MUL r3, r1, l(3.0); F32_TO_I32 r3, r3; CLAMP_I32 r3, r3.wzyx, l(-1, -1, -1, -1), l(1, 1, 1, 1); I32_TO_F32 r2, r3",
        "CMP.lt p0, r1, l(0.25, -0.5, 0.0, 0.5); MOV r2, r1.wzyx; (-p0) CLAMP r2, r1, l(-0.25), l(0.5); (p0.x) FRACT r2.yz, -r1",
        "CMP.ge p0, r1.yxwz, l(0.0); MOV r2, r1; (p0) EXP_E r2, r1; (-p0.w) LOG_E r2.xy, |r1|",
        // LoomC masks a half to its 16 bits after the conversion, in the lanes that the conversion wrote.
        "CMP.ge p0, r1.yxwz, l(0.0); MOV r2, r1; (p0) F32_TO_F16 r2, r1; (-p0.w) F32_TO_F16_RTZ r2.xy, -r1",
        // The plain derivatives are the coarse ones, of a value that is not linear across the quad.
        "MUL r3, r1, r1.yxwz; DERIV_X r2.xy, r3; DERIV_Y r2.zw, -r3",
    };
    for (const char* body : bodies)
        ExpectKernelsAgree(body, 4);
}

// OpenGL takes the argument of a sine, cosine or tangent back by whole multiples of 100 pi first, and on LoomC bounds the
// sine and cosine to [-1, 1]. The multiple is a float near 100 pi, so a far argument comes back a little off: the results
// are held to about three places, which a reduction by anything but whole periods or a lost modifier misses by far. The
// window's y runs the other way, so a vertical derivative is negated.
TEST(SimdMathKernels, OpenGLReducesTheArgumentsOfThePeriodicFunctionsAndFlipsVerticalDerivatives)
{
    constexpr uint32_t g_cReducedTolerance = 1u << 14;
    const char* const programs[] = {
        "MUL r0, v1, l(1000.0, -700.0, 40.0, 1.5); SIN o0, -r0; END",
        "MUL r0, v1, l(-900.0, 350.0, 3.0, 20.0); COS o0, |r0|; END",
        "MUL r0, v1, l(0.75, -0.5, 0.25, 0.125); TAN o0.xzw, -r0.yxwz; END",
        // The vertical derivatives follow the flip of the window's y.
        "MUL r0, v1, v1.yxwz; DERIV_Y_FINE o0, -r0; END",
        "MUL r0, v1, v1.yxwz; DERIV_X_FINE o0.xy, r0; DERIV_Y_COARSE o0.zw, |r0|; END",
    };
    for (const char* program : programs)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << program << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.mathTolerance = g_cReducedTolerance;
            check.shader = SCheckedShader::FromOpenGL(SHADER_TYPE::PIXEL, program, [](const COwnedPtr<s_shader>& builder) {
                auto& shader = As<CPixelShaderIfc>(builder);
                shader.DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
                shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
                shader.DeclareTemporaryRegisters(1);
            });
            ExpectKernelAgreesForEachSeed(check);
        }
    }
}

} // namespace
} // namespace TARN::Test
