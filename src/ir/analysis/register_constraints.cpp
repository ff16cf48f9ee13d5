// What the root tells the register allocators about an instruction.
#include "ir/basic_block.h"
#include "ir/opcode_groups.h"
#include "ir/register_numbering.h"

#include <algorithm>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

/// Register `part` of a 64-bit value of 8 or 16 lanes.
LANE_GROUP LanesOfWideRegister(uint32_t width, uint32_t group, uint32_t part)
{
    // Eight 64-bit lanes fill two registers of four lanes each, so part 1 of group 1 gives
    // EighthLanes(3).
    if (width == 8)
        return group <= 3 ? EighthLanes(2 * group + (part != 0)) : LANE_GROUP::ALL;
    // Sixteen lanes fill four registers, and the group must be 0 or 2: part 3 of group 2 gives
    // EighthLanes(7). Other combinations fall back to all lanes.
    return IsAnyOf(group, 0u, 2u) && part < 4 ? EighthLanes(2 * group + part) : LANE_GROUP::ALL;
}

/// Whether the lowering of this opcode writes the destination before it has read all sources.
bool SequenceOverwritesSources(const CIRInstruction& instruction, const PLATFORM_STR& platform)
{
    constexpr uint32_t noReturnAddress = 0xFFFFFFFF;
    // An instruction without source slots yields an empty operand here instead of an access to a
    // slot it doesn't have.
    const auto firstSource = [&] { return instruction.GetSourceSlotCount() != 0 ? instruction.Source(0) : SIROperand(); };

    switch (instruction.Opcode())
    {
    case CLEAR_MATCHING_LANES:
    case DERIV_Y_FINE: return instruction.Width() == 16;
    case FRACT_F32:
    case FLOOR_F32:
    case TRUNC_F32: return instruction.Width() != 8;
    case MAX_I32:
    case MAX_U32: return instruction.HasOperandSelector();
    // Answers no just when the first source is negated and the third isn't.
    case PREFIX_RECOMBINE: return !firstSource().IsNegated() || instruction.Source(2).IsNegated();
    case COUNT_LEADING_ZEROS:
    case MOV:
    case NOT:
    case COUNT_BITS:
        return platform.renderCoreFamily < RENDER_CORE_FAMILY::LOOM_C && instruction.Destination(0).RegisterCount() == 2 &&
               firstSource().RegisterCount() == 1 && !firstSource().IsScalar();
    case COPY: return firstSource().RegisterCount() > 1;
    case LANES_TO_FLAG: return instruction.FlagDestination().RegisterCount() > 1 || instruction.Width() != 8;
    case RETURN: return firstSource().Register() == noReturnAddress;
    case READ_LANE: return !firstSource().IsScalar() && !firstSource().IsReplicated();
    case RETURN_BODY: return instruction.GetDestinationCount() == 1;
    default: return HasOpcodeTrait(instruction.Opcode(), SIROpcodeRow::OVERWRITES_SOURCES);
    }
}

} // namespace

// True if the destinations must not share registers with the sources. The rules are tried in turn
// and the first that applies answers, so a later rule sees just what the earlier ones let through.
bool CIRInstruction::NeedsSeparateOperands(const PLATFORM_STR& platform) const
{
    using enum IR_KIND;
    if (IsAnyOf(m_kind, SCRATCH, VEC4_URB, VEC4_HANDLE_SELECT, IR_KIND::PAIR_JOIN, IR_KIND::PAIR_SPLIT, MEMORY_ACCESS,
                COMPUTE_RESOURCE, VEC4_REGISTER_ARRAY, INSTRUMENTATION, VEC4_MEMORY_ACCESS))
        return true;

    // The second half of a split instruction reads its sources after the first half has written.
    const bool isSplit = m_width > 8 && m_block && MustSplitSimd16(platform, m_block->Workarounds());
    if (isSplit && !IsSplitExemptOpcode(Opcode()))
        return true;
    if (IsAnyOf(m_kind, ALU, COMPARE))
    {
        // Opcodes that aren't exempt have returned above, so this catches exempt ones at width 16.
        if (isSplit && m_width == 16 && HasFixedRegisterSource())
            return true;
        // The count is tested first because there may be no destination 0. With a packed
        // destination, one counted source without a selector is enough to demand separation.
        if (m_destinationCount != 0 && Destination(0).IsPacked() &&
            !std::ranges::all_of(CountedSources(), &SIROperand::HasSelector))
            return true;
    }
    if (SequenceOverwritesSources(*this, platform))
        return true;
    return (m_countedSourceCount >= 2 && CountOrdinaryDestinations() != m_destinationCount) || HasChannelConflict();
}

