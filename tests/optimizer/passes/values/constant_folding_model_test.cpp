// Shaders whose arithmetic reads only constants at the edges of each operation's range, so that the folding computes what
// the machine would: compiled at the highest level, where the folding runs, and at the lowest, both kernels must compute
// what the shader says on the model of the machine.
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

struct SFoldedShader
{
    const char* name;
    /// Sets r0 and r1 from constants alone; o0 and o1 take them.
    const char* program;
};

const SFoldedShader g_cShaders[] = {
    {"ShiftCountsPastTheWidth",
     "MOV r2, l(0x80000001, 33, 32, 0xFFFFFFFF); SHL r0.x, r2.x, r2.y; SHR r0.y, r2.x, r2.z; ASR r0.z, r2.x, r2.w;"
     "SHL r0.w, r2.x, r2.w; ASR r1.x, r2.x, r2.y; SHR r1.y, r2.x, l(63); SHL_I32 r1.z, r2.x, l(31); ASR_I32 r1.w, r2.x, l(65)"},
    {"ConversionsOutOfRange",
     "MOV r2, l(0x7FC00000, 3e9, -3e9, -0.75); F32_TO_I32 r0, r2; F32_TO_U32 r1.xy, r2.yz; MOV r3, l(5e9, -1.0, 0x7F800000, "
     "0xFF800000); F32_TO_U32 r1.z, r3.x; F32_TO_U32 r1.w, r3.y; F32_TO_I32 r0.w, r3.z"},
    {"MinimaAndMaximaOfSpecialValues",
     "MOV r2, l(0x7FC00000, 1.0, -0.0, 0.0); MIN_F32 r0.x, r2.x, r2.y; MAX_F32 r0.y, r2.y, r2.x; MIN_F32 r0.z, r2.z, r2.w;"
     "MAX_F32 r0.w, r2.z, r2.w; MIN_I32 r1.x, l(-5), l(3); MAX_U32 r1.y, l(-5), l(3); CLAMP_I32 r1.z, l(-9), l(-4), l(4);"
     "CLAMP_F32 r1.w, r2.x, r2.z, r2.y"},
    // A denormal that is kept is compared as the value it is; one that is flushed counts as a zero of either sign. The
    // words are read as bits, so that the sign of a zero counts.
    {"MinimaAndMaximaOfDenormals",
     "MOV r2, l(0x80000001, 0.0, 0x00000001, -0.0); MAX_F32 r3.x, r2.x, r2.y; MIN_F32 r3.y, r2.y, r2.x; MAX_F32 r3.z, r2.w, "
     "r2.z; MIN_F32 r3.w, r2.z, r2.w; AND r0, r3, l(0xFFFFFFFF); MAX_F32 r3.x, r2.x, r2.z; MIN_F32 r3.y, r2.z, r2.x; "
     "AND r1, r3, l(0xFFFFFFFF)"},
    {"IntegerWrapAround",
     "MOV r2, l(0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 3); ADD_I32 r0.x, r2.x, l(1); MAD_U32 r0.y, r2.y, r2.y, r2.w;"
     "MAD_I32 r0.z, r2.z, l(-1), r2.w; NEG_I32 r0.w, r2.z; SUB_U32 r1.x, l(0), r2.w; ADD_U32 r1.y, r2.y, r2.y;"
     "XOR r1.z, r2.x, r2.y; NOT r1.w, r2.w"},
    {"BitFieldsAtTheEdges",
     "MOV r2, l(0xF0F0F0F0, 0, 32, 31); BITFIELD_EXTRACT_U32 r0.x, l(28), l(4), r2.x; BITFIELD_EXTRACT_I32 r0.y, l(4), r2.w, "
     "r2.x;"
     "BITFIELD_EXTRACT_U32 r0.z, r2.y, l(4), r2.x; BITFIELD_INSERT r0.w, l(8), l(28), l(0xFFFF), r2.x; FIRST_BIT_HIGH_U32 r1.x, "
     "r2.y; FIRST_BIT_HIGH_I32 r1.y, l(-1); FIRST_BIT_LOW r1.z, r2.y; COUNT_BITS r1.w, r2.x"},
    {"RoundingOfHalves",
     "MOV r2, l(2.5, -2.5, -0.25, -0.0); ROUND_EVEN_F32 r0.x, r2.x; ROUND_EVEN_F32 r0.y, r2.y; FRACT_F32 r0.z, r2.z;"
     "FLOOR_F32 r0.w, r2.w; CEIL_F32 r1.x, r2.z; TRUNC_F32 r1.y, r2.y; SIGN_F32 r1.z, r2.w; SIGN_F32 r1.w, r2.z"},
    {"DivisionsByZero",
     "MOV r2, l(0.0, -0.0, 1.0, -1.0); RCP_F32 r0.x, r2.x; RCP_F32 r0.y, r2.y; DIV_F32 r0.z, r2.z, r2.y; MUL_F32 r0.w, r2.y, "
     "r2.x; RSQ_F32 r1.x, r2.z; MUL_F32 r1.y, r2.w, r2.y; ADD_F32 r1.z, r2.y, r2.y; ADD_F32 r1.w, r2.x, r2.y"},
    // The same conversion of the same value to the nearest half and toward zero: on the vec4 path one opcode serves both,
    // and only the rounding brackets around the second tell them apart.
    {"HalvesAtTheEdges",
     "MOV r2, l(65520.0, 65504.0, 0x33800001, 1e-8); F32_TO_F16 r3, r2; F16_TO_F32 r0, r3; F32_TO_F16_RTZ r3, r2;"
     "F16_TO_F32 r1, r3"},
    {"ComparisonsOfSpecialValues",
     "MOV r2, l(0x7FC00000, -0.0, 0.0, 1.0); CMP_F32.eq r0.x, r2.x, r2.x; CMP_F32.ne r0.y, r2.x, r2.x; CMP_F32.eq r0.z, r2.y, "
     "r2.z; CMP_F32.lt r0.w, r2.x, r2.w; CMP_I32.lt r1.x, l(-1), l(0); CMP_U32.lt r1.y, l(-1), l(0); CMP_F32.ge r1.z, r2.w, "
     "r2.x; MOV r1.w, r2.w"},
    // Under the default mode the machine flushes denormal operands and results alike; LoomA and LoomB flush single ones
    // even where the shader asks to keep them.
    {"DenormalResultsFlushed",
     "MOV r2, l(0x00000001, 0x00800000, 0x00C00000, 0x80800000); ADD_F32 r0.x, r2.x, r2.x; MUL_F32 r0.y, r2.y, l(0.5);"
     "ADD_F32 r0.z, r2.z, r2.w; DIV_F32 r0.w, r2.y, l(4.0); MAD_F32 r1.x, r2.y, l(0.5), l(0x80000001); MAD_F32 r1.y, r2.x, "
     "l(1e30), r2.x; EXP2_F32 r1.z, l(-130.0); POW_F32 r1.w, l(2.0), l(-130.0)"},
    // Denormal operands of the roundings and the functions: where the mode flushes them, each counts as a zero of its sign
    // (the floor of the negative one is -0, not -1; the square root of the positive one is not folded at all).
    {"DenormalOperandsOfRoundings",
     "MOV r2, l(0x807FFFFF, 0x00000001, 0x80000001, 0x007FFFFF); FRACT_F32 r0.x, r2.x; FLOOR_F32 r0.y, r2.x; CEIL_F32 r0.z, "
     "r2.y; TRUNC_F32 r0.w, r2.x; ROUND_EVEN_F32 r1.x, r2.z; FRACT_F32 r1.y, r2.z; FLOOR_F32 r1.z, r2.z; CEIL_F32 r1.w, r2.w"},
    {"DenormalOperandsOfFunctions",
     "MOV r2, l(0x807FFFFF, 0x00000001, 0x80000001, 0x007FFFFF); SQRT_F32 r0.x, r2.w; RSQ_F32 r0.y, r2.y; RCP_F32 r0.z, r2.x;"
     "EXP2_F32 r0.w, r2.x; LOG2_F32 r1.x, r2.w; SIN_F32 r1.y, r2.x; COS_F32 r1.z, r2.z; POW_F32 r1.w, r2.w, l(0.5)"},
    {"DenormalOperandsOfArithmetic",
     "MOV r2, l(0x807FFFFF, 0x00000001, 0x80000001, 0x007FFFFF); ADD_F32 r0.x, r2.w, r2.w; MUL_F32 r0.y, r2.w, l(2.0);"
     "DIV_F32 r0.z, r2.x, l(0.5); MAX_F32 r0.w, r2.x, r2.z; MIN_F32 r1.x, r2.y, r2.w; MAD_F32 r1.y, r2.w, l(2.0), l(0.0);"
     "POW_F32 r1.z, l(2.0), r2.x; DOT2_F32 r1.w, r2.ww, l(2.0, 2.0, 0.0, 0.0)"},
    {"DenormalsOfSequencesAndInterpolation",
     "MOV r2, l(0x807FFFFF, 0x00000001, 0x80000001, 0x007FFFFF); ASIN_F32 r0.x, r2.x; ATAN_F32 r0.y, r2.w; ACOS_F32 r0.z, r2.y;"
     "LERP_F32 r0.w, l(0.5), l(0x01000000), l(0x81000001); EXP_E_F32 r1.x, r2.x; TAN_F32 r1.y, r2.w; LOG_E_F32 r1.z, r2.w;"
     "EXP2_F32 r1.w, r2.w"},
    {"BitCountsAtTheEdges",
     "MOV r2, l(0, 0x80000000, 0xFFFFFFFF, 0x00010000); COUNT_LEADING_ZEROS r0.x, r2.x; COUNT_TRAILING_ZEROS r0.y, r2.x; "
     "FIRST_BIT_HIGH_I32 r0.z, r2.y; FIRST_BIT_HIGH_I32 r0.w, r2.z; REVERSE_BITS r1.x, r2.w; FIRST_BIT_LOW r1.y, r2.y; "
     "COUNT_BITS r1.z, r2.z; BITFIELD_EXTRACT_I32 r1.w, l(8), l(28), r2.y"},
    {"SaturationOfConstants",
     "MOV r2, l(1.5, -0.5, 0x7FC00000, -0.0); MOV_F32.sat r0, r2; ADD_F32.sat r1.x, r2.x, r2.y; MUL_F32.sat r1.y, r2.y, "
     "r2.y; MAD_F32.sat r1.z, r2.y, l(2.0), l(0.25); MOV_F32.sat r1.w, -r2.x"},
    {"ModifiersOfConstants",
     "MOV r2, l(-1.5, 0x80000000, 0x7FFFFFFF, -0.0); MOV_F32 r0.x, |r2.x|; MOV_F32 r0.y, -|r2.x|; NEG_I32 r0.z, r2.y; "
     "ADD_I32 r0.w, -r2.z, l(0); MOV_F32 r1.x, -r2.w; ADD_F32 r1.y, -r2.w, r2.w; I32_TO_F32 r1.z, r2.y; U32_TO_F32 r1.w, r2.y"},
    {"ConversionsThatRound",
     "MOV r2, l(16777217, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000001); I32_TO_F32 r0.x, r2.x; I32_TO_F32 r0.y, r2.y; U32_TO_F32 r0.z, "
     "r2.z; I32_TO_F32 r0.w, r2.w; F32_TO_F16 r3, l(0x38000000, 0x33000000, 0x33000001, 0xC77FF000); F16_TO_F32 r1, r3"},
    {"FunctionsAtTheEdges",
     "MOV r2, l(128.0, 0.0, -1.0, 0.5); EXP2_F32 r0.x, r2.x; LOG2_F32 r0.y, r2.y; SQRT_F32 r0.z, l(-0.0); EXP2_F32 r0.w, "
     "l(-150.0); LOG2_F32 r1.x, r2.w; POW_F32 r1.y, r2.y, r2.y; FRACT_F32 r1.z, l(-1e-9); RSQ_F32 r1.w, l(4.0)"},
    {"SwizzledFloatConstants",
     "MOV r2, l(1.0, -2.0, 0.5, 3.0); MOV r2.yw, l(7.0, 0x80000000, 9.0, -0.0); ADD_F32 r0, r2.wzyx, r2.xxyy; MUL_F32 r0.xz, r0, "
     "r2.zwxy; DOT3_F32 r1.x, r2, r0; DOT4_F32 r1.y, r2.yzwx, r0; MAD_F32 r1.zw, r2.xy, r2.zw, r0.yx"},
    {"SwizzledIntegerConstants",
     "MOV r2, l(5, -7, 0x80000000, 31); SHL r0, r2.wzyx, r2; ADD_I32 r0.yw, r0, r2.xxzz; MIN_I32 r1, r2.yxwz, r0; XOR r1.xz, "
     "r1, r2.ww; MAD_I32 r1.y, r2.x, r2.y, r2.z"},
};

