// The second level's conditionals, SWITCH and DEFAULT. These work straight on the block, outside any emission scope: at the
// translator's SIMD width, with the register map's rows, for the first instance.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "translate/simd/simd_translator_ex.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorEx::NewAluInstruction(CRefPtr<CIRAluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                               uint32_t width, uint32_t rows, bool isPredicated)
{
    return CreateAluInstruction(made, pool, opcode, GetPlatform(), width, rows, isPredicated);
}

// Opens a conditional and leaves its label on the branch stack. EmitElseInBlock swaps that label
// for a new one, and EmitEndIf places and pops it.
ErrorCode CSimdTranslatorEx::EmitIfOnFlagRegister(uint32_t flag, bool isInverted, uint8_t secondByte, CIRInstructionList& block)
{
    // Pushed before the label is read below, so that the IF gets a label of its own and not the
    // enclosing construct's.
    TARN_TRY(PushBranchLabel());
    CSimdRegisterMap& map = GetSimdRegisterMap();
    // The flags of the two instances; any other index reads register 0.
    const uint32_t flagRegister = flag < 2 ? map.GetFlagRegister(0, flag) : 0;
    CRefPtr<CIRLoopInstruction> made;
    const uint32_t label = GetBranchLabel();
    TARN_TRY(Ir(block)
                 .Width(GetSimdWidth())
                 .Rows(map.GetRowCount())
                 .Predicate(IRFlag(flagRegister), isInverted)
                 .If(label, label, &made));
    made->SetGroupPredicate(secondByte != 0);
    return ErrorCode::Ok();
}

// The conditional's own label goes in front of the END_IF, so a jump to it still runs the END_IF.
// For nested labels 5 and 6, the inner end places 6, pops it and aims its END_IF at 5, which the
// outer end places later.
ErrorCode CSimdTranslatorEx::EmitEndIf(CIRInstructionList& block)
{
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    TARN_TRY(PopBranchLabel());
    // The outermost conditional's end jumps to a label of its own, placed right after it.
    const bool pushesLabel = IsBranchLabelStackEmpty();
    if (pushesLabel)
        TARN_TRY(PushBranchLabel());
    TARN_TRY(Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).EndIf(GetBranchLabel()));
    if (!pushesLabel)
        return ErrorCode::Ok();
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    return PopBranchLabel();
}

// Keeps the depth of the label stack: the IF's label is popped and a new one takes its place for
// the ELSE. The old label is placed after the ELSE, so lanes that skipped the first branch land at
// the start of the second.
ErrorCode CSimdTranslatorEx::EmitElseInBlock(CIRInstructionList& block)
{
    const uint32_t ending = GetBranchLabel();
    TARN_TRY(PopBranchLabel());
    TARN_TRY(PushBranchLabel());
    TARN_TRY(Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).Else(GetBranchLabel()));
    return EmitLabel(ending, block);
}

// The pointer is borrowed from the top of the stack and holds no reference of its own, so it must
// not be kept once the record is popped. On failure record is left unchanged.
ErrorCode CSimdTranslatorEx::GetCurrentSwitchRecord(CSwitchRecord*& record)
{
    if (m_switchRecords.IsEmpty())
        return TARN_FAIL("no switch is open");
    record = m_switchRecords.Top().Get();
    return ErrorCode::Ok();
}

