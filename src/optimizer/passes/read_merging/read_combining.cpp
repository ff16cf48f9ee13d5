/*
 * Turns loads that fetch one constant element component by component into a single fetch plus
 * broadcasts, function by function. Run picks the header register, then CombineInFunction collects
 * all groups of a function before it rewrites those with several members. Grouping rests on a
 * normalised address, an index register plus a constant element, which FindElementAddress and
 * NormalizeIndex derive from the def-use chains. The rewrite leaves the old address arithmetic in
 * place for the clean-up that ends Run when something changed.
 */
#include "optimizer/passes/read_merging/read_combining.h"

#include "compiler/shader/shader.h"
#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/read_merging/access_merging_rules.h"
#include "regalloc/register_map.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The modes that the pass knows: 1 and 2 keep to one block.
constexpr uint32_t g_cModeCount = 6;
/// Per-lane offsets count dwords; an element is four of them, a shift by two.
constexpr uint32_t g_cElementShift = 2;
constexpr uint32_t g_cComponentCount = 4;

/// The source of a read that holds its offsets, after the header if it has one.
uint32_t GetOffsetsSource(const CIRInstruction& read)
{
    // A read with a header has its offsets in source 1 and its constant element in source 2;
    // without one they are sources 0 and 1.
    return read.HasMessageHeader() ? 1 : 0;
}

} // namespace

// For offsets r6 = r5 << 2, a constant element of 3 and a base offset of 1, the address is index
// r5 and element 3. The component, 1, is no part of it, so reads of different components can share
// a group.
std::optional<CReadCombiningPass::SElementAddress> CReadCombiningPass::FindElementAddress(const CIRInstruction& read) const
{
    // The block read will take its index from a single lane, so a read that isn't stamped uniform
    // can't be served by it.
    if (read.Kind() != IR_KIND::DATA_MOVEMENT || read.Opcode() != LOAD_CONSTANT_PER_LANE || read.IsRemoved() ||
        read.IsPredicated() || read.Stamp() != g_cStampUniform || read.GetDestinationCount() == 0 ||
        !read.Destination(0).IsPresent())
        return {};
    const auto& lanes = static_cast<const CIRDataMovementInstructionLoomA&>(read);
    const uint32_t offsets = GetOffsetsSource(read);
    if (lanes.GetBaseOffset() >= g_cComponentCount || offsets + 1 >= read.GetSourceCount() ||
        !IsPlainSource(read.Source(offsets)) || !read.Source(offsets + 1).IsImmediate())
        return {};
    // The scaling has to show as a plain shift by two, since the block read takes an element index
    // where the per-lane read takes dword offsets.
    const CIRInstruction* scale = Chains().GetDefinition(read.Source(offsets).Register());
    if (!scale || scale->Kind() != IR_KIND::ALU || scale->Opcode() != SHL || scale->IsPredicated() ||
        scale->GetSourceCount() != 2 || !scale->Source(1).IsImmediate() || scale->Source(1).HasModifier() ||
        scale->Source(1).Immediate() != g_cElementShift || !scale->Destination(0).IsRegister(read.Source(offsets).Register()))
        return {};
    const SIROperand& index = scale->Source(0);
    if (!index.IsPresent() || index.IsImmediate() || index.HasModifier() || index.HasNarrowView() || index.HasSelector())
        return {};
    SElementAddress address = {.index = index, .element = read.Source(offsets + 1).Immediate()};
    NormalizeIndex(address);
    return address;
}

// Brings different forms of one index to the same root, so that they compare equal: with r7 = r5 +
// 2, an address of r7 and element 1 becomes r5 and element 3. Register and element change together
// in each round, so they are a matching pair wherever the walk stops.
void CReadCombiningPass::NormalizeIndex(SElementAddress& address) const
{
    for (;;)
    {
        const CIRInstruction* definition = Chains().GetDefinition(address.index.Register());
        if (!definition || definition->IsPredicated() || definition->GetSourceCount() == 0 ||
            !IsPlainSource(definition->Source(0)) || definition->GetDestinationCount() != 1)
            return;
        if (definition->Opcode() == COPY && definition->GetSourceCount() == 1)
        {
            address.index.SetRegister(definition->Source(0).Register());
            continue;
        }
        if (definition->Opcode() != ADD_I32 || definition->Kind() != IR_KIND::ALU || definition->GetSourceCount() != 2 ||
            !definition->Source(1).IsImmediate() || definition->Source(1).HasModifier() ||
            definition->Destination(0).IsSaturated())
            return;
        // The immediate is signed, so 0xFFFFFFFC takes four off: element 6 becomes 2, while
        // element 3 would become -1, which ends the walk with the sum's register and element 3
        // kept. The 64-bit sum keeps the range check itself from overflowing.
        const int64_t element = static_cast<int64_t>(address.element) + static_cast<int32_t>(definition->Source(1).Immediate());
        if (element < 0 || element > INT32_MAX)
            return;
        address.element = static_cast<uint32_t>(element);
        address.index.SetRegister(definition->Source(0).Register());
    }
}

