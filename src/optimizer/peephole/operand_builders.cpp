#include "optimizer/peephole/operand_builders.h"

#include "ir/def_use.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cFusedSourceCount = 3;

/// Puts the three operands into `result`, between leaving the chains and entering them again.
ErrorCode WriteFusedSources(CIRInstruction& result, const SIROperand (&sources)[g_cFusedSourceCount], CDefUseChains& chains)
{
    TARN_REQUIRE(result.GetSourceCount() >= g_cFusedSourceCount);
    TARN_TRY(result.RemoveFromDefUse(chains));
    for (uint32_t index = 0; index < g_cFusedSourceCount; ++index)
        result.Source(index) = sources[index];
    return result.RecordDefsAndUses(chains);
}

} // namespace

ErrorCode BuildMadOperands(const CIRInstruction& product, const CIRInstruction& add, uint32_t productIndex,
                           std::optional<uint8_t> swizzle, CIRInstruction& result, CDefUseChains& chains)
{
    TARN_REQUIRE(productIndex < 2 && product.GetSourceCount() >= 2 && add.GetSourceCount() >= 2);
    const SIROperand read = add.Source(productIndex);
    SIROperand sources[g_cFusedSourceCount] = {product.Source(0), product.Source(1), add.Source(1 - productIndex)};
    if (read.IsAbsolute())
    {
        // |a * b| = |a| * |b|, and -|a * b| = -|a| * |b|.
        for (uint32_t factor = 0; factor < 2; ++factor)
        {
            sources[factor].SetAbsolute();
            sources[factor].SetNegated(false);
        }
        sources[0].SetNegated(read.IsNegated());
    }
    else if (read.IsNegated())
    {
        sources[0].SetNegated(!sources[0].IsNegated());
    }
    if (swizzle)
    {
        const uint32_t written = result.Destination(0).WriteMask();
        for (uint32_t factor = 0; factor < 2; ++factor)
            sources[factor].SetSwizzle(ComposeSwizzleThrough(sources[factor].Swizzle(), *swizzle, written));
    }
    return WriteFusedSources(result, sources, chains);
}

ErrorCode BuildLerpOperands(const CIRInstruction& difference, const CIRInstruction& mad, uint32_t addendIndex,
                            uint32_t differenceIndex, std::optional<uint8_t> swizzle, CIRInstruction& result,
                            CDefUseChains& chains)
{
    TARN_REQUIRE(addendIndex < 2 && differenceIndex < 2 && difference.GetSourceCount() >= 2 && mad.GetSourceCount() >= 3);
    SIROperand sources[g_cFusedSourceCount] = {mad.Source(1 - differenceIndex), difference.Source(1 - addendIndex),
                                               difference.Source(addendIndex)};
    sources[2].SetAbsolute(mad.Source(2).IsAbsolute());
    sources[2].SetNegated(mad.Source(2).IsNegated());
    // Only the value taken from the difference is read through the trace; the weight is the multiply-add's own source.
    if (swizzle)
        sources[1].SetSwizzle(ComposeSwizzleThrough(sources[1].Swizzle(), *swizzle, result.Destination(0).WriteMask()));
    return WriteFusedSources(result, sources, chains);
}

ErrorCode TransferDestinationAndExtras(CIRInstruction& result, const CIRInstruction& original)
{
    result.SetPredicateInverted(original.IsPredicateInverted());
    for (const SIROperand& tied : original.TiedSources())
    {
        if (tied.IsPresent())
            result.AppendExtraSource(tied.RegisterCount());
    }
    for (uint32_t slot = 2; slot < original.GetSourceSlotCount(); ++slot)
    {
        if (!original.Source(slot).IsPresent())
            continue;
        TARN_REQUIRE(slot - 1 < result.GetSourceSlotCount());
        result.Source(slot - 1) = original.Source(slot);
    }
    TARN_REQUIRE(result.GetDestinationCount() != 0 && original.GetDestinationCount() != 0);
    result.Destination(0) = original.Destination(0);
    return ErrorCode::Ok();
}

} // namespace TARN
