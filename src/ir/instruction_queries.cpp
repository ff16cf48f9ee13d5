// The answers that the root gives about an instruction's opcode and operands.
#include "ir/instruction.h"

#include "ir/opcode_groups.h"
#include "support/containers/bit_vector.h"

#include <tarn/platform.h>
#include <tarn/shader_channel.h>

#include <algorithm>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// The total bounds RegisterAtOffset: over the same slots, an offset below this sum finds a
// register.
uint32_t CountRegisters(std::span<const SIROperand> operands)
{
    uint32_t count = 0;
    for (const SIROperand& operand : operands)
        count += operand.RegisterCount();
    return count;
}

// Treats the slots as one run of registers laid end to end. With a first slot of two registers
// from 10 and a second of three from 20, offset 3 passes the first slot, becomes 1 and gives
// register 21.
uint32_t RegisterAtOffset(std::span<const SIROperand> operands, uint32_t offset)
{
    for (const SIROperand& operand : operands)
    {
        if (offset < operand.RegisterCount())
            return operand.Register() + offset;
        offset -= operand.RegisterCount();
    }
    // Reached when the offset is at or past the sum of all the slots' register counts, so callers
    // have to bound it by the matching count.
    return 0;
}

/// The components that `channels` read through the source's swizzle.
uint8_t ComponentsRead(const SIROperand& source, uint32_t channels)
{
    // With a swizzle of xxyy, channels z and w (0xC) both read y, so the result is 0x2.
    return static_cast<uint8_t>(MaskBits(SShaderSwizzle{source.Swizzle()}.ReadMask(MaskFromBits(channels))));
}

// The union over every destination slot: masks 0x3 and 0x4 give 0x7, and an absent slot adds
// nothing.
uint32_t WrittenChannels(const CIRInstruction& instruction)
{
    uint32_t channels = 0;
    for (const SIROperand& destination : instruction.DestinationSlots())
        channels |= destination.IsPresent() ? destination.WriteMask() : 0;
    return channels;
}

/// Whether the write masks say which channels are computed.
bool ComputesWrittenChannelsOnly(const CIRInstruction& instruction)
{
    // Without a destination there is no mask to go by, and with side effects the masks don't bound
    // what is read. Callers then fall back to all channels.
    return instruction.GetDestinationSlotCount() != 0 && !instruction.HasSideEffects();
}

// Takes marks away and never adds one. The changed flag is raised only when a set bit is cleared
// and is otherwise left as it came, so one flag can gather the outcome of a whole pass over many
// instructions.
void ClearMarks(std::span<const SIROperand> sources, CBitVector& registers, bool& changed)
{
    for (const SIROperand& source : sources)
    {
        if (source.IsPresent() && registers.Test(source.Register()))
        {
            registers.Assign(source.Register(), false);
            changed = true;
        }
    }
}

} // namespace

uint32_t CIRInstruction::CountImmediateSources() const
{
    return static_cast<uint32_t>(std::ranges::count_if(CountedSources(), &SIROperand::IsImmediate));
}

uint32_t CIRInstruction::CountSourceRegisters() const
{
    return CountRegisters(SourceSlots());
}

uint32_t CIRInstruction::CountDestinationRegisters() const
{
    return CountRegisters(DestinationSlots());
}

uint32_t CIRInstruction::SourceRegisterAtOffset(uint32_t offset) const
{
    return RegisterAtOffset(SourceSlots(), offset);
}

uint32_t CIRInstruction::DestinationRegisterAtOffset(uint32_t offset) const
{
    return RegisterAtOffset(DestinationSlots(), offset);
}

// Gives the first matching slot, or the slot count when none matches, so the result must be
// compared with GetDestinationSlotCount() before it serves as an index.
uint32_t CIRInstruction::FindDestinationByRegister(uint32_t number) const
{
    uint32_t index = 0;
    while (index < GetDestinationSlotCount() && !Destination(index).IsRegister(number))
        ++index;
    return index;
}

uint32_t CIRInstruction::CountOrdinaryDestinations() const
{
    uint32_t count = 0;
    for (uint32_t index = 0; index < m_destinationCount; ++index)
        count += !IsDedicatedDestination(index);
    return count;
}

bool CIRInstruction::HasOperandSelector() const
{
    return std::ranges::any_of(CountedSources(), &SIROperand::HasSelector) ||
           std::ranges::any_of(Destinations(), &SIROperand::HasSelector);
}

