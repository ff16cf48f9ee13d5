// The one description of which fields an instruction's stored form carries, and in what order.
// Measuring, writing, reading, copying and hashing all walk it.
#pragma once

#include <tarn/shader_instruction.h>

#include "il/opcode_properties.h"

namespace TARN
{

/// The description of a PRINTF source, which is visited as one field.
struct SPrintfFields
{
    PRINTF_DATA_TYPE& type;
    int32_t& size;
};

/// References to the fields of an instruction. Visitors of a const instruction only read through them.
class CInstructionFields
{
public:
    explicit CInstructionFields(const CShaderInstruction& instruction)
        : m_instruction(const_cast<CShaderInstruction&>(instruction))
    {
    }

    /// The storage of one field of an operand; that of slot 0 beyond the slot count.
    template <typename Field, uint32_t InlineCount, typename Extended>
    static Field& Slot(Field (&inlineSlots)[InlineCount], Extended* extension, uint32_t index, uint32_t slotCount)
    {
        if (index >= slotCount)
            return inlineSlots[0];
        return index < InlineCount ? inlineSlots[index] : extension[index - InlineCount];
    }

    /// The kinds of addressing that an operand can carry. Each is a register, an offset of that register and an offset of the
    /// operand, kept in three arrays of inline slots and three extended ones of the side that the kind addresses.
    enum class ADDRESSING : uint8_t
    {
        DESTINATION_INDIRECT,
        SOURCE_INDIRECT,
        SOURCE_ACCESS,
    };

    /// The two offsets of an addressing: the one that its register's token announces, and the one that the operand's token
    /// announces.
    enum class ADDRESS_OFFSET : uint8_t
    {
        REGISTER,
        OPERAND,
    };

    /// The storage of one addressing of an operand.
    struct SAddressing
    {
        SShaderSourceRegisterToken& indexRegister;
        int32_t& registerOffset;
        int32_t& offset;

        int32_t& Offset(ADDRESS_OFFSET which) const { return which == ADDRESS_OFFSET::REGISTER ? registerOffset : offset; }
    };

    /// Whether the operand at `index` has a slot on the side that `kind` addresses.
    bool HasSlot(ADDRESSING kind, uint32_t index) const { return index < SlotCount(kind); }

    /// The storage of addressing `kind` of the operand at `index`; that of slot 0 beyond the slot count.
    SAddressing Addressing(ADDRESSING kind, uint32_t index) const;

    /// Calls `visit` with each field between the header (and a PRINTF's source count) and the two closing indices: the field of
    /// this instruction, then the same field of each of `others`. This instruction decides which fields there are, as it stands
    /// after the visit of the token that announces them. False when an immediate claims more values than it can hold.
    template <typename Visitor, typename... Others>
    bool Walk(Visitor&& visit, Others... others) const
    {
        const SShaderOpcodeToken header = m_instruction.m_header;
        for (uint32_t index = 0, count = m_instruction.GetDestinationCount(); index < count; ++index)
            WalkDestination(visit, Destination(index), others.Destination(index)...);
        if (header.predicated)
            visit(m_instruction.m_predicate, others.m_instruction.m_predicate...);

        for (uint32_t index = 0, count = m_instruction.GetSourceCount(); index < count; ++index)
        {
            if (IsPrintfOpcode(header.opcode))
                visit(Printf(index), others.Printf(index)...);
            if (!WalkSource(visit, Source(index), others.Source(index)...))
                return false;
        }

        if (HasLabelOperand(header.opcode))
            visit(m_instruction.m_label, others.m_instruction.m_label...);
        if (IsStreamOpcode(header.opcode))
            visit(m_instruction.m_stream, others.m_instruction.m_stream...);
        if (header.hasResourceType)
            visit(m_instruction.m_resourceType, others.m_instruction.m_resourceType...);
        if (IsLoopStartOpcode(header.opcode))
            visit(m_instruction.m_isSinglePassLoop, others.m_instruction.m_isSinglePassLoop...);
        return true;
    }

private:
    struct SDestination
    {
        SShaderDestinationRegisterToken& token;
        SAddressing indirect;
    };

    struct SSource
    {
        SShaderSourceRegisterToken& token;
        CShaderInstruction::SImmediate& immediate;
        SAddressing access;
        SAddressing indirect;
        int32_t (&addressOffsets)[3];
    };

    uint32_t SlotCount(ADDRESSING kind) const
    {
        return kind == ADDRESSING::DESTINATION_INDIRECT ? m_instruction.m_destinationSlots : m_instruction.m_sourceSlots;
    }

