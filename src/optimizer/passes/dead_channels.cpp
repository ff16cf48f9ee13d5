#include "optimizer/passes/dead_channels.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A compute load's channels and the destinations that hold them, one each in the order of the channels.
constexpr uint32_t g_cLoadChannels = 4;

bool IsAtomicWithResult(IR_OPCODE opcode)
{
    return (opcode >= COMPUTE_ATOMIC_ADD_ADDR32 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32) ||
           (opcode >= COMPUTE_ATOMIC_ADD_ADDR64 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64) ||
           (opcode >= COMPUTE_ATOMIC_MIN_ADDR32_F32 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32_F32);
}

/// The masks of a channel-masked read whose response may lose channels: runs from the first channel.
bool IsTrimmableReadMask(uint32_t mask)
{
    return IsAnyOf(mask, 0xFu, 0x7u, 0x3u);
}

} // namespace

void CDeadChannelPass::DropDestination(CIRInstruction& instruction, uint32_t slot)
{
    SIROperand& destination = instruction.Destination(slot);
    m_removedResultRegisters += destination.RegisterCount();
    if (Chains().IsTracking() && Chains().GetDefinition(destination.Register()) == &instruction)
        Chains().ClearDefinition(destination.Register());
    destination.SetRegisterCount(0);
}

void CDeadChannelPass::TrimLoadChannels(CIRInstruction& load)
{
    auto& access = static_cast<CIRComputeResourceInstruction&>(load);
    const uint32_t mask = access.GetChannelMask();
    uint32_t kept = mask;
    for (uint32_t channel = 0, slot = 0; channel < g_cLoadChannels && slot < load.GetDestinationCount(); ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        const SIROperand& destination = load.Destination(slot++);
        if (destination.IsPresent() && Chains().CountUses(destination.Register()) == 0)
            kept &= ~(1u << channel);
    }
    // A load that reads nothing is the clean-up's to remove.
    if (kept == mask || kept == 0)
        return;
    // The destinations of the channels kept move down to their places in the narrower mask.
    uint32_t to = 0;
    for (uint32_t channel = 0, from = 0; channel < g_cLoadChannels && from < load.GetDestinationCount(); ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        if (kept >> channel & 1)
        {
            if (to != from)
                load.Destination(to) = load.Destination(from);
            ++to;
        }
        else
        {
            DropDestination(load, from);
        }
        ++from;
    }
    for (uint32_t slot = to; slot < static_cast<uint32_t>(std::popcount(mask)) && slot < load.GetDestinationCount(); ++slot)
        load.Destination(slot).SetRegisterCount(0);
    access.SetChannelMask(kept);
}

void CDeadChannelPass::DropUnreadProducts(CIRInstruction& multiply)
{
    // The high and the low half; a third destination, where there is one, is the lowering's own.
    constexpr uint32_t g_cProductHalves = 2;
    for (uint32_t slot = 0; slot < g_cProductHalves && slot < multiply.GetDestinationCount(); ++slot)
    {
        const SIROperand& half = multiply.Destination(slot);
        if (!half.IsPresent() || Chains().CountUses(half.Register()) != 0)
            continue;
        DropDestination(multiply, slot);
        if (slot >= multiply.GetTiedSourceCount() || multiply.IsExtraSourceAbsent(slot))
            continue;
        const uint32_t tied = multiply.GetExtraOperandIndex(slot);
        m_removedPayloadRegisters += multiply.Source(tied).RegisterCount();
        multiply.RemoveSourceUse(tied, Chains());
        multiply.Source(tied).SetRegisterCount(0);
    }
}

void CDeadChannelPass::DropUnneededScratch(CIRInstruction& multiplyAdd)
{
    // With a factor that fits the multiplier the product goes straight into a result that has no selector.
    constexpr uint32_t g_cScratch = 1;
    const SIROperand& factor = multiplyAdd.Source(1);
    if (multiplyAdd.GetDestinationCount() <= g_cScratch || !multiplyAdd.Destination(g_cScratch).IsPresent() ||
        multiplyAdd.Destination(0).HasSelector() || !factor.IsImmediate() || factor.Immediate() > UINT16_MAX)
        return;
    DropDestination(multiplyAdd, g_cScratch);
}

void CDeadChannelPass::DropUnreadAtomicResult(CIRInstruction& atomic)
{
    if (atomic.GetDestinationCount() != 2)
        return;
    const SIROperand& result = atomic.Destination(0);
    if (result.IsPresent() && Chains().CountUses(result.Register()) == 0)
        DropDestination(atomic, 0);
}

