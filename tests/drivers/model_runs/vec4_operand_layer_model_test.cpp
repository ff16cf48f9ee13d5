// The operand layer of the vec4 path, run on the kernel model against the IL evaluator on LoomA and LoomB at the lowest
// and the highest level: elements of indexable temporaries read and written with constant and relative indices, partial
// write masks over an element that keeps its other channels, indices taken from a swizzled channel, and source modifiers
// and swizzles on those elements. Each vertex of a thread pair takes another index, so a row mixed up between the two
// vertices shows.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// LoomA's vertex kernels read a constant buffer at a run-time index through the sampler, which the model does not run.
void CompareOnGenerations(std::initializer_list<RENDER_CORE_FAMILY> families, const SCheckedShader& shader,
                          const std::string& what, bool readsConstantsAtAnIndex = false)
{
    for (const RENDER_CORE_FAMILY family : families)
        if (family != LOOM_A || !readsConstantsAtAnIndex)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", " << what);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = shader;
                check.options = {{OPTION::IGNORE_SIGNED_ZEROS, 0},
                                 {OPTION::ASSUME_FINITE_MATH, 0},
                                 {OPTION::ALLOW_UNSAFE_MATH, 0},
                                 {OPTION::FUSE_MAD, 0}};
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    check.seed = seed;
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
                }
            }
}

void CompareOnTheVec4Path(const SCheckedShader& shader, const std::string& what, bool readsConstantsAtAnIndex = false)
{
    CompareOnGenerations({LOOM_A, LOOM_B}, shader, what, readsConstantsAtAnIndex);
}

/// Every element starts at 0. r1 holds per-vertex indices 0 to 3 in its four channels (in a different order for each channel), r0
/// the input.
constexpr const char* g_cArrayBodies[] = {
    // Constant indices, whole and partial writes.
    "mov x0[0].xyzw, r0.xyzw; mov x0[1].xyzw, r0.wzyx; mov x0[1].yw, r0.xxxx; mov o0.xyzw, x0[1].xyzw;",
    "mov x0[2].xyzw, l(1.0, 2.0, 3.0, 4.0); mov x0[2].xz, -r0.yyww; add o0.xyzw, x0[2].wzyx, |x0[2].xyzw|;",
    // Relative reads, the index through a swizzle and an offset.
    "mov x0[0].xyzw, r0.xyzw; mov x0[1].xyzw, r0.yzwx; mov x0[2].xyzw, r0.zwxy; mov x0[3].xyzw, l(5.0, 6.0, 7.0, 8.0);"
    "mov o0.xyzw, x0[r1.y + 0].yxwz; mov o1.xyzw, -x0[r1.w + 0].xyzw;",
    "mov x0[1].xyzw, r0.xyzw; mov x0[2].xyzw, r0.yzwx; mov x0[3].xyzw, r0.zwxy; mov o0.xyzw, x0[r1.z + 1].xyzw;",
    // Relative writes, whole and partial, read back with constant indices.
    "mov x0[0].xyzw, l(1.0, 1.0, 1.0, 1.0); mov x0[1].xyzw, l(2.0, 2.0, 2.0, 2.0); mov x0[2].xyzw, l(3.0, 3.0, 3.0, 3.0);"
    "mov x0[3].xyzw, l(4.0, 4.0, 4.0, 4.0); mov x0[r1.x + 0].xyzw, r0.xyzw; mov x0[r1.y + 0].yw, -r0.wzyx;"
    "mov o0.xyzw, x0[0].xyzw; mov o1.xyzw, x0[1].xyzw; mov o2.xyzw, x0[2].xyzw; mov o3.xyzw, x0[3].xyzw;",
    "mov x0[3].xyzw, l(9.0, 9.0, 9.0, 9.0); mov x0[r1.w + 1].xz, r0.wzyx; add o0.xyzw, x0[3].xyzw, x0[r1.w + 1].yxwz;",
    // A relative element as the destination and a source of the same instruction.
    "mov x0[0].xyzw, r0.xyzw; mov x0[1].xyzw, r0.wzyx; mov x0[2].xyzw, r0.yxwz; mov x0[3].xyzw, r0.zwxy;"
    "mad x0[r1.x + 0].yz, x0[r1.x + 0].zwxy, l(2.0, 3.0, 4.0, 5.0), -x0[r1.z + 0].xxyy;"
    "mov o0.xyzw, x0[0].xyzw; mov o1.xyzw, x0[1].xyzw; mov o2.xyzw, x0[2].xyzw; mov o3.xyzw, x0[3].xyzw;",
};

