/*
 * Merges reads at constant addresses that fall in one aligned row of memory into a single read
 * whose lanes fetch neighbouring dwords, then narrows sixteen-lane reads at constant addresses to
 * eight lanes. MergeFunction walks the dominator tree and groups candidates; only when all are
 * gathered does MergeGroup build the lane addresses, the read and its split, and broadcast each
 * dword to the readers of the old result. The old reads are left in place, and Run calls for dead
 * code removal once RewriteUses has replaced a register.
 */
#include "optimizer/passes/read_merging/constant_read_merge.h"

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/read_merging/memory_ordering.h"
#include "regalloc/register_map.h"

#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cDwordBytes = 4;
/// A row gives each lane one element of four dwords.
constexpr uint32_t g_cRowBytesPerLane = 16;
constexpr uint32_t g_cLanesPerRegister = 8;
// A quarter of a row is one dword for every lane, and so one channel of a merged read: 32 bytes at
// eight lanes, 64 at sixteen.
constexpr uint32_t g_cQuartersPerRow = 4;

/// The registers that one 32-bit value takes at `width`.
uint32_t GetRegistersPerChannel(uint32_t width)
{
    // Eight lanes give 1 and sixteen give 2. A narrower width would give 0, which AsPlainRead
    // rules out by its width test.
    return width / g_cLanesPerRegister;
}

/// Whether the read names an element in its first source, in front of the byte offset.
bool IsStructuredRead(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, LOAD_STRUCTURED_RESOURCE, LOAD_STRUCTURED);
}

// A structured read has its element index in source 0, which moves the byte offset to source 1.
uint32_t GetAddressSource(IR_OPCODE opcode)
{
    return IsStructuredRead(opcode) ? 1 : 0;
}

/// Whether the shader's own writes can change what the read fetches: views and shared memory.
bool ReadsWritableMemory(const CIRMemoryAccessInstructionLoomA& read)
{
    // The two opcodes count as writable whatever resource kind the read names.
    return IsAnyOf(read.GetResourceKind(), IL_REGISTER_TYPE::UAV, IL_REGISTER_TYPE::SHARED_MEMORY) ||
           IsAnyOf(read.Opcode(), LOAD_RAW, LOAD_STRUCTURED);
}

/// A plain read of the merged opcodes whose result the pass can hand out channel by channel.
CIRMemoryAccessInstructionLoomA* AsPlainRead(CIRInstruction& instruction)
{
    // Every condition here must hold before the cast below, which relies on the kind being
    // MEMORY_ACCESS.
    if (instruction.Kind() != IR_KIND::MEMORY_ACCESS || instruction.IsRemoved() || instruction.IsPredicated() ||
        !IsAnyOf(instruction.Opcode(), LOAD_RAW_RESOURCE, LOAD_RAW, LOAD_STRUCTURED_RESOURCE, LOAD_STRUCTURED) ||
        instruction.GetDestinationCount() == 0 || !instruction.Destination(0).IsPresent())
        return nullptr;
    auto& read = static_cast<CIRMemoryAccessInstructionLoomA&>(instruction);
    // The operand register count has to match the width, which keeps to values of 32 bits a lane:
    // one register for eight lanes, two for sixteen.
    if (!read.Operation().IsLoad() || read.HasSideEffects() || read.IsExcludedFromMerging() || read.GetResourceFlag() ||
        read.IsSingleChannel() || read.HasSurfaceIndexSource() || !IsAnyOf(read.Width(), 8u, 16u) ||
        read.GetOperandRegisterCount() != GetRegistersPerChannel(read.Width()))
        return nullptr;
    const uint32_t channels = static_cast<uint32_t>(std::popcount(read.GetChannelMask() & g_cAllChannels));
    // The result must hold exactly the channels in the mask, since the register of a channel is
    // later found by counting the mask's set bits. An empty mask is refused here, so
    // DescribeCandidate can look for its lowest and highest bit.
    if (channels == 0 || read.Destination(0).RegisterCount() != channels * read.GetOperandRegisterCount())
        return nullptr;
    return &read;
}

