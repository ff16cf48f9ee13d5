// The 64-bit emitters of the SIMD path. A double or a 64-bit integer takes two channels of a temporary, x with y or z with
// w, the low word first; its instructions take twice the registers of a 32-bit value, so each factory is given twice the
// scope's rows for the 64-bit side and the scope's rows for a 32-bit side.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "ir/kinds/alu64/compare64_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "translate/simd/simd_translator.h"

namespace TARN
{

namespace
{

/// The record read at `channel` whatever channel the scope stands at: every swizzle field names the component that the
/// record's swizzle gives that channel.
SOperandRecord ReadingChannel(const SOperandRecord& record, uint32_t channel)
{
    SOperandRecord fixed = record;
    const uint32_t component = record.ComponentOf(channel);
    fixed.channels = static_cast<uint8_t>(component * 0x55);
    return fixed;
}

/// Whether two temporaries stand for the same IL destination; two that were never prepared as one count as the same.
bool HaveSameOperand(const CTemporary* first, const CTemporary* second)
{
    return first && second && first->GetOperandIndex() == second->GetOperandIndex();
}

} // namespace

ErrorCode CSimdTranslator::Append(CIRInstructionRef instruction, const SEmitModifiers& modifiers, bool recordsLanes)
{
    CEmitScope& scope = Scope();
    if (!instruction)
    {
        scope.SetStatus(ErrorCode::OutOfMemory());
        return scope.Status();
    }
    if (recordsLanes)
        instruction->SetChannelGroup(scope.GetInstanceHalfIndex());
    Finish(instruction.Get(), modifiers);
    return Record(Ir(scope.Block()).Insert(std::move(instruction)));
}

void CSimdTranslator::RequirePredicateSlot(const COperandRef& result, const CIRInstruction* made, bool usesFlagSource)
{
    const bool isPredicated = result.predicate && !result.predicate->HasNoRegisters();
    Scope().UpdateOkBit(isPredicated && (!made || usesFlagSource || made->GetFlagSourceCount() == 0));
}

ErrorCode CSimdTranslator::EmitPairLoop(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers* modifiers,
                                        std::initializer_list<CIRSource> sources)
{
    CEmitScope& scope = Scope();
    for (const SLanes lanes : scope.LanePairs(*result.temporary, result.channels))
    {
        CRefPtr<CIRAlu64InstructionLoomA> made;
        scope.SetStatus(ScopeIr(lanes).Rows(2 * lanes.rows).Alu64(opcode, {CIRDestination::Pair(result)}, sources, &made));
        RequirePredicateSlot(result, made.Get());
        if (modifiers)
            Finish(made.Get(), *modifiers);
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitPairwiseUnary(IR_OPCODE opcode, const SEmitModifiers& modifiers, const COperandRef& result,
                                             const SOperandRecord& a)
{
    return EmitPairLoop(opcode, result, &modifiers, {CIRSource::Pair(a)});
}

ErrorCode CSimdTranslator::EmitPairwiseBinary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                              const SOperandRecord& a, const SOperandRecord& b)
{
    return EmitPairLoop(opcode, result, &modifiers, {CIRSource::Pair(a), CIRSource::Pair(b)});
}

ErrorCode CSimdTranslator::EmitPairedOp655(const COperandRef& result, uint32_t low, uint32_t high)
{
    return EmitPairLoop(IR_OPCODE::MOV_IMM_PAIR, result, nullptr, {IRImmediate(low), IRImmediate(high)});
}

ErrorCode CSimdTranslator::EmitPairwiseTernary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& /*modifiers*/,
                                               const SOperandRecord& a, const SOperandRecord& b, const SOperandRecord& c)
{
    return EmitPairLoop(opcode, result, nullptr, {CIRSource::Pair(a), CIRSource::Pair(b), CIRSource::Pair(c)});
}

ErrorCode CSimdTranslator::EmitPairwiseUnaryLegalized(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    // None of these instructions takes a predicate.
    RequirePredicateSlot(result, nullptr);
    TARN_TRY(MaterializeImmediate(a));
    for (const SLanes lanes : scope.LanePairs(*result.temporary, result.channels))
        scope.SetStatus(ScopeIr(lanes)
                            .Rows(2 * lanes.rows)
                            .Alu64(opcode, {CIRDestination::Pair(result)}, {ReadingChannel(a, lanes.channel / 2)}));
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitPairwiseOp638(const COperandRef& result, const SEmitModifiers& modifiers,
                                             const SOperandRecord& flag, const SOperandRecord& a, const SOperandRecord& b)
{
    CEmitScope& scope = Scope();
    // The select reads its own flag where a predicate would be.
    RequirePredicateSlot(result, nullptr, true);
    for (const SLanes lanes : scope.LanePairs(*result.temporary, result.channels))
    {
        CRefPtr<CIRAlu64InstructionLoomA> made;
        scope.SetStatus(
            ScopeIr(lanes)
                .Rows(2 * lanes.rows)
                .Alu64(IR_OPCODE::SELECT_F64, {CIRDestination::Pair(result)}, {CIRSource::Pair(a), CIRSource::Pair(b)}, &made));
        if (!made)
            continue;
        if (!flag.HasNoRegisters())
        {
            flag.PrepareCurrentRead();
            made->FlagSource().SetRegister(flag.GetCurrentSourceRegister());
        }
        Finish(made.Get(), modifiers);
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitPairwiseMixedTernary(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& condition,
                                                    const SOperandRecord& a, const SOperandRecord& b)
{
    CEmitScope& scope = Scope();
    // None of these instructions takes a predicate.
    RequirePredicateSlot(result, nullptr);
    TARN_TRY(MaterializeImmediate(condition));
    for (const SLanes lanes : scope.LanePairs(*result.temporary, result.channels))
    {
        CRefPtr<CIRAlu64InstructionLoomA> made;
        scope.SetStatus(ScopeIr(lanes)
                            .Rows(2 * lanes.rows)
                            .Alu64(opcode, {CIRDestination::Pair(result)},
                                   {ReadingChannel(condition, lanes.channel / 2), CIRSource::Pair(a), CIRSource::Pair(b)},
                                   &made));
        scope.UpdateOkBit(made && made->GetFlagDestinationCount() == 0);
        if (made && scope.IsOk())
            made->SetFlagDestinationRegister(GetSimdRegisterMap().GetFlagRegister(0, lanes.instance));
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitPairwiseNarrow(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a)
{
    // An ordinary channel loop: the k-th channel of the mask reads the k-th pair of the source.
    CEmitScope& scope = Scope();
    // None of these instructions takes a predicate.
    RequirePredicateSlot(result, nullptr);
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
        scope.SetStatus(ScopeIr(lanes).Rows(2 * lanes.rows).Alu64(opcode, {result}, {CIRSource::Pair(a)}));
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitPairwiseSpecial(const COperandRef& result, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    // None of these instructions takes a predicate.
    RequirePredicateSlot(result, nullptr);
    for (const SLanes lanes : scope.LanePairs(*result.temporary, result.channels))
    {
        CRefPtr<CIRChannelPairInstruction> made;
        scope.SetStatus(CreateChannelPairInstruction(made, scope.Pool(), GetPlatform(), lanes.width, 2 * lanes.rows, lanes.rows));
        if (!scope.IsOk())
            break;
        // Splitting a value into the operand that holds it reads the old registers and writes new ones.
        if (HaveSameOperand(a.temporary, result.temporary))
            a.temporary->SetUsesAlternateSet(true);
        made->SetSourceFromTemp(0, a);
        made->SetDestination(0, result, false, lanes.channel);
        made->SetDestination(1, result, false, lanes.channel + 1);
        TARN_TRY(Append(std::move(made), {}));
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitMovLegalized(const COperandRef& result, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    // None of these instructions takes a predicate.
    RequirePredicateSlot(result, nullptr);
    TARN_TRY(MaterializeImmediate(a));
    for (const SLanes lanes : scope.LanePairs(*result.temporary, result.channels))
    {
        CRefPtr<CIRChannelPairMoveInstructionLoomA> made;
        scope.SetStatus(CreateChannelPairMoveInstruction(made, scope.Pool(), IR_OPCODE::PAIR_JOIN, GetPlatform(), lanes.width,
                                                         lanes.rows, 2 * lanes.rows));
        if (!scope.IsOk())
            break;
        if (HaveSameOperand(a.temporary, result.temporary))
            a.temporary->SetUsesAlternateSet(false);
        made->SetSource(0, a, false, lanes.channel);
        made->SetSource(1, a, false, lanes.channel + 1);
        made->SetDestinationFromTemp(result);
        TARN_TRY(Append(std::move(made), {}));
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitCompare64(IR_OPCODE opcode, const COperandRef& result, const COperandRef& flag,
                                         const SEmitModifiers& modifiers, const SOperandRecord& a, const SOperandRecord& b)
{
    CEmitScope& scope = Scope();
    // Bound to an IL operand's registers, the result takes the selected value and the flag goes elsewhere.
    const bool writesValue = result.HasSharedRegisters();
    const uint32_t mask = writesValue ? result.channels : modifiers.channelMask;
    const COperandRef& flagTarget = writesValue ? flag : result;
    scope.UpdateOkBit(!result.temporary || !flagTarget.temporary);
    if (!scope.IsOk())
        return scope.Status();
    for (const SLanes lanes : scope.Lanes(*result.temporary, mask))
    {
        CRefPtr<CIRCompareInstruction> made;
        scope.SetStatus(
            CreateCompare64Instruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, 2 * lanes.rows, writesValue));
        if (!scope.IsOk())
            break;
        made->SetSourceFromTemp(0, a);
        made->SetSourceFromTemp(1, b);
        made->SetHiddenDestination(flagTarget);
        if (writesValue)
            made->SetDestination(0, result);
        if (modifiers.comparison != IL_COMPARISON::NONE)
            made->SetCondition(modifiers.comparison);
        TARN_TRY(Append(std::move(made), {}));
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitIndirectPairRead(const COperandRef& result, const SOperandRecord& low, const SOperandRecord& high,
                                                const SOperandRecord& index)
{
    CEmitScope& scope = Scope();
    TARN_TRY(MaterializeImmediate(low));
    TARN_TRY(MaterializeImmediate(high));
    // The two halves side by side, so that each lane can read any lane of either.
    CTemporary joined(scope, {.components = 1, .instances = 1, .rows = 2 * scope.GetRegisterRows()});
    joined.SetSelector(result.selector);
    joined.SetNarrowed(result.temporary->IsNarrowed());
    COperandRef joinedValue = COperandRef::InitWithSwizzleByte(joined, 0x1);
    joinedValue.selector = joined.GetSelector();
    SOperandRecord joinedRead(&joined);
    joinedRead.selector = joined.GetSelector();
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
    {
        const CIRBuilder ir = ScopeIr(lanes);
        scope.SetStatus(ir.NoMask().Combine(IR_OPCODE::COMBINE, joinedValue, {low, high}, lanes.rows));
        if (scope.IsOk())
            scope.SetStatus(ir.Alu(IR_OPCODE::LANE_SHUFFLE_DOWN, result, joinedRead, index));
    }
    return scope.Status();
}

} // namespace TARN
