// Groups of IR opcodes that cut across kinds, or that code outside a kind has to know.
#pragma once

#include "ir/opcode.h"

namespace TARN
{

/// How many sources an ALU opcode computes from; picks the folding routine.
enum class OPCODE_ARITY : uint8_t
{
    ONE_SOURCE = 0,
    TWO_SOURCES = 1,
    THREE_SOURCES = 2,
    FOUR_SOURCES = 3,
    OTHER = 4,
};

/// UNDEF or UNDEF_FLAG.
constexpr bool IsUndefOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::UNDEF || opcode == IR_OPCODE::UNDEF_FLAG;
}

constexpr bool IsPhiOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::PHI || opcode == IR_OPCODE::PHI_FLAG;
}

constexpr bool IsCopyOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::COPY || opcode == IR_OPCODE::COPY_FLAG;
}

constexpr bool IsBroadcastOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::BROADCAST || opcode == IR_OPCODE::BROADCAST_ALT;
}

/// May share registers between sources and destination even when it runs as two halves.
bool IsSplitExemptOpcode(IR_OPCODE opcode);

/// The one-, two- and three-source opcodes of the vec4 ALU.
bool IsInOpcodeSetA(IR_OPCODE opcode);
bool IsInOpcodeSetB(IR_OPCODE opcode);
bool IsIROpcodeInGroupC(IR_OPCODE opcode);
/// The arity of a vec4 ALU opcode.
OPCODE_ARITY GetOpcodeGroup(IR_OPCODE opcode);

/// The commutative two-source opcodes of the SIMD ALU.
bool IsIROpcodeInGroupA(IR_OPCODE opcode);
/// The additions of both paths.
bool IsIROpcodeInGroupB(IR_OPCODE opcode);
/// The multiplications of both paths.
bool IsIROpcodeInGroupD(IR_OPCODE opcode);

/// Opcodes that run on the math unit.
bool IsMathOpcode(IR_OPCODE opcode);
bool IsVec4MathOpcode(IR_OPCODE opcode);

/// The atomics of the compute resource kind, on every generation.
bool IsComputeAtomicOpcode(IR_OPCODE opcode);

} // namespace TARN
