// Short emitters of the SIMD path that the stage classes and handlers from LoomC on use: each makes one instruction, or one
// for each pass of the scope, with fewer general steps than the emitters of simd_emit.cpp. Those of eight lanes and one
// row run at the scope's instance and half; all report through the scope's status.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/simd/simd_translator.h"

namespace TARN
{

SLanes CSimdTranslator::NarrowLanes() const
{
    const CEmitScope& scope = Scope();
    return {.instance = scope.GetInstance(), .half = scope.GetHalf(), .width = 8, .rows = 1};
}

ErrorCode CSimdTranslator::EmitMovFromValues(const COperandRef& result, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    CRefPtr<CIRAluInstruction> made;
    scope.SetStatus(ScopeIr(NarrowLanes()).Alu(IR_OPCODE::MOV, result, a, &made));
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitOpcode772(const COperandRef& result, const SOperandRecord& a, const SOperandRecord& b,
                                         const SOperandRecord& c)
{
    // The step writes registers that the caller shares with the operand it builds.
    CEmitScope& scope = Scope();
    scope.UpdateOkBit(!result.HasSharedRegisters());
    if (!scope.IsOk())
        return scope.Status();
    COperandRef target = result;
    const CIRBuilder ir = TakePredicate(ScopeIr(NarrowLanes()), target);
    scope.SetStatus(ir.Alu(IR_OPCODE::MAD_MACRO_STEP, target, a, b, c));
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitBinaryTwoDestinations(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a,
                                                     const SOperandRecord* b, const COperandRef& second)
{
    CEmitScope& scope = Scope();
    const bool needsSharedSecond = opcode == IR_OPCODE::DIV_ESTIMATE;
    scope.UpdateOkBit(!result.HasSharedRegisters() || (needsSharedSecond && !second.HasSharedRegisters()));
    if (!scope.IsOk())
        return scope.Status();
    COperandRef target = result;
    const CIRBuilder ir = TakePredicate(ScopeIr(NarrowLanes()), target);
    CRefPtr<CIRAluInstruction> made;
    scope.SetStatus(b ? ir.Alu(opcode, target, a, *b, &made) : ir.Alu(opcode, target, a, &made));
    if (!made)
        return scope.Status();
    // The second result is a second destination, or the flag where the opcode writes one.
    const bool hasSecond = made->GetDestinationCount() >= 2;
    scope.UpdateOkBit((!hasSecond && made->GetFlagDestinationCount() == 0) || second.HasNoRegisters());
    if (scope.IsOk())
        (hasSecond ? made->Destination(1) : made->FlagDestination()).SetRegister(second.GetCurrentSourceRegister());
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitOpcode127(const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    scope.SetStatus(ScopeIr(NarrowLanes()).NoMask().Move(IR_OPCODE::RESTORE_CONTROL_REGISTER, {}, {a}));
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitOpcode126(const COperandRef& result)
{
    CEmitScope& scope = Scope();
    scope.SetStatus(ScopeIr(NarrowLanes()).NoMask().Move(IR_OPCODE::SAVE_CONTROL_REGISTER, {result}, {}));
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitKind0NoSource(IR_OPCODE opcode, const COperandRef& result)
{
    CEmitScope& scope = Scope();
    for (const SLanes lanes : scope.AllInstances())
    {
        COperandRef target = result;
        const CIRBuilder ir = TakePredicate(ScopeIr(lanes), target);
        scope.SetStatus(ir.Move(opcode, {target}, {}));
    }
    return scope.Status();
}

} // namespace TARN
