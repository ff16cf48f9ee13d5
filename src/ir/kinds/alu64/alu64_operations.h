// What each opcode of the 64-bit ALU does, in the terms that its layout, its lowering and its access report share.
#pragma once

#include "ir/opcode.h"
#include "native/encoding/field_codes.h"
#include "native/encoding/native_opcode.h"

namespace TARN
{

enum class ALU64_FORM : uint8_t
{
    NONE,            ///< no 64-bit opcode
    LANEWISE,        ///< one native operation on all sources
    LOGIC,           ///< the same, and it may be done one dword at a time
    SELECT_BY_FLAG,  ///< of two sources, by the flag source
    SELECT_BY_VALUE, ///< source 1 where source 0 is not 0, else source 2
    THREE_SOURCE,
    CONVERT_TO_64,   ///< from any size
    CONVERT_FROM_64, ///< to 32 bits or fewer, through destination 1
    IMMEDIATE_PAIR,
    MACRO,
};

struct SAlu64Operation
{
    ALU64_FORM form = ALU64_FORM::NONE;
    uint32_t sources = 0;
    NATIVE_OPCODE opcode = NATIVE_OPCODE::MOVE;
    NATIVE_TYPE resultType = NATIVE_TYPE::DF;
    NATIVE_TYPE sourceType = resultType;
    CONDITIONAL_MODIFIER condition = CONDITIONAL_MODIFIER::NONE;

    bool IsConversion() const { return form == ALU64_FORM::CONVERT_TO_64 || form == ALU64_FORM::CONVERT_FROM_64; }
    bool ConvertsBytes() const { return form == ALU64_FORM::CONVERT_TO_64 && SubregisterUnit(sourceType) == 1; }
    /// The 32-bit type through which a conversion passes.
    NATIVE_TYPE IntermediateType() const;
    /// The integer that an immediate source stands for.
    int64_t ExtendSource(uint32_t bits) const;
};

SAlu64Operation GetAlu64Operation(IR_OPCODE opcode);

/// The opcodes that every generation has.
bool IsFloat64Opcode(IR_OPCODE opcode);

} // namespace TARN
