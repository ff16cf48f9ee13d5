#include "optimizer/passes/removal/dead_channels.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/memory/surface_access_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/kinds/vec4_alu/vec4_opcodes.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/program_walk.h"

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

/// The masks of a channel-masked read whose response may lose channels: runs from the first channel.
bool IsTrimmableReadMask(uint32_t mask)
{
    return IsAnyOf(mask, 0xFu, 0x7u, 0x3u);
}

/// Gathers answer with one channel of four texels, and the alternate comparisons and the flush have responses of their own.
bool KeepsWholeSamplerResponse(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, GATHER4, GATHER4_CMP, GATHER4_OFFSET, GATHER4_OFFSET_CMP, SAMPLE_CMP_ALT, SAMPLE_CMP_BIAS_ALT,
                   SAMPLE_CMP_LOD_ALT, SAMPLER_FLUSH);
}

/// The channels of a response that a split of it hands on: position k is the k-th enabled channel of `mask`.
uint32_t ChannelsAtPositions(uint32_t mask, uint32_t positions)
{
    uint32_t channels = 0;
    for (uint32_t channel = 0, position = 0; channel < g_cLoadChannels; ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        if (positions >> position & 1)
            channels |= 1u << channel;
        ++position;
    }
    return channels;
}

/// The splits that read a response, which must each take it apart whole, a run of `perChannel` registers to each of its
/// `channels` destinations; and the positions of those destinations that something reads.
struct SResponseSplits
{
    std::vector<CIRInstruction*> splits;
    uint32_t readPositions = 0;
};

bool CollectResponseSplits(const CDefUseChains& chains, const SIROperand& response, uint32_t channels, uint32_t perChannel,
                           SResponseSplits& found)
{
    for (CIRInstruction& user : chains.BeginUses(response.Register()))
    {
        if (user.IsRemoved())
            continue;
        if (user.Kind() != IR_KIND::SPLIT || user.Opcode() != SPLIT || user.GetDestinationCount() != channels ||
            user.GetSourceSlotCount() != 1 || !user.Source(0).IsRegister(response.Register()) ||
            user.Source(0).RegisterCount() != response.RegisterCount() || user.Source(0).HasSelector())
            return false;
        for (uint32_t position = 0; position < channels; ++position)
        {
            const SIROperand& part = user.Destination(position);
            if (part.RegisterCount() != perChannel)
                return false;
            if (chains.CountUses(part.Register()) != 0)
                found.readPositions |= 1u << position;
        }
        if (std::ranges::find(found.splits, &user) == found.splits.end())
            found.splits.push_back(&user);
    }
    return true;
}

/// The tied source that keeps the old value of a destination: one for each destination that is not dedicated.
std::optional<uint32_t> FindTiedIndex(const CIRInstruction& instruction, uint32_t destination)
{
    uint32_t tied = 0;
    for (uint32_t index = 0; index < destination; ++index)
        tied += !instruction.IsDedicatedDestination(index);
    if (instruction.IsDedicatedDestination(destination) || tied >= instruction.GetTiedSourceCount())
        return {};
    return tied;
}

std::optional<uint32_t> FindTiedDestination(const CIRInstruction& instruction, uint32_t tied)
{
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (FindTiedIndex(instruction, index) == tied)
            return index;
    }
    return {};
}

} // namespace

void CDeadChannelPass::DropDestination(CIRInstruction& instruction, uint32_t slot)
{
    const SIROperand& destination = instruction.Destination(slot);
    m_removedResultRegisters += destination.RegisterCount();
    if (Chains().IsTracking() && Chains().GetDefinition(destination.Register()) == &instruction)
        Chains().ClearDefinition(destination.Register());
    instruction.SetDestinationRegisterCount(slot, 0);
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
                load.SetDestinationOperand(to, load.Destination(from));
            ++to;
        }
        else
        {
            DropDestination(load, from);
        }
        ++from;
    }
    for (uint32_t slot = to; slot < static_cast<uint32_t>(std::popcount(mask)) && slot < load.GetDestinationCount(); ++slot)
        load.SetDestinationRegisterCount(slot, 0);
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

