// LoomA's 64-bit float operations on the vec4 path: a register holds two 64-bit values, in xy and in zw. The sources are
// loaded, one 64-bit instruction computes into the destination temporary, and the result is stored.
#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu64_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// The source channels of a result of 32-bit values from 64-bit sources: the first channel of the mask reads the pair xy,
/// the second the pair zw.
SHADER_MASK GetPairMask(SHADER_MASK mask)
{
    // Only the first two set channels count. A mask of y alone gives 0x3, since y is the first one
    // found; x and z give 0x3 | 0xC = 0xF; an empty mask gives 0.
    uint32_t pairs = 0;
    uint32_t found = 0;
    for (uint32_t channel = 0; channel < 4 && found < 2; ++channel)
    {
        if ((static_cast<uint32_t>(mask) >> channel & 1) == 0)
            continue;
        pairs |= found == 0 ? 0x3 : 0xC;
        ++found;
    }
    return static_cast<SHADER_MASK>(pairs);
}

// `source` picks the IL operand whose swizzle, negation and absolute value are applied; `number`
// is the register it was loaded into. The modifiers take effect as the instruction reads the
// register, so the load must come first.
SIROperand SourceOf(const CShaderInstruction& il, uint32_t source, uint32_t number)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    SIROperand operand = SIROperand::MakeSource(number);
    operand.SetSwizzle(static_cast<uint8_t>(token.swizzle));
    operand.SetNegated(token.negate != 0);
    operand.SetAbsolute(token.absolute != 0);
    return operand;
}

} // namespace

/// Loads the sources, each followed by the old destination where the write is partial.
ErrorCode CVec4TranslatorLoomA::LoadDoubleSources(const CShaderInstruction& il, uint32_t sources, SHADER_MASK& mask,
                                                  bool isPartial, CIRInstructionList& block)
{
    // One mask is shared by the whole loop and handed on by pointer, so a change made by one load
    // reaches the partial test below, the next load and the caller.
    for (uint32_t source = 0; source < sources; ++source)
    {
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
        if (isPartial || mask != SHADER_MASK::XYZW)
            TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    }
    return ErrorCode::Ok();
}

// Expects the sources already in bank registers 0 to `sources` - 1, as LoadDoubleSources leaves
// them. The instruction must be set up completely before the append, which moves it away.
ErrorCode CVec4TranslatorLoomA::EmitDoubleInstruction(const CShaderInstruction& il, IR_OPCODE opcode, uint32_t sources,
                                                      SHADER_MASK mask, bool takesFlags, bool writesFlag,
                                                      CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    CRefPtr<CIRVec4Alu64Instruction> made;
    TARN_TRY(CreateVec4Alu64Instruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    for (uint32_t source = 0; source < sources; ++source)
        made->Source(source) = SourceOf(il, source, map.GetBankRegister(0, source));
    SIROperand& result = made->Destination(0);
    result.SetRegister(map.GetGridRegister(0, 0));
    // The instruction writes just these channels of the temporary, yet the store below passes
    // XYZW. The others hold what the earlier load of the old destination put there.
    result.SetWriteMask(static_cast<uint32_t>(mask));
    result.SetSaturated(il.GetDestinationRegister(0).saturate != 0);
    if (writesFlag)
        made->FlagDestination().SetRegister(map.GetFlagRegister(0));
    if (takesFlags)
        CopyOpcodeFlags(il, *made);
    TARN_TRY(block.AppendInstruction(std::move(made)));
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

ErrorCode CVec4TranslatorLoomA::TranslateAlu64(const CShaderInstruction& il, IR_OPCODE opcode, uint32_t sources,
                                               CIRInstructionList& block)
{
    // Here the sources are loaded under the write mask itself, so its comparison with XYZW is
    // enough to detect a partial write and false is passed.
    SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
    TARN_TRY(LoadDoubleSources(il, sources, mask, false, block));
    return EmitDoubleInstruction(il, opcode, sources, mask, true, false, block);
}

ErrorCode CVec4TranslatorLoomA::TranslateAlu64WithFlag(const CShaderInstruction& il, CIRInstructionList& block)
{
    SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
    TARN_TRY(LoadDoubleSources(il, 3, mask, false, block));
    // The write mask is read again from the IL, so the result's channels don't depend on what the
    // loads did to `mask`.
    return EmitDoubleInstruction(il, IR_OPCODE::VEC4_SELECT_NONZERO_F64, 3, il.GetDestinationRegister(0).writeMask, false, true,
                                 block);
}

ErrorCode CVec4TranslatorLoomA::TranslateAlu64Narrowing(const CShaderInstruction& il, IR_OPCODE opcode, CIRInstructionList& block)
{
    const SHADER_MASK written = il.GetDestinationRegister(0).writeMask;
    SHADER_MASK pairs = GetPairMask(written);
    // The pair mask can't tell whether the write is partial: writing x and y gives pairs of XYZW,
    // though z and w must be kept. The test therefore uses the written mask.
    TARN_TRY(LoadDoubleSources(il, 1, pairs, written != SHADER_MASK::XYZW, block));
    return EmitDoubleInstruction(il, opcode, 1, written, false, false, block);
}

ErrorCode CVec4TranslatorLoomA::TranslateCompare64(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_COMPARISON condition = il.GetHeader().comparison;
    // The range test relies on the order of the enumerators from GREATER to LESS_EQUAL. It runs
    // before the loads, so a refused comparison adds nothing to the block.
    if (condition < IL_COMPARISON::GREATER || condition > IL_COMPARISON::LESS_EQUAL)
        return TARN_FAIL("a 64-bit comparison without a condition");
    const SHADER_MASK written = il.GetDestinationRegister(0).writeMask;
    SHADER_MASK pairs = GetPairMask(written);
    TARN_TRY(LoadDoubleSources(il, 2, pairs, written != SHADER_MASK::XYZW, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    // The comparison is built here because it needs a condition and another instruction class than
    // EmitDoubleInstruction creates. It writes both the destination temporary and flag register 0.
    CRefPtr<CIRVec4SelectInstructionExt> made;
    TARN_TRY(CreateVec4SelectInstructionExt(made, block.Pool(), GetPlatform(), GetExecutionWidth(), true));
    for (uint32_t source = 0; source < 2; ++source)
        made->Source(source) = SourceOf(il, source, map.GetBankRegister(0, source));
    made->Destination(0).SetRegister(map.GetGridRegister(0, 0));
    made->Destination(0).SetWriteMask(static_cast<uint32_t>(written));
    made->FlagDestination().SetRegister(map.GetFlagRegister(0));
    made->SetCondition(condition);
    TARN_TRY(block.AppendInstruction(std::move(made)));
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

} // namespace TARN
