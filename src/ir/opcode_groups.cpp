/*
 * Answers yes-or-no questions about an IR opcode, and how many sources a vec4 ALU opcode computes
 * from, out of lists written here instead of the rows of the opcode table. Most lists are constant
 * bit sets built at compile time, so a query is one range check and one bit test. GetOpcodeGroup
 * ties three of the predicates together into an arity; the others stand alone. A Run takes in
 * every number between its ends, so moving an enumerator in IR_OPCODE can change a group without
 * any edit here.
 */
#include "ir/opcode_groups.h"

#include "ir/opcode_set.h"

namespace TARN
{

using enum IR_OPCODE;

bool IsSplitExemptOpcode(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, CALL_ROUTINE, CALL, RETURN, MAD_F32, LERP_F32, SELECT_CMP);
}

// True for the vec4 opcodes whose table rows give ONE_SOURCE; the SIMD counterparts, such as
// COUNT_BITS, give false.
bool IsInOpcodeSetA(IR_OPCODE opcode)
{
    // The run starts after VEC4_MOV_PACKED_IMM_F32 and stops before VEC4_CMP_PACKED_IMM_F32, as
    // neither counts as one-source.
    static constexpr COpcodeSet oneSource{Run(VEC4_F32_TO_I32, VEC4_COUNT_LEADING_ZEROS),
                                          VEC4_SINCOS_F32,
                                          VEC4_F32_TO_F16,
                                          VEC4_F16_TO_F32,
                                          VEC4_FIRST_BIT_HIGH_U32,
                                          VEC4_FIRST_BIT_LOW,
                                          VEC4_FIRST_BIT_HIGH_I32,
                                          VEC4_COUNT_BITS,
                                          VEC4_REVERSE_BITS};
    return oneSource.Contains(opcode);
}

bool IsInOpcodeSetB(IR_OPCODE opcode)
{
    // The first two runs are kept apart because the four vec4 dot products lie between
    // VEC4_ADD_I32 and VEC4_MUL_WIDE_I32, and their arity is OTHER.
    static constexpr COpcodeSet twoSources{VEC4_ADD_IMM_U32,
                                           Run(VEC4_AND, VEC4_ADD_I32),
                                           Run(VEC4_MUL_WIDE_I32, VEC4_REM_U32),
                                           VEC4_SELECT,
                                           Run(VEC4_MAX_F32, VEC4_MIN_U32),
                                           VEC4_SHL_I32,
                                           VEC4_ASR_I32,
                                           VEC4_BITFIELD_MASK,
                                           VEC4_DIV_F32};
    return twoSources.Contains(opcode);
}

bool IsIROpcodeInGroupC(IR_OPCODE opcode)
{
    // VEC4_MAD_I32 and VEC4_MAD_U32 stay out: their rows say OTHER, unlike that of VEC4_MAD_F32.
    return IsAnyOf(opcode, VEC4_MAD_F32, VEC4_LERP_F32, VEC4_MAD_F64, VEC4_BITFIELD_EXTRACT_U32, VEC4_BITFIELD_EXTRACT_I32,
                   VEC4_BITFIELD_MERGE);
}

// Tries the one-, two- and three-source lists in turn. No opcode is in two of them, so the order
// of the tests does not affect the result. VEC4_SHL gives TWO_SOURCES, while the SIMD opcode SHL
// falls through to OTHER.
OPCODE_ARITY GetOpcodeGroup(IR_OPCODE opcode)
{
    if (IsInOpcodeSetA(opcode))
        return OPCODE_ARITY::ONE_SOURCE;
    if (IsInOpcodeSetB(opcode))
        return OPCODE_ARITY::TWO_SOURCES;
    if (IsIROpcodeInGroupC(opcode))
        return OPCODE_ARITY::THREE_SOURCES;
    return opcode == VEC4_BITFIELD_INSERT ? OPCODE_ARITY::FOUR_SOURCES : OPCODE_ARITY::OTHER;
}