void CDeadChannelPass::DropUnreadCarry(CIRInstruction& add)
{
    // The carry's flag is an extra destination; the lowering never names it, so the add stays as it is.
    for (uint32_t index = 0; index < add.GetFlagDestinationCount(); ++index)
    {
        const SIROperand& flag = add.FlagDestination(index);
        if (flag.IsPresent() && Chains().CountUses(flag.Register()) == 0)
            DropDestination(add, add.GetDestinationCount() + index);
    }
}

ErrorCode CDeadChannelPass::TrimMaskedReadResponse(CIRInstruction& read)
{
    auto& access = static_cast<CIRComputeResourceInstruction&>(read);
    const uint32_t mask = access.GetChannelMask();
    if (access.IsTypedAccess() || !IsTrimmableReadMask(mask) || read.GetDestinationCount() == 0 ||
        !read.Destination(0).IsPresent())
        return ErrorCode::Ok();
    const SIROperand& response = read.Destination(0);
    const uint32_t channels = static_cast<uint32_t>(std::popcount(mask));
    if (response.RegisterCount() % channels != 0)
        return ErrorCode::Ok();
    const uint32_t perChannel = response.RegisterCount() / channels;

    // Every reader must be a split whose destination k is the k-th enabled channel, whole; the read channels are those
    // whose split destinations are read.
    std::vector<CIRInstruction*> splits;
    uint32_t readPositions = 0;
    for (CIRInstruction& user : Chains().BeginUses(response.Register()))
    {
        if (user.IsRemoved())
            continue;
        if (user.Kind() != IR_KIND::SPLIT || user.Opcode() != SPLIT || user.GetDestinationCount() != channels ||
            !user.Source(0).IsRegister(response.Register()) || user.Source(0).RegisterCount() != response.RegisterCount() ||
            user.Source(0).HasSelector())
            return ErrorCode::Ok();
        for (uint32_t position = 0; position < channels; ++position)
        {
            const SIROperand& part = user.Destination(position);
            if (part.RegisterCount() != perChannel)
                return ErrorCode::Ok();
            if (Chains().CountUses(part.Register()) != 0)
                readPositions |= 1u << position;
        }
        if (std::ranges::find(splits, &user) == splits.end())
            splits.push_back(&user);
    }
    // Unread throughout, the read is the clean-up's to remove.
    const uint32_t kept = readPositions & ((1u << channels) - 1);
    if (kept == 0 || kept == (1u << channels) - 1)
        return ErrorCode::Ok();

    // Channel k of the mask is position k: the masks are runs from the first channel.
    const uint32_t dropped = channels - static_cast<uint32_t>(std::popcount(kept));
    for (CIRInstruction* split : splits)
    {
        TARN_TRY(split->RemoveFromDefUse(Chains()));
        for (uint32_t position = 0; position < channels; ++position)
        {
            if (kept >> position & 1)
                continue;
            m_removedResultRegisters += perChannel;
            m_removedPayloadRegisters += perChannel;
            split->Destination(position).SetRegisterCount(0);
        }
        split->Source(0).SetRegisterCount(split->Source(0).RegisterCount() - dropped * perChannel);
        TARN_TRY(split->RecordDefsAndUses(Chains()));
    }
    m_removedResultRegisters += dropped * perChannel;
    read.Destination(0).SetRegisterCount(response.RegisterCount() - dropped * perChannel);
    access.SetChannelMask(kept);
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::TrimBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.end(); position != block.begin();)
    {
        --position;
        CIRInstruction& instruction = *position;
        if (instruction.IsRemoved() || instruction.Kind() == IR_KIND::SPLIT)
            continue;
        const IR_OPCODE opcode = instruction.Opcode();
        if (opcode == COMPUTE_LOAD && instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
            TrimLoadChannels(instruction);
        else if (IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32))
            DropUnreadProducts(instruction);
        else if (IsAnyOf(opcode, MAD_I32, MAD_U32))
            DropUnneededScratch(instruction);
        else if (IsAtomicWithResult(opcode))
            DropUnreadAtomicResult(instruction);
        else if (IsAnyOf(opcode, ADD_CARRY_OUT, SUB_BORROW_OUT) && instruction.Kind() == IR_KIND::ALU)
            DropUnreadCarry(instruction);
        else if (IsAnyOf(opcode, COMPUTE_LOAD_CHANNELS_ADDR32, COMPUTE_LOAD_CHANNELS_ADDR64) &&
                 instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
            TARN_TRY(TrimMaskedReadResponse(instruction));
    }
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::Run(uint32_t /*mode*/)
{
    // The vec4 path's write masks are left as they are.
    if (Translator().IsVec4Path())
        return ErrorCode::Ok();
    const ErrorCode status = ForEachFunctionBackward([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            TARN_TRY(TrimBlock(*block));
        return ErrorCode::Ok();
    });
    TARN_TRY(status);
    for (uint32_t count = 0; count < m_removedResultRegisters + m_removedPayloadRegisters; ++count)
        CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
