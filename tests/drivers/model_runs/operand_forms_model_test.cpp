// Operand forms that random programs found computed wrong, compiled on every generation through both paths (pixel shaders
// on the SIMD path, vertex shaders on the vec4 path of LoomA and LoomB and on the SIMD path later), at the lowest and the
// highest level, and run on the kernel model against the IL evaluator: immediates negated by their operation or by a
// source modifier; destinations that are also sources read through a swizzle that permutes the channels; both results of
// an operation in one register; conversions to and from halves, with their rounding; and normalizations of immediates that
// do not pack, which scale every written channel, those past the length's included.
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// The float liberties are off, so that every value has to come out to the bit. Vertex shaders of LoomA and LoomB take the
/// vec4 path.
void CompareOnEveryTarget(const SCheckedShader& shader, const std::string& what)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", "
                                            << what);
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = shader;
            check.options = {{OPTION::IGNORE_SIGNED_ZEROS, 0},
                             {OPTION::ASSUME_FINITE_MATH, 0},
                             {OPTION::ALLOW_UNSAFE_MATH, 0},
                             {OPTION::FUSE_MAD, 0}};
            for (const uint32_t seed : {1u, 2u})
            {
                check.seed = seed;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
            }
        }
}

/// IL of OpenGL and OpenCL clients, whose immediates may carry modifiers. v1 is an input, o0 the result.
constexpr const char* g_cImmediateBodies[] = {
    "MOV r0, v1\nNEG_I32 r0.zw, l(65535, -3, 24, 16711935)\nMOV o0, r0",
    "NEG_I32 r0, -l(5, -7, 0, 100)\nMOV o0, r0",
    "MOV r0, -l(1.5, -2.0, 0.0, 3.0)\nMOV o0, r0",
    "MOV r0, |l(-1.5, 2.0, -0.0, -3.0)|\nMOV o0, r0",
    "MOV r0, -|l(-1.5, 2.0, -0.0, 3.0)|\nMOV o0, r0",
    "MOV_I32 r0, -l(5, -7, 0, 100)\nMOV o0, r0",
    // An unsigned negation wraps.
    "MOV_U32 r0, -l(5, -7, 0, 100)\nMOV o0, r0",
    "ADD r0, v1, -l(1.5, -2.0, 0.0, 3.0)\nMOV o0, r0",
    "MAD r0, v1, -l(1.5, -2.0, 0.0, 3.0), -l(1.0, 2.0, 3.0, 4.0)\nMOV o0, r0",
    "I32_TO_F32 r0, -l(5, -7, 0, 100)\nMOV o0, r0",
    "FRACT r0, -l(1.5, -2.25, 0.0, 3.0)\nMOV o0, r0",
    // Each half lies in the low word of its channel, the high word cleared.
    "MOV r0, l(0x3F801001, 0x3F801001, 0, 0)\nF32_TO_F16 r0.y, r0.x\nMOV o0, r0.yyyy",
    "MOV r0, v1\nF32_TO_F16 r0.yw, v1.xxzz\nF32_TO_F16_RTZ r0.x, v1.y\nMOV o0, r0",
    "MOV r0, v1\nF32_TO_F16_RTP r0.xz, v1\nF32_TO_F16_RTN r0.yw, v1.wzyx\nF16_TO_F32 r0.z, r0.w\nMOV o0, r0",
};

SCheckedShader ILShader(bool isVertex, const std::string& text)
{
    if (isVertex)
        return SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [text](CShader& shader) {
            shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            shader.DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
            shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            shader.DeclareTemporaryRegisters(1);
            return AssembleInto(shader, text + "\nMOV o1, v1\nEND");
        });
    return SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [text](CShader& shader) {
        static_cast<CPixelShader&>(shader).DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                        SHADER_INTERPOLATION_MODE::LINEAR);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(1);
        return AssembleInto(shader, text + "\nEND");
    });
}

TEST(OperandForms, ImmediatesKeepTheirNegation)
{
    for (const char* body : g_cImmediateBodies)
        for (const bool isVertex : {false, true})
            CompareOnEveryTarget(ILShader(isVertex, body), std::string(isVertex ? "vertex: " : "pixel: ") + body);
}

/// The length of a normalization counts two or three channels, but the result scales all four.
constexpr const char* g_cNormalizedImmediates[] = {
    "NORMALIZE3 r0, l(1.0, 0.0, 0.0, 0.3)\nMOV o0, r0",
    "NORMALIZE2 r0, -l(0.0, 2.0, 0.3, 0.7)\nMOV o0, r0",
    "MOV r0, l(1.5, 0.7, 3.0, 0.3)\nNORMALIZE3 r0, -r0.wzyx\nMOV o0, r0",
    "MOV r0, v1\nNORMALIZE2 r0.yw, l(0.3, 0.4, 0.1, 0.7)\nMOV o0, r0",
    "MOV r0, l(0, 0, 0, 0x00800000)\nNORMALIZE3 r0, r0\nMOV o0, r0",
    "MOV r0, l(0.3, 0.4, 0.1, 0.7)\nNORMALIZE2 r0.x, r0.zwxy\nMOV o0, r0",
};