/// The address of a plain read when it is a whole number of dwords.
std::optional<uint32_t> FindConstantAddress(const CIRMemoryAccessInstructionLoomA& read)
{
    const SIROperand& address = read.Source(GetAddressSource(read.Opcode()));
    // An address that isn't a multiple of 4 would straddle two dwords of the merged read, which
    // hands out whole dwords only.
    if (!address.IsImmediate() || address.Immediate() % g_cDwordBytes != 0)
        return {};
    return address.Immediate();
}

} // namespace

CConstantReadMergePass::CConstantReadMergePass(COptimizer& optimizer) : CPass(optimizer) {}

// Returns the element index when it is the same for every lane: an immediate, or a scalar register
// read plainly. Modifiers, narrow views and selectors are refused. The operand is returned whole,
// since the merged or narrowed read takes it over as its own index.
std::optional<SIROperand> CConstantReadMergePass::FindUniformIndex(const CIRInstruction& read)
{
    const SIROperand& index = read.Source(0);
    if (index.IsImmediate())
        return index;
    if (!index.IsPresent() || !index.IsScalar() || index.HasModifier() || index.HasNarrowView() || index.HasSelector())
        return {};
    return index;
}

// Tells whether an instruction after `first` and before `last` writes register `number`. Both
// reads must be in `block`; the walk ends with false as soon as it meets `last`.
bool CConstantReadMergePass::IsWrittenBetween(const CBasicBlock& block, const CIRInstruction& first, const CIRInstruction& last,
                                              uint32_t number)
{
    bool isBetween = false;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (&instruction == &last)
            return false;
        // FindDestinationByRegister answers with the slot count when no destination matches, so
        // any other answer means a write.
        if (&instruction == &first)
            isBetween = true;
        else if (isBetween && instruction.FindDestinationByRegister(number) != instruction.GetDestinationSlotCount())
            return true;
    }
    return false;
}

// Works out which row and which quarters of it a read touches, or returns nothing when the read
// can't take part. The epoch is left for MergeFunction to fill in.
std::optional<CConstantReadMergePass::SCandidate> CConstantReadMergePass::DescribeCandidate(CIRInstruction& instruction,
                                                                                            CBasicBlock& block) const
{
    CIRMemoryAccessInstructionLoomA* read = AsPlainRead(instruction);
    if (!read)
        return {};
    const std::optional<uint32_t> address = FindConstantAddress(*read);
    if (!address)
        return {};
    SCandidate candidate;
    candidate.read = read;
    candidate.block = &block;
    candidate.address = *address;
    if (IsStructuredRead(read->Opcode()))
    {
        // Every lane must read the same element, or the members' values differ between lanes.
        const std::optional<SIROperand> index = FindUniformIndex(*read);
        if (!index)
            return {};
        candidate.index = *index;
    }
    const uint32_t width = read->Width();
    const uint32_t rowBytes = g_cRowBytesPerLane * width;
    const uint32_t quarterBytes = rowBytes / g_cQuartersPerRow;
    const uint32_t mask = read->GetChannelMask() & g_cAllChannels;
    // `first` and `last` are the byte addresses of the lowest and highest dword in the mask.
    // Address 152 with mask 0b1111 gives 152 and 164; with mask 0b0110 it gives 156 and 160.
    const uint32_t first = *address + g_cDwordBytes * static_cast<uint32_t>(std::countr_zero(mask));
    const uint32_t last = *address + g_cDwordBytes * (31 - static_cast<uint32_t>(std::countl_zero(mask)));
    // `last` below `first` means that the 32-bit address wrapped around. A read that crosses into
    // the next row is refused too, since a group covers a single row.
    if (last < first || first / rowBytes != last / rowBytes)
        return {};
    const uint32_t row = first / rowBytes;
    // Counted in units of 16 bytes: row 1 at eight lanes gives 8, which stands for byte 128.
    candidate.rowBase = width * row;
    // One bit for each quarter touched. At eight lanes, bytes 152 and 164 lie in row 1, in
    // quarters 152 / 32 - 4 = 0 and 164 / 32 - 4 = 1, so the bits are 0b0011. The two ends are
    // enough, as the few dwords of one read can't reach past two neighbouring quarters.
    candidate.quarters =
        (1u << (last / quarterBytes - g_cQuartersPerRow * row)) | (1u << (first / quarterBytes - g_cQuartersPerRow * row));
    return candidate;
}

