#include "optimizer/passes/access_merging.h"

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"
#include "optimizer/passes/memory_ordering.h"
#include "regalloc/register_map.h"

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A channel read takes at most four dwords, one a channel, each four bytes past the one before.
constexpr int32_t g_cMostDwords = 4;
constexpr uint32_t g_cDwordBytes = 4;
constexpr uint32_t g_cLanesPerRegister = 8;
/// The dimensions of a thread group.
constexpr uint32_t g_cDimensions = 3;
/// The largest shift whose factor the 16-bit multiplier of MAD_I32_BY_I16 holds.
constexpr uint32_t g_cLargestFactorShift = 14;

/// A source that reads a whole register as it stands.
bool IsPlainSource(const SIROperand& source)
{
    return source.IsPresent() && !source.IsImmediate() && !source.IsScalar() && !source.IsReplicated() && source.Element() == 0 &&
           !source.HasModifier() && !source.HasNarrowView() && !source.HasSelector();
}

/// Channels from the first on without a gap, as the loads of vectors read them.
bool IsLowRun(uint32_t mask)
{
    return mask != 0 && (mask & (mask + 1)) == 0;
}

/// Channels one after the other, from any first one: channel c reads the dword c past the address.
bool IsRun(uint32_t mask)
{
    return mask != 0 && IsLowRun(mask >> std::countr_zero(mask));
}

/// The source that holds the byte address of a read that the pass takes: of a structured read the offset into the
/// element, which comes after the element's index.
uint32_t GetAddressSource(const CIRInstruction& read)
{
    if (read.Kind() == IR_KIND::COMPUTE_RESOURCE)
        return static_cast<const CIRComputeResourceInstruction&>(read).LocateSources().address;
    return DescribeMemoryOpcode(read.Opcode()).GetAddressSourceCount() - 1;
}

/// An address that the pass can follow: whole dwords, or a register read as it stands.
bool IsDwordAddress(const SIROperand& address)
{
    return address.IsImmediate() ? address.Immediate() % g_cDwordBytes == 0 : IsPlainSource(address);
}

/// The memories that SIMD memory accesses reach: the thread group's shared memory, which nothing else reaches, and all
/// the others, which views may share.
enum class MEMORY_SPACE : uint32_t
{
    SHARED,
    OTHER,
};
constexpr uint32_t g_cMemorySpaceCount = 2;

/// The spaces that an access may reach, a bit each: none for an instruction of another kind than the SIMD memory kinds,
/// all for a compute resource access.
uint32_t GetAccessedSpaces(const CIRInstruction& instruction)
{
    constexpr uint32_t shared = 1u << static_cast<uint32_t>(MEMORY_SPACE::SHARED);
    constexpr uint32_t other = 1u << static_cast<uint32_t>(MEMORY_SPACE::OTHER);
    if (instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
        return shared | other;
    if (!IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE))
        return 0;
    const IL_REGISTER_TYPE resource = static_cast<const CIRSurfaceAccessInstruction&>(instruction).GetResourceKind();
    if (resource == IL_REGISTER_TYPE::SHARED_MEMORY ||
        IsAnyOf(instruction.Opcode(), LOAD_SHARED, STORE_SHARED, LOAD_SHARED_STRUCTURED, STORE_SHARED_STRUCTURED))
        return shared;
    return resource == IL_REGISTER_TYPE::UAV ? other : shared | other;
}

/// Grows with every access counted in a space that `spaces` names.
uint32_t GetEpoch(const uint32_t (&epochs)[g_cMemorySpaceCount], uint32_t spaces)
{
    uint32_t epoch = 0;
    for (uint32_t space = 0; space < g_cMemorySpaceCount; ++space)
        epoch += spaces >> space & 1 ? epochs[space] : 0;
    return epoch;
}

/// Counts an access to the spaces that it may reach.
void CountAccess(uint32_t (&epochs)[g_cMemorySpaceCount], uint32_t spaces)
{
    for (uint32_t space = 0; space < g_cMemorySpaceCount; ++space)
        epochs[space] += spaces >> space & 1;
}

