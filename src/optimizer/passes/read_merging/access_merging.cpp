#include "optimizer/passes/read_merging/access_merging_rules.h"

namespace TARN
{
namespace
{

/// A builder that puts code before `position` with the lanes, rows and origin of `model`, a member of the merged group.
CIRBuilder MergedAccessBuilder(CBasicBlock& block, CIRPosition position, const CIRInstruction& model, uint32_t rows)
{
    return CIRBuilder(block)
        .Before(position)
        .Width(model.Width())
        .Rows(rows)
        .ChannelGroup(model.ChannelGroup())
        .NoMask(model.IsNoMask())
        .Origin(model.Origin());
}

} // namespace

using enum IR_OPCODE;

const CIRInstruction* CAccessMergingPass::FindPlainDefinition(SIROperand& value) const
{
    while (IsPlainSource(value))
    {
        const CIRInstruction* definition = Chains().GetDefinition(value.Register());
        if (!definition || definition->IsPredicated() || definition->GetDestinationCount() != 1 ||
            definition->Destination(0).IsSaturated() || !definition->Destination(0).IsRegister(value.Register()))
            return nullptr;
        if (definition->Opcode() != COPY || definition->GetSourceCount() != 1 || !IsPlainSource(definition->Source(0)) ||
            definition->Source(0).RegisterCount() != value.RegisterCount())
            return definition;
        value.SetRegister(definition->Source(0).Register());
    }
    return nullptr;
}

CAccessMergingPass::SDwordAddress CAccessMergingPass::DecomposeAddress(const SIROperand& address) const
{
    SDwordAddress decomposed = {.base = address, .dword = 0};
    if (address.IsImmediate())
    {
        decomposed.base = SIROperand();
        decomposed.dword = static_cast<int32_t>(address.Immediate() / g_cDwordBytes);
        return decomposed;
    }
    while (const CIRInstruction* definition = FindPlainDefinition(decomposed.base))
    {
        if (definition->Kind() == IR_KIND::ALU && definition->Opcode() == MAD_I32_BY_I16 && decomposed.scale == 1 &&
            definition->GetSourceCount() == 3)
        {
            // An element index times its size, plus the offset into the element; the factor is read as 16 bits.
            const SIROperand& index = definition->Source(0);
            const SIROperand& factor = definition->Source(1);
            const SIROperand& offset = definition->Source(2);
            if (!IsPlainSource(index) || index.RegisterCount() != decomposed.base.RegisterCount() || !factor.IsImmediate() ||
                factor.HasModifier() || factor.Immediate() == 0 || factor.Immediate() > INT16_MAX || !offset.IsImmediate() ||
                offset.HasModifier() || offset.Immediate() % g_cDwordBytes != 0)
                return decomposed;
            decomposed.dword += static_cast<int32_t>(offset.Immediate()) / static_cast<int32_t>(g_cDwordBytes);
            decomposed.scale = factor.Immediate();
            decomposed.base.SetRegister(index.Register());
            continue;
        }
        if (definition->Kind() == IR_KIND::ALU && definition->Opcode() == SHL && decomposed.scale == 1 &&
            definition->GetSourceCount() == 2)
        {
            // An index times a power of two, whose factor the multiply-add of a new address can take.
            const SIROperand& index = definition->Source(0);
            const SIROperand& shift = definition->Source(1);
            if (!IsPlainSource(index) || index.RegisterCount() != decomposed.base.RegisterCount() || !shift.IsImmediate() ||
                shift.HasModifier() || shift.Immediate() == 0 || shift.Immediate() > g_cLargestFactorShift)
                return decomposed;
            decomposed.scale = 1u << shift.Immediate();
            decomposed.base.SetRegister(index.Register());
            continue;
        }
        // Below a multiply-add or a shift a constant would be scaled.
        if (definition->Kind() != IR_KIND::ALU || !IsAnyOf(definition->Opcode(), ADD_I32, ADD_U32) ||
            definition->GetSourceCount() != 2 || decomposed.scale != 1)
            return decomposed;
        // Either source may be the constant; it has to be whole dwords.
        const uint32_t constant = definition->Source(1).IsImmediate() ? 1 : 0;
        const SIROperand& value = definition->Source(constant);
        const SIROperand& other = definition->Source(1 - constant);
        if (!value.IsImmediate() || value.HasModifier() || !IsPlainSource(other) ||
            other.RegisterCount() != decomposed.base.RegisterCount() || value.Immediate() % g_cDwordBytes != 0)
            return decomposed;
        decomposed.dword += static_cast<int32_t>(value.Immediate()) / static_cast<int32_t>(g_cDwordBytes);
        decomposed.base.SetRegister(other.Register());
    }
    return decomposed;
}

bool CAccessMergingPass::FindChannelValues(SMember& member, uint32_t mask) const
{
    const CIRInstruction& read = *member.read;
    const uint32_t result = read.Destination(0).Register();
    const uint32_t channels = static_cast<uint32_t>(std::popcount(mask));
    if (channels == 1)
    {
        member.mask = mask;
        member.values[std::countr_zero(mask)] = result;
        return true;
    }
    // More channels come back one after the other, and one split hands them out. An absent part takes no register (the
    // dead channel pass leaves the parts of the channels it trimmed off so), so the parts present are the channels in order.
    const CIRInstruction* split = Chains().HasUseCount(result, 1) ? Chains().GetUse(result, 0) : nullptr;
    if (split && split->Kind() == IR_KIND::SPLIT && split->Opcode() == SPLIT && !split->IsRemoved() &&
        split->GetSourceCount() == 1 && split->Source(0).IsRegister(result) && split->Source(0).Element() == 0)
    {
        uint32_t slot = 0;
        member.mask = 0;
        for (uint32_t channel = 0; channel < g_cMostDwords; ++channel)
        {
            if (!(mask >> channel & 1))
                continue;
            while (slot < split->GetDestinationCount() && !split->Destination(slot).IsPresent())
                ++slot;
            if (slot == split->GetDestinationCount())
                return false;
            const SIROperand& value = split->Destination(slot++);
            if (value.RegisterCount() != member.rows)
                return false;
            // A part that nothing reads needs no dword.
            if (Chains().CountUses(value.Register()) == 0)
                continue;
            member.values[channel] = value.Register();
            member.mask |= 1u << channel;
        }
        for (; slot < split->GetDestinationCount(); ++slot)
        {
            if (split->Destination(slot).IsPresent())
                return false;
        }
        return true;
    }
    // Readers of the first registers alone take the first channel, whatever else the read returns.
    const uint32_t first = static_cast<uint32_t>(std::countr_zero(mask));
    for (const CIRInstruction& user : Chains().BeginUses(result))
    {
        for (uint32_t index = 0; index < user.GetSourceCount(); ++index)
        {
            const SIROperand& source = user.Source(index);
            if (source.IsPresent() && !source.IsImmediate() && source.Register() == result &&
                source.RegisterCount() > member.rows)
                return false;
        }
    }
    member.mask = 1u << first;
    member.values[first] = result;
    return true;
}

std::optional<CAccessMergingPass::SMember> CAccessMergingPass::DescribeRead(CIRInstruction& instruction) const
{
    if (instruction.IsRemoved() || instruction.IsPredicated() || instruction.GetDestinationCount() == 0 ||
        !instruction.Destination(0).IsPresent())
        return {};
    if (instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
        return DescribeResourceRead(instruction);
    if (instruction.Kind() == IR_KIND::MEMORY_ACCESS)
        return DescribeMemoryRead(instruction);
    return {};
}

std::optional<CAccessMergingPass::SMember> CAccessMergingPass::DescribeResourceRead(CIRInstruction& instruction) const
{
    if (instruction.Opcode() != COMPUTE_LOAD_CHANNELS_ADDR32)
        return {};
    auto& read = static_cast<CIRComputeResourceInstruction&>(instruction);
    // Typed channels are the components of one element, not neighbouring dwords.
    if (read.IsTypedAccess() || read.GetAccessSize() != g_cDwordBytes || !IsLowRun(read.GetChannelMask()))
        return {};
    const SIROperand& address = read.Source(GetAddressSource(read));
    if (!IsDwordAddress(address))
        return {};
    SMember member = {.read = &read, .address = DecomposeAddress(address), .rows = read.GetRegisterCount()};
    if (!FindChannelValues(member, read.GetChannelMask()))
        return {};
    // The merged read returns every channel that a member asked for.
    member.mask = read.GetChannelMask();
    return member;
}

std::optional<CAccessMergingPass::SMember> CAccessMergingPass::DescribeMemoryRead(CIRInstruction& instruction) const
{
    if (!IsAnyOf(instruction.Opcode(), LOAD_RAW_RESOURCE, LOAD_RAW, LOAD_SHARED, LOAD_STRUCTURED_RESOURCE, LOAD_STRUCTURED,
                 LOAD_SHARED_STRUCTURED))
        return {};
    auto& read = static_cast<CIRMemoryAccessInstructionLoomA&>(instruction);
    // A run-time index may take two reads of one binding to different surfaces; a counter is no memory.
    const uint32_t rows = read.GetOperandRegisterCount();
    if (read.IsExcludedFromMerging() || read.HasWideAddress() || read.IsSingleChannel() || read.GetResourceFlag() ||
        !IsRun(read.GetChannelMask()) || rows == 0 || rows != std::max(read.Width() / 8, 1u) ||
        read.Destination(0).RegisterCount() != static_cast<uint32_t>(std::popcount(read.GetChannelMask())) * rows)
        return {};
    // A scaled read carries its offset in the message.
    const SIROperand& address = read.Source(GetAddressSource(read));
    if (!IsDwordAddress(address) || (read.Operation().IsScaled() && !address.IsImmediate()))
        return {};
    SMember member = {.read = &read, .address = DecomposeAddress(address), .rows = rows};
    // Only the channels that are used count: the translator reads whole vectors.
    if (!FindChannelValues(member, read.GetChannelMask()) || member.mask == 0)
        return {};
    return member;
}

bool CAccessMergingPass::IsSameAccess(const CIRInstruction& read, const CIRInstruction& other, bool ignoresIndex)
{
    if (read.Kind() != other.Kind() || read.Opcode() != other.Opcode() || read.Width() != other.Width() ||
        read.ChannelGroup() != other.ChannelGroup() || read.IsNoMask() != other.IsNoMask() ||
        read.HasMessageHeader() != other.HasMessageHeader() ||
        read.GetFixedRegisterVersion() != other.GetFixedRegisterVersion() || read.GetSourceCount() != other.GetSourceCount() ||
        read.GetDestinationCount() != other.GetDestinationCount() ||
        read.Destination(0).DataType() != other.Destination(0).DataType())
        return false;
    // Everything but the address is compared as it stands; the address through its decomposition.
    const uint32_t address = GetAddressSource(read);
    for (uint32_t index = ignoresIndex ? 1 : 0; index < read.GetSourceCount(); ++index)
    {
        if (index != address && !(read.Source(index) == other.Source(index)))
            return false;
    }
    if (read.Kind() == IR_KIND::COMPUTE_RESOURCE)
    {
        const auto& first = static_cast<const CIRComputeResourceInstruction&>(read);
        const auto& second = static_cast<const CIRComputeResourceInstruction&>(other);
        return first.GetRegisterCount() == second.GetRegisterCount() && first.IsOffsetAligned() == second.IsOffsetAligned() &&
               first.GetResourceFile() == second.GetResourceFile() && first.IsExpanded() == second.IsExpanded();
    }
    const auto& first = static_cast<const CIRMemoryAccessInstructionLoomA&>(read);
    const auto& second = static_cast<const CIRMemoryAccessInstructionLoomA&>(other);
    return IsSameSurface(first, second) && first.WaitsForResponse() == second.WaitsForResponse();
}

bool CAccessMergingPass::IsSameWrite(const CIRInstruction& write, const CIRInstruction& other)
{
    if (write.Kind() != other.Kind() || write.Opcode() != other.Opcode() || write.Width() != other.Width() ||
        write.ChannelGroup() != other.ChannelGroup() || write.IsNoMask() != other.IsNoMask() ||
        write.HasMessageHeader() != other.HasMessageHeader())
        return false;
    if (write.Kind() == IR_KIND::COMPUTE_RESOURCE)
    {
        const auto& first = static_cast<const CIRComputeResourceInstruction&>(write);
        const auto& second = static_cast<const CIRComputeResourceInstruction&>(other);
        if (first.GetRegisterCount() != second.GetRegisterCount() || first.IsOffsetAligned() != second.IsOffsetAligned() ||
            first.GetResourceFile() != second.GetResourceFile() || first.IsExpanded() != second.IsExpanded())
            return false;
    }
    else if (!IsSameSurface(static_cast<const CIRSimdMemoryInstruction&>(write),
                            static_cast<const CIRSimdMemoryInstruction&>(other)))
    {
        return false;
    }
    // The sources in front of the address, and those after the data: the surface index and the header.
    const uint32_t address = GetAddressSource(write);
    for (uint32_t index = 0; index < address; ++index)
    {
        if (!(write.Source(index) == other.Source(index)))
            return false;
    }
    const uint32_t trailing = write.GetSourceCount() - GetDataEnd(write);
    if (trailing != other.GetSourceCount() - GetDataEnd(other))
        return false;
    for (uint32_t index = 1; index <= trailing; ++index)
    {
        if (!(write.Source(write.GetSourceCount() - index) == other.Source(other.GetSourceCount() - index)))
            return false;
    }
    return true;
}

bool CAccessMergingPass::IsMemoryFree(const CIRInstruction& instruction)
{
    using enum IR_KIND;
    if (instruction.HasSideEffects() || OrdersMemory(instruction))
        return false;
    // Data movement also reads and writes memory without a binding; only its copies stay in registers.
    return IsAnyOf(instruction.Kind(), COMBINE, SPLIT, BLOCK_COPY, ALU, COMPARE, PAIR_JOIN, PAIR_SPLIT, REGISTER_MARKER, PHI, NOP,
                   COMPUTE_ALU) ||
           (instruction.Kind() == DATA_MOVEMENT && instruction.Opcode() == COPY);
}

std::optional<CAccessMergingPass::SWrite> CAccessMergingPass::DescribeWrite(CIRInstruction& instruction) const
{
    if (instruction.IsRemoved() || instruction.IsPredicated() || instruction.GetDestinationCount() == 0)
        return {};
    uint32_t rows = 0;
    if (instruction.Kind() == IR_KIND::MEMORY_WRITE && IsAnyOf(instruction.Opcode(), STORE_RAW, STORE_SHARED))
    {
        const auto& write = static_cast<const CIRMemoryWriteInstructionLoomA&>(instruction);
        rows = write.GetOperandRegisterCount();
        if (write.IsExcludedFromMerging() || write.HasWideAddress() || write.IsSingleChannel() || write.HasPredicatedSend() ||
            write.GetDestinationCount() != 1 || rows != std::max(write.Width() / 8, 1u))
            return {};
    }
    else if (instruction.Kind() == IR_KIND::COMPUTE_RESOURCE && instruction.Opcode() == COMPUTE_STORE_CHANNELS_ADDR32)
    {
        // Typed channels are the components of one element, not neighbouring dwords.
        const auto& write = static_cast<const CIRComputeResourceInstruction&>(instruction);
        rows = write.GetRegisterCount();
        if (write.IsTypedAccess() || write.GetAccessSize() != g_cDwordBytes || write.MessageLength() == 0 ||
            write.LocateSources().firstData != GetAddressSource(write) + 1)
            return {};
    }
    else
    {
        return {};
    }
    const uint32_t mask = GetAccessChannels(instruction);
    if (!IsLowRun(mask) || rows == 0 || GetDataEnd(instruction) > instruction.GetSourceCount())
        return {};
    const uint32_t address = GetAddressSource(instruction);
    for (uint32_t index = address + 1; index < GetDataEnd(instruction); ++index)
    {
        const SIROperand& data = instruction.Source(index);
        if (!data.IsImmediate() && (!data.IsPresent() || data.RegisterCount() != rows))
            return {};
    }
    if (!IsDwordAddress(instruction.Source(address)))
        return {};
    return SWrite{.write = &instruction, .address = DecomposeAddress(instruction.Source(address)), .mask = mask, .rows = rows};
}

bool CAccessMergingPass::TryMoveAddressConstant(const SIROperand& ownAddress, const SDwordAddress& own, uint32_t bytes) const
{
    if (ownAddress.IsImmediate() || !Chains().HasUseCount(ownAddress.Register(), 1))
        return false;
    CIRInstruction* definition = Chains().GetDefinition(ownAddress.Register());
    if (!definition || definition->Kind() != IR_KIND::ALU)
        return false;
    // The constant of an addition straight onto the base, or the addend of the multiply-add that scales it.
    std::optional<uint32_t> constant;
    if (own.scale == 1 && IsAnyOf(definition->Opcode(), ADD_I32, ADD_U32) && definition->GetSourceCount() == 2)
    {
        for (uint32_t index = 0; index < 2; ++index)
        {
            if (definition->Source(index).IsImmediate() && definition->Source(1 - index).IsRegister(own.base.Register()))
                constant = index;
        }
    }
    else if (own.scale != 1 && definition->Opcode() == MAD_I32_BY_I16 && definition->GetSourceCount() == 3 &&
             definition->Source(0).IsRegister(own.base.Register()))
    {
        constant = 2;
    }
    if (!constant)
        return false;
    definition->Source(*constant) = SIROperand::MakeImmediate(bytes);
    return true;
}

ErrorCode CAccessMergingPass::FormFirstDwordAddress(const CIRBuilder& ir, const SIROperand& ownAddress, const SDwordAddress& own,
                                                    int32_t firstDword, SIROperand& target, bool reusesOwn)
{
    const uint32_t bytes = static_cast<uint32_t>(firstDword) * g_cDwordBytes;
    if (reusesOwn && own.dword == firstDword)
    {
        target = ownAddress;
        return ErrorCode::Ok();
    }
    if (!own.base.IsPresent())
    {
        target = SIROperand::MakeImmediate(bytes);
        return ErrorCode::Ok();
    }
    if (bytes == 0 && own.scale == 1)
    {
        target = own.base;
        return ErrorCode::Ok();
    }
    if (reusesOwn && TryMoveAddressConstant(ownAddress, own, bytes))
    {
        target = ownAddress;
        return ErrorCode::Ok();
    }
    const uint32_t sum = RegisterMap().NewAddedRegister();
    if (own.scale == 1)
        TARN_TRY(ir.Alu(ADD_I32, IRRegister(sum), own.base, IRImmediate(bytes)));
    else
        TARN_TRY(ir.Alu(MAD_I32_BY_I16, IRRegister(sum), own.base, IRImmediate(own.scale), IRImmediate(bytes)));
    target = ownAddress;
    target.SetRegister(sum);
    target.SetRegisterCount(own.base.RegisterCount());
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::MergeMembers(CBasicBlock& block, std::span<const SMember> members, int32_t firstDword,
                                           uint32_t mask)
{
    const CIRInstruction& first = *members.front().read;
    const uint32_t rows = members.front().rows;
    const uint32_t channels = static_cast<uint32_t>(std::popcount(mask));
    const CIRPosition position = FindInstructionPosition(block, first);
    const CIRBuilder ir = MergedAccessBuilder(block, position, first, rows);

    CIRInstructionRef made = first.Clone();
    TARN_TRY_ALLOC(made);
    CIRInstruction& merged = *made;
    SetAccessChannels(merged, mask);
    const uint32_t result = RegisterMap().NewAddedRegister();
    merged.SetDestinationRegister(0, result);
    merged.SetDestinationRegisterCount(0, channels * rows);
    // The payload of a memory read is its second destination.
    const bool hasPayload = merged.Kind() == IR_KIND::MEMORY_ACCESS
                                ? merged.GetDestinationCount() > 1 && merged.LastDestination().IsPresent()
                                : merged.MessageLength() != 0;
    if (hasPayload)
        merged.SetLastDestinationRegister(RegisterMap().NewAddedRegister());

    // The address of the first dword; the base was there before the first member.
    SIROperand& address = merged.Source(GetAddressSource(merged));
    TARN_TRY(FormFirstDwordAddress(ir, first.Source(GetAddressSource(first)), members.front().address, firstDword, address));
    // A merged resource read that runs for every lane, narrowed for good, in a 32-lane compile is told to the pipeline.
    if (merged.Kind() == IR_KIND::COMPUTE_RESOURCE && merged.IsNoMask() && merged.LaneState() == LANE_STATE::NARROWED &&
        m_run.simdWidth == 32)
        m_isFound = true;
    TARN_TRY(block.InsertInstructionBefore(position, std::move(made)));

    // The register of each dword that the merged read reads.
    uint32_t registers[g_cMostDwords] = {};
    if (channels == 1)
    {
        registers[std::countr_zero(mask)] = result;
    }
    else
    {
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT, Platform(), first.Width(), channels * rows, rows));
        split->SetOrigin(first.Origin());
        split->SetChannelGroup(first.ChannelGroup());
        split->SetNoMask(first.IsNoMask());
        split->SetStamp(first.Stamp());
        split->Source(0) = SIROperand::MakeSource(result, channels * rows);
        uint32_t part = 0;
        for (uint32_t dword = 0; dword < static_cast<uint32_t>(g_cMostDwords); ++dword)
        {
            if (!(mask >> dword & 1))
                continue;
            registers[dword] = RegisterMap().NewAddedRegister();
            split->SetDestinationRegister(part, registers[dword]);
            split->Destination(part++).SetDataType(first.Destination(0).DataType());
        }
        TARN_TRY(block.InsertInstructionBefore(position, std::move(split)));
    }

    // The members' readers read the merged dwords; the members and their splits are left to the clean-up.
    for (const SMember& member : members)
    {
        for (uint32_t channel = 0; channel < static_cast<uint32_t>(g_cMostDwords); ++channel)
        {
            if (!(member.mask >> channel & 1) || member.values[channel] == 0)
                continue;
            TARN_TRY(ReplaceAllUses(member.values[channel], registers[member.address.dword + channel - firstDword]));
        }
    }
    for (size_t count = 1; count < members.size(); ++count)
        CountChange();
    return ErrorCode::Ok();
}

CAccessMergingPass::SDwordRange CAccessMergingPass::GetUsedDwords(std::span<const SMember> members)
{
    SDwordRange used = {FirstUsedDword(members.front().address.dword, members.front().mask),
                        LastUsedDword(members.front().address.dword, members.front().mask)};
    for (const SMember& member : members)
        used = {std::min(used.low, FirstUsedDword(member.address.dword, member.mask)),
                std::max(used.high, LastUsedDword(member.address.dword, member.mask))};
    return used;
}

bool CAccessMergingPass::JoinsReadGroup(std::span<const SMember> members, const SMember& other, int32_t mostDwords)
{
    const SMember& first = members.front();
    if (other.epoch != first.epoch || !other.address.HasSameBase(first.address) || !IsSameAccess(*first.read, *other.read))
        return false;
    const SDwordRange used = GetUsedDwords(members);
    return std::max(used.high, LastUsedDword(other.address.dword, other.mask)) -
               std::min(used.low, FirstUsedDword(other.address.dword, other.mask)) <
           mostDwords;
}

ErrorCode CAccessMergingPass::MergeInBlock(CBasicBlock& block)
{
    // The reads since the last instruction that reads may not pass, in block order.
    CArray<SMember> open;
    const auto joins = [](std::span<const SMember> members, const SMember& other) {
        return JoinsReadGroup(members, other, g_cMostDwords);
    };
    const auto mergeGroup = [&](std::span<const SMember> members) -> ErrorCode {
        // From the first member's own address when the dwords lie within its four, which needs no new address; else from
        // the lowest dword.
        const SDwordRange used = GetUsedDwords(members);
        const int32_t own = members.front().address.dword;
        const int32_t start = own <= used.low && used.high - own < g_cMostDwords ? own : used.low;
        uint32_t mask = 0;
        for (const SMember& member : members)
            mask |= ShiftDwords(member.mask, member.address.dword, start);
        // A gap between the members would read dwords that none of them asked for.
        if (members.size() < 2 || !IsRun(mask))
            return ErrorCode::Ok();
        return MergeMembers(block, members, start, mask);
    };
    const auto mergeOpen = [&]() { return MergeReadGroups(open, joins, mergeGroup); };
    const auto describe = [this](CIRInstruction& instruction) { return DescribeRead(instruction); };
    return GatherAndMerge(block, open, describe, ReadFence, mergeOpen);
}

ErrorCode CAccessMergingPass::MergeWriteMembers(CBasicBlock& block, std::span<const SWrite> members, int32_t firstDword,
                                                uint32_t mask)
{
    // The last member is the model: everything but the address, the data and the payload stays as it wrote.
    const SWrite& last = members.back();
    const CIRInstruction& model = *last.write;
    const uint32_t rows = last.rows;
    const uint32_t channels = static_cast<uint32_t>(std::popcount(mask));
    const uint32_t address = GetAddressSource(model);
    const CIRPosition position = FindInstructionPosition(block, model);
    CIRInstructionRef made = model.Clone();
    TARN_TRY_ALLOC(made);
    CIRInstruction& merged = *made;
    for (uint32_t count = static_cast<uint32_t>(std::popcount(GetAccessChannels(model))); count < channels; ++count)
        TARN_TRY(merged.InsertSourceSlot(address + 1 + count));
    SetAccessChannels(merged, mask);
    for (const SWrite& member : members)
    {
        for (uint32_t channel = 0; channel < static_cast<uint32_t>(g_cMostDwords); ++channel)
        {
            if (member.mask >> channel & 1)
                merged.Source(address + 1 +
                              static_cast<uint32_t>(member.address.dword + static_cast<int32_t>(channel) - firstDword)) =
                    member.write->Source(address + 1 + channel);
        }
    }
    // The payload, the last destination, holds the address and the data.
    SIROperand& payload = merged.LastDestination();
    payload.SetRegister(RegisterMap().NewAddedRegister());
    // A register for each lane's dword of every channel more.
    const uint32_t added = channels - static_cast<uint32_t>(std::popcount(GetAccessChannels(model)));
    if (model.MessageLength() != 0)
        merged.SetMessageLength(model.MessageLength() + added * rows);
    if (merged.Kind() == IR_KIND::COMPUTE_RESOURCE)
    {
        payload.SetRegisterCount(merged.MessageLength());
    }
    else
    {
        const auto& write = static_cast<const CIRSimdMemoryInstruction&>(merged);
        payload.SetRegisterCount(static_cast<uint32_t>(write.HasMessageHeader()) +
                                 (write.Operation().GetAddressParameterCount() + channels) * rows);
    }

    // The address of the first dword, as for reads.
    const CIRPosition after = position.Next();
    const CIRBuilder ir = MergedAccessBuilder(block, after, model, rows);
    TARN_TRY(FormFirstDwordAddress(ir, model.Source(address), last.address, firstDword, merged.Source(address)));
    TARN_TRY(block.InsertInstructionBefore(after, std::move(made)));

    for (const SWrite& member : members)
    {
        TARN_TRY(member.write->RemoveFromDefUse(Chains()));
        member.write->MarkRemoved();
    }
    for (size_t count = 1; count < members.size(); ++count)
        CountChange();
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::MergeWritesInBlock(CBasicBlock& block)
{
    // The writes since the last instruction that a write may not pass, in block order.
    CArray<SWrite> open;
    const auto mergeOpen = [&]() -> ErrorCode {
        CArray<bool> isTaken;
        TARN_TRY_ALLOC(isTaken.Assign(open.Size(), false));
        // From the last write back: the merged write stands where the last member stood.
        for (uint32_t leader = open.Size(); leader-- > 0;)
        {
            if (isTaken[leader])
                continue;
            const SWrite& last = open[leader];
            CArray<SWrite> members;
            TARN_TRY_ALLOC(members.Append(last));
            int32_t low = last.address.dword;
            int32_t high = LastUsedDword(last.address.dword, last.mask);
            // The dwords written so far, counted from four below the last member's address.
            uint32_t covered = ShiftDwords(last.mask, last.address.dword, last.address.dword - g_cMostDwords);
            for (uint32_t index = leader; index-- > 0;)
            {
                // A write that stays where it is may write what an earlier member writes, through another view or
                // the same: no earlier member may move down past it, nor past an access of the same memory.
                const SWrite& other = open[index];
                if (isTaken[index])
                    continue;
                if (other.epoch != last.epoch || !other.address.HasSameBase(last.address) ||
                    !IsSameWrite(*last.write, *other.write))
                    break;
                const int32_t newLow = std::min(low, other.address.dword);
                const int32_t newHigh = std::max(high, LastUsedDword(other.address.dword, other.mask));
                if (newHigh - newLow >= g_cMostDwords)
                    break;
                // Two writes of one dword would need their order kept.
                const uint32_t otherCovered = ShiftDwords(other.mask, other.address.dword, last.address.dword - g_cMostDwords);
                if ((covered & otherCovered) != 0)
                    break;
                low = newLow;
                high = newHigh;
                covered |= otherCovered;
                isTaken[index] = true;
                TARN_TRY_ALLOC(members.InsertAt(0, other));
            }
            uint32_t mask = 0;
            for (const SWrite& member : members)
                mask |= ShiftDwords(member.mask, member.address.dword, low);
            // A gap would write dwords that no member wrote.
            if (members.Size() >= 2 && IsLowRun(mask))
                TARN_TRY(MergeWriteMembers(block, members, low, mask));
        }
        open.Clear();
        return ErrorCode::Ok();
    };
    const auto describe = [this](CIRInstruction& instruction) { return DescribeWrite(instruction); };
    // A read or write of memory that the writes may share keeps those on either side of it apart.
    const auto writeFence = [](const CIRInstruction& instruction) {
        if (GetAccessedSpaces(instruction) != 0)
            return ACCESS_FENCE::EPOCH;
        return IsMemoryFree(instruction) ? ACCESS_FENCE::NONE : ACCESS_FENCE::END;
    };
    return GatherAndMerge(block, open, describe, writeFence, mergeOpen);
}

ErrorCode CAccessMergingPass::MergeInFunction(const CFlowGraph& graph)
{
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (m_run.mergesUniform)
            TARN_TRY(MergeUniformInBlock(*block));
        else if (m_run.isMemoryOnly)
            TARN_TRY(MergeStridedInBlock(*block));
        else
            TARN_TRY(m_run.isForward ? MergeInBlock(*block) : MergeWritesInBlock(*block));
    }
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::Run()
{
    if (m_run.stage != SHADER_TYPE::COMPUTE)
        return ErrorCode::Ok();
    TARN_TRY(ForEachFunction([this](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        return graph ? MergeInFunction(*graph) : ErrorCode::Ok();
    }));
    return HasChanged() ? RemoveDeadCodeAndDeclarations() : ErrorCode::Ok();
}

} // namespace TARN