// Decides whether `candidate` can share a read with the group that `first` began. Everything but
// the address, the channels and the result registers has to agree, because the merged read is a
// clone of one member. The caller must pass the earlier read as `first`.
bool CConstantReadMergePass::IsSameGroup(const SCandidate& first, const SCandidate& candidate)
{
    const CIRMemoryAccessInstructionLoomA& one = *first.read;
    const CIRMemoryAccessInstructionLoomA& other = *candidate.read;
    if (first.rowBase != candidate.rowBase || one.Opcode() != other.Opcode() || one.Width() != other.Width() ||
        one.ChannelGroup() != other.ChannelGroup() || !(first.index == candidate.index) ||
        one.GetSourceCount() != other.GetSourceCount() || one.GetDestinationCount() != other.GetDestinationCount() ||
        one.GetResourceKind() != other.GetResourceKind() || one.GetResourceIndex() != other.GetResourceIndex() ||
        one.GetResourceRangeIndex() != other.GetResourceRangeIndex() || one.GetDataType() != other.GetDataType() ||
        one.SkipsBindingTable() != other.SkipsBindingTable() || one.WaitsForResponse() != other.WaitsForResponse() ||
        one.Destination(0).DataType() != other.Destination(0).DataType() || !one.HasSameAttributesBesidesChannels(other))
        return false;
    // A write between the members may change what the later one reads.
    if (ReadsWritableMemory(one) && (first.block != candidate.block || first.epoch != candidate.epoch))
        return false;
    // The merged read reads the index where the first member is: a register must hold the same there.
    if (candidate.index.IsPresent() && !candidate.index.IsImmediate() &&
        (first.block != candidate.block ||
         IsWrittenBetween(*first.block, *first.read, *candidate.read, candidate.index.Register())))
        return false;
    // The merged read goes where the first member is, so it must be on every way to the others.
    if (first.block != candidate.block && !CFlowGraph::Dominates(*first.block, *candidate.block))
        return false;
    // Compares the sources behind the address. The address itself may differ, and the element
    // index was compared above.
    for (uint32_t index = IsStructuredRead(one.Opcode()) ? 2 : 1; index < one.GetSourceCount(); ++index)
    {
        if (!(one.Source(index) == other.Source(index)))
            return false;
    }
    return true;
}

// Lists the register of each channel, in the order of the mask's set bits: with mask 0b1010, entry
// 0 is channel 1 and entry 1 is channel 3. Returns false when the result reaches its readers in
// any way other than one plain split, and also when the list can't grow; callers then leave the
// read as it is.
bool CConstantReadMergePass::CollectChannelRegisters(const CIRInstruction& read, CArray<uint32_t>& channels) const
{
    channels.Clear();
    const SIROperand& result = read.Destination(0);
    const uint32_t perChannel = GetRegistersPerChannel(read.Width());
    const uint32_t count = result.RegisterCount() / perChannel;
    if (count == 1)
        return channels.Append(result.Register());
    // Several channels go to their readers through one split into the channels. Where channels nobody read were trimmed
    // off the response, the split keeps their parts absent, and the parts present are the channels in order.
    uint32_t readers = 0;
    const CIRInstruction* split = nullptr;
    for (const CIRInstruction& reader : Chains().BeginUses(result.Register()))
    {
        ++readers;
        split = &reader;
    }
    // The split has to take the whole result and be its one reader. Another reader would keep
    // using the old register, as only the uses of the split's parts are rewritten.
    if (readers != 1 || split->Opcode() != SPLIT || split->Kind() != IR_KIND::SPLIT || split->IsPredicated() ||
        split->GetSourceCount() != 1 || !split->Source(0).IsRegister(result.Register()) || split->Source(0).IsImmediate() ||
        split->Source(0).RegisterCount() != result.RegisterCount() || split->GetDestinationCount() < count)
        return false;
    for (uint32_t slot = 0; slot < split->GetDestinationCount(); ++slot)
    {
        const SIROperand& part = split->Destination(slot);
        if (!part.IsPresent() || part.RegisterCount() == 0)
            continue;
        if (part.RegisterCount() != perChannel || !channels.Append(part.Register()))
            return false;
    }
    // Fewer or more parts than channels would shift the match between mask bits and registers.
    return channels.Size() == count;
}

