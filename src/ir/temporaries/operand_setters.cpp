// Turning references to temporaries into the operands of an instruction.
#include "ir/known_constants.h"
#include "ir/temporaries/operand_ref.h"

#include <bit>

namespace TARN
{

namespace
{

void StoreSource(CIRInstruction& instruction, uint32_t index, const SOperandRecord& record, uint32_t number)
{
    SIROperand& source = instruction.Source(index);
    if (record.HasRegisterFile())
        instruction.SetSourceRegister(index, number, record.GetRegisterFile());
    else
        source.SetRegister(number);
    source.SetAbsolute(record.isAbsolute);
    source.SetNegated(record.isNegated);
    source.SetSelector(record.selector);
}

void StoreDestination(CIRInstruction& instruction, uint32_t index, const COperandRef& reference, uint32_t number)
{
    instruction.SetDestinationRegister(index, number);
    SIROperand& destination = instruction.Destination(index);
    destination.SetSelector(reference.selector);
    destination.SetNarrowed(reference.GetOperandFlag());
    if (reference.saturates)
        destination.SetSaturated();
}

void AttachPredicate(CIRInstruction& instruction, const COperandRef& reference)
{
    if (reference.predicate)
        instruction.SetTrailingFromTemp(*reference.predicate);
}

} // namespace

void CIRInstruction::SetSource(uint32_t index, const SOperandRecord& record, bool atScopeChannel, uint32_t component)
{
    const uint32_t channel = atScopeChannel && record.temporary ? record.temporary->GetCurrentComponent() : component;
    if (!record.IsImmediate())
    {
        record.PrepareRead(channel);
        return StoreSource(*this, index, record, record.GetSourceRegister(channel));
    }

    uint32_t value = record.GetImmediateComponent(channel);
    if (const IR_TYPE type = GetSourceDataType(index); IsAnyOf(type, IR_TYPE::F32, IR_TYPE::I32))
        value = ApplySourceModifiers(value, type, record.isAbsolute, record.isNegated);
    SetSourceImmediate(index, value);
    Source(index).SetSelector(record.selector);
}

void CIRInstruction::SetSourceFromTemp(uint32_t index, const SOperandRecord& record, bool atScopeChannel, uint32_t component)
{
    if (record.HasNoRegisters())
        return Source(index).SetRegisterCount(0);
    if (atScopeChannel)
        record.PrepareCurrentPairRead();
    else
        record.PreparePairRead(component);
    StoreSource(*this, index, record, atScopeChannel ? record.GetPairSourceRegister() : record.GetSourceRegister(component));
}

void CIRInstruction::SetDestination(uint32_t index, const COperandRef& reference, bool atScopeChannel, uint32_t component)
{
    CTemporary& temporary = *reference.temporary;
    AttachPredicate(*this, reference);
    if (atScopeChannel)
        component = temporary.GetCurrentComponent();
    if (atScopeChannel && temporary.UsesAlternateSet())
        reference.BeginAlternateWrite(component);
    else
        reference.BeginPrimaryWrite(component);
    StoreDestination(*this, index, reference, temporary.GetComponentRegister(component));
}

void CIRInstruction::SetDestinationFromTemp(const COperandRef& reference)
{
    AttachPredicate(*this, reference);
    for (uint32_t half = 0; half < 2; ++half)
        reference.BeginAlternateWrite(reference.temporary->GetPairComponent(half));
    StoreDestination(*this, 0, reference, reference.GetPairDestinationRegister());
}

void CIRInstruction::SetDestinationFromFirstChannel(const COperandRef& reference)
{
    // Registers of its own are one block, which starts at component 0.
    const uint32_t mask = reference.channels & g_cAllChannels;
    SetDestination(0, reference, false,
                   reference.HasOwnRegisters() || mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask)));
}

uint32_t CIRInstruction::SetHiddenDestination(const COperandRef& reference)
{
    AttachPredicate(*this, reference);
    if (reference.HasNoRegisters())
        reference.temporary->AllocateRegisters();
    SetFlagDestinationRegister(reference.temporary->GetCurrentRegister());
    return FlagDestination().Register();
}

void CIRInstruction::SetTrailingFromTemp(CTemporary& predicate)
{
    if (predicate.HasNoRegisters() || GetFlagSourceCount() == 0)
        return;
    FlagSource().SetRegister(predicate.GetCurrentRegister());
    SetPredicateInverted(predicate.IsInverted());
}

void CIRInstruction::SetTrailingFromReference(const COperandRef& reference)
{
    if (reference.HasNoRegisters() || GetFlagSourceCount() == 0)
        return;
    reference.PrepareCurrentRead();
    FlagSource().SetRegister(reference.GetCurrentSourceRegister());
}

void CIRInstruction::SetExtraSourceFromTemporary(const COperandRef& reference, uint32_t width)
{
    if (reference.HasNoRegisters() || GetFlagSourceCount() == 0)
        return;
    FlagSource().SetRegister(reference.GetInstanceRegister(0));
    // The second flag is not named, but has to exist.
    if (width == 32)
        reference.GetInstanceRegister(1);
}

} // namespace TARN
