// Scalar channel packing: up to eight ALU instructions that each compute one value for all lanes from one channel of the
// same register, and from the same other operands, become one eight-lane instruction that computes all eight channels at
// once. The readers of each old result read its channel of the new register; the old instructions die.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cPackedLanes = 8;
/// The flags that the members of a group must share.
constexpr INSTRUCTION_FLAG g_cSharedFlags[] = {
    INSTRUCTION_FLAG::PARTIAL_PRECISION, INSTRUCTION_FLAG::SIDE_EFFECTS, INSTRUCTION_FLAG::PINNED,
    INSTRUCTION_FLAG::PRE_MARKED,        INSTRUCTION_FLAG::SECOND_HALF,  INSTRUCTION_FLAG::NO_MASK};

bool HasSameFlags(const CIRInstruction& first, const CIRInstruction& second)
{
    return std::ranges::all_of(g_cSharedFlags,
                               [&](INSTRUCTION_FLAG flag) { return first.HasFlag(flag) == second.HasFlag(flag); });
}

/// Whether the two operands read the same thing, the channel of a scalar read aside when `ignoresChannel`. Swizzles, types
/// and selectors are not compared: the packed instruction takes the narrowest selector of each.
bool ScalarOperandsMatch(const SIROperand& first, const SIROperand& second, bool ignoresChannel)
{
    if (first.IsNegated() != second.IsNegated() || first.IsAbsolute() != second.IsAbsolute() ||
        first.IsPresent() != second.IsPresent() || first.IsImmediate() != second.IsImmediate())
        return false;
    if (first.IsImmediate())
        return first.Immediate() == second.Immediate();
    if (!first.IsPresent())
        return true;
    if (first.Register() != second.Register() || first.IsScalar() != second.IsScalar() ||
        first.IsByteView() != second.IsByteView() || first.IsWordView() != second.IsWordView())
        return false;
    return ignoresChannel || first.Element() == second.Element();
}

/// Whether some lane of the ALU instruction reads another lane's value: the derivatives and the cross-lane operations.
bool ReadsOtherLanes(const CIRInstruction& instruction)
{
    return instruction.UsesImplicitDerivatives() || static_cast<const CIRAluInstruction&>(instruction).IsCrossLaneOpcode();
}

} // namespace

bool CPeepholePass::IsScalarChannelCandidate(const CIRInstruction& instruction, uint32_t source, SScalarGroup& group) const
{
    const uint32_t width = instruction.Width();
    if (source >= instruction.GetSourceCount() || !instruction.Source(source).IsScalar() || !IsAnyOf(width, 8u, 16u, 32u) ||
        IsFixedForm(instruction) || instruction.Kind() != IR_KIND::ALU || instruction.Opcode() == SCALE_INDEX ||
        instruction.GetFlagDestinationCount() != 0 || instruction.GetDestinationCount() != 1 ||
        instruction.Destination(0).RegisterCount() != width / g_cPackedLanes || instruction.GetTiedSourceCount() != 0 ||
        instruction.HasImplicitSource() || instruction.GetFlagSourceCount() != 0 ||
        instruction.Source(source).Element() >= g_cPackedLanes || m_packedMarks.Contains(instruction.Destination(0).Register()))
        return false;
    // Packed, lane c would read its neighbours' channels in place of its own: a derivative or any other operation across
    // lanes computes its value from more than the one channel.
    if (ReadsOtherLanes(instruction))
        return false;
    for (const SIROperand& operand : instruction.Sources())
    {
        if (!operand.IsScalar() && !operand.IsImmediate())
            return false;
    }
    group.members[instruction.Source(source).Element()] = &instruction;
    return true;
}

bool CPeepholePass::MatchScalarChannelTwin(const CIRInstruction& first, const CIRInstruction& twin, uint32_t source,
                                           SScalarGroup& group) const
{
    if (&twin == &first)
        return true;
    if (twin.IsRemoved() || twin.Width() != first.Width() || twin.Kind() != first.Kind() || !HasSameFlags(twin, first) ||
        twin.ChannelGroup() != first.ChannelGroup() || IsFixedForm(twin) != IsFixedForm(first) ||
        twin.GetFlagDestinationCount() != first.GetFlagDestinationCount() ||
        twin.GetDestinationCount() != first.GetDestinationCount() ||
        twin.CountDestinationRegisters() != first.CountDestinationRegisters() ||
        twin.GetTiedSourceCount() != first.GetTiedSourceCount() || twin.HasImplicitSource() ||
        twin.GetFlagSourceCount() != first.GetFlagSourceCount() || twin.GetSourceCount() != first.GetSourceCount() ||
        twin.CountSourceRegisters() != first.CountSourceRegisters() || twin.Opcode() != first.Opcode() ||
        !twin.HasSameAttributes(first) || m_packedMarks.Contains(twin.Destination(0).Register()))
        return false;
    const SIROperand& result = twin.Destination(0);
    const SIROperand& firstResult = first.Destination(0);
    if (result.RegisterCount() != firstResult.RegisterCount() || result.IsSaturated() != firstResult.IsSaturated() ||
        result.DataType() != firstResult.DataType())
        return false;
    for (uint32_t index = 0; index < first.GetSourceCount(); ++index)
    {
        if (!ScalarOperandsMatch(first.Source(index), twin.Source(index), index == source))
            return false;
    }
    const uint32_t channel = twin.Source(source).Element();
    if (!twin.Source(source).IsScalar() || channel >= g_cPackedLanes || group.members[channel])
        return false;
    if (group.isNarrowed && result.Selector() > group.destinationSelector)
        return false;
    group.destinationSelector = std::min(group.destinationSelector, result.Selector());
    group.isNarrowed = group.isNarrowed || result.IsNarrowed();
    for (uint32_t index = 0; index < twin.GetSourceCount(); ++index)
        group.sourceSelectors[index] = std::min(group.sourceSelectors[index], twin.Source(index).Selector());
    group.members[channel] = &twin;
    ++group.count;
    return true;
}

