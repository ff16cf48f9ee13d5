// The rows of the opcode table for opcodes 260 to 402 (ir/opcodes/alu.inc): the SIMD ALU and its comparisons. In the order of the
// numbers, grouped by kind as the enumerators are.
#pragma once

#include "ir/opcodes/row_names.h"

namespace TARN::OpcodeRows
{

// clang-format off
constexpr SIROpcodeRow g_cAluRows[] = {
    // ALU
    {MOV_IMM,                                   K::ALU,                 OTHER, SOURCE_MODIFIERS | MOVES_IMMEDIATE, 0, SPLIT_MOVE, REPORT_IN_HALVES},
    {MOV_IMM_BITS,                              K::ALU,                 ONE,   {}, 0, SPLIT_MOVE, REPORT_NONE},
    {COUNT_LEADING_ZEROS,                       K::ALU,                 ONE,   SOURCE_MODIFIERS, 1, SPLIT_MOVE, REPORT_IN_HALVES},
    {F32_TO_I32,                                K::ALU,                 ONE,   READS_SIGNED | CONVERSION | FLAG_OF_ANY_COMPARISON,
                                                                               1, SPLIT_WHEN_PACKED, REPORT_IN_HALVES},
    {I32_TO_F32,                                K::ALU,                 ONE,   READS_SIGNED | CONVERSION | FLAG_OF_ANY_COMPARISON,
                                                                               1, SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {I32_TO_F32_RTN,                            K::ALU,                 ONE,   READS_SIGNED | CONVERSION | DIRECTED_ROUNDING, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {I32_TO_F32_RTP,                            K::ALU,                 ONE,   READS_SIGNED | CONVERSION | DIRECTED_ROUNDING, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {I32_TO_F32_RTZ,                            K::ALU,                 ONE,   READS_SIGNED | CONVERSION | DIRECTED_ROUNDING, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {F32_TO_U32,                                K::ALU,                 ONE,   READS_SIGNED | CONVERSION | FLAG_OF_ANY_COMPARISON,
                                                                               1, SPLIT_WHEN_PACKED, REPORT_IN_HALVES},
    {U32_TO_F32,                                K::ALU,                 ONE,   READS_UNSIGNED | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_INTEGER_TO_FLOAT,
                                                                               REPORT_IN_HALVES},
    {U32_TO_F32_RTP,                            K::ALU,                 ONE,   READS_UNSIGNED | CONVERSION | DIRECTED_ROUNDING, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {U32_TO_F32_RTN,                            K::ALU,                 ONE,   READS_UNSIGNED | CONVERSION | DIRECTED_ROUNDING, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {U32_TO_F32_RTZ,                            K::ALU,                 ONE,   READS_UNSIGNED | CONVERSION | DIRECTED_ROUNDING, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {F32_TO_I16,                                K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {I16_TO_F32,                                K::ALU,                 ONE,   READS_SIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {F32_TO_I8,                                 K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {I8_TO_F32,                                 K::ALU,                 ONE,   READS_SIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {F32_TO_U16,                                K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {U16_TO_F32,                                K::ALU,                 ONE,   READS_UNSIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {F32_TO_U8,                                 K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {U8_TO_F32,                                 K::ALU,                 ONE,   READS_UNSIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_INTEGER_TO_FLOAT, REPORT_IN_HALVES},
    {U32_TO_I32,                                K::ALU,                 ONE,   READS_UNSIGNED | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {I32_TO_U32,                                K::ALU,                 ONE,   READS_SIGNED | CONVERSION | FLAG_OF_ANY_COMPARISON,
                                                                               1, SPLIT_WHEN_PACKED, REPORT_IN_HALVES},
    {I16_TO_U16,                                K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {U16_TO_I16,                                K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {I8_TO_U8,                                  K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | BYTE_OPERANDS | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {U8_TO_I8,                                  K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | BYTE_OPERANDS | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {U32_TO_I16,                                K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {I16_TO_U32,                                K::ALU,                 ONE,   READS_SIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {U32_TO_I8,                                 K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {I8_TO_U32,                                 K::ALU,                 ONE,   READS_SIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {I32_TO_U16,                                K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {U16_TO_I32,                                K::ALU,                 ONE,   READS_UNSIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {I32_TO_U8,                                 K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {U8_TO_I32,                                 K::ALU,                 ONE,   READS_UNSIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {I16_TO_I32,                                K::ALU,                 ONE,   READS_SIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {I32_TO_I16,                                K::ALU,                 ONE,   READS_SIGNED | CONVERSION | FLAG_OF_ANY_COMPARISON,
                                                                               1, SPLIT_WHEN_PACKED, REPORT_IN_HALVES},
    {I8_TO_I32,                                 K::ALU,                 ONE,   READS_SIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {I32_TO_I8,                                 K::ALU,                 ONE,   READS_SIGNED | CONVERSION | FLAG_OF_ANY_COMPARISON,
                                                                               1, SPLIT_WHEN_PACKED, REPORT_IN_HALVES},
    {U16_TO_U32,                                K::ALU,                 ONE,   READS_UNSIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {U32_TO_U16,                                K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {U8_TO_U32,                                 K::ALU,                 ONE,   READS_UNSIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {U32_TO_U8,                                 K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_WHEN_PACKED,
                                                                               REPORT_IN_HALVES},
    {I16_TO_I8,                                 K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | WORD_OPERANDS | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {I8_TO_I16,                                 K::ALU,                 ONE,   READS_SIGNED | BYTE_OPERANDS | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {I16_TO_U8,                                 K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | WORD_OPERANDS | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {U8_TO_I16,                                 K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD | BYTE_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {U16_TO_I8,                                 K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | WORD_OPERANDS | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {I8_TO_U16,                                 K::ALU,                 ONE,   READS_SIGNED | RESULT_FITS_WORD | BYTE_OPERANDS |
                                                                               CONVERSION | FLAG_OF_ANY_COMPARISON, 1,
                                                                               SPLIT_ALWAYS, REPORT_IN_HALVES},
    {U16_TO_U8,                                 K::ALU,                 ONE,   READS_UNSIGNED | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | WORD_OPERANDS | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {U8_TO_U16,                                 K::ALU,                 ONE,   READS_UNSIGNED | OVERWRITES_SOURCES |
                                                                               RESULT_FITS_WORD | BYTE_OPERANDS | CONVERSION |
                                                                               FLAG_OF_ANY_COMPARISON, 1, SPLIT_ALWAYS,
                                                                               REPORT_IN_HALVES},
    {MOV,                                       K::ALU,                 ONE,   RESULT_TAKES_VALUE_TYPE | NARROW_SOURCES | FLAG_OF_ANY_COMPARISON |
                                                                               MERGES_INTO_ELEMENT | MOVE_OR_SELECT, 1, SPLIT_MOVE,
                                                                               REPORT_IN_HALVES},
    {COS_F32,                                   K::ALU,                 ONE,   MATH_UNIT | READS_SIGNED | SOURCE_MODIFIERS, 1,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {EXP2_F32,                                  K::ALU,                 ONE,   MATH_UNIT | READS_SIGNED, 1, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {FRACT_F32,                                 K::ALU,                 ONE,   READS_SIGNED | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT, 1,
                                                                               SPLIT_MOVE, REPORT_IN_HALVES},
    {LOG2_F32,                                  K::ALU,                 ONE,   MATH_UNIT | READS_SIGNED, 1, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {RCP_F32,                                   K::ALU,                 ONE,   MATH_UNIT | READS_SIGNED, 1, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {ROUND_EVEN_F32,                            K::ALU,                 ONE,   READS_SIGNED | SOURCE_MODIFIERS, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {FLOOR_F32,                                 K::ALU,                 ONE,   READS_SIGNED | SOURCE_MODIFIERS, 1, SPLIT_MOVE,
                                                                               REPORT_IN_HALVES},
    {CEIL_F32,                                  K::ALU,                 ONE,   READS_SIGNED | SOURCE_MODIFIERS, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {TRUNC_F32,                                 K::ALU,                 ONE,   READS_SIGNED | SOURCE_MODIFIERS, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {RSQ_F32,                                   K::ALU,                 ONE,   MATH_UNIT | READS_SIGNED, 1, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {SIN_F32,                                   K::ALU,                 ONE,   MATH_UNIT | READS_SIGNED, 1, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {SQRT_F32,                                  K::ALU,                 ONE,   MATH_UNIT | READS_SIGNED, 1, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {DERIV_X_COARSE,                            K::ALU,                 ONE,   OVERWRITES_SOURCES | COARSE_DERIVATIVE, 1,
                                                                               SPLIT_BY_CODE, REPORT_NONE},
    {DERIV_Y_COARSE,                            K::ALU,                 ONE,   OVERWRITES_SOURCES | COARSE_DERIVATIVE, 1,
                                                                               SPLIT_BY_CODE, REPORT_NONE},
    {NOT,                                       K::ALU,                 ONE,   READS_UNSIGNED | NARROW_SOURCES |
                                                                               FLAG_OF_EQUALITY | MERGES_INTO_ELEMENT, 1,
                                                                               SPLIT_MOVE, REPORT_IN_HALVES},
    // COMPARE
    {CMP_F32,                                   K::COMPARE,             OTHER, READS_SIGNED | PLAIN_COMPARISON},
    {CMP_NAN_F32,                               K::COMPARE,             OTHER, READS_SIGNED | PLAIN_COMPARISON},
    {CMP_I32,                                   K::COMPARE,             OTHER, READS_SIGNED | NARROW_SOURCES | PLAIN_COMPARISON},
    {CMP_U32,                                   K::COMPARE,             OTHER, READS_UNSIGNED | NARROW_SOURCES |
                                                                               PLAIN_COMPARISON},
    {CMP_I16,                                   K::COMPARE,             OTHER, READS_SIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               PLAIN_COMPARISON},
    {CMP_U16,                                   K::COMPARE,             OTHER, READS_UNSIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               PLAIN_COMPARISON},
    {CMP_I8,                                    K::COMPARE,             OTHER, READS_SIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               PLAIN_COMPARISON},
    {CMP_U8,                                    K::COMPARE,             OTHER, READS_UNSIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               PLAIN_COMPARISON},
    {DISCARD_CMP_F32,                           K::COMPARE,             OTHER, OVERWRITES_SOURCES | DISCARD_COMPARISON},
    {DISCARD_CMP_I32,                           K::COMPARE,             OTHER, OVERWRITES_SOURCES | DISCARD_COMPARISON},
    {DISCARD_CMP_U32,                           K::COMPARE,             OTHER, OVERWRITES_SOURCES | DISCARD_COMPARISON},
    {MOV_PIXEL_MASK,                            K::COMPARE,             OTHER, OVERWRITES_SOURCES},
    // ALU
    {AND,                                       K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | FLAG_OF_EQUALITY |
                                                                               MERGES_INTO_ELEMENT | COPIES_REPEATED_SOURCE, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_WHOLE},
    {MERGE_PIXEL_MASKS,                         K::ALU,                 OTHER, READS_UNSIGNED | READS_SOURCES_WHOLE |
                                                                               OVERWRITES_SOURCES | WRITES_ALL_LANES},
    {OR,                                        K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | MULTIPLE_OF_BOTH_SOURCES |
                                                                               FLAG_OF_EQUALITY | MERGES_INTO_ELEMENT |
                                                                               COPIES_REPEATED_SOURCE, 2, SPLIT_DWORD_BINARY,
                                                                               REPORT_WHOLE},
    {ASR,                                       K::ALU,                 TWO,   READS_SIGNED | NARROW_SOURCES |
                                                                               MERGES_INTO_ELEMENT, 2, SPLIT_DWORD_BINARY,
                                                                               REPORT_WHOLE},
    {SHL,                                       K::ALU,                 TWO,   READS_UNSIGNED | NARROW_SOURCES |
                                                                               FLAG_OF_EQUALITY | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_WHOLE},
    {SHR,                                       K::ALU,                 TWO,   READS_UNSIGNED | NARROW_SOURCES |
                                                                               FLAG_OF_EQUALITY | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_WHOLE},
    {XOR,                                       K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | FLAG_OF_EQUALITY |
                                                                               MERGES_INTO_ELEMENT, 2, SPLIT_DWORD_BINARY,
                                                                               REPORT_WHOLE},
    {ADD_F32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               READS_SIGNED | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON | FLOAT_ADD_OR_MUL, 2, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MUL_F32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               READS_SIGNED | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON | FLOAT_ADD_OR_MUL, 2, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {POW_F32,                                   K::ALU,                 TWO,   MATH_UNIT | READS_SIGNED, 2, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {AVG_I32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               NARROW_SOURCES | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT | AVERAGE, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_WHOLE},
    {AVG_U32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT | AVERAGE, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_WHOLE},
    {ADD_I32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               INTEGER_ADDITION | READS_SIGNED | NARROW_SOURCES |
                                                                               MULTIPLE_OF_BOTH_SOURCES | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_WHOLE},
    {ADD_U32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               INTEGER_ADDITION | READS_UNSIGNED |
                                                                               NARROW_SOURCES | MULTIPLE_OF_BOTH_SOURCES |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_WHOLE},
    {SUB_U32,                                   K::ALU,                 OTHER, FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT | SUBTRACTION, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_WHOLE},
    {ADD_I16,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               INTEGER_ADDITION | READS_SIGNED | NARROW_SOURCES |
                                                                               RESULT_FITS_WORD | WORD_OPERANDS |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {ADD_U16,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               INTEGER_ADDITION | READS_UNSIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD | WORD_OPERANDS |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {SUB_U16,                                   K::ALU,                 OTHER, READS_UNSIGNED | RESULT_FITS_WORD |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT | SUBTRACTION, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {ADD_I8,                                    K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               INTEGER_ADDITION | READS_SIGNED | NARROW_SOURCES |
                                                                               RESULT_FITS_WORD | RESULT_FITS_BYTE |
                                                                               BYTE_OPERANDS | FLAG_OF_ANY_COMPARISON |
                                                                               MERGES_INTO_ELEMENT, 2, SPLIT_ALWAYS,
                                                                               REPORT_WHOLE},
    {ADD_U8,                                    K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               INTEGER_ADDITION | READS_UNSIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | BYTE_OPERANDS |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {SUB_U8,                                    K::ALU,                 OTHER, READS_UNSIGNED | NARROW_SOURCES |
                                                                               RESULT_FITS_WORD | RESULT_FITS_BYTE |
                                                                               FLAG_OF_ANY_COMPARISON | MERGES_INTO_ELEMENT | SUBTRACTION, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {MUL_I16,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               READS_SIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               NARROW_MULTIPLICATION | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {MUL_U16,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               READS_UNSIGNED | NARROW_SOURCES | WORD_OPERANDS |
                                                                               NARROW_MULTIPLICATION | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {MUL_I8,                                    K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               READS_SIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               NARROW_MULTIPLICATION | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {MUL_U8,                                    K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               READS_UNSIGNED | NARROW_SOURCES | BYTE_OPERANDS |
                                                                               NARROW_MULTIPLICATION | MERGES_INTO_ELEMENT, 2,
                                                                               SPLIT_ALWAYS, REPORT_WHOLE},
    {SCALE_INDEX,                               K::ALU,                 TWO,   FLAG_OF_EQUALITY, 2, SPLIT_BY_CODE, REPORT_WHOLE},
    {MUL_WIDE_I32,                              K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               READS_SIGNED | OVERWRITES_SOURCES |
                                                                               TRIMMABLE_RESULT | SOURCE_MODIFIERS |
                                                                               WIDE_MULTIPLICATION},
    {MUL_WIDE_U32,                              K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               READS_UNSIGNED | TRIMMABLE_RESULT |
                                                                               WIDE_MULTIPLICATION},
    {DIV_I32,                                   K::ALU,                 TWO,   MATH_UNIT | READS_SIGNED | INTEGER_DIVISION, 2,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {REM_I32,                                   K::ALU,                 TWO,   MATH_UNIT | READS_SIGNED | INTEGER_DIVISION, 2,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {DIV_U32,                                   K::ALU,                 TWO,   MATH_UNIT | READS_UNSIGNED | INTEGER_DIVISION, 2,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {REM_U32,                                   K::ALU,                 TWO,   MATH_UNIT | READS_UNSIGNED | INTEGER_DIVISION, 2,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {MAD_F32,                                   K::ALU,                 THREE, SWAPS_SOURCES | HALVES_SHARE_REGISTERS |
                                                                               READS_SIGNED | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON, 3, SPLIT_BY_CODE,
                                                                               REPORT_NONE},
    {MAD_I32,                                   K::ALU,                 THREE, SWAPS_SOURCES | READS_SIGNED | OVERWRITES_SOURCES |
                                                                               TRIMMABLE_RESULT | SOURCE_MODIFIERS, 3,
                                                                               SPLIT_BY_CODE, REPORT_NONE},
    {MAD_I32_BY_I16,                            K::ALU,                 THREE, READS_SIGNED | OVERWRITES_SOURCES,
                                                                               3, SPLIT_BY_CODE, REPORT_NONE},
    {MAD_U32,                                   K::ALU,                 THREE, SWAPS_SOURCES | READS_UNSIGNED |
                                                                               OVERWRITES_SOURCES | TRIMMABLE_RESULT, 3,
                                                                               SPLIT_BY_CODE, REPORT_NONE},
    {MAD_I16,                                   K::ALU,                 THREE, OVERWRITES_SOURCES | WORD_OPERANDS, 3,
                                                                               SPLIT_BY_CODE, REPORT_NONE},
    {MAD_U16,                                   K::ALU,                 THREE, READS_UNSIGNED | OVERWRITES_SOURCES |
                                                                               WORD_OPERANDS, 3, SPLIT_BY_CODE, REPORT_NONE},
    {MAD_I8,                                    K::ALU,                 THREE, OVERWRITES_SOURCES | BYTE_OPERANDS, 3,
                                                                               SPLIT_BY_CODE, REPORT_NONE},
    {MAD_U8,                                    K::ALU,                 THREE, READS_UNSIGNED | OVERWRITES_SOURCES |
                                                                               BYTE_OPERANDS, 3, SPLIT_BY_CODE, REPORT_NONE},
    {DOT3_F32,                                  K::ALU,                 OTHER, SOURCE_MODIFIERS | DOT_PRODUCT},
    {DOT4_F32,                                  K::ALU,                 OTHER, SOURCE_MODIFIERS | DOT_PRODUCT},
    {SELECT,                                    K::ALU,                 TWO,   RESULT_TAKES_VALUE_TYPE | FLAG_SELECT | READS_SIGNED | NARROW_SOURCES | MOVE_OR_SELECT},
    {LANE_WINDOW,                               K::ALU,                 OTHER, OVERWRITES_SOURCES},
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
    {MAX_F32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               MAXIMUM | MINIMUM_OR_MAXIMUM | SOURCE_MODIFIERS, 0,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {MAX_I32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               NARROW_SOURCES | MAXIMUM | MINIMUM_OR_MAXIMUM |
                                                                               MULTIPLE_OF_BOTH_SOURCES | SOURCE_MODIFIERS, 0,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {MAX_U32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | MAXIMUM | MINIMUM_OR_MAXIMUM |
                                                                               MULTIPLE_OF_BOTH_SOURCES, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MAX_I16,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD | WORD_OPERANDS |
                                                                               MAXIMUM | MINIMUM_OR_MAXIMUM, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MAX_U16,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD | WORD_OPERANDS |
                                                                               MAXIMUM | MINIMUM_OR_MAXIMUM, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MAX_I8,                                    K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | BYTE_OPERANDS | MAXIMUM |
                                                                               MINIMUM_OR_MAXIMUM, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MAX_U8,                                    K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | BYTE_OPERANDS | MAXIMUM |
                                                                               MINIMUM_OR_MAXIMUM, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MIN_F32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               MINIMUM_OR_MAXIMUM | SOURCE_MODIFIERS, 0,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {MIN_I32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               NARROW_SOURCES | MINIMUM_OR_MAXIMUM |
                                                                               MULTIPLE_OF_BOTH_SOURCES | SOURCE_MODIFIERS, 0,
                                                                               SPLIT_BY_CODE, REPORT_WHOLE},
    {MIN_U32,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | MINIMUM_OR_MAXIMUM |
                                                                               MULTIPLE_OF_BOTH_SOURCES, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MIN_I16,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD | WORD_OPERANDS |
                                                                               MINIMUM_OR_MAXIMUM, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MIN_U16,                                   K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD | WORD_OPERANDS |
                                                                               MINIMUM_OR_MAXIMUM, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MIN_I8,                                    K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_SIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | BYTE_OPERANDS |
                                                                               MINIMUM_OR_MAXIMUM, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {MIN_U8,                                    K::ALU,                 TWO,   COMMUTATIVE | SWAPS_SOURCES | READS_UNSIGNED |
                                                                               NARROW_SOURCES | RESULT_FITS_WORD |
                                                                               RESULT_FITS_BYTE | BYTE_OPERANDS |
                                                                               MINIMUM_OR_MAXIMUM, 0, SPLIT_BY_CODE,
                                                                               REPORT_WHOLE},
    {ADD_ADDRESS_I32,                           K::ALU,                 TWO,   INTEGER_ADDITION, 2,
                                                                               SPLIT_DWORD_BINARY, REPORT_NONE},
};
// clang-format on

} // namespace TARN::OpcodeRows
