// Values at the edges of what an operation defines, compiled on every generation through both paths and run on the kernel
// model against the IL evaluator; among them float operations whose meaning a lowering or a fold reads from the operand's
// bits, given denormals, zeros of both signs, NaN and the infinities, with the program's denormals flushed and kept.
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <span>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// Declares what a body reads besides v1, or sets a mode of the program.
using DECLARE_BINDINGS = void (*)(CShader&);

/// A pixel shader on the SIMD path, or a vertex shader (the vec4 path on LoomA and LoomB); v1 is an input, o0 the result,
/// r0 and r1 the temporaries.
SCheckedShader ILShader(bool isVertex, const std::string& text, DECLARE_BINDINGS declare)
{
    if (isVertex)
        return SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [text, declare](CShader& shader) {
            shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            shader.DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
            shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            shader.DeclareTemporaryRegisters(2);
            if (declare)
                declare(shader);
            return AssembleInto(shader, text + "\nMOV o1, v1\nEND");
        });
    return SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [text, declare](CShader& shader) {
        static_cast<CPixelShader&>(shader).DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                        SHADER_INTERPOLATION_MODE::LINEAR);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(2);
        if (declare)
            declare(shader);
        return AssembleInto(shader, text + "\nEND");
    });
}

/// Every generation at the lowest and the highest level, both stages, the float liberties off.
void CompareOnEveryTarget(const std::string& body, DECLARE_BINDINGS declare = nullptr)
{
    for (const bool isVertex : {false, true})
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SCOPED_TRACE(testing::Message() << (isVertex ? "vertex, " : "pixel, ") << GetGenerationName(family) << ", level "
                                                << static_cast<uint32_t>(level) << ": " << body);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = ILShader(isVertex, body, declare);
                check.options = {{OPTION::IGNORE_SIGNED_ZEROS, 0},
                                 {OPTION::ASSUME_FINITE_MATH, 0},
                                 {OPTION::ALLOW_UNSAFE_MATH, 0},
                                 {OPTION::FUSE_MAD, 0}};
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
}

// Width and offset count modulo 32: a width of 32 is an empty field, whether it comes as an immediate or in a register.
constexpr const char* g_cBitFieldBodies[] = {
    "MOV_U32 r0, l(0x12345678, 0x87654321, 0xFFFFFFFF, 0xF0F0F0F0)\n"
    "BITFIELD_EXTRACT_U32 r1, l(32, 32, 32, 33), l(4, 0, 31, 4), r0\nMOV o0, r1",
    "MOV_U32 r0, l(0x12345678, 0x87654321, 0xFFFFFFFF, 0xF0F0F0F0)\n"
    "BITFIELD_EXTRACT_I32 r1, l(32, 32, 32, 36), l(4, 0, 31, 36), r0\nMOV o0, r1",
    "MOV_U32 r0, l(32, 32, 64, 40)\nMOV_U32 r1, l(0x12345678, 0x87654321, 0xFFFFFFFF, 0xF0F0F0F0)\n"
    "BITFIELD_EXTRACT_U32 r1, r0, l(4, 0, 8, 36), r1\nMOV o0, r1",
    "MOV_U32 r0, l(32, 32, 64, 40)\nMOV_U32 r1, l(0x12345678, 0x87654321, 0xFFFFFFFF, 0xF0F0F0F0)\n"
    "BITFIELD_EXTRACT_I32 r1, r0, l(4, 0, 8, 36), r1\nMOV o0, r1",
};

TEST(EdgeValues, BitFieldWidthCountsModulo32)
{
    for (const char* body : g_cBitFieldBodies)
        CompareOnEveryTarget(body);
}

// A negative denormal against -0 in both orders, with +0 and a positive denormal beside them.
constexpr const char* g_cMinMaxBodies[] = {
    "MOV r0, l(0x80000001, 0x80000000, 0x80000001, 0x00000001)\nMOV r1, l(0x80000000, 0x80000001, 0x00000000, 0x80000000)\n"
    "MAX_F32 r0, r0, r1\nMOV o0, r0",
    "MOV r0, l(0x80000001, 0x80000000, 0x80000001, 0x00000001)\nMOV r1, l(0x80000000, 0x80000001, 0x00000000, 0x80000000)\n"
    "MIN_F32 r0, r0, r1\nMOV o0, r0",
};

TEST(EdgeValues, MinMaxOfDenormalsAndZeros)
{
    for (const char* body : g_cMinMaxBodies)
        CompareOnEveryTarget(body);
}

// Operands whose two orders give other bits: two NaNs of other payloads, -0 against a positive denormal, +0 against a
// negative one, and two denormals of other signs, where denormals are flushed and count as zeros. The compile may exchange
// the sources of a minimum or maximum, as it orders the sources of every operation that commutes: an immediate goes second.
// r1 takes the second operands from v1, so that the compile does not know them.
constexpr const char* g_cOrderedPairs[] = {"0x7FC00001, 0x80000000, 0x00000000, 0x00000001",
                                           "0x7FC00002, 0x00000001, 0x80000003, 0x80000002"};
// Operands that give the same in either order: -0 and +0, and NaN against a number, which gives the number.
constexpr const char* g_cUnorderedPairs[] = {"0x80000000, 0x00000000, 0x7FC00001, 0x3F800000",
                                             "0x00000000, 0x80000000, 0x3F800000, 0x7FC00001"};

TEST(EdgeValues, MinMaxOfOperandsThatCountAsEqualMayTakeEitherOrder)
{
    for (const auto& pairs : {g_cOrderedPairs, g_cUnorderedPairs})
        for (const char* opcode : {"MIN_F32", "MAX_F32"})
            for (const bool isImmediateFirst : {false, true})
            {
                const std::string first = "l(" + std::string(pairs[0]) + ")";
                CompareOnEveryTarget("AND r1, v1, l(0)\nOR r1, r1, l(" + std::string(pairs[1]) + ")\n" + opcode + " r0, " +
                                     (isImmediateFirst ? first + ", r1" : "r1, " + first) + "\nMOV o0, r0");
            }
}

