/*
 * Fills the three sources of a multiply-add or a lerp from the instructions being folded into it.
 * Both builders change copies of the operands, so the absorbed multiply or add keeps its own
 * modifiers and swizzles. Swizzles are composed over the write mask of the result, whose
 * destination must therefore be set before the call.
 */
#include "optimizer/peephole/operand_builders.h"

#include "ir/def_use.h"

namespace TARN
{

uint8_t ComposeSwizzleOverMask(uint8_t swizzle, uint8_t composed, uint8_t mask)
{
    uint8_t result = swizzle;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) == 0)
            continue;
        // Picks from the untouched input, not from `result`, so a channel rewritten earlier in the
        // loop can't feed a later one. Swizzle 0x1B with composed 0x00 and mask 0x2: channel 1
        // takes field 0, which is 3, and the result is 0x1F.
        const uint32_t picked = swizzle >> (2 * (composed >> (2 * channel) & 3)) & 3;
        result = static_cast<uint8_t>((result & ~(3u << (2 * channel))) | picked << (2 * channel));
    }
    return result;
}

ErrorCode BuildMadOperands(const CIRInstruction& multiply, const SIROperand& product, const SIROperand& addend,
                           std::optional<uint8_t> composed, CIRInstruction& result, CDefUseChains& chains)
{
    SIROperand first = multiply.Source(0);
    SIROperand second = multiply.Source(1);
    // |a * b| is |a| * |b|, and -(a * b) is (-a) * b.
    if (product.IsAbsolute())
    {
        first.SetAbsolute();
        second.SetAbsolute();
        // The absolute value swallows any sign the factor had, so its negation is overwritten
        // here, not toggled.
        first.SetNegated(product.IsNegated());
        second.SetNegated(false);
    }
    else if (product.IsNegated())
        first.SetNegated(!first.IsNegated());
    if (composed)
    {
        const uint8_t mask = result.Destination(0).WriteMask();
        first.SetSwizzle(ComposeSwizzleOverMask(first.Swizzle(), *composed, mask));
        second.SetSwizzle(ComposeSwizzleOverMask(second.Swizzle(), *composed, mask));
    }
    result.Source(0) = first;
    result.Source(1) = second;
    result.Source(2) = addend;
    return result.RecordDefsAndUses(chains);
}

ErrorCode BuildLerpOperands(const CIRInstruction& add, uint32_t constant, const SIROperand& factor, const SIROperand& addend,
                            std::optional<uint8_t> composed, CIRInstruction& result, CDefUseChains& chains)
{
    SIROperand x = add.Source(1 - constant);
    SIROperand c = add.Source(constant);
    if (composed)
    {
        const uint8_t mask = result.Destination(0).WriteMask();
        x.SetSwizzle(ComposeSwizzleOverMask(x.Swizzle(), *composed, mask));
        c.SetSwizzle(ComposeSwizzleOverMask(c.Swizzle(), *composed, mask));
    }
    // Modifiers from the difference are replaced: there c may carry the minus of x - c.
    c.SetAbsolute(addend.IsAbsolute());
    c.SetNegated(addend.IsNegated());
    result.Source(0) = factor;
    result.Source(1) = x;
    result.Source(2) = c;
    return result.RecordDefsAndUses(chains);
}

} // namespace TARN
