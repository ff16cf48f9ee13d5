#include "optimizer/peephole/arithmetic/operand_builders.h"

#include "ir/def_use.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cFusedSourceCount = 3;

/// Puts the three operands into `result`, which is out of the chains, and records it again.
ErrorCode WriteFusedSources(CIRInstruction& result, const SIROperand (&sources)[g_cFusedSourceCount], CDefUseChains& chains)
{
    TARN_REQUIRE(result.GetSourceCount() >= g_cFusedSourceCount && result.GetDestinationCount() != 0);
    for (uint32_t index = 0; index < g_cFusedSourceCount; ++index)
        result.Source(index) = sources[index];
    return result.RecordDefsAndUses(chains);
}

} // namespace

ErrorCode BuildMadOperands(const CIRInstruction& multiply, const SIROperand& product, const SIROperand& addend,
                           std::optional<uint8_t> composed, CIRInstruction& result, CDefUseChains& chains)
{
    TARN_REQUIRE(multiply.GetSourceCount() >= 2 && result.GetDestinationCount() != 0);
    SIROperand sources[g_cFusedSourceCount] = {multiply.Source(0), multiply.Source(1), addend};
    if (product.IsAbsolute())
    {
        // |a * b| = |a| * |b|, and -|a * b| = -|a| * |b|.
        for (uint32_t factor = 0; factor < 2; ++factor)
        {
            sources[factor].SetAbsolute();
            sources[factor].SetNegated(false);
        }
        sources[0].SetNegated(product.IsNegated());
    }
    else if (product.IsNegated())
    {
        // -(a * b) = (-a) * b.
        sources[0].SetNegated(!sources[0].IsNegated());
    }
    if (composed)
    {
        const uint32_t written = result.Destination(0).WriteMask();
        for (uint32_t factor = 0; factor < 2; ++factor)
            sources[factor].SetSwizzle(ComposeSwizzleThrough(sources[factor].Swizzle(), *composed, written));
    }
    return WriteFusedSources(result, sources, chains);
}

ErrorCode BuildLerpOperands(const CIRInstruction& add, uint32_t constant, const SIROperand& factor, const SIROperand& addend,
                            std::optional<uint8_t> composed, CIRInstruction& result, CDefUseChains& chains)
{
    TARN_REQUIRE(constant < 2 && add.GetSourceCount() >= 2 && result.GetDestinationCount() != 0);
    SIROperand sources[g_cFusedSourceCount] = {factor, add.Source(1 - constant), add.Source(constant)};
    if (composed)
    {
        // x and c are the difference's operands, read through the multiply-add's read of the difference; the factor is
        // the multiply-add's own source and stays as it was read.
        const uint32_t written = result.Destination(0).WriteMask();
        for (uint32_t index = 1; index < g_cFusedSourceCount; ++index)
            sources[index].SetSwizzle(ComposeSwizzleThrough(sources[index].Swizzle(), *composed, written));
    }
    sources[2].SetAbsolute(addend.IsAbsolute());
    sources[2].SetNegated(addend.IsNegated());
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
    result.SetDestinationOperand(0, original.Destination(0));
    return ErrorCode::Ok();
}

} // namespace TARN
