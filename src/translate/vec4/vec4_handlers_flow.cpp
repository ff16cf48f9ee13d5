// Structured flow on the vec4 path: else and the end of a conditional, loops with their jumps, calls, function entries and
// returns, switch and default, and the emitters that the generation classes' conditionals and loops share. Label numbers
// are the owning stage layer's: it keeps the counter and the label stacks, which the translator reaches by forwarding.
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The register that the function's return address goes through, and its immediate part; where the function has none
/// recorded, "none" and the map's second cached register.
struct SReturnSlot
{
    // An immediate: the sub-register number found in the map, or g_cOnCallStack when the function
    // has no mapped register. AppendCall tells the two cases apart by this value alone.
    CIRSource slot;
    CIRSource address;
};

// Call and Return both come here with a function's number, so the caller and the callee agree on
// where the return address lies as long as the map gives the same answer at both places.
SReturnSlot FindReturnSlot(CVec4Translator& translator, uint32_t function)
{
    CRegisterMap& map = translator.GetRegisterMap();
    uint32_t number = 0;
    uint32_t subRegister = 0;
    if (map.FindMappedRegister(function, number, subRegister))
        return {IRImmediate(subRegister), IRRegister(number)};
    return {IRImmediate(g_cOnCallStack), IRRegister(map.GetCachedRegister2())};
}

// Jumps and loop instructions take the translator's whole execution width, because they act on
// every channel of the dispatch and not on a part of it.
CIRBuilder Flow(const CVec4Translator& translator, CIRInstructionList& block)
{
    return CIRBuilder(block, translator.GetPlatform()).Width(translator.GetExecutionWidth()).Vec4();
}

/// A call instruction with the sources given, the rest as the kind lays them out.
ErrorCode AppendCall(CVec4Translator& translator, IR_OPCODE opcode, uint32_t rows, uint32_t function,
                     std::initializer_list<CIRSource> sources, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> call;
    TARN_TRY(CreateCallInstruction(call, block.Pool(), opcode, translator.GetPlatform(), translator.GetExecutionWidth(), rows,
                                   function));
    // A register source names one register, the save slot's. The call stack grows from its pointer into the registers
    // that follow, which the count that the kind gives its register keeps for it.
    const uint32_t last = static_cast<uint32_t>(sources.size()) - 1;
    // Read from the fresh instruction, before the loops below fill its sources and set their
    // counts. With no sources, as for a function entry, last has wrapped round to the largest
    // value, and the size test keeps it from being used as an index.
    const uint32_t stackCount = sources.size() != 0 ? call->Source(last).RegisterCount() : 0;
    uint32_t slot = 0;
    bool isOnCallStack = false;
    for (const CIRSource& source : sources)
    {
        TARN_TRY(source.Fill(*call, slot));
        const SIROperand& filled = call->Source(slot++);
        isOnCallStack = isOnCallStack || (filled.IsImmediate() && filled.Immediate() == g_cOnCallStack);
    }
    // For a call the sources are label, slot and address, so last is 2: the two immediates are
    // skipped, and the address gets stackCount on the call stack or 1 with a save slot of its own.
    // A return has no label, so its address is source 1.
    for (uint32_t index = 0; index < sources.size(); ++index)
        if (!call->Source(index).IsImmediate())
            call->Source(index).SetRegisterCount(isOnCallStack && index == last ? stackCount : 1);
    return block.AppendInstruction(std::move(call));
}

ErrorCode PopConstruct(CVec4Translator& translator)
{
    // Checked before the pop, so an unmatched end in the IL becomes an error and leaves the stack
    // as it was. The kind of the construct that is popped is not compared with the end that asked
    // for it.
    if (translator.GetConstructKinds().IsEmpty())
        return TARN_FAIL("the end of a construct that is not open");
    translator.GetConstructKinds().Pop();
    return ErrorCode::Ok();
}

ErrorCode OpenLoop(CVec4Translator& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    // The kind is what a later break or continue looks at to choose its first target, so it has to
    // be on the stack before the body is translated. CloseLoop takes it off again.
    TARN_TRY_ALLOC(translator.GetConstructKinds().Push(CONSTRUCT_KIND::LOOP));
    return translator.EmitLoopStart(il.GetIsSinglePassLoop() ? 1 : 0, block);
}

ErrorCode CloseLoop(CVec4Translator& translator, const CShaderInstruction&, CIRInstructionList& block)
{
    TARN_TRY(PopConstruct(translator));
    return translator.EmitLoopEnd(block);
}

