// The rows of the opcode table for opcodes 628 to 789 (ir/opcodes/alu_64.inc): the 64-bit ALU of floats and integers; between its
// runs, the half conversions, fine derivatives, bit fields, prefix sums, reads of architecture registers, output messages,
// sampler functions, division macros and float atomics. In the order of the numbers, grouped by kind as the enumerators are.
#pragma once

#include "ir/opcodes/row_names.h"

namespace TARN::OpcodeRows
{

/// A conversion from or to a 64-bit float.
constexpr SIROpcodeRow Float64Conversion(IR_OPCODE opcode, CTraitSet traits = {})
{
    return {opcode, K::ALU, OTHER, FLOAT_64 | CONVERSION_64 | traits};
}

/// A conversion from or to a 64-bit integer, moved as one transfer.
constexpr SIROpcodeRow Integer64Conversion(IR_OPCODE opcode, CTraitSet traits = {})
{
    return {opcode, K::ALU, OTHER, CONVERSION_64 | INTEGER_64 | traits};
}

/// A conversion of an integer to a 64-bit integer.
constexpr SIROpcodeRow Widening(IR_OPCODE opcode, CTraitSet traits = {})
{
    return Integer64Conversion(opcode, INTEGER_WIDENING | traits);
}

/// A conversion of a 64-bit integer to a narrower one.
constexpr SIROpcodeRow Narrowing(IR_OPCODE opcode, CTraitSet traits = {})
{
    return Integer64Conversion(opcode, INTEGER_NARROWING | traits);
}

/// A two-source operation on 64-bit integers.
constexpr SIROpcodeRow Integer64Binary(IR_OPCODE opcode, CTraitSet traits)
{
    return {opcode, K::ALU, OTHER, INTEGER_64 | TWO_SOURCE_INTEGER_64 | traits};
}

// clang-format off
constexpr SIROpcodeRow g_cAlu64Rows[] = {
    // ALU
    {MOV_F64,                                   K::ALU,                 OTHER, FLOAT_64},
    {SELECT_NONZERO_F64,                        K::ALU,                 OTHER, FLOAT_64},
    {ADD_F64,                                   K::ALU,                 OTHER, FLOAT_64 | ADDITION_64},
    {MUL_F64,                                   K::ALU,                 OTHER, FLOAT_64 | MULTIPLICATION_64},
    {MAD_F64,                                   K::ALU,                 OTHER, FLOAT_64 | MULTIPLY_ADD_64},
    {DIV_F64,                                   K::ALU,                 OTHER, FLOAT_DIVISION},
    {RCP_F64,                                   K::ALU,                 OTHER, {}},
    {MIN_F64,                                   K::ALU,                 OTHER, FLOAT_64 | MINIMUM_OR_MAXIMUM_64},
    {MAX_F64,                                   K::ALU,                 OTHER, FLOAT_64 | MINIMUM_OR_MAXIMUM_64},
    // COMPARE
    {CMP_F64,                                   K::COMPARE,             OTHER, {}},
    // ALU
    {SELECT_F64,                                K::ALU,                 OTHER, FLOAT_64 | FLAG_SELECT | SOURCE_MODIFIERS},
    Float64Conversion(F64_TO_F32),
    Float64Conversion(F64_TO_U32),
    Float64Conversion(F64_TO_I32),
    Float64Conversion(F64_TO_I16,               RESULT_FITS_WORD),
    Float64Conversion(F64_TO_U16,               RESULT_FITS_WORD),
    Float64Conversion(F32_TO_F64),
    Float64Conversion(U32_TO_F64),
    Float64Conversion(I32_TO_F64),
    Float64Conversion(I16_TO_F64,               WORD_OPERANDS),
    Float64Conversion(U16_TO_F64,               WORD_OPERANDS),
    Float64Conversion(F64_TO_I8,                BYTE_RESULT),
    Float64Conversion(F64_TO_U8,                BYTE_RESULT),
    Float64Conversion(I8_TO_F64,                BYTE_OPERANDS),
    Float64Conversion(U8_TO_F64,                BYTE_OPERANDS),
    // PAIR_JOIN
    {PAIR_JOIN,                                 K::PAIR_JOIN,           OTHER, {}},
    // PAIR_SPLIT
    {PAIR_SPLIT,                                K::PAIR_SPLIT,          OTHER, {}},
    // ALU
    {MOV_IMM_PAIR,                              K::ALU,                 OTHER, INTEGER_64 | MOVES_IMMEDIATE},
    HalfConversion(F32_TO_F16_RTZ,              K::ALU),
    HalfConversion(F32_TO_F16,                  K::ALU),
    HalfConversion(F32_TO_F16_RTN,              K::ALU),
    HalfConversion(F32_TO_F16_RTP,              K::ALU),
    HalfConversion(F16_TO_F32,                  K::ALU),
    {DERIV_X_FINE,                              K::ALU,                 OTHER, FINE_DERIVATIVE},
    {DERIV_Y_FINE,                              K::ALU,                 OTHER, REFUSES_SCALAR_SOURCES | FINE_DERIVATIVE},
    {FIRST_BIT_HIGH_U32,                        K::ALU,                 ONE,   {}},
    {FIRST_BIT_LOW,                             K::ALU,                 ONE,   {}},
    {FIRST_BIT_HIGH_I32,                        K::ALU,                 ONE,   {}},
    {SHL_I32,                                   K::ALU,                 TWO,   {}, 0, SPLIT_DWORD_BINARY, REPORT_NONE},
    {ASR_I32,                                   K::ALU,                 TWO,   {}, 0, SPLIT_DWORD_BINARY, REPORT_NONE},
    {BITFIELD_EXTRACT_U32,                      K::ALU,                 THREE, {}},
    {BITFIELD_EXTRACT_I32,                      K::ALU,                 THREE, {}},
    {COUNT_BITS,                                K::ALU,                 ONE,   {}, 0, SPLIT_ALWAYS, REPORT_NONE},
    {REVERSE_BITS,                              K::ALU,                 ONE,   {}},
    {BITFIELD_INSERT,                           K::ALU,                 FOUR,  OVERWRITES_SOURCES},
    {BITFIELD_MASK,                             K::ALU,                 TWO,   OVERWRITES_SOURCES},
    {BITFIELD_MERGE,                            K::ALU,                 THREE, OVERWRITES_SOURCES},
    {ADD_CARRY_U32,                             K::ALU,                 OTHER, ADDITION | OVERWRITES_SOURCES},
    {SUB_BORROW_U32,                            K::ALU,                 OTHER, OVERWRITES_SOURCES},
    {INSERT_ELEMENT,                            K::ALU,                 OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | REFUSES_SCALAR_SOURCES | LANE_VARYING_RESULT |
                                                                               WRITES_WITHOUT_MASK},
    {MOV_IMM_LANES,                             K::ALU,                 OTHER, REFUSES_SCALAR_SOURCES | MOVES_IMMEDIATE | LANE_VARYING_RESULT |
                                                                               WRITES_WITHOUT_MASK},
    {WIDEN_WORDS,                               K::ALU,                 ONE,   READS_SOURCES_WHOLE | WRITES_ALL_LANES |
                                                                               REFUSES_SCALAR_SOURCES | WRITES_WITHOUT_MASK |
                                                                               READS_OTHER_LANES},
    {RESCALE_THREAD_OFFSET,                     K::ALU,                 ONE,   READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | REFUSES_SCALAR_SOURCES | ENTRY_PREAMBLE |
                                                                               THREAD_SETUP | WRITES_WITHOUT_MASK},
    {PREFIX_SUM,                                K::ALU,                 ONE,   OVERWRITES_SOURCES | PREFIX_SCAN | WRITES_WITHOUT_MASK | READS_OTHER_LANES},
    {PREFIX_SUM_MASKED,                         K::ALU,                 THREE, PREFIX_SCAN | WRITES_WITHOUT_MASK | READS_OTHER_LANES},
    {PREFIX_RECOMBINE,                          K::ALU,                 THREE, PREFIX_SCAN | READS_OTHER_LANES},
    {PREFIX_RECOMBINE_MASKED,                   K::ALU,                 FOUR,  PREFIX_SCAN | READS_OTHER_LANES},
    {PREFIX_COUNT,                              K::ALU,                 ONE,   OVERWRITES_SOURCES | PREFIX_SCAN | WRITES_WITHOUT_MASK | READS_OTHER_LANES},
    {PREFIX_COUNT_MASKED,                       K::ALU,                 THREE, PREFIX_SCAN | WRITES_WITHOUT_MASK | READS_OTHER_LANES},
    {PREFIX_COUNT_RECOMBINE_MASKED,             K::ALU,                 FOUR,  PREFIX_SCAN | READS_OTHER_LANES},
    // DATA_MOVEMENT
    {EVAL_AT_SAMPLE_NOPERSPECTIVE,              K::DATA_MOVEMENT,       OTHER, REFUSES_SCALAR_SOURCES | OTHER_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES | EVALUATES_AT_SAMPLE},
    {EVAL_AT_SAMPLE_PERSPECTIVE,                K::DATA_MOVEMENT,       OTHER, REFUSES_SCALAR_SOURCES | OTHER_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES | EVALUATES_AT_SAMPLE},
    // COMPARE
    {DISCARD,                                   K::COMPARE,             OTHER, OVERWRITES_SOURCES | WRITES_WITHOUT_MASK},
    // ALU
    {READ_NUMBERED_REGISTER,                    K::ALU,                 OTHER, READS_ARCHITECTURE_REGISTER},
    {READ_FLAG_ELEMENT,                         K::ALU,                 OTHER, READS_ARCHITECTURE_REGISTER},
    {READ_CONTROL_ELEMENT,                      K::ALU,                 OTHER, READS_ARCHITECTURE_REGISTER},
    {READ_THREAD_HEADER_ID,                     K::ALU,                 OTHER, {}},
    {READ_STATE_FIELD,                          K::ALU,                 OTHER, {}},
    {TILED_QUAD_OFFSETS,                        K::ALU,                 OTHER, READS_SOURCES_WHOLE | WRITES_WITHOUT_MASK},
    // OUTPUT_MESSAGE
    {OUTPUT_WRITE,                              K::OUTPUT_MESSAGE,      OTHER, {}},
    {OUTPUT_READ,                               K::OUTPUT_MESSAGE,      OTHER, OVERWRITES_SOURCES},
    // ALU
    {SELECT_CMP,                                K::ALU,                 THREE, HALVES_SHARE_REGISTERS | SOURCE_MODIFIERS},
    // SAMPLER
    {SAMPLER_FUNC_A_TO_MEMORY,                  K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_A_ROW,                        K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_A_BLOCK,                      K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_C_TO_MEMORY,                  K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_C_LOW_ROW,                    K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_C_LOW_BLOCK,                  K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_C_HIGH_ROW,                   K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_C_HIGH_BLOCK,                 K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_E,                            K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_D,                            K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_B,                            K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_G,                            K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_F,                            K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    {SAMPLER_FUNC_F_ALT,                        K::SAMPLER,             OTHER, RESPONSE_TO_MEMORY},
    // VEC4_ALU
    {VEC4_ADD_I64,                              K::VEC4_ALU,            OTHER, ADDITION_64},
    {VEC4_ADD_U64,                              K::VEC4_ALU,            OTHER, ADDITION_64},
    {VEC4_U32_TO_I64,                           K::VEC4_ALU,            OTHER, {}},
    {VEC4_U32_TO_U64,                           K::VEC4_ALU,            OTHER, {}},
    // ALU
    {NOT_I64,                                   K::ALU,                 OTHER, INTEGER_64},
    {MOV_I64,                                   K::ALU,                 OTHER, SOURCE_MODIFIERS | INTEGER_64},
    {SELECT_NONZERO_I64,                        K::ALU,                 OTHER, OVERWRITES_SOURCES | INTEGER_64},
    // COMPARE
    {CMP_I64,                                   K::COMPARE,             OTHER, {}},
    {CMP_U64,                                   K::COMPARE,             OTHER, {}},
    // ALU
    Integer64Binary(ADD_I64,                    COMMUTES | ADDITION | SOURCE_MODIFIERS | UNCHANGED_BY_ZERO |
                                                MULTIPLE_OF_BOTH_SOURCES),
    Integer64Binary(MAX_I64,                    COMMUTES | SOURCE_MODIFIERS | MULTIPLE_OF_BOTH_SOURCES),
    Integer64Binary(MIN_I64,                    COMMUTES | SOURCE_MODIFIERS | MULTIPLE_OF_BOTH_SOURCES),
    Integer64Binary(ADD_U64,                    COMMUTES | ADDITION | UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES),
    Integer64Binary(SUB_U64,                    UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES),
    Integer64Binary(MAX_U64,                    COMMUTES | UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES),
    Integer64Binary(MIN_U64,                    COMMUTES | MULTIPLE_OF_BOTH_SOURCES),
    Integer64Binary(AND_I64,                    COMMUTES),
    Integer64Binary(OR_I64,                     COMMUTES | UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES),
    Integer64Binary(ASR_I64,                    UNCHANGED_BY_ZERO),
    Integer64Binary(SHL_I64,                    UNCHANGED_BY_ZERO),
    Integer64Binary(SHR_I64,                    UNCHANGED_BY_ZERO),
    Integer64Binary(XOR_I64,                    COMMUTES),
    Widening(I32_TO_I64,                        FOLDED_WIDENING),
    Widening(U32_TO_I64,                        FOLDED_WIDENING),
    Widening(I16_TO_I64,                        WORD_OPERANDS | FOLDED_WIDENING),
    Widening(U16_TO_I64,                        WORD_OPERANDS | FOLDED_WIDENING),
    Widening(I8_TO_I64,                         BYTE_OPERANDS | FOLDED_WIDENING),
    Widening(U8_TO_I64,                         BYTE_OPERANDS),
    Widening(I32_TO_U64),
    Widening(U32_TO_U64,                        FOLDED_WIDENING),
    Widening(I16_TO_U64,                        WORD_OPERANDS),
    Widening(U16_TO_U64,                        WORD_OPERANDS | FOLDED_WIDENING),
    Widening(I8_TO_U64,                         BYTE_OPERANDS),
    Widening(U8_TO_U64,                         BYTE_OPERANDS | FOLDED_WIDENING),
    Narrowing(I64_TO_I32),
    Narrowing(I64_TO_U32),
    Narrowing(I64_TO_I16,                       RESULT_FITS_WORD),
    Narrowing(I64_TO_U16,                       RESULT_FITS_WORD),
    Narrowing(I64_TO_I8,                        BYTE_RESULT),
    Narrowing(I64_TO_U8,                        BYTE_RESULT),
    Narrowing(U64_TO_I32),
    Narrowing(U64_TO_U32),
    Narrowing(U64_TO_I16,                       RESULT_FITS_WORD),
    Narrowing(U64_TO_U16,                       RESULT_FITS_WORD),
    Narrowing(U64_TO_I8,                        BYTE_RESULT),
    Narrowing(U64_TO_U8,                        BYTE_RESULT),
    Integer64Conversion(U64_TO_I64),
    Integer64Conversion(I64_TO_U64),
    Integer64Conversion(F32_TO_I64),
    Integer64Conversion(F32_TO_U64),
    Integer64Conversion(I64_TO_F32),
    Integer64Conversion(U64_TO_F32),
    Integer64Conversion(F64_TO_I64),
    Integer64Conversion(F64_TO_U64),
    Integer64Conversion(I64_TO_F64),
    Integer64Conversion(U64_TO_F64),
    {PLANE,                                     K::ALU,                 OTHER, OVERWRITES_SOURCES | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON},
    {MAD_MACRO_STEP,                            K::ALU,                 THREE, OVERWRITES_SOURCES},
    {DIV_MACRO_F64,                             K::ALU,                 OTHER, {}},
    {SQRT_MACRO_F64,                            K::ALU,                 OTHER, {}},
    {DIV_ESTIMATE,                              K::ALU,                 OTHER, OVERWRITES_SOURCES},
    {RSQ_ESTIMATE,                              K::ALU,                 OTHER, OVERWRITES_SOURCES},
    {DIV_IEEE_F32,                              K::ALU,                 OTHER, {}},
    // SAMPLER
    {SAMPLER_FLUSH,                             K::SAMPLER,             OTHER, {}},
    // MEMORY_WRITE
    {ATOMIC_MAX_RAW_F32,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_STRUCTURED_F32,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_SHARED_F32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_RAW_F32,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_STRUCTURED_F32,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_SHARED_F32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_RAW_F32,                  K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_STRUCTURED_F32,           K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_SHARED_F32,               K::MEMORY_WRITE,        OTHER, {}},
    {FIXED_REGISTER_RESERVED,                   K::MEMORY_WRITE,        OTHER, {}},
};
// clang-format on

} // namespace TARN::OpcodeRows
