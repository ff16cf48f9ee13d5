// Float operations whose meaning a lowering or a fold reads from the operand's bits, given denormals, zeros of both signs,
// NaN and the infinities, compiled on every generation through both paths, with the program's denormals flushed and kept,
// and run on the kernel model against the IL evaluator.
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// A pixel shader on the SIMD path, or a vertex shader (the vec4 path on LoomA and LoomB); v1 is an input, o0 the result,
/// r0 and r1 the temporaries.
SCheckedShader ILShader(bool isVertex, const std::string& text, bool keepsDenormals)
{
    const auto mode = [keepsDenormals](CShader& shader) {
        if (keepsDenormals)
            shader.SetFloatDenormMode(TARN_FLOAT_PRECISION::SINGLE, TARN_FLOAT_DENORM_MODE::RETAIN);
    };
    if (isVertex)
        return SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [text, mode](CShader& shader) {
            shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            shader.DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
            shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            shader.DeclareTemporaryRegisters(2);
            mode(shader);
            return AssembleInto(shader, text + "\nMOV o1, v1\nEND");
        });
    return SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [text, mode](CShader& shader) {
        static_cast<CPixelShader&>(shader).DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                        SHADER_INTERPOLATION_MODE::LINEAR);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(2);
        mode(shader);
        return AssembleInto(shader, text + "\nEND");
    });
}

/// Every generation at the lowest and the highest level, both stages, denormals flushed and kept, the float liberties off.
void CompareOnEveryTarget(const std::string& body)
{
    for (const bool keepsDenormals : {false, true})
        for (const bool isVertex : {false, true})
            for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SCOPED_TRACE(testing::Message() << (keepsDenormals ? "denormals kept, " : "denormals flushed, ")
                                                    << (isVertex ? "vertex, " : "pixel, ") << GetGenerationName(family)
                                                    << ", level " << static_cast<uint32_t>(level) << ": " << body);
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.shader = ILShader(isVertex, body, keepsDenormals);
                    check.options = {{OPTION::IGNORE_SIGNED_ZEROS, 0},
                                     {OPTION::ASSUME_FINITE_MATH, 0},
                                     {OPTION::ALLOW_UNSAFE_MATH, 0},
                                     {OPTION::FUSE_MAD, 0}};
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
}

// A negative and a positive denormal with the zeros; the denormals next to the smallest normals; NaN, the infinities and 1.
constexpr const char* g_cEdgeOperands[] = {"0x807FFFFF, 0x00000001, 0x80000000, 0x00000000",
                                           "0x80000001, 0x007FFFFF, 0x80800000, 0x00800000",
                                           "0x7FC00000, 0x7F800000, 0xFF800000, 0x3F800000"};

/// The operands unknown to the compile (taken through v1) and as literals, which the folds see.
std::vector<std::string> OperandForms(const char* operands)
{
    return {"AND r1, v1, l(0)\nOR r1, r1, l(" + std::string(operands) + ")\n", "MOV r1, l(" + std::string(operands) + ")\n"};
}

// The sign of a denormal is that of a zero where the program flushes denormals, with or without a source modifier.
constexpr const char* g_cSigns[] = {"SIGN r0, r1", "SIGN r0, -r1", "SIGN.sat r0, |r1|"};

// Operations whose lowering or fold may read a float from its bits: the roundings, fractions, conversions to integers and
// halves, compares with zero (which read denormals as they are), a negated magnitude, the functions, and interpolations
// with a known weight or end point.
constexpr const char* g_cBitReaders[] = {"FRACT r0, r1",
                                         "FLOOR r0, r1",
                                         "CEIL r0, r1",
                                         "ROUND_EVEN r0, r1",
                                         "TRUNC r0, r1",
                                         "F32_TO_I32 r0, r1",
                                         "F32_TO_U32 r0, r1",
                                         "F32_TO_F16 r0, r1",
                                         "CMP_F32.lt r0, r1, l(0.0)",
                                         "CMP_F32.eq r0, r1, l(0.0)",
                                         "CMP_F32.ge r0, l(0.0), r1",
                                         "MOV r0, -|r1|",
                                         "EXP2 r0, r1",
                                         "LOG2 r0, r1",
                                         "RSQ r0, r1",
                                         "SQRT r0, r1",
                                         "RCP r0, r1",
                                         "ADD r0, r1, l(0.0)",
                                         "MUL r0, r1, l(1.0)",
                                         "MAD r0, r1, l(1.0), l(0.0)",
                                         "DOT4 r0, r1, l(1.0)",
                                         "LERP r0, l(0.5), r1, r1",
                                         "LERP r0, l(0.0), l(1.0), r1",
                                         "LERP r0, l(1.0), r1, l(2.0)",
                                         "MIN r0, r1, l(0.0)",
                                         "MAX r0, r1, l(-0.0)"};

TEST(DenormalOperands, SignOfADenormalIsThatOfAZeroWhereTheyAreFlushed)
{
    for (const char* sign : g_cSigns)
        for (const char* operands : g_cEdgeOperands)
            for (const std::string& form : OperandForms(operands))
                CompareOnEveryTarget(form + sign + "\nMOV o0, r0");
}

TEST(DenormalOperands, OperationsThatReadAFloatFromItsBits)
{
    for (const char* operation : g_cBitReaders)
        for (const char* operands : g_cEdgeOperands)
            for (const std::string& form : OperandForms(operands))
                CompareOnEveryTarget(form + operation + "\nMOV o0, r0");
}

} // namespace
} // namespace TARN::Test