ErrorCode CDeadChannelPass::TrimResponseChannels(CIRInstruction& message, uint32_t mask, uint32_t& trimmed)
{
    trimmed = mask;
    const uint32_t channels = static_cast<uint32_t>(std::popcount(mask & g_cAllChannels));
    if (channels == 0 || message.GetDestinationCount() == 0 || !message.Destination(0).IsPresent())
        return ErrorCode::Ok();
    // A response that keeps an old value in the lanes it does not write keeps it whole.
    const std::optional<uint32_t> tied = FindTiedIndex(message, 0);
    if (tied && !message.IsExtraSourceAbsent(*tied))
        return ErrorCode::Ok();
    const SIROperand& response = message.Destination(0);
    if (response.RegisterCount() % channels != 0)
        return ErrorCode::Ok();
    const uint32_t perChannel = response.RegisterCount() / channels;
    SResponseSplits found;
    if (!CollectResponseSplits(Chains(), response, channels, perChannel, found))
        return ErrorCode::Ok();
    // Unread throughout, the message is the clean-up's to remove.
    const uint32_t kept = found.readPositions & ((1u << channels) - 1);
    if (kept == 0 || kept == (1u << channels) - 1)
        return ErrorCode::Ok();

    const uint32_t dropped = channels - static_cast<uint32_t>(std::popcount(kept));
    const uint32_t left = response.RegisterCount() - dropped * perChannel;
    m_removedResultRegisters += dropped * perChannel;
    if (left == 1 && found.splits.size() == 1)
    {
        // The one register left is the split's part: the message writes it straight away.
        CIRInstruction& split = *found.splits.front();
        const uint32_t part = static_cast<uint32_t>(std::countr_zero(kept));
        TARN_TRY(split.RemoveFromDefUse(Chains()));
        TARN_TRY(message.RemoveFromDefUse(Chains()));
        message.SetDestinationRegister(0, split.Destination(part).Register());
        message.SetDestinationRegisterCount(0, left);
        split.MarkRemoved();
        m_removesInstructions = true;
        TARN_TRY(message.RecordDefsAndUses(Chains()));
    }
    else
    {
        // The split's parts of the dropped channels go; an absent part takes no register, so the later parts land on the
        // shorter response.
        for (CIRInstruction* split : found.splits)
        {
            TARN_TRY(split->RemoveFromDefUse(Chains()));
            for (uint32_t position = 0; position < channels; ++position)
            {
                if (kept >> position & 1)
                    continue;
                m_removedResultRegisters += perChannel;
                m_removedPayloadRegisters += perChannel;
                split->SetDestinationRegisterCount(position, 0);
            }
            split->Source(0).SetRegisterCount(left);
            TARN_TRY(split->RecordDefsAndUses(Chains()));
        }
        message.SetDestinationRegisterCount(0, left);
    }
    trimmed = ChannelsAtPositions(mask, kept);
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::TrimMaskedReadResponse(CIRInstruction& read)
{
    auto& access = static_cast<CIRComputeResourceInstruction&>(read);
    if (access.IsTypedAccess() || !IsTrimmableReadMask(access.GetChannelMask()))
        return ErrorCode::Ok();
    uint32_t trimmed = 0;
    TARN_TRY(TrimResponseChannels(read, access.GetChannelMask(), trimmed));
    access.SetChannelMask(trimmed);
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::TrimDataPortReadResponse(CIRInstruction& read)
{
    auto& access = static_cast<CIRSurfaceAccessInstruction&>(read);
    if (access.GetChannelMask() != g_cAllChannels)
        return ErrorCode::Ok();
    uint32_t trimmed = 0;
    TARN_TRY(TrimResponseChannels(read, access.GetChannelMask(), trimmed));
    access.SetChannelMask(trimmed);
    return ErrorCode::Ok();
}

bool CDeadChannelPass::MayTrimSamplerResponse(const CIRSamplerInstruction& sampler) const
{
    // Below LoomC an eight-lane response has all four channels, whatever the mask; where a narrower response than
    // sixteen lanes' would put the channels that are left is not settled, so those keep them all.
    if (sampler.Width() <= 8 && Platform().renderCoreFamily < RENDER_CORE_FAMILY::LOOM_C)
        return false;
    constexpr uint32_t g_cSixteenLaneRegisters = 2;
    return sampler.GetRegistersPerChannel() == g_cSixteenLaneRegisters && !KeepsWholeSamplerResponse(sampler.Opcode()) &&
           !sampler.HasExtraResponseRegister() && sampler.DropsDisabledChannels(Translator().GetWorkarounds()) &&
           sampler.Destination(0).RegisterCount() == g_cLoadChannels * sampler.GetRegistersPerChannel() &&
           !Translator().KeepsSamplerResponseWhole(sampler.GetSamplerRegister(), sampler.HasSamplerSource());
}

void CDeadChannelPass::DropSamplerHeader(CIRSamplerInstruction& sampler)
{
    constexpr uint32_t g_cPayload = 1;
    const uint32_t header = sampler.GetHeaderSourceIndex();
    sampler.RemoveSourceUse(header, Chains());
    sampler.Source(header).SetRegisterCount(0);
    SIROperand& payload = sampler.Destination(g_cPayload);
    payload.SetRegisterCount(payload.RegisterCount() - 1);
    sampler.SetMessageLength(sampler.MessageLength() - 1);
    sampler.SetHasHeader(false);
    ++m_removedResultRegisters;
    ++m_removedPayloadRegisters;
}

ErrorCode CDeadChannelPass::TrimSamplerResponse(CIRSamplerInstruction& sampler)
{
    if (sampler.GetChannelMask() != g_cAllChannels || sampler.IsTrimExcluded() || sampler.GetDestinationCount() < 2 ||
        !sampler.Destination(0).IsPresent())
        return ErrorCode::Ok();
    const uint32_t fullResponse =
        g_cLoadChannels * sampler.GetRegistersPerChannel() + (sampler.Opcode() == SAMPLE_EXTRA_RESPONSE);
    const bool mayDropHeader = !sampler.NeedsMessageHeader() && sampler.HasMessageHeader() &&
                               sampler.GetHeaderSourceIndex() < sampler.GetSourceCount() &&
                               sampler.Destination(0).RegisterCount() == fullResponse;
    const bool mayTrim = MayTrimSamplerResponse(sampler);
    if (!mayTrim && !mayDropHeader)
        return ErrorCode::Ok();

    if (mayTrim)
    {
        const SIROperand& response = sampler.Destination(0);
        SResponseSplits found;
        const uint32_t read = CollectResponseSplits(Chains(), response, g_cLoadChannels, sampler.GetRegistersPerChannel(), found)
                                  ? found.readPositions
                                  : g_cAllChannels;
        // Fewer channels take the header that asks for them: with more than two channels read the header goes instead,
        // and a header and parameters of eight registers keep their shape.
        const bool prefersHeader = mayDropHeader && std::popcount(read) > 2;
        constexpr uint32_t g_cKeptPayloadLength = 8;
        const uint32_t payloadLength = (sampler.GetParameterLength() + 1) * (sampler.Width() >= 16 ? 2 : 1);
        if (!prefersHeader && payloadLength != g_cKeptPayloadLength)
        {
            uint32_t trimmed = 0;
            TARN_TRY(TrimResponseChannels(sampler, g_cAllChannels, trimmed));
            sampler.SetChannelMask(trimmed);
        }
    }
    // A response cut short goes with the header that says so.
    if (mayDropHeader && sampler.GetChannelMask() == g_cAllChannels && !sampler.NeedsMessageHeader())
        DropSamplerHeader(sampler);
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::TrimBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.end(); position != block.begin();)
    {
        --position;
        CIRInstruction& instruction = *position;
        const IR_OPCODE opcode = instruction.Opcode();
        if (instruction.IsRemoved() || !HasDroppableResultParts(instruction.Kind(), opcode))
            continue;
        if (m_mode >= 2 && instruction.Kind() == IR_KIND::SAMPLER && instruction.IsSamplerMessage() &&
            !instruction.IsExtendedSamplerOpcode() && opcode != RESOURCE_SIZE_UNIFORM)
            TARN_TRY(TrimSamplerResponse(static_cast<CIRSamplerInstruction&>(instruction)));
        else if (m_mode == 0 && instruction.Kind() == IR_KIND::MEMORY_ACCESS && IsChannelMaskedDataPortRead(opcode))
            TARN_TRY(TrimDataPortReadResponse(instruction));
        else if (opcode == COMPUTE_LOAD && instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
            TrimLoadChannels(instruction);
        else if (IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32))
            DropUnreadProducts(instruction);
        else if (IsAnyOf(opcode, MAD_I32, MAD_U32))
            DropUnneededScratch(instruction);
        else if (IsAtomicWithResultOpcode(opcode))
            DropUnreadAtomicResult(instruction);
        else if (IsAnyOf(opcode, ADD_CARRY_OUT, SUB_BORROW_OUT) && instruction.Kind() == IR_KIND::ALU)
            DropUnreadCarry(instruction);
        else if (IsAnyOf(opcode, COMPUTE_LOAD_CHANNELS_ADDR32, COMPUTE_LOAD_CHANNELS_ADDR64) &&
                 instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
            TARN_TRY(TrimMaskedReadResponse(instruction));
    }
    return ErrorCode::Ok();
}

// ---- The vec4 path

uint32_t CDeadChannelPass::CollectReadChannels(uint32_t number) const
{
    uint32_t read = 0;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        if (user.IsRemoved())
            continue;
        // A copy or a merge hands every channel on.
        if (IsAnyOf(user.Opcode(), COPY, COPY_FLAG, PHI, PHI_FLAG))
            return g_cAllChannels;
        // Only 32-bit arithmetic reads each channel for the channel that it writes.
        const bool readsPerChannel =
            user.Kind() == IR_KIND::VEC4_ALU && !user.IsSixtyFourBit() && !IsVec4WideningOpcode(user.Opcode());
        for (uint32_t slot = 0; slot < user.GetSourceSlotCount(); ++slot)
        {
            if (!user.Source(slot).IsRegister(number))
                continue;
            if (!readsPerChannel)
                return g_cAllChannels;
            read |= slot < user.GetCountedSourceCount() ? user.ComputeSourceChannelMask(slot)
                                                        : user.GetExtraOperandChannelsRead(slot - user.GetCountedSourceCount());
        }
        if (read == g_cAllChannels)
            break;
    }
    return read;
}

void CDeadChannelPass::ClearTiedSource(CIRInstruction& instruction, uint32_t tied)
{
    const uint32_t slot = instruction.GetExtraOperandIndex(tied);
    instruction.RemoveSourceUse(slot, Chains());
    instruction.Source(slot).SetRegisterCount(0);
    instruction.Source(slot).SetWriteMask(0);
    ++m_removedOperands;
}

ErrorCode CDeadChannelPass::NarrowWriteMasks(CIRInstruction& instruction)
{
    for (uint32_t index = instruction.GetDestinationCount(); index-- > 0;)
    {
        SIROperand& destination = instruction.Destination(index);
        if (!destination.IsPresent() || instruction.IsDedicatedDestination(index) || instruction.IsSixtyFourBit() ||
            !instruction.AllowsWriteMaskReduction(index, false))
            continue;
        const uint32_t read = CollectReadChannels(destination.Register());
        const uint32_t written = destination.WriteMask();
        const uint32_t narrowed = written & read;
        const std::optional<uint32_t> tied = FindTiedIndex(instruction, index);
        const bool keepsOldValue = tied && !instruction.IsExtraSourceAbsent(*tied);

        if (narrowed == 0)
        {
            // Whatever is read comes from the old value, which the readers can read where it is; without one, a write
            // that is read only where it writes nothing stays as it is, and so does one of several results.
            if ((read != 0 && !keepsOldValue) || instruction.GetDestinationSlotCount() >= 2)
                continue;
            if (keepsOldValue)
                TARN_TRY(ReplaceAllUses(destination.Register(), instruction.TiedSource(*tied).Register()));
            ++m_removedOperands;
            TARN_TRY(instruction.RemoveFromDefUse(Chains()));
            instruction.MarkRemoved();
            m_removesInstructions = true;
            return ErrorCode::Ok();
        }
        if (narrowed != written)
        {
            m_removedResultRegisters += destination.RegisterCount() * static_cast<uint32_t>(std::popcount(written & ~read));
            destination.SetWriteMask(narrowed);
        }
        // The old value is kept only in the channels that are read.
        if (keepsOldValue)
        {
            SIROperand& old = instruction.TiedSource(*tied);
            old.SetWriteMask(old.WriteMask() & ~written & read);
            if (old.WriteMask() == 0)
                ClearTiedSource(instruction, *tied);
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::DropUndefinedKeptValue(CIRInstruction& phi)
{
    if (phi.Opcode() != PHI || phi.GetSourceCount() != 2 || phi.GetDestinationCount() != 1 || !phi.Destination(0).IsPresent())
        return ErrorCode::Ok();
    const uint32_t merged = phi.Destination(0).Register();
    if (Chains().CountUses(merged) != 1)
        return ErrorCode::Ok();
    CIRInstruction* writer = nullptr;
    for (CIRInstruction& user : Chains().BeginUses(merged))
        writer = &user;
    if (!writer)
        return TARN_FAIL("the one reader of a merge is not on its chain");
    // Predicated, the write keeps the lanes it skips, which an earlier round may have written.
    if (writer->IsRemoved() || writer->IsPredicated())
        return ErrorCode::Ok();

    std::optional<uint32_t> readingSlot;
    for (uint32_t slot = writer->GetSourceSlotCount(); slot-- > 0;)
    {
        if (!writer->Source(slot).IsRegister(merged))
            continue;
        if (readingSlot)
            return ErrorCode::Ok();
        readingSlot = slot;
    }
    if (!readingSlot || *readingSlot < writer->GetSourceCount() ||
        *readingSlot >= writer->GetSourceCount() + writer->GetTiedSourceCount())
        return ErrorCode::Ok();
    const uint32_t tied = *readingSlot - writer->GetSourceCount();
    const std::optional<uint32_t> destination = FindTiedDestination(*writer, tied);
    if (!destination || !writer->Destination(*destination).IsPresent())
        return ErrorCode::Ok();

    // One side is the write's own result, coming round the loop; the other is undefined.
    const uint32_t written = writer->Destination(*destination).Register();
    const SIROperand* undefined = phi.Source(0).IsRegister(written)   ? &phi.Source(1)
                                  : phi.Source(1).IsRegister(written) ? &phi.Source(0)
                                                                      : nullptr;
    if (!undefined || !undefined->IsPresent() || undefined->IsImmediate())
        return ErrorCode::Ok();
    CIRInstruction* definition = Chains().GetDefinition(undefined->Register());
    if (!definition || !IsAnyOf(definition->Opcode(), UNDEF, UNDEF_FLAG))
        return ErrorCode::Ok();

    const bool undefinedHasOneUse = Chains().CountUses(undefined->Register()) == 1;
    TARN_TRY(phi.RemoveFromDefUse(Chains()));
    phi.MarkRemoved();
    if (undefinedHasOneUse)
    {
        TARN_TRY(definition->RemoveFromDefUse(Chains()));
        definition->MarkRemoved();
    }
    m_removesInstructions = true;
    ClearTiedSource(*writer, tied);
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::TrimVec4Block(CBasicBlock& block)
{
    for (CIRPosition position = block.end(); position != block.begin();)
    {
        --position;
        CIRInstruction& instruction = *position;
        if (instruction.IsRemoved())
            continue;
        if (IsAnyOf(instruction.Opcode(), PHI, PHI_FLAG))
            TARN_TRY(DropUndefinedKeptValue(instruction));
        else if (!instruction.HasSideEffects() && !instruction.IsPredicated())
            TARN_TRY(NarrowWriteMasks(instruction));
    }
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::Run(uint32_t mode)
{
    m_mode = mode;
    const bool isVec4 = Translator().IsVec4Path();
    // Off the vec4 path the walk looks only at instructions whose results may be dropped in part: with none ever made, it
    // would find nothing.
    if (!isVec4 && !MayHoldDroppableResultParts(Pool()))
    {
        TARN_REQUIRE(!g_cChecksSkippedWalks || !HoldsProgramInstruction(Optimizer(), [](const CIRInstruction& instruction) {
            return HasDroppableResultParts(instruction.Kind(), instruction.Opcode());
        }));
        return ErrorCode::Ok();
    }
    const ErrorCode status = ForEachFunctionBackward([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            TARN_TRY(isVec4 ? TrimVec4Block(*block) : TrimBlock(*block));
        return ErrorCode::Ok();
    });
    TARN_TRY(status);
    if (m_removesInstructions)
        TARN_TRY(RemoveDeadCodeAndDeclarations());
    m_removesInstructions = false;
    for (uint32_t count = 0; count < m_removedResultRegisters + m_removedPayloadRegisters + m_removedOperands; ++count)
        CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
