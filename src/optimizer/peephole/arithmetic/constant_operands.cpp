// Comparisons of constant operands that the cancellation rewrites make: two sources hold the same normal float, as
// immediates or constant loads, or in every channel that an instruction writes.
#include "optimizer/peephole/peephole_pass.h"
#include "support/float_formats.h"

namespace TARN
{
namespace
{

/// The value as the source reads it: the absolute value first, then the negation.
uint32_t ApplyModifiers(const SIROperand& source, uint32_t bits)
{
    if (source.IsAbsolute())
        bits &= ~g_cFloatSignBit;
    return source.IsNegated() ? bits ^ g_cFloatSignBit : bits;
}

} // namespace

bool CPeepholePass::SourcesAreEqualConstants(const CIRInstruction& first, const CIRInstruction& second, uint32_t firstSource,
                                             uint32_t secondSource) const
{
    uint32_t firstValue = 0;
    uint32_t secondValue = 0;
    return GetSourceConstant(first, firstSource, firstValue) && GetSourceConstant(second, secondSource, secondValue) &&
           firstValue == secondValue && IsFloatNormal(firstValue);
}

bool CPeepholePass::SourcesAreEqualChannelConstants(const CIRInstruction& first, const CIRInstruction& second,
                                                    uint32_t firstSource, uint32_t secondSource) const
{
    if (first.GetDestinationCount() == 0 || firstSource >= first.GetSourceSlotCount() ||
        secondSource >= second.GetSourceSlotCount())
        return false;
    const SIROperand& firstOperand = first.Source(firstSource);
    const SIROperand& secondOperand = second.Source(secondSource);
    const uint32_t written = first.Destination(0).WriteMask();
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((written >> channel & 1) == 0)
            continue;
        uint32_t firstValue = 0;
        uint32_t secondValue = 0;
        if (!GetSourceChannelConstant(first, firstSource, firstOperand.SwizzleOf(channel), firstValue) ||
            !GetSourceChannelConstant(second, secondSource, secondOperand.SwizzleOf(channel), secondValue))
            return false;
        firstValue = ApplyModifiers(firstOperand, firstValue);
        if (firstValue != ApplyModifiers(secondOperand, secondValue) || !IsFloatNormal(firstValue))
            return false;
    }
    return true;
}

} // namespace TARN
