// The conditional blocks of the LoomA vec4 class and its plain instructions. A block is opened by an IF on flag register
// 0 and closed by an END_IF; its two labels come from the stage layer's branch-label stack. The IF jumps to the label
// pushed second and continues at the first; both are placed where the block closes.
#include "ir/builder.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

namespace TARN
{

ErrorCode CVec4TranslatorLoomA::BeginConditionalBlock(SShaderSwizzle swizzle, bool isInverted, CIRInstructionList& block)
{
    TARN_TRY(PushBranchLabel());
    const uint32_t continuation = GetBranchLabel();
    TARN_TRY(PushBranchLabel());
    CRefPtr<CIRLoopInstruction> made;
    TARN_TRY(CIRBuilder(block, GetPlatform())
                 .Width(GetExecutionWidth())
                 .Vec4()
                 .Predicate(IRFlag(GetVec4RegisterMap().GetFlagRegister(0)), isInverted)
                 .If(GetBranchLabel(), continuation, &made));
    made->FlagSource().SetSwizzle(swizzle.value);
    return ErrorCode::Ok();
}

ErrorCode CVec4TranslatorLoomA::EndConditionalBlock(CIRInstructionList& block)
{
    for (uint32_t label = 0; label < 2; ++label)
    {
        TARN_TRY(EmitLabel(GetBranchLabel(), block));
        TARN_TRY(PopBranchLabel());
    }
    // Outside any other block the END_IF gets a label of its own, placed right after it.
    const bool isOutermost = IsBranchLabelStackEmpty();
    if (isOutermost)
        TARN_TRY(PushBranchLabel());
    TARN_TRY(CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Vec4().EndIf(GetBranchLabel()));
    if (!isOutermost)
        return ErrorCode::Ok();
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    return PopBranchLabel();
}

ErrorCode CVec4TranslatorLoomA::BeginConditionalBlockOnCompare(IR_OPCODE opcode, IL_COMPARISON comparison, SShaderSwizzle swizzle,
                                                               uint32_t number, uint32_t immediate, CIRInstructionList& block)
{
    CRefPtr<CIRVec4SelectInstruction> compare;
    TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    TARN_TRY(CIRSource(IRRegister(number).Channels(swizzle.value)).Fill(*compare, 0));
    TARN_TRY(CIRSource(IRImmediate(immediate)).Fill(*compare, 1));
    compare->SetFlagDestinationRegister(GetVec4RegisterMap().GetFlagRegister(0));
    if (comparison != IL_COMPARISON::NONE)
        compare->SetCondition(comparison);
    TARN_TRY(block.AppendInstruction(std::move(compare)));
    return BeginConditionalBlock(swizzle, false, block);
}

ErrorCode CVec4TranslatorLoomA::BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON comparison, SShaderSwizzle swizzle,
                                                                       uint32_t number, uint32_t immediate,
                                                                       CIRInstructionList& block)
{
    return BeginConditionalBlockOnCompare(IR_OPCODE::VEC4_CMP_U32, comparison, swizzle, number, immediate, block);
}

ErrorCode CVec4TranslatorLoomA::BeginConditionalBlockOnSignedCompare(IL_COMPARISON comparison, SShaderSwizzle swizzle,
                                                                     uint32_t number, uint32_t immediate,
                                                                     CIRInstructionList& block)
{
    return BeginConditionalBlockOnCompare(IR_OPCODE::VEC4_CMP_I32, comparison, swizzle, number, immediate, block);
}

ErrorCode CVec4TranslatorLoomA::EmitPlainInstruction(IR_OPCODE opcode, CIRInstructionList& block)
{
    CIRDataMovementRef made;
    TARN_TRY(CreateDataMovementInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(),
                                           GetVec4RegisterMap().GetRowCount(), false));
    return block.AppendInstruction(std::move(made));
}

} // namespace TARN
