// The rows of the opcode table for opcodes 0 to 128 (ir/opcodes/moves_and_flow.inc): labels, data movement, combining and
// splitting, flow control, calls, barriers, timestamps, instrumentation, scratch and block copies. In the order of the numbers,
// grouped by kind as the enumerators are.
#pragma once

#include "ir/opcodes/row_names.h"

namespace TARN::OpcodeRows
{

// The constant reads: their shapes, and what a read through a bound buffer or at a 64-bit address adds.
constexpr CTraitSet DUAL_READ =
    READS_SOURCES_WHOLE | WRITES_ALL_LANES | REFUSES_SCALAR_SOURCES | ADDRESS_SOURCE | ANY_LANES | TWO_OFFSET_CONSTANT_READ;
constexpr CTraitSet BLOCK_READ = READS_SOURCES_WHOLE | OVERWRITES_SOURCES | WRITES_ALL_LANES | ADDRESS_SOURCE | ANY_LANES;
constexpr CTraitSet BOUND_BUFFER_MESSAGE =
    DATA_PORT_MESSAGE | MESSAGE_HEADER | BOUND_CONSTANT_READ | FOLLOWS_LANES | CONSTANT_BUFFER_READ;
constexpr CTraitSet SURFACE_MESSAGE = DATA_PORT_MESSAGE | SURFACE_CONSTANT_READ | FOLLOWS_LANES;

// The reads and writes of memory without a binding table.
constexpr CTraitSet STATELESS_LOAD =
    OVERWRITES_SOURCES | STAYS_IN_PLACE | STATELESS_READ | OTHER_MESSAGE | MESSAGE_HEADER | FOLLOWS_LANES;
constexpr CTraitSet STATELESS_STORE = SIDE_EFFECTS | OTHER_MESSAGE | MESSAGE_HEADER | FOLLOWS_LANES;

// The writes of the thread's modes and state.
constexpr CTraitSet ROUNDING_MODE_WRITE = SIDE_EFFECTS | SETS_ROUNDING_MODE | WRITES_THREAD_STATE;
constexpr CTraitSet THREAD_SETUP_WRITE = SIDE_EFFECTS | WRITES_THREAD_STATE | THREAD_SETUP;

// clang-format off
constexpr SIROpcodeRow g_cMovesAndFlowRows[] = {
    // LABEL
    {LABEL,                                     K::LABEL,               OTHER, {}},
    // NOP
    {NOP,                                       K::NOP,                 OTHER, {}},
    // DATA_MOVEMENT
    {LOAD_CONSTANT_UNIFORM,                     K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | DATA_PORT_MESSAGE |
                                                                               MESSAGE_HEADER | FOLLOWS_LANES |
                                                                               CONSTANT_BUFFER_READ | CONSTANT_READ_AT_OFFSETS},
    {LOAD_CONSTANT_PER_LANE,                    K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_READER_TYPE | OVERWRITES_SOURCES |
                                                                               PER_LANE_OFFSET_READ | BOUND_BUFFER_MESSAGE |
                                                                               ADDRESS_SOURCE | OPTIONAL_HEADER |
                                                                               CONSTANT_READ_AT_OFFSETS},
    {LOAD_CONSTANT_DUAL,                        K::DATA_MOVEMENT,       OTHER, DUAL_READ | OVERWRITES_SOURCES |
                                                                               BOUND_BUFFER_MESSAGE | OPTIONAL_HEADER |
                                                                               CONSTANT_READ_AT_OFFSETS},
    {LOAD_CONSTANT_DUAL_INDEXED,                K::DATA_MOVEMENT,       OTHER, DUAL_READ | SWIZZLED_SOURCES | HOISTABLE_LOAD |
                                                                               REGISTER_OFFSET_READ | BOUND_BUFFER_MESSAGE |
                                                                               OPTIONAL_HEADER | CONSTANT_READ_AT_OFFSETS},
    {LOAD_CONSTANT_BLOCK,                       K::DATA_MOVEMENT,       OTHER, BLOCK_READ | HOISTABLE_LOAD |
                                                                               BOUND_BUFFER_MESSAGE},
    {LOAD_CONSTANT_BLOCK_UNCLAMPED,             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | HOISTABLE_LOAD |
                                                                               BOUND_BUFFER_MESSAGE | ADDRESS_SOURCE | ANY_LANES},
    {LOAD_CONSTANT_BLOCK_INDEXED,               K::DATA_MOVEMENT,       OTHER, BLOCK_READ | REGISTER_OFFSET_READ |
                                                                               BOUND_BUFFER_MESSAGE},
    {LOAD_STATELESS_PER_LANE,                   K::DATA_MOVEMENT,       OTHER, STATELESS_LOAD},
    {LOAD_STATELESS_DUAL,                       K::DATA_MOVEMENT,       OTHER, STATELESS_LOAD | ANY_LANES},
    {LOAD_STATELESS_DUAL_INDEXED,               K::DATA_MOVEMENT,       OTHER, STATELESS_LOAD | ANY_LANES},
    {STORE_STATELESS_PER_LANE,                  K::DATA_MOVEMENT,       OTHER, STATELESS_STORE | OVERWRITES_SOURCES},
    {STORE_STATELESS_DUAL,                      K::DATA_MOVEMENT,       OTHER, STATELESS_STORE | OVERWRITES_SOURCES |
                                                                               REFUSES_SCALAR_SOURCES},
    {STORE_STATELESS_DUAL_INDEXED,              K::DATA_MOVEMENT,       OTHER, STATELESS_STORE | OVERWRITES_SOURCES |
                                                                               REFUSES_SCALAR_SOURCES},
    {STORE_STATELESS_BLOCK,                     K::DATA_MOVEMENT,       OTHER, STATELESS_STORE | OVERWRITES_SOURCES |
                                                                               REFUSES_SCALAR_SOURCES},
    {STORE_STATELESS_BLOCK_INDEXED,             K::DATA_MOVEMENT,       OTHER, STATELESS_STORE | REFUSES_SCALAR_SOURCES},
    {COPY,                                      K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_VALUE_TYPE | FOLLOWS_LANES | PLAIN_TRANSFER | COPIES_REGISTERS},
    {COPY_FLAG,                                 K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES | COPIES_REGISTERS},
    {COPY_FLAG_VIA_REGISTER,                    K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES},
    {FLAG_TO_LANES,                             K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {FLAG_TO_WORD,                              K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES},
    {FLAG_AND_IMM_TO_WORD,                      K::DATA_MOVEMENT,       OTHER, FOLLOWS_LANES},
    {LANES_TO_FLAG,                             K::DATA_MOVEMENT,       OTHER, REGISTER_TO_FLAG | FOLLOWS_LANES},
    {WORD_TO_FLAG,                              K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | WRITES_WITHOUT_MASK},
    {MASK_TO_FLAG,                              K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | REGISTER_TO_FLAG | LANE_VARYING_RESULT |
                                                                               WRITES_WITHOUT_MASK},
    {AND_WORDS_TO_FLAG,                         K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | FOLLOWS_LANES | WRITES_WITHOUT_MASK},
    {LANE_ID,                                   K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES | LANE_VARYING_RESULT},
    {BROADCAST_ALT,                             K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES | FOLLOWS_LANES | PLAIN_TRANSFER},
    {BROADCAST,                                 K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES | FOLLOWS_LANES | PLAIN_TRANSFER},
    {BROADCAST_QUAD,                            K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_VALUE_TYPE | OVERWRITES_SOURCES | FOLLOWS_LANES},
    {READ_INPUT_INDEXED,                        K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | FOLLOWS_LANES},
    {BUILD_ADDRESS_TABLE,                       K::DATA_MOVEMENT,       OTHER, READS_SOURCES_WHOLE | OVERWRITES_SOURCES |
                                                                               FOLLOWS_LANES | WRITES_WITHOUT_MASK},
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
                                                                               FOLLOWS_LANES | WRITES_WITHOUT_MASK},
    {SELECT_ENABLED_HALF,                       K::DATA_MOVEMENT,       OTHER, STAYS_IN_PLACE | REFUSES_SCALAR_SOURCES | WRITES_WITHOUT_MASK},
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
    {LOAD_CONSTANT_PER_LANE_ADDR64,             K::DATA_MOVEMENT,       OTHER, RESULT_TAKES_READER_TYPE | OVERWRITES_SOURCES |
                                                                               PER_LANE_OFFSET_READ | SURFACE_MESSAGE},
    {LOAD_CONSTANT_DUAL_ADDR64,                 K::DATA_MOVEMENT,       OTHER, DUAL_READ | OVERWRITES_SOURCES | SURFACE_MESSAGE},
    {LOAD_CONSTANT_DUAL_INDEXED_ADDR64,         K::DATA_MOVEMENT,       OTHER, DUAL_READ | SWIZZLED_SOURCES | HOISTABLE_LOAD |
                                                                               REGISTER_OFFSET_READ | SURFACE_MESSAGE},
    {LOAD_CONSTANT_BLOCK_ADDR64,                K::DATA_MOVEMENT,       OTHER, BLOCK_READ | HOISTABLE_LOAD | SURFACE_MESSAGE},
    {LOAD_CONSTANT_BLOCK_INDEXED_ADDR64,        K::DATA_MOVEMENT,       OTHER, BLOCK_READ | REGISTER_OFFSET_READ |
                                                                               SURFACE_MESSAGE},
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
    {SET_ROUNDING_RTZ,                          K::DATA_MOVEMENT,       OTHER, ROUNDING_MODE_WRITE | OVERWRITES_SOURCES},
    {SET_ROUNDING_RTP,                          K::DATA_MOVEMENT,       OTHER, ROUNDING_MODE_WRITE | OVERWRITES_SOURCES},
    {SET_ROUNDING_RTN,                          K::DATA_MOVEMENT,       OTHER, ROUNDING_MODE_WRITE | OVERWRITES_SOURCES},
    {SET_ROUNDING_RTE,                          K::DATA_MOVEMENT,       OTHER, ROUNDING_MODE_WRITE},
    {COPY_HEADER_TO_STATE_REGISTER,             K::DATA_MOVEMENT,       OTHER, THREAD_SETUP_WRITE | ENTRY_PREAMBLE},
    {CLEAR_DENORM_MODE,                         K::DATA_MOVEMENT,       OTHER, THREAD_SETUP_WRITE},
    {SET_DENORM_MODE,                           K::DATA_MOVEMENT,       OTHER, THREAD_SETUP_WRITE},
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
    {SAMPLE_POSITION_TABLE_X,                   K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | WRITES_WITHOUT_MASK},
    {SAMPLE_POSITION_TABLE_Y,                   K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | WRITES_WITHOUT_MASK},
    {SAVE_CONTROL_REGISTER,                     K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | SAVES_CONTROL_REGISTER | WRITES_WITHOUT_MASK},
    {RESTORE_CONTROL_REGISTER,                  K::DATA_MOVEMENT,       OTHER, SIDE_EFFECTS | SAVES_CONTROL_REGISTER},
    {LOAD_CONSTANT_GATHER,                      K::DATA_MOVEMENT,       OTHER, OVERWRITES_SOURCES | PER_LANE_OFFSET_READ |
                                                                               SURFACE_MESSAGE},
};
// clang-format on

} // namespace TARN::OpcodeRows
