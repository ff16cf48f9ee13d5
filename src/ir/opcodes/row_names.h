// The short names in which the rows of the opcode table are written, shared by the row files of ir/opcodes.
//
// A row gives the opcode, its kind, arity and traits; for the SIMD ALU the sources that it allocates, its rule for splitting
// sixteen lanes and how it reports its register accesses; for the vec4 ALU how long its sources are. A set of traits that
// rows of several files share is named here once; a row file names the sets and row shapes of its own groups above its table.
#pragma once

#include "ir/opcode_table.h"

namespace TARN::OpcodeRows
{

using enum IR_OPCODE;
using enum SIROpcodeRow::TRAIT;
using K = IR_KIND;
constexpr OPCODE_ARITY ONE = OPCODE_ARITY::ONE_SOURCE;
constexpr OPCODE_ARITY TWO = OPCODE_ARITY::TWO_SOURCES;
constexpr OPCODE_ARITY THREE = OPCODE_ARITY::THREE_SOURCES;
constexpr OPCODE_ARITY FOUR = OPCODE_ARITY::FOUR_SOURCES;
constexpr OPCODE_ARITY OTHER = OPCODE_ARITY::OTHER;
constexpr SIMD16_SPLIT SPLIT_BY_CODE = SIMD16_SPLIT::BY_CODE;
constexpr SIMD16_SPLIT SPLIT_ALWAYS = SIMD16_SPLIT::ALWAYS;
constexpr SIMD16_SPLIT SPLIT_WHEN_PACKED = SIMD16_SPLIT::WHEN_PACKED;
constexpr SIMD16_SPLIT SPLIT_INTEGER_TO_FLOAT = SIMD16_SPLIT::INTEGER_TO_FLOAT;
constexpr SIMD16_SPLIT SPLIT_MOVE = SIMD16_SPLIT::MOVE;
constexpr SIMD16_SPLIT SPLIT_DWORD_BINARY = SIMD16_SPLIT::DWORD_BINARY;
constexpr ACCESS_REPORT REPORT_NONE = ACCESS_REPORT::NONE;
constexpr ACCESS_REPORT REPORT_IN_HALVES = ACCESS_REPORT::IN_HALVES;
constexpr ACCESS_REPORT REPORT_WHOLE = ACCESS_REPORT::WHOLE;
constexpr ACCESS_REPORT REPORT_CARRY = ACCESS_REPORT::CARRY;
constexpr VEC4_SOURCES ANY_LENGTH = VEC4_SOURCES::ANY_LENGTH;
constexpr VEC4_SOURCES ONE_REGISTER = VEC4_SOURCES::ONE_REGISTER;
constexpr VEC4_SOURCES ENDS_IN_IMMEDIATE = VEC4_SOURCES::ENDS_IN_IMMEDIATE;

using CTraitSet = SIROpcodeRow::CTraitSet;

/// A two-source operation whose sources trade places as they are, and so also for a canonical order.
constexpr CTraitSet COMMUTES = COMMUTATIVE | SWAPS_SOURCES;
/// Takes narrow sources and reads only their low word: an operation on 16-bit integers.
constexpr CTraitSet READS_WORDS = NARROW_SOURCES | WORD_OPERANDS;
/// Takes narrow sources and reads only their low byte: an operation on 8-bit integers.
constexpr CTraitSet READS_BYTES = NARROW_SOURCES | BYTE_OPERANDS;
/// Its result fits in a byte, and so in a word.
constexpr CTraitSet BYTE_RESULT = RESULT_FITS_WORD | RESULT_FITS_BYTE;

// The 64-bit operations that both ALUs have; the SIMD rows of the 64-bit floats add FLOAT_64.
constexpr CTraitSet ADDITION_64 = COMMUTES | ADDITION | OVERWRITES_SOURCES | SOURCE_MODIFIERS;
constexpr CTraitSet MULTIPLICATION_64 = COMMUTES | MULTIPLICATION | SOURCE_MODIFIERS;
constexpr CTraitSet MULTIPLY_ADD_64 = SWAPS_SOURCES | OVERWRITES_SOURCES | SOURCE_MODIFIERS;
constexpr CTraitSet MINIMUM_OR_MAXIMUM_64 = COMMUTES | OVERWRITES_SOURCES | SOURCE_MODIFIERS;

/// A conversion from or to a half float, of the SIMD or the vec4 ALU (`kind`).
constexpr SIROpcodeRow HalfConversion(IR_OPCODE opcode, IR_KIND kind)
{
    return {opcode, kind, ONE, SOURCE_MODIFIERS | HALF_CONVERSION};
}

} // namespace TARN::OpcodeRows