/// What an instruction that no merge takes in means to the accesses gathered around it.
enum class ACCESS_FENCE : uint8_t
{
    NONE,  ///< they may move past it
    EPOCH, ///< it may reach their memory: only those on the same side of it merge
    END,   ///< none may move past it: those gathered so far are merged before it
};

/// For reads, a write or an atomic of memory begins an epoch of the spaces that it may reach; a barrier, and whatever else
/// orders memory, ends every merge.
ACCESS_FENCE ReadFence(const CIRInstruction& instruction)
{
    if (!OrdersMemory(instruction))
        return ACCESS_FENCE::NONE;
    return IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE) ? ACCESS_FENCE::EPOCH : ACCESS_FENCE::END;
}

template <typename TAccess>
uint32_t& EpochOf(TAccess& access)
{
    if constexpr (requires { access.member; })
        return access.member.epoch;
    else
        return access.epoch;
}

/// Walks the block and gathers into `open` what `describe` makes of each instruction, stamped with the epoch of the memory
/// that it may reach. `merge` takes what is gathered before each instruction at which `fenceOf` ends the merges, and at
/// the end of the block.
template <typename TAccess, typename TDescribe, typename TFence, typename TMerge>
ErrorCode GatherAndMerge(CBasicBlock& block, CArray<TAccess>& open, TDescribe describe, TFence fenceOf, TMerge merge)
{
    uint32_t epochs[g_cMemorySpaceCount] = {};
    for (CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        const uint32_t spaces = GetAccessedSpaces(instruction);
        if (std::optional<TAccess> access = describe(instruction))
        {
            EpochOf(*access) = GetEpoch(epochs, spaces);
            TARN_TRY_ALLOC(open.Append(*access));
            continue;
        }
        switch (fenceOf(instruction))
        {
        case ACCESS_FENCE::NONE: break;
        case ACCESS_FENCE::EPOCH: CountAccess(epochs, spaces); break;
        case ACCESS_FENCE::END: TARN_TRY(merge()); break;
        }
    }
    return merge();
}

/// The first and the last dword that the channels of `mask` use, counted from dword `dword`.
int32_t FirstUsedDword(int32_t dword, uint32_t mask)
{
    return dword + std::countr_zero(mask);
}

int32_t LastUsedDword(int32_t dword, uint32_t mask)
{
    return dword + static_cast<int32_t>(std::bit_width(mask)) - 1;
}

/// The channels that a read or write of the pass reads or writes.
uint32_t GetAccessChannels(const CIRInstruction& access)
{
    if (access.Kind() == IR_KIND::COMPUTE_RESOURCE)
        return static_cast<const CIRComputeResourceInstruction&>(access).GetChannelMask();
    return static_cast<const CIRSurfaceAccessInstruction&>(access).GetChannelMask();
}

/// One past the last data source of a write, whose data follow its address, one source a channel.
uint32_t GetDataEnd(const CIRInstruction& write)
{
    return GetAddressSource(write) + 1 + static_cast<uint32_t>(std::popcount(GetAccessChannels(write)));
}

/// The surface and the way to it, as the SIMD memory kinds name them.
bool IsSameSurface(const CIRSimdMemoryInstruction& first, const CIRSimdMemoryInstruction& second)
{
    return first.GetResourceKind() == second.GetResourceKind() && first.GetResourceIndex() == second.GetResourceIndex() &&
           first.GetResourceRangeIndex() == second.GetResourceRangeIndex() && first.GetDataType() == second.GetDataType() &&
           first.GetOperandRegisterCount() == second.GetOperandRegisterCount() &&
           first.GetShaderStage() == second.GetShaderStage() && first.GetAlternateSendFlag() == second.GetAlternateSendFlag() &&
           first.SkipsBindingTable() == second.SkipsBindingTable() && first.IsSingleChannel() == second.IsSingleChannel();
}

void SetAccessChannels(CIRInstruction& access, uint32_t mask)
{
    if (access.Kind() == IR_KIND::COMPUTE_RESOURCE)
        static_cast<CIRComputeResourceInstruction&>(access).SetChannelMask(mask);
    else
        static_cast<CIRSurfaceAccessInstruction&>(access).SetChannelMask(mask);
}

