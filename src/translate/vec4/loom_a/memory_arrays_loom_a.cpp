// LoomA's loads from and stores to indexed temporary arrays held in memory. An element index becomes a per-lane offset:
// each group of four consecutive elements takes eight slots, the first four for lanes 0 to 3 and the next four for lanes 4
// to 7, so that the two vertices of a thread keep their elements apart.
#include "ir/builder.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using namespace Vec4Tokens;

ErrorCode CVec4TranslatorLoomA::ComputeArrayElementOffset(uint32_t indexRegister, SShaderSwizzle& swizzle,
                                                          uint32_t offsetRegister, SHADER_MASK& writeMask,
                                                          uint32_t scratchRegister, CIRInstructionList& block)
{
    // With q = index >> 2 = 4a + b: offset = 8a + b + (lane & 4).
    const SHADER_MASK mask = writeMask;
    TARN_TRY(
        EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(offsetRegister, mask), Source(indexRegister, swizzle), 2));
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(scratchRegister, mask), Source(offsetRegister), 3));
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHL, Destination(offsetRegister, mask), Source(offsetRegister), 1));
    SShaderSourceRegisterToken within = Source(scratchRegister);
    within.negate = 1;
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_ADD_I32, Destination(offsetRegister, mask), Source(offsetRegister), within, 0));
    TARN_TRY(CIRBuilder(block, GetPlatform())
                 .Width(GetExecutionWidth())
                 .Rows(GetVec4RegisterMap().GetRowCount())
                 .Move(IR_OPCODE::LANE_ID, {IRRegister(scratchRegister).Channels(static_cast<uint8_t>(mask))}, {}));
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(scratchRegister, mask), Source(scratchRegister), 4));
    return EmitAlu(block, IR_OPCODE::VEC4_ADD_I32, Destination(offsetRegister, mask), Source(scratchRegister),
                   Source(offsetRegister), 0);
}

ErrorCode CVec4TranslatorLoomA::TranslateMemoryArrayLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    const uint32_t array = il.GetSourceRegister(1).number;
    SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
    TARN_TRY(TranslateSourceOperand(0, il, 0, &mask, block));
    TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    CVec4OperandLayer layer(*this, 0, block);
    const uint32_t offset = map.GetGridRegister(0, 0);
    const uint32_t element = map.GetPairTableRegister(0, 0);
    mask = il.GetDestinationRegister(0).writeMask;
    SShaderSwizzle swizzle = il.GetSourceRegister(0).Swizzle();
    TARN_TRY(ComputeArrayElementOffset(map.GetBankRegister(0, 0), swizzle, offset, mask, element, block));
    const CIRBuilder ir = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(map.GetRowCount());
    TARN_TRY(ir.Move(IR_OPCODE::LOAD_STATELESS_PER_LANE, {IRRegister(element)},
                     {IRRegister(map.GetCachedRegister1()), IRRegister(offset), IRImmediate(layer.ArrayBase(array))}));
    TARN_TRY(ir.Rows(1).Vec4Alu(
        IR_OPCODE::VEC4_MOV,
        IRRegister(offset).Channels(static_cast<uint8_t>(il.GetDestinationRegister(0).writeMask)).Typed(IR_TYPE::F32),
        {IRRegister(element)}));
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

ErrorCode CVec4TranslatorLoomA::TranslateMemoryArrayStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    const uint32_t array = destination.number;
    const uint32_t sources = GetOpcodeSourceCount(il.GetOpcode());
    for (uint32_t source = 0; source < sources; ++source)
    {
        SHADER_MASK mask = destination.writeMask;
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
    }

    CVec4RegisterMap& map = GetVec4RegisterMap();
    CVec4OperandLayer layer(*this, 0, block);
    const uint32_t element = map.GetPairTableRegister(0, 0);
    const uint32_t offset = map.GetPairTableRegister(1, 0);
    SHADER_MASK all = SHADER_MASK::XYZW;
    SShaderSwizzle swizzle = il.GetSourceRegister(0).Swizzle();
    TARN_TRY(ComputeArrayElementOffset(map.GetBankRegister(0, 0), swizzle, offset, all, element, block));
    const CIRBuilder ir = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(map.GetRowCount());
    const uint32_t base = layer.ArrayBase(array);
    // A partial write merges the new channels into the element as it is.
    if (destination.writeMask != SHADER_MASK::XYZW)
        TARN_TRY(ir.Move(IR_OPCODE::LOAD_STATELESS_PER_LANE, {IRRegister(element)},
                         {IRRegister(map.GetCachedRegister1()), IRRegister(offset), IRImmediate(base)}));
    TARN_TRY(EmitTypedMove(block, IR_TYPE::UNTYPED, Destination(element, destination.writeMask),
                           Source(map.GetBankRegister(0, 1), il.GetSourceRegister(1).Swizzle())));
    const ErrorCode written =
        ir.Move(IR_OPCODE::STORE_STATELESS_PER_LANE, {IRRegister(element)},
                {IRRegister(map.GetCachedRegister1()), IRRegister(offset), IRRegister(element), IRImmediate(base)});
    CountIndexedTemporaryWrite();
    return written;
}

} // namespace TARN
