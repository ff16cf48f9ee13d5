/*
 * Holds one constant row of properties for each listed IR opcode and hands out the row for a given
 * opcode. The rows stand in the order of the enumeration, and compile-time checks reject a table
 * that is out of order, repeats an opcode or ends at the wrong one. A second table, computed from
 * the first, maps an opcode's number to the position of its row, so a lookup takes two array reads
 * and no search, even where the numbers have gaps. Numbers without a row lead to one shared
 * default row, so a lookup has a result for any input. Everything here is constant and built
 * before the program runs, so there is no setup call and no state that changes.
 */
#include "ir/opcode_table.h"

#include <algorithm>
#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum SIROpcodeRow::TRAIT;
using K = IR_KIND;
// The aliases from here to ENDS_IN_IMMEDIATE keep the columns of the table narrow. An arity other
// than OTHER appears only in rows of the two ALU kinds, which is why GetOpcodeArity asks for the
// kind as well. Arity is not the same as the later column of allocated sources: F32_TO_I32 has ONE
// and allocates 1, while ROUND_EVEN_F32, CEIL_F32 and TRUNC_F32 have ONE and allocate 0. Set the
// two columns separately when adding a row.
constexpr OPCODE_ARITY ONE = OPCODE_ARITY::ONE_SOURCE;
// Two sources that the opcode computes from; a flag that it also reads is not counted, so SELECT
// and VEC4_SELECT have this arity. Similar names do not imply the same arity: ADD_CARRY_OUT has
// TWO but ADD_CARRY_IN has OTHER, and VEC4_ADD_IMM_U32 has TWO but VEC4_MUL_IMM_I32 has OTHER. The
// allocated count can differ here too: ADD_F32 allocates 2, MAX_F32 and DIV_F32 allocate 0.
constexpr OPCODE_ARITY TWO = OPCODE_ARITY::TWO_SOURCES;
// Used by the multiply-adds of 32 bits and less on the SIMD path, the linear interpolations, the
// bit-field extracts and merges, SELECT_CMP, MAD_MACRO_STEP and some of the prefix scans. The two
// paths do not always agree: MAD_I32 has THREE but VEC4_MAD_I32 has OTHER, and VEC4_MAD_F64 has
// THREE but MAD_F64 has OTHER. Do not copy the arity of a row from its counterpart on the other
// path.
constexpr OPCODE_ARITY THREE = OPCODE_ARITY::THREE_SOURCES;
// Four rows have this arity: the bit-field insert of each path, PREFIX_RECOMBINE_MASKED and
// PREFIX_COUNT_RECOMBINE_MASKED. On the vec4 path it belongs to VEC4_BITFIELD_INSERT alone, which
// is why GetOpcodeGroup can test for that single opcode instead of a set.
constexpr OPCODE_ARITY FOUR = OPCODE_ARITY::FOUR_SOURCES;
// Says that the arity column makes no statement about the opcode, not that the opcode has no
// sources. ADD_F64 and ADD_I64 have OTHER and still carry COMMUTATIVE and SWAPS_SOURCES, which
// only make sense with two sources. Rows outside the two ALU kinds all use it, so code that needs
// their number of sources has to find it in another way.
constexpr OPCODE_ARITY OTHER = OPCODE_ARITY::OTHER;
// Does two jobs. In SIMD rows it is a real choice, as for the math functions, ADD_F32, MUL_F32,
// the multiply-adds and the minima and maxima. In vec4 rows it is only a filler: the initialisers
// are positional, so a row that sets the length of its sources in the last column must first write
// 0, a split rule and an access report. The prefix is needed beside the opcodes SPLIT and
// SPLIT_HALVES, whose names are already visible here.
constexpr SIMD16_SPLIT SPLIT_BY_CODE = SIMD16_SPLIT::BY_CODE;
// Given to the integer conversions that read a word or a byte, to the word and byte additions,
// subtractions and multiplications, and to COUNT_BITS. The width of the operands makes the
// difference for additions: ADD_I16 has this rule, ADD_I32 has SPLIT_DWORD_BINARY. The rule does
// not fix the access report: I16_TO_I32 reports in halves, ADD_I16 reports whole and COUNT_BITS
// reports none.
constexpr SIMD16_SPLIT SPLIT_ALWAYS = SIMD16_SPLIT::ALWAYS;
// Belongs to the SIMD conversions from a 32-bit source, float or integer, to an integer of 32 bits
// or fewer, sixteen rows in all. The source decides, not the result: I32_TO_I16 has this rule, but
// I16_TO_I32 and I16_TO_I8, which start from a word, have SPLIT_ALWAYS. Each of these rows
// allocates 1 source and reports in halves.
constexpr SIMD16_SPLIT SPLIT_WHEN_PACKED = SIMD16_SPLIT::WHEN_PACKED;
// Shared by the twelve SIMD conversions from a 32-bit or narrower integer to F32, among them the
// six with a directed rounding. It does not hold for the other direction: I32_TO_F32 has this
// rule, F32_TO_I32 has SPLIT_WHEN_PACKED. Conversions from 64-bit integers, such as I64_TO_F32, do
// not use it either; their rows end after the traits.
constexpr SIMD16_SPLIT SPLIT_INTEGER_TO_FLOAT = SIMD16_SPLIT::INTEGER_TO_FLOAT;
// Not limited to moves: besides MOV, MOV_IMM and MOV_IMM_BITS it covers COUNT_LEADING_ZEROS,
// FRACT_F32, FLOOR_F32 and NOT. The roundings are divided: FLOOR_F32 has this rule, allocates 1
// source and reports in halves, while ROUND_EVEN_F32, CEIL_F32 and TRUNC_F32 have SPLIT_BY_CODE,
// allocate 0 and report whole.
constexpr SIMD16_SPLIT SPLIT_MOVE = SIMD16_SPLIT::MOVE;
// Used by SIMD integer operations with two 32-bit sources: the bitwise operations, shifts,
// averages, additions and SUB_U32. Floats do not share it, so ADD_I32 has this rule and ADD_F32
// has SPLIT_BY_CODE. It leaves the neighbouring columns open: SHL allocates 2 sources and reports
// whole, while SHL_I32 allocates 0 and reports none.
constexpr SIMD16_SPLIT SPLIT_DWORD_BINARY = SIMD16_SPLIT::DWORD_BINARY;
// ACCESS_REPORT cannot be opened with using enum as the opcodes and traits are: its NONE would
// clash with IR_OPCODE::NONE, which the checks and the index below use as the end of the
// numbering. Like SPLIT_BY_CODE, this value is a filler in the longer vec4 rows. In SIMD rows it
// is a choice, as for the multiply-adds, the coarse derivatives, MOV_IMM_BITS and ADD_ADDRESS_I32.
constexpr ACCESS_REPORT REPORT_NONE = ACCESS_REPORT::NONE;
// Found in MOV_IMM and in one-source SIMD rows: the conversions between types of 32 bits and less,
// MOV, NOT, FRACT_F32, FLOOR_F32 and COUNT_LEADING_ZEROS. None of these rows has SPLIT_BY_CODE.
// Two rows that look alike can differ here: MOV_IMM reports in halves, while MOV_IMM_BITS, with
// the same split rule, reports none.
constexpr ACCESS_REPORT REPORT_IN_HALVES = ACCESS_REPORT::IN_HALVES;
// The usual report of two-source SIMD rows, from AND and ADD_F32 to the minima and maxima, and of
// the math unit's opcodes with one source or two. It goes with several split rules: COS_F32 has
// SPLIT_BY_CODE, AND has SPLIT_DWORD_BINARY and ADD_U8 has SPLIT_ALWAYS. The report therefore
// cannot be derived from the split rule and has to be written in each row.
constexpr ACCESS_REPORT REPORT_WHOLE = ACCESS_REPORT::WHOLE;
// Only ADD_CARRY_IN and SUB_BORROW_IN have this report, and they are also the rows with the
// READS_CARRY trait. ADD_CARRY_OUT and SUB_BORROW_OUT, the other half of each pair, end after
// their traits and so take the default of the row type. An opcode that reads a carry needs both
// the trait and this report to match the two rows here.
constexpr ACCESS_REPORT REPORT_CARRY = ACCESS_REPORT::CARRY;
// Marks vec4 rows with a single source: the conversions between F32 and the 32-bit integers,
// VEC4_MOV, VEC4_NOT, VEC4_COUNT_LEADING_ZEROS and VEC4_MOV_SCALAR_BYTE. The conversions from
// words and bytes, such as VEC4_I16_TO_I32, do not write this column and keep the default, so
// having one source is not enough to get this value.
constexpr VEC4_SOURCES ANY_LENGTH = VEC4_SOURCES::ANY_LENGTH;
// Marks vec4 rows with two or more sources: the bitwise operations, the shifts VEC4_ASR, VEC4_SHL
// and VEC4_SHR, the F32 and I32 additions, VEC4_MUL_F32, the dot products, the 32-bit
// multiply-adds and VEC4_SELECT. Other vec4 opcodes with two sources, such as VEC4_MAX_F32 and
// VEC4_SHL_I32, end after their traits and keep the default.
constexpr VEC4_SOURCES ONE_REGISTER = VEC4_SOURCES::ONE_REGISTER;
// Marks the vec4 ALU rows whose last source is an immediate: the move, addition, multiplication
// and select with a packed immediate, and the integer addition and multiplications by an
// immediate. Such a row needs this column as well as any PACKED_IMMEDIATE trait, because
// VEC4_ADD_IMM_U32 has no such trait. VEC4_CMP_PACKED_IMM_F32 has the trait but not this value, as
// it is a comparison and its row ends after the traits.
constexpr VEC4_SOURCES ENDS_IN_IMMEDIATE = VEC4_SOURCES::ENDS_IN_IMMEDIATE;

// The number of rows, which has to be raised by one for each row added. With a count that is too
// low the initialiser has too many elements and does not compile. With a count that is too high
// the array is filled up with default rows, and the assertions after the table reject it, since
// its last row is then no longer the last opcode in rising order. The count also serves as the
// mark for "no row" in g_cRowOfNumber, because valid positions run from 0 to 1185. It has to fit
// the uint16_t elements there.
constexpr uint32_t g_cOpcodeCount = 1186;