// Reads that differ just in their base offset still match, because each broadcast takes that from
// its own read. The buffer, width, channel group and counters have to agree, since RewriteGroup
// copies them from the first read on behalf of all.
bool CReadCombiningPass::ReadsSameBuffer(const CIRInstruction& read, const CIRInstruction& other)
{
    const auto& one = static_cast<const CIRDataMovementInstructionLoomA&>(read);
    const auto& two = static_cast<const CIRDataMovementInstructionLoomA&>(other);
    if (one.Width() != two.Width() || one.ChannelGroup() != two.ChannelGroup() || one.IsNoMask() != two.IsNoMask() ||
        one.GetResourceIndex() != two.GetResourceIndex() || one.GetResourceRangeIndex() != two.GetResourceRangeIndex() ||
        one.HasHeaderSource() != two.HasHeaderSource() || one.HasDynamicBindingIndex() != two.HasDynamicBindingIndex() ||
        !(one.AccessCounters() == two.AccessCounters()) || one.GetSourceCount() != two.GetSourceCount())
        return false;
    const SIROperand& result = one.Destination(0);
    const SIROperand& otherResult = two.Destination(0);
    if (result.RegisterCount() != otherResult.RegisterCount() || result.DataType() != otherResult.DataType())
        return false;
    // The offsets and the element are what the address compares; the header and the binding must be the same.
    const uint32_t offsets = GetOffsetsSource(one);
    for (uint32_t index = 0; index < one.GetSourceCount(); ++index)
    {
        if (index != offsets && index != offsets + 1 && !(one.Source(index) == two.Source(index)))
            return false;
    }
    return true;
}

