// The flow-control emitters of the SIMD path. Divergent flow covers every lane of the program at once, so each of these makes
// one instruction at the program's lane count, whose targets are label numbers held as immediates.
#include "ir/kinds/flow/loop_instruction.h"
#include "translate/simd/simd_translator.h"

namespace TARN
{

ErrorCode CSimdTranslator::EmitLoopStart()
{
    CEmitScope& scope = Scope();
    if (!scope.IsOk())
        return scope.Status();
    CRefPtr<CIRLoopInstruction> made;
    TARN_TRY(Record(CreateLoopInstruction(made, scope.Pool(), IR_OPCODE::LOOP, GetPlatform(), GetLaneCount())));
    return Append(std::move(made), {}, false);
}

ErrorCode CSimdTranslator::EmitLabelJump(IR_OPCODE opcode, const SOperandRecord& label)
{
    CEmitScope& scope = Scope();
    if (!scope.IsOk())
        return scope.Status();
    // An else inside a half of the program covers only that half.
    const uint32_t width = opcode == IR_OPCODE::ELSE && scope.IsSplit() ? 8 : GetLaneCount();
    CRefPtr<CIRLoopInstruction> made;
    TARN_TRY(Record(CreateLoopInstruction(made, scope.Pool(), opcode, GetPlatform(), width)));
    made->SetSourceImmediate(0, label.GetCurrentImmediateValue());
    return Append(std::move(made), {}, scope.IsSplit());
}

ErrorCode CSimdTranslator::EmitConditionalFlow(IR_OPCODE opcode, const SFlowCondition* condition, const COperandRef& flag,
                                               const SOperandRecord& a, const SOperandRecord& b)
{
    using enum IR_OPCODE;
    CEmitScope& scope = Scope();
    if (!scope.IsOk())
        return scope.Status();
    // A conditional inside the halves of a program covers the same half of each instance.
    const uint32_t width = opcode == IF && scope.IsSplit() ? GetSimdRegisterMap().GetInstanceCount() * 8 : GetLaneCount();
    CRefPtr<CIRLoopInstruction> made;
    TARN_TRY(Record(CreateLoopInstruction(made, scope.Pool(), opcode, GetPlatform(), width)));
    made->SetExtraSourceFromTemporary(flag, width);
    switch (opcode)
    {
    case IF:
    case CONTINUE_IF:
    case BREAK_IF:
        // Their targets are labels; a register there would be a fault of the caller.
        scope.UpdateOkBit(!a.IsImmediate() || !b.IsImmediate());
        made->SetSourceImmediate(0, a.GetCurrentImmediateValue());
        made->SetSourceImmediate(1, b.GetCurrentImmediateValue());
        break;
    case END_LOOP_IF: made->SetSourceImmediate(0, a.GetCurrentImmediateValue()); break;
    default:
        made->SetSource(1, b, false, 0);
        made->SetSource(0, a, false, 0);
        break;
    }
    SEmitModifiers modifiers;
    if (condition)
    {
        made->SetPredicateInverted(condition->isInverted);
        if (condition->condition != IL_COMPARISON::NONE)
            made->SetCondition(condition->condition);
        modifiers.flags = condition->flags;
    }
    if (!scope.IsOk())
        return scope.Status();
    return Append(std::move(made), modifiers, false);
}

ErrorCode CSimdTranslator::EmitOp66(uint32_t key)
{
    CEmitScope& scope = Scope();
    uint32_t label = 0;
    scope.UpdateOkBit(!MapLabelKey(key, 1, label).Succeeded());
    TARN_TRY(EmitLabelInstruction(SOperandRecord::InitImmediateBits(label)));
    CRefPtr<CIRLoopInstruction> made;
    TARN_TRY(Record(CreateLoopInstruction(made, scope.Pool(), IR_OPCODE::LABEL_ROUTINE, GetPlatform(), GetLaneCount())));
    made->SetSourceImmediate(0, key);
    return Append(std::move(made), {}, false);
}

ErrorCode CSimdTranslator::EmitOp67(uint32_t key)
{
    CEmitScope& scope = Scope();
    uint32_t label = 0;
    scope.UpdateOkBit(!MapLabelKey(key, 0, label).Succeeded());
    if (!scope.IsOk())
        return scope.Status();
    CRefPtr<CIRLoopInstruction> made;
    TARN_TRY(Record(CreateLoopInstruction(made, scope.Pool(), IR_OPCODE::CALL_ROUTINE, GetPlatform(), GetLaneCount())));
    // Whether the payload layout records return locations at all is asked of key 0; where it does, the routine's own
    // entry names the register and element that take the return address.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    uint32_t number = 0;
    uint32_t element = 0;
    if (map.FindMappedRegister(0, number, element))
    {
        if (!map.FindMappedRegister(key, number, element))
            number = element = 0;
        made->SetSourceRegister(2, number, element);
    }
    else
        made->Source(2).SetRegister(map.GetReturnAddressRegister());
    made->SetSourceImmediate(0, label);
    made->SetSourceImmediate(1, key);
    return Append(std::move(made), {}, false);
}

} // namespace TARN
