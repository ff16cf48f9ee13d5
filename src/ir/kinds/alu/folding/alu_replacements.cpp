// How the folder changes an instruction, and the instructions that it puts in its place.
#include "ir/kinds/alu/folding/alu_folder.h"

#include "ir/def_use.h"
#include "ir/kinds/alu/folding/alu_evaluation.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

// m_constants[source] is dereferenced without a check, so the caller must already know that
// IsKnown(source) holds.
ErrorCode CAluFolder::MakeImmediate(uint32_t source)
{
    MakeSourceImmediate(m_alu, source, *m_constants[source], m_context.chains);
    return ErrorCode::Ok();
}

void CAluFolder::DropDestination(uint32_t slot)
{
    // The definition leaves the chains before the register count goes to 0, so that the chains and
    // the instruction agree that this slot defines nothing.
    m_alu.ClearDestinationDefinition(slot, m_context.chains);
    m_alu.SetDestinationRegisterCount(slot, 0);
}

void CAluFolder::DropUnusedCarry()
{
    // The flag destination has the slot right after the ordinary destinations: with two of those,
    // in slots 0 and 1, it is slot 2.
    if (m_alu.Opcode() == ADD_CARRY_OUT && WritesFlag() && IsUnused(m_alu.FlagDestination()))
        DropDestination(m_alu.GetDestinationCount());
}

// Works on a copy, so the instruction keeps its own source. The negation is toggled rather than
// set: an already negated source comes back plain when `negate` is true, as -(-x) is x.
SIROperand CAluFolder::NegatedIf(uint32_t source, bool negate) const
{
    SIROperand operand = m_alu.Source(source);
    operand.SetNegated(operand.IsNegated() != negate);
    return operand;
}

void CAluFolder::CopyControls(CIRInstruction& to) const
{
    to.SetOrigin(m_alu.Origin());
    to.CopyFlagsFrom(m_alu);
    to.SetChannelGroup(m_alu.ChannelGroup());
}

// For replacements that write the same value as the original, such as moves and broadcasts.
// ReplaceWithOperation does not call it.
void CAluFolder::CopyUniformity(CIRInstruction& to) const
{
    to.SetStamp(m_alu.Stamp());
    to.MergeStateBits(m_alu.LaneState());
}

/// An instruction that writes `destination` as its first, under the same predicate; its sources are left to the caller.
ErrorCode CAluFolder::CreateReplacement(IR_OPCODE opcode, uint32_t destination)
{
    TARN_REQUIRE(destination < m_alu.GetDestinationCount());
    const SIROperand& result = m_alu.Destination(destination);
    // Without a flag source there is no predicate to carry over, and the replacement gets no tied
    // source either.
    const bool isPredicated = m_alu.IsPredicated() && m_alu.GetFlagSourceCount() != 0;
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(
        CreateAluInstruction(made, m_alu.Pool(), opcode, m_alu.Platform(), m_alu.Width(), result.RegisterCount(), isPredicated));
    m_replacement = std::move(made);

    CIRInstruction& replacement = *m_replacement;
    CopyControls(replacement);
    replacement.SetPredicateInverted(m_alu.IsPredicateInverted());
    replacement.SetDestinationOperand(0, result);
    if (!isPredicated)
        return ErrorCode::Ok();
    if (replacement.GetFlagSourceCount() != 0)
        replacement.FlagSource() = m_alu.FlagSource();
    // Lanes that the predicate disables keep their old value, which the tied source supplies. The
    // chosen destination becomes destination 0 of the replacement, so its tied source moves with
    // it: for destination 1, tied source 1 becomes tied source 0. The extra source has to be
    // appended before it can be filled.
    if (destination < m_alu.GetTiedSourceCount())
    {
        replacement.AppendExtraSource(result.RegisterCount());
        replacement.TiedSource(0) = m_alu.TiedSource(destination);
    }
    return ErrorCode::Ok();
}

// The caller passes exactly as many sources as the opcode takes. Destinations after the first are
// copied slot by slot, so they must mean the same in both instructions.
ErrorCode CAluFolder::ReplaceWithOperation(IR_OPCODE opcode, std::initializer_list<SIROperand> sources)
{
    TARN_TRY(CreateReplacement(opcode, 0));
    TARN_REQUIRE(sources.size() == m_replacement->GetSourceCount());
    std::ranges::copy(sources, m_replacement->Sources().begin());
    for (uint32_t index = 1; index < m_replacement->GetDestinationCount(); ++index)
        TARN_TRY(m_replacement->CopyDestination(m_alu, index, index));
    return ErrorCode::Ok();
}