std::string ArrayShader(const char* body)
{
    return std::string("vs_5_0; dcl_input v0.xyzw; dcl_output_siv o4.xyzw, 1; dcl_output o0.xyzw; dcl_output o1.xyzw;"
                       "dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_temps 2; dcl_indexable_temp 0, 5, 4;"
                       "mov o4.xyzw, v0.xyzw; mov r0.xyzw, v0.xyzw; mov o0.xyzw, l(0.0, 0.0, 0.0, 0.0);"
                       "mov o1.xyzw, l(0.0, 0.0, 0.0, 0.0); mov o2.xyzw, l(0.0, 0.0, 0.0, 0.0);"
                       "mov o3.xyzw, l(0.0, 0.0, 0.0, 0.0); mov x0[0].xyzw, l(0.0, 0.0, 0.0, 0.0);"
                       "mov x0[1].xyzw, l(0.0, 0.0, 0.0, 0.0); mov x0[2].xyzw, l(0.0, 0.0, 0.0, 0.0);"
                       "mov x0[3].xyzw, l(0.0, 0.0, 0.0, 0.0); mov x0[4].xyzw, l(0.0, 0.0, 0.0, 0.0);"
                       // Indices from the input: 0 to 3, each channel another rotation.
                       "ftoi r1.xyzw, |v0.xyzw|; and r1.xyzw, r1.xyzw, l(3, 3, 3, 3); iadd r1.yzw, r1.yyzw, l(0, 1, 2, 3);"
                       "and r1.xyzw, r1.xyzw, l(3, 3, 3, 3);") +
           body + "ret";
}

TEST(Vec4OperandLayer, IndexableTemporariesKeepEveryChannelOfEachVertex)
{
    for (const char* body : g_cArrayBodies)
        CompareOnTheVec4Path(SCheckedShader::FromD3D10(AssembleD3D10(ArrayShader(body))), body);
}

/// Relative inputs, outputs and constant buffers. v0 to v2 and o0 to o2 are index ranges; r1 holds indices 0 to 2.
constexpr const char* g_cRangeBodies[] = {
    "mov o[r1.x + 0].xyzw, v[r1.y + 0].wzyx; mov o[r1.z + 0].yw, -|v[r1.x + 0].xxyy|;",
    "mov r2.xyzw, v[r1.w + 0].zwxy; mov o[r1.y + 0].xz, r2.xyzw; add o[r1.w + 0].xyzw, o[r1.y + 0].yxwz, v2.xyzw;",
    "mov o0.xyzw, cb0[r1.x + 1].yzwx; mad o1.yzw, cb0[r1.z + 0].xyzw, -v[r1.y + 0].wwzz, |cb0[r1.w + 1].xxxx|;",
};

std::string RangeShader(const char* body)
{
    return std::string("vs_5_0; dcl_constant_buffer cb0[4]; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw;"
                       "dcl_index_range v0, 3; dcl_output_siv o3.xyzw, 1; dcl_output o0.xyzw; dcl_output o1.xyzw;"
                       "dcl_output o2.xyzw; dcl_index_range o0, 3; dcl_temps 3; mov o3.xyzw, v0.xyzw;"
                       "mov o0.xyzw, l(0.0, 0.0, 0.0, 0.0); mov o1.xyzw, l(0.0, 0.0, 0.0, 0.0);"
                       "mov o2.xyzw, l(0.0, 0.0, 0.0, 0.0);"
                       "ftoi r1.xyzw, |v1.xyzw|; and r1.xyzw, r1.xyzw, l(3, 3, 3, 3); umin r1.xyzw, r1.xyzw, l(2, 2, 2, 2);") +
           body + "ret";
}

