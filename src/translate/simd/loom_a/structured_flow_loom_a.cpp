// Structured flow on the SIMD path, where every invocation is a lane: conditionals, loops, breaks and continues become
// divergent-flow IR that names the labels it jumps to and, when conditional, reads a per-lane flag. The stage layer numbers
// the labels and keeps their stacks. A conditional takes two condition labels, that of its else part (the inner one) and
// that after it (the outer one); a loop takes its head, continue and exit labels and one condition label for the breaks and
// continues of its body. The construct-kind stack tells a break or continue whether the innermost open construct is a
// conditional, whose label is then the next join point, or its loop.
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"

#include <tarn/shader_instruction.h>

#include <bit>
#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// Where a break or continue goes first: the innermost conditional's label, or straight to `loopLabel` of its loop.
uint32_t GetNextJoinLabel(CSimdTranslatorEx& translator, uint32_t loopLabel)
{
    return translator.GetConstructKinds().Top() == CONSTRUCT_KIND::CONDITIONAL ? translator.GetBranchLabel() : loopLabel;
}

ErrorCode PushConstructKind(CSimdTranslatorEx& translator, CONSTRUCT_KIND kind)
{
    return translator.GetConstructKinds().Push(kind) ? ErrorCode::Ok() : ErrorCode::OutOfMemory();
}

} // namespace

CIRBuilder CSimdTranslatorLoomA::FlowIr(CIRInstructionList& block) const
{
    const CEmitScope* scope = GetCurrentScope();
    const uint32_t rows = scope && scope->IsSplit() ? 1 : GetSimdRegisterMap().GetRowCount();
    return Ir(block).Width(GetLaneCount()).Rows(rows);
}

ErrorCode CSimdTranslatorLoomA::EmitEndIf(CIRInstructionList& block)
{
    // The inner label (where the else part ends, or the conditional without one), then the outer one.
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    TARN_TRY(PopBranchLabel());
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    TARN_TRY(PopBranchLabel());

    // The join goes on to the enclosing conditional's label; at the outermost level to a label of its own right after it.
    const bool isOutermost = IsBranchLabelStackEmpty();
    if (isOutermost)
        TARN_TRY(PushBranchLabel());
    TARN_TRY(FlowIr(block).EndIf(GetBranchLabel()));
    if (!isOutermost)
        return ErrorCode::Ok();
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    return PopBranchLabel();
}

ErrorCode CSimdTranslatorLoomA::EmitSubroutineLink(IR_OPCODE opcode, uint32_t key, std::optional<uint32_t> label,
                                                   CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), opcode, GetPlatform(), GetLaneCount(), map.GetRowCount(), key));
    if (opcode != IR_OPCODE::SUBROUTINE_ENTRY)
    {
        // The return address lives at a channel of the register that the map gives the function; without one the call
        // stack in the map's save register holds it. A keyed routine's return without one reads channel 0 of register 0.
        const uint32_t slot = label ? 1 : 0;
        if (label)
            made->SetSourceImmediate(0, *label);
        uint32_t number = 0;
        uint32_t channel = 0;
        const bool isMapped = map.FindMappedRegister(key, number, channel);
        if (!isMapped && opcode != IR_OPCODE::RETURN_ROUTINE)
        {
            channel = g_cOnCallStack;
            number = map.GetCachedRegister2();
        }
        made->SetSourceImmediate(slot, channel);
        made->Source(slot + 1).SetRegister(number);
    }
    return block.AppendInstruction(std::move(made));
}