OPERAND_SELECTOR CIRInstruction::GetMinimumOperandSelector() const
{
    // The search starts from BITS8, so that is also the answer for an instruction without
    // operands, and a selector that orders above it never shows in the result.
    OPERAND_SELECTOR minimum = OPERAND_SELECTOR::BITS8;
    for (const std::span<const SIROperand> operands : {CountedSources(), Destinations()})
    {
        for (const SIROperand& operand : operands)
            minimum = std::min(minimum, operand.Selector());
    }
    return minimum;
}

bool CIRInstruction::HasSourceModifier() const
{
    return std::ranges::any_of(CountedSources(), &SIROperand::HasModifier);
}

bool CIRInstruction::HasFixedRegisterSource() const
{
    return std::ranges::any_of(Sources(), &SIROperand::IsScalar);
}

// A dedicated destination may be written in part without counting here.
bool CIRInstruction::HasPartialDestinationWrite() const
{
    for (uint32_t index = 0; index < m_destinationCount; ++index)
    {
        if (!Destination(index).WritesAllChannels() && !IsDedicatedDestination(index))
            return true;
    }
    return false;
}

// A tied source conflicts when its own write mask shares a channel with those the instruction
// writes. If the destinations write 0x3, a tied mask of 0x6 conflicts in y, while 0xC doesn't.
bool CIRInstruction::HasChannelConflict() const
{
    const uint32_t written = WrittenChannels(*this);
    const auto keepsWrittenChannel = [&](const SIROperand& tied) { return tied.IsPresent() && (tied.WriteMask() & written); };
    return std::ranges::any_of(TiedSources(), keepsWrittenChannel) ||
           std::ranges::any_of(FlagSources().last(m_tiedFlagSourceCount), keepsWrittenChannel);
}

// Compares each counted source with each present destination, and one pair is enough. A source
// that reads xyz (0x7) beside a destination that writes xy (0x3) leaves 0x4, so the answer is
// true. The read is taken for all four channels, not just for the computed ones.
bool CIRInstruction::HasPartialChannelOverlap() const
{
    for (const SIROperand& source : CountedSources())
    {
        const uint32_t read = ComponentsRead(source, g_cAllChannels);
        for (const SIROperand& destination : Destinations())
        {
            if (destination.IsPresent() && (read & ~destination.WriteMask()))
                return true;
        }
    }
    return false;
}

uint8_t CIRInstruction::ComputeSourceChannelMask(uint32_t index) const
{
    const SIROperand& source = Source(index);
    if (!source.IsPresent())
        return 0;
    // A slot past the regular sources tells its channels by a write mask, so no swizzle applies to
    // it.
    if (index >= GetSourceCount())
        return source.WriteMask();
    return ComponentsRead(source, ComputeChannelsReadingSource(index));
}

uint8_t CIRInstruction::ComputeChannelsReadingSource(uint32_t index) const
{
    constexpr uint8_t xy = 0x3, xyz = 0x7;
    if (!ComputesWrittenChannelsOnly(*this))
        return g_cAllChannels;
    // A dot product reads a fixed set of channels whatever it writes: a VEC4_DOT3_F32 that writes
    // only w still reads xyz. The other opcodes work channel by channel, so a write mask of 0x5
    // needs just x and z.
    switch (Opcode())
    {
    case VEC4_DOT2_F32: return xy;
    case VEC4_DOT3_F32: return xyz;
    case VEC4_DOT4_F32: return g_cAllChannels;
    // Only the first source goes without its w; the second is read in full.
    case VEC4_DOT_HOMOGENEOUS_F32: return index == 0 ? xyz : g_cAllChannels;
    default: return static_cast<uint8_t>(WrittenChannels(*this));
    }
}

uint8_t CIRInstruction::GetExtraOperandChannelsRead(uint32_t index) const
{
    const SIROperand& flag = FlagSource(index);
    if (!flag.IsPresent())
        return 0;
    // Flag sources follow the counted sources in the operand numbering: with three counted
    // sources, flag source 1 is operand 4.
    if (IsAppendedOperandIndex(m_countedSourceCount + index))
        return flag.WriteMask();
    // A predicate that isn't per channel is read whole, whatever the destinations write.
    if (!IsPerChannelPredicate())
        return g_cAllChannels;
    return ComponentsRead(flag, ComputesWrittenChannelsOnly(*this) ? WrittenChannels(*this) : g_cAllChannels);
}

