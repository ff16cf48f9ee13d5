/*
 * Gathers vec4 loads of one buffer, whose coordinates are the same register channel plus
 * constants, into merged loads that fetch up to four of them at once. GatherBlock works in two
 * phases: it traces each candidate's coordinate to its origin and sorts the loads into groups,
 * then MergeChunk replaces the groups four members at a time. Groups store places in m_loads, so
 * that array has to stay unchanged until the second phase ends. RebuildResponse puts each result
 * back into the register of the load it replaces.
 */
#include "optimizer/passes/read_merging/vec4_load_gathering.h"

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/operand.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/register_map.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Follows from the layout used below: a member has one offset source in the merged load and one
// component in each register of the split.
constexpr uint32_t g_cMembersPerLoad = 4;
constexpr uint32_t g_cResponseChannels = 4;

// The lowest selector, repeated four times, has to give the swizzle back: 0x55 yields 1 and
// matches, while 0xE4 yields 0, whose repetition is 0x00.
bool IsReplicatedSwizzle(uint8_t swizzle)
{
    return swizzle == ReplicatedSwizzle(swizzle & 3);
}

/// The destination of `instruction` that writes register `number`, or null.
const SIROperand* FindWriteOf(const CIRInstruction& instruction, uint32_t number)
{
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (instruction.Destination(index).IsRegister(number))
            return &instruction.Destination(index);
    }
    return nullptr;
}

bool IsPlainRegisterSource(const SIROperand& source)
{
    return source.IsPresent() && !source.IsImmediate() && !source.HasModifier() && source.RegisterCount() == 1;
}

/// Whether an instruction of the block between `from` (exclusive; the block's start when null) and `to` writes `number`.
bool IsWrittenBetween(const CBasicBlock& block, const CIRInstruction* from, const CIRInstruction& to, uint32_t number)
{
    bool isInside = from == nullptr;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        // Tested first, so a load that writes its own coordinate register doesn't count.
        // Predicated and partial writes in between do count, as either may change the value.
        if (&instruction == &to)
            return false;
        if (isInside && !instruction.IsRemoved() && FindWriteOf(instruction, number))
            return true;
        isInside = isInside || &instruction == from;
    }
    return false;
}

} // namespace

CVec4LoadGatheringPass::SCoordinateOrigin CVec4LoadGatheringPass::TraceCoordinate(const CBasicBlock& block,
                                                                                  const CIRInstruction& load)
{
    // A buffer is addressed by one channel: the one that all four selectors name, else the first.
    const SIROperand& coordinate = load.Source(0);
    SCoordinateOrigin origin = {.number = coordinate.Register(),
                                .channel = IsReplicatedSwizzle(coordinate.Swizzle()) ? coordinate.SwizzleOf(0) : 0u};
    bool hasOffset = false;
    bool isStopped = false;
    for (CIRPosition position = FindInstructionPosition(block, load); position != block.begin() && !isStopped;)
    {
        position = position.Previous();
        const CIRInstruction& writer = *position;
        const SIROperand* written = writer.IsRemoved() ? nullptr : FindWriteOf(writer, origin.number);
        if (!written)
            continue;
        // Until a case below follows it, the writer is where the trace stops.
        origin.writer = &writer;
        isStopped = true;
        if (written->RegisterCount() != 1)
            break;
        // A partial write passes the channels that it leaves on from the register that it keeps them of.
        if (writer.Kind() == IR_KIND::VEC4_ALU && (written->WriteMask() & 1u << origin.channel) == 0)
        {
            // The mask is looked at before the predicate, because a channel outside it stays the
            // same whether or not the write takes place. With no register named for the kept
            // channels, the trace ends here.
            if (writer.TiedSources().empty() || !writer.TiedSource(0).IsPresent())
                break;
            origin.number = writer.TiedSource(0).Register();
            isStopped = false;
            continue;
        }
        if (writer.IsPredicated() || writer.GetSourceCount() == 0)
            break;
        const SIROperand& source = writer.Source(0);
        if (writer.Kind() == IR_KIND::DATA_MOVEMENT && IsAnyOf(writer.Opcode(), COPY, COPY_FLAG))
        {
            if (!IsPlainRegisterSource(source))
                break;
            origin.number = source.Register();
            isStopped = false;
            continue;
        }
        // Past the immediate add only copies and partial writes lead on, so that one offset is all a member takes.
        if (hasOffset || !IsPlainRegisterSource(source))
            break;
        if (writer.Opcode() == VEC4_MOV && written->DataType() == IR_TYPE::I32)
        {
            origin.number = source.Register();
            // Channel 1 read through the selectors z, w, x, y comes from channel 3 of the source.
            origin.channel = source.SwizzleOf(origin.channel);
            isStopped = false;
            continue;
        }
        if (writer.Opcode() == VEC4_ADD_IMM_U32 && writer.GetSourceCount() > 1 && writer.Source(1).IsImmediate())
        {
            origin.offset = writer.Source(1).Immediate();
            origin.number = source.Register();
            origin.channel = source.SwizzleOf(origin.channel);
            hasOffset = true;
            isStopped = false;
            continue;
        }
        break;
    }
    // The walk reached the start of the block, so the register enters the block with its value.
    // The writer has to be cleared then, as it may still name an instruction that the trace went
    // past.
    if (!isStopped)
        origin.writer = nullptr;
    return origin;
}