// Makes every reader of `from` read `to` instead and keeps the def-use chains in step.
ErrorCode CConstantReadMergePass::RewriteUses(uint32_t from, uint32_t to)
{
    // The readers are gathered first, because taking one out of the chains changes the list being
    // walked. An instruction that reads the register in two sources is kept once; its sources are
    // all visited below.
    CArray<CIRInstruction*> readers;
    for (CIRInstruction& reader : Chains().BeginUses(from))
    {
        if (!readers.Contains(&reader))
            TARN_TRY_ALLOC(readers.Append(&reader));
    }
    for (CIRInstruction* reader : readers)
    {
        // The old uses must leave the chains while the operands still name `from`; the new ones
        // are recorded after the change.
        TARN_TRY(reader->RemoveFromDefUse(Chains()));
        for (uint32_t index = 0; index < reader->GetSourceSlotCount(); ++index)
        {
            SIROperand& source = reader->Source(index);
            // An immediate is left alone even if its bits happen to match the register number.
            if (source.IsRegister(from) && !source.IsImmediate())
                source.SetRegister(to);
        }
        TARN_TRY(reader->RecordDefsAndUses(Chains()));
    }
    m_hasReplaced = true;
    return ErrorCode::Ok();
}

// Turns one group into a merged read in front of its first usable member. Nothing is inserted
// until SelectMembers has left at least two members, so a group that falls apart changes nothing.
ErrorCode CConstantReadMergePass::MergeGroup(const SGroup& group)
{
    CArray<SCandidate> members;
    CArray<CArray<uint32_t>> memberChannels;
    uint32_t quarters = 0;
    TARN_TRY(SelectMembers(group, members, memberChannels, quarters));
    if (members.Size() < 2)
        return ErrorCode::Ok();
    const SCandidate& leader = members[0];
    CIRMemoryAccessInstructionLoomA& first = *leader.read;
    const uint32_t width = first.Width();

    // The quarters from the lowest touched one up to the highest are the channels of the merged read.
    uint32_t rowBase = leader.rowBase;
    // Each member sets at least one bit, so the loop ends. At eight lanes, 0b0110 shifts once to
    // 0b0011 and moves the base up by 2 units, or 32 bytes.
    while ((quarters & 1) == 0)
    {
        quarters >>= 1;
        rowBase += width / g_cQuartersPerRow;
    }
    // Gaps count as channels: 0b0011 gives 2, but 0b1001 gives 4, with the two middle quarters
    // fetched although no member touches them.
    const uint32_t channels = 32 - static_cast<uint32_t>(std::countl_zero(quarters));
    const uint32_t groupBase = g_cRowBytesPerLane * rowBase;

    CBasicBlock& block = *leader.block;
    const CIRBuilder ir = CIRBuilder(block).Before(FindInstructionPosition(block, first)).Origin(first.Origin());
    uint32_t address = 0;
    TARN_TRY(MakeLaneAddresses(ir, leader, groupBase, channels, address));
    uint32_t result = 0;
    IR_TYPE type = IR_TYPE::U32;
    TARN_TRY(InsertMergedRead(leader, address, channels, result, type));
    CArray<uint32_t> registers;
    TARN_TRY(SplitMergedResult(ir, width, result, type, channels, registers));
    return HandOutChannels(members, memberChannels, registers, type, groupBase, channels);
}

// Keeps the members whose channel registers can be found, with `memberChannels` parallel to
// `members`. The quarters are collected anew, so that a member left out doesn't widen the read.
ErrorCode CConstantReadMergePass::SelectMembers(const SGroup& group, CArray<SCandidate>& members,
                                                CArray<CArray<uint32_t>>& memberChannels, uint32_t& quarters) const
{
    // A member whose channels can't be handed out stays as it is; the others still merge.
    for (const SCandidate& member : group.members)
    {
        CArray<uint32_t> channels;
        if (!CollectChannelRegisters(*member.read, channels))
            continue;
        // The merged read goes where the first of those left is, which must still dominate each of the others.
        if (!members.IsEmpty() && member.block != members[0].block && !CFlowGraph::Dominates(*members[0].block, *member.block))
            continue;
        TARN_TRY_ALLOC(memberChannels.Append(std::move(channels)));
        TARN_TRY_ALLOC(members.Append(member));
        quarters |= member.quarters;
    }
    return ErrorCode::Ok();
}

