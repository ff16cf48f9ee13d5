// Recognising instructions that compute the same value.
#include "ir/def_use.h"
#include "ir/instruction.h"
#include "ir/opcode_table.h"

#include <bit>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// Scrambles one word for the hash. Each step can be undone, as both multipliers are odd, so
// different words give different results.
constexpr uint32_t Mix(uint32_t word)
{
    word *= 0xBADC0DED;
    // Reverses the four bytes, 0x11223344 to 0x44332211. A multiplication carries changes upwards,
    // so the swap brings the well-mixed high bytes down for the second one to spread.
    const uint32_t reversed = std::rotl(word & 0xFF00FF00, 8) | std::rotr(word & 0x00FF00FF, 8);
    return (reversed ^ 0xFECACAFE) * 0x649C57E5;
}

bool IsEmptySlot(const SIROperand& source)
{
    return !source.IsPresent() && !source.IsImmediate();
}

// Must hold before sources and destinations are compared: those loops run over the slots of one
// instruction and index the other with the same numbers.
bool HaveSameShape(const CIRInstruction& one, const CIRInstruction& other)
{
    return one.Kind() == other.Kind() && one.Opcode() == other.Opcode() && one.Width() == other.Width() &&
           one.GetCountedSourceCount() == other.GetCountedSourceCount() &&
           one.GetTiedSourceCount() == other.GetTiedSourceCount() && one.GetFlagSourceCount() == other.GetFlagSourceCount() &&
           one.GetTiedFlagSourceCount() == other.GetTiedFlagSourceCount() &&
           one.GetDestinationCount() == other.GetDestinationCount() &&
           one.GetFlagDestinationCount() == other.GetFlagDestinationCount();
}

bool HaveSameSources(const CIRInstruction& one, const CIRInstruction& other)
{
    // When exactly one of the two wants its sources swapped, slots 0 and 1 are compared crosswise;
    // later slots stay straight.
    const bool isCrossed = one.ShouldSwapSources() != other.ShouldSwapSources();
    for (uint32_t slot = 0; slot < one.GetSourceSlotCount(); ++slot)
    {
        const SIROperand& source = one.Source(slot);
        const SIROperand& counterpart = other.Source(isCrossed && slot < 2 ? 1 - slot : slot);
        // Two empty slots match even if whatever else they hold differs.
        if (source != counterpart && !(IsEmptySlot(source) && IsEmptySlot(counterpart)))
            return false;
    }
    return true;
}

/// Moves and selects compute in the type of their destination, which matters as soon as they do more than copy bits.
bool DependsOnExactType(const CIRInstruction& instruction, bool needsExactType)
{
    if (!HasOpcodeTrait(instruction.Opcode(), SIROpcodeRow::MOVE_OR_SELECT) && instruction.Opcode() != BITCAST)
        return false;
    return needsExactType || instruction.Destination(0).IsSaturated() || instruction.HasSourceModifier() ||
           instruction.HasOperandSelector();
}

bool HaveSameDestinations(const CIRInstruction& one, const CIRInstruction& other, bool needsExactType, bool comparesMasks)
{
    const bool comparesTypes = DependsOnExactType(one, needsExactType);
    for (uint32_t slot = 0; slot < one.GetDestinationSlotCount(); ++slot)
    {
        const SIROperand& mine = one.Destination(slot);
        const SIROperand& theirs = other.Destination(slot);
        const bool isSameResult = mine.RegisterCount() == theirs.RegisterCount() && mine.IsSaturated() == theirs.IsSaturated() &&
                                  mine.Selector() == theirs.Selector() && mine.IsNarrowed() == theirs.IsNarrowed() &&
                                  (!comparesMasks || mine.WriteMask() == theirs.WriteMask());
        // QueryDestination excuses a difference in count, saturation, selector, narrowing or mask,
        // though not in type.
        if (!isSameResult && !one.QueryDestination(slot))
            return false;
        // Unless the exact type matters, a signed and an unsigned result of one size still match.
        const bool isSameType = comparesTypes ? mine.DataType() == theirs.DataType()
                                              : GetDataTypeSizeCode(mine.DataType()) == GetDataTypeSizeCode(theirs.DataType());
        if (!isSameType && slot < one.GetDestinationCount())
            return false;
    }
    return true;
}

} // namespace

uint32_t CIRInstruction::ComputeValueHash() const
{
    // The fields may run into each other, and a width of 32 is shifted out altogether. That costs
    // extra collisions at most, since HaveSameShape compares opcode and width themselves.
    uint32_t hash = static_cast<uint32_t>(m_opcode) | GetSourceSlotCount() << 11 | GetSourceCount() << 19 | Width() << 27;

    // Groups give even numbers and a no-mask instruction gives 1, so the two differ. The group is
    // left out for no-mask, as in IsEquivalentInstruction.
    uint32_t placement = IsNoMask() ? 1 : 2 * ChannelGroup();
    if (GetDestinationSlotCount() != 0)
    {
        const SIROperand& result = Destination(0);
        const uint32_t layout = static_cast<uint32_t>(result.Selector()) << 6 | uint32_t{result.WriteMask()} << 2;
        // Saturation takes bit 3, the register count starts at bit 4 and the layout at bit 10,
        // clear of the bits set above for groups up to 3.
        placement |= (layout << 6 | result.RegisterCount()) << 4 | uint32_t{result.IsSaturated()} << 3;
    }
    hash += Mix(placement);

    // A sum doesn't depend on the order, so exchanged sources hash alike.
    for (const SIROperand& source : SourceSlots())
    {
        // Skips empty slots because HaveSameSources takes them as equal; hashing their attributes
        // could separate instructions that match.
        if (!IsEmptySlot(source))
            hash += 0xDEADF00D ^ Mix(source.AttributeBits()) ^ Mix(source.Register());
    }
    return hash;
}

bool CIRInstruction::IsEquivalentInstruction(uint32_t number, bool needsExactType, bool comparesMasks,
                                             const CDefUseChains& chains) const
{
    // A number without a definition matches nothing.
    const CIRInstruction* other = chains.GetDefinition(number);
    return other && HaveSameShape(*this, *other) && m_flags == other->m_flags &&
           (IsNoMask() || m_channelGroup == other->m_channelGroup) && HaveSameSources(*this, *other) &&
           HaveSameDestinations(*this, *other, needsExactType, comparesMasks) && HasSameAttributes(*other);
}

} // namespace TARN
