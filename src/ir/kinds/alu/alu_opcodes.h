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
inline bool IsConversionOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::CONVERSION);
}

/// Without a carry input.
inline bool IsIntegerAddOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::INTEGER_ADDITION);
}

inline bool IsNarrowMultiplyOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::NARROW_MULTIPLICATION);
}

inline bool IsMaximumOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, IR_KIND::ALU, SIROpcodeRow::MAXIMUM);
}

inline bool IsMinMaxOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, IR_KIND::ALU, SIROpcodeRow::MINIMUM_OR_MAXIMUM);
}

inline bool IsIntegerDivideOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, IR_KIND::ALU, SIROpcodeRow::INTEGER_DIVISION);
}

} // namespace TARN