ErrorCode Else(CVec4Translator& translator, const CShaderInstruction&, CIRInstructionList& block)
{
    return translator.EmitElse(block);
}

ErrorCode CloseConditional(CVec4Translator& translator, const CShaderInstruction&, CIRInstructionList& block)
{
    TARN_TRY(PopConstruct(translator));
    return translator.EndConditionalBlock(block);
}

ErrorCode Continue(CVec4Translator& translator, const CShaderInstruction&, CIRInstructionList& block)
{
    return translator.EmitJumpToLoopLatch(block);
}

ErrorCode Break(CVec4Translator& translator, const CShaderInstruction&, CIRInstructionList& block)
{
    return translator.EmitJumpToLoopExit(block);
}

ErrorCode Call(CVec4Translator& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    const uint32_t function = il.GetLabel();
    uint32_t label = 0;
    // The IL's function number is not a label number: the translator maps it to one, and
    // EnterFunction asks for the same mapping, so the call's target and the label placed at the
    // function agree.
    TARN_TRY(translator.GetFunctionLabel(function, label));
    const SReturnSlot slot = FindReturnSlot(translator, function);
    return AppendCall(translator, CALL, translator.GetRegisterMap().GetRowCount(), function,
                      {IRImmediate(label), slot.slot, slot.address}, block);
}

ErrorCode EnterFunction(CVec4Translator& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    // The main function is not called, so it gets neither a label nor an entry instruction; Return
    // likewise emits nothing for it.
    if (translator.IsMainFunction())
        return ErrorCode::Ok();
    const uint32_t function = il.GetLabel();
    uint32_t label = 0;
    TARN_TRY(translator.GetFunctionLabel(function, label));
    // The label goes ahead of the entry instruction, so that a call, which names the label,
    // arrives at the entry and runs it.
    TARN_TRY(translator.EmitLabel(label, block));
    return AppendCall(translator, SUBROUTINE_ENTRY, translator.GetRegisterMap().GetRowCount(), function, {}, block);
}

ErrorCode Return(CVec4Translator& translator, const CShaderInstruction&, CIRInstructionList& block)
{
    if (translator.IsMainFunction())
        return ErrorCode::Ok();
    // A return carries no function number that is used here, so the function being translated
    // supplies it; its save slot is the one that the calls to it fill.
    const uint32_t function = translator.GetCurrentFunctionId();
    const SReturnSlot slot = FindReturnSlot(translator, function);
    return AppendCall(translator, RETURN, translator.GetRegisterMap().GetRowCount(), function, {slot.slot, slot.address}, block);
}

struct SFlowRow
{
    IL_OPCODE il;
    ErrorCode (*translate)(CVec4Translator&, const CShaderInstruction&, CIRInstructionList&);
};

// LOOP and DO share one opener, and END_LOOP closes both. An opcode without a row is refused by
// TranslateFlowControl.
constexpr SFlowRow g_cFlowRows[] = {
    {IL_OPCODE::ELSE, &Else},          {IL_OPCODE::END_IF, &CloseConditional}, {IL_OPCODE::LOOP, &OpenLoop},
    {IL_OPCODE::END_LOOP, &CloseLoop}, {IL_OPCODE::CONTINUE, &Continue},       {IL_OPCODE::BREAK, &Break},
    {IL_OPCODE::CALL, &Call},          {IL_OPCODE::LABEL, &EnterFunction},     {IL_OPCODE::RETURN, &Return},
    {IL_OPCODE::DO, &OpenLoop},
};

} // namespace

// ---- The owner's label stacks

ErrorCode CVec4Translator::PushBranchLabel()
{
    // Without an owner there is no counter to number a label from, so pushes and pops fail, while
    // the getter below answers 0.
    return m_owner ? m_owner->PushBranchLabel() : TARN_FAIL("no stage layer keeps the branch labels");
}

ErrorCode CVec4Translator::PopBranchLabel()
{
    return m_owner ? m_owner->PopBranchLabel() : TARN_FAIL("no stage layer keeps the branch labels");
}

ErrorCode CVec4Translator::PushExitLabel()
{
    return m_owner ? m_owner->PushExitLabel() : TARN_FAIL("no stage layer keeps the exit labels");
}

ErrorCode CVec4Translator::PopExitLabel()
{
    return m_owner ? m_owner->PopExitLabel() : TARN_FAIL("no stage layer keeps the exit labels");
}

uint32_t CVec4Translator::GetBranchLabel() const
{
    return m_owner ? m_owner->GetBranchLabel() : 0;
}