// Builds the address of each lane as immediates. MOV_IMM_LANES fills eight lanes at a time, so
// sixteen lanes take two of them and a combine; `address` receives the register that holds them
// all.
ErrorCode CConstantReadMergePass::MakeLaneAddresses(const CIRBuilder& ir, const SCandidate& leader, uint32_t groupBase,
                                                    uint32_t channels, uint32_t& address)
{
    CIRMemoryAccessInstructionLoomA& first = *leader.read;
    const uint32_t width = first.Width();
    const uint32_t perChannel = GetRegistersPerChannel(width);
    CBasicBlock& block = *leader.block;
    // Lane l reads the dwords from l * channels on. The merged read and what it needs run for every lane, since a member
    // takes its value from a lane that may not run here.
    CArray<uint32_t> halves;
    for (uint32_t half = 0; half < perChannel; ++half)
    {
        CRefPtr<CIRAluInstruction> lanes;
        TARN_TRY(CreateAluInstruction(lanes, Pool(), MOV_IMM_LANES, Platform(), g_cLanesPerRegister, g_cLanesPerRegister));
        // Lanes are numbered through both halves. With base 256 and 2 channels, lane 3 of half 1
        // is lane 11 and starts at 256 + 4 * 11 * 2 = 344.
        for (uint32_t lane = 0; lane < g_cLanesPerRegister; ++lane)
            lanes->SetSourceImmediate(lane, groupBase + g_cDwordBytes * (half * g_cLanesPerRegister + lane) * channels);
        const uint32_t number = RegisterMap().NewAddedRegister();
        lanes->SetDestinationRegister(0, number);
        lanes->SetDestinationRegisterCount(0, 1);
        lanes->Destination(0).SetDataType(IR_TYPE::U32);
        lanes->SetOrigin(first.Origin());
        lanes->SetNoMask();
        lanes->SetStamp(g_cStampVarying);
        TARN_TRY(block.InsertInstructionBefore(FindInstructionPosition(block, first), std::move(lanes)));
        TARN_TRY_ALLOC(halves.Append(number));
    }
    address = halves[0];
    // Plain reads are eight or sixteen lanes wide, so there are at most two halves to combine.
    if (perChannel > 1)
    {
        address = RegisterMap().NewAddedRegister();
        CRefPtr<CIRCombineInstruction> combine;
        TARN_TRY(ir.Width(width)
                     .Rows(perChannel)
                     .NoMask()
                     .Combine(COMBINE_HALVES, IRRegister(address).Typed(IR_TYPE::U32),
                              {IRRegister(halves[0]), IRRegister(halves[1])}, 1, &combine));
        combine->SetStamp(g_cStampVarying);
    }
    return ErrorCode::Ok();
}

// Clones the leader and gives the clone the new address, mask and destinations. It is inserted
// right before the leader, after the address instructions already placed there.
ErrorCode CConstantReadMergePass::InsertMergedRead(const SCandidate& leader, uint32_t address, uint32_t channels,
                                                   uint32_t& result, IR_TYPE& type)
{
    CIRMemoryAccessInstructionLoomA& first = *leader.read;
    const uint32_t perChannel = GetRegistersPerChannel(first.Width());
    CBasicBlock& block = *leader.block;
    CIRInstructionRef made = first.Clone();
    TARN_TRY_ALLOC(made);
    auto& merged = static_cast<CIRMemoryAccessInstructionLoomA&>(*made);
    // A source has no data type of its own: those bits of the operand are its modifiers and its scalar and replicated
    // reads, so the address is made afresh.
    merged.Source(GetAddressSource(merged.Opcode())) = SIROperand::MakeSource(address, perChannel);
    // The index recorded for the leader is put back in source 0; IsSameGroup has made sure that
    // all members share it.
    if (IsStructuredRead(merged.Opcode()))
        merged.Source(0) = leader.index;
    merged.SetChannelMask((1u << channels) - 1);
    merged.SetNoMask();
    // Unlike its members, the merged read fetches other dwords in every lane.
    merged.SetStamp(g_cStampVarying);
    result = RegisterMap().NewAddedRegister();
    merged.SetDestinationRegister(0, result);
    merged.SetDestinationRegisterCount(0, channels * perChannel);
    // A further destination in use gets a register of its own, so that the clone and the leader
    // don't write the same one.
    if (merged.GetDestinationCount() > 1 && merged.LastDestination().IsPresent())
        merged.SetLastDestinationRegister(RegisterMap().NewAddedRegister());
    type = merged.Destination(0).DataType();
    TARN_TRY(block.InsertInstructionBefore(FindInstructionPosition(block, first), std::move(made)));
    return ErrorCode::Ok();
}