TEST(Vec4OperandLayer, IndexRangesReadAndWriteTheElementOfEachVertex)
{
    for (const char* body : g_cRangeBodies)
        CompareOnTheVec4Path(SCheckedShader::FromD3D10(AssembleD3D10(RangeShader(body))), body,
                             std::string_view(body).find("cb0[r") != std::string_view::npos);
}

/// The SIMD path joins the output registers into one array for a run-time index and splits it back; the position, a
/// plain copy of v0, must not take v0 with it, or the relative input reads that follow read the wrong element.
TEST(Vec4OperandLayer, IndexRangesOfOutputsKeepTheInputsOnTheSimdPath)
{
    for (const char* body :
         {g_cRangeBodies[0], "mov r2.xyzw, o[r1.x + 0].wwww; mov o1.xyzw, v[r1.x + 0].xyzw; mov o2.xyzw, r2.xyzw;"})
        CompareOnGenerations({LOOM_C, LOOM_D}, SCheckedShader::FromD3D10(AssembleD3D10(RangeShader(body))), body);
}

/// An output read at a run-time index on the SIMD path gives each vertex its own value, not the first lane's: the vertices
/// first write different values into their elements.
TEST(Vec4OperandLayer, OutputsReadAtAnIndexOnTheSimdPathTakeEachVertexsOwnValue)
{
    for (const char* body :
         {"mov o[r1.y + 0].x, v2.xyzw; mov r2.xyzw, o[r1.w + 0].xyzw; mov o2.xyzw, r2.xyzw;", g_cRangeBodies[1]})
        CompareOnGenerations({LOOM_C, LOOM_D}, SCheckedShader::FromD3D10(AssembleD3D10(RangeShader(body))), body);
}

/// The handler groups with partial write masks, permuting swizzles and source modifiers. r0 and r1 hold floats, r2
/// integers; every result reaches an output.
constexpr const char* g_cGroupBodies[] = {
    "dp3 r0.yw, -r0.zxyw, |r1.wzyx|; dp4.sat r1.xz, r0.yyxx, -r1.xyzw; dp2 r0.x, r1.wzyx, r0.zwxy;",
    "mul r0.xyz, r0.yzxw, r1.zxyw; mad r0.xyz, -r0.zxyw, r1.yzxw, r0.xyzw; rsq r1.w, |r0.y|;",
    "max r0.xz, -r0.yxwz, |r1.xyzw|; min.sat r1.yw, r1.wzyx, -r0.xxyy; ge r2.xy, r0.zwxy, r1.xyzw;",
    "sincos r0.yz, r1.xw, r0.wzyx; frc r1.yz, -r1.xyzw; exp.sat r0.x, -|r1.w|; log r0.w, |r0.z|;",
    ("or r2.xyzw, r2.xyzw, l(1, 1, 1, 1); udiv r2.yz, r2.xw, r2.wzyx, r2.xyzw; imad r2.x, -r2.y, r2.z, r2.w;"
     " ishr r2.w, r2.z, r2.y;"),
    "umul r2.yw, r2.xz, r2.wxyz, r2.zzyy; imax r2.xz, -r2.ywxz, r2.zwxy; ineg r2.y, r2.x;",
    "movc r0.yzw, r2.xyzw, -r1.zwxy, |r0.yzwx|; movc r1.xz, r2.wzyx, r0.xxyy, r1.wwzz;",
    "itof r0.xw, -r2.yyzz; ftoi r2.yz, -r0.wzyx; ftou r2.x, |r0.x|; utof r1.yw, r2.xxzz;",
    "ubfe r2.xz, r2.yyww, l(3, 0, 5, 0), r2.wzyx; bfrev r2.y, r2.w; countbits r2.w, r2.zxyw; firstbit_hi r2.x, r2.y;",
    "ineg r2.yw, -r2.zxwy; ineg r2.x, |r2.z|; mov r0.xyzw, -r0.yzwx; mov r1.xyzw, -r1.xyzw;",
    "f32tof16 r2.yw, r0.xxzz; f16tof32 r0.xz, r2.wwyy; round_z r1.yz, -r1.zwxy; round_ni r1.x, |r1.w|;",
};

