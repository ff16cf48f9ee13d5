// The emitters of the SIMD path that move registers rather than compute: data movement (flag and lane moves, bit casts,
// lane reads, array reads), register markers, block copies and the joining of the two instances' flags.
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_table.h"
#include "translate/simd/simd_translator.h"

#include <array>

namespace TARN
{

namespace
{

/// Element sizes that an array read can take.
bool IsArrayElementSize(uint32_t bytes)
{
    // Any other size, 0 and 8 included, is refused here, and EmitOp119 then leaves the
    // instruction's element size as its factory set it instead of failing.
    return bytes == 1 || bytes == 2 || bytes == 4;
}

} // namespace

// Emits one move per instance and channel of the result. With two passes of the outer loop and
// three channels in the mask, that makes six instructions from the same pair of operand records.
ErrorCode CSimdTranslator::EmitUnaryKind0Plain(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                               const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    // A true condition marks the scope as failed. This form has no way to express saturation or
    // source modifiers, so it rejects them rather than dropping them silently.
    scope.UpdateOkBit(result.saturates || a.HasModifiers());
    // The loop variable goes unused, but the iteration itself matters: it moves the scope to the
    // next instance, and the operands are resolved against that position.
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            CRefPtr<CIRDataMovementInstructionLoomA> made;
            scope.SetStatus(ScopeIr(lanes).Move(opcode, {result}, {a}, &made));
            Finish(made.Get(), modifiers);
        }
    return scope.Status();
}

// The counterpart of EmitUnaryKind0Plain for opcodes where a flag may stand on either side. A flag
// operand is not passed in the operand lists of Move; it is attached afterwards as the trailing
// source or the hidden destination.
ErrorCode CSimdTranslator::EmitUnaryKind0(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                          const SOperandRecord& a)
{
    using enum IR_OPCODE;
    CEmitScope& scope = Scope();
    // The source has to live in registers, because the flag cases attach it by reference after the
    // instruction is made. Immediates and operands without registers therefore fail before
    // anything is emitted.
    scope.UpdateOkBit(result.saturates || a.HasModifiers() || a.HasNoRegisters() || a.IsImmediate());
    // A compare that writes a register writes the full rows.
    const bool writesFlagRegister = GetWorkarounds().Has(WORKAROUND::COMPARE_NEEDS_DESTINATION);
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            const CIRBuilder ir = ScopeIr(lanes);
            CRefPtr<CIRDataMovementInstructionLoomA> made;
            switch (opcode)
            {
            case COPY_FLAG:
            case COPY_FLAG_VIA_REGISTER:
                // Flag to flag; the second form goes through a general register of its own.
                scope.SetStatus(ir.Move(opcode, {}, {}, &made));
                // This break leaves only the switch, so Finish below is still reached with a null
                // pointer. The failure itself is already held in the scope's status.
                if (!made)
                    break;
                made->SetTrailingFromReference(a);
                made->SetHiddenDestination(result);
                // The instruction's own destination count decides whether a scratch register is
                // needed, not the opcode. Each pass takes a new virtual register, so copies for
                // different lanes do not share one.
                if (made->GetDestinationCount() != 0)
                    made->SetDestinationRegister(0, scope.NewVirtualRegister());
                break;
            case FLAG_TO_LANES:
            case FLAG_TO_WORD:
                scope.SetStatus(ir.Move(opcode, {result}, {}, &made));
                if (made)
                    made->SetTrailingFromReference(a);
                break;
            case LANES_TO_FLAG:
            case WORD_TO_FLAG:
                scope.SetStatus(ir.Move(opcode, {}, {a}, &made));
                if (!made)
                    break;
                made->SetHiddenDestination(result);
                // WORD_TO_FLAG never takes this path. For LANES_TO_FLAG under the workaround, the
                // general register only satisfies the instruction's need for a destination; the
                // flag result still goes to the hidden destination.
                if (opcode == LANES_TO_FLAG && writesFlagRegister)
                {
                    made->SetDestinationRegister(0, scope.NewVirtualRegister());
                    made->SetDestinationRegisterCount(0, lanes.rows);
                }
                break;
            default: scope.SetStatus(ir.Move(opcode, {result}, {a}, &made)); break;
            }
            Finish(made.Get(), modifiers);
        }
    return scope.Status();
}