ErrorCode CPeepholePass::PackScalarChannelOperations(CBasicBlock& block, CIRPosition cursor)
{
    const CIRInstruction& first = *cursor;
    for (uint32_t source = 0; source < first.GetSourceCount(); ++source)
    {
        if (first.GetDestinationCount() == 1 && m_packedMarks.Contains(first.Destination(0).Register()))
            break;
        SScalarGroup group;
        if (IsScalarChannelCandidate(first, source, group))
            TARN_TRY(PackScalarChannelGroup(block, cursor, source, group));
    }
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::PackScalarChannelGroup(CBasicBlock& block, CIRPosition cursor, uint32_t source, SScalarGroup& group)
{
    const CIRInstruction& first = *cursor;
    if (first.GetSourceCount() > group.sourceSelectors.size())
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < first.GetSourceCount(); ++index)
        group.sourceSelectors[index] = first.Source(index).Selector();
    group.destinationSelector = first.Destination(0).Selector();
    group.isNarrowed = first.Destination(0).IsNarrowed();
    group.count = 1;
    const uint32_t read = first.Source(source).Register();
    for (const CIRInstruction& twin : Chains().BeginUses(read))
    {
        if (twin.Block() == first.Block())
            static_cast<void>(MatchScalarChannelTwin(first, twin, source, group));
    }
    if (group.count < 2)
        return ErrorCode::Ok();

    CountChange();
    const uint32_t number = RegisterMap().NewAddedRegister();
    for (uint32_t channel = 0; channel < g_cPackedLanes; ++channel)
    {
        const CIRInstruction* member = group.members[channel];
        if (!member)
            continue;
        const uint32_t old = member->Destination(0).Register();
        for (uint32_t index = Chains().CountUses(old); index-- > 0;)
        {
            CIRInstruction* user = Chains().GetUse(old, index);
            TARN_REQUIRE(user);
            if (!user->AcceptsScalarSources())
                continue;
            // A reader of a byte or word of the old value, or one that keeps it in place, goes on reading it.
            bool takes = true;
            for (uint32_t slot = 0; slot < user->GetSourceSlotCount(); ++slot)
            {
                const SIROperand& operand = user->Source(slot);
                if (operand.IsRegister(old) && !operand.IsImmediate() &&
                    (operand.HasNarrowView() || operand.IsReplicated() || slot >= user->GetSourceCount() ||
                     user->WritesRegister(slot)))
                    takes = false;
            }
            if (!takes)
                continue;
            TARN_TRY(user->RemoveFromDefUse(Chains()));
            for (SIROperand& operand : user->Sources())
            {
                if (!operand.IsRegister(old) || operand.IsImmediate())
                    continue;
                operand.SetRegister(number);
                operand.SetRegisterCount(1);
                operand.ClearImmediate();
                operand.SetElement(channel);
                operand.SetScalar();
            }
            TARN_TRY(user->RecordDefsAndUses(Chains()));
        }
        TARN_TRY_ALLOC(m_packedMarks.Insert(old));
    }
    // Before the earliest member: every member reads the same operands, so they are all written there.
    CIRPosition earliest = cursor;
    for (CIRPosition position = cursor; position != block.begin();)
    {
        position = position.Previous();
        if (std::ranges::find(group.members, &*position) != group.members.end())
            earliest = position;
    }
    return CreatePackedInstruction(block, earliest, first, source, group, number);
}

ErrorCode CPeepholePass::CreatePackedInstruction(CBasicBlock& block, CIRPosition position, const CIRInstruction& first,
                                                 uint32_t source, const SScalarGroup& group, uint32_t number)
{
    // Lane c computes what the member of channel c computed. All eight lanes run, whatever the mask, since each is read
    // as an element; and the lanes start at the register's first element.
    SIROperand result = first.Destination(0);
    result.SetRegister(number);
    result.SetRegisterCount(1);
    result.SetSelector(group.destinationSelector);
    result.SetNarrowed(group.isNarrowed);
    CRefPtr<CIRAluInstruction> packed;
    const CIRBuilder ir = BuilderLike(block, position, first).Width(g_cPackedLanes).Rows(1).ChannelGroup(0).NoMask();
    TARN_TRY(ir.Saturate(first.Destination(0).IsSaturated()).Alu(first.Opcode(), result, {IRImmediate(0u)}, &packed));
    TARN_TRY(packed->RemoveFromDefUse(Chains()));
    CopyInstructionHeader(*packed, first);
    packed->SetChannelGroup(0);
    packed->SetNoMask();
    packed->SetStamp(g_cStampVarying);
    packed->SetCondition(static_cast<const CIRAluInstruction&>(first).GetCondition());
    TARN_REQUIRE(packed->GetSourceCount() == first.GetSourceCount());
    for (uint32_t index = 0; index < first.GetSourceCount(); ++index)
    {
        SIROperand operand = first.Source(index);
        if (!operand.IsImmediate())
            operand.SetRegisterCount(1);
        operand.SetSelector(group.sourceSelectors[index]);
        if (index == source)
        {
            // The channel that each member read one at a time is read whole.
            operand.SetScalar(false);
            operand.SetElement(0);
        }
        packed->Source(index) = operand;
    }
    return packed->RecordDefsAndUses(Chains());
}

} // namespace TARN