ErrorCode CSimdTranslatorLoomA::TranslateFlowControl(const CShaderInstruction& il, CIRInstructionList& block)
{
    const CIRBuilder flow = FlowIr(block);
    uint32_t label = 0;
    switch (il.GetOpcode())
    {
    case LABEL:
        if (IsMainFunction())
            return ErrorCode::Ok();
        TARN_TRY(GetFunctionLabel(il.GetLabel(), label));
        TARN_TRY(EmitLabel(label, block));
        return EmitSubroutineLink(IR_OPCODE::SUBROUTINE_ENTRY, il.GetLabel(), {}, block);
    case CALL:
        TARN_TRY(GetFunctionLabel(il.GetLabel(), label));
        return EmitSubroutineLink(IR_OPCODE::CALL, il.GetLabel(), label, block);
    case RETURN:
    case RETURN_ROUTINE:
        if (il.GetOpcode() == RETURN && IsMainFunction())
            return ErrorCode::Ok();
        if (GetStage() == SHADER_TYPE::PIXEL && IsReturnLeftToStage())
            return ErrorCode::Ok();
        return EmitSubroutineLink(il.GetOpcode() == RETURN ? IR_OPCODE::RETURN : IR_OPCODE::RETURN_ROUTINE,
                                  GetCurrentFunctionId(), {}, block);
    case ELSE: {
        const uint32_t elseLabel = GetBranchLabel();
        TARN_TRY(PopBranchLabel());
        TARN_TRY(PushBranchLabel());
        TARN_TRY(flow.Else(GetBranchLabel()));
        return EmitLabel(elseLabel, block);
    }
    case END_IF: (void)GetConstructKinds().Pop(); return EmitEndIf(block);
    case LOOP:
    case DO:
        TARN_TRY(PushConstructKind(*this, CONSTRUCT_KIND::LOOP));
        TARN_TRY(PushLoopLabels());
        TARN_TRY(PushBranchLabel());
        TARN_TRY(flow.Loop());
        return EmitLabel(GetLoopHeadLabel(), block);
    case END_LOOP:
        (void)GetConstructKinds().Pop();
        TARN_TRY(EmitLabel(GetBranchLabel(), block));
        TARN_TRY(EmitLabel(GetLoopLatchLabel(), block));
        TARN_TRY(flow.EndLoop(GetLoopHeadLabel()));
        TARN_TRY(EmitLabel(GetExitLabel(), block));
        TARN_TRY(PopBranchLabel());
        return PopLoopLabels();
    case CONTINUE: return flow.Continue(GetNextJoinLabel(*this, GetLoopLatchLabel()), GetLoopLatchLabel());
    case BREAK: return flow.Break(GetNextJoinLabel(*this, GetExitLabel()), GetExitLabel());
    default: return TARN_FAIL("an unconditional flow opcode");
    }
}

// ---- Conditional flow, inside an emission scope