// The move is built as an ordinary BITCAST and only then has the type of its destination replaced,
// so the source keeps the type its own record gives it.
ErrorCode CSimdTranslator::EmitTypedMove42(IR_TYPE type, const COperandRef& result, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    scope.UpdateOkBit(result.saturates || a.HasModifiers());
    // Done once, ahead of the loops, so that every move built below reads the same prepared
    // operand. A failure returns before any move is emitted.
    TARN_TRY(MaterializeImmediate(a));
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            CRefPtr<CIRDataMovementInstructionLoomA> made;
            scope.SetStatus(ScopeIr(lanes).Move(IR_OPCODE::BITCAST, {result}, {a}, &made));
            if (made)
                made->Destination(0).SetDataType(type);
        }
    return scope.Status();
}

// Combines a flag with an immediate into a word. The immediate side is the normal source, while
// the flag is attached separately, in one of two ways that depend on the lane count.
ErrorCode CSimdTranslator::EmitOp22(const COperandRef& result, const SOperandRecord& flag, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    const bool isJoined = GetLaneCount() == 32;
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
    {
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        scope.SetStatus(ScopeIr(lanes).Move(IR_OPCODE::FLAG_AND_IMM_TO_WORD, {result}, {a}, &made));
        if (!made)
            continue;
        // Without a temporary there is no joined register to look up, so even at 32 lanes such a
        // flag takes the ordinary route below.
        if (isJoined && flag.temporary)
        {
            // At 32 lanes the flags of both instances have been joined into that of instance 0, which holds two.
            const uint32_t component = flag.ComponentOf(0);
            flag.temporary->PrepareComponentRead(component);
            // Instance 0 is named outright, whatever instance the loop stands at, since
            // EmitCombineHalves48 writes the joined flag there. The count of two makes the read
            // cover both halves.
            made->FlagSource().SetRegister(flag.temporary->GetRegister(0, 0, component));
            made->FlagSource().SetRegisterCount(2);
        }
        else
            made->SetTrailingFromReference(flag);
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitOp27(const COperandRef& result, const SEmitModifiers& modifiers)
{
    CEmitScope& scope = Scope();
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            CRefPtr<CIRDataMovementInstructionLoomA> made;
            scope.SetStatus(ScopeIr(lanes).Move(IR_OPCODE::LANE_ID, {result}, {}, &made));
            Finish(made.Get(), modifiers);
        }
    return scope.Status();
}

// Emits a single instruction at the lanes where the scope stands now, without looping over
// instances. The caller has to position the scope first.
ErrorCode CSimdTranslator::EmitOp43(const COperandRef& result)
{
    CEmitScope& scope = Scope();
    if (!scope.IsOk())
        return scope.Status();
    CRefPtr<CIRDataMovementInstructionLoomA> made;
    scope.SetStatus(ScopeIr(scope.CurrentLanes()).Move(IR_OPCODE::EXECUTION_MASK_TO_FLAG, {}, {}, &made));
    if (made)
        made->SetHiddenDestination(result);
    return scope.Status();
}

// For opcodes without operands. It emits once, at the scope's current lanes, and adds nothing to a
// scope that has already failed.
ErrorCode CSimdTranslator::EmitBare(IR_OPCODE opcode)
{
    CEmitScope& scope = Scope();
    if (!scope.IsOk())
        return scope.Status();
    const SLanes lanes = scope.CurrentLanes();
    return Record(Ir(scope.Block()).Width(lanes.width).Rows(lanes.rows).Move(opcode, {}, {}));
}

ErrorCode CSimdTranslator::EmitWithValueSource(IR_OPCODE opcode, SOperandRecord a)
{
    CEmitScope& scope = Scope();
    if (!scope.IsOk())
        return scope.Status();
    const SLanes lanes = scope.CurrentLanes();
    // NoMask makes the instruction run whatever lanes are enabled, which is the one difference in
    // setup from EmitBare besides the source.
    return Record(Ir(scope.Block()).Width(lanes.width).Rows(lanes.rows).NoMask().Move(opcode, {}, {a}));
}

ErrorCode CSimdTranslator::EmitIndirectRead(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    // The flag result must already own its registers; none are allocated here.
    scope.UpdateOkBit(!result.HasOwnRegisters());
    // There is no channel loop, because one mask source yields one flag per pass.
    for (const SLanes lanes : scope.AllInstances())
    {
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        scope.SetStatus(ScopeIr(lanes).Move(IR_OPCODE::MASK_TO_FLAG, {}, {a}, &made));
        if (!made)
            continue;
        made->SetHiddenDestination(result);
        Finish(made.Get(), modifiers);
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitOp689(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a,
                                     const SOperandRecord& index)
{
    CEmitScope& scope = Scope();
    // Only opcodes whose table row carries this trait are accepted, so a new opcode needs the
    // trait set before it can be emitted here.
    scope.UpdateOkBit(!HasOpcodeTrait(opcode, SIROpcodeRow::EVALUATES_AT_SAMPLE));
    // The sample index travels where a predicate would.
    const bool hasIndex = !index.HasNoRegisters();
    for (const SLanes lanes : scope.Instances(*result.temporary))
    {
        CIRDataMovementRef made;
        scope.SetStatus(CreatePredicatedDataMovementInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width,
                                                                lanes.rows, hasIndex));
        if (!scope.IsOk())
            break;
        // Operands must all be set before Append, which takes over the reference and leaves `made`
        // empty.
        made->SetSource(0, a);
        if (hasIndex)
            made->SetTrailingFromReference(index);
        made->SetDestination(0, result);
        TARN_TRY(Append(std::move(made), {}));
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitOp119(const COperandRef& result, const SArrayReadDescriptor& descriptor,
                                     const SOperandRecord& index, const SOperandRecord& array)
{
    CEmitScope& scope = Scope();
    // The result must be a full four-component temporary, even when its channel mask selects fewer
    // channels to read.
    scope.UpdateOkBit(result.temporary->GetComponentCount() != 4);
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
    {
        CIRDataMovementRef made;
        scope.SetStatus(CreateDataMovementInstructionWithArray(made, scope.Pool(), IR_OPCODE::ARRAY_READ, GetPlatform(),
                                                               lanes.width, lanes.rows, false, descriptor.arraySize, 0));
        // Leaving the loop here keeps the null instruction from being dereferenced below; the
        // status returned at the end carries the error.
        if (!scope.IsOk())
            break;
        made->SetSignedElements(descriptor.isSigned);
        if (IsArrayElementSize(descriptor.elementSize))
            made->SetElementSize(descriptor.elementSize);
        made->SetSource(0, array);
        made->SetSource(1, index);
        made->SetDestination(0, result);
        // Each instance reads at its own lanes, like every other instruction of the loop.
        TARN_TRY(Append(std::move(made), {}));
    }
    return scope.Status();
}

// Reads one lane out of the lanes of all instances together, so it emits one wide instruction
// instead of one per instance.
ErrorCode CSimdTranslator::EmitOp79AcrossInstances(const COperandRef& result, const SOperandRecord& a,
                                                   const SOperandRecord& index)
{
    CEmitScope& scope = Scope();
    scope.UpdateOkBit(!a.temporary || a.temporary->GetComponentCount() != 1);
    if (!scope.IsOk())
        return scope.Status();
    // Two instances of 16 lanes give a width of 32, so the lane index can address either instance.
    const uint32_t width = GetSimdRegisterMap().GetInstanceCount() * scope.GetExecutionWidth();
    CIRDataMovementRef made;
    TARN_TRY(Record(
        CreateDataMovementInstruction(made, scope.Pool(), IR_OPCODE::READ_LANE, GetPlatform(), width, scope.GetRegisterRows())));
    // The value of every instance and half, then the lane index, which all of them share.
    const uint32_t indexSlot = made->GetSourceCount() - 1;
    // The index takes the last slot. With three sources, indexSlot is 2 and the values fill slots
    // 0 and 1.
    made->SetSource(indexSlot, index);
    uint32_t slot = 0;
    for (const SLanes lanes : scope.AllInstances())
    {
        (void)lanes;
        // Checked before each write, so that a surplus pass cannot overwrite the index already
        // placed in the last slot.
        scope.UpdateOkBit(slot >= indexSlot);
        if (scope.IsOk())
            made->SetSource(slot++, a);
    }
    // The opposite check: too few passes would leave a value source unset. With indexSlot 2,
    // exactly two values must have been written.
    scope.UpdateOkBit(slot != indexSlot);
    if (!scope.IsOk())
        return scope.Status();
    made->SetDestination(0, result);
    // The halves of a 32-lane read are gathered in a register of their own.
    if (made->GetDestinationCount() > 1)
        made->SetDestinationRegister(1, scope.NewVirtualRegister());
    // The final false stops Append from stamping the scope's current instance and half on an
    // instruction that spans all of them.
    return Append(std::move(made), {}, false);
}

ErrorCode CSimdTranslator::EmitOp78(const COperandRef& result)
{
    CEmitScope& scope = Scope();
    scope.UpdateOkBit(result.temporary->GetComponentCount() != 1);
    if (!scope.IsOk())
        return scope.Status();
    const uint32_t width = GetSimdRegisterMap().GetInstanceCount() * scope.GetExecutionWidth();
    CIRDataMovementRef made;
    TARN_TRY(Record(CreateDataMovementInstruction(made, scope.Pool(), IR_OPCODE::FIRST_ENABLED_LANE, GetPlatform(), width, 1)));
    made->SetDestination(0, result);
    // The search covers the lanes of every instance, from the first: the instance or half where the scope last stood would
    // send a 16-lane search to the enables of lanes 16 to 31, which a 16-lane thread never has.
    return Append(std::move(made), {}, false);
}

// Emits UNDEF for each group of lanes in the result. A nonzero `rows` replaces the scope's row
// count, and zero keeps it.
ErrorCode CSimdTranslator::EmitRegisterMarker(const COperandRef& result, const SEmitModifiers& modifiers, uint32_t rows)
{
    CEmitScope& scope = Scope();
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
    {
        CRefPtr<CIRRegisterMarkerInstruction> made;
        scope.SetStatus(ScopeIr(lanes).Rows(rows != 0 ? rows : lanes.rows).Undefined(IR_OPCODE::UNDEF, result, &made));
        // A marker takes only how its lanes scale.
        Finish(made.Get(), {.laneUse = modifiers.laneUse});
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitBlockCopy(const COperandRef& result, const SBlockCopyDescriptor& descriptor,
                                         const SOperandRecord& offset, const SOperandRecord& block)
{
    CEmitScope& scope = Scope();
    // A run longer than the block it is taken from is rejected; equal lengths pass.
    scope.UpdateOkBit(descriptor.shape.runRegisters > descriptor.shape.blockRegisters);
    for (const SLanes lanes : scope.Instances(*result.temporary))
    {
        // Unless the descriptor keeps the scope's width, the copy is 8 lanes by 1 row, however
        // wide the scope is.
        const uint32_t width = descriptor.keepsScopeWidth ? lanes.width : 8;
        const uint32_t rows = descriptor.keepsScopeWidth ? lanes.rows : 1;
        CRefPtr<CIRBlockCopyInstruction> made;
        scope.SetStatus(CreateBlockCopyInstruction(made, scope.Pool(), width, rows, descriptor.shape));
        if (!scope.IsOk())
            break;
        made->SetSource(0, offset);
        made->SetSource(1, block, false, 0);
        made->SetDestinationFromFirstChannel(result);
        TARN_TRY(Append(std::move(made), {.flags = descriptor.flags, .laneUse = descriptor.laneUse}));
    }
    return scope.Status();
}

// Joins the flags of the two 16-lane instances into the flag of instance 0, the form that EmitOp22
// reads at 32 lanes. Any other lane count fails.
ErrorCode CSimdTranslator::EmitCombineHalves48(const COperandRef& result, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    scope.UpdateOkBit(GetLaneCount() != 32 || !result.temporary);
    // One pass is enough, because the single instruction reads the flags of both instances.
    for (const SLanes lanes : scope.Instance(0))
    {
        (void)lanes;
        CRefPtr<CIRCombineInstruction> made;
        scope.SetStatus(CreateCombineInstruction(made, scope.Pool(), IR_OPCODE::COMBINE_FLAGS, GetPlatform(), 16, 1, 2));
        if (!scope.IsOk())
            break;
        // A source without registers leaves both flag sources as the factory made them.
        if (!a.HasNoRegisters())
        {
            const uint32_t component = a.ComponentOf(0);
            a.temporary->PrepareComponentRead(component);
            for (const uint32_t instance : {0u, 1u})
                made->FlagSource(instance).SetRegister(a.temporary->GetRegister(instance, 0, component));
        }
        CTemporary& joined = *result.temporary;
        // The joined flag may not have been written before, so its registers are allocated on
        // first use; the lookups below depend on them.
        if (joined.HasNoRegisters())
            joined.AllocateRegisters();
        if (joined.HasOwnRegisters())
        {
            // The write is announced before the register is looked up, so the lookup returns the
            // register that belongs to this write.
            result.BeginPrimaryWrite(joined.GetCurrentComponent());
            made->SetFlagDestinationRegister(joined.GetRegister(0, 0, 0));
            (void)joined.GetRegister(1, 0, 0);
        }
        // The flags travel through a general register of their own.
        made->SetDestinationRegister(0, scope.NewVirtualRegister());
        TARN_TRY(Append(std::move(made), {}));
    }
    return scope.Status();
}

} // namespace TARN