TEST(OperandForms, NormalizedImmediatesScaleEveryWrittenChannel)
{
    for (const char* body : g_cNormalizedImmediates)
        for (const bool isVertex : {false, true})
            CompareOnEveryTarget(ILShader(isVertex, body), std::string(isVertex ? "vertex: " : "pixel: ") + body);
}

/// Bodies over r0 and r1 (floats) and r2 (integers), each writing a register that it also reads through a swizzle that
/// moves the channels; a channel written early must not be what a later channel reads.
constexpr const char* g_cSelfReadingBodies[] = {
    "mov r0.xyzw, r0.zywz;",
    "mov r1.xz, r1.zwxz;",
    "mov r0.yzw, r0.xxyz;",
    "mov r0.xyzw, -r0.wzyx;",
    "mov.sat r0.xyzw, r0.yzwx;",
    // Saturation makes the negative zeros of the product +0.
    "mul r0.xyzw, |r0.xyzw|, l(-0.0, -0.0, -0.0, -0.0); mov.sat r0.xyzw, r0.yzwx;",
    "add r0.xyzw, r0.yzwx, r0.wzyx;",
    "add r0.xy, r0.yxzw, v0.xyzw;",
    "mul r1.xyzw, r1.xyzw, r1.wwyz;",
    "mad r0.xyzw, r0.yzwx, r0.zwxy, r0.wxyz;",
    "min r0.xzw, r0.wxyz, r0.zzxy;",
    "max r0.xyzw, r0.yzwx, -r0.xyzw;",
    "frc r0.xyzw, r0.yzwx;",
    "round_ni r0.xyzw, r0.wzyx;",
    "exp r0.xyzw, r0.yzwx;",
    "log r0.xyzw, |r0.yzwx|;",
    "sqrt r0.xyzw, |r0.wzyx|;",
    "rsq r0.xyzw, |r0.zwxy|;",
    "rcp r0.xyzw, r0.yzwx;",
    "dp2 r0.xyzw, r0.yzwx, r0.xyzw;",
    "dp3 r0.yzw, r0.yzwx, r0.wzyx;",
    "dp4 r0.xy, r0.yzwx, r0.xyzw;",
    "movc r0.xyzw, r2.yzwx, r0.wzyx, r0.yxwz;",
    "lt r0.xyzw, r0.yzwx, r0.xyzw;",
    "ge r1.xyzw, r1.wzyx, r1.xxxx;",
    "ftoi r0.xyzw, r0.yzwx;",
    "ftou r1.xyzw, |r1.wzyx|;",
    "itof r2.xyzw, r2.wzyx;",
    "utof r2.xyzw, r2.yzwx;",
    "iadd r2.xyzw, r2.yzwx, r2.wxyz;",
    "ineg r2.xyzw, r2.yzwx;",
    "imul null, r2.xyzw, r2.yzwx, r2.zwxy;",
    "umul r2.xy, r2.zw, r2.zwxy, r2.yxwz;",
    "imad r2.xyzw, r2.yzwx, r2.zwxy, r2.wxyz;",
    "ishl r2.xyzw, r2.yzwx, r2.xxxx;",
    "ushr r2.xyzw, r2.wzyx, l(1, 2, 3, 4);",
    "ishr r2.xyzw, r2.wzyx, r2.yzwx;",
    "xor r2.xyzw, r2.yzwx, r2.xyzw;",
    "not r2.xyzw, r2.zwxy;",
    "imax r2.xyzw, r2.yzwx, r2.xyzw;",
    "umin r2.xyzw, r2.yzwx, r2.xyzw;",
    "ieq r2.xyzw, r2.yzwx, r2.xyzw;",
    "ubfe r2.xyzw, l(8, 4, 12, 3), r2.yzwx, r2.wzyx;",
    "ibfe r2.xyzw, l(8, 4, 12, 3), l(1, 2, 3, 4), r2.wzyx;",
    "bfi r2.xyzw, l(8, 4, 12, 3), l(1, 2, 3, 4), r2.wzyx, r2.yzwx;",
    "countbits r2.xyzw, r2.yzwx;",
    "firstbit_hi r2.xyzw, r2.wzyx;",
    "bfrev r2.xyzw, r2.yzwx;",
    // The divisors are odd, so never zero.
    "or r2.xyzw, r2.xyzw, l(1, 1, 1, 1); udiv r2.xy, r2.zw, r2.yxwz, r2.wzyx;",
    "sincos r0.xy, r0.zw, r0.zwxy;",
    "swapc r0.xy, r0.zw, r2.yxwz, r0.zwxy, r0.xyzw;",
    // The second destination writes channels that the first leaves alone: the sources are read in those too.
    "swapc r0.x, r1.xyzw, r2.xyzw, r0.xyzw, r1.yzwx;",
    "swapc r1.zw, r0.xy, l(1, 0, 1, 0), r1.wzyx, r0.xyzw;",
    "dmov r0.xyzw, r0.zwxy;",
    "dadd r0.xyzw, r0.zwxy, r0.xyzw;",
    "dmul r0.xyzw, r0.zwxy, r1.xyzw;",
    "dfma r0.xyzw, r0.zwxy, r1.xyzw, r0.xyzw;",
    "dmax r0.xyzw, r0.zwxy, r0.xyzw;",
    "dmovc r0.xyzw, r2.xyxx, r0.zwxy, r0.xyzw;",
    "deq r0.xy, r0.zwxy, r0.xyzw;",
    "ftod r0.xyzw, r0.yx;",
    "ftod r0.zw, r0.x;",
    "dtof r0.xy, r0.zwxy;",
    "dtof r0.zw, r0.xyxy;",
    "dtoi r2.xy, r0.zwxy;",
    "itod r0.xyzw, r2.yx;",
    // Both results of one operation in one register, in either order of channels.
    "uaddc r2.xy, r2.zw, r2.zwxy, r2.yxwz;",
    "usubb r2.xy, r2.zw, r2.zwxy, r2.yxwz;",
    "uaddc r2.zw, r2.xy, r2.xyzw, r2.wzyx;",
    "usubb r2.yw, r2.xz, r2.wzyx, r2.xyzw;",
    "imul r2.zw, r2.xy, r2.zwxy, r2.yxwz;",
    "umul r2.yw, r2.xz, r2.zwxy, r2.yxwz;",
    // Halves: their bits are integers, whatever the path calls their type.
    "f32tof16 r0.xyzw, r0.yzwx;",
    "f16tof32 r2.xyzw, r2.yzwx;",
    "f32tof16 r2.xz, r0.yzwx; f16tof32 r0.xyzw, r2.xxzz;",
    // The conversion rounds toward zero: each of these rounds otherwise to nearest, to infinity in z.
    "mov r0.xyzw, l(1.0007, -1.0007, 70000.0, 0.0000001); f32tof16 r2.xyzw, r0.xyzw;",
    ("mul r0.xyzw, r0.xyzw, l(0.0, 0.0, 0.0, 0.0); add r0.xyzw, |r0.xyzw|, l(1.0007, -1.0007, 70000.0, 0.0000001);"
     "f32tof16 r2.xyzw, r0.yxwz;"),
};

