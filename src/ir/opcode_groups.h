// Groups of IR opcodes that cut across kinds, or that code outside a kind has to know. Each reads the opcode table.
#pragma once

#include "ir/opcode_table.h"

namespace TARN
{

/// UNDEF or UNDEF_FLAG.
constexpr bool IsUndefOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::UNDEF || opcode == IR_OPCODE::UNDEF_FLAG;
}

constexpr bool IsPhiOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::PHI || opcode == IR_OPCODE::PHI_FLAG;
}

/// The constant reads at two offsets, whose lanes are fixed by their offsets rather than by the execution width.
inline bool IsTwoOffsetConstantRead(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::TWO_OFFSET_CONSTANT_READ);
}

/// The end of a conditional and the join of a jump bring back the lanes that went another way: what comes before one in its
/// block runs only on the lanes of the part that it closes, what comes after it on all the lanes that leave the block.
constexpr bool IsLaneJoinOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::END_IF || opcode == IR_OPCODE::JOIN;
}

constexpr bool IsCopyOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::COPY || opcode == IR_OPCODE::COPY_FLAG;
}

/// The writes of one element of an array held in registers: the array that they write is the array that they read, with
/// that element changed.
constexpr bool IsRegisterArrayWriteOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::ARRAY_INSERT || opcode == IR_OPCODE::VEC4_ARRAY_WRITE ||
           opcode == IR_OPCODE::VEC4_ARRAY_WRITE_BOTH;
}

/// The instructions that open a thread's code and come before any other in the main program's entry block.
inline bool IsEntryPreambleOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::ENTRY_PREAMBLE);
}

/// The instructions that set a thread up before its program's own work, which keep their place at the start of it.
inline bool IsThreadSetupOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::THREAD_SETUP);
}

/// The calls and returns of subroutines and keyed routines, which read their sources whole.
inline bool IsCallOrReturnOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::CALL_OR_RETURN);
}

constexpr bool IsBroadcastOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::BROADCAST || opcode == IR_OPCODE::BROADCAST_ALT;
}

/// May share registers between sources and destination even when it runs as two halves.
inline bool IsSplitExemptOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::HALVES_SHARE_REGISTERS);
}

/// How many sources an opcode of the ALU kind `kind` computes from; OTHER for an opcode of another kind.
inline OPCODE_ARITY GetOpcodeArity(IR_OPCODE opcode, IR_KIND kind)
{
    const SIROpcodeRow& row = GetIROpcodeRow(opcode);
    return row.kind == kind ? row.arity : OPCODE_ARITY::OTHER;
}

/// The commutative two-source opcodes of the SIMD ALU.
inline bool IsCommutativeOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, IR_KIND::ALU, SIROpcodeRow::COMMUTATIVE);
}

/// The selects of both paths by a flag, whose first two sources trade places only together with the flag inverted.
inline bool IsFlagSelectOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::FLAG_SELECT);
}

/// The additions of both paths.
inline bool IsAdditionOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::ADDITION);
}

/// The multiplications of both paths.
inline bool IsMultiplicationOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::MULTIPLICATION);
}

/// Opcodes of the SIMD ALU that run on the math unit.
inline bool IsMathOpcode(IR_OPCODE opcode)
{
    const SIROpcodeRow& row = GetIROpcodeRow(opcode);
    return row.kind == IR_KIND::ALU && row.Has(SIROpcodeRow::MATH_UNIT);
}

/// Opcodes of the vec4 ALU that run on the math unit.
inline bool IsVec4MathOpcode(IR_OPCODE opcode)
{
    const SIROpcodeRow& row = GetIROpcodeRow(opcode);
    return row.kind == IR_KIND::VEC4_ALU && row.Has(SIROpcodeRow::MATH_UNIT);
}

/// The atomics of the compute resource kind, on every generation.
inline bool IsComputeAtomicOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::COMPUTE_ATOMIC);
}

/// PAIR_JOIN and PAIR_SPLIT, which put a 64-bit value together from its 32-bit halves and take it apart into them.
constexpr bool IsPairHalvesOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::PAIR_JOIN || opcode == IR_OPCODE::PAIR_SPLIT;
}

/// The compute atomics that hand back the old value of memory.
constexpr bool IsAtomicWithResultOpcode(IR_OPCODE opcode)
{
    using enum IR_OPCODE;
    return (opcode >= COMPUTE_ATOMIC_ADD_ADDR32 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32) ||
           (opcode >= COMPUTE_ATOMIC_ADD_ADDR64 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64) ||
           (opcode >= COMPUTE_ATOMIC_MIN_ADDR32_F32 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32_F32);
}

/// The data-port reads whose response holds their enabled channels one after the other.
constexpr bool IsChannelMaskedDataPortRead(IR_OPCODE opcode)
{
    using enum IR_OPCODE;
    return IsAnyOf(opcode, LOAD_RAW_RESOURCE, LOAD_RAW, LOAD_SHARED, LOAD_STRUCTURED_RESOURCE, LOAD_STRUCTURED, LOAD_TYPED_1D,
                   LOAD_TYPED_2D, LOAD_TYPED_3D, LOAD_SHARED_STRUCTURED, LOAD_TYPED_MARKED_2D, LOAD_TYPED_MARKED_2D_ARRAY,
                   LOAD_RESOURCE_ADDR64, LOAD_ADDR64);
}

/// The instructions of the SIMD path that may have results of which only a part is read, a part that can be dropped: the
/// messages of the sampler, the channel-masked reads and loads, the wide multiplies and integer multiply-adds, the atomics
/// with a result and the adds and subtracts with a carry or borrow. Kind and opcode alone decide, as both are known
/// wherever an instruction is made or given an opcode.
constexpr bool HasDroppableResultParts(IR_KIND kind, IR_OPCODE opcode)
{
    using enum IR_OPCODE;
    switch (kind)
    {
    case IR_KIND::SAMPLER: return true;
    case IR_KIND::MEMORY_ACCESS:
        if (IsChannelMaskedDataPortRead(opcode))
            return true;
        break;
    case IR_KIND::COMPUTE_RESOURCE:
        if (IsAnyOf(opcode, COMPUTE_LOAD, COMPUTE_LOAD_CHANNELS_ADDR32, COMPUTE_LOAD_CHANNELS_ADDR64))
            return true;
        break;
    case IR_KIND::ALU:
        if (IsAnyOf(opcode, ADD_CARRY_OUT, SUB_BORROW_OUT))
            return true;
        break;
    default: break;
    }
    return IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32, MAD_I32, MAD_U32) || IsAtomicWithResultOpcode(opcode);
}

} // namespace TARN