// Fills `registers` so that entry `channel * registers per channel + half` holds eight lanes of
// one channel. HandOutChannels relies on this order.
ErrorCode CConstantReadMergePass::SplitMergedResult(const CIRBuilder& ir, uint32_t width, uint32_t result, IR_TYPE type,
                                                    uint32_t channels, CArray<uint32_t>& registers)
{
    const uint32_t perChannel = GetRegistersPerChannel(width);
    // One register of the result for each eight lanes of each channel.
    CArray<CIRDestination> parts;
    for (uint32_t index = 0; index < channels * perChannel; ++index)
    {
        const uint32_t number = RegisterMap().NewAddedRegister();
        TARN_TRY_ALLOC(registers.Append(number));
        TARN_TRY_ALLOC(parts.Append(CIRDestination(IRRegister(number).Typed(type))));
    }
    if (registers.Size() > 1)
    {
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(ir.Width(width).Rows(perChannel).NoMask().SplitFrom(SPLIT, parts, IRRegister(result), 1, &split));
        split->SetStamp(g_cStampVarying);
    }
    else
    {
        // One channel at eight lanes is a single register, so the read's own result is used in
        // place of the new number.
        registers[0] = result;
    }
    return ErrorCode::Ok();
}

// Puts a broadcast before each member for each channel it read and sends the readers of the old
// channel to it. The merged read has to stand before all of these places, which the dominance
// tests ensure.
ErrorCode CConstantReadMergePass::HandOutChannels(const CArray<SCandidate>& members,
                                                  const CArray<CArray<uint32_t>>& memberChannels,
                                                  const CArray<uint32_t>& registers, IR_TYPE type, uint32_t groupBase,
                                                  uint32_t channels)
{
    const uint32_t width = members[0].read->Width();
    const uint32_t perChannel = GetRegistersPerChannel(width);
    // Each member's channel is one dword of the group: lane `dword / channels`, channel `dword % channels`.
    for (uint32_t index = 0; index < members.Size(); ++index)
    {
        const SCandidate& member = members[index];
        CIRMemoryAccessInstructionLoomA& read = *member.read;
        // The broadcast takes the member's width, channel group and mask setting, so it writes the
        // lanes that the member would have written.
        const CIRBuilder before = CIRBuilder(*member.block)
                                      .Before(FindInstructionPosition(*member.block, read))
                                      .Origin(read.Origin())
                                      .Width(width)
                                      .Rows(perChannel)
                                      .ChannelGroup(read.ChannelGroup())
                                      .NoMask(read.IsNoMask());
        // `slot` moves on only for channels in the mask, matching the order of
        // CollectChannelRegisters.
        uint32_t slot = 0;
        for (uint32_t channel = 0; channel < g_cQuartersPerRow; ++channel)
        {
            if ((read.GetChannelMask() & (1u << channel)) == 0)
                continue;
            // At sixteen lanes, with base 256 and 2 channels, address 344 is dword 22: lane 11,
            // piece 0. That is element 3 of registers[0 * 2 + 1], which holds lanes 8 to 15 of
            // channel 0.
            const uint32_t dword = (member.address + g_cDwordBytes * channel - groupBase) / g_cDwordBytes;
            const uint32_t lane = dword / channels;
            const uint32_t piece = dword % channels;
            const uint32_t source = registers[piece * perChannel + lane / g_cLanesPerRegister];
            const uint32_t value = RegisterMap().NewAddedRegister();
            TARN_TRY(before.Move(BROADCAST, {IRRegister(value).Typed(type)}, {IRElement(source, lane % g_cLanesPerRegister)}));
            CountChange();
            TARN_TRY(RewriteUses(memberChannels[index][slot], value));
            ++slot;
        }
    }
    return ErrorCode::Ok();
}