bool CVec4LoadGatheringPass::IsCandidate(const CIRInstruction& instruction) const
{
    // Only loads of buffers, which one coordinate addresses; a view's number is no resource's.
    if (instruction.IsRemoved() || !instruction.IsVec4Load() || instruction.IsPredicated() ||
        instruction.GetResourceKind() != IL_REGISTER_TYPE::RESOURCE)
        return false;
    const auto& load = static_cast<const CIRVec4SamplerInstruction&>(instruction);
    if (Translator().GetResourceDeclType(load.GetResourceIndex()) != SHADER_RESOURCE_TYPE::BUFFER)
        return false;
    // RebuildResponse writes all four channels of one register, so a load with a narrower mask or
    // a larger result doesn't qualify.
    return IsPlainRegisterSource(instruction.Source(0)) && instruction.Destination(0).RegisterCount() == 1 &&
           load.GetChannelMask() == g_cAllChannels;
}

bool CVec4LoadGatheringPass::ReadsAlike(const CIRInstruction& first, const CIRInstruction& load)
{
    // The merged load takes everything but the coordinate from its first member: the level and the message's other
    // operands have to be those of every member.
    if (!first.HasSameAttributes(load) || first.GetSourceCount() != load.GetSourceCount() || first.Width() != load.Width() ||
        first.ChannelGroup() != load.ChannelGroup())
        return false;
    for (uint32_t index = 1; index < first.GetSourceCount(); ++index)
    {
        if (!(first.Source(index) == load.Source(index)))
            return false;
    }
    return true;
}

ErrorCode CVec4LoadGatheringPass::Run()
{
    return ForEachFunction([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        TARN_REQUIRE(graph);
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            if (block)
                TARN_TRY(GatherBlock(*block));
        }
        return ErrorCode::Ok();
    });
}

ErrorCode CVec4LoadGatheringPass::GatherBlock(CBasicBlock& block)
{
    m_loads.Clear();
    CArray<SLoadGroup> groups;
    CArray<const CIRInstruction*> originWriters; // by group
    for (CIRInstruction& instruction : block.Instructions())
    {
        if (!IsCandidate(instruction))
            continue;
        const SCoordinateOrigin origin = TraceCoordinate(block, instruction);
        // The merged load reads the origin before its first member: the origin must hold one value from its writer on.
        if (IsWrittenBetween(block, origin.writer, instruction, origin.number))
            continue;
        const auto& load = static_cast<const CIRVec4SamplerInstruction&>(instruction);
        // Each 64-bit field packs two numbers, the first in the low half. The key's `third` is set
        // for a new group: the place of its first load, which is no part of the match.
        const SPairListKey key = {.first = load.GetResourceIndex() | uint64_t{load.GetSamplerRegister()} << 32,
                                  .second = origin.number | uint64_t{origin.channel} << 32};
        const uint32_t place = m_loads.Size();
        TARN_TRY_ALLOC(m_loads.Append(&instruction));

        SLoadGroup* group = nullptr;
        for (uint32_t index = 0; index < groups.Size() && !group; ++index)
        {
            // An equal register number doesn't prove an equal value, as the register may be
            // written again between two loads; the same writer, or none in the block for both,
            // does.
            const SPairListKey& other = groups[index].members->Key();
            if (other.first == key.first && other.second == key.second && originWriters[index] == origin.writer &&
                ReadsAlike(*m_loads[other.third], instruction))
                group = &groups[index];
        }
        if (!group)
        {
            SPairListKey first = key;
            first.third = place;
            CRefPtr<CKeyedPairList> members = CreateKeyedPairList(first);
            TARN_TRY_ALLOC(members);
            TARN_TRY_ALLOC(groups.Append(SLoadGroup{std::move(members)}));
            TARN_TRY_ALLOC(originWriters.Append(origin.writer));
            group = &groups[groups.Size() - 1];
        }
        TARN_TRY(group->members->Append(origin.offset, place));
    }

    // Rewriting waits until the walk over the block's instructions is done. Origins that are
    // results of other loads remain usable, since a rebuilt response ends up in the same register
    // at the same place.
    for (const SLoadGroup& group : groups)
    {
        // Nine members make chunks 0 to 3 and 4 to 7, and the ninth stays as it was; six make 0 to
        // 3 and 4 to 5.
        const uint32_t count = group.members->Size();
        // A chunk of one member would gain nothing: it stays a plain load.
        for (uint32_t first = 0; first + 1 < count; first += g_cMembersPerLoad)
            TARN_TRY(MergeChunk(block, group, first, std::min(first + g_cMembersPerLoad, count)));
        if (count > 1)
            CountChange();
    }
    m_loads.Clear();
    return ErrorCode::Ok();
}

