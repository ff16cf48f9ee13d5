// The operand accessors of an instruction.
#include <tarn/shader_instruction.h>

#include "il/instruction/instruction_fields.h"

#include <cstring>

namespace TARN
{
namespace
{

// Reads a slot by value and gives a default value beyond the slot count. Slot() alone would answer
// with operand 0 there. With 2 slots, index 2 yields `Field()` even if an inline slot 2 exists.
template <typename Slots, typename Field>
Field Load(const Slots& slots, Field* extension, uint32_t index, uint32_t slotCount)
{
    return index < slotCount ? CInstructionFields::Slot(slots, extension, index, slotCount) : Field();
}

// Drops a write beyond the slot count, which Slot() would otherwise direct into operand 0.
template <typename Slots, typename Field>
void Store(Slots& slots, Field* extension, uint32_t index, uint32_t slotCount, const Field& value)
{
    if (index < slotCount)
        CInstructionFields::Slot(slots, extension, index, slotCount) = value;
}

using ADDRESSING = CInstructionFields::ADDRESSING;
using ADDRESS_OFFSET = CInstructionFields::ADDRESS_OFFSET;

// Gives a reference even for a const instruction, because CInstructionFields casts the constness
// away; the const accessors put it back through their return type. There is no bounds check:
// beyond the slots it is the index register of slot 0.
SShaderSourceRegisterToken& AddressRegister(const CShaderInstruction& instruction, ADDRESSING kind, uint32_t index)
{
    return CInstructionFields(instruction).Addressing(kind, index).indexRegister;
}

// Checks the slot first, since Addressing() would fall back to slot 0 and overwrite its register.
void SetAddressRegister(CShaderInstruction& instruction, ADDRESSING kind, uint32_t index, const SShaderSourceRegisterToken& token)
{
    const CInstructionFields fields(instruction);
    if (fields.HasSlot(kind, index))
        fields.Addressing(kind, index).indexRegister = token;
}

// `which` selects between the offset of the index register and that of the operand itself. Both
// read as 0 beyond the slots, not as the offsets of slot 0.
int32_t AddressOffset(const CShaderInstruction& instruction, ADDRESSING kind, ADDRESS_OFFSET which, uint32_t index)
{
    const CInstructionFields fields(instruction);
    return fields.HasSlot(kind, index) ? fields.Addressing(kind, index).Offset(which) : 0;
}

void SetAddressOffset(CShaderInstruction& instruction, ADDRESSING kind, ADDRESS_OFFSET which, uint32_t index, int32_t offset)
{
    const CInstructionFields fields(instruction);
    // As with the registers, a write beyond the slots is ignored so that slot 0 stays intact.
    if (fields.HasSlot(kind, index))
        fields.Addressing(kind, index).Offset(which) = offset;
}

} // namespace

// A reference has to lead somewhere, so an index beyond the slots leads to operand 0, and writing
// through it changes that operand. Init() and InitVariable() release the extension, so references
// into it end there.
SShaderDestinationRegisterToken& CShaderInstruction::GetDestinationRegister(uint32_t index)
{
    return CInstructionFields::Slot(m_destinations, m_extension.destinations, index, m_destinationSlots);
}

const SShaderDestinationRegisterToken& CShaderInstruction::GetDestinationRegister(uint32_t index) const
{
    return CInstructionFields::Slot(m_destinations, m_extension.destinations, index, m_destinationSlots);
}

// Replaces the whole token, including the marks that announce an index register and an offset.
// Walk() goes by those marks.
void CShaderInstruction::SetDestinationRegister(uint32_t index, const SShaderDestinationRegisterToken& token)
{
    Store(m_destinations, m_extension.destinations, index, m_destinationSlots, token);
}

SShaderSourceRegisterToken& CShaderInstruction::GetDestinationIndirectRegister(uint32_t index)
{
    return AddressRegister(*this, ADDRESSING::DESTINATION_INDIRECT, index);
}

const SShaderSourceRegisterToken& CShaderInstruction::GetDestinationIndirectRegister(uint32_t index) const
{
    return AddressRegister(*this, ADDRESSING::DESTINATION_INDIRECT, index);
}

// Stores the register only. The destination's token must have `hasIndirectRegister` set for Walk()
// to visit it.
void CShaderInstruction::SetDestinationIndirectRegister(uint32_t index, const SShaderSourceRegisterToken& token)
{
    SetAddressRegister(*this, ADDRESSING::DESTINATION_INDIRECT, index, token);
}

// This offset is announced by `hasIndirectOffset` of the index register's token.
int32_t CShaderInstruction::GetDestinationIndirectRegisterOffset(uint32_t index) const
{
    return AddressOffset(*this, ADDRESSING::DESTINATION_INDIRECT, ADDRESS_OFFSET::REGISTER, index);
}

void CShaderInstruction::SetDestinationIndirectRegisterOffset(uint32_t index, int32_t offset)
{
    SetAddressOffset(*this, ADDRESSING::DESTINATION_INDIRECT, ADDRESS_OFFSET::REGISTER, index, offset);
}

// This offset is announced by `hasIndirectOffset` of the destination's own token, so it can be
// present without an index register.
int32_t CShaderInstruction::GetDestinationIndirectOffset(uint32_t index) const
{
    return AddressOffset(*this, ADDRESSING::DESTINATION_INDIRECT, ADDRESS_OFFSET::OPERAND, index);
}

void CShaderInstruction::SetDestinationIndirectOffset(uint32_t index, int32_t offset)
{
    SetAddressOffset(*this, ADDRESSING::DESTINATION_INDIRECT, ADDRESS_OFFSET::OPERAND, index, offset);
}

// Shares the fallback of GetDestinationRegister(): beyond the slots this is source 0, open to
// changes.
SShaderSourceRegisterToken& CShaderInstruction::GetSourceRegister(uint32_t index)
{
    return CInstructionFields::Slot(m_sources, m_extension.sources, index, m_sourceSlots);
}

const SShaderSourceRegisterToken& CShaderInstruction::GetSourceRegister(uint32_t index) const
{
    return CInstructionFields::Slot(m_sources, m_extension.sources, index, m_sourceSlots);
}

// For source 0 the new token also decides whether the address offsets count, so
// SetSourceAddressOffset() belongs after this call.
void CShaderInstruction::SetSourceRegister(uint32_t index, const SShaderSourceRegisterToken& token)
{
    Store(m_sources, m_extension.sources, index, m_sourceSlots, token);
}

SShaderSourceRegisterToken& CShaderInstruction::GetSourceIndirectRegister(uint32_t index)
{
    return AddressRegister(*this, ADDRESSING::SOURCE_INDIRECT, index);
}

const SShaderSourceRegisterToken& CShaderInstruction::GetSourceIndirectRegister(uint32_t index) const
{
    return AddressRegister(*this, ADDRESSING::SOURCE_INDIRECT, index);
}

// Touches neither the source's token nor the access register, which has arrays of its own.
void CShaderInstruction::SetSourceIndirectRegister(uint32_t index, const SShaderSourceRegisterToken& token)
{
    SetAddressRegister(*this, ADDRESSING::SOURCE_INDIRECT, index, token);
}

int32_t CShaderInstruction::GetSourceIndirectRegisterOffset(uint32_t index) const
{
    return AddressOffset(*this, ADDRESSING::SOURCE_INDIRECT, ADDRESS_OFFSET::REGISTER, index);
}

void CShaderInstruction::SetSourceIndirectRegisterOffset(uint32_t index, int32_t offset)
{
    SetAddressOffset(*this, ADDRESSING::SOURCE_INDIRECT, ADDRESS_OFFSET::REGISTER, index, offset);
}

// Kept apart from the register's offset: the source's token announces this one, and the index
// register's token the other.
int32_t CShaderInstruction::GetSourceIndirectOffset(uint32_t index) const
{
    return AddressOffset(*this, ADDRESSING::SOURCE_INDIRECT, ADDRESS_OFFSET::OPERAND, index);
}

void CShaderInstruction::SetSourceIndirectOffset(uint32_t index, int32_t offset)
{
    SetAddressOffset(*this, ADDRESSING::SOURCE_INDIRECT, ADDRESS_OFFSET::OPERAND, index, offset);
}

// Access addressing is a second set beside the indirect one, and a source may carry both. Walk()
// visits the access set first.
SShaderSourceRegisterToken& CShaderInstruction::GetSourceAccessRegister(uint32_t index)
{
    return AddressRegister(*this, ADDRESSING::SOURCE_ACCESS, index);
}

const SShaderSourceRegisterToken& CShaderInstruction::GetSourceAccessRegister(uint32_t index) const
{
    return AddressRegister(*this, ADDRESSING::SOURCE_ACCESS, index);
}

void CShaderInstruction::SetSourceAccessRegister(uint32_t index, const SShaderSourceRegisterToken& token)
{
    SetAddressRegister(*this, ADDRESSING::SOURCE_ACCESS, index, token);
}

int32_t CShaderInstruction::GetSourceAccessRegisterOffset(uint32_t index) const
{
    return AddressOffset(*this, ADDRESSING::SOURCE_ACCESS, ADDRESS_OFFSET::REGISTER, index);
}

void CShaderInstruction::SetSourceAccessRegisterOffset(uint32_t index, int32_t offset)
{
    SetAddressOffset(*this, ADDRESSING::SOURCE_ACCESS, ADDRESS_OFFSET::REGISTER, index, offset);
}

// Announced by `hasAccessOffset` of the source's token, whereas the access register's own offset
// goes by `hasIndirectOffset` of that register's token.
int32_t CShaderInstruction::GetSourceAccessOffset(uint32_t index) const
{
    return AddressOffset(*this, ADDRESSING::SOURCE_ACCESS, ADDRESS_OFFSET::OPERAND, index);
}

void CShaderInstruction::SetSourceAccessOffset(uint32_t index, int32_t offset)
{
    SetAddressOffset(*this, ADDRESSING::SOURCE_ACCESS, ADDRESS_OFFSET::OPERAND, index, offset);
}

// Beyond the slots this is the zero value of the type.
PRINTF_DATA_TYPE CShaderInstruction::GetPrintfDataType(uint32_t index) const
{
    return Load(m_printfTypes, m_extension.printfTypes, index, m_sourceSlots);
}

void CShaderInstruction::SetPrintfDataType(uint32_t index, PRINTF_DATA_TYPE type)
{
    Store(m_printfTypes, m_extension.printfTypes, index, m_sourceSlots, type);
}

// Beyond the slots this is 0, while a fresh slot holds g_cNoPrintfDataSize.
int32_t CShaderInstruction::GetPrintfDataSize(uint32_t index) const
{
    return Load(m_printfSizes, m_extension.printfSizes, index, m_sourceSlots);
}

void CShaderInstruction::SetPrintfDataSize(uint32_t index, int32_t size)
{
    Store(m_printfSizes, m_extension.printfSizes, index, m_sourceSlots, size);
}

uint32_t CShaderInstruction::GetSourceImmediateValue(uint32_t index, SHADER_CHANNEL channel) const
{
    // Keeps the channel inside the four values; the slot index is checked by Load().
    if (ChannelIndex(channel) >= g_cChannelCount)
        return 0;
    return Load(m_immediates, m_extension.immediates, index, m_sourceSlots).values[ChannelIndex(channel)];
}

// For an immediate, the token's number is its count of values. With 4, each channel has its own;
// with 1, asking for Z gives the value in X, which stands for all channels.
uint32_t CShaderInstruction::GetImmediateForChannel(uint32_t index, SHADER_CHANNEL channel) const
{
    return GetSourceImmediateValue(index, GetSourceRegister(index).number == g_cChannelCount ? channel : SHADER_CHANNEL::X);
}

// Copies 32 bits as they are, so `value` may point to a float or an integer and must have four
// readable bytes.
void CShaderInstruction::SetSourceImmediateValue(uint32_t index, SHADER_CHANNEL channel, const void* value)
{
    // Slot() would send an index beyond the slots to operand 0, so the call has to end here.
    if (index >= m_sourceSlots || ChannelIndex(channel) >= g_cChannelCount)
        return;
    SImmediate& immediate = CInstructionFields::Slot(m_immediates, m_extension.immediates, index, m_sourceSlots);
    std::memcpy(&immediate.values[ChannelIndex(channel)], value, sizeof(uint32_t));
}

// Collects the operand by value. Beyond the slots the token and index register are those of
// operand 0, while the offsets are 0.
SShaderDestinationOperand CShaderInstruction::GetDestination(uint32_t index) const
{
    return {GetDestinationRegister(index), GetDestinationIndirectRegister(index), GetDestinationIndirectRegisterOffset(index),
            GetDestinationIndirectOffset(index)};
}

// Stores all parts, whether or not the token announces them. Beyond the slots each setter ignores
// its part, so nothing changes.
void CShaderInstruction::SetDestination(uint32_t index, const SShaderDestinationOperand& operand)
{
    SetDestinationRegister(index, operand.token);
    SetDestinationIndirectRegister(index, operand.indirectRegister);
    SetDestinationIndirectRegisterOffset(index, operand.indirectRegisterOffset);
    SetDestinationIndirectOffset(index, operand.indirectOffset);
}

// The address offsets and the PRINTF type and size are not part of the operand, although the
// token's mark for address offsets is.
SShaderSourceOperand CShaderInstruction::GetSource(uint32_t index) const
{
    SShaderSourceOperand operand;
    operand.token = GetSourceRegister(index);
    // Reads all channels whatever the token's number says, and for registers too.
    for (SHADER_CHANNEL channel : g_cChannels)
        operand.immediate[ChannelIndex(channel)] = GetSourceImmediateValue(index, channel);
    operand.indirectRegister = GetSourceIndirectRegister(index);
    operand.indirectRegisterOffset = GetSourceIndirectRegisterOffset(index);
    operand.indirectOffset = GetSourceIndirectOffset(index);
    operand.accessRegister = GetSourceAccessRegister(index);
    operand.accessRegisterOffset = GetSourceAccessRegisterOffset(index);
    operand.accessOffset = GetSourceAccessOffset(index);
    return operand;
}

// The counterpart of GetSource(): what that gives can be changed and put back, as the sign edits
// do.
void CShaderInstruction::SetSource(uint32_t index, const SShaderSourceOperand& operand)
{
    SetSourceRegister(index, operand.token);
    for (SHADER_CHANNEL channel : g_cChannels)
        SetSourceImmediateValue(index, channel, &operand.immediate[ChannelIndex(channel)]);
    SetSourceIndirectRegister(index, operand.indirectRegister);
    SetSourceIndirectRegisterOffset(index, operand.indirectRegisterOffset);
    SetSourceIndirectOffset(index, operand.indirectOffset);
    SetSourceAccessRegister(index, operand.accessRegister);
    SetSourceAccessRegisterOffset(index, operand.accessRegisterOffset);
    SetSourceAccessOffset(index, operand.accessOffset);
}

void CShaderInstruction::CopyDestination(const CShaderInstruction& from, uint32_t fromIndex, uint32_t toIndex)
{
    // The operand is read in full before anything is written, so `from` may be this instruction.
    SetDestination(toIndex, from.GetDestination(fromIndex));
}

// Carries over what GetSource() collects. Address offsets and PRINTF descriptions have to be set
// separately.
void CShaderInstruction::CopySource(const CShaderInstruction& from, uint32_t fromIndex, uint32_t toIndex)
{
    SetSource(toIndex, from.GetSource(fromIndex));
}

} // namespace TARN