/// Vertex shaders take the vec4 path on LoomA and LoomB, pixel shaders the SIMD path everywhere.
ErrorCode BuildShader(CShader& shader, SHADER_TYPE stage, const char* program, bool keepsDenormals)
{
    if (keepsDenormals)
        shader.SetFloatDenormMode(TARN_FLOAT_PRECISION::SINGLE, TARN_FLOAT_DENORM_MODE::RETAIN);
    return BuildThreeOutputShader(shader, stage, program, 4);
}

/// Each shader in both stages, on every generation, at both levels, with the default mode and asking to keep denormals.
TEST(ConstantFoldingOnTheModel, FoldsWhatTheMachineComputes)
{
    for (const SFoldedShader& test : g_cShaders)
    {
        for (const SHADER_TYPE stage : {SHADER_TYPE::VERTEX, SHADER_TYPE::PIXEL})
        {
            for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    for (const bool keeps : {false, true})
                    {
                        SCOPED_TRACE(std::string(test.name) + (stage == SHADER_TYPE::PIXEL ? ", pixel, " : ", vertex, ") +
                                     GetGenerationName(family) + ", level " + std::to_string(static_cast<uint32_t>(level)) +
                                     (keeps ? ", keeping denormals" : ""));
                        SKernelCheck check;
                        check.family = family;
                        check.level = level;
                        check.shader = SCheckedShader::FromIL(
                            stage, [&](CShader& shader) { return BuildShader(shader, stage, test.program, keeps); });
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