// clang-format off
// Opcode, kind, arity, traits; for the SIMD ALU the sources that it allocates, its rule for splitting sixteen lanes and how
// it reports its register accesses; for the vec4 ALU how long its sources are. In the order of the enumeration, grouped as
// it is.
constexpr SIROpcodeRow g_cRows[g_cOpcodeCount] = {
    // LABEL
    {LABEL,                                     K::LABEL,               OTHER, {}},
    // NOP
    {NOP,                                       K::NOP,                 OTHER, {}},
    // DATA_MOVEMENT
    {LOAD_CONSTANT_UNIFORM,                     K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | DATA_PORT_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES |
                                                                               CONSTANT_BUFFER_READ | CONSTANT_READ_AT_OFFSETS},
    {LOAD_CONSTANT_PER_LANE,                    K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_READER_TYPE | OVERWRITES_SOURCES | PER_LANE_OFFSET_READ |
                                                                               DATA_PORT_MESSAGE | MESSAGE_HEADER |
                                                                               ADDRESS_SOURCE | OPTIONAL_HEADER |
                                                                               BOUND_CONSTANT_READ | FOLLOWS_LANES |
                                                                               CONSTANT_BUFFER_READ | CONSTANT_READ_AT_OFFSETS},
    {LOAD_CONSTANT_DUAL,                        K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | REFUSES_SCALAR_SOURCES |
                                                                               DATA_PORT_MESSAGE | MESSAGE_HEADER |
                                                                               ADDRESS_SOURCE | OPTIONAL_HEADER |
                                                                               BOUND_CONSTANT_READ | ANY_LANES | FOLLOWS_LANES |
                                                                               CONSTANT_BUFFER_READ | CONSTANT_READ_AT_OFFSETS | TWO_OFFSET_CONSTANT_READ},
    {LOAD_CONSTANT_DUAL_INDEXED,                K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | WRITES_ALL_LANES |
                                                                               REFUSES_SCALAR_SOURCES | SWIZZLED_SOURCES |
                                                                               HOISTABLE_LOAD | REGISTER_OFFSET_READ |
                                                                               DATA_PORT_MESSAGE | MESSAGE_HEADER |
                                                                               ADDRESS_SOURCE | OPTIONAL_HEADER |
                                                                               BOUND_CONSTANT_READ | ANY_LANES | FOLLOWS_LANES |
                                                                               CONSTANT_BUFFER_READ | CONSTANT_READ_AT_OFFSETS | TWO_OFFSET_CONSTANT_READ},
    {LOAD_CONSTANT_BLOCK,                       K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | HOISTABLE_LOAD |
                                                                               DATA_PORT_MESSAGE | MESSAGE_HEADER |
                                                                               ADDRESS_SOURCE | BOUND_CONSTANT_READ | ANY_LANES |
                                                                               FOLLOWS_LANES | CONSTANT_BUFFER_READ},
    {LOAD_CONSTANT_BLOCK_UNCLAMPED,             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | HOISTABLE_LOAD |
                                                                               DATA_PORT_MESSAGE | MESSAGE_HEADER |
                                                                               ADDRESS_SOURCE | BOUND_CONSTANT_READ | ANY_LANES |
                                                                               FOLLOWS_LANES | CONSTANT_BUFFER_READ},
    {LOAD_CONSTANT_BLOCK_INDEXED,               K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | REGISTER_OFFSET_READ |
                                                                               DATA_PORT_MESSAGE | MESSAGE_HEADER |
                                                                               ADDRESS_SOURCE | BOUND_CONSTANT_READ | ANY_LANES |
                                                                               FOLLOWS_LANES | CONSTANT_BUFFER_READ},
    {LOAD_STATELESS_PER_LANE,                   K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | STAYS_IN_PLACE |
                                                                               STATELESS_READ | OTHER_MESSAGE | MESSAGE_HEADER |
                                                                               FOLLOWS_LANES},
    {LOAD_STATELESS_DUAL,                       K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | STAYS_IN_PLACE |
                                                                               STATELESS_READ | OTHER_MESSAGE | MESSAGE_HEADER |
                                                                               ANY_LANES | FOLLOWS_LANES},
    {LOAD_STATELESS_DUAL_INDEXED,               K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | STAYS_IN_PLACE |
                                                                               STATELESS_READ | OTHER_MESSAGE | MESSAGE_HEADER |
                                                                               ANY_LANES | FOLLOWS_LANES},
    {STORE_STATELESS_PER_LANE,                  K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | OVERWRITES_SOURCES | OTHER_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES},
    {STORE_STATELESS_DUAL,                      K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | OVERWRITES_SOURCES |
                                                                               REFUSES_SCALAR_SOURCES | OTHER_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES},
    {STORE_STATELESS_DUAL_INDEXED,              K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | OVERWRITES_SOURCES |
                                                                               REFUSES_SCALAR_SOURCES | OTHER_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES},
    {STORE_STATELESS_BLOCK,                     K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | OVERWRITES_SOURCES |
                                                                               REFUSES_SCALAR_SOURCES | OTHER_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES},
    {STORE_STATELESS_BLOCK_INDEXED,             K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | REFUSES_SCALAR_SOURCES |
                                                                               OTHER_MESSAGE | MESSAGE_HEADER | FOLLOWS_LANES},
    {COPY,                                      K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_VALUE_TYPE | FOLLOWS_LANES | PLAIN_TRANSFER | COPIES_REGISTERS},
    {COPY_FLAG,                                 K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES | COPIES_REGISTERS},
    {COPY_FLAG_VIA_REGISTER,                    K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES},
    {FLAG_TO_LANES,                             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {FLAG_TO_WORD,                              K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES},
    {FLAG_AND_IMM_TO_WORD,                      K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES},
    {LANES_TO_FLAG,                             K::DATA_MOVEMENT,       OTHER, REGISTER_TO_FLAG | FOLLOWS_LANES},
    {WORD_TO_FLAG,                              K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE},
    {MASK_TO_FLAG,                              K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | REGISTER_TO_FLAG | LANE_VARYING_RESULT},
    {AND_WORDS_TO_FLAG,                         K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | FOLLOWS_LANES},
    {LANE_ID,                                   K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES | LANE_VARYING_RESULT},
    {BROADCAST_ALT,                             K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES | FOLLOWS_LANES | PLAIN_TRANSFER},
    {BROADCAST,                                 K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES | FOLLOWS_LANES | PLAIN_TRANSFER},
    {BROADCAST_QUAD,                            K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES | FOLLOWS_LANES},
    {READ_INPUT_INDEXED,                        K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {BUILD_ADDRESS_TABLE,                       K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               FOLLOWS_LANES},
    {EXTRACT_BYTE0,                             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {EXTRACT_BYTE1,                             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {EXTRACT_BYTE2,                             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {EXTRACT_BYTE3,                             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {EXTRACT_WORD0,                             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {EXTRACT_WORD1,                             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {PACK_U8,                                   K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {PACK_U16,                                  K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {KEEP_ALIVE,                                K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS},
    {BITCAST,                                   K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES | PLAIN_TRANSFER | COPIES_REGISTERS},
    {EXECUTION_MASK_TO_FLAG,                    K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | STAYS_IN_PLACE | ANY_LANES |
                                                                               FOLLOWS_LANES},
    {SELECT_ENABLED_HALF,                       K::DATA_MOVEMENT,       OTHER, STAYS_IN_PLACE | REFUSES_SCALAR_SOURCES},
    // COMBINE
    {COMBINE_HALVES,                            K::COMBINE,             OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES},
    {COMBINE,                                   K::COMBINE,             OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES},
    {COMBINE_PACKED,                            K::COMBINE,             OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES},
    {COMBINE_FLAGS,                             K::COMBINE,             OTHER, {}},
    // SPLIT
    {SPLIT,                                     K::SPLIT,               OTHER, DESTINATIONS_TAKE_READER_TYPES | OVERWRITES_SOURCES},
    {SPLIT_HALVES,                              K::SPLIT,               OTHER, DESTINATIONS_TAKE_READER_TYPES | OVERWRITES_SOURCES},
    // FLOW_CONTROL
    {IF,                                        K::FLOW_CONTROL,        OTHER, {}},
    {ELSE,                                      K::FLOW_CONTROL,        OTHER, {}},
    {END_IF,                                    K::FLOW_CONTROL,        OTHER, {}},
    {LOOP,                                      K::FLOW_CONTROL,        OTHER, {}},
    {END_LOOP,                                  K::FLOW_CONTROL,        OTHER, LOOP_END},
    {CONTINUE,                                  K::FLOW_CONTROL,        OTHER, NEXT_ITERATION},
    {CONTINUE_IF,                               K::FLOW_CONTROL,        OTHER, NEXT_ITERATION},
    {BREAK,                                     K::FLOW_CONTROL,        OTHER, LEAVES_LOOP},
    {BREAK_IF,                                  K::FLOW_CONTROL,        OTHER, LEAVES_LOOP},
    {END_LOOP_IF,                               K::FLOW_CONTROL,        OTHER, LOOP_END},
    {FLOW_RESERVED,                             K::FLOW_CONTROL,        OTHER, {}},
    {HALT,                                      K::FLOW_CONTROL,        OTHER, {}},
    {GOTO_IF,                                   K::FLOW_CONTROL,        OTHER, LATE_JUMP},
    {GOTO,                                      K::FLOW_CONTROL,        OTHER, LATE_JUMP},
    {JOIN,                                      K::FLOW_CONTROL,        OTHER, LATE_JUMP},
    {LABEL_ROUTINE,                             K::FLOW_CONTROL,        OTHER, SIDE_EFFECTS | LOCAL_CALL_OR_ENTRY},
    {CALL_ROUTINE,                              K::FLOW_CONTROL,        OTHER, HALVES_SHARE_REGISTERS | SIDE_EFFECTS | CALL_OR_RETURN | LOCAL_CALL_OR_ENTRY},
    // CALL
    {INIT_CALL_STACK,                           K::CALL,                OTHER, {}},
    {CALL,                                      K::CALL,                OTHER, HALVES_SHARE_REGISTERS | OVERWRITES_SOURCES | CALL_OR_RETURN},
    {SUBROUTINE_ENTRY,                          K::CALL,                OTHER, {}},
    {RETURN,                                    K::CALL,                OTHER, HALVES_SHARE_REGISTERS | CALL_OR_RETURN},
    {RETURN_ROUTINE,                            K::CALL,                OTHER, SIDE_EFFECTS | CALL_OR_RETURN},
    // DATA_MOVEMENT
    {LOAD_CONSTANT_PER_LANE_ADDR64,             K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_READER_TYPE | OVERWRITES_SOURCES | PER_LANE_OFFSET_READ |
                                                                               DATA_PORT_MESSAGE | SURFACE_CONSTANT_READ |
                                                                               FOLLOWS_LANES},
    {LOAD_CONSTANT_DUAL_ADDR64,                 K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | REFUSES_SCALAR_SOURCES |
                                                                               DATA_PORT_MESSAGE | ADDRESS_SOURCE |
                                                                               SURFACE_CONSTANT_READ | ANY_LANES | FOLLOWS_LANES | TWO_OFFSET_CONSTANT_READ},
    {LOAD_CONSTANT_DUAL_INDEXED_ADDR64,         K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | WRITES_ALL_LANES |
                                                                               REFUSES_SCALAR_SOURCES | SWIZZLED_SOURCES |
                                                                               HOISTABLE_LOAD | REGISTER_OFFSET_READ |
                                                                               DATA_PORT_MESSAGE | ADDRESS_SOURCE |
                                                                               SURFACE_CONSTANT_READ | ANY_LANES | FOLLOWS_LANES | TWO_OFFSET_CONSTANT_READ},
    {LOAD_CONSTANT_BLOCK_ADDR64,                K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | HOISTABLE_LOAD |
                                                                               DATA_PORT_MESSAGE | ADDRESS_SOURCE |
                                                                               SURFACE_CONSTANT_READ | ANY_LANES | FOLLOWS_LANES},
    {LOAD_CONSTANT_BLOCK_INDEXED_ADDR64,        K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | REGISTER_OFFSET_READ |
                                                                               DATA_PORT_MESSAGE | ADDRESS_SOURCE |
                                                                               SURFACE_CONSTANT_READ | ANY_LANES | FOLLOWS_LANES},
    {FIRST_ENABLED_LANE,                        K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | WRITES_ALL_LANES |
                                                                               STAYS_IN_PLACE},
    {READ_LANE,                                 K::DATA_MOVEMENT,       OTHER, WRITES_ALL_LANES | STAYS_IN_PLACE},
    // THREAD_SPAWNER
    {END_THREAD,                                K::THREAD_SPAWNER,      OTHER, OVERWRITES_SOURCES},
    // BARRIER
    {SYNC,                                      K::BARRIER,             OTHER, OVERWRITES_SOURCES | THREAD_BARRIER},
    {SYNC_HULL,                                 K::BARRIER,             OTHER, OVERWRITES_SOURCES | THREAD_BARRIER},
    {SYNC_VOTE,                                 K::BARRIER,             OTHER, {}},
    // DATA_MOVEMENT
    {SET_ROUNDING_RTZ,                          K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | OVERWRITES_SOURCES | SETS_ROUNDING_MODE | WRITES_THREAD_STATE},
    {SET_ROUNDING_RTP,                          K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | OVERWRITES_SOURCES | SETS_ROUNDING_MODE | WRITES_THREAD_STATE},
    {SET_ROUNDING_RTN,                          K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | OVERWRITES_SOURCES | SETS_ROUNDING_MODE | WRITES_THREAD_STATE},
    {SET_ROUNDING_RTE,                          K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | SETS_ROUNDING_MODE | WRITES_THREAD_STATE},
    {COPY_HEADER_TO_STATE_REGISTER,             K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | ENTRY_PREAMBLE | WRITES_THREAD_STATE |
                                                                               THREAD_SETUP},
    {CLEAR_DENORM_MODE,                         K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | WRITES_THREAD_STATE | THREAD_SETUP},
    {SET_DENORM_MODE,                           K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | WRITES_THREAD_STATE | THREAD_SETUP},
    // CALL
    {CALL_INTERFACE,                            K::CALL,                OTHER, {}},
    {CALL_INTERFACE_ALT,                        K::CALL,                OTHER, {}},
    {RETURN_BODY,                               K::CALL,                OTHER, {}},
    {LABEL_BODY,                                K::CALL,                OTHER, {}},
    // TIMESTAMP
    {READ_TIMESTAMP,                            K::TIMESTAMP,           OTHER, {}},
    // INSTRUMENTATION
    {PROBE_BEGIN_ONE,                           K::INSTRUMENTATION,     OTHER, ENTRY_PREAMBLE | THREAD_SETUP},
    {PROBE_END_ONE,                             K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_BEGIN_TWO,                           K::INSTRUMENTATION,     OTHER, ENTRY_PREAMBLE | THREAD_SETUP},
    {PROBE_END_TWO,                             K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_BEGIN_THREE,                         K::INSTRUMENTATION,     OTHER, ENTRY_PREAMBLE | THREAD_SETUP},
    {PROBE_END_THREE,                           K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_STORE_TIME,                          K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_ACCUMULATE_TIME,                     K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_STORE_AUX_TIME,                      K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_ACCUMULATE_AUX_TIME,                 K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_STORE_GROUP_ID_X,                    K::INSTRUMENTATION,     OTHER, THREAD_SETUP},
    {PROBE_STORE_GROUP_ID_Y,                    K::INSTRUMENTATION,     OTHER, THREAD_SETUP},
    {PROBE_STORE_GROUP_ID_Z,                    K::INSTRUMENTATION,     OTHER, THREAD_SETUP},
    {PROBE_STORE_LANE_MASK,                     K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_INCREMENT,                           K::INSTRUMENTATION,     OTHER, {}},
    {PROBE_KERNEL_BEGIN,                        K::INSTRUMENTATION,     OTHER, THREAD_SETUP},
    {PROBE_KERNEL_END,                          K::INSTRUMENTATION,     OTHER, {}},
    // DATA_MOVEMENT
    {LOAD_CONSTANT_VIA_SAMPLER,                 K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | REFUSES_SCALAR_SOURCES |
                                                                               SWIZZLED_SOURCES | HOISTABLE_LOAD |
                                                                               REGISTER_OFFSET_READ | DATA_PORT_MESSAGE |
                                                                               OPTIONAL_HEADER | ANY_LANES | FOLLOWS_LANES},
    {LOAD_CONSTANT_VIA_SAMPLER_PER_LANE,        K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | PER_LANE_OFFSET_READ |
                                                                               DATA_PORT_MESSAGE | OPTIONAL_HEADER |
                                                                               FOLLOWS_LANES},
    // SCRATCH
    {LOAD_SCRATCH,                              K::SCRATCH,             OTHER, SCRATCH_READ},
    {LOAD_SCRATCH_WITH_HEADER,                  K::SCRATCH,             OTHER, SCRATCH_READ},
    {STORE_SCRATCH,                             K::SCRATCH,             OTHER, SCRATCH_WRITE},
    {STORE_SCRATCH_WITH_HEADER,                 K::SCRATCH,             OTHER, SCRATCH_WRITE},
    // DATA_MOVEMENT
    {ARRAY_READ,                                K::DATA_MOVEMENT,       OTHER, DESTINATIONS_TAKE_READER_TYPES | OVERWRITES_SOURCES | STAYS_IN_PLACE},
    {ARRAY_READ_LIST,                           K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | STAYS_IN_PLACE},
    // BLOCK_COPY
    {COPY_BLOCK,                                K::BLOCK_COPY,          OTHER, OVERWRITES_SOURCES},
    // DATA_MOVEMENT
    {ARRAY_WRITE,                               K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | OVERWRITES_SOURCES |
                                                                               STAYS_IN_PLACE},
    {ARRAY_INSERT,                              K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | STAYS_IN_PLACE},
    {SAMPLE_POSITION_TABLE_X,                   K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES},
    {SAMPLE_POSITION_TABLE_Y,                   K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES},
    {SAVE_CONTROL_REGISTER,                     K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | SAVES_CONTROL_REGISTER},
    {RESTORE_CONTROL_REGISTER,                  K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | SAVES_CONTROL_REGISTER},
    {LOAD_CONSTANT_GATHER,                      K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | PER_LANE_OFFSET_READ |
                                                                               DATA_PORT_MESSAGE | SURFACE_CONSTANT_READ |
                                                                               FOLLOWS_LANES},
    // VEC4_ALU
    {VEC4_MOV_PACKED_IMM_F32,                   K::VEC4_ALU,            OTHER, ONE_NATIVE_INSTRUCTION | PACKED_IMMEDIATE | LANE_VARYING_RESULT, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ENDS_IN_IMMEDIATE},
    {VEC4_F32_TO_I32,                           K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ANY_LENGTH},
    {VEC4_I32_TO_F32,                           K::VEC4_ALU,            ONE,   ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ANY_LENGTH},
    {VEC4_I16_TO_I32,                           K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_I8_TO_I32,                            K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_I8_TO_F32,                            K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_U8_TO_F32,                            K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_U8_TO_U32,                            K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_I16_TO_F32,                           K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_U16_TO_F32,                           K::VEC4_ALU,            ONE,   VEC4_WIDENING},
    {VEC4_F32_TO_U32,                           K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ANY_LENGTH},
    {VEC4_U32_TO_F32,                           K::VEC4_ALU,            ONE,   ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ANY_LENGTH},
    {VEC4_MOV,                                  K::VEC4_ALU,            ONE,   ONE_NATIVE_INSTRUCTION | MOVE_OR_SELECT, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ANY_LENGTH},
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
    {VEC4_NOT,                                  K::VEC4_ALU,            ONE,   ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ANY_LENGTH},
    {VEC4_COUNT_LEADING_ZEROS,                  K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ANY_LENGTH},
    // VEC4_COMPARE
    {VEC4_CMP_PACKED_IMM_F32,                   K::VEC4_COMPARE,        OTHER, SOURCE_MODIFIERS | VEC4_COMPARISON_32 |
                                                                               PACKED_IMMEDIATE},
    // VEC4_ALU
    {VEC4_ADD_PACKED_IMM_F32,                   K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION |
                                                                               PACKED_IMMEDIATE, 0, SPLIT_BY_CODE, REPORT_NONE,
                                                                               ENDS_IN_IMMEDIATE},
    {VEC4_MUL_PACKED_IMM_F32,                   K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION |
                                                                               PACKED_IMMEDIATE, 0, SPLIT_BY_CODE, REPORT_NONE,
                                                                               ENDS_IN_IMMEDIATE},
    {VEC4_ADD_IMM_U32,                          K::VEC4_ALU,            TWO,   ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ENDS_IN_IMMEDIATE},
    {VEC4_MUL_IMM_I32,                          K::VEC4_ALU,            OTHER, ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ENDS_IN_IMMEDIATE},
    {VEC4_MUL_IMM_U32,                          K::VEC4_ALU,            OTHER, ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ENDS_IN_IMMEDIATE},
    // VEC4_COMPARE
    {VEC4_CMP_F32,                              K::VEC4_COMPARE,        OTHER, VEC4_COMPARISON_32},
    {VEC4_CMP_NAN_F32,                          K::VEC4_COMPARE,        OTHER, VEC4_COMPARISON_32},
    {VEC4_CMP_I32,                              K::VEC4_COMPARE,        OTHER, VEC4_COMPARISON_32},
    {VEC4_CMP_U32,                              K::VEC4_COMPARE,        OTHER, VEC4_COMPARISON_32},
    // VEC4_ALU
    {VEC4_AND,                                  K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES |
                                                                               ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ONE_REGISTER},
    {VEC4_OR,                                   K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES |
                                                                               ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ONE_REGISTER},
    {VEC4_ASR,                                  K::VEC4_ALU,            TWO,   ONE_NATIVE_INSTRUCTION | VEC4_SHIFT, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ONE_REGISTER},
    {VEC4_SHL,                                  K::VEC4_ALU,            TWO,   ONE_NATIVE_INSTRUCTION | VEC4_SHIFT, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ONE_REGISTER},
    {VEC4_SHR,                                  K::VEC4_ALU,            TWO,   ONE_NATIVE_INSTRUCTION | VEC4_SHIFT, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ONE_REGISTER},
    {VEC4_XOR,                                  K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES |
                                                                               ONE_NATIVE_INSTRUCTION, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ONE_REGISTER},
    {VEC4_ADD_F32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ONE_REGISTER},
    {VEC4_MUL_F32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ONE_REGISTER},
    {VEC4_POW_F32,                              K::VEC4_ALU,            TWO,   MATH_UNIT},
    {VEC4_ADD_I32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ONE_REGISTER},
    {VEC4_DOT2_F32,                             K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION |
                                                                               DOT_PRODUCT, 0, SPLIT_BY_CODE, REPORT_NONE,
                                                                               ONE_REGISTER},
    {VEC4_DOT3_F32,                             K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION |
                                                                               DOT_PRODUCT, 0, SPLIT_BY_CODE, REPORT_NONE,
                                                                               ONE_REGISTER},
    {VEC4_DOT4_F32,                             K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION |
                                                                               DOT_PRODUCT, 0, SPLIT_BY_CODE, REPORT_NONE,
                                                                               ONE_REGISTER},
    {VEC4_DOT_HOMOGENEOUS_F32,                  K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | ONE_NATIVE_INSTRUCTION |
                                                                               DOT_PRODUCT, 0, SPLIT_BY_CODE, REPORT_NONE,
                                                                               ONE_REGISTER},
    {VEC4_MUL_WIDE_I32,                         K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               SOURCE_MODIFIERS | WIDE_MULTIPLICATION},
    {VEC4_MUL_WIDE_U32,                         K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               WIDE_MULTIPLICATION},
    {VEC4_DIV_I32,                              K::VEC4_ALU,            TWO,   MATH_UNIT | INTEGER_DIVISION},
    {VEC4_REM_I32,                              K::VEC4_ALU,            TWO,   MATH_UNIT | INTEGER_DIVISION},
    {VEC4_DIV_U32,                              K::VEC4_ALU,            TWO,   MATH_UNIT | INTEGER_DIVISION},
    {VEC4_REM_U32,                              K::VEC4_ALU,            TWO,   MATH_UNIT | INTEGER_DIVISION},
    {VEC4_SINCOS_F32,                           K::VEC4_ALU,            ONE,   MATH_UNIT},
    {VEC4_MAD_F32,                              K::VEC4_ALU,            THREE, SWAPS_SOURCES | SOURCE_MODIFIERS, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ONE_REGISTER},
    {VEC4_MAD_I32,                              K::VEC4_ALU,            OTHER, SWAPS_SOURCES | SOURCE_MODIFIERS, 0, SPLIT_BY_CODE,
                                                                               REPORT_NONE, ONE_REGISTER},
    {VEC4_MAD_U32,                              K::VEC4_ALU,            OTHER, SWAPS_SOURCES, 0, SPLIT_BY_CODE, REPORT_NONE,
                                                                               ONE_REGISTER},
    {VEC4_SELECT,                               K::VEC4_ALU,            TWO,   FLAG_SELECT | MOVE_OR_SELECT, 0, SPLIT_BY_CODE, REPORT_NONE,
                                                                               ONE_REGISTER},
    {VEC4_SELECT_PACKED_IMM_F32,                K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS | PACKED_IMMEDIATE, 0,
                                                                               SPLIT_BY_CODE, REPORT_NONE, ENDS_IN_IMMEDIATE},
    {VEC4_MAX_F32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MAXIMUM |
                                                                               MINIMUM_OR_MAXIMUM | SOURCE_MODIFIERS},
    {VEC4_MAX_I32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MAXIMUM |
                                                                               MINIMUM_OR_MAXIMUM | SOURCE_MODIFIERS},
    {VEC4_MAX_U32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MAXIMUM |
                                                                               MINIMUM_OR_MAXIMUM},
    {VEC4_MIN_F32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MINIMUM_OR_MAXIMUM |
                                                                               SOURCE_MODIFIERS},
    {VEC4_MIN_I32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MINIMUM_OR_MAXIMUM |
                                                                               SOURCE_MODIFIERS},
    {VEC4_MIN_U32,                              K::VEC4_ALU,            TWO,   COMMUTATIVE | SWAPS_SOURCES | MINIMUM_OR_MAXIMUM},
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
    {VEC4_MOV_SCALAR_BYTE,                      K::VEC4_ALU,            OTHER, {}, 0, SPLIT_BY_CODE, REPORT_NONE, ANY_LENGTH},
    {VEC4_MOV_F64,                              K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS},
    {VEC4_SELECT_NONZERO_F64,                   K::VEC4_ALU,            OTHER, SOURCE_MODIFIERS},
    {VEC4_ADD_F64,                              K::VEC4_ALU,            OTHER, COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               OVERWRITES_SOURCES | SOURCE_MODIFIERS},
    {VEC4_MUL_F64,                              K::VEC4_ALU,            OTHER, COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               SOURCE_MODIFIERS},
    {VEC4_MAD_F64,                              K::VEC4_ALU,            THREE, SWAPS_SOURCES | OVERWRITES_SOURCES |
                                                                               SOURCE_MODIFIERS},
    {VEC4_DIV_F64,                              K::VEC4_ALU,            OTHER, {}},
    {VEC4_RCP_F64,                              K::VEC4_ALU,            OTHER, {}},
    {VEC4_MIN_F64,                              K::VEC4_ALU,            OTHER, COMMUTATIVE | SWAPS_SOURCES | OVERWRITES_SOURCES |
                                                                               SOURCE_MODIFIERS},
    {VEC4_MAX_F64,                              K::VEC4_ALU,            OTHER, COMMUTATIVE | SWAPS_SOURCES | OVERWRITES_SOURCES |
                                                                               SOURCE_MODIFIERS},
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
    {VEC4_F32_TO_F16,                           K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | HALF_CONVERSION},
    {VEC4_F16_TO_F32,                           K::VEC4_ALU,            ONE,   SOURCE_MODIFIERS | HALF_CONVERSION},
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
    // SAMPLER
    {LOAD_TEXEL_BUFFER,                         K::SAMPLER,             OTHER, {}},
    {RESOURCE_SIZE,                             K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL,                                K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL_MS,                             K::SAMPLER,             OTHER, {}},
    {SAMPLE,                                    K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_BIAS,                               K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_GRAD,                               K::SAMPLER,             OTHER, GRADIENT_SAMPLE},
    {SAMPLE_LOD,                                K::SAMPLER,             OTHER, {}},
    {SAMPLE_RESERVED_IMPLICIT_A,                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_CMP,                                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_RESERVED_A,                         K::SAMPLER,             OTHER, {}},
    {SAMPLE_CMP_BIAS,                           K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_CMP_LOD,                            K::SAMPLER,             OTHER, {}},
    {SAMPLE_RESERVED_IMPLICIT_B,                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_RESERVED_IMPLICIT_C,                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_RESERVED_B,                         K::SAMPLER,             OTHER, {}},
    {SAMPLE_RESERVED_IMPLICIT_D,                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_RESERVED_C,                         K::SAMPLER,             OTHER, {}},
    {SAMPLE_EXTRA_RESPONSE,                     K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_COUNT,                              K::SAMPLER,             OTHER, OVERWRITES_SOURCES | SAMPLE_COUNT_QUERY},
    {SAMPLE_COUNT_RASTERIZER,                   K::SAMPLER,             OTHER, OVERWRITES_SOURCES | SAMPLE_COUNT_QUERY},
    {SAMPLE_RESERVED_NO_OPERANDS,               K::SAMPLER,             OTHER, {}},
    {GATHER4,                                   K::SAMPLER,             OTHER, GATHER},
    {QUERY_LOD,                                 K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    // ALU
    {LERP_F32,                                  K::ALU,                 THREE, HALVES_SHARE_REGISTERS | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON},
    // SAMPLER
    {RESOURCE_SIZE_UNIFORM,                     K::SAMPLER,             OTHER, {}},
    {LOAD_RENDER_TARGET,                        K::SAMPLER,             OTHER, {}},
    {LOAD_RENDER_TARGET_MS,                     K::SAMPLER,             OTHER, {}},
    {LOAD_RENDER_TARGET_MS_CONTROL,             K::SAMPLER,             OTHER, {}},
    {SAMPLE_LOD_ZERO,                           K::SAMPLER,             OTHER, {}},
    {SAMPLE_CMP_LOD_ZERO,                       K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL_LOD_ZERO,                       K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL_MS_WIDE,                        K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL_MS_WIDE_LOD,                    K::SAMPLER,             OTHER, {}},
    {LOAD_MS_CONTROL_LOD,                       K::SAMPLER,             OTHER, {}},
    // BLOCK_MESSAGE
    {LOAD_BLOCK,                                K::BLOCK_MESSAGE,       OTHER, OVERWRITES_SOURCES},
    {LOAD_BLOCK_RECT,                           K::BLOCK_MESSAGE,       OTHER, OVERWRITES_SOURCES},
    {STORE_BLOCK,                               K::BLOCK_MESSAGE,       OTHER, {}},
    {STORE_BLOCK_RECT,                          K::BLOCK_MESSAGE,       OTHER, {}},
    {LOAD_BLOCK_ADDR64,                         K::BLOCK_MESSAGE,       OTHER, {}},
    {STORE_BLOCK_ADDR64,                        K::BLOCK_MESSAGE,       OTHER, {}},
    // ALU
    {LANE_SHUFFLE,                              K::ALU,                 OTHER, REFUSES_SCALAR_SOURCES},
    {LANE_SHUFFLE_DOWN,                         K::ALU,                 OTHER, REFUSES_SCALAR_SOURCES},
    {ADD_F16X2,                                 K::ALU,                 OTHER, {}},
    {MUL_F16X2,                                 K::ALU,                 OTHER, {}},
    {MAD_F16X2,                                 K::ALU,                 OTHER, {}},
    // COMPARE
    {CMP_F16X2,                                 K::COMPARE,             OTHER, {}},
    // SAMPLER
    {GATHER4_CMP,                               K::SAMPLER,             OTHER, GATHER},
    {GATHER4_OFFSET,                            K::SAMPLER,             OTHER, GATHER | OFFSET_GATHER},
    {GATHER4_OFFSET_CMP,                        K::SAMPLER,             OTHER, GATHER | OFFSET_GATHER},
    {LOAD_MS_CONTROL,                           K::SAMPLER,             OTHER, {}},
    {SAMPLE_RESERVED_D,                         K::SAMPLER,             OTHER, {}},
    {SAMPLE_GRAD_CMP,                           K::SAMPLER,             OTHER, GRADIENT_SAMPLE},
    {SAMPLE_CMP_ALT,                            K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_CMP_BIAS_ALT,                       K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_CMP_LOD_ALT,                        K::SAMPLER,             OTHER, {}},
    {LOAD_TYPED_VIA_SAMPLER,                    K::SAMPLER,             OTHER, {}},
    // MEMORY_ACCESS
    {LOAD_RAW_RESOURCE,                         K::MEMORY_ACCESS,       OTHER, {}},
    {LOAD_RAW,                                  K::MEMORY_ACCESS,       OTHER, {}},
    {LOAD_SHARED,                               K::MEMORY_ACCESS,       OTHER, {}},
    {LOAD_STRUCTURED_RESOURCE,                  K::MEMORY_ACCESS,       OTHER, {}},
    {LOAD_STRUCTURED,                           K::MEMORY_ACCESS,       OTHER, {}},
    {LOAD_TYPED_1D,                             K::MEMORY_ACCESS,       OTHER, TYPED_LOAD},
    {LOAD_TYPED_2D,                             K::MEMORY_ACCESS,       OTHER, TYPED_LOAD},
    {LOAD_TYPED_3D,                             K::MEMORY_ACCESS,       OTHER, TYPED_LOAD},
    {COUNTER_INCREMENT,                         K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {COUNTER_DECREMENT,                         K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_ADD_RETURN_RAW,                     K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {ATOMIC_ADD_RETURN_STRUCTURED,              K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {ATOMIC_ADD_RETURN_SHARED,                  K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {ATOMIC_ADD_RETURN_TYPED_1D,                K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {ATOMIC_ADD_RETURN_TYPED_2D,                K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {ATOMIC_ADD_RETURN_TYPED_3D,                K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {ATOMIC_DEC_RETURN_RAW,                     K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {ATOMIC_MAX_RETURN_RAW_I32,                 K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_STRUCTURED_I32,          K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_SHARED_I32,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_TYPED_1D_I32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_TYPED_2D_I32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_TYPED_3D_I32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_RAW_I32,                 K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_STRUCTURED_I32,          K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_SHARED_I32,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_TYPED_1D_I32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_TYPED_2D_I32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_TYPED_3D_I32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_RAW_U32,                 K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_STRUCTURED_U32,          K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_SHARED_U32,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_TYPED_1D_U32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_TYPED_2D_U32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_TYPED_3D_U32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_RAW_U32,                 K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_STRUCTURED_U32,          K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_SHARED_U32,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_TYPED_1D_U32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_TYPED_2D_U32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_TYPED_3D_U32,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_EXCHANGE_RETURN_RAW,                K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_EXCHANGE_RETURN_STRUCTURED,         K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_EXCHANGE_RETURN_SHARED,             K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_EXCHANGE_RETURN_TYPED_1D,           K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_EXCHANGE_RETURN_TYPED_2D,           K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_EXCHANGE_RETURN_TYPED_3D,           K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_AND_RETURN_RAW,                     K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_AND_RETURN_STRUCTURED,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_AND_RETURN_SHARED,                  K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_AND_RETURN_TYPED_1D,                K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_AND_RETURN_TYPED_2D,                K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_AND_RETURN_TYPED_3D,                K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_OR_RETURN_RAW,                      K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_OR_RETURN_STRUCTURED,               K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_OR_RETURN_SHARED,                   K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_OR_RETURN_TYPED_1D,                 K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_OR_RETURN_TYPED_2D,                 K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_OR_RETURN_TYPED_3D,                 K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_XOR_RETURN_RAW,                     K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_XOR_RETURN_STRUCTURED,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_XOR_RETURN_SHARED,                  K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_XOR_RETURN_TYPED_1D,                K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_XOR_RETURN_TYPED_2D,                K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_XOR_RETURN_TYPED_3D,                K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_CMP_EXCHANGE_RETURN_RAW,            K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED,     K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_CMP_EXCHANGE_RETURN_SHARED,         K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_CMP_EXCHANGE_RETURN_TYPED_1D,       K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_CMP_EXCHANGE_RETURN_TYPED_2D,       K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D,       K::MEMORY_ACCESS,       OTHER, {}},
    {COUNTER_INCREMENT_URB,                     K::MEMORY_ACCESS,       OTHER, {}},
    {COUNTER_DECREMENT_URB,                     K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_ADD_RETURN_ADDR64,                  K::MEMORY_ACCESS,       OTHER, SENDS_FROM_OWN_REGISTERS},
    {ATOMIC_DEC_RETURN_ADDR64,                  K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_ADDR64_I32,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_ADDR64_I32,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MAX_RETURN_ADDR64_U32,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_MIN_RETURN_ADDR64_U32,              K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_EXCHANGE_RETURN_ADDR64,             K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_AND_RETURN_ADDR64,                  K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_OR_RETURN_ADDR64,                   K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_XOR_RETURN_ADDR64,                  K::MEMORY_ACCESS,       OTHER, {}},
    {ATOMIC_CMP_EXCHANGE_RETURN_ADDR64,         K::MEMORY_ACCESS,       OTHER, {}},
    {LOAD_LANE_BYTES,                           K::MEMORY_ACCESS,       OTHER, READS_SOURCES_WHOLE | WRITES_ALL_LANES |
                                                                               SENDS_FROM_OWN_REGISTERS},
    {CMP_UPDATE_LANE_BYTES,                     K::MEMORY_ACCESS,       OTHER, READS_SOURCES_WHOLE | SENDS_FROM_OWN_REGISTERS},
    // MEMORY_WRITE
    {STORE_RAW,                                 K::MEMORY_WRITE,        OTHER, {}},
    {STORE_SHARED,                              K::MEMORY_WRITE,        OTHER, {}},
    {STORE_STRUCTURED,                          K::MEMORY_WRITE,        OTHER, {}},
    {STORE_TYPED_1D,                            K::MEMORY_WRITE,        OTHER, TYPED_STORE},
    {STORE_TYPED_2D,                            K::MEMORY_WRITE,        OTHER, TYPED_STORE},
    {STORE_TYPED_3D,                            K::MEMORY_WRITE,        OTHER, TYPED_STORE},
    {STORE_TYPED_EXTRA_1D,                      K::MEMORY_WRITE,        OTHER, TYPED_STORE},
    {STORE_TYPED_EXTRA_2D,                      K::MEMORY_WRITE,        OTHER, TYPED_STORE},
    {STORE_TYPED_EXTRA_3D,                      K::MEMORY_WRITE,        OTHER, TYPED_STORE},
    {ATOMIC_ADD_RAW,                            K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_ADD_STRUCTURED,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_ADD_SHARED,                         K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_ADD_TYPED_1D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_ADD_TYPED_2D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_ADD_TYPED_3D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_RAW_I32,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_STRUCTURED_I32,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_SHARED_I32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_TYPED_1D_I32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_TYPED_2D_I32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_TYPED_3D_I32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_RAW_I32,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_STRUCTURED_I32,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_SHARED_I32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_TYPED_1D_I32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_TYPED_2D_I32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_TYPED_3D_I32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_RAW_U32,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_STRUCTURED_U32,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_SHARED_U32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_TYPED_1D_U32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_TYPED_2D_U32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_TYPED_3D_U32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_RAW_U32,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_STRUCTURED_U32,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_SHARED_U32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_TYPED_1D_U32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_TYPED_2D_U32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_TYPED_3D_U32,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_RAW,                      K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_STRUCTURED,               K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_SHARED,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_TYPED_1D,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_TYPED_2D,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_TYPED_3D,                 K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_AND_RAW,                            K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_AND_STRUCTURED,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_AND_SHARED,                         K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_AND_TYPED_1D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_AND_TYPED_2D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_AND_TYPED_3D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_OR_RAW,                             K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_OR_STRUCTURED,                      K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_OR_SHARED,                          K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_OR_TYPED_1D,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_OR_TYPED_2D,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_OR_TYPED_3D,                        K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_XOR_RAW,                            K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_XOR_STRUCTURED,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_XOR_SHARED,                         K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_XOR_TYPED_1D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_XOR_TYPED_2D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_XOR_TYPED_3D,                       K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_ADD_ADDR64,                         K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_ADDR64_I32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_ADDR64_I32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MAX_ADDR64_U32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_MIN_ADDR64_U32,                     K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_CMP_STORE_ADDR64,                   K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_AND_ADDR64,                         K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_OR_ADDR64,                          K::MEMORY_WRITE,        OTHER, {}},
    {ATOMIC_XOR_ADDR64,                         K::MEMORY_WRITE,        OTHER, {}},
    // MEMORY_ACCESS
    {LOAD_SHARED_STRUCTURED,                    K::MEMORY_ACCESS,       OTHER, {}},
    // MEMORY_WRITE
    {STORE_SHARED_STRUCTURED,                   K::MEMORY_WRITE,        OTHER, {}},
    // MEMORY_ACCESS
    {LOAD_TYPED_MARKED_2D,                      K::MEMORY_ACCESS,       OTHER, TYPED_LOAD},
    {LOAD_TYPED_MARKED_2D_ARRAY,                K::MEMORY_ACCESS,       OTHER, TYPED_LOAD},
    // MEMORY_WRITE
    {STORE_TYPED_MARKED_2D,                     K::MEMORY_WRITE,        OTHER, TYPED_STORE},
    {STORE_TYPED_MARKED_2D_ARRAY,               K::MEMORY_WRITE,        OTHER, TYPED_STORE},
    // ALU
    {MOV_F64,                                   K::ALU,                 OTHER, FLOAT_64},
    {SELECT_NONZERO_F64,                        K::ALU,                 OTHER, FLOAT_64},
    {ADD_F64,                                   K::ALU,                 OTHER, FLOAT_64 | COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               OVERWRITES_SOURCES | SOURCE_MODIFIERS},
    {MUL_F64,                                   K::ALU,                 OTHER, FLOAT_64 | COMMUTATIVE | SWAPS_SOURCES | MULTIPLICATION |
                                                                               SOURCE_MODIFIERS},
    {MAD_F64,                                   K::ALU,                 OTHER, FLOAT_64 | SWAPS_SOURCES | OVERWRITES_SOURCES |
                                                                               SOURCE_MODIFIERS},
    {DIV_F64,                                   K::ALU,                 OTHER, FLOAT_DIVISION},
    {RCP_F64,                                   K::ALU,                 OTHER, {}},
    {MIN_F64,                                   K::ALU,                 OTHER, FLOAT_64 | COMMUTATIVE | SWAPS_SOURCES | OVERWRITES_SOURCES |
                                                                               SOURCE_MODIFIERS},
    {MAX_F64,                                   K::ALU,                 OTHER, FLOAT_64 | COMMUTATIVE | SWAPS_SOURCES | OVERWRITES_SOURCES |
                                                                               SOURCE_MODIFIERS},
    // COMPARE
    {CMP_F64,                                   K::COMPARE,             OTHER, {}},
    // ALU
    {SELECT_F64,                                K::ALU,                 OTHER, FLOAT_64 | FLAG_SELECT | SOURCE_MODIFIERS},
    {F64_TO_F32,                                K::ALU,                 OTHER, FLOAT_64 | CONVERSION_64},
    {F64_TO_U32,                                K::ALU,                 OTHER, FLOAT_64 | CONVERSION_64},
    {F64_TO_I32,                                K::ALU,                 OTHER, FLOAT_64 | CONVERSION_64},
    {F64_TO_I16,                                K::ALU,                 OTHER, FLOAT_64 | RESULT_FITS_WORD | CONVERSION_64},
    {F64_TO_U16,                                K::ALU,                 OTHER, FLOAT_64 | RESULT_FITS_WORD | CONVERSION_64},
    {F32_TO_F64,                                K::ALU,                 OTHER, FLOAT_64 | CONVERSION_64},
    {U32_TO_F64,                                K::ALU,                 OTHER, FLOAT_64 | CONVERSION_64},
    {I32_TO_F64,                                K::ALU,                 OTHER, FLOAT_64 | CONVERSION_64},
    {I16_TO_F64,                                K::ALU,                 OTHER, FLOAT_64 | WORD_OPERANDS | CONVERSION_64},
    {U16_TO_F64,                                K::ALU,                 OTHER, FLOAT_64 | WORD_OPERANDS | CONVERSION_64},
    {F64_TO_I8,                                 K::ALU,                 OTHER, FLOAT_64 | RESULT_FITS_WORD | RESULT_FITS_BYTE |
                                                                               CONVERSION_64},
    {F64_TO_U8,                                 K::ALU,                 OTHER, FLOAT_64 | RESULT_FITS_WORD | RESULT_FITS_BYTE |
                                                                               CONVERSION_64},
    {I8_TO_F64,                                 K::ALU,                 OTHER, FLOAT_64 | BYTE_OPERANDS | CONVERSION_64},
    {U8_TO_F64,                                 K::ALU,                 OTHER, FLOAT_64 | BYTE_OPERANDS | CONVERSION_64},
    // PAIR_JOIN
    {PAIR_JOIN,                                 K::PAIR_JOIN,           OTHER, {}},
    // PAIR_SPLIT
    {PAIR_SPLIT,                                K::PAIR_SPLIT,          OTHER, {}},
    // ALU
    {MOV_IMM_PAIR,                              K::ALU,                 OTHER, INTEGER_64 | MOVES_IMMEDIATE},
    {F32_TO_F16_RTZ,                            K::ALU,                 ONE,   SOURCE_MODIFIERS | HALF_CONVERSION},
    {F32_TO_F16,                                K::ALU,                 ONE,   SOURCE_MODIFIERS | HALF_CONVERSION},
    {F32_TO_F16_RTN,                            K::ALU,                 ONE,   SOURCE_MODIFIERS | HALF_CONVERSION},
    {F32_TO_F16_RTP,                            K::ALU,                 ONE,   SOURCE_MODIFIERS | HALF_CONVERSION},
    {F16_TO_F32,                                K::ALU,                 ONE,   SOURCE_MODIFIERS | HALF_CONVERSION},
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
                                                                               WRITES_ALL_LANES | REFUSES_SCALAR_SOURCES | LANE_VARYING_RESULT},
    {MOV_IMM_LANES,                             K::ALU,                 OTHER, REFUSES_SCALAR_SOURCES | MOVES_IMMEDIATE | LANE_VARYING_RESULT},
    {WIDEN_WORDS,                               K::ALU,                 ONE,   READS_SOURCES_WHOLE | WRITES_ALL_LANES |
                                                                               REFUSES_SCALAR_SOURCES},
    {RESCALE_THREAD_OFFSET,                     K::ALU,                 ONE,   READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               WRITES_ALL_LANES | REFUSES_SCALAR_SOURCES | ENTRY_PREAMBLE |
                                                                               THREAD_SETUP},
    {PREFIX_SUM,                                K::ALU,                 ONE,   OVERWRITES_SOURCES | PREFIX_SCAN},
    {PREFIX_SUM_MASKED,                         K::ALU,                 THREE, PREFIX_SCAN},
    {PREFIX_RECOMBINE,                          K::ALU,                 THREE, PREFIX_SCAN},
    {PREFIX_RECOMBINE_MASKED,                   K::ALU,                 FOUR,  PREFIX_SCAN},
    {PREFIX_COUNT,                              K::ALU,                 ONE,   OVERWRITES_SOURCES | PREFIX_SCAN},
    {PREFIX_COUNT_MASKED,                       K::ALU,                 THREE, PREFIX_SCAN},
    {PREFIX_COUNT_RECOMBINE_MASKED,             K::ALU,                 FOUR,  PREFIX_SCAN},
    // DATA_MOVEMENT
    {EVAL_AT_SAMPLE_NOPERSPECTIVE,              K::DATA_MOVEMENT,       OTHER, REFUSES_SCALAR_SOURCES | OTHER_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES | EVALUATES_AT_SAMPLE},
    {EVAL_AT_SAMPLE_PERSPECTIVE,                K::DATA_MOVEMENT,       OTHER, REFUSES_SCALAR_SOURCES | OTHER_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES | EVALUATES_AT_SAMPLE},
    // COMPARE
    {DISCARD,                                   K::COMPARE,             OTHER, OVERWRITES_SOURCES},
    // ALU
    {READ_NUMBERED_REGISTER,                    K::ALU,                 OTHER, READS_ARCHITECTURE_REGISTER},
    {READ_FLAG_ELEMENT,                         K::ALU,                 OTHER, READS_ARCHITECTURE_REGISTER},
    {READ_CONTROL_ELEMENT,                      K::ALU,                 OTHER, READS_ARCHITECTURE_REGISTER},
    {READ_THREAD_HEADER_ID,                     K::ALU,                 OTHER, {}},
    {READ_STATE_FIELD,                          K::ALU,                 OTHER, {}},
    {TILED_QUAD_OFFSETS,                        K::ALU,                 OTHER, READS_SOURCES_WHOLE},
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
    {VEC4_ADD_I64,                              K::VEC4_ALU,            OTHER, COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               OVERWRITES_SOURCES | SOURCE_MODIFIERS},
    {VEC4_ADD_U64,                              K::VEC4_ALU,            OTHER, COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               OVERWRITES_SOURCES | SOURCE_MODIFIERS},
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
    {ADD_I64,                                   K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               SOURCE_MODIFIERS | INTEGER_64 |
                                                                               TWO_SOURCE_INTEGER_64 | UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES},
    {MAX_I64,                                   K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | SOURCE_MODIFIERS |
                                                                               INTEGER_64 | TWO_SOURCE_INTEGER_64 | MULTIPLE_OF_BOTH_SOURCES},
    {MIN_I64,                                   K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | SOURCE_MODIFIERS |
                                                                               INTEGER_64 | TWO_SOURCE_INTEGER_64 | MULTIPLE_OF_BOTH_SOURCES},
    {ADD_U64,                                   K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | ADDITION |
                                                                               INTEGER_64 | TWO_SOURCE_INTEGER_64 |
                                                                               UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES},
    {SUB_U64,                                   K::ALU,                 OTHER, INTEGER_64 | TWO_SOURCE_INTEGER_64 |
                                                                               UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES},
    {MAX_U64,                                   K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | INTEGER_64 |
                                                                               TWO_SOURCE_INTEGER_64 | UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES},
    {MIN_U64,                                   K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | INTEGER_64 |
                                                                               TWO_SOURCE_INTEGER_64 | MULTIPLE_OF_BOTH_SOURCES},
    {AND_I64,                                   K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | INTEGER_64 |
                                                                               TWO_SOURCE_INTEGER_64},
    {OR_I64,                                    K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | INTEGER_64 |
                                                                               TWO_SOURCE_INTEGER_64 | UNCHANGED_BY_ZERO | MULTIPLE_OF_BOTH_SOURCES},
    {ASR_I64,                                   K::ALU,                 OTHER, INTEGER_64 | TWO_SOURCE_INTEGER_64 |
                                                                               UNCHANGED_BY_ZERO},
    {SHL_I64,                                   K::ALU,                 OTHER, INTEGER_64 | TWO_SOURCE_INTEGER_64 |
                                                                               UNCHANGED_BY_ZERO},
    {SHR_I64,                                   K::ALU,                 OTHER, INTEGER_64 | TWO_SOURCE_INTEGER_64 |
                                                                               UNCHANGED_BY_ZERO},
    {XOR_I64,                                   K::ALU,                 OTHER, COMMUTATIVE | SWAPS_SOURCES | INTEGER_64 |
                                                                               TWO_SOURCE_INTEGER_64},
    {I32_TO_I64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64 | INTEGER_WIDENING |
                                                                               FOLDED_WIDENING},
    {U32_TO_I64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64 | INTEGER_WIDENING |
                                                                               FOLDED_WIDENING},
    {I16_TO_I64,                                K::ALU,                 OTHER, WORD_OPERANDS | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_WIDENING | FOLDED_WIDENING},
    {U16_TO_I64,                                K::ALU,                 OTHER, WORD_OPERANDS | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_WIDENING | FOLDED_WIDENING},
    {I8_TO_I64,                                 K::ALU,                 OTHER, BYTE_OPERANDS | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_WIDENING | FOLDED_WIDENING},
    {U8_TO_I64,                                 K::ALU,                 OTHER, BYTE_OPERANDS | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_WIDENING},
    {I32_TO_U64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64 | INTEGER_WIDENING},
    {U32_TO_U64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64 | INTEGER_WIDENING |
                                                                               FOLDED_WIDENING},
    {I16_TO_U64,                                K::ALU,                 OTHER, WORD_OPERANDS | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_WIDENING},
    {U16_TO_U64,                                K::ALU,                 OTHER, WORD_OPERANDS | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_WIDENING | FOLDED_WIDENING},
    {I8_TO_U64,                                 K::ALU,                 OTHER, BYTE_OPERANDS | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_WIDENING},
    {U8_TO_U64,                                 K::ALU,                 OTHER, BYTE_OPERANDS | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_WIDENING | FOLDED_WIDENING},
    {I64_TO_I32,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64 | INTEGER_NARROWING},
    {I64_TO_U32,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64 | INTEGER_NARROWING},
    {I64_TO_I16,                                K::ALU,                 OTHER, RESULT_FITS_WORD | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_NARROWING},
    {I64_TO_U16,                                K::ALU,                 OTHER, RESULT_FITS_WORD | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_NARROWING},
    {I64_TO_I8,                                 K::ALU,                 OTHER, RESULT_FITS_WORD | RESULT_FITS_BYTE |
                                                                               CONVERSION_64 | INTEGER_64 | INTEGER_NARROWING},
    {I64_TO_U8,                                 K::ALU,                 OTHER, RESULT_FITS_WORD | RESULT_FITS_BYTE |
                                                                               CONVERSION_64 | INTEGER_64 | INTEGER_NARROWING},
    {U64_TO_I32,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64 | INTEGER_NARROWING},
    {U64_TO_U32,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64 | INTEGER_NARROWING},
    {U64_TO_I16,                                K::ALU,                 OTHER, RESULT_FITS_WORD | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_NARROWING},
    {U64_TO_U16,                                K::ALU,                 OTHER, RESULT_FITS_WORD | CONVERSION_64 | INTEGER_64 |
                                                                               INTEGER_NARROWING},
    {U64_TO_I8,                                 K::ALU,                 OTHER, RESULT_FITS_WORD | RESULT_FITS_BYTE |
                                                                               CONVERSION_64 | INTEGER_64 | INTEGER_NARROWING},
    {U64_TO_U8,                                 K::ALU,                 OTHER, RESULT_FITS_WORD | RESULT_FITS_BYTE |
                                                                               CONVERSION_64 | INTEGER_64 | INTEGER_NARROWING},
    {U64_TO_I64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {I64_TO_U64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {F32_TO_I64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {F32_TO_U64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {I64_TO_F32,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {U64_TO_F32,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {F64_TO_I64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {F64_TO_U64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {I64_TO_F64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
    {U64_TO_F64,                                K::ALU,                 OTHER, CONVERSION_64 | INTEGER_64},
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
    // VEC4_MASKED_MOVE
    {VEC4_MOV_MASKED,                           K::VEC4_MASKED_MOVE,    OTHER, {}},
    // INTERPOLATION
    {PIXEL_X,                                   K::INTERPOLATION,       OTHER, OVERWRITES_SOURCES},
    {PIXEL_Y,                                   K::INTERPOLATION,       OTHER, OVERWRITES_SOURCES},
    {SAMPLE_OFFSET_X,                           K::INTERPOLATION,       OTHER, OVERWRITES_SOURCES},
    {SAMPLE_OFFSET_Y,                           K::INTERPOLATION,       OTHER, OVERWRITES_SOURCES},
    {FOG_LINEAR,                                K::INTERPOLATION,       OTHER, OVERWRITES_SOURCES},
    {FOG_EXP,                                   K::INTERPOLATION,       OTHER, OVERWRITES_SOURCES},
    {FOG_EXP_SQUARED,                           K::INTERPOLATION,       OTHER, OVERWRITES_SOURCES},
    {FRONT_FACE_TO_FLAG,                        K::INTERPOLATION,       OTHER, {}},
    {PIXEL_MASK_TO_FLAG,                        K::INTERPOLATION,       OTHER, {}},
    {PIXEL_MASK_OR_WORD_TO_FLAG,                K::INTERPOLATION,       OTHER, READS_SOURCES_WHOLE},
    // RENDER_TARGET_WRITE
    {RT_WRITE_SIMD16,                           K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD16_ALPHA,                     K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD16_DEPTH,                     K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD16_ALPHA_DEPTH,               K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD16_MASK,                      K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD16_ALPHA_MASK,                K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD16_DEPTH_MASK,                K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD16_ALPHA_DEPTH_MASK,          K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_REPLICATED,                       K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_REPLICATED_MASK,                  K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_LOW,                         K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_LOW_DEPTH,                   K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_LOW_MASK,                    K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_LOW_DEPTH_MASK,              K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_HIGH,                        K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_HIGH_DEPTH,                  K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_HIGH_MASK,                   K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_HIGH_DEPTH_MASK,             K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8,                            K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_ALPHA,                      K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_DEPTH,                      K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_ALPHA_DEPTH,                K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_MASK,                       K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_ALPHA_MASK,                 K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_DEPTH_MASK,                 K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_ALPHA_DEPTH_MASK,           K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_LOW_STENCIL,                 K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_LOW_DEPTH_STENCIL,           K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_LOW_MASK_STENCIL,            K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_LOW_DEPTH_MASK_STENCIL,      K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_HIGH_STENCIL,                K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_HIGH_DEPTH_STENCIL,          K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_HIGH_MASK_STENCIL,           K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_DUAL_HIGH_DEPTH_MASK_STENCIL,     K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_STENCIL,                    K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_ALPHA_STENCIL,              K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_DEPTH_STENCIL,              K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_ALPHA_DEPTH_STENCIL,        K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_MASK_STENCIL,               K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_ALPHA_MASK_STENCIL,         K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_DEPTH_MASK_STENCIL,         K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_SIMD8_ALPHA_DEPTH_MASK_STENCIL,   K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_REPLICATED_DIRECT,                K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR16,                        K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR16_ALPHA,                  K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR16_DEPTH,                  K::RENDER_TARGET_WRITE, OTHER, OVERWRITES_SOURCES},
    {RT_WRITE_NOCOLOR16_ALPHA_DEPTH,            K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR16_MASK,                   K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR16_ALPHA_MASK,             K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR16_DEPTH_MASK,             K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR16_ALPHA_DEPTH_MASK,       K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR_REPLICATED,               K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR_REPLICATED_MASK,          K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8,                         K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_ALPHA,                   K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_DEPTH,                   K::RENDER_TARGET_WRITE, OTHER, OVERWRITES_SOURCES},
    {RT_WRITE_NOCOLOR8_ALPHA_DEPTH,             K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_MASK,                    K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_ALPHA_MASK,              K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_DEPTH_MASK,              K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_ALPHA_DEPTH_MASK,        K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_STENCIL,                 K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_ALPHA_STENCIL,           K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_DEPTH_STENCIL,           K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_ALPHA_DEPTH_STENCIL,     K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_MASK_STENCIL,            K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_ALPHA_MASK_STENCIL,      K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_DEPTH_MASK_STENCIL,      K::RENDER_TARGET_WRITE, OTHER, {}},
    {RT_WRITE_NOCOLOR8_ALPHA_DEPTH_MASK_STENCIL,K::RENDER_TARGET_WRITE, OTHER, {}},
    // INTERPOLATION
    {SAMPLE_INDEX_FROM_HEADER,                  K::INTERPOLATION,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES},
    {EVAL_AT_LANE_OFFSET,                       K::INTERPOLATION,       OTHER, {}},
    {EVAL_AT_OFFSET,                            K::INTERPOLATION,       OTHER, {}},
    {EVAL_AT_SAMPLE,                            K::INTERPOLATION,       OTHER, {}},
    {EVAL_AT_CENTROID,                          K::INTERPOLATION,       OTHER, {}},
    {SAMPLE_INDEX_FROM_PAYLOAD,                 K::INTERPOLATION,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES},
    // RENDER_TARGET_READ
    {RT_READ_SIMD16,                            K::RENDER_TARGET_READ,  OTHER, OVERWRITES_SOURCES},
    {RT_READ_SIMD8,                             K::RENDER_TARGET_READ,  OTHER, OVERWRITES_SOURCES},
    // INTERPOLATION
    {SAMPLE_POSITION_LOOKUP,                    K::INTERPOLATION,       OTHER, {}},
    {SAMPLE_POSITION_TABLE,                     K::INTERPOLATION,       OTHER, {}},
    // COMPUTE_ALU
    {MUL_HIGH_ADD_U32,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {ZERO_EXTEND_WORD,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {LAST_LANE_BYTE_OFFSET,                     K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SIDE_EFFECTS},
    {READ_DWORD_INDIRECT,                       K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SIDE_EFFECTS},
    {CLEAR_MATCHING_LANES,                      K::COMPUTE_ALU,         OTHER, {}},
    {MASK_THREAD_HEADER_ID,                     K::COMPUTE_ALU,         OTHER, ENTRY_PREAMBLE | SIDE_EFFECTS | THREAD_SETUP},
    {KEEP_ALIVE_PAIR,                           K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | ENTRY_PREAMBLE | SIDE_EFFECTS |
                                                                               THREAD_SETUP},
    {CLEAR_HEADER_OFFSET,                       K::COMPUTE_ALU,         OTHER, {}},
    {INIT_MESSAGE_HEADER,                       K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    // COMPUTE_RESOURCE
    {COMPUTE_RESOURCE_SIZE,                     K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD,                              K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE,                             K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_ATOMIC_ADD,                        K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_INC,                        K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_SUB,                        K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MAX_I32,                    K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MIN_I32,                    K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MAX_U32,                    K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MIN_U32,                    K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_AND,                        K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_OR,                         K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_XOR,                        K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_EXCHANGE,                   K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_CMP_EXCHANGE,               K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_RESOURCE_SIZE_MESSAGE,             K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_ELEMENT_ADDR32,               K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_CHANNELS_ADDR32,              K::COMPUTE_RESOURCE,    OTHER, TRIMMABLE_RESULT},
    {COMPUTE_LOAD_BLOCK_ADDR32,                 K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_ELEMENT_ADDR32,              K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_CHANNELS_ADDR32,             K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_ATOMIC_ADD_ADDR32,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_INC_ADDR32,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_SUB_ADDR32,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_MAX_ADDR32_I32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_MIN_ADDR32_I32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_MAX_ADDR32_U32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_MIN_ADDR32_U32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_AND_ADDR32,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_OR_ADDR32,                  K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_XOR_ADDR32,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_EXCHANGE_ADDR32,            K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32,        K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_LOAD_ADDR64,                       K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_ADDR64,                      K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_ELEMENT_ADDR64,               K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_CHANNELS_ADDR64,              K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_ELEMENT_ADDR64,              K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_CHANNELS_ADDR64,             K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_ATOMIC_ADD_ADDR64,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_INC_ADDR64,                 K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_ATOMIC_SUB_ADDR64,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MAX_ADDR64_I32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MIN_ADDR64_I32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MAX_ADDR64_U32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MIN_ADDR64_U32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_AND_ADDR64,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_OR_ADDR64,                  K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_XOR_ADDR64,                 K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_EXCHANGE_ADDR64,            K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64,        K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    // COMPUTE_ALU
    {GLOBAL_THREAD_ID,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {GLOBAL_THREAD_ID_WORD,                     K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {GLOBAL_THREAD_ID_WITH_OFFSET,              K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {PARAM_HEADER_FROM_MODES,                   K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {PARAM_TABLE_FROM_MODE,                     K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {PARAM_HEADER_ADJUST,                       K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {PARAM_HEADER_BUILD,                        K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {PARAM_HEADER_SET_BYTES,                    K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {RESULT_SPREAD_BY_PATTERN,                  K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES},
    {PARAM_INIT_WITH_MODES,                     K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    {PARAM_SET_WINDOW,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SETS_PARAMETER_WINDOW},
    {PARAM_SET_DUAL_WINDOW,                     K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SETS_PARAMETER_WINDOW},
    // SURFACE_MESSAGE
    {SURFACE_MSG_PAIR,                          K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_TRIPLE,                        K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_PAIR_LONG_OUT,                 K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_TRIPLE_LONG_OUT,               K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_PAIR_LONG_IN,                  K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_TRIPLE_LONG_IN,                K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_PAIR_LONG_IN_OUT,              K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_TRIPLE_LONG_IN_OUT,            K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    // COMPUTE_ALU
    {RESULT_SELECT_DWORDS,                      K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {RESULT_SELECT_WORDS,                       K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {PARAM_SET_FLAG_A,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SETS_PARAMETER_FLAG},
    {PARAM_SET_FLAG_AND_VALUE,                  K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    {RESULT_SELECT_NIBBLE,                      K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {RESULT_DWORD_A,                            K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {RESULT_WORD_A,                             K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {PARAM_INIT_VECTORS,                        K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    {PARAM_INIT_VECTORS_EXTRA,                  K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    {PARAM_SET_FLAG_B,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SETS_PARAMETER_FLAG},
    // SURFACE_MESSAGE
    {SURFACE_MSG_B_PAIR,                        K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_B_TRIPLE,                      K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    // COMPUTE_ALU
    {PARAM_INIT,                                K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    {PARAM_PACK_BYTES,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    {PARAM_PACK_VECTORS,                        K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    {PARAM_SET_QWORD,                           K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    // SURFACE_MESSAGE
    {SURFACE_MSG_C_SINGLE,                      K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_C_PAIR,                        K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    {SURFACE_MSG_C_TRIPLE,                      K::SURFACE_MESSAGE,     OTHER, OVERWRITES_SOURCES},
    // COMPUTE_ALU
    {RESULT_BITS_HIGH,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {RESULT_WORD_B,                             K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {RESULT_QWORD_A,                            K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {RESULT_DWORD_B,                            K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {RESULT_QWORD_B,                            K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {PARAM_SET_TABLE,                           K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | BUILDS_PARAMETER_BLOCK},
    {PARAM_SET_FLAG_C,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SETS_PARAMETER_FLAG},
    {PARAM_SET_FLAG_D,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SETS_PARAMETER_FLAG},
    {PARAM_SET_FLAG_E,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SETS_PARAMETER_FLAG},
    {PARAM_SET_FLAG_F,                          K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | SETS_PARAMETER_FLAG},
    {RESULT_LANE_QWORDS,                        K::COMPUTE_ALU,         OTHER, OVERWRITES_SOURCES | READS_RESULT_FIELD},
    {RESULT_LANE_WORDS,                         K::COMPUTE_ALU,         OTHER, READS_RESULT_FIELD},
    {RESULT_WORD_C,                             K::COMPUTE_ALU,         OTHER, READS_RESULT_FIELD},
    {RESULT_BITS_LOW,                           K::COMPUTE_ALU,         OTHER, READS_RESULT_FIELD},
    {RESULT_BYTE_A,                             K::COMPUTE_ALU,         OTHER, READS_RESULT_FIELD},
    {RESULT_BYTE_B,                             K::COMPUTE_ALU,         OTHER, READS_RESULT_FIELD},
    {RESULT_TOP_BIT,                            K::COMPUTE_ALU,         OTHER, READS_RESULT_FIELD},
    // COMPUTE_RESOURCE
    {COMPUTE_LOAD_INDEXED_ADDR32,               K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_INDEXED_ADDR32,              K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32,       K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_ELEMENT_INDEXED_ADDR32,      K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_CHANNELS_INDEXED_ADDR32,      K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_CHANNELS_INDEXED_ADDR32,     K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_INDEXED_ADDR64,               K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_INDEXED_ADDR64,              K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR64,       K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_ELEMENT_INDEXED_ADDR64,      K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_LOAD_CHANNELS_INDEXED_ADDR64,      K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_STORE_CHANNELS_INDEXED_ADDR64,     K::COMPUTE_RESOURCE,    OTHER, {}},
    {COMPUTE_ATOMIC_MIN_ADDR32_F32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_MAX_ADDR32_F32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32_F32,    K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC | TRIMMABLE_RESULT},
    {COMPUTE_ATOMIC_MAX_ADDR64_F32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_MIN_ADDR64_F32,             K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    {COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32,    K::COMPUTE_RESOURCE,    OTHER, COMPUTE_ATOMIC},
    // SURFACE_MESSAGE
    {SURFACE_PAIR_QUERY,                        K::SURFACE_MESSAGE,     OTHER, {}},
    {SURFACE_PAIR_QUERY_FIRST_PASS,             K::SURFACE_MESSAGE,     OTHER, {}},
    {SURFACE_PAIR_QUERY_SECOND_PASS,            K::SURFACE_MESSAGE,     OTHER, {}},
    {SURFACE_PAIR_CHECK_SHORT,                  K::SURFACE_MESSAGE,     OTHER, {}},
    {SURFACE_PAIR_CHECK_LONG,                   K::SURFACE_MESSAGE,     OTHER, {}},
    // VEC4_MEMORY_ACCESS
    {VEC4_LOAD_RAW_RESOURCE,                    K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_LOAD_STRUCTURED_RESOURCE,             K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_LOAD_RAW,                             K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_LOAD_STRUCTURED,                      K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_LOAD_TYPED_1D,                        K::VEC4_MEMORY_ACCESS,  OTHER, TYPED_LOAD},
    {VEC4_LOAD_TYPED_2D,                        K::VEC4_MEMORY_ACCESS,  OTHER, TYPED_LOAD},
    {VEC4_LOAD_TYPED_3D,                        K::VEC4_MEMORY_ACCESS,  OTHER, TYPED_LOAD},
    {VEC4_COUNTER_INCREMENT,                    K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_COUNTER_DECREMENT,                    K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_COUNTER_INCREMENT_URB,                K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_COUNTER_DECREMENT_URB,                K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_ADD_RETURN_RAW,                K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_ADD_RETURN_STRUCTURED,         K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_ADD_RETURN_TYPED_1D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_ADD_RETURN_TYPED_2D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_ADD_RETURN_TYPED_3D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_DEC_RETURN_RAW,                K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_RAW_I32,            K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_STRUCTURED_I32,     K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_TYPED_1D_I32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_TYPED_2D_I32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_TYPED_3D_I32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_RAW_I32,            K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_STRUCTURED_I32,     K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_TYPED_1D_I32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_TYPED_2D_I32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_TYPED_3D_I32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_RAW_U32,            K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_STRUCTURED_U32,     K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_TYPED_1D_U32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_TYPED_2D_U32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_TYPED_3D_U32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_RAW_U32,            K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_STRUCTURED_U32,     K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_TYPED_1D_U32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_TYPED_2D_U32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_TYPED_3D_U32,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_EXCHANGE_RETURN_RAW,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_EXCHANGE_RETURN_STRUCTURED,    K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_1D,      K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_2D,      K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_3D,      K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_AND_RETURN_RAW,                K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_AND_RETURN_STRUCTURED,         K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_AND_RETURN_TYPED_1D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_AND_RETURN_TYPED_2D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_AND_RETURN_TYPED_3D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_OR_RETURN_RAW,                 K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_OR_RETURN_STRUCTURED,          K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_OR_RETURN_TYPED_1D,            K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_OR_RETURN_TYPED_2D,            K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_OR_RETURN_TYPED_3D,            K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_XOR_RETURN_RAW,                K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_XOR_RETURN_STRUCTURED,         K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_XOR_RETURN_TYPED_1D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_XOR_RETURN_TYPED_2D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_XOR_RETURN_TYPED_3D,           K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_CMP_EXCHANGE_RETURN_RAW,       K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED,K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_CMP_EXCHANGE_RETURN_TYPED_1D,  K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_CMP_EXCHANGE_RETURN_TYPED_2D,  K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D,  K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    // VEC4_MEMORY_WRITE
    {VEC4_STORE_RAW,                            K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_STORE_STRUCTURED,                     K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_STORE_TYPED_1D,                       K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_STORE_TYPED_2D,                       K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_STORE_TYPED_3D,                       K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_ADD_RAW,                       K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_ADD_STRUCTURED,                K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_ADD_TYPED_1D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_ADD_TYPED_2D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_ADD_TYPED_3D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_RAW_I32,                   K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_STRUCTURED_I32,            K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_TYPED_1D_I32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_TYPED_2D_I32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_TYPED_3D_I32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_RAW_I32,                   K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_STRUCTURED_I32,            K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_TYPED_1D_I32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_TYPED_2D_I32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_TYPED_3D_I32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_RAW_U32,                   K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_STRUCTURED_U32,            K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_TYPED_1D_U32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_TYPED_2D_U32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_TYPED_3D_U32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_RAW_U32,                   K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_STRUCTURED_U32,            K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_TYPED_1D_U32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_TYPED_2D_U32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_TYPED_3D_U32,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_CMP_STORE_RAW,                 K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_CMP_STORE_STRUCTURED,          K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_CMP_STORE_TYPED_1D,            K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_CMP_STORE_TYPED_2D,            K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_CMP_STORE_TYPED_3D,            K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_AND_RAW,                       K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_AND_STRUCTURED,                K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_AND_TYPED_1D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_AND_TYPED_2D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_AND_TYPED_3D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_OR_RAW,                        K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_OR_STRUCTURED,                 K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_OR_TYPED_1D,                   K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_OR_TYPED_2D,                   K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_OR_TYPED_3D,                   K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_XOR_RAW,                       K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_XOR_STRUCTURED,                K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_XOR_TYPED_1D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_XOR_TYPED_2D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_XOR_TYPED_3D,                  K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_ADD_ADDR64,                    K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_ADDR64_I32,                K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_ADDR64_I32,                K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MAX_ADDR64_U32,                K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_MIN_ADDR64_U32,                K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_CMP_STORE_ADDR64,              K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_AND_ADDR64,                    K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_OR_ADDR64,                     K::VEC4_MEMORY_WRITE,   OTHER, {}},
    {VEC4_ATOMIC_XOR_ADDR64,                    K::VEC4_MEMORY_WRITE,   OTHER, {}},
    // VEC4_MEMORY_ACCESS
    {VEC4_ATOMIC_ADD_RETURN_ADDR64,             K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_DEC_RETURN_ADDR64,             K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_ADDR64_I32,         K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_ADDR64_I32,         K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MAX_RETURN_ADDR64_U32,         K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_MIN_RETURN_ADDR64_U32,         K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_EXCHANGE_RETURN_ADDR64,        K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_AND_RETURN_ADDR64,             K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_OR_RETURN_ADDR64,              K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_XOR_RETURN_ADDR64,             K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_ATOMIC_CMP_EXCHANGE_RETURN_ADDR64,    K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    // VEC4_URB
    {VEC4_URB_WRITE,                            K::VEC4_URB,            OTHER, {}},
    {VEC4_URB_WRITE_SINGLE,                     K::VEC4_URB,            OTHER, {}},
    {VEC4_URB_RESERVED,                         K::VEC4_URB,            OTHER, {}},
    {VEC4_URB_READ,                             K::VEC4_URB,            OTHER, {}},
    {VEC4_URB_ATOMIC_RETURN,                    K::VEC4_URB,            OTHER, {}},
    {VEC4_URB_ATOMIC,                           K::VEC4_URB,            OTHER, {}},
    // VEC4_HEADER_FIELD
    {VEC4_HEADER_FIELD_SET,                     K::VEC4_HEADER_FIELD,   OTHER, {}},
    {VEC4_HEADER_FIELD_COPY,                    K::VEC4_HEADER_FIELD,   OTHER, {}},
    // VEC4_BUFFER_LOAD
    {VEC4_LOAD_BUFFER_RAW,                      K::VEC4_BUFFER_LOAD,    OTHER, {}},
    {VEC4_LOAD_BUFFER_STRUCTURED,               K::VEC4_BUFFER_LOAD,    OTHER, {}},
    // VEC4_MEMORY_ACCESS
    {VEC4_LOAD_RESOURCE_ADDR64,                 K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    {VEC4_LOAD_ADDR64,                          K::VEC4_MEMORY_ACCESS,  OTHER, {}},
    // VEC4_MEMORY_WRITE
    {VEC4_STORE_ADDR64,                         K::VEC4_MEMORY_WRITE,   OTHER, {}},
    // MEMORY_ACCESS
    {LOAD_RESOURCE_ADDR64,                      K::MEMORY_ACCESS,       OTHER, {}},
    {LOAD_ADDR64,                               K::MEMORY_ACCESS,       OTHER, {}},
    // MEMORY_WRITE
    {STORE_ADDR64,                              K::MEMORY_WRITE,        OTHER, {}},
    // VEC4_HANDLE_SELECT
    {VEC4_SELECT_HANDLE,                        K::VEC4_HANDLE_SELECT,  OTHER, {}},
    {VEC4_SELECT_HANDLE_INDEXED,                K::VEC4_HANDLE_SELECT,  OTHER, {}},
    // VEC4_REGISTER_ARRAY
    {VEC4_ARRAY_READ,                           K::VEC4_REGISTER_ARRAY, OTHER, {}},
    {VEC4_ARRAY_READ_PACKED,                    K::VEC4_REGISTER_ARRAY, OTHER, {}},
    {VEC4_ARRAY_READ_BYTE,                      K::VEC4_REGISTER_ARRAY, OTHER, {}},
    {VEC4_ARRAY_WRITE,                          K::VEC4_REGISTER_ARRAY, OTHER, {}},
    {VEC4_ARRAY_WRITE_BOTH,                     K::VEC4_REGISTER_ARRAY, OTHER, {}},
    // VEC4_HULL_MOVE
    {VEC4_HULL_FLAG_TO_REGISTER,                K::VEC4_HULL_MOVE,      OTHER, {}},
    {VEC4_HULL_MOV_MASKED,                      K::VEC4_HULL_MOVE,      OTHER, {}},
    {VEC4_HULL_WRITE_FIXED_REGISTER,            K::VEC4_HULL_MOVE,      OTHER, {}},
    {VEC4_HULL_ADD_TO_SECOND_HALF,              K::VEC4_HULL_MOVE,      OTHER, LANE_VARYING_RESULT},
    {VEC4_HULL_SET_HEADER_CHANNELS,             K::VEC4_HULL_MOVE,      OTHER, {}},
    {VEC4_HULL_SET_HEADER_OFFSETS,              K::VEC4_HULL_MOVE,      OTHER, {}},
    // VEC4_CONTROL_DATA
    {VEC4_SET_CUT_BIT,                          K::VEC4_CONTROL_DATA,   OTHER, {}},
    {VEC4_SET_STREAM_ID,                        K::VEC4_CONTROL_DATA,   OTHER, {}},
    // VEC4_INSTANCE_ID
    {VEC4_EXTRACT_INSTANCE_ID,                  K::VEC4_INSTANCE_ID,    OTHER, {}},
    // CONTROL_DATA
    {SET_CUT_BIT,                               K::CONTROL_DATA,        OTHER, {}},
    {SET_STREAM_ID,                             K::CONTROL_DATA,        OTHER, {}},
    // ALU
    {WRITE_FIXED_REGISTER,                      K::ALU,                 OTHER, {}},
    // REGISTER_MARKER
    {UNDEF,                                     K::REGISTER_MARKER,     OTHER, {}},
    {UNDEF_FLAG,                                K::REGISTER_MARKER,     OTHER, {}},
    {UNDEF_AT_BLOCK_ENTRY,                      K::REGISTER_MARKER,     OTHER, {}},
    {DECLARE_PAYLOAD,                           K::REGISTER_MARKER,     OTHER, {}},
    // PHI
    {PHI,                                       K::PHI,                 OTHER, RESULT_TAKES_VALUE_TYPE},
    {PHI_FLAG,                                  K::PHI,                 OTHER, {}},
    // OUTPUT_MARKER
    {OUTPUT_MARKER,                             K::OUTPUT_MARKER,       OTHER, {}},
    // DUAL_PATCH_COPY
    {DUAL_PATCH_SPREAD_HANDLES,                 K::DUAL_PATCH_COPY,     OTHER, OVERWRITES_SOURCES | LANE_VARYING_RESULT},
    {DUAL_PATCH_BROADCAST,                      K::DUAL_PATCH_COPY,     OTHER, LANE_VARYING_RESULT},
    {DUAL_PATCH_OFFSET_SECOND_HALF,             K::DUAL_PATCH_COPY,     OTHER, OVERWRITES_SOURCES | LANE_VARYING_RESULT},
};
// clang-format on

constexpr auto Number(IR_OPCODE opcode)
{
    // IR_OPCODE does not convert to an integer by itself where it is a scoped enumeration, so each
    // comparison and index in this part goes through here. The result is unsigned, so a single
    // comparison with Number(NONE) is a complete range check: no value can lie below zero. The
    // function is constexpr because the assertions, the size of the index array and the index
    // itself need its result at compile time.
    return static_cast<uint32_t>(opcode);
}

// Each enumerator appears once, in the order of its number, so the index below finds every opcode's own row.
static_assert(std::ranges::adjacent_find(g_cRows, [](const SIROpcodeRow& row, const SIROpcodeRow& next) {
                  // The predicate describes a pair in the wrong order, so finding no such pair,
                  // which adjacent_find reports by returning the end, means that the numbers rise
                  // strictly. Equal neighbours count as wrong too: for the numbers 4, 5, 5 the
                  // second pair gives 5 >= 5 and the build stops, which is how a repeated row is
                  // caught. A gap is allowed: 4, 7 gives 4 >= 7, which is false. Place a new row
                  // where its enumerator stands in IR_OPCODE, not at the end of its kind's group.
                  return Number(row.opcode) >= Number(next.opcode);
              }) == std::end(g_cRows));
// Ties the end of the table to the end of the enumeration. Together with the rising order it
// proves that each row's number is below Number(NONE), so the loop that fills the index cannot
// write past its array. It also catches a wrong g_cOpcodeCount. NONE must follow the last opcode
// directly. When an opcode is added after DUAL_PATCH_OFFSET_SECOND_HALF, the name has to be
// replaced in both conditions.
static_assert(g_cRows[g_cOpcodeCount - 1].opcode == DUAL_PATCH_OFFSET_SECOND_HALF &&
              Number(NONE) == Number(DUAL_PATCH_OFFSET_SECOND_HALF) + 1);

/// The row of each number, or g_cOpcodeCount for a number that is no opcode.
constexpr auto g_cRowOfNumber = [] {
    // Indexed by opcode number, not by row, hence the size: one element for each number from 0 to
    // Number(NONE), both included. The element of NONE exists so that a lookup of NONE stays
    // inside the array; no row writes it. Elements of two bytes are enough, since the largest
    // value stored is g_cOpcodeCount, 1186.
    std::array<uint16_t, Number(NONE) + 1> rows = {};
    // Has to come before the loop, which then overwrites the elements of the numbers that have a
    // row. The elements start as 0, and 0 is a real position, that of the row of LABEL. Without
    // this step NONE and each unused number would be taken for LABEL. The value 1186 cannot be
    // confused with a position, as the last one is 1185.
    rows.fill(g_cOpcodeCount);
    // Inverts the table: position to number becomes number to position. If the row at position 5
    // belonged to an opcode with the number 7, element 7 would get 5, and a number skipped before
    // it would keep the filler. As no number occurs twice, no element is written twice and the
    // direction of the loop does not matter. An enumerator that has no row keeps the filler as
    // well and reads as no opcode, so a new opcode and its row belong in the same change.
    for (uint16_t row = 0; row < g_cOpcodeCount; ++row)
        rows[Number(g_cRows[row].opcode)] = row;
    // The lambda is called on the spot and its result initialises a constexpr variable, so the
    // whole index is computed during compilation. A write outside the array would therefore be a
    // compile error and not a fault at run time. There is also no start-up order to respect: other
    // static initialisers can already look up rows.
    return rows;
}();

// The answer for numbers without a row. Its members hold the defaults of SIROpcodeRow, the same
// ones that short rows of the table take for the columns they leave out, so changing a default
// there changes this row too. It is an object of its own and not a temporary because
// GetIROpcodeRow returns a reference, which has to stay valid after the call.
constexpr SIROpcodeRow g_cNoOpcode = {};

} // namespace

// Goes from the opcode to its number, from the number to a position in g_cRowOfNumber and from
// there to the row. LABEL, for example, has position 0 and gets the first row; NONE has the filler
// 1186 and gets the default row. The result is never a dangling reference: both g_cRows and
// g_cNoOpcode last as long as the program, so a caller may keep it. Different numbers without a
// row return the same object, so the address of the result does not identify the opcode asked for.
const SIROpcodeRow& GetIROpcodeRow(IR_OPCODE opcode)
{
    // Has to run before the index is read, as a variable of an enumeration type can hold a number
    // that belongs to no enumerator, for example after a cast. The comparison lets NONE itself
    // through, because the array has an element for it. With >= the result would be the same,
    // since the element of NONE holds the filler and also leads to the default row.
    if (Number(opcode) > Number(NONE))
        return g_cNoOpcode;
    // The number is now at most Number(NONE), the last valid index of an array with Number(NONE) +
    // 1 elements. What is read is a position or the filler, so it cannot be used on g_cRows before
    // the next check.
    const uint16_t row = g_cRowOfNumber[Number(opcode)];
    // Separates a real position from the filler. For a position such as 1185 the row is returned;
    // for 1186 the comparison fails and the default row is taken, where reading g_cRows[1186]
    // would go one element past the end. Both branches are constant objects of the same type, so
    // the conditional yields a reference to one of them and copies nothing.
    return row < g_cOpcodeCount ? g_cRows[row] : g_cNoOpcode;
}

} // namespace TARN