bool CIRInstruction::IsDestinationFullyWritten(uint32_t destination) const
{
    if (destination >= GetDestinationSlotCount() || HasOpcodeTrait(Opcode(), SIROpcodeRow::WRITES_ALL_LANES))
        return true;
    const bool isFlag = destination >= m_destinationCount;
    switch (Opcode())
    {
    case CMP_UPDATE_LANE_BYTES: return isFlag;
    // Destination 1 gets a no even if the lanes are narrowed or unused, because the default case
    // isn't reached.
    case DISCARD: return destination != 1;
    case TILED_QUAD_OFFSETS: return destination == 0 || isFlag;
    default: return m_laneState == LANE_STATE::NARROWED || m_laneUse == LANE_USE::NONE || isFlag || IsMaskUpdate();
    }
}

LANE_GROUP CIRInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    const SIROperand& operand = Destination(destination);
    if (IsNoMask() || !operand.IsPresent() || QueryDestination(destination) || m_width == 32)
        return LANE_GROUP::ALL;

    // Four 64-bit lanes fit a register, so 16 lanes need 16 / 4 = 4. A 64-bit instruction whose
    // result has another count takes the ordinary path below.
    const bool hasWideLanes = IsSixtyFourBit() && operand.RegisterCount() == m_width / 4u;
    if (!IsAnyOf(m_width, 8, 16))
        return QuarterLanes(0);
    return hasWideLanes ? LanesOfWideRegister(m_width, m_channelGroup, part)
                        : LanesOfMessageRegister(m_width, m_channelGroup, operand.IsPacked(), part);
}

// Without a resolver, registers are compared by their raw numbers; with one, two numbers that
// resolve to the same register count as equal.
bool CIRInstruction::IsIdentityCopy(CRegisterResolver* resolver) const
{
    const auto resolve = [&](uint32_t number) { return resolver ? resolver->Resolve(number) : number; };
    // Combining flags does nothing if both halves already lie side by side: with the result at 6,
    // the sources must be at 6 and 7.
    if (m_kind == IR_KIND::COMBINE && m_flagDestinationCount != 0)
    {
        const uint32_t first = resolve(FlagDestination().Register());
        return m_flagSourceCount >= 2 && resolve(FlagSource(0).Register()) == first &&
               resolve(FlagSource(1).Register()) == first + 1;
    }

    const bool isGlue = IsAnyOf(m_kind, IR_KIND::COMBINE, IR_KIND::SPLIT);
    if (!isGlue && !IsCopyOpcode(Opcode()))
        return false;
    const bool isPacked = Destination(0).IsPacked();
    if ((isGlue && isPacked) || Source(0).IsPacked() != isPacked)
        return false;
    // A copy that reads its register through another view widens or narrows the value in place.
    if (!isGlue && Source(0).Selector() != Destination(0).Selector())
        return false;
    // An immediate has no register to coincide with.
    if (CountImmediateSources() != 0)
        return false;

    // Each register has to match, since a copy may coincide in one register and differ in another.
    for (uint32_t offset = CountSourceRegisters(); offset-- > 0;)
    {
        if (resolve(SourceRegisterAtOffset(offset)) != resolve(DestinationRegisterAtOffset(offset)))
            return false;
    }
    return true;
}

// Looks first for a source that FindTiedSource reports, then, for a predicated or partial write,
// among the tied sources by position. An empty result means that no source is tied to this
// register.
SOperandTie CIRInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    if (!Destination(destination).IsPresent())
        return {};
    const bool isFlag = destination >= m_destinationCount;
    if (const std::optional<SSourceRegister> tied = isFlag ? std::nullopt : FindTiedSource(destination, offset))
    {
        if (tied->offset >= Source(tied->source).RegisterCount())
            return {};
        return {OPERAND_TIE::COPIED, tied->source, tied->offset};
    }
    if (!IsPredicated() && !HasPartialDestinationWrite())
        return {};

    const uint32_t ordinal = isFlag ? destination - m_destinationCount : destination;
    if (ordinal >= (isFlag ? m_tiedFlagSourceCount : m_tiedSourceCount))
        return {};
    // The tied flag sources are the last slots: of 7 slots with 2 tied flags, ordinal 0 takes slot
    // 5.
    const uint32_t source = isFlag ? GetSourceSlotCount() - m_tiedFlagSourceCount + ordinal : GetExtraOperandIndex(ordinal);
    // The offset is used unchanged for the source, so both must span the same number of registers.
    if (Source(source).RegisterCount() != Destination(destination).RegisterCount())
        return {};
    return {OPERAND_TIE::COPIED_CHANGED, source, offset};
}

// A source counts as written when a destination register, flag destinations included, is tied to
// it.
bool CIRInstruction::WritesRegister(uint32_t source) const
{
    if (!HasTiedOperands())
        return false;
    for (uint32_t destination = 0; destination < GetDestinationSlotCount(); ++destination)
    {
        for (uint32_t offset = 0; offset < Destination(destination).RegisterCount(); ++offset)
        {
            // The tie is tested before its source, because an empty one names no source.
            if (const SOperandTie tie = ClassifyOperandAccess(destination, offset); tie && tie.source == source)
                return true;
        }
    }
    return false;
}

} // namespace TARN
