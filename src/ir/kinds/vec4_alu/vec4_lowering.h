// What the vec4 ALU and the vec4 comparisons add to the lowering vocabulary.
#pragma once

#include "ir/lowering/lowering.h"

#include <iterator>

namespace TARN
{

class CVec4Lowering : public CLowering
{
public:
    using CLowering::CLowering;

    /// The instruction's width, channel group and no-mask flag, in align1 and in align16.
    CNativeEmitter Elements() const { return Lanes(Width(), Instruction().IsSecondHalf()); }
    CNativeEmitter Vectors() const { return Elements().Align16(); }
    /// Align16 at the instruction's width, but masked and in group 0 whatever the instruction says.
    CNativeEmitter MaskedVectors() const { return Emit().Width(Width()).Align16(); }
    /// Adds the saturation of a destination.
    CNativeEmitter Saturated(const CNativeEmitter& emit, uint32_t destination = 0) const
    {
        return emit.Saturate(Instruction().Destination(destination).IsSaturated());
    }
    /// The controls of the instruction that writes a result: Vectors(), saturation and predicate.
    CNativeEmitter Result(uint32_t destination = 0) const { return Predicated(Saturated(Vectors(), destination)); }

    /// The dword, 0 or 4, at which a destination starts in its native register.
    uint32_t HalfOf(uint32_t destination) const { return DestinationBase(destination).Subregister(); }
    /// The register of a scratch pair that lies in the same half as destination 0.
    CNativeOperand ScratchBesideResult(uint32_t pair) const;
    /// Vec4Source, but the last source of the opcodes that have one is a packed immediate.
    CNativeOperand Input(uint32_t index, NATIVE_TYPE type) const;
    /// For instructions that take no source modifiers.
    CNativeOperand Unmodified(uint32_t index, NATIVE_TYPE type) const { return Vec4Source(index, type).Negate(false).Abs(false); }
    /// For the three-source format, which can replicate one element but not a vector.
    CNativeOperand TernaryInput(uint32_t index, NATIVE_TYPE type) const;
    /// Whether no source but the last is an immediate, as the two-source format requires.
    bool HasEncodableSources() const { return Instruction().GetSourceCount() == 1 || !Instruction().Source(0).IsImmediate(); }

    /// A predicated instruction starts from the old values of its destinations; any other puts their kept channels back at the
    /// end.
    ErrorCode CopyOldValuesBefore() const;
    ErrorCode CopyOldValuesAfter() const;

private:
    ErrorCode CopyOldValues() const;
};

/// The swizzle that puts the first two channels of a 32-bit source where two 64-bit values lie.
constexpr uint8_t SpreadToPairs(const SIROperand& source)
{
    return PackSwizzle(source.SwizzleOf(0), source.SwizzleOf(0), source.SwizzleOf(1), source.SwizzleOf(1));
}

/// The swizzle that hands the 32-bit results of two 64-bit values, held in channels x and z, to the channels of `mask`: the
/// first written channel takes the first value, the second channel the second, and so on in turn, wherever they lie in the
/// mask. The channels that `mask` leaves out keep their selectors of `others`.
constexpr uint8_t TakeFromPairsInTurn(uint32_t mask, uint8_t others)
{
    constexpr uint32_t g_cValueChannels[] = {0, 2};
    uint32_t selectors[4] = {};
    uint32_t written = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        selectors[channel] =
            (mask >> channel & 1) != 0 ? g_cValueChannels[written++ % std::size(g_cValueChannels)] : others >> 2 * channel & 3;
    }
    return PackSwizzle(selectors[0], selectors[1], selectors[2], selectors[3]);
}

/// One native instruction's share of a 64-bit operation, where a value takes the channels xy or zw.
class CDoublePass
{
public:
    /// Inside control flow, or in a subroutine, the two vertices of a thread may diverge, and each needs an instruction of
    /// its own.
    static uint32_t CountFor(const CIRInstruction& instruction)
    {
        return instruction.Width() == 8 && instruction.IsInsideControlFlow() ? 2 : 1;
    }

    CDoublePass(const CVec4Lowering& lower, uint32_t index) : m_lower(lower), m_index(index) {}

    /// Masked, in group 0. LoomA counts 32-bit channels, the later generations values.
    CNativeEmitter Vectors() const;
    CNativeEmitter Result() const { return m_lower.Saturated(Vectors()); }
    /// Moves a register operand on to the half of this pass.
    CNativeOperand Advanced(const CNativeOperand& operand) const { return operand.Element(operand.Subregister() + 4 * m_index); }
    /// With all four channels.
    CNativeOperand Register(uint32_t destination) const { return Advanced(m_lower.DestinationBase(destination)).DF(); }
    CNativeOperand Source(uint32_t index) const;

private:
    const CVec4Lowering& m_lower;
    uint32_t m_index;
};

} // namespace TARN