namespace
{

SOperandRecord LabelSource(uint32_t label)
{
    return SOperandRecord::InitImmediateBits(label);
}

/// Whether the token's zero test takes its construct where source 0 is zero; nothing for a token without a valid test.
std::optional<bool> TestsForZero(const CShaderInstruction& il)
{
    switch (il.GetHeader().zeroTest)
    {
    case IL_ZERO_TEST::ZERO: return true;
    case IL_ZERO_TEST::NON_ZERO: return false;
    default: return std::nullopt;
    }
}

bool ReadsPredicate(const CShaderInstruction& il)
{
    return il.GetSourceRegister(0).type == IL_REGISTER_TYPE::PREDICATE;
}

/// A conditional flow instruction on the flag; with 32 lanes the flags of the two instances are joined first.
ErrorCode EmitFlagFlow(CSimdTranslatorLoomA& translator, CEmitScope& scope, IR_OPCODE opcode, CTemporary& flag, bool isInverted,
                       uint32_t first, uint32_t second)
{
    CTemporary joined(scope, {.components = 1});
    CTemporary* tested = &flag;
    if (translator.GetLaneCount() == 32)
    {
        TARN_TRY(translator.EmitCombineHalves48(COperandRef(joined), SOperandRecord(flag)));
        tested = &joined;
    }
    const CSimdTranslator::SFlowCondition condition{.isInverted = isInverted};
    return translator.EmitConditionalFlow(opcode, &condition, COperandRef(*tested), LabelSource(first), LabelSource(second));
}

/// The flag of a zero test of source 0, channel `channel`: the predicate itself, or a compare of the value with 0.
ErrorCode LoadZeroTestFlag(CSimdTranslatorLoomA& translator, const CShaderInstruction& il, IL_COMPARISON comparison,
                           CTemporary& value, CTemporary& flag)
{
    if (ReadsPredicate(il))
        return translator.LoadSource0ChannelFixed(0, flag, 0);
    TARN_TRY(translator.LoadSourceComponent(0, 0, value));
    const SOperandRecord tested = CSimdTranslator::SourceOf(il, 0, value);
    const SOperandRecord zero = SOperandRecord::InitImmediateBits(0, tested.selector);
    return translator.EmitCompare(IR_OPCODE::CMP_I32, COperandRef(flag), {.comparison = comparison}, tested, zero);
}

/// The end of a loop: its labels, the jump back to its head and the exit label. A counted loop places its continue label
/// before the condition label and gives back its loop labels first.
ErrorCode CloseLoop(CSimdTranslatorLoomA& translator, CEmitScope& scope, bool isCounted, CIRInstructionList& block)
{
    (void)translator.GetConstructKinds().Pop();
    const uint32_t joins[] = {translator.GetBranchLabel(), translator.GetLoopLatchLabel()};
    scope.SetStatus(translator.EmitLabel(joins[isCounted ? 1 : 0], block));
    scope.SetStatus(translator.EmitLabel(joins[isCounted ? 0 : 1], block));
    TARN_TRY(translator.EmitLabelJump(IR_OPCODE::END_LOOP, LabelSource(translator.GetLoopHeadLabel())));
    scope.SetStatus(translator.EmitLabel(translator.GetExitLabel(), block));
    if (isCounted)
    {
        scope.SetStatus(translator.PopLoopLabels());
        scope.SetStatus(translator.PopBranchLabel());
    }
    else
    {
        scope.SetStatus(translator.PopBranchLabel());
        scope.SetStatus(translator.PopLoopLabels());
    }
    return scope.Status();
}

/// The start of a loop with a test: its labels, the loop-start marker and its head label.
ErrorCode OpenTestedLoop(CSimdTranslatorLoomA& translator, CEmitScope& scope, CIRInstructionList& block)
{
    scope.SetStatus(PushConstructKind(translator, CONSTRUCT_KIND::LOOP));
    scope.SetStatus(translator.PushLoopLabels());
    scope.SetStatus(translator.PushBranchLabel());
    TARN_TRY(translator.EmitLoopStart());
    scope.SetStatus(translator.EmitLabel(translator.GetLoopHeadLabel(), block));
    return scope.Status();
}

} // namespace

ErrorCode CSimdTranslatorLoomA::EmitIf(CTemporary& flag, bool isInverted, uint8_t secondByte)
{
    CEmitScope& scope = Scope();
    scope.SetStatus(PushBranchLabel());
    const uint32_t outer = GetBranchLabel();
    scope.SetStatus(PushBranchLabel());
    const uint32_t inner = GetBranchLabel();
    // The second byte would make all lanes take the conditional one way; no caller on this path asks for it, and the flow
    // emitter has no such form.
    scope.UpdateOkBit(secondByte != 0);
    return EmitFlagFlow(*this, scope, IR_OPCODE::IF, flag, isInverted, inner, outer);
}

