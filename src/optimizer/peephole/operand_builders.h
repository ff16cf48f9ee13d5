// The operand builders of the fused forms that the peephole rewrites make in place: a multiply-add from a multiply and the
// add that reads it, a linear interpolation from a multiply-add and the difference that it scales. Each takes the
// operands from the instructions as they stand, so the result may be one of them, and keeps the def-use chains current.
#pragma once

#include "ir/instruction.h"

#include <optional>

namespace TARN
{

class CDefUseChains;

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

/// Writes the three sources of the multiply-add `result` = a * b + c: a and b the factors of `product`, c the source of
/// `add` that is not its source `productIndex`. The modifiers with which `add` read the product move onto the factors:
/// a negation flips the first factor's sign, an absolute value makes both factors absolute (the first negated when the
/// read was negated too). A vec4 product read through `swizzle` has its factors' swizzles composed with it in the channels
/// that `result` writes. `result` leaves the chains first and enters them again last; it needs three explicit sources.
[[nodiscard]] ErrorCode BuildMadOperands(const CIRInstruction& product, const CIRInstruction& add, uint32_t productIndex,
                                         std::optional<uint8_t> swizzle, CIRInstruction& result, CDefUseChains& chains);

/// Writes the three sources of the interpolation `result` = lerp(w, x, c) = w * x + (1 - w) * c, made of the multiply-add
/// `mad` = (x - c) * w + c: w is the source of `mad` that is not its source `differenceIndex`, x the source of
/// `difference` that is not its source `addendIndex`, and c that source with the modifiers that `mad` read its addend with.
/// A vec4 difference read through `swizzle` has x's swizzle composed with it in the channels that `result` writes.
[[nodiscard]] ErrorCode BuildLerpOperands(const CIRInstruction& difference, const CIRInstruction& mad, uint32_t addendIndex,
                                          uint32_t differenceIndex, std::optional<uint8_t> swizzle, CIRInstruction& result,
                                          CDefUseChains& chains);

/// Gives `result`, a one-source replacement of the two-source `original`, what else `original` has: the inversion of its
/// flag, its tied sources, the operands that follow its second source (each one slot lower) and its first destination.
/// Fails when `result` has no slot for an operand or no destination.
[[nodiscard]] ErrorCode TransferDestinationAndExtras(CIRInstruction& result, const CIRInstruction& original);

} // namespace TARN