std::string SelfReadingShader(bool isVertex, const char* body)
{
    const std::string declarations =
        isVertex ? "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o3.xyzw, 1; dcl_output o0.xyzw; dcl_output o1.xyzw;"
                   "dcl_output o2.xyzw; dcl_temps 3; mov o3.xyzw, v0.xyzw;"
                 : "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;"
                   "dcl_temps 3;";
    return declarations +
           "mov r0.xyzw, v0.xyzw; mul r1.xyzw, v0.wzyx, l(2.0, -3.0, 0.5, 1.5);"
           "mul r2.xyzw, v0.xyzw, l(1000.0, -700.0, 65536.0, 3.0); ftoi r2.xyzw, r2.xyzw;" +
           body + "mov o0.xyzw, r0.xyzw; mov o1.xyzw, r1.xyzw; mov o2.xyzw, r2.xyzw; ret";
}

TEST(OperandForms, DestinationsThatAreAlsoPermutedSources)
{
    for (const char* body : g_cSelfReadingBodies)
        for (const bool isVertex : {false, true})
            CompareOnEveryTarget(SCheckedShader::FromD3D10(AssembleD3D10(SelfReadingShader(isVertex, body))),
                                 std::string(isVertex ? "vertex: " : "pixel: ") + body);
}

/// A vertex shader whose outputs read no input still has the hardware fetch one channel on LoomD, and that channel arrives
/// in the payload; the first reads its input only through a value that the compile finds constant.
TEST(OperandForms, VertexShadersThatReadNoInput)
{
    constexpr const char* g_cShaders[] = {
        "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1;"
        "mul r0.xyzw, v0.xyzw, l(0.0, 0.0, 0.0, 0.0); and r0.xyzw, r0.xyzw, l(0, 0, 0, 0);"
        "iadd o1.xyzw, r0.xyzw, l(1, 2, 3, 4); mov o0.xyzw, l(0.5, -0.5, 0.0, 1.0); ret",
        "vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; mov o0.xyzw, l(0.5, -0.5, 0.0, 1.0); ret",
    };
    for (const char* text : g_cShaders)
        CompareOnEveryTarget(SCheckedShader::FromD3D10(AssembleD3D10(text)), text);
}

} // namespace
} // namespace TARN::Test
