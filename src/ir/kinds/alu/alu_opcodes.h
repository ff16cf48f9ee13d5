// What the opcode alone says about an instruction of the SIMD ALU, for every class of the kind.
#pragma once

#include "ir/data_types.h"
#include "ir/opcode_groups.h"

namespace TARN
{

struct SAluTypes
{
    IR_TYPE source = IR_TYPE::F32;
    IR_TYPE destination = IR_TYPE::UNTYPED;
};

/// MOV and SELECT are untyped here: they take the type that their destination is given.
SAluTypes GetAluTypes(IR_OPCODE opcode);

/// A conversion between types of at most 32 bits, other than half floats.
constexpr bool IsConversionOpcode(IR_OPCODE opcode)
{
    return opcode >= IR_OPCODE::F32_TO_I32 && opcode <= IR_OPCODE::U8_TO_U16;
}

/// Without a carry input.
inline bool IsIntegerAddOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::INTEGER_ADDITION);
}

constexpr bool IsNarrowMultiplyOpcode(IR_OPCODE opcode)
{
    return opcode >= IR_OPCODE::MUL_I16 && opcode <= IR_OPCODE::MUL_U8;
}

constexpr bool IsMaximumOpcode(IR_OPCODE opcode)
{
    return opcode >= IR_OPCODE::MAX_F32 && opcode <= IR_OPCODE::MAX_U8;
}

constexpr bool IsMinMaxOpcode(IR_OPCODE opcode)
{
    return opcode >= IR_OPCODE::MAX_F32 && opcode <= IR_OPCODE::MIN_U8;
}

constexpr bool IsIntegerDivideOpcode(IR_OPCODE opcode)
{
    return opcode >= IR_OPCODE::DIV_I32 && opcode <= IR_OPCODE::REM_U32;
}

} // namespace TARN