ErrorCode CVec4LoadGatheringPass::MergeChunk(CBasicBlock& block, const SLoadGroup& group, uint32_t first, uint32_t last)
{
    const CKeyedPairList& members = *group.members;
    auto& leader = static_cast<CIRVec4SamplerInstruction&>(*m_loads[members.GetSecond(first)]);
    const uint32_t width = Translator().GetExecutionWidth();
    const auto originNumber = static_cast<uint32_t>(members.Key().second);
    const auto originChannel = static_cast<uint32_t>(members.Key().second >> 32);

    CRefPtr<CIRVec4SamplerInstruction> merged;
    TARN_TRY(CreateMergedTexelLoadInstruction(merged, Pool(), Platform(), width, 1));
    merged->SetOrigin(leader.Origin());
    merged->SetResource(leader.GetResourceIndex(), leader.GetResourceRangeIndex());
    merged->SetSampler(leader.GetSamplerRegister(), leader.GetSamplerIndex());
    merged->SetCoordinateModifiers(leader.GetCoordinateModifiers());
    merged->SetReferenceModifiers(leader.GetReferenceModifiers());
    merged->SetTexelOffsets(leader.GetTexelOffsets());
    merged->SetChannelMask(leader.GetChannelMask());
    const uint32_t result = RegisterMap().NewAddedRegister();
    merged->SetDestinationRegister(0, result);
    merged->Source(0).SetRegister(originNumber);
    merged->Source(0).SetSwizzle(ReplicatedSwizzle(originChannel));
    merged->Source(1) = leader.Source(1);
    // `last` is exclusive. In the chunk from 4 to 6, member 5 puts its offset into source 2 + 5 -
    // 4 = 3 and later finds its values in component 1.
    for (uint32_t member = first; member < last; ++member)
        merged->Source(2 + member - first) = SIROperand::MakeImmediate(members.GetFirst(member));

    // The split is built before the same position further down, so it lands between the merged
    // load and the leader.
    const CIRPosition before = FindInstructionPosition(block, leader);
    TARN_TRY(block.InsertInstructionBefore(before, merged));

    // Register c of the split holds channel c of every member, member k in component k.
    uint32_t parts[g_cResponseChannels];
    // RebuildResponse reaches the parts as the first number plus the channel, so the four have to
    // be consecutive: no other register may be taken inside this loop.
    for (uint32_t& part : parts)
        part = RegisterMap().NewAddedRegister();
    const CIRBuilder ir = CIRBuilder(block).Before(before).Width(width).Origin(leader.Origin());
    TARN_TRY(ir.Split(SPLIT, {IRRegister(parts[0]), IRRegister(parts[1]), IRRegister(parts[2]), IRRegister(parts[3])},
                      IRRegister(result), 1));

    for (uint32_t member = first; member < last; ++member)
    {
        // The load is removed after its moves are built, because they are placed by its position
        // and take over its destination. The first round removes the leader, so nothing from here
        // on may use it.
        CIRInstruction& load = *m_loads[members.GetSecond(member)];
        TARN_TRY(RebuildResponse(block, load, parts[0], member - first));
        block.RemoveInstruction(FindInstructionPosition(block, load));
    }
    return ErrorCode::Ok();
}

ErrorCode CVec4LoadGatheringPass::RebuildResponse(CBasicBlock& block, CIRInstruction& load, uint32_t firstPart,
                                                  uint32_t component)
{
    // One channel a move; each move keeps the channels written before it, so that the response is written once whole.
    const uint32_t response = load.Destination(0).Register();
    const CIRBuilder ir =
        CIRBuilder(block).Before(FindInstructionPosition(block, load)).Width(load.Width()).Origin(load.Origin());
    uint32_t kept = 0;
    for (uint32_t channel = 0; channel < g_cResponseChannels; ++channel)
    {
        // For component 2, the moves read parts 0 to 3 at z: the first three write x, y and z to
        // new registers, each keeping the channels of the one before, and the last writes w to the
        // load's own register.
        const uint32_t written = channel + 1 == g_cResponseChannels ? response : RegisterMap().NewAddedRegister();
        CRefPtr<CIRVec4AluInstruction> move;
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(written).Typed(IR_TYPE::F32).Channels(static_cast<uint8_t>(1u << channel)),
                            {IRRegister(firstPart + channel).Channels(ReplicatedSwizzle(component))}, &move));
        if (channel != 0)
        {
            // The move gains a source after it was built, so it is taken out of the chains,
            // extended by the read of the previous register and recorded again; otherwise the
            // chains would miss that use.
            CDefUseChains& chains = Chains();
            TARN_TRY(move->RemoveFromDefUse(chains));
            move->AppendImplicitDestinationReads();
            move->SetExtraSourceRegister(0, kept);
            TARN_TRY(move->RecordDefsAndUses(chains));
        }
        kept = written;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
