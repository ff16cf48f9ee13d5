// The rows of the opcode table for opcodes 260 to 402 (ir/opcodes/alu.inc): the SIMD ALU and its comparisons. In the order of the
// numbers, grouped by kind as the enumerators are.
#pragma once

#include "ir/opcodes/row_names.h"

namespace TARN::OpcodeRows
{

/// A conversion between types of at most 32 bits that can set a flag: one allocated source, reported in halves.
constexpr SIROpcodeRow Conversion(IR_OPCODE opcode, CTraitSet traits, SIMD16_SPLIT split)
{
    return {opcode, K::ALU, ONE, CONVERSION | FLAG_OF_ANY_COMPARISON | traits, 1, split, REPORT_IN_HALVES};
}

/// A conversion of a 32-bit integer to a float that rounds in a set direction.
constexpr SIROpcodeRow DirectedConversion(IR_OPCODE opcode, CTraitSet traits)
{
    return {opcode, K::ALU, ONE, CONVERSION | DIRECTED_ROUNDING | traits, 1, SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES};
}

/// A one-source float function of the math unit.
constexpr SIROpcodeRow MathFunction(IR_OPCODE opcode, CTraitSet traits = {})
{
    return {opcode, K::ALU, ONE, MATH_UNIT | READS_SIGNED | traits, 1, SPLIT_BY_CODE, REPORT_WHOLE};
}

/// A two-source operation of the math unit.
constexpr SIROpcodeRow TwoSourceMath(IR_OPCODE opcode, CTraitSet traits)
{
    return {opcode, K::ALU, TWO, MATH_UNIT | traits, 2, SPLIT_BY_CODE, REPORT_WHOLE};
}

/// A rounding of a float to an integral value whose halves the kind's code decides.
constexpr SIROpcodeRow Rounding(IR_OPCODE opcode)
{
    return {opcode, K::ALU, ONE, READS_SIGNED | SOURCE_MODIFIERS, 0, SPLIT_BY_CODE, REPORT_WHOLE};
}

/// A two-source integer or bitwise operation on narrow sources, which merges its result into an element.
constexpr SIROpcodeRow IntegerBinary(IR_OPCODE opcode, CTraitSet traits, SIMD16_SPLIT split)
{
    return {opcode, K::ALU, TWO, NARROW_SOURCES | MERGES_INTO_ELEMENT | traits, 2, split, REPORT_WHOLE};
}

/// An integer addition without a carry input.
constexpr SIROpcodeRow IntegerAddition(IR_OPCODE opcode, CTraitSet traits, SIMD16_SPLIT split)
{
    return IntegerBinary(opcode, COMMUTES | ADDITION | INTEGER_ADDITION | FLAG_OF_ANY_COMPARISON | traits, split);
}

/// A multiplication of 16-bit or 8-bit integers.
constexpr SIROpcodeRow NarrowMultiplication(IR_OPCODE opcode, CTraitSet traits)
{
    return IntegerBinary(opcode, COMMUTES | MULTIPLICATION | NARROW_MULTIPLICATION | traits, SPLIT_ALWAYS);
}

/// An integer subtraction without a borrow input.
constexpr SIROpcodeRow Subtraction(IR_OPCODE opcode, CTraitSet traits, SIMD16_SPLIT split)
{
    return {opcode, K::ALU, OTHER, FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT | SUBTRACTION | traits, 2, split, REPORT_WHOLE};
}

/// A minimum or maximum of 32 bits or fewer.
constexpr SIROpcodeRow MinimumOrMaximum(IR_OPCODE opcode, CTraitSet traits)
{
    return {opcode, K::ALU, TWO, COMMUTES | MINIMUM_OR_MAXIMUM | traits, 0, SPLIT_BY_CODE, REPORT_WHOLE};
}

/// A three-source multiply-add of 32 bits or fewer.
constexpr SIROpcodeRow MultiplyAdd(IR_OPCODE opcode, CTraitSet traits)
{
    return {opcode, K::ALU, THREE, traits, 3, SPLIT_BY_CODE, REPORT_NONE};
}

/// A comparison of two values of at most 32 bits into a flag.
constexpr SIROpcodeRow Comparison(IR_OPCODE opcode, CTraitSet traits)
{
    return {opcode, K::COMPARE, OTHER, PLAIN_COMPARISON | traits};
}

// clang-format off
constexpr SIROpcodeRow g_cAluRows[] = {
    // ALU
    {MOV_IMM,                                   K::ALU,                 OTHER, SOURCE_MODIFIERS | MOVES_IMMEDIATE, 0, SPLIT_MOVE, REPORT_IN_HALVES},
    {MOV_IMM_BITS,                              K::ALU,                 ONE,   {}, 0, SPLIT_MOVE, REPORT_NONE},
    {COUNT_LEADING_ZEROS,                       K::ALU,                 ONE,   SOURCE_MODIFIERS, 1, SPLIT_MOVE, REPORT_IN_HALVES},
    Conversion(F32_TO_I32,                      READS_SIGNED, SPLIT_WHEN_PACKED),
    Conversion(I32_TO_F32,                      READS_SIGNED, SPLIT_INTEGER_TO_FLOAT),
    DirectedConversion(I32_TO_F32_RTN,          READS_SIGNED),
    DirectedConversion(I32_TO_F32_RTP,          READS_SIGNED),
    DirectedConversion(I32_TO_F32_RTZ,          READS_SIGNED),
    Conversion(F32_TO_U32,                      READS_SIGNED, SPLIT_WHEN_PACKED),
    Conversion(U32_TO_F32,                      READS_UNSIGNED, SPLIT_INTEGER_TO_FLOAT),
    DirectedConversion(U32_TO_F32_RTP,          READS_UNSIGNED),
    DirectedConversion(U32_TO_F32_RTN,          READS_UNSIGNED),
    DirectedConversion(U32_TO_F32_RTZ,          READS_UNSIGNED),
    Conversion(F32_TO_I16,                      READS_SIGNED | RESULT_FITS_WORD, SPLIT_WHEN_PACKED),
    Conversion(I16_TO_F32,                      READS_SIGNED | READS_WORDS, SPLIT_INTEGER_TO_FLOAT),
    Conversion(F32_TO_I8,                       READS_SIGNED | BYTE_RESULT, SPLIT_WHEN_PACKED),
    Conversion(I8_TO_F32,                       READS_SIGNED | READS_BYTES, SPLIT_INTEGER_TO_FLOAT),
    Conversion(F32_TO_U16,                      READS_SIGNED | RESULT_FITS_WORD, SPLIT_WHEN_PACKED),
    Conversion(U16_TO_F32,                      READS_UNSIGNED | READS_WORDS, SPLIT_INTEGER_TO_FLOAT),
    Conversion(F32_TO_U8,                       READS_SIGNED | BYTE_RESULT, SPLIT_WHEN_PACKED),
    Conversion(U8_TO_F32,                       READS_UNSIGNED | READS_BYTES, SPLIT_INTEGER_TO_FLOAT),
    Conversion(U32_TO_I32,                      READS_UNSIGNED, SPLIT_WHEN_PACKED),
    Conversion(I32_TO_U32,                      READS_SIGNED, SPLIT_WHEN_PACKED),
    Conversion(I16_TO_U16,                      READS_SIGNED | RESULT_FITS_WORD, SPLIT_ALWAYS),
    Conversion(U16_TO_I16,                      READS_UNSIGNED | RESULT_FITS_WORD, SPLIT_ALWAYS),
    Conversion(I8_TO_U8,                        READS_SIGNED | BYTE_RESULT | BYTE_OPERANDS, SPLIT_ALWAYS),
    Conversion(U8_TO_I8,                        READS_UNSIGNED | BYTE_RESULT | BYTE_OPERANDS, SPLIT_ALWAYS),
    Conversion(U32_TO_I16,                      READS_UNSIGNED | RESULT_FITS_WORD, SPLIT_WHEN_PACKED),
    Conversion(I16_TO_U32,                      READS_SIGNED | READS_WORDS, SPLIT_ALWAYS),
    Conversion(U32_TO_I8,                       READS_UNSIGNED | BYTE_RESULT, SPLIT_WHEN_PACKED),
    Conversion(I8_TO_U32,                       READS_SIGNED | READS_BYTES, SPLIT_ALWAYS),
    Conversion(I32_TO_U16,                      READS_SIGNED | RESULT_FITS_WORD, SPLIT_WHEN_PACKED),
    Conversion(U16_TO_I32,                      READS_UNSIGNED | READS_WORDS, SPLIT_ALWAYS),
    Conversion(I32_TO_U8,                       READS_SIGNED | BYTE_RESULT, SPLIT_WHEN_PACKED),
    Conversion(U8_TO_I32,                       READS_UNSIGNED | READS_BYTES, SPLIT_ALWAYS),
    Conversion(I16_TO_I32,                      READS_SIGNED | READS_WORDS, SPLIT_ALWAYS),
    Conversion(I32_TO_I16,                      READS_SIGNED, SPLIT_WHEN_PACKED),
    Conversion(I8_TO_I32,                       READS_SIGNED | READS_BYTES, SPLIT_ALWAYS),
    Conversion(I32_TO_I8,                       READS_SIGNED, SPLIT_WHEN_PACKED),
    Conversion(U16_TO_U32,                      READS_UNSIGNED | READS_WORDS, SPLIT_ALWAYS),
    Conversion(U32_TO_U16,                      READS_UNSIGNED | RESULT_FITS_WORD, SPLIT_WHEN_PACKED),
    Conversion(U8_TO_U32,                       READS_UNSIGNED | READS_BYTES, SPLIT_ALWAYS),
    Conversion(U32_TO_U8,                       READS_UNSIGNED | BYTE_RESULT, SPLIT_WHEN_PACKED),
    Conversion(I16_TO_I8,                       READS_SIGNED | BYTE_RESULT | WORD_OPERANDS, SPLIT_ALWAYS),
    Conversion(I8_TO_I16,                       READS_SIGNED | BYTE_OPERANDS, SPLIT_ALWAYS),
    Conversion(I16_TO_U8,                       READS_SIGNED | BYTE_RESULT | WORD_OPERANDS, SPLIT_ALWAYS),
    Conversion(U8_TO_I16,                       READS_UNSIGNED | RESULT_FITS_WORD | BYTE_OPERANDS, SPLIT_ALWAYS),
    Conversion(U16_TO_I8,                       READS_UNSIGNED | BYTE_RESULT | WORD_OPERANDS, SPLIT_ALWAYS),
    Conversion(I8_TO_U16,                       READS_SIGNED | RESULT_FITS_WORD | BYTE_OPERANDS, SPLIT_ALWAYS),
    Conversion(U16_TO_U8,                       READS_UNSIGNED | BYTE_RESULT | WORD_OPERANDS, SPLIT_ALWAYS),
    Conversion(U8_TO_U16,                       READS_UNSIGNED | OVERWRITES_SOURCES | RESULT_FITS_WORD | BYTE_OPERANDS,
                                                SPLIT_ALWAYS),
    {MOV,                                       K::ALU,                 ONE,   RESULT_TAKES_VALUE_TYPE | NARROW_SOURCES | FLAG_OF_ANY_COMPARISON |
                                                                               MERGES_INTO_ELEMENT | MOVE_OR_SELECT, 1, SPLIT_MOVE,
                                                                               REPORT_IN_HALVES},
    MathFunction(COS_F32,                       SOURCE_MODIFIERS),
    MathFunction(EXP2_F32),
    {FRACT_F32,                                 K::ALU,                 ONE,   READS_SIGNED | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT, 1,
                                                                               SPLIT_MOVE, REPORT_IN_HALVES},
    MathFunction(LOG2_F32),
    MathFunction(RCP_F32),
    Rounding(ROUND_EVEN_F32),
    {FLOOR_F32,                                 K::ALU,                 ONE,   READS_SIGNED | SOURCE_MODIFIERS, 1, SPLIT_MOVE,
                                                                               REPORT_IN_HALVES},
    Rounding(CEIL_F32),
    Rounding(TRUNC_F32),
    MathFunction(RSQ_F32),
    MathFunction(SIN_F32),
    MathFunction(SQRT_F32),
    {DERIV_X_COARSE,                            K::ALU,                 ONE,   OVERWRITES_SOURCES | COARSE_DERIVATIVE, 1,
                                                                               SPLIT_BY_CODE, REPORT_NONE},
    {DERIV_Y_COARSE,                            K::ALU,                 ONE,   OVERWRITES_SOURCES | COARSE_DERIVATIVE, 1,
                                                                               SPLIT_BY_CODE, REPORT_NONE},
    {NOT,                                       K::ALU,                 ONE,   READS_UNSIGNED | NARROW_SOURCES |
                                                                               FLAG_OF_EQUALITY | MERGES_INTO_ELEMENT, 1,
                                                                               SPLIT_MOVE, REPORT_IN_HALVES},
    // COMPARE
    Comparison(CMP_F32,                         READS_SIGNED),
    Comparison(CMP_NAN_F32,                     READS_SIGNED),
    Comparison(CMP_I32,                         READS_SIGNED | NARROW_SOURCES),
    Comparison(CMP_U32,                         READS_UNSIGNED | NARROW_SOURCES),
    Comparison(CMP_I16,                         READS_SIGNED | READS_WORDS),
    Comparison(CMP_U16,                         READS_UNSIGNED | READS_WORDS),
    Comparison(CMP_I8,                          READS_SIGNED | READS_BYTES),
    Comparison(CMP_U8,                          READS_UNSIGNED | READS_BYTES),
    {DISCARD_CMP_F32,                           K::COMPARE,             OTHER, OVERWRITES_SOURCES | DISCARD_COMPARISON | WRITES_WITHOUT_MASK},
    {DISCARD_CMP_I32,                           K::COMPARE,             OTHER, OVERWRITES_SOURCES | DISCARD_COMPARISON | WRITES_WITHOUT_MASK},
    {DISCARD_CMP_U32,                           K::COMPARE,             OTHER, OVERWRITES_SOURCES | DISCARD_COMPARISON | WRITES_WITHOUT_MASK},
    {MOV_PIXEL_MASK,                            K::COMPARE,             OTHER, OVERWRITES_SOURCES | WRITES_WITHOUT_MASK},
    // ALU
    IntegerBinary(AND,                          COMMUTES | READS_UNSIGNED | FLAG_OF_EQUALITY | COPIES_REPEATED_SOURCE,
                                                SPLIT_DWORD_BINARY),
    {MERGE_PIXEL_MASKS,                         K::ALU,                 OTHER, READS_UNSIGNED | READS_SOURCES_WHOLE |
                                                                               OVERWRITES_SOURCES | WRITES_ALL_LANES | WRITES_WITHOUT_MASK},
    IntegerBinary(OR,                           COMMUTES | READS_UNSIGNED | MULTIPLE_OF_BOTH_SOURCES | FLAG_OF_EQUALITY |
                                                COPIES_REPEATED_SOURCE, SPLIT_DWORD_BINARY),
    IntegerBinary(ASR,                          READS_SIGNED, SPLIT_DWORD_BINARY),
    IntegerBinary(SHL,                          READS_UNSIGNED | FLAG_OF_EQUALITY, SPLIT_DWORD_BINARY),
    IntegerBinary(SHR,                          READS_UNSIGNED | FLAG_OF_EQUALITY, SPLIT_DWORD_BINARY),
    IntegerBinary(XOR,                          COMMUTES | READS_UNSIGNED | FLAG_OF_EQUALITY, SPLIT_DWORD_BINARY),
    {ADD_F32,                                   K::ALU,                 TWO,   COMMUTES | ADDITION | READS_SIGNED |
                                                                               SOURCE_MODIFIERS | FLAG_OF_ANY_COMPARISON |
                                                                               FLOAT_ADD_OR_MUL, 2, SPLIT_BY_CODE, REPORT_WHOLE},
    {MUL_F32,                                   K::ALU,                 TWO,   COMMUTES | MULTIPLICATION | READS_SIGNED |
                                                                               SOURCE_MODIFIERS | FLAG_OF_ANY_COMPARISON |
                                                                               FLOAT_ADD_OR_MUL, 2, SPLIT_BY_CODE, REPORT_WHOLE},
    TwoSourceMath(POW_F32,                      READS_SIGNED),
    IntegerBinary(AVG_I32,                      COMMUTES | READS_SIGNED | SOURCE_MODIFIERS | FLAG_OF_ANY_COMPARISON | AVERAGE,
                                                SPLIT_DWORD_BINARY),
    IntegerBinary(AVG_U32,                      COMMUTES | READS_UNSIGNED | SOURCE_MODIFIERS | FLAG_OF_ANY_COMPARISON | AVERAGE,
                                                SPLIT_DWORD_BINARY),
    IntegerAddition(ADD_I32,                    READS_SIGNED | MULTIPLE_OF_BOTH_SOURCES | SOURCE_MODIFIERS, SPLIT_DWORD_BINARY),
    IntegerAddition(ADD_U32,                    READS_UNSIGNED | MULTIPLE_OF_BOTH_SOURCES, SPLIT_DWORD_BINARY),
    Subtraction(SUB_U32,                        {}, SPLIT_DWORD_BINARY),
    IntegerAddition(ADD_I16,                    READS_SIGNED | RESULT_FITS_WORD | WORD_OPERANDS, SPLIT_ALWAYS),
    IntegerAddition(ADD_U16,                    READS_UNSIGNED | RESULT_FITS_WORD | WORD_OPERANDS, SPLIT_ALWAYS),
    Subtraction(SUB_U16,                        READS_UNSIGNED | RESULT_FITS_WORD, SPLIT_ALWAYS),
    IntegerAddition(ADD_I8,                     READS_SIGNED | BYTE_RESULT | BYTE_OPERANDS, SPLIT_ALWAYS),
    IntegerAddition(ADD_U8,                     READS_UNSIGNED | BYTE_RESULT | BYTE_OPERANDS, SPLIT_ALWAYS),
    Subtraction(SUB_U8,                         READS_UNSIGNED | NARROW_SOURCES | BYTE_RESULT, SPLIT_ALWAYS),
    NarrowMultiplication(MUL_I16,               READS_SIGNED | WORD_OPERANDS),
    NarrowMultiplication(MUL_U16,               READS_UNSIGNED | WORD_OPERANDS),
    NarrowMultiplication(MUL_I8,                READS_SIGNED | BYTE_OPERANDS),
    NarrowMultiplication(MUL_U8,                READS_UNSIGNED | BYTE_OPERANDS),
    {SCALE_INDEX,                               K::ALU,                 TWO,   FLAG_OF_EQUALITY, 2, SPLIT_BY_CODE, REPORT_WHOLE},
    {MUL_WIDE_I32,                              K::ALU,                 TWO,   COMMUTES | MULTIPLICATION | READS_SIGNED |
                                                                               OVERWRITES_SOURCES | TRIMMABLE_RESULT |
                                                                               SOURCE_MODIFIERS | WIDE_MULTIPLICATION},
    {MUL_WIDE_U32,                              K::ALU,                 TWO,   COMMUTES | MULTIPLICATION | READS_UNSIGNED |
                                                                               TRIMMABLE_RESULT | WIDE_MULTIPLICATION},
    TwoSourceMath(DIV_I32,                      READS_SIGNED | INTEGER_DIVISION),
    TwoSourceMath(REM_I32,                      READS_SIGNED | INTEGER_DIVISION),
    TwoSourceMath(DIV_U32,                      READS_UNSIGNED | INTEGER_DIVISION),
    TwoSourceMath(REM_U32,                      READS_UNSIGNED | INTEGER_DIVISION),
    MultiplyAdd(MAD_F32,                        SWAPS_SOURCES | HALVES_SHARE_REGISTERS | READS_SIGNED | SOURCE_MODIFIERS |
                                                FLAG_OF_ANY_COMPARISON),
    MultiplyAdd(MAD_I32,                        SWAPS_SOURCES | READS_SIGNED | OVERWRITES_SOURCES | TRIMMABLE_RESULT |
                                                SOURCE_MODIFIERS),
    MultiplyAdd(MAD_I32_BY_I16,                 READS_SIGNED | OVERWRITES_SOURCES),
    MultiplyAdd(MAD_U32,                        SWAPS_SOURCES | READS_UNSIGNED | OVERWRITES_SOURCES | TRIMMABLE_RESULT),
    MultiplyAdd(MAD_I16,                        OVERWRITES_SOURCES | WORD_OPERANDS),
    MultiplyAdd(MAD_U16,                        READS_UNSIGNED | OVERWRITES_SOURCES | WORD_OPERANDS),
    MultiplyAdd(MAD_I8,                         OVERWRITES_SOURCES | BYTE_OPERANDS),
    MultiplyAdd(MAD_U8,                         READS_UNSIGNED | OVERWRITES_SOURCES | BYTE_OPERANDS),
    {DOT3_F32,                                  K::ALU,                 OTHER, SOURCE_MODIFIERS | DOT_PRODUCT},
    {DOT4_F32,                                  K::ALU,                 OTHER, SOURCE_MODIFIERS | DOT_PRODUCT},
    {SELECT,                                    K::ALU,                 TWO,   RESULT_TAKES_VALUE_TYPE | FLAG_SELECT | READS_SIGNED | NARROW_SOURCES | MOVE_OR_SELECT},
    {LANE_WINDOW,                               K::ALU,                 OTHER, OVERWRITES_SOURCES | WRITES_WITHOUT_MASK | READS_OTHER_LANES},
    {ADD_CARRY_OUT,                             K::ALU,                 TWO,   COMMUTATIVE | ADDITION | INTEGER_ADDITION |
                                                                               READS_SIGNED | TRIMMABLE_RESULT |
                                                                               MULTIPLE_OF_BOTH_SOURCES},
    {ADD_CARRY_IN,                              K::ALU,                 OTHER, COMMUTATIVE | ADDITION | READS_SIGNED |
                                                                               READS_CARRY, 0, SPLIT_BY_CODE, REPORT_CARRY},
    {SUB_BORROW_OUT,                            K::ALU,                 TWO,   READS_UNSIGNED | TRIMMABLE_RESULT |
                                                                               MULTIPLE_OF_BOTH_SOURCES | SUBTRACTION},
    {SUB_BORROW_IN,                             K::ALU,                 OTHER, READS_UNSIGNED | READS_CARRY | SUBTRACTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_CARRY},
    {DIV_F32,                                   K::ALU,                 TWO,   MATH_UNIT | READS_SIGNED | FLOAT_DIVISION, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    MinimumOrMaximum(MAX_F32,                   READS_SIGNED | MAXIMUM | SOURCE_MODIFIERS),
    MinimumOrMaximum(MAX_I32,                   READS_SIGNED | NARROW_SOURCES | MAXIMUM | MULTIPLE_OF_BOTH_SOURCES |
                                                SOURCE_MODIFIERS),
    MinimumOrMaximum(MAX_U32,                   READS_UNSIGNED | NARROW_SOURCES | MAXIMUM | MULTIPLE_OF_BOTH_SOURCES),
    MinimumOrMaximum(MAX_I16,                   READS_SIGNED | READS_WORDS | RESULT_FITS_WORD | MAXIMUM),
    MinimumOrMaximum(MAX_U16,                   READS_UNSIGNED | READS_WORDS | RESULT_FITS_WORD | MAXIMUM),
    MinimumOrMaximum(MAX_I8,                    READS_SIGNED | READS_BYTES | BYTE_RESULT | MAXIMUM),
    MinimumOrMaximum(MAX_U8,                    READS_UNSIGNED | READS_BYTES | BYTE_RESULT | MAXIMUM),
    MinimumOrMaximum(MIN_F32,                   READS_SIGNED | SOURCE_MODIFIERS),
    MinimumOrMaximum(MIN_I32,                   READS_SIGNED | NARROW_SOURCES | MULTIPLE_OF_BOTH_SOURCES | SOURCE_MODIFIERS),
    MinimumOrMaximum(MIN_U32,                   READS_UNSIGNED | NARROW_SOURCES | MULTIPLE_OF_BOTH_SOURCES),
    MinimumOrMaximum(MIN_I16,                   READS_SIGNED | READS_WORDS | RESULT_FITS_WORD),
    MinimumOrMaximum(MIN_U16,                   READS_UNSIGNED | READS_WORDS | RESULT_FITS_WORD),
    MinimumOrMaximum(MIN_I8,                    READS_SIGNED | READS_BYTES | BYTE_RESULT),
    MinimumOrMaximum(MIN_U8,                    READS_UNSIGNED | READS_BYTES | BYTE_RESULT),
    {ADD_ADDRESS_I32,                           K::ALU,                 TWO,   INTEGER_ADDITION, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_NONE},
};
// clang-format on

} // namespace TARN::OpcodeRows
