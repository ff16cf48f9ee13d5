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
    case ELSE:
    {
        const uint32_t elseLabel = GetBranchLabel();
        TARN_TRY(PopBranchLabel());
        TARN_TRY(PushBranchLabel());
        TARN_TRY(flow.Else(GetBranchLabel()));
        return EmitLabel(elseLabel, block);
    }
    case END_IF:
        (void)GetConstructKinds().Pop();
        return EmitEndIf(block);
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
    case CONTINUE:
        return flow.Continue(GetNextJoinLabel(*this, GetLoopLatchLabel()), GetLoopLatchLabel());
    case BREAK:
        return flow.Break(GetNextJoinLabel(*this, GetExitLabel()), GetExitLabel());
    default:
        return TARN_FAIL("an unconditional flow opcode");
    }
}

} // namespace TARN
