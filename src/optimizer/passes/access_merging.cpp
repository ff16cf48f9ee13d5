#include "optimizer/passes/access_merging.h"

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"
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

/// The dwords that a read of the channels of `mask` reads, from `dword` on, as a mask from `firstDword` on.
uint32_t ShiftDwords(uint32_t mask, int32_t dword, int32_t firstDword)
{
    return mask << (dword - firstDword);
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
        if (definition->Kind() != IR_KIND::ALU || !IsAnyOf(definition->Opcode(), ADD_I32, ADD_U32) ||
            definition->GetSourceCount() != 2)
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

std::optional<CAccessMergingPass::SMember> CAccessMergingPass::DescribeRead(CIRInstruction& instruction) const
{
    if (instruction.Kind() != IR_KIND::COMPUTE_RESOURCE || instruction.Opcode() != COMPUTE_LOAD_CHANNELS_ADDR32 ||
        instruction.IsRemoved())
        return {};
    auto& read = static_cast<CIRComputeResourceInstruction&>(instruction);
    // Typed channels are the components of one element, not neighbouring dwords.
    if (read.IsPredicated() || read.IsTypedAccess() || read.GetAccessSize() != g_cDwordBytes ||
        !IsLowRun(read.GetChannelMask()) || read.GetDestinationCount() == 0 || !read.Destination(0).IsPresent())
        return {};
    const SIROperand& address = read.Source(read.LocateSources().address);
    if (!address.IsImmediate() && !IsPlainSource(address))
        return {};
    if (address.IsImmediate() && address.Immediate() % g_cDwordBytes != 0)
        return {};

    SMember member = {.read = &read, .address = DecomposeAddress(address)};
    const uint32_t result = read.Destination(0).Register();
    const uint32_t channels = read.GetChannelCount();
    if (channels == 1)
    {
        member.values[std::countr_zero(read.GetChannelMask())] = result;
        return member;
    }
    // More channels come back one after the other, and one split hands them out.
    if (!Chains().HasUseCount(result, 1))
        return {};
    const CIRInstruction* split = Chains().GetUse(result, 0);
    if (!split || split->Kind() != IR_KIND::SPLIT || split->Opcode() != SPLIT || split->IsRemoved() ||
        split->GetSourceCount() != 1 || !split->Source(0).IsRegister(result) || split->GetDestinationCount() != channels)
        return {};
    uint32_t part = 0;
    for (uint32_t channel = 0; channel < g_cMostDwords; ++channel)
    {
        if (!(read.GetChannelMask() >> channel & 1))
            continue;
        const SIROperand& value = split->Destination(part++);
        if (value.IsPresent() && value.RegisterCount() != read.GetRegisterCount())
            return {};
        member.values[channel] = value.IsPresent() ? value.Register() : 0;
    }
    return member;
}

bool CAccessMergingPass::IsSameAccess(const CIRComputeResourceInstruction& read, const CIRComputeResourceInstruction& other)
{
    if (read.Width() != other.Width() || read.ChannelGroup() != other.ChannelGroup() || read.IsNoMask() != other.IsNoMask() ||
        read.GetRegisterCount() != other.GetRegisterCount() || read.IsOffsetAligned() != other.IsOffsetAligned() ||
        read.GetResourceFile() != other.GetResourceFile() || read.HasMessageHeader() != other.HasMessageHeader() ||
        read.GetFixedRegisterVersion() != other.GetFixedRegisterVersion() || read.IsExpanded() != other.IsExpanded() ||
        read.GetSourceCount() != other.GetSourceCount() || read.Destination(0).DataType() != other.Destination(0).DataType())
        return false;
    // The header and the binding index; the address is compared through its decomposition.
    const uint32_t address = read.LocateSources().address;
    for (uint32_t index = 0; index < address; ++index)
    {
        if (!(read.Source(index) == other.Source(index)))
            return false;
    }
    return true;
}

bool CAccessMergingPass::OrdersMemory(const CIRInstruction& instruction)
{
    using enum IR_KIND;
    return instruction.HasSideEffects() || instruction.IsResourceWrite() ||
           IsAnyOf(instruction.Kind(), MEMORY_WRITE, BARRIER, SCRATCH, SURFACE_MESSAGE, BLOCK_MESSAGE, CALL, FLOW_CONTROL,
                   THREAD_SPAWNER) ||
           (instruction.Kind() == COMPUTE_RESOURCE && !instruction.IsResourceRead());
}

ErrorCode CAccessMergingPass::MergeMembers(CBasicBlock& block, std::span<const SMember> members, int32_t firstDword,
                                           uint32_t mask)
{
    const CIRComputeResourceInstruction& first = *members.front().read;
    const uint32_t rows = first.GetRegisterCount();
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
    auto& merged = static_cast<CIRComputeResourceInstruction&>(*made);
    merged.SetChannelMask(mask);
    const uint32_t result = RegisterMap().NewAddedRegister();
    merged.Destination(0).SetRegister(result);
    merged.Destination(0).SetRegisterCount(channels * rows);
    if (merged.MessageLength() != 0)
        merged.LastDestination().SetRegister(RegisterMap().NewAddedRegister());

    // The address of the first dword: the first member's where that is its own, else the base plus the bytes to it.
    SIROperand& address = merged.Source(merged.LocateSources().address);
    const SDwordAddress& own = members.front().address;
    const uint32_t bytes = static_cast<uint32_t>(firstDword) * g_cDwordBytes;
    if (own.dword != firstDword && !own.base.IsPresent())
    {
        address = SIROperand::MakeImmediate(bytes);
    }
    else if (own.dword != firstDword && bytes == 0)
    {
        address = own.base;
    }
    else if (own.dword != firstDword)
    {
        const uint32_t sum = RegisterMap().NewAddedRegister();
        TARN_TRY(ir.Alu(ADD_I32, IRRegister(sum), own.base, IRImmediate(bytes)));
        address.SetRegister(sum);
        address.SetRegisterCount(own.base.RegisterCount());
    }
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
            if (!(member.read->GetChannelMask() >> channel & 1) || member.values[channel] == 0)
                continue;
            TARN_TRY(ReplaceAllUses(member.values[channel], registers[member.address.dword + channel - firstDword]));
        }
    }
    for (size_t count = 1; count < members.size(); ++count)
        CountChange();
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
            const SMember& first = open[leader];
            CArray<SMember> members;
            TARN_TRY_ALLOC(members.Append(first));
            int32_t low = first.address.dword;
            int32_t high = first.address.dword + static_cast<int32_t>(std::bit_width(first.read->GetChannelMask())) - 1;
            for (uint32_t index = leader + 1; index < open.Size(); ++index)
            {
                const SMember& other = open[index];
                if (isTaken[index] || !(other.address.base == first.address.base) || !IsSameAccess(*first.read, *other.read))
                    continue;
                const int32_t otherHigh =
                    other.address.dword + static_cast<int32_t>(std::bit_width(other.read->GetChannelMask())) - 1;
                const int32_t newLow = std::min(low, other.address.dword);
                const int32_t newHigh = std::max(high, otherHigh);
                if (newHigh - newLow >= g_cMostDwords)
                    continue;
                low = newLow;
                high = newHigh;
                isTaken[index] = true;
                TARN_TRY_ALLOC(members.Append(other));
            }
            uint32_t mask = 0;
            for (const SMember& member : members)
                mask |= ShiftDwords(member.read->GetChannelMask(), member.address.dword, low);
            // A gap between the members would read dwords that none of them asked for.
            if (members.Size() >= 2 && IsLowRun(mask))
                TARN_TRY(MergeMembers(block, members, low, mask));
        }
        open.Clear();
        return ErrorCode::Ok();
    };

    for (CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        if (std::optional<SMember> member = DescribeRead(instruction))
        {
            TARN_TRY_ALLOC(open.Append(*member));
            continue;
        }
        if (OrdersMemory(instruction))
            TARN_TRY(mergeOpen());
    }
    return mergeOpen();
}

ErrorCode CAccessMergingPass::MergeInFunction(const CFlowGraph& graph)
{
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        TARN_TRY(MergeInBlock(*block));
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::Run()
{
    // Only the forward run over channel reads exists; the others leave the program as it is.
    if (m_run.stage != SHADER_TYPE::COMPUTE || !m_run.isForward || m_run.isMemoryOnly || m_run.mergesUniform)
        return ErrorCode::Ok();
    TARN_TRY(ForEachFunction([this](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        return graph ? MergeInFunction(*graph) : ErrorCode::Ok();
    }));
    return HasChanged() ? RemoveDeadCodeAndDeclarations() : ErrorCode::Ok();
}

} // namespace TARN
