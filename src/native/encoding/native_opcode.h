// The operations of the GPU's machine code, and the families that the assembler tells apart.
#pragma once

#include <cstdint>

namespace TARN
{

enum class NATIVE_OPCODE : uint8_t
{
    INVALID = 0, ///< The all-zero word that pads a kernel.

    // Moves and logic
    MOVE = 1,   ///< Move with type conversion.
    SELECT = 2, ///< Select source 0 or 1 by predicate; minimum or maximum with a conditional modifier.
    NOT = 4,
    AND = 5,
    OR = 6,
    XOR = 7,
    SHIFT_RIGHT = 8,
    SHIFT_LEFT = 9,
    SPECIAL_MOVE = 10, ///< LoomB: loads a 64-bit immediate. Later: moves the channels that source 1 selects.
    SHIFT_RIGHT_ARITHMETIC = 12,

    // Comparisons, conversions and bit fields
    COMPARE = 16,                ///< Compare by conditional modifier into a flag register and the destination.
    COMPARE_NAN_AWARE = 17,      ///< Float compare that treats NaN operands specially.
    SELECT_BY_ZERO_COMPARE = 18, ///< Selects source 0 or 1 by comparing source 2 with zero; LoomC and later.
    F32_TO_F16 = 19,             ///< 32-bit float to 16-bit float; LoomA and LoomB.
    F16_TO_F32 = 20,             ///< 16-bit float to 32-bit float; LoomA and LoomB.
    REVERSE_BITS = 23,
    BITFIELD_EXTRACT = 24, ///< Three-source bit-field extract.
    BITFIELD_MASK = 25,    ///< First step of a bit-field insert: mask from width and offset.
    BITFIELD_MERGE = 26,   ///< Second step of a bit-field insert: three-source merge under the mask.

    // Flow control
    JUMP = 32,                    ///< Jump by the distance in source 1, counted from the next instruction.
    BRANCH_DIVERGING = 33,        ///< Per-channel branch by a register distance; used at interface call sites.
    IF = 34,                      ///< Open a conditional.
    BRANCH_CONVERGING = 35,       ///< Branch at which channels come together again, by immediate labels or a register.
    ELSE = 36,                    ///< Alternative of a conditional.
    END_IF = 37,                  ///< Close a conditional.
    UNUSED_BRANCH = 38,           ///< Resolved like a one-target branch; never emitted.
    END_LOOP = 39,                ///< Jump back to the loop head while channels remain.
    BREAK = 40,                   ///< Channels leave the loop.
    CONTINUE = 41,                ///< Channels skip to the end of the loop body.
    HALT = 42,                    ///< Stop channels until the update target.
    UNUSED_DESTINATION_ONLY = 43, ///< Never emitted.
    CALL = 44,                    ///< Call; the return address goes to the destination.
    RETURN = 45,                  ///< Return through the address in source 0.
    JUMP_CHANNELS = 46,           ///< Unstructured per-channel jump with two targets; LoomC and later.
    REJOIN_CHANNELS = 47,         ///< Where the channels of JUMP_CHANNELS come together again; LoomC and later.

    // Messages and the math unit
    WAIT = 48,                   ///< Wait on a notification register.
    SEND = 49,                   ///< Send a message to a shared function.
    SEND_CONDITIONAL = 50,       ///< SEND with a dependency check; used by render-target writes and some fences and accesses.
    SEND_SPLIT = 51,             ///< SEND with two payloads; LoomD.
    SEND_SPLIT_CONDITIONAL = 52, ///< SEND_CONDITIONAL with two payloads; LoomD.
    MATH = 56,                   ///< Math unit operation; the function code is in the conditional-modifier field.