std::string GroupShader(const char* body)
{
    return std::string("vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o3.xyzw, 1; dcl_output o0.xyzw;"
                       "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 3; mov o3.xyzw, v0.xyzw;"
                       "mov r0.xyzw, v0.xyzw; mul r1.xyzw, v1.wzyx, l(2.0, -3.0, 0.5, 1.5);"
                       "mul r2.xyzw, v1.xyzw, l(1000.0, -700.0, 65536.0, 3.0); ftoi r2.xyzw, r2.xyzw;") +
           body + "mov o0.xyzw, r0.xyzw; mov o1.xyzw, r1.xyzw; mov o2.xyzw, r2.xyzw; ret";
}

TEST(Vec4OperandLayer, HandlerGroupsKeepTheUnwrittenChannels)
{
    for (const char* body : g_cGroupBodies)
        CompareOnTheVec4Path(SCheckedShader::FromD3D10(AssembleD3D10(GroupShader(body))), body);
}

/// Direct3D 9 vertex shaders: the address register and the loop counter as indices, and the operations of that model
/// with write masks, swizzles and modifiers. r0 and r1 hold floats drawn from v0 and v1.
constexpr const char* g_cD3D9Bodies[] = {
    "mova a0.x, v1.y; mov r0.yw, c[a0.x + 1].wzyx; add r1.xz, -c[a0.x + 2], r1.yyww;",
    "mova a0.yz, v1.zwxy; mov r0.xz, c[a0.y + 1]; mad r1.yw, c[a0.z + 2].yxwz, -r0.zzxx, c[a0.y + 1];",
    "mov r0, c0; loop aL, i0; add r0.xz, r0, c[aL + 1].zwxy; mul r1.yw, r1, c[aL].x; endloop;",
    "crs r0.xyz, r1.yzxw, -r0; crs r1.xyz, -r0.zxyw, r1_abs.yzxw;",
    "lit r1, r0.wzyx; dst r0, r1.xyzw, -r0.zxyw;",
    "sge r0.xz, r1.yyww, r0; slt r1.yw, -r0.zxyw, r1; frc r0.yw, -r1.wzyx;",
    "setp_gt p0.xzw, r0.wzyx, r1; (p0) frc r0.xzw, -r1.yxwz; (!p0.z) mul r1.yw, r1, -r0.zzxx;",
    "lrp r0.xz, r1.w, r0.yxwz, -r1; m3x3 r1.xyz, r0.wzyx, c0; abs r0.w, -r1.z; mova a0.w, r1.x;",
    "sincos r0.xy, r1.w; expp r1.x, r0.z; logp r1.w, r0_abs.y; max r0.zw, r1.wzyx, -r0;",
};

std::string D3D9Shader(const char* body)
{
    return std::string("vs_3_0; def c0, 0.25, -0.5, 0.75, 1; def c1, 2, -3, 0.5, 1.5; def c2, -1.25, 4, 0.125, -8;"
                       "def c3, 3, 2, 1, 0; def c4, 0.5, 0.25, -2, 16; defi i0, 3, 0, 1, 0;"
                       "dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1; dcl_texcoord1 o2;"
                       "mov o0, v0; mul r0, v0, c1; mul r1, v1, c2;") +
           body + "mov o1, r0; mov o2, r1";
}

TEST(Vec4OperandLayer, D3D9IndicesAndOperationsKeepEveryChannel)
{
    for (const char* body : g_cD3D9Bodies)
        CompareOnTheVec4Path(SCheckedShader::FromD3D9(AssembleD3D9(D3D9Shader(body))), body,
                             std::string_view(body).find("[a") != std::string_view::npos);
}

} // namespace
} // namespace TARN::Test
