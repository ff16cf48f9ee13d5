// The rows of the opcode table for opcodes 129 to 259 (ir/opcodes/vec4_alu.inc): the vec4 ALU, with its comparisons and samples.
// In the order of the numbers, grouped by kind as the enumerators are.
#pragma once

#include "ir/opcodes/row_names.h"

namespace TARN::OpcodeRows
{

/// A row of the vec4 ALU that says how long its sources are; the SIMD columns before it keep their defaults.
constexpr SIROpcodeRow Vec4Alu(IR_OPCODE opcode, OPCODE_ARITY arity, CTraitSet traits, VEC4_SOURCES sources)
{
    return {opcode, K::VEC4_ALU, arity, traits, 0, SPLIT_BY_CODE, REPORT_NONE, sources};
}

/// Such a row of an opcode that lowers to one native instruction of its own.
constexpr SIROpcodeRow Vec4OneInstruction(IR_OPCODE opcode, OPCODE_ARITY arity, CTraitSet traits, VEC4_SOURCES sources)
{
    return Vec4Alu(opcode, arity, ONE_NATIVE_INSTRUCTION | traits, sources);
}

/// A dot product of one-register sources.
constexpr SIROpcodeRow Vec4DotProduct(IR_OPCODE opcode)
{
    return Vec4OneInstruction(opcode, OTHER, SOURCE_MODIFIERS | DOT_PRODUCT, ONE_REGISTER);
}

/// A minimum or maximum of 32 bits.
constexpr SIROpcodeRow Vec4MinimumOrMaximum(IR_OPCODE opcode, CTraitSet traits = {})
{
    return {opcode, K::VEC4_ALU, TWO, COMMUTES | MINIMUM_OR_MAXIMUM | traits};
}

// clang-format off
constexpr SIROpcodeRow g_cVec4AluRows[] = {
    // VEC4_ALU
    Vec4OneInstruction(VEC4_MOV_PACKED_IMM_F32, OTHER, PACKED_IMMEDIATE | LANE_VARYING_RESULT, ENDS_IN_IMMEDIATE),
    Vec4OneInstruction(VEC4_F32_TO_I32,         ONE, SOURCE_MODIFIERS, ANY_LENGTH),
    Vec4OneInstruction(VEC4_I32_TO_F32,         ONE, {}, ANY_LENGTH),
    {VEC4_I16_TO_I32,                           K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_I8_TO_I32,                            K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_I8_TO_F32,                            K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_U8_TO_F32,                            K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_U8_TO_U32,                            K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_I16_TO_F32,                           K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_U16_TO_F32,                           K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    Vec4OneInstruction(VEC4_F32_TO_U32,         ONE, SOURCE_MODIFIERS, ANY_LENGTH),
    Vec4OneInstruction(VEC4_U32_TO_F32,         ONE, {}, ANY_LENGTH),
    Vec4OneInstruction(VEC4_MOV,                ONE, MOVE_OR_SELECT, ANY_LENGTH),
    {VEC4_COS_F32,                              K::VEC4_ALU,            ONE,   MATH_UNIT},
    {VEC4_EXP2_F32,                             K::VEC4_ALU,            ONE,   MATH_UNIT},
    {VEC4_FRACT_F32,                            K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION},
    {VEC4_LOG2_F32,                             K::VEC4_ALU,            ONE,   MATH_UNIT},
    {VEC4_RCP_F32,                              K::VEC4_ALU,            ONE,   MATH_UNIT},
    {VEC4_ACOS_F32,                             K::VEC4_ALU,            ONE,   OVERWRITES_SOURCES | SOURCE_MODIFIERS},
    {VEC4_ASIN_F32,                             K::VEC4_ALU,            ONE,   OVERWRITES_SOURCES | SOURCE_MODIFIERS},
    {VEC4_ATAN_F32,                             K::VEC4_ALU,            ONE,   OVERWRITES_SOURCES | SOURCE_MODIFIERS},
    {VEC4_FLOOR_F32,                            K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | VEC4_ROUNDING},
    {VEC4_ROUND_EVEN_F32,                       K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | VEC4_ROUNDING},
    {VEC4_TRUNC_F32,                            K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | VEC4_ROUNDING},
    {VEC4_CEIL_F32,                             K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | VEC4_ROUNDING},
    {VEC4_RSQ_F32,                              K::VEC4_ALU,            ONE,   MATH_UNIT},
    {VEC4_SIN_F32,                              K::VEC4_ALU,            ONE,   MATH_UNIT},
    {VEC4_SQRT_F32,                             K::VEC4_ALU,            ONE,   MATH_UNIT},
    Vec4OneInstruction(VEC4_NOT,                ONE, {}, ANY_LENGTH),
    Vec4OneInstruction(VEC4_COUNT_LEADING_ZEROS, ONE, SOURCE_MODIFIERS, ANY_LENGTH),
    // VEC4_COMPARE
    {VEC4_CMP_PACKED_IMM_F32,                   K::VEC4_COMPARE,        OTHER, SOURCE_MODIFIERS | VEC4_COMPARISON_32 |
                                                                               PACKED_IMMEDIATE},
    // VEC4_ALU
    Vec4OneInstruction(VEC4_ADD_PACKED_IMM_F32, OTHER, SOURCE_MODIFIERS | PACKED_IMMEDIATE, ENDS_IN_IMMEDIATE),
    Vec4OneInstruction(VEC4_MUL_PACKED_IMM_F32, OTHER, SOURCE_MODIFIERS | PACKED_IMMEDIATE, ENDS_IN_IMMEDIATE),
    Vec4OneInstruction(VEC4_ADD_IMM_U32,        TWO, {}, ENDS_IN_IMMEDIATE),
    Vec4OneInstruction(VEC4_MUL_IMM_I32,        OTHER, {}, ENDS_IN_IMMEDIATE),
    Vec4OneInstruction(VEC4_MUL_IMM_U32,        OTHER, {}, ENDS_IN_IMMEDIATE),
    // VEC4_COMPARE
    {VEC4_CMP_F32,                              K::VEC4_COMPARE,        OTHER, VEC4_COMPARISON_32},
    {VEC4_CMP_NAN_F32,                          K::VEC4_COMPARE,        OTHER, VEC4_COMPARISON_32},
    {VEC4_CMP_I32,                              K::VEC4_COMPARE,        OTHER, VEC4_COMPARISON_32},
    {VEC4_CMP_U32,                              K::VEC4_COMPARE,        OTHER, VEC4_COMPARISON_32},
    // VEC4_ALU
    Vec4OneInstruction(VEC4_AND,                TWO, COMMUTES, ONE_REGISTER),
    Vec4OneInstruction(VEC4_OR,                 TWO, COMMUTES, ONE_REGISTER),
    Vec4OneInstruction(VEC4_ASR,                TWO, VEC4_SHIFT, ONE_REGISTER),
    Vec4OneInstruction(VEC4_SHL,                TWO, VEC4_SHIFT, ONE_REGISTER),
    Vec4OneInstruction(VEC4_SHR,                TWO, VEC4_SHIFT, ONE_REGISTER),
    Vec4OneInstruction(VEC4_XOR,                TWO, COMMUTES, ONE_REGISTER),
    Vec4OneInstruction(VEC4_ADD_F32,            TWO, COMMUTES | ADDITION | SOURCE_MODIFIERS, ONE_REGISTER),
    Vec4OneInstruction(VEC4_MUL_F32,            TWO, COMMUTES | MULTIPLICATION | SOURCE_MODIFIERS, ONE_REGISTER),
    {VEC4_POW_F32,                              K::VEC4_ALU,            TWO,   MATH_UNIT},
    Vec4OneInstruction(VEC4_ADD_I32,            TWO, COMMUTES | ADDITION | SOURCE_MODIFIERS, ONE_REGISTER),
    Vec4DotProduct(VEC4_DOT2_F32),
    Vec4DotProduct(VEC4_DOT3_F32),
    Vec4DotProduct(VEC4_DOT4_F32),
    Vec4DotProduct(VEC4_DOT_HOMOGENEOUS_F32),
    {VEC4_MUL_WIDE_I32,                         K::VEC4_ALU,            TWO,   COMMUTES | MULTIPLICATION | SOURCE_MODIFIERS |
                                                                               WIDE_MULTIPLICATION},
    {VEC4_MUL_WIDE_U32,                         K::VEC4_ALU,            TWO,   COMMUTES | MULTIPLICATION | WIDE_MULTIPLICATION},
    {VEC4_DIV_I32,                              K::VEC4_ALU,            TWO,   MATH_UNIT | INTEGER_DIVISION},
    {VEC4_REM_I32,                              K::VEC4_ALU,            TWO,   MATH_UNIT | INTEGER_DIVISION},
    {VEC4_DIV_U32,                              K::VEC4_ALU,            TWO,   MATH_UNIT | INTEGER_DIVISION},
    {VEC4_REM_U32,                              K::VEC4_ALU,            TWO,   MATH_UNIT | INTEGER_DIVISION},
    {VEC4_SINCOS_F32,                           K::VEC4_ALU,            ONE,   MATH_UNIT},
    Vec4Alu(VEC4_MAD_F32,                       THREE, SWAPS_SOURCES | SOURCE_MODIFIERS, ONE_REGISTER),
    Vec4Alu(VEC4_MAD_I32,                       OTHER, SWAPS_SOURCES | SOURCE_MODIFIERS, ONE_REGISTER),
    Vec4Alu(VEC4_MAD_U32,                       OTHER, SWAPS_SOURCES, ONE_REGISTER),
    Vec4Alu(VEC4_SELECT,                        TWO, FLAG_SELECT | MOVE_OR_SELECT, ONE_REGISTER),
    Vec4Alu(VEC4_SELECT_PACKED_IMM_F32,         OTHER, SOURCE_MODIFIERS | PACKED_IMMEDIATE, ENDS_IN_IMMEDIATE),
    Vec4MinimumOrMaximum(VEC4_MAX_F32,          MAXIMUM | SOURCE_MODIFIERS),
    Vec4MinimumOrMaximum(VEC4_MAX_I32,          MAXIMUM | SOURCE_MODIFIERS),
    Vec4MinimumOrMaximum(VEC4_MAX_U32,          MAXIMUM),
    Vec4MinimumOrMaximum(VEC4_MIN_F32,          SOURCE_MODIFIERS),
    Vec4MinimumOrMaximum(VEC4_MIN_I32,          SOURCE_MODIFIERS),
    Vec4MinimumOrMaximum(VEC4_MIN_U32),
    // VEC4_SAMPLER
    {VEC4_LOAD_TEXEL,                           K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_SAMPLE_LOD,                           K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_SAMPLE_PROJ_LOD,                      K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_SAMPLE_CMP_LOD_ZERO,                  K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_SAMPLE_GRAD,                          K::VEC4_SAMPLER,        OTHER, GRADIENT_SAMPLE},
    {VEC4_SAMPLE_PROJ_CMP_LOD,                  K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_RESOURCE_SIZE,                        K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_LOAD_TEXEL_MERGED,                    K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_LOAD_TEXEL_MS,                        K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_SAMPLE_COUNT,                         K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_SAMPLE_CMP_LOD,                       K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_GATHER4,                              K::VEC4_SAMPLER,        OTHER, {}},
    // VEC4_ALU
    {VEC4_LERP_F32,                             K::VEC4_ALU,            THREE, SOURCE_MODIFIERS},
    // VEC4_SAMPLER
    {VEC4_GATHER4_CMP,                          K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_GATHER4_OFFSET,                       K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_GATHER4_OFFSET_CMP,                   K::VEC4_SAMPLER,        OTHER, {}},
    {VEC4_SAMPLE_GRAD_CMP,                      K::VEC4_SAMPLER,        OTHER, GRADIENT_SAMPLE},
    // VEC4_ALU
    Vec4Alu(VEC4_MOV_SCALAR_BYTE,               OTHER, {}, ANY_LENGTH),
    {VEC4_MOV_F64,                              K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS},
    {VEC4_SELECT_NONZERO_F64,                   K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS},
    {VEC4_ADD_F64,                              K::VEC4_ALU,            OTHER, ADDITION_64},
    {VEC4_MUL_F64,                              K::VEC4_ALU,            OTHER, MULTIPLICATION_64},
    {VEC4_MAD_F64,                              K::VEC4_ALU,            THREE, MULTIPLY_ADD_64},
    {VEC4_DIV_F64,                              K::VEC4_ALU,            OTHER, {}},
    {VEC4_RCP_F64,                              K::VEC4_ALU,            OTHER, {}},
    {VEC4_MIN_F64,                              K::VEC4_ALU,            OTHER, MINIMUM_OR_MAXIMUM_64},
    {VEC4_MAX_F64,                              K::VEC4_ALU,            OTHER, MINIMUM_OR_MAXIMUM_64},
    // VEC4_COMPARE
    {VEC4_CMP_F64,                              K::VEC4_COMPARE,        OTHER, {}},
    // VEC4_ALU
    {VEC4_SELECT_F64,                           K::VEC4_ALU,            OTHER, FLAG_SELECT | SOURCE_MODIFIERS},
    {VEC4_F64_TO_F32,                           K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | CONVERSION_64},
    {VEC4_F64_TO_U32,                           K::VEC4_ALU,            OTHER, CONVERSION_64},
    {VEC4_F64_TO_I32,                           K::VEC4_ALU,            OTHER, CONVERSION_64},
    {VEC4_F32_TO_F64,                           K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | CONVERSION_64},
    {VEC4_U32_TO_F64,                           K::VEC4_ALU,            OTHER, CONVERSION_64},
    {VEC4_I32_TO_F64,                           K::VEC4_ALU,            OTHER, CONVERSION_64},
    HalfConversion(VEC4_F32_TO_F16,             K::VEC4_ALU),
    HalfConversion(VEC4_F16_TO_F32,             K::VEC4_ALU),
    {VEC4_FIRST_BIT_HIGH_U32,                   K::VEC4_ALU,            ONE,   VEC4_BIT_OPERATION},
    {VEC4_FIRST_BIT_LOW,                        K::VEC4_ALU,            ONE,   VEC4_BIT_OPERATION},
    {VEC4_FIRST_BIT_HIGH_I32,                   K::VEC4_ALU,            ONE,   VEC4_BIT_OPERATION},
    {VEC4_SHL_I32,                              K::VEC4_ALU,            TWO,   VEC4_BIT_OPERATION | VEC4_SHIFT},
    {VEC4_ASR_I32,                              K::VEC4_ALU,            TWO,   VEC4_BIT_OPERATION | VEC4_SHIFT},
    {VEC4_BITFIELD_EXTRACT_U32,                 K::VEC4_ALU,            THREE, VEC4_FIELD_EXTRACT},
    {VEC4_BITFIELD_EXTRACT_I32,                 K::VEC4_ALU,            THREE, VEC4_FIELD_EXTRACT},
    {VEC4_COUNT_BITS,                           K::VEC4_ALU,            ONE,   VEC4_BIT_OPERATION},
    {VEC4_REVERSE_BITS,                         K::VEC4_ALU,            ONE,   VEC4_BIT_OPERATION},
    {VEC4_BITFIELD_INSERT,                      K::VEC4_ALU,            FOUR,  OVERWRITES_SOURCES | VEC4_FIELD_INSERT},
    {VEC4_BITFIELD_MASK,                        K::VEC4_ALU,            TWO,   OVERWRITES_SOURCES | VEC4_FIELD_INSERT},
    {VEC4_BITFIELD_MERGE,                       K::VEC4_ALU,            THREE, OVERWRITES_SOURCES | VEC4_FIELD_INSERT},
    {VEC4_ADD_CARRY_U32,                        K::VEC4_ALU,            OTHER, COMMUTATIVE | ADDITION},
    {VEC4_SUB_BORROW_U32,                       K::VEC4_ALU,            OTHER, {}},
    // VEC4_SAMPLER
    {VEC4_LOAD_MS_CONTROL,                      K::VEC4_SAMPLER,        OTHER, {}},
    // VEC4_ALU
    {VEC4_DIV_F32,                              K::VEC4_ALU,            TWO,   MATH_UNIT},
    {VEC4_DIV_MACRO_F64,                        K::VEC4_ALU,            OTHER, {}},
    {VEC4_SQRT_MACRO_F64,                       K::VEC4_ALU,            OTHER, {}},
};
// clang-format on

} // namespace TARN::OpcodeRows
