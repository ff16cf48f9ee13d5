// Writes of the predicate register in part, and predicated instructions that read it, compiled on every generation through
// both paths (Direct3D 9 vertex shaders on the vec4 path of LoomA and LoomB, pixel shaders on the SIMD path) at the lowest
// and the highest level, and run on the kernel model against the IL evaluator. Each channel of the predicate is a value of
// its own: a write changes only the channels of its mask, and a read of one channel sees what last wrote that channel.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/il/random/random_kernel.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

void CompareOnEveryTarget(const std::string& text)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ": "
                                            << text);
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
            check.shader = SCheckedShader::FromD3D9(AssembleD3D9(text));
            for (const uint32_t seed : {1u, 2u, 3u})
            {
                check.seed = seed;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
            }
        }
}

/// Bodies over r0 (the result, first c0) and r1 (c0 reversed), with v0 and v1 drawn; p0 is first set whole from them.
constexpr const char* g_cBodies[] = {
    // Masked writes keep the channels that they leave out.
    "setp_lt p0.xz, v0, v1; (p0) mov r0, v0",
    "setp_lt p0.y, v0, v1; (p0.x) add r0, v0, v1; (!p0.y) mov r0.zw, v1",
    "setp_ge p0.yw, v0.wzyx, v1; (!p0) mul r0, v0, v1; (p0.w) add r0.x, r0, v0",
    // One channel after another: each keeps its own value.
    "setp_lt p0.x, v0.x, v1.y; setp_ge p0.y, v0.y, v1.x; setp_eq p0.z, v0, v0; setp_ne p0.w, v0, v1; (p0) mov r0, v0",
    "setp_lt p0.x, v0.x, v1.y; setp_ge p0.y, v0.y, v1.x; (p0.x) add r0.xy, v0, v1; (p0.y) add r0.zw, v0, -v1",
    // The rows of the predicated instructions themselves, with p0 written in part.
    "setp_ge p0.yz, v1, v0; (!p0) mul_sat r0.xzw, v0.yxwz, v1.zwxy",
    "setp_ge p0.yz, v1, v0; (!p0.z) min r0.yw, -v0, v1",
    "setp_ge p0.yz, v1, v0; (!p0) cmp r0, v0, v1, -v1",
    "setp_gt p0, v0, v1; (p0) mov r0, v0",
    // The old value of a predicated write is copied into its register first: a value read later keeps its own.
    "setp_ge p0, v0.wzyx, v1; (!p0.y) mul r0, v0, v1; add r0.x, r0, v0",
    // A branch on a channel written in part.
    "setp_lt p0.w, v0.y, v1.x; if p0.w; add r0, v0, v1; endif; if p0.x; mov r0.y, v1.w; endif",
    // Written where some lanes branch away: the others keep what they held.
    "if_gt v0.x, v1.y; setp_lt p0.xw, v0, v1; endif; (p0) mov r0, v0; (!p0.y) add r0.x, r0, v1",
    "if_lt v0.y, v1.x; setp_ge p0, v0, v1; else; setp_lt p0.y, v1, v0; endif; (p0) mov r0, v1",
};

/// A predicated write of the predicate changes only the channels that its own predicate lets through.
constexpr const char* g_cPredicatedBodies[] = {
    "(p0.x) setp_lt p0.yz, v0, v1; (p0) add r0, v0, v1",
    "(!p0) setp_ge p0, v0.yxwz, v1; (p0.w) mov r0, v1; (!p0.y) mov r0.xz, v0",
};

std::string Shader(bool isVertex, const char* body)
{
    const std::string declarations =
        isVertex ? "vs_3_0; def c0, 0.25, -0.5, 0.75, 1; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1;"
                   "mov o0, v0;"
                 : "ps_3_0; def c0, 0.25, -0.5, 0.75, 1; dcl_texcoord0 v0; dcl_texcoord1 v1;";
    return declarations + "mov r0, c0; mov r1, c0.wzyx; setp_gt p0, v0.zxyw, v1.wyxz;" + body +
           (isVertex ? "; add o1, r0, r1" : "; add oC0, r0, r1");
}

TEST(PredicateWrites, EachChannelKeepsWhatLastWroteIt)
{
    for (const char* body : g_cBodies)
        for (const bool isVertex : {true, false})
            CompareOnEveryTarget(Shader(isVertex, body));
}

