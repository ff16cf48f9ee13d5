// Strided reads: each lane reads its element of a row of elements at the thread's index, and the reads of one row become one.
#include "optimizer/passes/read_merging/access_merging_rules.h"

namespace TARN
{

using enum IR_OPCODE;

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
    while (const CIRInstruction* definition = FindPlainDefinition(decomposed.base))
    {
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
        TARN_TRY(ReadStridedRow(ir, block, position, anchor, row, smallest, registers));
    TARN_TRY(HandOutStridedLanes(ir, members, smallest, registers));
    for (uint32_t count = rowCount; count < members.size(); ++count)
        CountChange();
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::ReadStridedRow(const CIRBuilder& ir, CBasicBlock& block, CIRPosition position,
                                             const SStridedMember& anchor, uint32_t row, int32_t smallest,
                                             CArray<uint32_t>& registers)
{
    const CIRInstruction& model = *anchor.member.read;
    const uint32_t width = model.Width();
    const uint32_t rows = anchor.member.rows;
    const uint32_t stride = width * anchor.member.address.scale;
    const uint32_t channels = static_cast<uint32_t>(std::popcount(anchor.rowMask));
    CIRInstructionRef made = model.Clone();
    TARN_TRY_ALLOC(made);
    CIRInstruction& read = *made;
    read.SetNoMask(true);
    SetAccessChannels(read, anchor.rowMask);
    const uint32_t result = RegisterMap().NewAddedRegister();
    read.SetDestinationRegister(0, result);
    read.SetDestinationRegisterCount(0, channels * rows);
    if (read.GetDestinationCount() > 1 && read.LastDestination().IsPresent())
        read.SetLastDestinationRegister(RegisterMap().NewAddedRegister());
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
        TARN_TRY(
            FormFirstDwordAddress(ir, model.Source(GetAddressSource(model)), anchor.member.address, firstDword, address, false));
    }
    TARN_TRY(block.InsertInstructionBefore(position, std::move(made)));
    if (channels == 1)
    {
        registers[row * g_cMostDwords] = result;
        return ErrorCode::Ok();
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
        split->SetDestinationRegister(channel, registers[row * g_cMostDwords + channel]);
        split->Destination(channel).SetDataType(model.Destination(0).DataType());
    }
    TARN_TRY(block.InsertInstructionBefore(position, std::move(split)));
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::HandOutStridedLanes(const CIRBuilder& ir, std::span<const SStridedMember> members, int32_t smallest,
                                                  const CArray<uint32_t>& registers)
{
    const SStridedMember& anchor = members.front();
    const CIRInstruction& model = *anchor.member.read;
    const uint32_t width = model.Width();
    const uint32_t scale = anchor.member.address.scale;
    const uint32_t stride = width * scale;
    const uint32_t channels = static_cast<uint32_t>(std::popcount(anchor.rowMask));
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
    return ErrorCode::Ok();
}

ErrorCode CAccessMergingPass::MergeStridedInBlock(CBasicBlock& block)
{
    // The reads since the last instruction that reads may not pass, in block order.
    CArray<SStridedMember> open;
    // Members read whole elements of the first one's rows: their distance is whole elements, either way.
    const auto joins = [](std::span<const SStridedMember> members, const SStridedMember& other) {
        const SStridedMember& first = members.front();
        return other.member.epoch == first.member.epoch && other.member.address.HasSameBase(first.member.address) &&
               other.rowMask == first.rowMask && other.isStructured == first.isStructured &&
               other.elementOffset == first.elementOffset &&
               IsSameAccess(*first.member.read, *other.member.read, first.isStructured) &&
               (other.offset - first.offset) % static_cast<int32_t>(first.member.address.scale) == 0;
    };
    const auto mergeGroup = [&](std::span<const SStridedMember> members) {
        return members.size() >= 3 ? RebuildStridedRows(block, members) : ErrorCode::Ok();
    };
    const auto mergeOpen = [&]() { return MergeReadGroups(open, joins, mergeGroup); };
    const auto describe = [this](CIRInstruction& instruction) { return DescribeStridedRead(instruction); };
    return GatherAndMerge(block, open, describe, ReadFence, mergeOpen);
}

} // namespace TARN