// Gathers the groups over the whole function, then merges them. In preorder a block comes before
// those it dominates, so the first member of a group is met before the reads it can serve.
ErrorCode CConstantReadMergePass::MergeFunction(const CFlowGraph& graph)
{
    CArray<CBasicBlock*> blocks;
    TARN_TRY(graph.CollectDominatorTreePreorder(blocks));
    CArray<SGroup> groups;
    for (CBasicBlock* block : blocks)
    {
        // Starts again at 0 in each block, so epochs can be compared only within one block, as
        // IsSameGroup does.
        uint32_t epoch = 0;
        for (CIRInstruction& instruction : block->Instructions())
        {
            std::optional<SCandidate> candidate = DescribeCandidate(instruction, *block);
            if (!candidate)
            {
                // Each instruction that orders memory begins a new epoch, which keeps reads of
                // writable memory on either side of it apart.
                epoch += OrdersMemory(instruction);
                continue;
            }
            candidate->epoch = epoch;
            SGroup* joined = nullptr;
            // The newest group is tried first. Only its first member is compared, since that is
            // where the merged read would go.
            for (uint32_t index = groups.Size(); index-- > 0 && !joined;)
            {
                if (IsSameGroup(groups[index].members[0], *candidate))
                    joined = &groups[index];
            }
            if (!joined)
            {
                TARN_TRY_ALLOC(groups.Append(SGroup{}));
                joined = &groups[groups.Size() - 1];
            }
            TARN_TRY_ALLOC(joined->members.Append(*candidate));
            joined->quarters |= candidate->quarters;
        }
    }
    // Merging waits until the walk is over, so the inserted instructions are never seen as
    // candidates.
    for (const SGroup& group : groups)
    {
        if (group.members.Size() > 1)
            TARN_TRY(MergeGroup(group));
    }
    return ErrorCode::Ok();
}

// Replaces a wide read that fetches the same dwords in every lane by an eight-lane one, whose lane
// 0 is broadcast at the old width. With 2 channels at sixteen lanes, the result shrinks from 4
// registers to 2.
ErrorCode CConstantReadMergePass::NarrowRead(CBasicBlock& block, CIRMemoryAccessInstructionLoomA& read, const SIROperand& index)
{
    CArray<uint32_t> channels;
    if (!CollectChannelRegisters(read, channels))
        return ErrorCode::Ok();
    CIRInstructionRef made = read.Clone();
    TARN_TRY_ALLOC(made);
    auto& narrow = static_cast<CIRMemoryAccessInstructionLoomA&>(*made);
    const uint32_t count = channels.Size();
    narrow.SetWidth(g_cLanesPerRegister);
    narrow.SetChannelGroup(0);
    // Lane 0 must be fetched even when it isn't running, as all the others take their value from
    // it.
    narrow.SetNoMask();
    // Laid out again for one register a value, which gives every operand its count afresh; then the sources come back.
    TARN_TRY(narrow.Initialize(1));
    const uint32_t address = GetAddressSource(read.Opcode());
    narrow.Source(address) = read.Source(address);
    // Source 0 comes from the caller; the loop below starts behind the address and wouldn't
    // restore it.
    if (IsStructuredRead(read.Opcode()))
        narrow.Source(0) = index;
    for (uint32_t source = address + 1; source < narrow.GetSourceCount() && source < read.GetSourceCount(); ++source)
        narrow.Source(source) = read.Source(source);
    const uint32_t result = RegisterMap().NewAddedRegister();
    narrow.SetDestinationRegister(0, result);
    narrow.Destination(0).SetDataType(read.Destination(0).DataType());
    narrow.SetDestinationRegisterCount(0, count);
    // Destinations behind the result get new registers, since the wide read still writes its own.
    for (uint32_t destination = 1; destination < narrow.GetDestinationCount(); ++destination)
    {
        if (narrow.Destination(destination).IsPresent())
            narrow.SetDestinationRegister(destination, RegisterMap().NewAddedRegister());
    }
    const IR_TYPE type = read.Destination(0).DataType();
    CIRPosition position = FindInstructionPosition(block, read);
    TARN_TRY(block.InsertInstructionBefore(position, std::move(made)));

    const CIRBuilder ir = CIRBuilder(block).Before(position).Origin(read.Origin());
    CArray<CIRDestination> parts;
    CArray<uint32_t> registers;
    for (uint32_t channel = 0; channel < count; ++channel)
    {
        const uint32_t number = RegisterMap().NewAddedRegister();
        TARN_TRY_ALLOC(registers.Append(number));
        TARN_TRY_ALLOC(parts.Append(CIRDestination(IRRegister(number).Typed(type))));
    }
    if (count > 1)
        TARN_TRY(ir.Width(g_cLanesPerRegister).Rows(1).NoMask().SplitFrom(SPLIT, parts, IRRegister(result), 1));
    else
        registers[0] = result;
    // Every lane read the same dwords, so lane 0 of the narrow read holds each channel for all of them.
    const CIRBuilder wide = ir.Width(read.Width())
                                .Rows(GetRegistersPerChannel(read.Width()))
                                .ChannelGroup(read.ChannelGroup())
                                .NoMask(read.IsNoMask());
    for (uint32_t channel = 0; channel < count; ++channel)
    {
        const uint32_t value = RegisterMap().NewAddedRegister();
        TARN_TRY(wide.Move(BROADCAST, {IRRegister(value).Typed(type)}, {IRElement(registers[channel], 0)}));
        CountChange();
        TARN_TRY(RewriteUses(channels[channel], value));
    }
    return ErrorCode::Ok();
}

