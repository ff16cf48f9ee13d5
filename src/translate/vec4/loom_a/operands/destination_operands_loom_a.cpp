// The LoomA vec4 destination operands: the old value of an indexed array element, output or patch output loaded into
// the destination temporary, and that temporary stored back.
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include "translate/vec4/loom_a/operands/operands_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// What the load and the store of a destination read of it. An index past the last destination means the first.
struct SDestinationOperand
{
    SDestinationOperand(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t destination)
        : index(destination < il.GetNumDestinations() ? destination : 0), token(il.GetDestinationRegister(index)),
          value(operands.Destination(index)),
          offset(token.hasIndirectOffset ? static_cast<uint32_t>(il.GetDestinationIndirectOffset(index)) : 0u)
    {
    }
    bool IsIndexed() const { return token.hasIndirectRegister || token.hasIndirectOffset; }

    uint32_t index;
    const SShaderDestinationRegisterToken& token;
    uint32_t value; ///< the destination temporary
    uint32_t offset;
};

} // namespace

// ---- Destinations

ErrorCode CVec4TranslatorLoomA::LoadDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                       CIRInstructionList& block)
{
    const CLoomAOperands operands(*this, flags, block);
    const SDestinationOperand target(operands, il, destination);
    const auto& [operand, token, value, offset] = target;
    const bool isIndexed = target.IsIndexed();

    switch (token.type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: {
        if (!isIndexed || !operands.IsArrayInRegisters(token.number))
            return CVec4Translator::LoadDestinationOperand(flags, il, operand, block);
        const uint32_t base = operands.ArrayBase(token.number);
        if (!token.hasIndirectRegister)
            return operands.Copy(value, base + offset);
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
        TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
        TARN_TRY(operands.ConvertIndex(value, index));
        return operands.AccessRun(VEC4_ARRAY_READ, base, operands.ArrayLength(token.number), {value},
                                  {IRRegister(base), IRRegister(value).Channels(0), IRImmediate(offset)});
    }
    case IL_REGISTER_TYPE::UAV: {
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
        TARN_TRY(operands.Translator().LoadOperandToTemp(flags, 0, index, 0, block));
        TARN_TRY(operands.PrepareResourceIndex(index, 0, true));
        if (token.hasIndirectOffset)
            return operands.Vec4(VEC4_ADD_I32, IRRegister(value),
                                 {IRRegister(operands.Work(0)).Typed(IR_TYPE::F32), IRImmediate(offset)}, 8);
        return operands.Copy(value, operands.Work(0), 1);
    }
    case IL_REGISTER_TYPE::OUTPUT: {
        if (!token.hasIndirectRegister)
            return operands.Copy(value, GetVec4RegisterMap().GetThirdTableRegister(token.number + offset));
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
        TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
        TARN_TRY(operands.RemapOutputIndex(value, index, token.number + offset));
        CWordArray run;
        TARN_TRY(operands.IndexedOutputs(run));
        return operands.AccessRun(VEC4_ARRAY_READ, run.Span(), {value},
                                  {IRRegister(run.Size() ? run[0] : 0), IRRegister(value).Channels(0), IRImmediate(0u)});
    }
    case IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT:
        return AccessPatchOutput(operands, token, token.number + offset,
                                 token.hasIndirectRegister ? &il.GetDestinationIndirectRegister(operand) : nullptr,
                                 il.GetDestinationIndirectRegisterOffset(operand), operand, true, block);
    default: return CVec4Translator::LoadDestinationOperand(flags, il, operand, block);
    }
}

ErrorCode CVec4TranslatorLoomA::TranslateDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                            CIRInstructionList& block, SHADER_MASK writeMask)
{
    const CLoomAOperands operands(*this, flags, block);
    const SDestinationOperand target(operands, il, destination);
    const auto& [operand, token, value, offset] = target;
    const bool isIndexed = target.IsIndexed();

    switch (token.type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: {
        if (!isIndexed || !operands.IsArrayInRegisters(token.number))
            return CVec4Translator::TranslateDestinationOperand(flags, il, operand, block, writeMask);
        // The whole element is written: a partial write loaded the element's old value first.
        const uint32_t base = operands.ArrayBase(token.number);
        if (!token.hasIndirectRegister)
            return operands.Copy(base + offset, value);
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
        const uint32_t scaled = operands.Source(0);
        TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
        TARN_TRY(operands.ConvertIndex(scaled, index));
        return operands.AccessRun(VEC4_ARRAY_WRITE, base, operands.ArrayLength(token.number), {base, operands.Source(1)},
                                  {IRRegister(base), IRRegister(scaled).Channels(0), IRRegister(value), IRImmediate(offset)});
    }
    case IL_REGISTER_TYPE::OUTPUT: {
        if (token.hasIndirectRegister)
        {
            const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
            const uint32_t remapped = operands.Source(0);
            TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
            TARN_TRY(operands.RemapOutputIndex(remapped, index, token.number + offset));
            CWordArray run;
            TARN_TRY(operands.IndexedOutputs(run));
            const uint32_t first = run.Size() ? run[0] : 0;
            return operands.AccessRun(VEC4_ARRAY_WRITE, run.Span(), {first, operands.Source(1)},
                                      {IRRegister(first), IRRegister(remapped).Channels(0), IRRegister(value), IRImmediate(0u)});
        }
        const uint32_t output = GetVec4RegisterMap().GetThirdTableRegister(token.number + offset);
        if (writeMask == SHADER_MASK::XYZW)
            return operands.Copy(output, value);
        return operands.Vec4(VEC4_MOV, IRRegister(output).Typed(IR_TYPE::F32).Channels(static_cast<uint8_t>(writeMask)),
                             {IRRegister(value)});
    }
    case IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT: {
        CInstructionTranslator* owner = nullptr;
        TARN_TRY(GetStageOwner(operands, owner));
        if (token.hasIndirectRegister)
        {
            // The hull stage finds a relative index in operand register 0.
            const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
            TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
            TARN_TRY(operands.ConvertIndex(operands.Source(0), index));
        }
        return owner->WritePatchOutput(token.number + offset, token.hasIndirectRegister, static_cast<uint8_t>(token.writeMask),
                                       operand, flags, block);
    }
    default: return CVec4Translator::TranslateDestinationOperand(flags, il, operand, block, writeMask);
    }
}

} // namespace TARN
