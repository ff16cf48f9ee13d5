// The operand builders of the fused forms that the peephole rewrites make in place: a multiply-add from a multiply and the
// add that reads it, a linear interpolation from a multiply-add and the difference that it scales, and the move that
// takes a two-source instruction's place.
#pragma once

#include "ir/instruction.h"

#include <optional>

namespace TARN
{

class CDefUseChains;

/// A read of a whole register as it stands: no immediate, modifier, scalar or replicated mark, selector, packing, view or
/// element.
inline bool IsPlainRead(const SIROperand& operand)
{
    return operand.IsPresent() && !operand.IsImmediate() && !operand.HasModifier() && !operand.IsScalar() &&
           !operand.IsReplicated() && !operand.HasSelector() && !operand.IsPacked() && !operand.HasNarrowView() &&
           operand.Element() == 0;
}

/// Whether a channel that the swizzle selects for one of the channels in `channels` lies in `mask`.
constexpr bool SwizzleReadsChannels(uint8_t swizzle, uint32_t channels, uint32_t mask)
{
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((channels >> channel & 1) != 0 && (mask >> (swizzle >> (2 * channel) & 3) & 1) != 0)
            return true;
    }
    return false;
}

/// For every channel in `channels`, the selector that `through` picks of `swizzle`: what a read through `through` of a value
/// read through `swizzle` reads. The other channels keep `swizzle`'s own selectors.
constexpr uint8_t ComposeSwizzleThrough(uint8_t swizzle, uint8_t through, uint32_t channels)
{
    uint32_t composed = swizzle;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((channels >> channel & 1) == 0)
            continue;
        const uint32_t picked = swizzle >> (2 * (through >> (2 * channel) & 3)) & 3;
        composed = (composed & ~(3u << (2 * channel))) | picked << (2 * channel);
    }
    return static_cast<uint8_t>(composed);
}

/// Makes `result` multiply `multiply`'s two factors and add `addend`. The absolute value and negation that `product`, the
/// add's read of the multiply, carried move onto the factors: a negation flips the first factor's sign, an absolute value
/// makes both factors absolute (the first negated when the read was negated too). With `composed`, the swizzle through
/// which the add read the product on the vec4 path, the factors' swizzles pick the channels that the add read, in the
/// channels that `result` writes. The operands are copies taken before the add became the three-source form (which moves
/// its sources); `result` has three sources, is out of the chains, and records itself again.
[[nodiscard]] ErrorCode BuildMadOperands(const CIRInstruction& multiply, const SIROperand& product, const SIROperand& addend,
                                         std::optional<uint8_t> composed, CIRInstruction& result, CDefUseChains& chains);

/// Makes `result` = lerp(factor, x, c) = factor * x + (1 - factor) * c from the multiply-add (x - c) * factor + c:
/// `factor` is the multiply-add's other factor, `add` the difference with c at source `constant`, and `addend` the
/// multiply-add's read of c, whose modifiers the lerp keeps. With `composed`, the swizzle through which the multiply-add
/// read the difference on the vec4 path, x and c are read through it in the channels that `result` writes; the caller
/// has checked that c read so is the addend in those channels. `result` is out of the chains; it records itself again.
[[nodiscard]] ErrorCode BuildLerpOperands(const CIRInstruction& add, uint32_t constant, const SIROperand& factor,
                                          const SIROperand& addend, std::optional<uint8_t> composed, CIRInstruction& result,
                                          CDefUseChains& chains);

/// Gives `result`, a one-source replacement of the two-source `original`, what else `original` has: the inversion of its
/// flag, its tied sources, the operands that follow its second source (each one slot lower) and its first destination.
/// Fails when `result` has no slot for an operand or no destination.
[[nodiscard]] ErrorCode TransferDestinationAndExtras(CIRInstruction& result, const CIRInstruction& original);

} // namespace TARN