bool CIRInstruction::ShouldSwapSources() const
{
    if (!HasOpcodeTrait(Opcode(), SIROpcodeRow::SWAPS_SOURCES))
        return false;
    // Moves an immediate to the second place and otherwise puts the lower register first.
    // Registers 9 and 4 swap, 4 and 9 don't, and neither do equal ones, so a swapped pair isn't
    // asked to swap back.
    return !Source(1).IsImmediate() && (Source(0).IsImmediate() || Source(0).Register() > Source(1).Register());
}

bool CIRInstruction::IsSourceReplaceable(uint32_t index) const
{
    // These cases need no look at the kind or opcode, and they take precedence over the kinds
    // refused next.
    if (index >= m_countedSourceCount || m_laneUse == LANE_USE::NONE || m_laneState == LANE_STATE::NARROWED ||
        Source(index).IsScalar())
        return true;
    if (IsAnyOf(m_kind, IR_KIND::COMPUTE_ALU, IR_KIND::RESERVED_43, IR_KIND::COMPUTE_RESOURCE))
        return false;
    if (IsMessage() && HasMessageHeader())
    {
        // The header comes from the last source, or from the last two.
        const uint32_t headerSources = IsAnyOf(m_kind, IR_KIND::RENDER_TARGET_WRITE, IR_KIND::RENDER_TARGET_READ) ? 2 : 1;
        // With five counted sources, a render-target write has its header in sources 3 and 4, and
        // other messages with a header have it in source 4 alone.
        if (index + headerSources >= m_countedSourceCount)
            return true;
    }

    // Each opcode listed here allows a single position; the rest answer alike for all their
    // remaining sources.
    switch (Opcode())
    {
    case STORE_STATELESS_PER_LANE:
    case STORE_STATELESS_DUAL_INDEXED:
    case STORE_STATELESS_BLOCK_INDEXED:
    case READ_INPUT_INDEXED:
    case EVAL_AT_SAMPLE_NOPERSPECTIVE:
    case EVAL_AT_SAMPLE_PERSPECTIVE: return index == 0;
    case READ_LANE: return index + 1 == GetSourceSlotCount();
    case PREFIX_SUM_MASKED: return index == 2;
    case PREFIX_COUNT_MASKED: return index == 1;
    default: return HasOpcodeTrait(Opcode(), SIROpcodeRow::READS_SOURCES_WHOLE);
    }
}

bool CIRInstruction::IsPlainSourceReference(SOperandSlot slot) const
{
    return !slot.isSource || (!Source(slot.index).IsScalar() && !Source(slot.index).IsImmediate());
}

bool CIRInstruction::CanChangeOperandSelector(SOperandSlot slot, SOperandView view) const
{
    const SOperandView current = Operand(slot).View();
    // Refuses a view that changes nothing, a change of packing alone on a scalar or immediate
    // source, and every change where the instruction doesn't use packed operands.
    if (view == current || (view.selector == current.selector && !IsPlainSourceReference(slot)) || !UsesPackedOperands())
        return false;
    // FULL suits any slot that gets this far. Another selector needs an unpacked view and, on a
    // source, one that is neither scalar nor immediate.
    return view.selector == OPERAND_SELECTOR::FULL || (!view.isPacked && IsPlainSourceReference(slot));
}

bool CIRInstruction::IsPlainCopy() const
{
    // The opcode comes first: it rules out most instructions without a look at their operands, which passes that ask every
    // instruction would otherwise fetch from memory.
    const bool isMove = Opcode() == MOV;
    if (!isMove && !HasOpcodeTrait(Opcode(), SIROpcodeRow::COPIES_REPEATED_SOURCE))
        return false;
    const bool isPrecise = HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS) && HasFlag(INSTRUCTION_FLAG::PINNED);
    // Tied and flag sources make the result depend on more than the copied register, and an
    // immediate leaves no register to copy from.
    if (isPrecise || IsNoMask() || m_tiedSourceCount != 0 || m_flagSourceCount != 0 || CountImmediateSources() != 0)
        return false;
    if (isMove)
    {
        const SIROperand& destination = Destination(0);
        // Saturation, a modifier, a selector or a destination that isn't 32 bits wide could make
        // the result differ from the source's bits, so a move with any of these isn't plain.
        return m_countedSourceCount == 1 && !destination.IsSaturated() && !Source(0).IsScalar() && !Source(0).HasModifier() &&
               !HasOperandSelector() && GetDataTypeSizeCode(destination.DataType()) == IR_TYPE_SIZE::BITS32;
    }
    return m_countedSourceCount == 2 && !Source(0).IsScalar() && Source(0) == Source(1);
}