// On success the construct kind, the switch record, a branch label and an exit label each remain
// pushed for the rest of the switch.
ErrorCode CSimdTranslatorEx::TranslateSwitch(const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY_ALLOC(m_constructKinds.Push(CONSTRUCT_KIND::CONDITIONAL));
    // The loader applies the selector's swizzle: channel 0 of its registers is the selected channel.
    uint8_t flags = 0;
    TARN_TRY(LoadSourceChannel(flags, il, 0, 0, block));

    CRefPtr<CSwitchRecord> record;
    TARN_TRY(CreateSwitchRecord(record));
    TARN_TRY_ALLOC(m_switchRecords.Push(record));

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t rows = map.GetRowCount();
    // Fresh registers keep the selector for later case tests, because the source-channel registers
    // of operand 0 are shared with the instructions translated in between. The loop stops at the
    // smaller of the row count and the array's size.
    for (uint32_t row = 0; row < rows && row < record->selectorRegisters.size(); ++row)
    {
        record->selectorRegisters[row] = map.NewRegister();
        map.GetSourceChannelRegister(0, 0, 0, row);
    }
    const SShaderSourceRegisterToken& selector = GetSourceToken(il, 0);
    const CIRBuilder ir = Ir(block).Width(GetSimdWidth()).Rows(rows);
    // Names the first register alone and leaves the other rows to the builder's row count. The
    // selector's sign modifiers are applied here, so the saved copy already includes them.
    TARN_TRY(
        ir.Alu(IR_OPCODE::MOV, IRRegister(record->selectorRegisters[0]).Typed(IR_TYPE::I32),
               IRRegister(map.GetSourceChannelRegister(0, 0, 0)).Negated(selector.negate != 0).Absolute(selector.absolute != 0)));

    TARN_TRY(PushBranchLabel());
    TARN_TRY(PushExitLabel());

    // The lanes that still run the switch's code.
    for (uint32_t row = 0; row < rows && row < record->activeFlagRegisters.size(); ++row)
        record->activeFlagRegisters[row] = map.NewRegister();
    // Lanes start at 1, that is, active.
    return ir.Alu(IR_OPCODE::MOV, IRRegister(record->activeFlagRegisters[0]).Typed(IR_TYPE::U32), IRImmediate(1u));
}

// Emits nothing and only marks the place: in a block of 12 instructions the position is 11, the
// last one before the default's code. EmitCaseJump compares against it.
ErrorCode CSimdTranslatorEx::TranslateDefault(const CShaderInstruction&, CIRInstructionList& block)
{
    CSwitchRecord* record = nullptr;
    TARN_TRY(GetCurrentSwitchRecord(record));
    record->hasSeenDefault = true;
    record->isFirstCase = false;
    record->defaultPosition = block.Size() - 1;
    return ErrorCode::Ok();
}

// Hands back null when no jump is needed. Otherwise it emits the jump and returns the label for
// the caller to place at the jump's target.
ErrorCode CSimdTranslatorEx::EmitCaseJump(CRefPtr<CIRLabelInstruction>& label, CIRInstructionList& block)
{
    label = nullptr;
    CSwitchRecord* record = nullptr;
    TARN_TRY(GetCurrentSwitchRecord(record));
    bool needsJump = false;
    if (!record->isFirstCase)
    {
        // Nothing was emitted since the default, so the last instruction belongs to the code
        // before it. Even if that is a BREAK, the default itself falls through into this case and
        // needs the jump.
        if (record->hasSeenDefault && block.Size() - 1 == record->defaultPosition)
            needsJump = true;
        else
        {
            // A case that ends in a break needs no jump over the next case's test.
            const CIRInstruction* last = block.Last();
            needsJump = !last || (last->Opcode() != IR_OPCODE::BREAK && last->Opcode() != IR_OPCODE::BREAK_IF);
        }
    }
    // Cleared before the early return, so that the first case too counts as seen.
    record->isFirstCase = false;
    if (!needsJump)
        return ErrorCode::Ok();

    // Pushed and popped at once just to draw a fresh label number; the enclosing construct's label
    // is back on top afterwards.
    TARN_TRY(PushBranchLabel());
    const uint32_t target = GetBranchLabel();
    TARN_TRY(PopBranchLabel());
    TARN_TRY(Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).Break(target, target));
    CRefPtr<CIRLabelInstruction> made;
    TARN_TRY(CreateLabelInstruction(made, block.Pool(), GetPlatform()));
    made->SetLabelId(target);
    label = made;
    return ErrorCode::Ok();
}

} // namespace TARN