bool CVec4Translator::IsBranchLabelStackEmpty() const
{
    return m_owner && m_owner->IsBranchLabelStackEmpty();
}

// ---- Handlers

ErrorCode CVec4Translator::TranslateFlowControl(const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto row = std::ranges::find(g_cFlowRows, il.GetOpcode(), &SFlowRow::il);
    if (row == std::end(g_cFlowRows))
        return TARN_FAIL("not a structured flow opcode of the level");
    return row->translate(*this, il, block);
}

ErrorCode CVec4Translator::TranslateSwitch(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::SWITCH)
        return TARN_FAIL("not a switch");
    // A switch counts as a conditional here, so a continue inside it goes first to the switch's
    // branch label and only then on to the latch of the loop around it.
    TARN_TRY_ALLOC(m_constructKinds.Push(CONSTRUCT_KIND::CONDITIONAL));
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSource(0, SHADER_MASK::XYZW));
    CRefPtr<CSwitchRecord> record;
    TARN_TRY(CreateSwitchRecord(record));
    // The stack and the local pointer share one record, so the registers stored in it below are
    // seen by whoever later asks for the current switch.
    TARN_TRY_ALLOC(m_switchRecords.Push(record));

    // The cases compare a copy of the selector, which takes the rows of a value; the condition register holds 1 until a
    // case is taken.
    record->selectorRegisters[0] = m_vec4RegisterMap->NewRegisters(scope.MapRows());
    TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .rows = scope.MapRows(), .copiesOpcodeFlags = false},
                             {IRRegister(record->selectorRegisters[0]).Channels(g_cAllChannels).Typed(IR_TYPE::I32)},
                             {scope.ILSource(0)}));
    TARN_TRY(PushBranchLabel());
    // With an exit label of its own on top, a break inside the switch leaves the switch and not
    // the loop around it.
    TARN_TRY(PushExitLabel());
    record->activeFlagRegisters[0] = m_vec4RegisterMap->NewRegister();
    return scope.Operation({.opcode = VEC4_MOV, .copiesOpcodeFlags = false}, {IRRegister(record->activeFlagRegisters[0])},
                           {IRImmediate(1u)});
}

ErrorCode CVec4Translator::TranslateSwitchDefault(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::DEFAULT)
        return TARN_FAIL("not a default");
    CRefPtr<CSwitchRecord> record;
    TARN_TRY(GetCurrentSwitchRecord(record));
    record->hasDefault = true;
    record->hasSeenDefault = true;
    record->isFirstCase = false;
    // The index of the last instruction ahead of the default. EmitCaseSkip compares it with the
    // block's end to see whether the default has emitted anything yet.
    record->defaultPosition = block.Size() - 1;
    return ErrorCode::Ok();
}

ErrorCode CVec4Translator::GetCurrentSwitchRecord(CRefPtr<CSwitchRecord>& record) const
{
    if (m_switchRecords.IsEmpty())
        return TARN_FAIL("no switch is open");
    record = m_switchRecords.Top();
    return ErrorCode::Ok();
}

// Emits the jump by which a body that falls through passes over the next case's test. The label is
// handed back without being appended: the caller must place it behind the test. A null label with
// a successful result means that no jump was needed.
ErrorCode CVec4Translator::EmitCaseSkip(CRefPtr<CIRLabelInstruction>& label, CIRInstructionList& block)
{
    label.Reset();
    CRefPtr<CSwitchRecord> record;
    TARN_TRY(GetCurrentSwitchRecord(record));
    bool isNeeded = false;
    if (!record->isFirstCase)
    {
        const CIRInstruction* last = block.Last();
        const bool endsInJump = last && HasOpcodeTrait(last->Opcode(), IR_KIND::FLOW_CONTROL, SIROpcodeRow::LEAVES_LOOP);
        // If the default was met at 12 instructions, 11 was stored; a size still at 12 means that
        // nothing followed it. The last instruction then belongs to the case before the default,
        // so even a jump there says nothing about the default's own fall-through, and the skip is
        // needed.
        if (record->hasSeenDefault && record->defaultPosition == block.Size() - 1)
            isNeeded = true;
        else
            isNeeded = !endsInJump;
    }
    record->isFirstCase = false;
    if (!isNeeded)
        return ErrorCode::Ok();

    // Push and pop only draw a fresh number from the owner's counter; the stack ends as it began,
    // with the switch's own label on top.
    TARN_TRY(PushBranchLabel());
    const uint32_t skip = GetBranchLabel();
    TARN_TRY(PopBranchLabel());
    TARN_TRY(Flow(*this, block).Break(skip, skip));
    CRefPtr<CIRLabelInstruction> made;
    TARN_TRY(CreateLabelInstruction(made, block.Pool(), GetPlatform()));
    made->SetLabelId(skip);
    label = std::move(made);
    return ErrorCode::Ok();
}