    /// Takes the inline slots and the extension of one field and gives the storage of the operand at `index` in it.
    static auto SlotsAt(uint32_t index, uint32_t slotCount)
    {
        return [=](auto& slots, auto* extension) -> auto&
        {
            return Slot(slots, extension, index, slotCount);
        };
    }

    SDestination Destination(uint32_t index) const
    {
        CShaderInstruction& own = m_instruction;
        const auto slot = SlotsAt(index, own.m_destinationSlots);
        return {slot(own.m_destinations, own.m_extension.destinations), Addressing(ADDRESSING::DESTINATION_INDIRECT, index)};
    }

    SSource Source(uint32_t index) const
    {
        CShaderInstruction& own = m_instruction;
        const auto slot = SlotsAt(index, own.m_sourceSlots);
        return {slot(own.m_sources, own.m_extension.sources), slot(own.m_immediates, own.m_extension.immediates),
                Addressing(ADDRESSING::SOURCE_ACCESS, index), Addressing(ADDRESSING::SOURCE_INDIRECT, index),
                own.m_addressOffsets};
    }

    SPrintfFields Printf(uint32_t index) const
    {
        CShaderInstruction& own = m_instruction;
        const auto slot = SlotsAt(index, own.m_sourceSlots);
        return {slot(own.m_printfTypes, own.m_extension.printfTypes), slot(own.m_printfSizes, own.m_extension.printfSizes)};
    }

    static void WalkAddressing(auto& visit, bool hasRegister, bool hasOffset, const SAddressing& own, const auto&... others)
    {
        if (hasRegister)
        {
            visit(own.indexRegister, others.indexRegister...);
            if (own.indexRegister.hasIndirectOffset)
                visit(own.registerOffset, others.registerOffset...);
        }
        if (hasOffset)
            visit(own.offset, others.offset...);
    }

    static void WalkDestination(auto& visit, const SDestination& own, const auto&... others)
    {
        visit(own.token, others.token...);
        WalkAddressing(visit, own.token.hasIndirectRegister, own.token.hasIndirectOffset, own.indirect, others.indirect...);
    }

    static bool WalkSource(auto& visit, const SSource& own, const auto&... others)
    {
        visit(own.token, others.token...);
        if (own.token.IsImmediate())
        {
            if (own.token.number > g_cChannelCount)
                return false;
            for (uint32_t channel = 0; channel < own.token.number; ++channel)
                visit(own.immediate.values[channel], others.immediate.values[channel]...);
            return true;
        }

        WalkAddressing(visit, own.token.hasAccessRegister, own.token.hasAccessOffset, own.access, others.access...);
        WalkAddressing(visit, own.token.hasIndirectRegister, own.token.hasIndirectOffset, own.indirect, others.indirect...);
        if (own.token.hasAddressOffsets)
        {
            for (uint32_t axis = 0; axis < 3; ++axis)
                visit(own.addressOffsets[axis], others.addressOffsets[axis]...);
        }
        return true;
    }

    CShaderInstruction& m_instruction;
};

inline CInstructionFields::SAddressing CInstructionFields::Addressing(ADDRESSING kind, uint32_t index) const
{
    CShaderInstruction& own = m_instruction;
    CShaderInstruction::SExtension& extended = own.m_extension;
    const auto slot = SlotsAt(index, SlotCount(kind));
    switch (kind)
    {
    case ADDRESSING::DESTINATION_INDIRECT:
        return {slot(own.m_destinationIndirectRegisters, extended.destinationIndirectRegisters),
                slot(own.m_destinationIndirectRegisterOffsets, extended.destinationIndirectRegisterOffsets),
                slot(own.m_destinationIndirectOffsets, extended.destinationIndirectOffsets)};
    case ADDRESSING::SOURCE_INDIRECT:
        return {slot(own.m_sourceIndirectRegisters, extended.sourceIndirectRegisters),
                slot(own.m_sourceIndirectRegisterOffsets, extended.sourceIndirectRegisterOffsets),
                slot(own.m_sourceIndirectOffsets, extended.sourceIndirectOffsets)};
    case ADDRESSING::SOURCE_ACCESS: break;
    }
    return {slot(own.m_sourceAccessRegisters, extended.sourceAccessRegisters),
            slot(own.m_sourceAccessRegisterOffsets, extended.sourceAccessRegisterOffsets),
            slot(own.m_sourceAccessOffsets, extended.sourceAccessOffsets)};
}

/// The bytes of the stored form of an instruction that keeps the operand rules.
uint32_t MeasureRecord(const CShaderInstruction& instruction);

} // namespace TARN