ErrorCode CSimdTranslatorLoomA::EmitElse()
{
    CEmitScope& scope = Scope();
    const uint32_t elseLabel = GetBranchLabel();
    scope.SetStatus(PopBranchLabel());
    scope.SetStatus(PushBranchLabel());
    TARN_TRY(EmitLabelJump(IR_OPCODE::ELSE, LabelSource(GetBranchLabel())));
    scope.SetStatus(EmitLabel(elseLabel, scope.Block()));
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomA::EmitIfOnFlagRegister(uint32_t flag, bool isInverted, uint8_t secondByte,
                                                     CIRInstructionList& block)
{
    TARN_TRY(PushBranchLabel());
    const uint32_t outer = GetBranchLabel();
    TARN_TRY(PushBranchLabel());
    CSimdRegisterMap& map = GetSimdRegisterMap();
    if (GetLaneCount() == 32)
        TARN_TRY(JoinFlagRegisters(block));
    // An index of 2 or more names no flag register; the conditional then reads register 0.
    const uint32_t number = flag < 2 ? map.GetFlagRegister(0, flag) : 0;
    CRefPtr<CIRLoopInstruction> made;
    TARN_TRY(FlowIr(block).Predicate(IRFlag(number), isInverted).If(GetBranchLabel(), outer, &made));
    made->SetGroupPredicate(secondByte != 0);
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomA::TranslateConditionalFlow(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope, {.components = 1});
    CTemporary flag(scope, {.components = 1});
    const IL_OPCODE opcode = il.GetOpcode();
    const std::optional<bool> testsForZero = TestsForZero(il);
    scope.UpdateOkBit(!testsForZero.has_value());
    const bool isZeroTest = testsForZero.value_or(false);
    const bool readsPredicate = ReadsPredicate(il);

    // The flag holds where the construct is taken: the body of an IF, the lanes that break or continue. UNTIL's flag holds
    // where the loop goes on.
    IL_COMPARISON comparison = IL_COMPARISON::NOT_EQUAL;
    if (opcode == IF)
        comparison = isZeroTest ? IL_COMPARISON::EQUAL : IL_COMPARISON::NOT_EQUAL;
    else if (opcode == UNTIL)
        comparison = isZeroTest ? IL_COMPARISON::NOT_EQUAL : IL_COMPARISON::EQUAL;
    else
        scope.UpdateOkBit(opcode != CONTINUE_IF && opcode != BREAK_IF);

    switch (opcode)
    {
    case IF:
        TARN_TRY(LoadZeroTestFlag(*this, il, comparison, value, flag));
        scope.SetStatus(PushConstructKind(*this, CONSTRUCT_KIND::CONDITIONAL));
        return EmitIf(flag, readsPredicate && isZeroTest, 0);
    case BREAK_IF:
        TARN_TRY(LoadZeroTestFlag(*this, il, comparison, value, flag));
        return EmitFlagFlow(*this, scope, IR_OPCODE::BREAK_IF, flag, isZeroTest, GetNextJoinLabel(*this, GetExitLabel()),
                            GetExitLabel());
    case CONTINUE_IF:
        TARN_TRY(LoadZeroTestFlag(*this, il, comparison, value, flag));
        return EmitFlagFlow(*this, scope, IR_OPCODE::CONTINUE_IF, flag, isZeroTest, GetNextJoinLabel(*this, GetLoopLatchLabel()),
                            GetLoopLatchLabel());
    default: break;
    }

    // UNTIL closes a DO loop: its condition and continue labels, then its test and the loop's end. No continue jumps to
    // the continue label here, since the preparation turns each DO loop with a continue of its own into a LOOP that runs
    // the test at its head; the lanes that take this test are the ones that ran to the end of the body.
    (void)GetConstructKinds().Pop();
    scope.SetStatus(EmitLabel(GetBranchLabel(), block));
    scope.SetStatus(EmitLabel(GetLoopLatchLabel(), block));
    TARN_TRY(LoadZeroTestFlag(*this, il, comparison, value, flag));
    TARN_TRY(EmitFlagFlow(*this, scope, IR_OPCODE::END_LOOP_IF, flag, readsPredicate && !isZeroTest, GetLoopHeadLabel(), 0));
    scope.SetStatus(EmitLabel(GetExitLabel(), block));
    scope.SetStatus(PopBranchLabel());
    scope.SetStatus(PopLoopLabels());
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomA::TranslateCompareFlow(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary left(scope, {.components = 1});
    CTemporary right(scope, {.components = 1});
    CTemporary flag(scope, {.components = 1});
    const IL_OPCODE opcode = il.GetOpcode();
    const bool isBreak = opcode == BREAK_CMP_F32;
    scope.UpdateOkBit(!isBreak && opcode != IF_CMP_F32 && opcode != IF_CMP_I32 && opcode != IF_CMP_U32);
    const IR_OPCODE compare = isBreak ? IR_OPCODE::CMP_F32 : GetIROpcode(opcode);
    TARN_TRY(LoadSourceComponent(0, 0, left));
    TARN_TRY(LoadSourceComponent(1, 0, right));
    TARN_TRY(EmitCompare(compare, COperandRef(flag), {.comparison = il.GetHeader().comparison}, SourceOf(il, 0, left),
                         SourceOf(il, 1, right)));
    if (isBreak)
        return EmitFlagFlow(*this, scope, IR_OPCODE::BREAK_IF, flag, false, GetNextJoinLabel(*this, GetExitLabel()),
                            GetExitLabel());
    scope.SetStatus(PushConstructKind(*this, CONSTRUCT_KIND::CONDITIONAL));
    return EmitIf(flag, false, 0);
}

ErrorCode CSimdTranslatorLoomA::TranslateWhileLoopBegin(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope, {.components = 1});
    CTemporary flag(scope, {.components = 1});
    TARN_TRY(OpenTestedLoop(*this, scope, block));
    const std::optional<bool> testsForZero = TestsForZero(il);
    scope.UpdateOkBit(!testsForZero.has_value());
    const bool isZeroTest = testsForZero.value_or(false);

    // The loop runs while the tested value passes the test: the lanes whose value fails it leave. The channel loader
    // applies the swizzle, so the test reads channel 0.
    const IL_COMPARISON comparison = isZeroTest ? IL_COMPARISON::EQUAL : IL_COMPARISON::NOT_EQUAL;
    TARN_TRY(LoadZeroTestFlag(*this, il, comparison, value, flag));
    const bool isInverted = ReadsPredicate(il) ? !isZeroTest : true;
    return EmitFlagFlow(*this, scope, IR_OPCODE::BREAK_IF, flag, isInverted, GetExitLabel(), GetExitLabel());
}

ErrorCode CSimdTranslatorLoomA::TranslateWhileLoopEnd(const CShaderInstruction& il, const CShaderInstruction& /*opening*/,
                                                      CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    return CloseLoop(*this, scope, false, block);
}

ErrorCode CSimdTranslatorLoomA::TranslateCountedLoopEnd(const CShaderInstruction& il, const CShaderInstruction& /*opening*/,
                                                        CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    return CloseLoop(*this, scope, true, block);
}

ErrorCode CSimdTranslatorLoomA::TranslateCountedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary start(scope, {.components = 1});
    CTemporary step(scope, {.components = 1});
    CTemporary limit(scope, {.components = 1});
    CTemporary counter(scope);
    CTemporary flag(scope, {.components = 1});

    // The counter starts one step before the start value: the step at the loop's head brings it there.
    scope.SetStatus(PushConstructKind(*this, CONSTRUCT_KIND::LOOP));
    TARN_TRY(LoadSourceComponent(0, 0, start));
    TARN_TRY(LoadSourceComponent(2, 0, step));
    TARN_TRY(PrepareDestination(0, counter, nullptr));
    SOperandRecord backwards = SourceOf(il, 2, step);
    backwards.isNegated = !backwards.isNegated;
    TARN_TRY(EmitBinary(IR_OPCODE::ADD_I32, DestinationOf(il, 0, counter), {}, SourceOf(il, 0, start), backwards));
    TARN_TRY(StoreDestination(counter));

    scope.SetStatus(PushLoopLabels());
    scope.SetStatus(PushBranchLabel());
    TARN_TRY(EmitLoopStart());
    scope.SetStatus(EmitLabel(GetLoopHeadLabel(), block));

    counter.Reset();
    TARN_TRY(PrepareDestination(0, counter, nullptr, true));
    TARN_TRY(LoadSourceComponent(1, 0, limit));
    TARN_TRY(LoadSourceComponent(2, 0, step));
    TARN_TRY(EmitBinary(IR_OPCODE::ADD_I32, DestinationOf(il, 0, counter), {}, SOperandRecord(counter), SourceOf(il, 2, step)));
    TARN_TRY(StoreDestination(counter));

    // The lanes whose counter has reached the limit leave. The counter is compared as it is: the start value's modifiers
    // were applied when it was set.
    const uint32_t mask = static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    if (mask == 0)
        return scope.Status();
    const auto channel = static_cast<uint32_t>(std::countr_zero(mask));
    TARN_TRY(EmitCompare(IR_OPCODE::CMP_I32, COperandRef(flag), {.comparison = IL_COMPARISON::LESS},
                         SOperandRecord(&counter, static_cast<uint8_t>(channel * 0x55)), SourceOf(il, 1, limit)));
    return EmitFlagFlow(*this, scope, IR_OPCODE::BREAK_IF, flag, true, GetExitLabel(), GetExitLabel());
}

} // namespace TARN