// Covers the SIMD path only: ADD_F32 gives true, VEC4_ADD_F32 gives false.
bool IsIROpcodeInGroupA(IR_OPCODE opcode)
{
    static constexpr COpcodeSet commutative{AND,          OR,
                                            XOR,          ADD_F32,
                                            MUL_F32,      AVG_I32,
                                            AVG_U32,      ADD_I32,
                                            ADD_U32,      ADD_I16,
                                            ADD_U16,      ADD_I8,
                                            ADD_U8,       MUL_I16,
                                            MUL_U16,      MUL_I8,
                                            MUL_U8,       MUL_WIDE_I32,
                                            MUL_WIDE_U32, ADD_CARRY_OUT,
                                            ADD_CARRY_IN, Run(MAX_F32, ADD_ADDRESS_I32),
                                            ADD_F64,      MUL_F64,
                                            MIN_F64,      MAX_F64,
                                            SELECT_F64,   ADD_I64,
                                            MAX_I64,      MIN_I64,
                                            ADD_U64,      MAX_U64,
                                            MIN_U64,      AND_I64,
                                            OR_I64,       XOR_I64};
    return commutative.Contains(opcode);
}

bool IsIROpcodeInGroupB(IR_OPCODE opcode)
{
    // Holds the same opcodes as the rows with the ADDITION trait, so a new addition needs both
    // places. ADD_ADDRESS_I32, ADD_F16X2 and the vec4 adds of an immediate are in neither.
    static constexpr COpcodeSet additions{
        VEC4_ADD_F32, VEC4_ADD_I32, VEC4_ADD_F64, VEC4_ADD_CARRY_U32, ADD_F32,      ADD_I32, ADD_U32,       ADD_I16,
        ADD_U16,      ADD_I8,       ADD_U8,       ADD_CARRY_OUT,      ADD_CARRY_IN, ADD_F64, ADD_CARRY_U32, VEC4_ADD_I64,
        VEC4_ADD_U64, ADD_I64,      ADD_U64};
    return additions.Contains(opcode);
}

bool IsIROpcodeInGroupD(IR_OPCODE opcode)
{
    // Matches the rows with the MULTIPLICATION trait. Multiply-adds such as MAD_F32 are not
    // members.
    static constexpr COpcodeSet multiplications{VEC4_MUL_F32, VEC4_MUL_WIDE_I32, VEC4_MUL_WIDE_U32, VEC4_MUL_F64,
                                                MUL_F32,      MUL_I16,           MUL_U16,           MUL_I8,
                                                MUL_U8,       MUL_WIDE_I32,      MUL_WIDE_U32,      MUL_F64};
    return multiplications.Contains(opcode);
}

bool IsMathOpcode(IR_OPCODE opcode)
{
    static constexpr COpcodeSet math{COS_F32, EXP2_F32, LOG2_F32, RCP_F32, RSQ_F32, SIN_F32, SQRT_F32,
                                     POW_F32, DIV_I32,  REM_I32,  DIV_U32, REM_U32, DIV_F32};
    return math.Contains(opcode);
}

bool IsVec4MathOpcode(IR_OPCODE opcode)
{
    static constexpr COpcodeSet math{VEC4_COS_F32, VEC4_EXP2_F32, VEC4_LOG2_F32,   VEC4_RCP_F32, VEC4_RSQ_F32,
                                     VEC4_SIN_F32, VEC4_SQRT_F32, VEC4_POW_F32,    VEC4_DIV_I32, VEC4_REM_I32,
                                     VEC4_DIV_U32, VEC4_REM_U32,  VEC4_SINCOS_F32, VEC4_DIV_F32};
    return math.Contains(opcode);
}

bool IsComputeAtomicOpcode(IR_OPCODE opcode)
{
    // The 64-bit address group is split in two to step over COMPUTE_ATOMIC_INC_ADDR64, whose row
    // has no COMPUTE_ATOMIC trait either. The last run mixes both address widths, from the 32-bit
    // minimum to the 64-bit compare-exchange on floats.
    static constexpr COpcodeSet atomics{
        Run(COMPUTE_ATOMIC_ADD, COMPUTE_ATOMIC_CMP_EXCHANGE), Run(COMPUTE_ATOMIC_ADD_ADDR32, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32),
        COMPUTE_ATOMIC_ADD_ADDR64, Run(COMPUTE_ATOMIC_SUB_ADDR64, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64),
        Run(COMPUTE_ATOMIC_MIN_ADDR32_F32, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32)};
    return atomics.Contains(opcode);
}

} // namespace TARN
