// The rows of the opcode table for opcodes 1176 to 1204 (ir/opcodes/stage_and_markers.inc): handle selects, register arrays, hull
// moves, control data and dual-patch copies of the stages, and the register, phi and output markers. In the order of the numbers,
// grouped by kind as the enumerators are.
#pragma once

#include "ir/opcodes/row_names.h"

namespace TARN::OpcodeRows
{

// clang-format off
constexpr SIROpcodeRow g_cStageAndMarkerRows[] = {
    // VEC4_HANDLE_SELECT
    {VEC4_SELECT_HANDLE,                        K::VEC4_HANDLE_SELECT,  OTHER, WRITES_WITHOUT_MASK},
    {VEC4_SELECT_HANDLE_INDEXED,                K::VEC4_HANDLE_SELECT,  OTHER, WRITES_WITHOUT_MASK},
    // VEC4_REGISTER_ARRAY
    {VEC4_ARRAY_READ,                           K::VEC4_REGISTER_ARRAY, OTHER, {}},
    {VEC4_ARRAY_READ_PACKED,                    K::VEC4_REGISTER_ARRAY, OTHER, {}},
    {VEC4_ARRAY_READ_BYTE,                      K::VEC4_REGISTER_ARRAY, OTHER, {}},
    {VEC4_ARRAY_WRITE,                          K::VEC4_REGISTER_ARRAY, OTHER, {}},
    {VEC4_ARRAY_WRITE_BOTH,                     K::VEC4_REGISTER_ARRAY, OTHER, {}},
    // VEC4_HULL_MOVE
    {VEC4_HULL_FLAG_TO_REGISTER,                K::VEC4_HULL_MOVE,      OTHER, WRITES_WITHOUT_MASK},
    {VEC4_HULL_MOV_MASKED,                      K::VEC4_HULL_MOVE,      OTHER, WRITES_WITHOUT_MASK},
    {VEC4_HULL_WRITE_FIXED_REGISTER,            K::VEC4_HULL_MOVE,      OTHER, {}},
    {VEC4_HULL_ADD_TO_SECOND_HALF,              K::VEC4_HULL_MOVE,      OTHER, LANE_VARYING_RESULT | WRITES_WITHOUT_MASK},
    {VEC4_HULL_SET_HEADER_CHANNELS,             K::VEC4_HULL_MOVE,      OTHER, WRITES_WITHOUT_MASK},
    {VEC4_HULL_SET_HEADER_OFFSETS,              K::VEC4_HULL_MOVE,      OTHER, WRITES_WITHOUT_MASK},
    // VEC4_CONTROL_DATA
    {VEC4_SET_CUT_BIT,                          K::VEC4_CONTROL_DATA,   OTHER, WRITES_WITHOUT_MASK},
    {VEC4_SET_STREAM_ID,                        K::VEC4_CONTROL_DATA,   OTHER, WRITES_WITHOUT_MASK},
    // VEC4_INSTANCE_ID
    {VEC4_EXTRACT_INSTANCE_ID,                  K::VEC4_INSTANCE_ID,    OTHER, WRITES_WITHOUT_MASK},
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
    {DUAL_PATCH_SPREAD_HANDLES,                 K::DUAL_PATCH_COPY,     OTHER, OVERWRITES_SOURCES | LANE_VARYING_RESULT | WRITES_WITHOUT_MASK},
    {DUAL_PATCH_BROADCAST,                      K::DUAL_PATCH_COPY,     OTHER, LANE_VARYING_RESULT},
    {DUAL_PATCH_OFFSET_SECOND_HALF,             K::DUAL_PATCH_COPY,     OTHER, OVERWRITES_SOURCES | LANE_VARYING_RESULT | WRITES_WITHOUT_MASK},
};
// clang-format on

} // namespace TARN::OpcodeRows
