// The operations of the IR. Each belongs to one kind (ir/kind.h), which gives it operands and lowers it; what is known of each
// is its row of the opcode table (ir/opcode_table.h).
//
// The enumerators run in the order of their numbers, and the kinds interleave. Each file of ir/opcodes holds one run of numbers,
// grouped by kind with a comment line per group; its rows of the opcode table sit beside it, in the file of the same name that
// ends in _rows.h.
#pragma once

#include <cstdint>

namespace TARN
{

// clang-format off
enum class IR_OPCODE : uint32_t
{
    // 0 to 128: labels, data movement, combining and splitting, flow control, calls, barriers, timestamps, instrumentation,
    // scratch and block copies
#include "ir/opcodes/moves_and_flow.inc"

    // 129 to 259: the vec4 ALU, with its comparisons and samples
#include "ir/opcodes/vec4_alu.inc"

    // 260 to 402: the SIMD ALU and its comparisons
#include "ir/opcodes/alu.inc"

    // 404 to 463: the SIMD sampler and block messages; between them, a linear blend, the lane shuffles and the packed half-float
    // operations
#include "ir/opcodes/sampler.inc"

    // 464 to 627: the loads, stores and atomics of views and shared memory
#include "ir/opcodes/memory.inc"

    // 628 to 789: the 64-bit ALU of floats and integers; between its runs, the half conversions, fine derivatives, bit fields,
    // prefix sums, reads of architecture registers, output messages, sampler functions, division macros and float atomics
#include "ir/opcodes/alu_64.inc"

    // 792 to 888: interpolation and render target writes and reads of the pixel stage, with the masked vec4 move
#include "ir/opcodes/pixel.inc"

    // 889 to 1027: the compute ALU, resources and surface messages
#include "ir/opcodes/compute.inc"

    // 1028 to 1175: the vec4 memory accesses, URB messages, header fields and buffer loads, and the 64-bit address accesses of
    // both paths
#include "ir/opcodes/vec4_memory.inc"

    // 1176 to 1204: handle selects, register arrays, hull moves, control data and dual-patch copies of the stages, and the
    // register, phi and output markers
#include "ir/opcodes/stage_and_markers.inc"

    NONE = 1205, ///< no opcode; fills the unmapped entries of translation tables
};
// clang-format on

/// Whether `value`, an opcode or a kind, equals one of `candidates`.
template <class Value, class... Candidates>
constexpr bool IsAnyOf(Value value, Candidates... candidates)
{
    return ((value == candidates) || ...);
}

} // namespace TARN
