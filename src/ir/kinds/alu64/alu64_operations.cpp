/*
 * Maps an opcode to the record that layout, lowering and access reports work from. The switch in
 * GetAlu64Operation covers the arithmetic, logic, select and macro opcodes, and the rest go to
 * GetConversion, which builds the record from the general ALU type table. An opcode that neither
 * knows comes back with form NONE, which the instruction class takes as a sign to use its base
 * class.
 */
#include "ir/kinds/alu64/alu64_operations.h"

#include "ir/kinds/alu/alu_opcodes.h"
#include "ir/lowering/native_codes.h"
#include "ir/opcode_table.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

SAlu64Operation GetConversion(IR_OPCODE opcode)
{
    if (!HasOpcodeTrait(opcode, IR_KIND::ALU, SIROpcodeRow::CONVERSION_64))
        return {};
    const SAluTypes types = GetAluTypes(opcode);
    const NATIVE_TYPE result = DataTypeToHardwareType(types.destination);
    // Only the result decides the form, so a conversion between two 64-bit types counts as
    // CONVERT_TO_64.
    return {Is64BitType(result) ? ALU64_FORM::CONVERT_TO_64 : ALU64_FORM::CONVERT_FROM_64, 1, NATIVE_OPCODE::MOVE, result,
            DataTypeToHardwareType(types.source)};
}

SAlu64Operation Minimum(NATIVE_TYPE type)
{
    // The select keeps its first source where the condition holds: of 3 and 7, 3 is less and is
    // taken, and of 7 and 3 the second is.
    return {ALU64_FORM::LANEWISE, 2, NATIVE_OPCODE::SELECT, type, type, CONDITIONAL_MODIFIER::LESS};
}

SAlu64Operation Maximum(NATIVE_TYPE type)
{
    return {ALU64_FORM::LANEWISE, 2, NATIVE_OPCODE::SELECT, type, type, CONDITIONAL_MODIFIER::GREATER_EQUAL};
}

} // namespace

NATIVE_TYPE SAlu64Operation::IntermediateType() const
{
    // The side that isn't 64 bits wide sets the intermediate type. Its signedness is kept, so W
    // passes through D and UB through UD.
    const NATIVE_TYPE narrow = form == ALU64_FORM::CONVERT_TO_64 ? sourceType : resultType;
    if (narrow == F)
        return F;
    return narrow == D || narrow == W || narrow == B ? D : UD;
}

// The result is 64 bits wide so that its sign is reliable for unsigned types too: 0x80 is -128 as
// B but 128 as UB, and 0x80000000 stays positive as UD. Float bits come back as they are.
int64_t SAlu64Operation::ExtendSource(uint32_t bits) const
{
    switch (sourceType)
    {
    case B: return static_cast<int8_t>(bits);
    case UB: return static_cast<uint8_t>(bits);
    case W: return static_cast<int16_t>(bits);
    case UW: return static_cast<uint16_t>(bits);
    case D: return static_cast<int32_t>(bits);
    default: return bits;
    }
}

SAlu64Operation GetAlu64Operation(IR_OPCODE opcode)
{
    using enum ALU64_FORM;
    using enum NATIVE_OPCODE;
    switch (opcode)
    {
    // A record without a source type takes the result type, by the default in the struct.
    case IR_OPCODE::MOV_F64: return {LANEWISE, 1, MOVE, DF};
    case IR_OPCODE::ADD_F64: return {LANEWISE, 2, ADD, DF};
    case IR_OPCODE::MUL_F64: return {LANEWISE, 2, MULTIPLY, DF};
    case IR_OPCODE::MAD_F64: return {THREE_SOURCE, 3, MULTIPLY_ADD, DF};
    case IR_OPCODE::MIN_F64: return Minimum(DF);
    case IR_OPCODE::MAX_F64: return Maximum(DF);
    case IR_OPCODE::SELECT_F64: return {SELECT_BY_FLAG, 2, SELECT, DF};
    case IR_OPCODE::SELECT_NONZERO_F64: return {SELECT_BY_VALUE, 3, SELECT, DF};
    case IR_OPCODE::MOV_IMM_PAIR: return {IMMEDIATE_PAIR, 2, MOVE, UQ};
    case IR_OPCODE::NOT_I64: return {LANEWISE, 1, NOT, UQ};
    case IR_OPCODE::MOV_I64: return {LANEWISE, 1, MOVE, Q};
    case IR_OPCODE::SELECT_NONZERO_I64: return {SELECT_BY_VALUE, 3, SELECT, Q};
    case IR_OPCODE::ADD_I64: return {LANEWISE, 2, ADD, Q};
    case IR_OPCODE::MAX_I64: return Maximum(Q);
    case IR_OPCODE::MIN_I64: return Minimum(Q);
    // Both share one record, so EmitChunked has to look at the opcode again to negate the second
    // source of a subtraction.
    case IR_OPCODE::ADD_U64:
    case IR_OPCODE::SUB_U64: return {LANEWISE, 2, ADD, UQ};
    case IR_OPCODE::MAX_U64: return Maximum(UQ);
    case IR_OPCODE::MIN_U64: return Minimum(UQ);
    case IR_OPCODE::AND_I64: return {LOGIC, 2, AND, UQ};
    case IR_OPCODE::OR_I64: return {LOGIC, 2, OR, UQ};
    case IR_OPCODE::XOR_I64: return {LOGIC, 2, XOR, UQ};
    case IR_OPCODE::ASR_I64: return {LANEWISE, 2, SHIFT_RIGHT_ARITHMETIC, Q};
    case IR_OPCODE::SHL_I64: return {LANEWISE, 2, SHIFT_LEFT, UQ};
    case IR_OPCODE::SHR_I64: return {LANEWISE, 2, SHIFT_RIGHT, UQ};
    case IR_OPCODE::DIV_MACRO_F64:
    case IR_OPCODE::SQRT_MACRO_F64: return {MACRO, 4, MULTIPLY_ADD_REFINE, DF};
    default: return GetConversion(opcode);
    }
}

bool IsFloat64Opcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::FLOAT_64);
}

} // namespace TARN