TEST(PredicateWrites, APredicatedWriteChangesOnlyWhatItsPredicateLets)
{
    for (const char* body : g_cPredicatedBodies)
        for (const bool isVertex : {true, false})
            CompareOnEveryTarget(Shader(isVertex, body));
}

/// Programs in the form of the random programs, whose registers they declare: r0 to r2 integers from v0 and v1, r3 floats,
/// r32 and r33 indexed arrays; o1 to o7 report them.
constexpr const char* g_cPrograms[] = {
    // A predicated write of an array element takes the predicate channel that the swizzle gives its position.
    "MOV r0, v0; MOV r1, l(0, 1, 2, 3); MOV r2, l(1); I32_TO_F32 r3, v2; MOV r4, l(1); MOV o0, v3\n"
    "MOV r32[0], v3; MOV r33[0], l(0); MOV r32[1], v3; MOV r33[1], l(1); MOV r32[2], v3; MOV r33[2], l(2)\n"
    "CMP_I32.lt p0, v0, v1; AND r5.x, r0.x, l(1)\n"
    "(p0.x) MOV r32[r5.x + 1], l(7, 8, 9, 10); (-p0.z) MOV r33[r5.x + 1].yw, l(11, 12, 13, 14)\n"
    "MOV o1, r4; MOV o2, r0; MOV o3, r1; MOV o4, r2; MOV o5, r3; MOV o6, r32[1]; MOV o7, r33[2]\nRETURN\n",
    // Channels written in a branch that some lanes take, then read by a predicated write and a branch.
    "MOV r0, v0; MOV r1, l(0, 1, 2, 3); MOV r2, l(1); I32_TO_F32 r3, v2; MOV r4, l(1); MOV o0, v3\n"
    "CMP_I32.lt p0, v0, v1\nIF_CMP_I32.lt r0.x, l(4)\nCMP_I32.ne p0.x, r0, r1\nELSE\nCMP_I32.ge p0.yz, r0, r1\nEND_IF\n"
    "(p0.y) MOV r4, l(7)\n(-p0.x) ADD_I32 r2, r2, l(9)\nIF.nz p0.z\nADD_I32 r1, r1, l(5)\nEND_IF\n"
    "MOV o1, r4; MOV o2, r0; MOV o3, r1; MOV o4, r2; MOV o5, r3; MOV o6, r2; MOV o7, r2\nRETURN\n",
};

TEST(PredicateWrites, ProgramsOfTheIntermediateLanguage)
{
    for (const char* program : g_cPrograms)
        for (const SHADER_TYPE stage : {SHADER_TYPE::VERTEX, SHADER_TYPE::PIXEL})
        {
            // Pixel shaders keep their arrays in memory, which the model does not run for them.
            if (stage == SHADER_TYPE::PIXEL && std::string_view(program).find("r32[") != std::string_view::npos)
                continue;
            for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                                                    << ", stage " << static_cast<uint32_t>(stage) << ":\n"
                                                    << program);
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    uint32_t undefined = 0;
                    EXPECT_EQ(CheckRandomKernel(
                                  check, program, stage, 1, 3, [] { return std::make_unique<CKernelModel>(); },
                                  g_cRandomGroupLanes, &undefined),
                              "");
                    EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
                }
        }
}

TEST(PredicateWrites, APredicatedConstantReadInAHullShader)
{
    // The predicated copy's destination first takes its old value: it must not share a register with the row it copies.
    const std::string program = "MOV r2, l(1); MOV r32[1], v3; CMP_I32.lt p0, v0, v1; AND r9.x, r32[1], l(63)\n"
                                "(p0) MOV r2, cb0[r9.x + 1]; MIN_I32 r2.x, r2, l(2); MOV o4, r2; MOV o6, r32[1]\n";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            uint32_t undefined = 0;
            EXPECT_EQ(CheckRandomKernel(
                          check, program, SHADER_TYPE::HULL, 1, 3, [] { return std::make_unique<CKernelModel>(); },
                          g_cRandomGroupLanes, &undefined),
                      "");
            EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
        }
}

} // namespace
} // namespace TARN::Test
