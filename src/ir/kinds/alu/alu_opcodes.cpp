/*
 * Gives the source and destination type of an ALU opcode, looked up from the opcode alone. One
 * constant table pairs inclusive runs of opcodes with the types they share, and GetAluTypes finds
 * the run by binary search instead of scanning. The search needs the table in opcode order, which
 * a compile-time check enforces with the same key that the search uses. Nothing here changes at
 * run time, so a lookup depends only on its argument.
 */
#include "ir/kinds/alu/alu_opcodes.h"

#include "ir/opcode_set.h"

#include <algorithm>
#include <iterator>

namespace TARN
{

namespace
{

using enum IR_OPCODE;
using enum IR_TYPE;

// A row names either one opcode or a Run from a first to a last opcode, with both ends belonging
// to it. Runs rest on the numeric order of IR_OPCODE, so an opcode added to the enumeration
// between two ends of a run silently takes the types of that run.
struct STypeRow
{
    SOpcodeRun opcodes;
    // Shared by the whole run; an opcode whose types differ from its neighbours needs a row of its
    // own, with the run around it split in two.
    SAluTypes types;
};

// In the order of the opcodes.
// clang-format off
constexpr STypeRow g_cTypeRows[] = {
    {MOV_IMM, {U32, U32}}, {MOV_IMM_BITS, {UNTYPED, RAW32}}, {COUNT_LEADING_ZEROS, {U32, U32}}, {F32_TO_I32, {F32, I32}},
    {Run(I32_TO_F32, I32_TO_F32_RTZ), {I32, F32}}, {F32_TO_U32, {F32, U32}}, {Run(U32_TO_F32, U32_TO_F32_RTZ), {U32, F32}},
    {F32_TO_I16, {F32, I16}}, {I16_TO_F32, {I16, F32}}, {F32_TO_I8, {F32, I8}}, {I8_TO_F32, {I8, F32}},
    {F32_TO_U16, {F32, U16}}, {U16_TO_F32, {U16, F32}}, {F32_TO_U8, {F32, U8}}, {U8_TO_F32, {U8, F32}},
    {U32_TO_I32, {U32, I32}}, {I32_TO_U32, {I32, U32}}, {I16_TO_U16, {I16, U16}}, {U16_TO_I16, {U16, I16}},
    {I8_TO_U8, {I8, U8}}, {U8_TO_I8, {U8, I8}}, {U32_TO_I16, {U32, I16}}, {I16_TO_U32, {I16, U32}}, {U32_TO_I8, {U32, I8}},
    {I8_TO_U32, {I8, U32}}, {I32_TO_U16, {I32, U16}}, {U16_TO_I32, {U16, I32}}, {I32_TO_U8, {I32, U8}}, {U8_TO_I32, {U8, I32}},
    {I16_TO_I32, {I16, I32}}, {I32_TO_I16, {I32, I16}}, {I8_TO_I32, {I8, I32}}, {I32_TO_I8, {I32, I8}},
    {U16_TO_U32, {U16, U32}}, {U32_TO_U16, {U32, U16}}, {U8_TO_U32, {U8, U32}}, {U32_TO_U8, {U32, U8}}, {I16_TO_I8, {I16, I8}},
    {I8_TO_I16, {I8, I16}}, {I16_TO_U8, {I16, U8}}, {U8_TO_I16, {U8, I16}}, {U16_TO_I8, {U16, I8}}, {I8_TO_U16, {I8, U16}},
    {U16_TO_U8, {U16, U8}}, {U8_TO_U16, {U8, U16}}, {MOV, {UNTYPED, UNTYPED}}, {Run(COS_F32, DERIV_Y_COARSE), {F32, F32}},
    {NOT, {RAW32, RAW32}}, {AND, {RAW32, RAW32}}, {MERGE_PIXEL_MASKS, {U16, U16}}, {OR, {RAW32, RAW32}}, {ASR, {RAW32, I32}},
    {Run(SHL, XOR), {RAW32, RAW32}}, {Run(ADD_F32, POW_F32), {F32, F32}}, {AVG_I32, {I32, I32}}, {AVG_U32, {U32, U32}},
    {ADD_I32, {I32, I32}}, {Run(ADD_U32, SUB_U32), {U32, U32}}, {ADD_I16, {I16, I16}}, {Run(ADD_U16, SUB_U16), {U16, U16}},
    {ADD_I8, {I8, I8}}, {Run(ADD_U8, SUB_U8), {U8, U8}}, {MUL_I16, {I16, I16}}, {MUL_U16, {U16, U16}}, {MUL_I8, {I8, I8}},
    {MUL_U8, {U8, U8}}, {SCALE_INDEX, {U32, U32}}, {MUL_WIDE_I32, {I32, I32}}, {MUL_WIDE_U32, {U32, U32}},
    {Run(DIV_I32, REM_I32), {I32, I32}}, {Run(DIV_U32, REM_U32), {U32, U32}}, {MAD_F32, {F32, F32}},
    {Run(MAD_I32, MAD_I32_BY_I16), {I32, I32}}, {MAD_U32, {U32, U32}}, {MAD_I16, {I16, I16}}, {MAD_U16, {U16, U16}},
    {MAD_I8, {I8, I8}}, {MAD_U8, {U8, U8}}, {Run(DOT3_F32, DOT4_F32), {F32, F32}}, {SELECT, {UNTYPED, UNTYPED}},
    {Run(ADD_CARRY_OUT, SUB_BORROW_IN), {I32, I32}}, {Run(DIV_F32, MAX_F32), {F32, F32}}, {MAX_I32, {I32, I32}},
    {MAX_U32, {U32, U32}}, {MAX_I16, {I16, I16}}, {MAX_U16, {U16, U16}}, {MAX_I8, {I8, I8}}, {MAX_U8, {U8, U8}},
    {MIN_F32, {F32, F32}}, {MIN_I32, {I32, I32}}, {MIN_U32, {U32, U32}}, {MIN_I16, {I16, I16}}, {MIN_U16, {U16, U16}},
    {MIN_I8, {I8, I8}}, {MIN_U8, {U8, U8}}, {ADD_ADDRESS_I32, {I32, I32}}, {LERP_F32, {F32, F32}},
    {Run(LANE_SHUFFLE, MAD_F16X2), {U32, U32}}, {Run(MOV_F64, MAD_F64), {F64, F64}}, {Run(MIN_F64, MAX_F64), {F64, F64}},
    {SELECT_F64, {F64, F64}}, {F64_TO_F32, {F64, F32}}, {F64_TO_U32, {F64, U32}}, {F64_TO_I32, {F64, I32}},
    {F64_TO_I16, {F64, I16}}, {F64_TO_U16, {F64, U16}}, {F32_TO_F64, {F32, F64}}, {U32_TO_F64, {U32, F64}},
    {I32_TO_F64, {I32, F64}}, {I16_TO_F64, {I16, F64}}, {U16_TO_F64, {U16, F64}}, {F64_TO_I8, {F64, I8}},
    {F64_TO_U8, {F64, U8}}, {I8_TO_F64, {I8, F64}}, {U8_TO_F64, {U8, F64}}, {MOV_IMM_PAIR, {UNTYPED, F64}},
    {Run(F32_TO_F16_RTZ, F32_TO_F16_RTP), {F32, RAW32}}, {F16_TO_F32, {RAW16, F32}},
    {Run(DERIV_X_FINE, DERIV_Y_FINE), {F32, F32}}, {Run(FIRST_BIT_HIGH_U32, FIRST_BIT_LOW), {RAW32, RAW32}},
    {Run(FIRST_BIT_HIGH_I32, ASR_I32), {I32, I32}}, {BITFIELD_EXTRACT_U32, {RAW32, RAW32}}, {BITFIELD_EXTRACT_I32, {I32, I32}},
    {COUNT_BITS, {U32, U32}}, {Run(REVERSE_BITS, BITFIELD_MERGE), {RAW32, RAW32}},
    {Run(ADD_CARRY_U32, SUB_BORROW_U32), {U32, U32}}, {INSERT_ELEMENT, {RAW32, RAW32}}, {MOV_IMM_LANES, {UNTYPED, U32}},
    {WIDEN_WORDS, {U16, U16}}, {Run(RESCALE_THREAD_OFFSET, PREFIX_COUNT_RECOMBINE_MASKED), {U32, U32}},
    {Run(READ_NUMBERED_REGISTER, READ_CONTROL_ELEMENT), {RAW32, RAW32}}, {READ_THREAD_HEADER_ID, {F32, U32}},
    {READ_STATE_FIELD, {RAW32, U32}}, {SELECT_CMP, {F32, F32}}, {Run(NOT_I64, SELECT_NONZERO_I64), {I64, I64}},
    {Run(ADD_I64, MIN_I64), {I64, I64}}, {Run(ADD_U64, MIN_U64), {U64, U64}}, {Run(AND_I64, OR_I64), {U64, I64}},
    {ASR_I64, {I64, I64}}, {Run(SHL_I64, XOR_I64), {U64, I64}}, {I32_TO_I64, {I32, I64}}, {U32_TO_I64, {U32, I64}},
    {I16_TO_I64, {I16, I64}}, {U16_TO_I64, {U16, I64}}, {I8_TO_I64, {I8, I64}}, {U8_TO_I64, {U8, I64}},
    {I32_TO_U64, {I32, U64}}, {U32_TO_U64, {U32, U64}}, {I16_TO_U64, {I16, U64}}, {U16_TO_U64, {U16, U64}},
    {I8_TO_U64, {I8, U64}}, {U8_TO_U64, {U8, U64}}, {I64_TO_I32, {I64, I32}}, {I64_TO_U32, {I64, U32}},
    {I64_TO_I16, {I64, I16}}, {I64_TO_U16, {I64, U16}}, {I64_TO_I8, {I64, I8}}, {I64_TO_U8, {I64, U8}},
    {U64_TO_I32, {U64, I32}}, {U64_TO_U32, {U64, U32}}, {U64_TO_I16, {U64, I16}}, {U64_TO_U16, {U64, U16}},
    {U64_TO_I8, {U64, I8}}, {U64_TO_U8, {U64, U8}}, {U64_TO_I64, {U64, I64}}, {I64_TO_U64, {I64, U64}},
    {F32_TO_I64, {F32, I64}}, {F32_TO_U64, {F32, U64}}, {I64_TO_F32, {I64, F32}}, {U64_TO_F32, {U64, F32}},
    {F64_TO_I64, {F64, I64}}, {F64_TO_U64, {F64, U64}}, {I64_TO_F64, {I64, F64}}, {U64_TO_F64, {U64, F64}},
    {Run(PLANE, MAD_MACRO_STEP), {F32, F32}}, {Run(DIV_MACRO_F64, SQRT_MACRO_F64), {F64, F64}},
    {Run(DIV_ESTIMATE, RSQ_ESTIMATE), {F32, F32}},
};
// clang-format on

constexpr IR_OPCODE LastOpcodeOf(const STypeRow& row)
{
    // The search key is the end of the run, not its start: the first row whose end isn't below an
    // opcode is then the one row that can hold it.
    return row.opcodes.last;
}
// Compares only the ends of neighbouring rows. Runs must also not overlap, which this doesn't
// test: for an opcode in two rows, the earlier row would answer.
static_assert(std::ranges::is_sorted(g_cTypeRows, {}, LastOpcodeOf));

} // namespace

// An opcode that no row covers gets a default SAluTypes, an F32 source and an UNTYPED destination,
// rather than an error.
SAluTypes GetAluTypes(IR_OPCODE opcode)
{
    // For an opcode between ADD_F32 and POW_F32, the rows ending before it are skipped and the
    // search stops at the row ending in POW_F32.
    const STypeRow* row = std::ranges::lower_bound(g_cTypeRows, opcode, {}, LastOpcodeOf);
    // Both tests are needed. An opcode above the last run gives the end of the table, which must
    // not be dereferenced, and one in a gap between runs lands on the next row, whose first opcode
    // lies above it.
    return row != std::end(g_cTypeRows) && row->opcodes.first <= opcode ? row->types : SAluTypes{};
}

} // namespace TARN