/// The dwords that a read of the channels of `mask` reads, from `dword` on, as a mask from `firstDword` on. The channels
/// below `firstDword` are unused.
uint32_t ShiftDwords(uint32_t mask, int32_t dword, int32_t firstDword)
{
    return dword >= firstDword ? mask << (dword - firstDword) : mask >> (firstDword - dword);
}

} // namespace

CAccessMergingPass::SDwordAddress CAccessMergingPass::DecomposeAddress(const SIROperand& address) const
{
    SDwordAddress decomposed = {.base = address, .dword = 0};
    if (address.IsImmediate())
    {
        decomposed.base = SIROperand();
        decomposed.dword = static_cast<int32_t>(address.Immediate() / g_cDwordBytes);
        return decomposed;
    }
    while (IsPlainSource(decomposed.base))
    {
        const CIRInstruction* definition = Chains().GetDefinition(decomposed.base.Register());
        if (!definition || definition->IsPredicated() || definition->GetDestinationCount() != 1 ||
            definition->Destination(0).IsSaturated() || !definition->Destination(0).IsRegister(decomposed.base.Register()))
            return decomposed;
        if (definition->Opcode() == COPY && definition->GetSourceCount() == 1 && IsPlainSource(definition->Source(0)) &&
            definition->Source(0).RegisterCount() == decomposed.base.RegisterCount())
        {
            decomposed.base.SetRegister(definition->Source(0).Register());
            continue;
        }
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
    const CIRBuilder ir = CIRBuilder(block)
                              .Before(position)
                              .Width(first.Width())
                              .Rows(rows)
                              .ChannelGroup(first.ChannelGroup())
                              .NoMask(first.IsNoMask())
                              .Origin(first.Origin());

    CIRInstructionRef made = first.Clone();
    TARN_TRY_ALLOC(made);
    CIRInstruction& merged = *made;
    SetAccessChannels(merged, mask);
    const uint32_t result = RegisterMap().NewAddedRegister();
    merged.Destination(0).SetRegister(result);
    merged.Destination(0).SetRegisterCount(channels * rows);
    // The payload of a memory read is its second destination.
    const bool hasPayload = merged.Kind() == IR_KIND::MEMORY_ACCESS
                                ? merged.GetDestinationCount() > 1 && merged.LastDestination().IsPresent()
                                : merged.MessageLength() != 0;
    if (hasPayload)
        merged.LastDestination().SetRegister(RegisterMap().NewAddedRegister());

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
            split->Destination(part).SetRegister(registers[dword]);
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

ErrorCode CAccessMergingPass::GatherReadGroup(std::span<const SMember> open, uint32_t leader, int32_t mostDwords,
                                              CArray<bool>& isTaken, CArray<SMember>& members, SDwordRange& used)
{
    const SMember& first = open[leader];
    TARN_TRY_ALLOC(members.Append(first));
    used = {FirstUsedDword(first.address.dword, first.mask), LastUsedDword(first.address.dword, first.mask)};
    for (uint32_t index = leader + 1; index < open.size(); ++index)
    {
        const SMember& other = open[index];
        if (isTaken[index] || other.epoch != first.epoch || !other.address.HasSameBase(first.address) ||
            !IsSameAccess(*first.read, *other.read))
            continue;
        const SDwordRange grown = {std::min(used.low, FirstUsedDword(other.address.dword, other.mask)),
                                   std::max(used.high, LastUsedDword(other.address.dword, other.mask))};
        if (grown.high - grown.low >= mostDwords)
            continue;
        used = grown;
        isTaken[index] = true;
        TARN_TRY_ALLOC(members.Append(other));
    }
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::MergeInBlock(CBasicBlock& block)
{
    // The reads since the last instruction that reads may not pass, in block order.
    CArray<SMember> open;
    const auto mergeOpen = [&]() -> ErrorCode {
        CArray<bool> isTaken;
        TARN_TRY_ALLOC(isTaken.Assign(open.Size(), false));
        for (uint32_t leader = 0; leader < open.Size(); ++leader)
        {
            if (isTaken[leader])
                continue;
            CArray<SMember> members;
            SDwordRange used;
            TARN_TRY(GatherReadGroup(open, leader, g_cMostDwords, isTaken, members, used));
            // From the first member's own address when the dwords lie within its four, which needs no new address;
            // else from the lowest dword.
            const int32_t own = open[leader].address.dword;
            const int32_t start = own <= used.low && used.high - own < g_cMostDwords ? own : used.low;
            uint32_t mask = 0;
            for (const SMember& member : members)
                mask |= ShiftDwords(member.mask, member.address.dword, start);
            // A gap between the members would read dwords that none of them asked for.
            if (members.Size() >= 2 && IsRun(mask))
                TARN_TRY(MergeMembers(block, members, start, mask));
        }
        open.Clear();
        return ErrorCode::Ok();
    };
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
    const CIRBuilder ir = CIRBuilder(block)
                              .Before(after)
                              .Width(model.Width())
                              .Rows(rows)
                              .ChannelGroup(model.ChannelGroup())
                              .NoMask(model.IsNoMask())
                              .Origin(model.Origin());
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

std::optional<uint32_t> CAccessMergingPass::FindThreadIndexDimension(uint32_t number) const
{
    // The payload declares the thread's index within the group, one register for each dimension and half.
    const CIRInstruction* definition = Chains().GetDefinition(number);
    if (!definition || definition->Opcode() != DECLARE_PAYLOAD)
        return {};
    const SPayloadItem& item = static_cast<const CIRPayloadDeclarationInstruction&>(*definition).Item();
    if (item.usage != PAYLOAD_USAGE::LOCAL_THREAD_ID || item.parameters[0] >= g_cDimensions)
        return {};
    return item.parameters[0];
}

CAccessMergingPass::SElementIndex CAccessMergingPass::DecomposeElementIndex(const SIROperand& index) const
{
    SElementIndex decomposed = {.base = index};
    while (IsPlainSource(decomposed.base))
    {
        const CIRInstruction* definition = Chains().GetDefinition(decomposed.base.Register());
        if (!definition || definition->IsPredicated() || definition->GetDestinationCount() != 1 ||
            definition->Destination(0).IsSaturated() || !definition->Destination(0).IsRegister(decomposed.base.Register()))
            return decomposed;
        if (definition->Opcode() == COPY && definition->GetSourceCount() == 1 && IsPlainSource(definition->Source(0)) &&
            definition->Source(0).RegisterCount() == decomposed.base.RegisterCount())
        {
            decomposed.base.SetRegister(definition->Source(0).Register());
            continue;
        }
        if (definition->Kind() != IR_KIND::ALU || !IsAnyOf(definition->Opcode(), ADD_I32, ADD_U32) ||
            definition->GetSourceCount() != 2)
            return decomposed;
        const uint32_t constant = definition->Source(1).IsImmediate() ? 1 : 0;
        const SIROperand& value = definition->Source(constant);
        const SIROperand& other = definition->Source(1 - constant);
        // A small count of elements either way; beyond it the sum could wrap.
        constexpr int32_t farthest = 1 << 16;
        const auto elements = static_cast<int32_t>(value.Immediate());
        if (!value.IsImmediate() || value.HasModifier() || !IsPlainSource(other) ||
            other.RegisterCount() != decomposed.base.RegisterCount() || elements > farthest || elements < -farthest)
            return decomposed;
        decomposed.element += elements;
        decomposed.base.SetRegister(other.Register());
    }
    return decomposed;
}

std::optional<CAccessMergingPass::SStridedMember> CAccessMergingPass::DescribeStridedRead(CIRInstruction& instruction) const
{
    // Plain reads, and structured reads whose element index follows the thread's: rows of elements at one byte offset. A
    // scaled read carries its address in the message.
    if (instruction.Kind() != IR_KIND::MEMORY_ACCESS ||
        !IsAnyOf(instruction.Opcode(), LOAD_RAW_RESOURCE, LOAD_RAW, LOAD_SHARED, LOAD_STRUCTURED_RESOURCE, LOAD_STRUCTURED))
        return {};
    const bool isStructured = IsAnyOf(instruction.Opcode(), LOAD_STRUCTURED_RESOURCE, LOAD_STRUCTURED);
    std::optional<SMember> member = DescribeRead(instruction);
    if (!member)
        return {};
    uint32_t elementOffset = 0;
    int32_t element = 0;
    if (isStructured)
    {
        // The offset into the element is a constant; the index is the thread's plus whole elements.
        if (member->address.base.IsPresent() || member->address.dword < 0)
            return {};
        elementOffset = static_cast<uint32_t>(member->address.dword) * g_cDwordBytes;
        const SElementIndex index = DecomposeElementIndex(instruction.Source(0));
        member->address = {.base = index.base, .dword = 0, .scale = 1};
        element = index.element;
    }
    // The base must be the thread's index along a dimension whose threads fill the lanes in order.
    if (!member->address.base.IsPresent() || member->address.base.HasNarrowView() || member->address.base.IsImmediate())
        return {};
    const std::optional<uint32_t> dimension = FindThreadIndexDimension(member->address.base.Register());
    if (!dimension || !Optimizer().IsMarkedDimension(*dimension))
        return {};
    // Every member of a group uses the same channels, moved down to the first; a read of none is no candidate.
    const uint32_t channelShift = static_cast<uint32_t>(std::countr_zero(member->mask));
    const uint32_t rowMask = member->mask >> channelShift;
    if (member->mask == 0 || !IsLowRun(rowMask) || member->address.scale == 0)
        return {};
    if (isStructured)
        return SStridedMember{.member = *member,
                              .offset = element,
                              .rowMask = rowMask,
                              .channelShift = channelShift,
                              .isStructured = true,
                              .elementOffset = elementOffset + channelShift * g_cDwordBytes};
    return SStridedMember{.member = *member,
                          .offset =
                              (member->address.dword + static_cast<int32_t>(channelShift)) * static_cast<int32_t>(g_cDwordBytes),
                          .rowMask = rowMask,
                          .channelShift = channelShift};
}

ErrorCode CAccessMergingPass::RebuildStridedRows(CBasicBlock& block, std::span<const SStridedMember> members)
{
    const SStridedMember& anchor = members.front();
    const CIRInstruction& model = *anchor.member.read;
    const uint32_t width = model.Width();
    const uint32_t rows = anchor.member.rows;
    const uint32_t scale = anchor.member.address.scale;
    const uint32_t stride = width * scale;
    // A structured row is `width` elements of the one offset; a plain row `stride` bytes.
    if (stride == 0 || (!anchor.isStructured && stride % g_cDwordBytes != 0))
        return ErrorCode::Ok();
    int32_t smallest = anchor.offset;
    int32_t largest = anchor.offset;
    for (const SStridedMember& member : members)
    {
        smallest = std::min(smallest, member.offset);
        largest = std::max(largest, member.offset);
    }
    const uint32_t rowCount = (stride + static_cast<uint32_t>(largest - smallest) + stride - 1) / stride;
    const uint32_t channels = static_cast<uint32_t>(std::popcount(anchor.rowMask));
    // Members within four dwords of each other are left to the merge of neighbouring dwords, which reads them at once.
    const uint32_t span = static_cast<uint32_t>(largest - smallest) + channels * g_cDwordBytes;
    if (rowCount >= members.size() || (!anchor.isStructured && span <= g_cMostDwords * g_cDwordBytes))
        return ErrorCode::Ok();

    const CIRPosition position = FindInstructionPosition(block, model);
    // The rows are read for every lane: a lane takes its neighbours' elements.
    const CIRBuilder ir = CIRBuilder(block)
                              .Before(position)
                              .Width(width)
                              .Rows(rows)
                              .ChannelGroup(model.ChannelGroup())
                              .NoMask()
                              .Origin(model.Origin());
    // The register of each channel of each row.
    CArray<uint32_t> registers;
    TARN_TRY_ALLOC(registers.Assign(rowCount * g_cMostDwords, 0));
    for (uint32_t row = 0; row < rowCount; ++row)
    {
        CIRInstructionRef made = model.Clone();
        TARN_TRY_ALLOC(made);
        CIRInstruction& read = *made;
        read.SetNoMask(true);
        SetAccessChannels(read, anchor.rowMask);
        const uint32_t result = RegisterMap().NewAddedRegister();
        read.Destination(0).SetRegister(result);
        read.Destination(0).SetRegisterCount(channels * rows);
        if (read.GetDestinationCount() > 1 && read.LastDestination().IsPresent())
            read.LastDestination().SetRegister(RegisterMap().NewAddedRegister());
        // The base times the scale, plus the row's bytes, computed for every lane: the model's own address is computed only
        // for the lanes that run.
        if (anchor.isStructured)
        {
            // The thread's element plus the row's first, at the members' offset into it.
            const uint32_t elements = static_cast<uint32_t>(smallest + static_cast<int32_t>(row * stride));
            SIROperand& index = read.Source(0);
            index = anchor.member.address.base;
            if (elements != 0)
            {
                index.SetRegister(RegisterMap().NewAddedRegister());
                TARN_TRY(ir.Alu(ADD_I32, IRRegister(index.Register()), anchor.member.address.base, IRImmediate(elements)));
            }
            read.Source(GetAddressSource(read)) = SIROperand::MakeImmediate(anchor.elementOffset);
        }
        else
        {
            const int32_t firstDword = (smallest + static_cast<int32_t>(row * stride)) / static_cast<int32_t>(g_cDwordBytes);
            SIROperand& address = read.Source(GetAddressSource(read));
            TARN_TRY(FormFirstDwordAddress(ir, model.Source(GetAddressSource(model)), anchor.member.address, firstDword, address,
                                           false));
        }
        TARN_TRY(block.InsertInstructionBefore(position, std::move(made)));
        if (channels == 1)
        {
            registers[row * g_cMostDwords] = result;
            continue;
        }
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT, Platform(), width, channels * rows, rows));
        split->SetOrigin(model.Origin());
        split->SetChannelGroup(model.ChannelGroup());
        split->SetNoMask(true);
        split->SetStamp(model.Stamp());
        split->Source(0) = SIROperand::MakeSource(result, channels * rows);
        for (uint32_t channel = 0; channel < channels; ++channel)
        {
            registers[row * g_cMostDwords + channel] = RegisterMap().NewAddedRegister();
            split->Destination(channel).SetRegister(registers[row * g_cMostDwords + channel]);
            split->Destination(channel).SetDataType(model.Destination(0).DataType());
        }
        TARN_TRY(block.InsertInstructionBefore(position, std::move(split)));
    }

    // A member that starts a row reads it; any other takes the lanes that follow its own from the row and the next.
    for (const SStridedMember& member : members)
    {
        const uint32_t distance = static_cast<uint32_t>(member.offset - smallest);
        const uint32_t row = distance / stride;
        const uint32_t laneShift = distance / scale - row * width;
        for (uint32_t channel = 0; channel < channels; ++channel)
        {
            const uint32_t value = member.member.values[member.channelShift + channel];
            if (value == 0)
                continue;
            uint32_t target = registers[row * g_cMostDwords + channel];
            if (laneShift != 0)
            {
                target = RegisterMap().NewAddedRegister();
                TARN_TRY(ir.Alu(LANE_WINDOW, IRRegister(target).Typed(model.Destination(0).DataType()),
                                IRRegister(registers[row * g_cMostDwords + channel]),
                                IRRegister(registers[(row + 1) * g_cMostDwords + channel]), IRImmediate(laneShift)));
            }
            TARN_TRY(ReplaceAllUses(value, target));
        }
    }
    for (uint32_t count = rowCount; count < members.size(); ++count)
        CountChange();
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::MergeStridedInBlock(CBasicBlock& block)
{
    // The reads since the last instruction that reads may not pass, in block order.
    CArray<SStridedMember> open;
    const auto mergeOpen = [&]() -> ErrorCode {
        CArray<bool> isTaken;
        TARN_TRY_ALLOC(isTaken.Assign(open.Size(), false));
        for (uint32_t leader = 0; leader < open.Size(); ++leader)
        {
            if (isTaken[leader])
                continue;
            const SStridedMember& first = open[leader];
            CArray<SStridedMember> members;
            TARN_TRY_ALLOC(members.Append(first));
            // Members read whole elements of the first one's rows: their distance is whole elements.
            for (uint32_t index = leader + 1; index < open.Size(); ++index)
            {
                const SStridedMember& other = open[index];
                if (isTaken[index] || other.member.epoch != first.member.epoch ||
                    !other.member.address.HasSameBase(first.member.address) || other.rowMask != first.rowMask ||
                    other.isStructured != first.isStructured || other.elementOffset != first.elementOffset ||
                    !IsSameAccess(*first.member.read, *other.member.read, first.isStructured) ||
                    static_cast<uint32_t>(other.offset - first.offset) % first.member.address.scale != 0)
                    continue;
                isTaken[index] = true;
                TARN_TRY_ALLOC(members.Append(other));
            }
            if (members.Size() >= 3)
                TARN_TRY(RebuildStridedRows(block, members));
        }
        open.Clear();
        return ErrorCode::Ok();
    };
    const auto describe = [this](CIRInstruction& instruction) { return DescribeStridedRead(instruction); };
    return GatherAndMerge(block, open, describe, ReadFence, mergeOpen);
}

bool CAccessMergingPass::IsUniformRead(const CIRInstruction& read) const
{
    const auto isUniform = [](const CIRInstruction& instruction) {
        return instruction.Stamp() == g_cStampUniform && instruction.LaneState() == LANE_STATE::NARROWED &&
               instruction.IsNoMask();
    };
    if (read.Width() != g_cLanesPerRegister || !isUniform(read))
        return false;
    const SIROperand& address = read.Source(GetAddressSource(read));
    if (address.IsImmediate() || address.IsScalar())
        return true;
    const CIRInstruction* definition = Chains().GetDefinition(address.Register());
    return definition && isUniform(*definition);
}

ErrorCode CAccessMergingPass::MergeUniformMembers(CBasicBlock& block, std::span<const SMember> members, int32_t firstDword,
                                                  uint32_t dwords)
{
    const CIRInstruction& first = *members.front().read;
    // Each lane reads `channels` dwords, the lanes one after the other.
    const uint32_t channels = (dwords + g_cLanesPerRegister - 1) / g_cLanesPerRegister;
    const CIRPosition position = FindInstructionPosition(block, first);
    const CIRBuilder ir = CIRBuilder(block).Before(position).Width(g_cLanesPerRegister).Rows(1).NoMask().Origin(first.Origin());

    CIRInstructionRef made = first.Clone();
    TARN_TRY_ALLOC(made);
    CIRInstruction& merged = *made;
    SetAccessChannels(merged, (1u << channels) - 1);
    // The lanes of the merged read differ.
    merged.SetStamp(g_cStampVarying);
    const uint32_t result = RegisterMap().NewAddedRegister();
    merged.Destination(0).SetRegister(result);
    merged.Destination(0).SetRegisterCount(channels);
    if (merged.MessageLength() != 0)
        merged.LastDestination().SetRegister(RegisterMap().NewAddedRegister());

    // The first dword's address, then lane j's run `channels` dwords further on each.
    SIROperand start;
    TARN_TRY(FormFirstDwordAddress(ir, first.Source(GetAddressSource(first)), members.front().address, firstDword, start));
    CRefPtr<CIRAluInstruction> lanes;
    TARN_TRY(CreateAluInstruction(lanes, Pool(), MOV_IMM_LANES, Platform(), g_cLanesPerRegister, g_cLanesPerRegister));
    for (uint32_t lane = 0; lane < g_cLanesPerRegister; ++lane)
        lanes->SetSourceImmediate(lane, lane * channels * g_cDwordBytes);
    const uint32_t offsets = RegisterMap().NewAddedRegister();
    lanes->Destination(0) = SIROperand::MakeDestination(offsets);
    lanes->Destination(0).SetDataType(IR_TYPE::U32);
    lanes->SetOrigin(first.Origin());
    lanes->SetNoMask();
    lanes->SetStamp(g_cStampVarying);
    // Like the members, all of it keeps its eight lanes in a wider program.
    lanes->MergeStateBits(LANE_STATE::NARROWED);
    TARN_TRY(block.InsertInstructionBefore(position, std::move(lanes)));
    const uint32_t address = RegisterMap().NewAddedRegister();
    CRefPtr<CIRAluInstruction> sum;
    TARN_TRY(ir.Alu(ADD_U32, IRRegister(address).Typed(IR_TYPE::U32), start, IRRegister(offsets), &sum));
    sum->SetStamp(g_cStampVarying);
    sum->MergeStateBits(LANE_STATE::NARROWED);
    merged.Source(GetAddressSource(merged)) = SIROperand::MakeSource(address);
    TARN_TRY(block.InsertInstructionBefore(position, std::move(made)));

    // One register a channel; lane j of channel k holds dword k + j x channels.
    CArray<uint32_t> parts;
    if (channels == 1)
    {
        TARN_TRY_ALLOC(parts.Append(result));
    }
    else
    {
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT, Platform(), g_cLanesPerRegister, channels, 1));
        split->SetOrigin(first.Origin());
        split->SetNoMask(true);
        split->SetStamp(g_cStampVarying);
        split->MergeStateBits(LANE_STATE::NARROWED);
        split->Source(0) = SIROperand::MakeSource(result, channels);
        for (uint32_t channel = 0; channel < channels; ++channel)
        {
            TARN_TRY_ALLOC(parts.Append(RegisterMap().NewAddedRegister()));
            split->Destination(channel).SetRegister(parts[channel]);
            split->Destination(channel).SetDataType(first.Destination(0).DataType());
        }
        TARN_TRY(block.InsertInstructionBefore(position, std::move(split)));
    }

    // Every member's dword goes to all lanes again, where the member stood.
    for (const SMember& member : members)
    {
        const CIRInstruction& read = *member.read;
        const CIRBuilder at = CIRBuilder(block)
                                  .Before(FindInstructionPosition(block, read))
                                  .Width(read.Width())
                                  .Rows(1)
                                  .NoMask(read.IsNoMask())
                                  .Origin(read.Origin());
        for (uint32_t channel = 0; channel < static_cast<uint32_t>(g_cMostDwords); ++channel)
        {
            if (!(member.mask >> channel & 1) || member.values[channel] == 0)
                continue;
            const auto dword = static_cast<uint32_t>(member.address.dword + static_cast<int32_t>(channel) - firstDword);
            const uint32_t value = RegisterMap().NewAddedRegister();
            CRefPtr<CIRDataMovementInstructionLoomA> spread;
            TARN_TRY(at.Move(BROADCAST, {IRRegister(value).Typed(read.Destination(0).DataType())},
                             {IRElement(parts[dword % channels], dword / channels)}, &spread));
            spread->SetStamp(g_cStampUniform);
            spread->MergeStateBits(LANE_STATE::NARROWED);
            TARN_TRY(ReplaceAllUses(member.values[channel], value));
        }
    }
    for (uint32_t count = 1; count < members.size(); ++count)
        CountChange();
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::MergeUniformInBlock(CBasicBlock& block)
{
    // A uniform merged read reads up to 32 dwords, four for each of eight lanes.
    constexpr int32_t mostDwords = g_cMostDwords * static_cast<int32_t>(g_cLanesPerRegister);
    CArray<SMember> open;
    const auto mergeOpen = [&]() -> ErrorCode {
        CArray<bool> isTaken;
        TARN_TRY_ALLOC(isTaken.Assign(open.Size(), false));
        for (uint32_t leader = 0; leader < open.Size(); ++leader)
        {
            if (isTaken[leader])
                continue;
            CArray<SMember> members;
            SDwordRange used;
            TARN_TRY(GatherReadGroup(open, leader, mostDwords, isTaken, members, used));
            if (members.Size() >= 2)
                TARN_TRY(MergeUniformMembers(block, members, used.low, static_cast<uint32_t>(used.high - used.low + 1)));
        }
        open.Clear();
        return ErrorCode::Ok();
    };
    // Reads of compute resources at 32-bit addresses; a read at 64-bit addresses could reach past its buffer into memory
    // that is not there.
    const auto describe = [this](CIRInstruction& instruction) -> std::optional<SMember> {
        if (instruction.Kind() != IR_KIND::COMPUTE_RESOURCE || !IsUniformRead(instruction))
            return {};
        return DescribeResourceRead(instruction);
    };
    return GatherAndMerge(block, open, describe, ReadFence, mergeOpen);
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