ErrorCode CAluFolder::ReplaceWithMove(const SIROperand& source, uint32_t destination)
{
    const IR_TYPE type = m_alu.Destination(destination).DataType();
    TARN_REQUIRE(type != IR_TYPE::F16);
    const bool isWide = GetDataTypeSizeCode(type) == IR_TYPE_SIZE::BITS64;
    // The destination's type picks the move: MOV for anything not 64 bits wide, MOV_F64 for F64,
    // and MOV_I64 for every other 64-bit type.
    TARN_TRY(CreateReplacement(!isWide ? MOV : type == IR_TYPE::F64 ? MOV_F64 : MOV_I64, destination));
    CopyUniformity(*m_replacement);
    m_replacement->Source(0) = source;
    return ErrorCode::Ok();
}

ErrorCode CAluFolder::ReplaceWithConstant(uint32_t value, OPERAND_SELECTOR selector, uint32_t destination)
{
    TARN_TRY(ReplaceWithMove(SIROperand::MakeImmediate(value), destination));
    SIROperand& result = m_replacement->Destination(0);
    // The selector is only ever raised to the requested one, and a narrowed result keeps its own.
    // The immediate then follows the result, so both sides of the move agree.
    if (!result.IsNarrowed())
        result.SetSelector(std::max(result.Selector(), selector));
    m_replacement->Source(0).SetSelector(result.Selector());
    return ErrorCode::Ok();
}

ErrorCode CAluFolder::ReplaceWithSourceMove(uint32_t sourceIndex, bool negate, uint32_t destination)
{
    TARN_REQUIRE(sourceIndex < m_alu.GetSourceCount() && destination < m_alu.GetDestinationCount());
    const SIROperand source = NegatedIf(sourceIndex, negate);
    const SIROperand& result = m_alu.Destination(destination);
    // Judged after NegatedIf, so a requested negation counts as a modifier, unless it cancelled
    // the one that the source had.
    const bool changesValue = source.HasModifier() || result.IsSaturated();
    const bool isPlainCopy = !changesValue && !source.HasNarrowView() && !m_alu.IsPredicated() && !m_alu.IsPredicateInverted();
    if (isPlainCopy && source.IsScalar())
        return ReplaceWithBroadcast(source, result);
    // Readers can take the source directly only when it has the result's selector and the chains
    // are there to find them. Under a predicate this is ruled out, since disabled lanes would hold
    // another value.
    if (isPlainCopy && source.Selector() == result.Selector() && result.IsPresent() && m_context.chains.IsTracking())
        return PropagateCopy(source, result);

    TARN_TRY(ReplaceWithMove(source, destination));
    // Negation and saturation depend on how the bits are read as a number, which a RAW type leaves
    // open. The move opcode was already picked from the original type.
    if (changesValue && GetDataTypeKind(result.DataType()) == IR_TYPE_KIND::RAW)
        m_replacement->Destination(0).SetDataType(m_alu.GetDefaultDestinationType(destination));
    return ErrorCode::Ok();
}

/// The readers of the result read the source instead, and nothing replaces the instruction.
ErrorCode CAluFolder::PropagateCopy(const SIROperand& source, const SIROperand& destination)
{
    TARN_TRY(m_context.chains.ReplaceAllUses(destination.Register(), source.Register()));
    // The uses of the source's register now include the former readers of the result, next to
    // those it had before.
    for (CIRInstruction& user : m_context.chains.BeginUses(source.Register()))
    {
        for (SIROperand& operand : user.CountedSources())
        {
            if (operand.IsRegister(source.Register()))
                operand.SetSelector(source.Selector());
        }
    }
    // m_replacement stays empty on this path; the mark alone tells that the instruction is gone.
    m_alu.MarkRemoved();
    return ErrorCode::Ok();
}

ErrorCode CAluFolder::ReplaceWithBroadcast(const SIROperand& source, const SIROperand& destination)
{
    // Built without CreateReplacement, so no predicate or tied source is carried over.
    // ReplaceWithSourceMove comes here only for an unpredicated copy without modifiers or
    // saturation, which needs neither.
    CIRDataMovementRef broadcast;
    TARN_TRY(CreateDataMovementInstruction(broadcast, m_alu.Pool(), m_alu.Opcode() == ADD_ADDRESS_I32 ? BROADCAST_ALT : BROADCAST,
                                           m_alu.Platform(), m_alu.Width(), destination.RegisterCount()));
    m_replacement = std::move(broadcast);
    CopyControls(*m_replacement);
    CopyUniformity(*m_replacement);
    m_replacement->SetDestinationOperand(0, destination);
    m_replacement->Source(0) = source;
    return ErrorCode::Ok();
}

} // namespace TARN