    // Arithmetic
    ADD = 64, ///< Add; into the instruction pointer it is a long jump.
    MULTIPLY = 65,
    AVERAGE = 66,                  ///< Integer average, rounding up.
    FRACTION = 67,                 ///< The value minus its floor.
    ROUND_UP = 68,                 ///< Round toward plus infinity.
    ROUND_DOWN = 69,               ///< Round toward minus infinity.
    ROUND_NEAREST_EVEN = 70,       ///< Round to nearest, ties to even.
    ROUND_TO_ZERO = 71,            ///< Round toward zero.
    MULTIPLY_ACCUMULATE = 72,      ///< Product of the sources plus the accumulator.
    MULTIPLY_ACCUMULATE_HIGH = 73, ///< Completes a multiply begun in the accumulator; writes the high half.
    COUNT_LEADING_ZEROS = 74,      ///< Count the leading zero bits.
    FIRST_BIT_HIGH = 75,           ///< Find the first significant bit from the top.
    FIRST_BIT_LOW = 76,            ///< Find the lowest set bit.
    COUNT_BITS = 77,
    ADD_WITH_CARRY = 78,       ///< Add; the carry goes to the accumulator.
    SUBTRACT_WITH_BORROW = 79, ///< Subtract; the borrow goes to the accumulator.
    UNUSED_ARITHMETIC_A = 80,  ///< Never emitted.
    UNUSED_ARITHMETIC_B = 81,  ///< Never emitted.
    DOT4 = 84,                 ///< Four-component dot product.
    DOT_HOMOGENEOUS = 85,      ///< Homogeneous dot product.
    DOT3 = 86,                 ///< Three-component dot product.
    DOT2 = 87,                 ///< Two-component dot product.
    UNUSED_ARITHMETIC_C = 89,  ///< Never emitted.
    PLANE_EQUATION = 90,       ///< Plane evaluation for attribute interpolation; source 1 spans twice the registers.
    MULTIPLY_ADD = 91,         ///< Three-source multiply-add; the addend is source 0.
    LINEAR_INTERPOLATE = 92,   ///< Three-source linear interpolation.
    MULTIPLY_ADD_REFINE = 93,  ///< Three-source step of the divide and square-root sequences; LoomC and later.
    NOP = 126,                 ///< No operation.
};

/// A send with one payload.
constexpr bool IsPlainSend(NATIVE_OPCODE opcode)
{
    return opcode == NATIVE_OPCODE::SEND || opcode == NATIVE_OPCODE::SEND_CONDITIONAL;
}

/// A send with two payloads.
constexpr bool IsSplitSend(NATIVE_OPCODE opcode)
{
    return opcode == NATIVE_OPCODE::SEND_SPLIT || opcode == NATIVE_OPCODE::SEND_SPLIT_CONDITIONAL;
}

constexpr bool IsSend(NATIVE_OPCODE opcode)
{
    return IsPlainSend(opcode) || IsSplitSend(opcode);
}

/// Whether words of this opcode are in the three-source format.
constexpr bool IsThreeSource(NATIVE_OPCODE opcode)
{
    using enum NATIVE_OPCODE;
    return opcode == SELECT_BY_ZERO_COMPARE || opcode == BITFIELD_EXTRACT || opcode == BITFIELD_MERGE || opcode == MULTIPLY_ADD ||
           opcode == LINEAR_INTERPOLATE || opcode == MULTIPLY_ADD_REFINE;
}

/// Flow control by opcode alone; an add into the instruction pointer is flow control too.
constexpr bool IsBranch(NATIVE_OPCODE opcode)
{
    using enum NATIVE_OPCODE;
    return opcode >= JUMP && opcode <= REJOIN_CHANNELS && opcode != UNUSED_DESTINATION_ONLY;
}

/// The branches whose distances count as an immediate source 0 from LoomC on.
constexpr bool HasImmediateDistances(NATIVE_OPCODE opcode)
{
    return IsBranch(opcode) && opcode != NATIVE_OPCODE::UNUSED_BRANCH && opcode != NATIVE_OPCODE::RETURN;
}

} // namespace TARN