// A saturated extreme of a positive denormal and -0, which count as equal: one order gives the denormal, the other -0 and so
// +0 once clamped. Each pair comes once with an immediate first, which the compile moves second, and once with both in
// registers, which it leaves in their order, so that the kernel takes either order in one run.
TEST(EdgeValues, SaturatedMinMaxOfOperandsThatCountAsEqualMayTakeEitherOrder)
{
    for (const char* opcode : {"MIN_F32", "MAX_F32"})
    {
        const std::string op = opcode;
        CompareOnEveryTarget("AND r1, v1, l(0)\nOR r0, r1, l(0x00000001)\nOR r1, r1, l(0x80000000)\n" + op +
                             " r0.x:sat, l(0x00000001), r1.x\n" + op + " r0.y:sat, r0.y, r1.y\n" + op +
                             " r1.z:sat, l(0x80000000), r0.z\n" + op + " r1.w:sat, r1.w, r0.w\nMOV r0.zw, r1\nMOV o0, r0");
    }
}

// Doubles at the edges, two a register (each the low word first): -0 and +0, a denormal and a zero of its sign, NaN against
// a number and against an infinity, two NaNs of other payloads, the two infinities, an infinity against a denormal or a
// number, and denormals of other signs. Each pair goes through both orders of a minimum and a maximum.
constexpr const char* g_cDoubleEdgePairs[][2] = {
    {"0x00000000, 0x80000000, 0x00000000, 0x00000000", "0x00000000, 0x00000000, 0x00000000, 0x80000000"},
    {"0x00000001, 0x00000000, 0x0000000F, 0x80000000", "0x00000000, 0x00000000, 0x00000000, 0x80000000"},
    {"0x00000001, 0x7FF80000, 0x00000000, 0x7FF00000", "0x00000000, 0x3FF00000, 0x00000002, 0x7FF80000"},
    {"0x00000001, 0x7FF80000, 0x00000000, 0xFFF00000", "0x00000002, 0xFFF80000, 0x00000000, 0x7FF00000"},
    {"0x00000000, 0xFFF00000, 0x00000000, 0x7FF00000", "0x00000003, 0x80000000, 0x00000000, 0xC0000000"},
    {"0x00000005, 0x80000000, 0xFFFFFFFF, 0x000FFFFF", "0x00000005, 0x00000000, 0x00000000, 0x00100000"},
};

TEST(EdgeValues, DoubleMinMaxOfZerosDenormalsNaNsAndInfinities)
{
    for (const auto& [left, right] : g_cDoubleEdgePairs)
        for (const char* opcode : {"MIN_F64", "MAX_F64"})
            for (const bool isImmediateFirst : {false, true})
            {
                const std::string first = "l(" + std::string(left) + ")";
                CompareOnEveryTarget("AND r1, v1, l(0)\nOR r1, r1, l(" + std::string(right) + ")\n" + opcode + " r0, " +
                                     (isImmediateFirst ? first + ", r1" : "r1, " + first) + "\nMOV o0, r0");
            }
}

// Layers just below, at and just above a half, as float bits: 0.49999997, 0.49999994, 0.5, 0.99999994, 1.49999988, -0.5,
// -0.50000006. A layer rounds to the nearest with the half added in single precision, so 0.49999997 takes layer 1.
constexpr const char* g_cHalfwayLayers[] = {"0x3EFFFFFF", "0x3EFFFFFE", "0x3F000000", "0x3F7FFFFF",
                                            "0x3FBFFFFF", "0xBF000000", "0xBF000001"};

/// t0 is a 2D array of float texels, s0 its sampler.
void DeclareArrayTexture(CShader& shader)
{
    shader.DeclareResource(0, SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    shader.DeclareSampler(0, SHADER_SAMPLER_TYPE::DEFAULT);
}

TEST(EdgeValues, ArrayLayersJustBelowAHalfRoundAsTheyDoInSinglePrecision)
{
    for (const char* layer : g_cHalfwayLayers)
        for (const char* access : {"SAMPLE_LOD o0, r0, t0, s0, l(0.0)", "GATHER4 o0, r0, t0, s0"})
            CompareOnEveryTarget("MOV r0, v1\nMOV r0.z, l(" + std::string(layer) + ")\n" + access, &DeclareArrayTexture);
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

/// Each operation on each row of edge operands, in both forms, with the program's denormals flushed and kept.
void CompareOnEdgeOperands(std::span<const char* const> operations)
{
    const DECLARE_BINDINGS keepsDenormals = [](CShader& shader) {
        shader.SetFloatDenormMode(TARN_FLOAT_PRECISION::SINGLE, TARN_FLOAT_DENORM_MODE::RETAIN);
    };
    for (const char* operation : operations)
        for (const char* operands : g_cEdgeOperands)
            for (const std::string& form : OperandForms(operands))
                for (const DECLARE_BINDINGS mode : {DECLARE_BINDINGS{}, keepsDenormals})
                {
                    SCOPED_TRACE(mode ? "denormals kept" : "denormals flushed");
                    CompareOnEveryTarget(form + operation + "\nMOV o0, r0", mode);
                }
}

TEST(EdgeValues, SignOfADenormalIsThatOfAZeroWhereTheyAreFlushed)
{
    CompareOnEdgeOperands(g_cSigns);
}

TEST(EdgeValues, OperationsThatReadAFloatFromItsBits)
{
    CompareOnEdgeOperands(g_cBitReaders);
}

} // namespace
} // namespace TARN::Test