// ---- Emitters

ErrorCode CVec4Translator::EmitElse(CIRInstructionList& block)
{
    // Read before the pop takes it away. If 7 is on top and the next number is 8, the else names
    // 8, label 7 is placed right behind the else, and 8 stays on the stack for the end of the
    // conditional.
    const uint32_t end = GetBranchLabel();
    TARN_TRY(PopBranchLabel());
    TARN_TRY(PushBranchLabel());
    TARN_TRY(Flow(*this, block).Else(GetBranchLabel()));
    return EmitLabel(end, block);
}

ErrorCode CVec4Translator::EmitLoopStart(uint8_t attributes, CIRInstructionList& block)
{
    // The loop is translated as any other; its begin keeps the IL's single-pass mark.
    TARN_TRY(PushLoopLabels());
    TARN_TRY(PushBranchLabel());
    CRefPtr<CIRLoopInstruction> loop;
    // The builder hands back the loop it appended, so that the mark can be set on the instruction
    // already in the block.
    TARN_TRY(Flow(*this, block).Loop(&loop));
    loop->SetSinglePass(attributes != 0);
    // The head label lies behind the loop's begin, so the jump back from the loop's end does not
    // run the begin again.
    return EmitLabel(GetLoopHeadLabel(), block);
}

ErrorCode CVec4Translator::EmitLoopEnd(CIRInstructionList& block)
{
    // The order matters: the branch label and the latch come ahead of the end, so channels that
    // continued are joined again before the jump back, and the exit comes after it. The labels are
    // popped last because each is read from its stack.
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    TARN_TRY(EmitLabel(GetLoopLatchLabel(), block));
    TARN_TRY(Flow(*this, block).EndLoop(GetLoopHeadLabel()));
    TARN_TRY(EmitLabel(GetExitLabel(), block));
    TARN_TRY(PopBranchLabel());
    return PopLoopLabels();
}

ErrorCode CVec4Translator::EmitJumpToLoopLatch(CIRInstructionList& block)
{
    // Inside a switch or a conditional the jump first leaves that construct.
    const bool isInLoop = m_constructKinds.Top() != CONSTRUCT_KIND::CONDITIONAL;
    // The first target is where the channels stop next, the second where they finally go. With
    // latch 4 and a conditional's label 9, a continue inside the conditional names 9 and 4;
    // directly in the loop it names 4 twice.
    return Flow(*this, block).Continue(isInLoop ? GetLoopLatchLabel() : GetBranchLabel(), GetLoopLatchLabel());
}

ErrorCode CVec4Translator::EmitJumpToLoopExit(CIRInstructionList& block)
{
    const bool isInLoop = m_constructKinds.Top() != CONSTRUCT_KIND::CONDITIONAL;
    return Flow(*this, block).Break(isInLoop ? GetExitLabel() : GetBranchLabel(), GetExitLabel());
}

ErrorCode CVec4Translator::EmitJumpToBranchLabel(CIRInstructionList& block, uint32_t label, bool usesExit)
{
    // The label argument counts only when usesExit is false; otherwise the innermost exit label
    // replaces it.
    return Flow(*this, block).Break(GetBranchLabel(), usesExit ? GetExitLabel() : label);
}

ErrorCode CVec4Translator::EmitConditionalJumpToExit(CIRInstructionList& block, uint32_t flag)
{
    return Flow(*this, block).Predicate(IRFlag(flag)).Break(GetExitLabel(), GetExitLabel());
}

bool CVec4Translator::IsLoopExitLabel(uint32_t label) const
{
    // Compares with the innermost exit label only, which inside a switch is the switch's; the exit
    // of an outer loop gives false.
    return label == GetExitLabel();
}

ErrorCode CVec4Translator::EmitLabelWithNop(uint32_t label, CIRInstructionList& block, bool suppressesNop)
{
    TARN_TRY(EmitLabel(label, block));
    // The nop is added only on platforms with the workaround, and a caller can leave it out even
    // there.
    if (suppressesNop || !GetWorkarounds().Has(WORKAROUND::NOP_AFTER_LABEL))
        return ErrorCode::Ok();
    return CIRBuilder(block, GetPlatform()).Nop();
}

} // namespace TARN
