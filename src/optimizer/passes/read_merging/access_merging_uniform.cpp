// Uniform reads: reads that every lane makes at one address become one eight-lane read for all lanes.
#include "optimizer/passes/read_merging/access_merging_rules.h"

namespace TARN
{

using enum IR_OPCODE;

// A read counts as uniform when it is eight lanes wide, stamped uniform, narrowed and unmasked,
// and its address is uniform as well. An immediate or scalar address passes at once; otherwise the
// instruction that defines the address register must pass the same stamp, narrowing and mask
// tests.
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
    // With no definition found, the read is refused, since nothing shows that its address is the
    // same in every lane.
    const CIRInstruction* definition = Chains().GetDefinition(address.Register());
    return definition && isUniform(*definition);
}

// Puts one read before the first member, splits it into channels, then broadcasts each used dword
// at the member that wanted it. `members` must not be empty. `dwords` is the length of the span
// from `firstDword`, gaps included, and is rounded up to whole channels: 10 dwords give (10 + 7) /
// 8 = 2 channels, so 16 dwords are fetched.
ErrorCode CAccessMergingPass::MergeUniformMembers(CBasicBlock& block, std::span<const SMember> members, int32_t firstDword,
                                                  uint32_t dwords)
{
    const CIRInstruction& first = *members.front().read;
    // Each lane reads `channels` dwords, the lanes one after the other.
    const uint32_t channels = (dwords + g_cLanesPerRegister - 1) / g_cLanesPerRegister;
    // Everything built below goes in front of this one position, so the order of the calls is the
    // order of the instructions: address, read, split, then the first member's broadcasts.
    const CIRPosition position = FindInstructionPosition(block, first);
    const CIRBuilder ir = CIRBuilder(block).Before(position).Width(g_cLanesPerRegister).Rows(1).NoMask().Origin(first.Origin());

    uint32_t result = 0;
    TARN_TRY(InsertUniformRead(ir, block, position, members.front(), firstDword, channels, result));
    CArray<uint32_t> parts;
    TARN_TRY(SplitUniformChannels(block, position, first, result, channels, parts));
    TARN_TRY(SpreadMemberDwords(block, members, firstDword, channels, parts));
    // One read stands in for the whole group, so n members count as n - 1 changes.
    for (uint32_t count = 1; count < members.size(); ++count)
        CountChange();
    return ErrorCode::Ok();
}

// Builds the merged read from a clone of the leader, which keeps its other operands, and gives it
// new channels, destinations and address. `result` receives the register that holds all the
// channels.
ErrorCode CAccessMergingPass::InsertUniformRead(const CIRBuilder& ir, CBasicBlock& block, CIRPosition position,
                                                const SMember& leader, int32_t firstDword, uint32_t channels, uint32_t& result)
{
    const CIRInstruction& first = *leader.read;
    CIRInstructionRef made = first.Clone();
    TARN_TRY_ALLOC(made);
    CIRInstruction& merged = *made;
    // The lowest `channels` bits are set: 2 channels give the mask 0b11.
    SetAccessChannels(merged, (1u << channels) - 1);
    // The lanes of the merged read differ.
    merged.SetStamp(g_cStampVarying);
    // The leader still writes its own destination, so the merged read needs a new one. At eight
    // lanes each channel takes one register.
    result = RegisterMap().NewAddedRegister();
    merged.SetDestinationRegister(0, result);
    merged.SetDestinationRegisterCount(0, channels);
    // The clone would otherwise write the same last destination as the leader.
    if (merged.MessageLength() != 0)
        merged.SetLastDestinationRegister(RegisterMap().NewAddedRegister());

    // The first dword's address, then lane j's run `channels` dwords further on each.
    SIROperand start;
    TARN_TRY(FormFirstDwordAddress(ir, first.Source(GetAddressSource(first)), leader.address, firstDword, start));
    CRefPtr<CIRAluInstruction> lanes;
    TARN_TRY(CreateAluInstruction(lanes, Pool(), MOV_IMM_LANES, Platform(), g_cLanesPerRegister, g_cLanesPerRegister));
    // With 2 channels the offsets run 0, 8, 16 up to 56 bytes; lane 3 starts at byte 24, which is
    // dword 6.
    for (uint32_t lane = 0; lane < g_cLanesPerRegister; ++lane)
        lanes->SetSourceImmediate(lane, lane * channels * g_cDwordBytes);
    const uint32_t offsets = RegisterMap().NewAddedRegister();
    lanes->SetDestinationOperand(0, SIROperand::MakeDestination(offsets));
    lanes->Destination(0).SetDataType(IR_TYPE::U32);
    lanes->SetOrigin(first.Origin());
    // Lanes that aren't running must get an address too, since a broadcast may take its dword from
    // any of them.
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
    return ErrorCode::Ok();
}

