// What the opcode alone says about an instruction of the vec4 ALU, for every class of the kind.
#pragma once

#include "ir/data_types.h"
#include "ir/opcode_table.h"
#include "native/encoding/field_codes.h"
#include "native/encoding/native_opcode.h"

namespace TARN
{

struct SVec4Operation
{
    IR_OPCODE opcode = IR_OPCODE::NONE;
    uint8_t sources = 0;
    /// VEC4_MOV and VEC4_SELECT are untyped here: they take the type that their destination is given.
    IR_TYPE sourceType = IR_TYPE::F32;
    IR_TYPE resultType = IR_TYPE::UNTYPED;
    /// The instruction that does the work; NOP where it takes a sequence.
    NATIVE_OPCODE native = NATIVE_OPCODE::NOP;
    /// The SIMD opcode that folds constants in the same way.
    IR_OPCODE foldsLike = IR_OPCODE::NONE;
    MATH_FUNCTION function = {};
};

/// An operation without sources for an opcode of another kind.
const SVec4Operation& GetVec4Operation(IR_OPCODE opcode);

/// From bytes or words. These run in align1, which has neither swizzles nor write masks.
inline bool IsVec4WideningOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, IR_KIND::VEC4_ALU, SIROpcodeRow::VEC4_WIDENING);
}

inline bool IsVec4WideMultiplyOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, IR_KIND::VEC4_ALU, SIROpcodeRow::WIDE_MULTIPLICATION);
}

constexpr bool IsVec4IntegerMadOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::VEC4_MAD_I32 || opcode == IR_OPCODE::VEC4_MAD_U32;
}

constexpr bool IsVec4CarryOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::VEC4_ADD_CARRY_U32 || opcode == IR_OPCODE::VEC4_SUB_BORROW_U32;
}

constexpr bool IsVec4SelectOpcode(IR_OPCODE opcode)
{
    return opcode == IR_OPCODE::VEC4_SELECT || opcode == IR_OPCODE::VEC4_SELECT_PACKED_IMM_F32;
}

inline bool IsVec4MinMaxOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, IR_KIND::VEC4_ALU, SIROpcodeRow::MINIMUM_OR_MAXIMUM);
}

inline bool IsVec4RoundingOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, IR_KIND::VEC4_ALU, SIROpcodeRow::VEC4_ROUNDING);
}

/// The last source is four 8-bit floats.
inline bool HasPackedImmediate(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::PACKED_IMMEDIATE);
}

} // namespace TARN
