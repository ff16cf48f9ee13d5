// Shaders whose moves the folding reads through, re-makes or leaves alone: clamps that move into the results they clamp,
// one-channel results spread over a vector, kept channels, absolute values of what cannot be negative, and the cases where
// each of these would change a value. Compiled at the highest level, where the folding runs, and at the lowest, the kernels
// must compute what the shader says on the model of the machine; vertex shaders take the vec4 path on LoomA and LoomB.
#include "tests/optimizer/passes/folding_model_shader.h"
#include "tests/support/compiler/test_target.h"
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

struct SMovedShader
{
    const char* name;
    /// Sets r0 and r1 from the input v0; o1 and o2 take them.
    const char* program;
};

const SMovedShader g_cShaders[] = {
    // The clamp goes into the two sums that make up the vector, one of them NaN, one above one, some below zero.
    {"ClampOfPartialWrites",
     "MUL_F32 r3, v0, l(3.0, -3.0, 0x7F800000, 0.0); ADD_F32 r2.xyw, r3, l(-1.0, 0.5, 0, 2.0); ADD_F32 r2.z, r3.z, -r3.z;"
     "MOV_F32.sat r0, r2; MOV r1, r3"},
    // A sum that something else reads unclamped, and a conversion whose integer result the move clamps as a float.
    {"ClampOfAValueReadUnclamped",
     "ADD_F32 r2, v0, l(-0.5, 0.5, 1.5, -1.5); MOV_F32.sat r0, r2; MUL_F32 r1, r2, l(2.0, 2.0, 2.0, 2.0)"},
    // A partial write that reads, besides the channels it keeps, the register that it keeps them from: clamping that
    // register's producer would change what the sum reads.
    {"ClampOfAPartialWriteThatReadsWhatItKeeps",
     "ADD_F32 r2, -|v0|, l(-1.0, -1.0, -1.0, -1.0); ADD_F32 r2.yz, r2.wzyy, l(0.5, 0.5, 0.5, 0.5); MOV_F32.sat r0, r2.yxzy;"
     "MOV r1, v0"},
    {"ClampOfAnIntegerResult", "MUL_F32 r3, v0, l(4.0, -4.0, 0.5, 100.0); F32_TO_I32 r2, r3; MOV_F32.sat r0, r2; MOV r1, r3"},
    // One channel spread over four: the product, the square root and the dot product are made again in the move's place.
    {"OneChannelSpread",
     "MUL_F32 r2.x, v0.x, v0.y; MOV r0, r2.xxxx; RSQ_F32 r3.x, |v0.z|; MOV_F32.sat r1.xy, r3.xxxx; DOT3_F32 r4.x, v0, "
     "v0.yzxw; MOV r1.zw, -r4.xxxx"},
    // The move keeps the producer's own channel; another reader of the product keeps it where it is.
    {"OneChannelSpreadOverItsOwnRegister", "ADD_F32 r2.x, v0.x, v0.w; MOV r2.yw, r2.xxxx; MUL_F32 r0.xyw, r2, v0; MOV r0.z, "
                                           "v0.z; MUL_F32 r3.x, v0.y, v0.z; MOV r1, r3.xxxx;"
                                           "ADD_F32 r1.y, r3.x, v0.x"},
    // A clamped spread of one channel over its own register keeps that channel as the producer made it, unclamped.
    {"ClampedSpreadOverItsOwnRegister",
     "ADD_F32 r2, v0, l(0.25, 0.5, 0.75, -2.0); MUL_F32 r2.x, v0.x, l(-4.0); MOV_F32.sat r2.yz, r2.xxxx; MOV r0, r2;"
     "MOV r1, v0"},
    // The channels that a partial write keeps come from the source of the move that copied them; a negated move of one
    // channel over the same register keeps the others unnegated.
    {"KeptChannels",
     "MUL_F32 r3, v0, v0.yzwx; MOV r2.xyw, r3; ADD_F32 r2.z, v0.x, l(1.0); MUL_F32 r0, r2, v0; MOV r4, v0; MOV r4.x, -v0.x;"
     "ADD_F32 r1, r4, v0.wzyx"},
    // Modifiers merged into readers that take them, through swizzles.
    {"ModifiersThroughSwizzles", "MOV r2, -v0.yxwz; MUL_F32 r0, r2, v0; MOV_F32 r3, |v0|; ADD_F32 r1, r3.wzyx, -r2"},
    // Selects and writes in branches that the lanes take apart, whose instructions keep the other lanes' values, reading
    // moves with modifiers.
    {"SelectsAndBranchesReadMoves", "MOV r2, -v0.yxwz; MOV_F32 r3, |v0|; SELECT_CMP_F32.lt r0, v0, l(0.0, 0.0, 0.0, 0.0), r2, "
                                    "r3.wzyx; MOV r1, r3; IF_CMP_F32.lt v0.x, l(0.0);"
                                    "MOV r1.xz, r2; ELSE; ADD_F32 r1.yw, r2, r3; END_IF"},
    // Absolute values of a dot product of a vector with itself, of NaN with the sign bit among them, read by integer shifts that
    // take no
    // modifiers: the sign bit is clear whether or not the value goes through the absolute value.
    {"AbsoluteValueOfASquare",
     "DOT3_F32 r2.x, v0, v0; MOV_F32 r3.x, |r2.x|; SHR r3.x, r3.x, l(31);"
     "OR r4, v0, l(0x7FC00000, 0x7FC00000, 0x7FC00000, 0x7FC00000); DOT4_F32 r2.y, r4, r4; MOV_F32 r3.y, |r2.y|; SHR r3.y, r3.y, "
     "l(31);"
     "MUL_F32 r2.z, v0.x, v0.x; MOV_F32 r3.z, |r2.z|; SHR r3.z, r3.z, l(31); DOT3_F32 r2.w, v0, v0.yzxw;"
     "MOV_F32 r3.w, |r2.w|; SHR r3.w, r3.w, l(31); I32_TO_F32 r0, r3; MOV r1, r2"},
    // Maxima: with a bound above zero the absolute value changes nothing; with a bound of zero the maximum of a negative
    // denormal is that denormal, and an unsigned maximum keeps the top bit.
    {"AbsoluteValueOfAMaximum",
     "MAX_F32 r2, v0, l(0.5, 1.0, 2.0, 0.25); MOV_F32 r3, |r2|; SHR r3, r3, l(31); MAX_I32 r2, v0, l(16, 0, 1, 0x7FFFFFFF);"
     "MOV_F32 r4, |r2|; SHR r4, r4, l(31); SHL r4, r4, l(1); OR r3, r3, r4; I32_TO_F32 r0, r3;"
     "AND r4, v0, l(0x80000000, 0x80000000, 0x80000000, 0x80000000); OR r4, r4, l(1, 1, 1, 1); MAX_F32 r5, r4, l(0.0, 0.0, 0.0, "
     "0.0);"
     "MOV_F32 r3, |r5|; SHR r3, r3, l(31); MAX_U32 r5, v0, l(1, 1, 1, 1); MOV_F32 r4, |r5|; SHR r4, r4, l(31);"
     "SHL r4, r4, l(1); OR r3, r3, r4; I32_TO_F32 r1, r3"},
};

TEST(MoveFoldingOnTheModel, FoldsOnlyWhatKeepsTheValues)
{
    for (const SMovedShader& test : g_cShaders)
    {
        for (const SHADER_TYPE stage : {SHADER_TYPE::VERTEX, SHADER_TYPE::PIXEL})
        {
            for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    for (const uint32_t seed : {1u, 2u})
                    {
                        SCOPED_TRACE(std::string(test.name) + (stage == SHADER_TYPE::PIXEL ? ", pixel, " : ", vertex, ") +
                                     GetGenerationName(family) + ", level " + std::to_string(static_cast<uint32_t>(level)) +
                                     ", seed " + std::to_string(seed));
                        SKernelCheck check;
                        check.family = family;
                        check.level = level;
                        check.seed = seed;
                        check.shader = SCheckedShader::FromIL(
                            stage, [&](CShader& shader) { return BuildThreeOutputShader(shader, stage, test.program, 6); });
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace TARN