// Fills `parts` with one register for each channel, in channel order; SpreadMemberDwords indexes
// it by channel.
ErrorCode CAccessMergingPass::SplitUniformChannels(CBasicBlock& block, CIRPosition position, const CIRInstruction& first,
                                                   uint32_t result, uint32_t channels, CArray<uint32_t>& parts)
{
    // One register a channel; lane j of channel k holds dword k + j x channels.
    if (channels == 1)
    {
        // A single channel is already alone in its register, so no split is needed.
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
            split->SetDestinationRegister(channel, parts[channel]);
            split->Destination(channel).SetDataType(first.Destination(0).DataType());
        }
        TARN_TRY(block.InsertInstructionBefore(position, std::move(split)));
    }
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::SpreadMemberDwords(CBasicBlock& block, std::span<const SMember> members, int32_t firstDword,
                                                 uint32_t channels, const CArray<uint32_t>& parts)
{
    // Every member's dword goes to all lanes again, where the member stood.
    for (const SMember& member : members)
    {
        const CIRInstruction& read = *member.read;
        // The broadcasts stand just before their member, so the new values are there before any
        // reader of the member's result needs them.
        const CIRBuilder at = CIRBuilder(block)
                                  .Before(FindInstructionPosition(block, read))
                                  .Width(read.Width())
                                  .Rows(1)
                                  .NoMask(read.IsNoMask())
                                  .Origin(read.Origin());
        for (uint32_t channel = 0; channel < static_cast<uint32_t>(g_cMostDwords); ++channel)
        {
            // A channel outside the mask, or one with no register recorded, has nothing to
            // replace.
            if (!(member.mask >> channel & 1) || member.values[channel] == 0)
                continue;
            // Counts from the start of the merged read. With `firstDword` 4 and 2 channels,
            // channel 1 of a member at dword 8 is dword 5: part 5 % 2 = 1, lane 5 / 2 = 2.
            const auto dword = static_cast<uint32_t>(member.address.dword + static_cast<int32_t>(channel) - firstDword);
            const uint32_t value = RegisterMap().NewAddedRegister();
            CRefPtr<CIRDataMovementInstructionLoomA> spread;
            TARN_TRY(at.Move(BROADCAST, {IRRegister(value).Typed(read.Destination(0).DataType())},
                             {IRElement(parts[dword % channels], dword / channels)}, &spread));
            // All lanes hold one value again, unlike in the merged read, so an address made by
            // this broadcast can still pass IsUniformRead.
            spread->SetStamp(g_cStampUniform);
            spread->MergeStateBits(LANE_STATE::NARROWED);
            TARN_TRY(ReplaceAllUses(member.values[channel], value));
        }
    }
    return ErrorCode::Ok();
}

// Gathers the uniform reads of one block into groups and merges each group of two or more that
// spans no more than `mostDwords`.
ErrorCode CAccessMergingPass::MergeUniformInBlock(CBasicBlock& block)
{
    // A uniform merged read reads up to 32 dwords, four for each of eight lanes.
    constexpr int32_t mostDwords = g_cMostDwords * static_cast<int32_t>(g_cLanesPerRegister);
    CArray<SMember> open;
    const auto joins = [](std::span<const SMember> members, const SMember& other) {
        return JoinsReadGroup(members, other, mostDwords);
    };
    const auto mergeGroup = [&](std::span<const SMember> members) -> ErrorCode {
        if (members.size() < 2)
            return ErrorCode::Ok();
        // Both bounds belong to the range, hence the + 1: low 4 and high 13 make 10 dwords.
        const SDwordRange used = GetUsedDwords(members);
        return MergeUniformMembers(block, members, used.low, static_cast<uint32_t>(used.high - used.low + 1));
    };
    const auto mergeOpen = [&]() { return MergeReadGroups(open, joins, mergeGroup); };
    // Reads of compute resources at 32-bit addresses; a read at 64-bit addresses could reach past its buffer into memory
    // that is not there.
    const auto describe = [this](CIRInstruction& instruction) -> std::optional<SMember> {
        if (instruction.Kind() != IR_KIND::COMPUTE_RESOURCE || !IsUniformRead(instruction))
            return {};
        return DescribeResourceRead(instruction);
    };
    return GatherAndMerge(block, open, describe, ReadFence, mergeOpen);
}

} // namespace TARN