// Narrows the reads wider than eight lanes whose address is constant. A merged read takes its
// address from a register, so it is passed over.
ErrorCode CConstantReadMergePass::NarrowFunction(const CFlowGraph& graph)
{
    for (uint32_t index = static_cast<uint32_t>(graph.Blocks().size()); index-- > 0;)
    {
        CBasicBlock& block = *graph.Blocks()[index];
        struct SWideRead
        {
            CIRMemoryAccessInstructionLoomA* read;
            SIROperand index;
        };
        // The reads are listed before any is changed, because NarrowRead inserts into the block
        // being walked.
        CArray<SWideRead> wide;
        for (CIRInstruction& instruction : block.Instructions())
        {
            // Only a read at a constant address, and of one element for a structured read, fetches the same dwords in every
            // lane.
            CIRMemoryAccessInstructionLoomA* read = AsPlainRead(instruction);
            if (!read || read->Width() <= g_cLanesPerRegister || !FindConstantAddress(*read))
                continue;
            SIROperand element;
            if (IsStructuredRead(read->Opcode()))
            {
                const std::optional<SIROperand> uniform = FindUniformIndex(*read);
                if (!uniform)
                    continue;
                element = *uniform;
            }
            TARN_TRY_ALLOC(wide.Append(SWideRead{read, element}));
        }
        for (const SWideRead& read : wide)
            TARN_TRY(NarrowRead(block, *read.read, read.index));
    }
    return ErrorCode::Ok();
}

// Merging comes first, since narrowing changes the width and only reads of equal width can share a
// group. A function without a flow graph is left alone.
ErrorCode CConstantReadMergePass::MergeAndNarrow(const CFlowGraph* graph)
{
    if (!graph)
        return ErrorCode::Ok();
    TARN_TRY(MergeFunction(*graph));
    return NarrowFunction(*graph);
}

ErrorCode CConstantReadMergePass::Run()
{
    TARN_TRY(ForEachFunction([this](CFunctionRecord& function) { return MergeAndNarrow(function.GetFlowGraph()); }));
    // The cleanup runs only when some register was replaced, as only then can old reads and splits
    // have lost their readers.
    if (m_hasReplaced)
        TARN_TRY(RemoveDeadCodeAndDeclarations());
    return ErrorCode::Ok();
}

} // namespace TARN
