#include "ir/kinds/compare/compare_instruction_loom_c.h"

#include "ir/lowering/lowering.h"
#include "ir/lowering/source_modifiers.h"

namespace TARN
{

ErrorCode CIRCompareInstructionLoomC::Initialize(uint32_t registerCount)
{
    return IsPackedHalf()
               ? AllocateOperands({.sources = 2, .destinations = 1, .flagDestinations = PackedHalfRows()}, registerCount)
               : CIRCompareInstructionLoomA::Initialize(registerCount);
}

bool CIRCompareInstructionLoomC::IsPlainInstructionFor(bool allowsFlagDestination) const
{
    if (!IsPackedHalf())
        return CIRCompareInstructionLoomA::IsPlainInstructionFor(allowsFlagDestination);
    return (allowsFlagDestination || GetFlagDestinationCount() == 0) && IsPlainInstruction();
}

IR_TYPE CIRCompareInstructionLoomC::GetSourceDataType(uint32_t source) const
{
    return IsPackedHalf() ? IR_TYPE::U32 : CIRCompareInstructionLoomA::GetSourceDataType(source);
}

ErrorCode CIRCompareInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    return IsPackedHalf() ? EmitPackedHalfCompare(CLowering(*this, kernel)) : CIRCompareInstructionLoomA::EmitNative(kernel);
}

// A register is sixteen channels here, which the lane mask does not describe. Each row's sixteen flag bits fill a flag of
// their own: under one quarter control two rows would write the same bits, and the second would wipe out the first's. The
// quarter stays the first whatever lanes the instruction computes: the compare runs without the mask, and a later quarter
// would only move the bits past the end of the row's flag, into the next one.
ErrorCode CIRCompareInstructionLoomC::EmitPackedHalfCompare(const CLowering& lower) const
{
    TARN_REQUIRE(Width() >= 8 && CountImmediateSources() == 0 && GetFlagDestinationCount() == PackedHalfRows());
    const CNativeEmitter emit = lower.Emit().Width(16).NoMask();
    for (uint32_t row = 0; row < PackedHalfRows(); ++row)
    {
        const auto pairsOf = [&](const SIROperand& source) {
            const CNativeOperand pairs =
                source.IsScalar() ? lower.Base(source).HF(2 * source.Element()).Region(0, 2, 1) : lower.Base(source, row).HF();
            return WithModifiersOf(pairs, source);
        };
        TARN_TRY(emit.Condition(MapConditionCode(GetCondition()), FlagDestination(row).Register())
                     .Cmp(lower.DestinationBase(0, row).HF(), pairsOf(Source(0)), pairsOf(Source(1))));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