// The preorder visits a block after its dominators, and instructions are taken in order, so the
// first read of a group comes before the other members on every path. That is why a block read
// placed there reaches them all.
ErrorCode CReadCombiningPass::CollectGroups(const CFlowGraph& graph, uint32_t mode, CArray<COwnedPtr<SGroup>>& groups) const
{
    const bool keepsToBlock = mode == 1 || mode == 2;
    CArray<CBasicBlock*> blocks;
    TARN_TRY(graph.CollectDominatorTreePreorder(blocks));
    for (CBasicBlock* block : blocks)
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            const std::optional<SElementAddress> address = FindElementAddress(instruction);
            if (!address)
                continue;
            auto* read = static_cast<CIRDataMovementInstructionLoomA*>(&instruction);
            SGroup* match = nullptr;
            for (uint32_t index = groups.Size(); index-- > 0 && !match;)
            {
                SGroup& group = *groups[index];
                const CBasicBlock& home = *group.first->Block();
                const bool isVisible = &home == block || (!keepsToBlock && CFlowGraph::Dominates(home, *block));
                if (isVisible && group.address.index == address->index && group.address.element == address->element &&
                    ReadsSameBuffer(*read, *group.first))
                    match = &group;
            }
            if (!match)
            {
                COwnedPtr<SGroup> group = MakeOwned<SGroup>();
                TARN_TRY_ALLOC(group && groups.Append(std::move(group)));
                match = groups[groups.Size() - 1].Get();
                match->first = read;
                match->address = *address;
            }
            TARN_TRY_ALLOC(match->members.Append(read));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CReadCombiningPass::RewriteGroup(const SGroup& group)
{
    const CIRDataMovementInstructionLoomA& first = *group.first;
    CBasicBlock& home = *first.Block();
    CIRDataMovementRef made;
    TARN_TRY(CreateDataMovementInstructionWithArray(made, Pool(), LOAD_CONSTANT_BLOCK_INDEXED, Platform(), first.Width(), 1,
                                                    first.HasDynamicBindingIndex(), 0, 0, first.HasHeaderSource()));
    // The block read's sources are the per-lane read's, after a header where the per-lane read has none: the thread's
    // first payload register, as the translator gives the block reads of the stages that read constants through it.
    const uint32_t added = made->HasMessageHeader() && !first.HasMessageHeader();
    // Nothing is in the block yet, so a group whose sources don't line up, or that needs a header
    // when none was found, stays as it was and counts as no change.
    if (made->GetSourceCount() != first.GetSourceCount() + added || (added && !m_header))
        return ErrorCode::Ok();
    CIRDataMovementInstructionLoomA& element = *made;
    element.SetOrigin(first.Origin());
    element.SetChannelGroup(first.ChannelGroup());
    element.CopyFlagsFrom(first);
    element.SetNoMask();
    element.SetStamp(g_cStampUniform);
    element.MergeStateBits(first.LaneState());
    element.SetResourceIndex(first.GetResourceIndex());
    element.SetResourceRangeIndex(first.GetResourceRangeIndex());
    element.AccessCounters() = first.AccessCounters();
    const uint32_t offsets = GetOffsetsSource(first) + added;
    if (added)
        element.Source(0).SetRegister(*m_header);
    // Moves the sources up by one when a header was added: offsets and element go from 0 and 1 to
    // 1 and 2. Both are overwritten below with the index of one lane and the normalised element.
    for (uint32_t index = 0; index < first.GetSourceCount(); ++index)
        element.Source(index + added) = first.Source(index);

    // The block read takes its index from one lane: the first that runs, since the others need not have computed it.
    const CIRPosition position = FindInstructionPosition(home, first);
    const CIRBuilder ir =
        CIRBuilder(home).Before(position).Width(first.Width()).ChannelGroup(first.ChannelGroup()).Origin(first.Origin());
    // The lane, the index and the block read are each inserted before the same position, so the
    // order of the calls is the order in which they run.
    const uint32_t lane = RegisterMap().NewAddedRegister();
    const uint32_t index = RegisterMap().NewAddedRegister();
    TARN_TRY(ir.Move(FIRST_ENABLED_LANE, {IRRegister(lane)}, {}));
    TARN_TRY(ir.Move(READ_LANE, {IRRegister(index)}, {group.address.index, IRRegister(lane)}));
    element.Source(offsets) = SIROperand::MakeSource(index);
    // The constant belongs to the normalised index, so both have to come from the group's address:
    // for r7 = r5 + 2 and a constant of 1, the value of r5 goes with 3, not with 1.
    element.Source(offsets + 1).SetImmediate(group.address.element);
    const uint32_t values = RegisterMap().NewAddedRegister();
    element.SetDestinationRegister(0, values);
    element.Destination(0).SetDataType(first.Destination(0).DataType());
    if (element.GetDestinationCount() > 1 && element.LastDestination().IsPresent())
        element.SetLastDestinationRegister(RegisterMap().NewAddedRegister());
    TARN_TRY(home.InsertInstructionBefore(position, std::move(made)));

    // Each read becomes a broadcast of its component, in its own place.
    for (CIRDataMovementInstructionLoomA* member : group.members)
    {
        // The group's first read is also its first member, so the first round replaces it;
        // whatever is needed of it has to be taken before this loop.
        CIRDataMovementRef broadcast;
        TARN_TRY(CreateDataMovementInstruction(broadcast, Pool(), BROADCAST, Platform(), member->Width(),
                                               member->Destination(0).RegisterCount()));
        broadcast->SetOrigin(member->Origin());
        broadcast->SetChannelGroup(member->ChannelGroup());
        broadcast->CopyFlagsFrom(*member);
        broadcast->SetStamp(member->Stamp());
        broadcast->MergeStateBits(member->LaneState());
        // The broadcast writes the register that the read wrote, so later readers, and other
        // groups whose index it is, need no change.
        broadcast->SetDestinationOperand(0, member->Destination(0));
        broadcast->Source(0).SetSelector(member->Destination(0).Selector());
        broadcast->SetSourceRegister(0, values, member->GetBaseOffset());
        CBasicBlock& block = *member->Block();
        TARN_TRY(block.ReplaceInstruction(FindInstructionPosition(block, *member), std::move(broadcast)));
        CountReport();
    }
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CReadCombiningPass::CombineInFunction(const CFlowGraph& graph, uint32_t mode)
{
    CArray<COwnedPtr<SGroup>> groups;
    TARN_TRY(CollectGroups(graph, mode, groups));
    // Collecting is finished before the first rewrite, and a read belongs to one group at most, so
    // replacing the members of one leaves the pointers of the others intact.
    for (const COwnedPtr<SGroup>& group : groups)
    {
        // One read alone is cheaper per lane than a block read and a broadcast.
        if (group->members.Size() > 1)
            TARN_TRY(RewriteGroup(*group));
    }
    return ErrorCode::Ok();
}

ErrorCode CReadCombiningPass::Run(uint32_t mode)
{
    if (mode >= g_cModeCount)
        return TARN_FAIL("no such read combining mode");
    // Compute shaders read constants through a memory base of their own, not through the payload's first register.
    // The header is the register that the payload declares for it now: the passes that rename registers give the
    // declaration a new one and leave the register map's number behind, naming a register that nothing writes. Without a
    // declaration the map's number is the translator's own.
    m_header.reset();
    // A missing shader is treated like a stage other than compute. Where no header is found,
    // m_header stays empty and RewriteGroup skips the groups that would need one added.
    const CShader* shader = Optimizer().Shader();
    CRegisterMap& map = RegisterMap();
    if ((!shader || shader->GetStage() != SHADER_TYPE::COMPUTE) && map.IsCachedRegister1Numbered())
    {
        m_header = map.GetCachedRegister1();
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
        {
            if (declaration->Item().usage == PAYLOAD_USAGE::THREAD_HEADER)
            {
                m_header = declaration->Destination(0).Register();
                break;
            }
        }
    }
    TARN_TRY(ForEachFunction([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        return graph ? CombineInFunction(*graph, mode) : ErrorCode::Ok();
    }));
    // The shifts, additions and copies behind the old offsets may have lost their readers, so the
    // clean-up runs once, after all functions.
    return HasChanged() ? RemoveDeadCodeAndDeclarations() : ErrorCode::Ok();
}

} // namespace TARN