// A move's opcode doesn't tell signedness, so its destination type decides. For a type of neither
// integer kind, both this and ReadsUnsignedOperands answer false.
bool CIRInstruction::ReadsSignedOperands() const
{
    return Opcode() == MOV ? GetDataTypeKind(Destination(0).DataType()) == IR_TYPE_KIND::SIGNED
                           : HasOpcodeTrait(Opcode(), SIROpcodeRow::READS_SIGNED);
}

bool CIRInstruction::ReadsUnsignedOperands() const
{
    return Opcode() == MOV ? GetDataTypeKind(Destination(0).DataType()) == IR_TYPE_KIND::UNSIGNED
                           : HasOpcodeTrait(Opcode(), SIROpcodeRow::READS_UNSIGNED);
}

std::optional<IR_OPCODE> CIRInstruction::GetSelectVariantOpcode() const
{
    switch (Opcode())
    {
    case VEC4_ADD_F32: return VEC4_ADD_PACKED_IMM_F32;
    case VEC4_MUL_F32: return VEC4_MUL_PACKED_IMM_F32;
    case VEC4_SELECT: return Destination(0).DataType() == IR_TYPE::F32 ? std::optional(VEC4_SELECT_PACKED_IMM_F32) : std::nullopt;
    default: return {};
    }
}

bool CIRInstruction::SourceFitsConstraint(uint32_t index, uint32_t divisor, const CBitVector& nonMultiples) const
{
    if (index >= m_countedSourceCount)
        return false;
    const SIROperand& source = Source(index);
    // The zero test has to come first, as a remainder by zero is undefined. With divisor 4, an
    // immediate of 12 fits and 10 doesn't.
    if (source.IsImmediate())
        return divisor != 0 && source.Immediate() % divisor == 0;
    // A register fits until it is marked, so the answer holds only once the marks have stopped
    // spreading.
    return !source.IsPresent() || !nonMultiples.Test(source.Register());
}

// An index out of range, an absent destination or a register already marked is a success that
// leaves the changed flag alone. Only a new mark raises it, and only after the bit has been
// stored, which can run out of memory.
ErrorCode CIRInstruction::MarkDestinationRegister(uint32_t index, CBitVector& registers, bool& changed) const
{
    if (index < m_destinationCount && Destination(index).IsPresent() && !registers.Test(Destination(index).Register()))
    {
        TARN_TRY_ALLOC(registers.Set(Destination(index).Register()));
        changed = true;
    }
    return ErrorCode::Ok();
}

// The cautious answer: whichever source was asked about, all the destinations become
// non-multiples.
ErrorCode CIRInstruction::PropagateNonMultiple(uint32_t, CBitVector& nonMultiples, bool& changed) const
{
    for (uint32_t index = 0; index < m_destinationCount; ++index)
        TARN_TRY(MarkDestinationRegister(index, nonMultiples, changed));
    return ErrorCode::Ok();
}

// Sources keep their marks only if the instruction merely copies and each present destination is
// still marked. When a COMBINE of registers 1 and 2 into 8 finds 8 unmarked, it clears 1 and 2.
// Marks only disappear, so repeated passes come to an end.
void CIRInstruction::PropagateRegisterBits(CBitVector& registers, bool& changed) const
{
    const bool onlyCopies =
        IsCopyOpcode(Opcode()) || m_kind == IR_KIND::SPLIT || (m_kind == IR_KIND::COMBINE && m_flagDestinationCount == 0);
    const auto isUnmarked = [&](const SIROperand& destination) {
        return destination.IsPresent() && !registers.Test(destination.Register());
    };
    if (!onlyCopies || std::ranges::any_of(DestinationSlots(), isUnmarked))
        ClearMarks(SourceSlots(), registers, changed);
}

ErrorCode CIRInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext&)
{
    // Clears what the caller may have left in the reference, so that it can't pass for a
    // replacement.
    replacement.Reset();
    return ErrorCode::Ok();
}

ErrorCode CIRInstruction::GetBranchTargets(std::span<const uint32_t>& functionIds) const
{
    // The span is emptied before the failure is returned, so no earlier targets stay in it.
    functionIds = {};
    return TARN_FAIL("an instruction without branch targets");
}

