// The short names in which the rows of the opcode table are written, shared by the row files of ir/opcodes.
//
// A row gives the opcode, its kind, arity and traits; for the SIMD ALU the sources that it allocates, its rule for splitting
// sixteen lanes and how it reports its register accesses; for the vec4 ALU how long its sources are.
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

} // namespace TARN::OpcodeRows
