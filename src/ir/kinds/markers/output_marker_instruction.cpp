#include "ir/kinds/markers/output_marker_instruction.h"

#include "ir/factory.h"
#include "ir/known_constants.h"

namespace TARN
{

ErrorCode CreateOutputMarkerInstruction(CRefPtr<CIROutputMarkerInstruction>& made, CObjectPool& pool,
                                        const PLATFORM_STR& platform, uint32_t outputCount)
{
    using Marker = CIROutputMarkerInstruction;
    return Initialized(made, SGenerationClasses<Marker, Marker, Marker, void, void>::New(pool, platform), outputCount);
}

ErrorCode CIROutputMarkerInstruction::Initialize(uint32_t outputCount)
{
    TARN_REQUIRE(outputCount <= g_cMaxOutputs);
    TARN_TRY(AllocateOperands({.sources = 1 + outputCount}, 1));
    SetMessageLength(CountSourceRegisters());
    return ErrorCode::Ok();
}

std::optional<SKnownConstant> CIROutputMarkerInstruction::FindUniformConstant(uint32_t index,
                                                                              const CKnownConstantMap& constants) const
{
    const SIROperand& source = Source(index);
    std::optional<SKnownConstant> previous;
    for (uint32_t channel = 0; channel < CKnownConstantMap::CHANNELS; ++channel)
    {
        const std::optional<SKnownConstant> known = GetComponentConstantValue(index, source.SwizzleOf(channel), IR_TYPE::F32,
                                                                              source.IsAbsolute(), source.IsNegated(), constants);
        if (!known || (previous && previous->value != known->value))
            return {};
        previous = known;
    }
    return previous;
}

ErrorCode CIROutputMarkerInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    for (uint32_t index = GetSourceCount(); index-- > 0;)
    {
        if (!Source(index).IsPresent())
            continue;
        if (const std::optional<SKnownConstant> known = FindUniformConstant(index, context.constants))
        {
            ReplaceSourceWithImmediate(index, known->value, &context.chains);
            Source(index).SetSelector(known->selector);
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