bool CIRInstruction::ProducesLaneVaryingResult() const
{
    switch (Kind())
    {
    case IR_KIND::INTERPOLATION:
    case IR_KIND::SURFACE_MESSAGE: return true;
    case IR_KIND::SAMPLER: return HasOpcodeTrait(Opcode(), SIROpcodeRow::RESPONSE_TO_MEMORY);
    case IR_KIND::COMPUTE_RESOURCE: return HasOpcodeTrait(Opcode(), Kind(), SIROpcodeRow::COMPUTE_ATOMIC);
    default: return HasOpcodeTrait(Opcode(), SIROpcodeRow::LANE_VARYING_RESULT);
    }
}

bool CIRInstruction::HasSideEffects() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::SIDE_EFFECTS) || HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
}

bool CIRInstruction::TakesPartInPreMarking(uint32_t source) const
{
    if (source >= GetSourceSlotCount())
        return false;
    const SIROperand& slot = SourceSlots()[source];
    return slot.IsPresent() && !slot.IsImmediate();
}

bool CIRInstruction::IsFlowBoundary() const
{
    return IsLoopInstruction() || IsFunctionTableCall() || IsCallSiteRecord() || IsSubroutineCall() || IsOrdered() ||
           IsPhiOpcode(Opcode());
}

bool CIRInstruction::IsPlainInstruction() const
{
    if (IsPhiOpcode(Opcode()) || IsCopyOpcode(Opcode()) || IsUndefOpcode(Opcode()) ||
        IsAnyOf(m_kind, IR_KIND::COMBINE, IR_KIND::LABEL, IR_KIND::NOP))
        return false;
    return !(HasHiddenDestination() || IsLoopInstruction() || IsCallKind() || IsOrdered() || ReadsArchitectureRegister() ||
             HasSideEffects() || IsStatelessRead() || UsesConditionalSend() || IsResourceAccess());
}

bool CIRInstruction::IsPlainInstructionFor(bool) const
{
    return !HasPartialDestinationWrite() && m_flagDestinationCount == 0 && IsPlainInstruction();
}

bool CIRInstruction::IsHoistable() const
{
    if (IsPhiOpcode(Opcode()) || IsCopyOpcode(Opcode()) || IsUndefOpcode(Opcode()) || m_kind == IR_KIND::LABEL)
        return false;
    return !(IsPredicated() || HasSideEffects() || IsLoopInstruction() || IsSubroutineCall() || m_flagDestinationCount != 0 ||
             HasFlag(INSTRUCTION_FLAG::PINNED) || ReadsArchitectureRegister());
}

// Chooses by kind and doesn't repeat the tests of IsHoistable, so a true here doesn't imply a true
// there.
bool CIRInstruction::IsHoistCandidate() const
{
    if (IsAnyOf(m_kind, IR_KIND::COMBINE, IR_KIND::SPLIT))
        return !IsPrecise();
    return IsAnyOf(m_kind, IR_KIND::SAMPLER, IR_KIND::VEC4_SAMPLER) || IsHoistableLoad();
}

bool CIRInstruction::AcceptsScalarSources() const
{
    if (m_kind == IR_KIND::COMBINE)
        return m_flagDestinationCount != 0;
    return !IsCopyOpcode(Opcode()) && Opcode() != BITCAST && m_kind != IR_KIND::SPLIT;
}

bool CIRInstruction::SupportsNarrowSources(PRODUCT_FAMILY product) const
{
    // For a wide multiplication the product alone decides, and the NARROW_SOURCES trait isn't
    // consulted.
    if (HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::WIDE_MULTIPLICATION))
        return IsAnyOf(product, PRODUCT_FAMILY::RIQ, PRODUCT_FAMILY::WYN);
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::NARROW_SOURCES);
}

bool CIRInstruction::HasWideDestination() const
{
    // The count is checked before Destination(0) is read.
    return Opcode() == COPY && m_destinationCount != 0 && Destination(0).RegisterCount() > 1;
}

// One flag destination beside at most one other destination isn't hidden. Two flag destinations
// are, and so is one flag beside two others; without flag destinations the answer is false however
// many others there are.
bool CIRInstruction::HasHiddenDestination() const
{
    return m_flagDestinationCount > 1 || (m_flagDestinationCount == 1 && m_destinationCount > 1);
}

} // namespace TARN
