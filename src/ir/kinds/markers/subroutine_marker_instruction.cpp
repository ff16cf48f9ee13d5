#include "ir/kinds/markers/subroutine_marker_instruction.h"

#include "ir/basic_block.h"
#include "ir/factory.h"
#include "ir/known_constants.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

using enum IR_OPCODE;

ErrorCode CreateSubroutineMarkerInstruction(CRefPtr<CIRSubroutineMarkerInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                            const PLATFORM_STR& platform, uint32_t sourceCount, uint32_t mergedRegister)
{
    return Initialized(made, SEveryGeneration<CIRSubroutineMarkerInstruction>::New(pool, platform, opcode, mergedRegister),
                       sourceCount);
}

ErrorCode CIRSubroutineMarkerInstruction::Initialize(uint32_t sourceCount)
{
    if (Opcode() == PHI)
        return AllocateOperands({.sources = sourceCount, .destinations = 1}, 1);
    TARN_REQUIRE(Opcode() == PHI_FLAG);
    return AllocateOperands({.flagSources = sourceCount, .flagDestinations = 1});
}

void CIRSubroutineMarkerInstruction::SetOperandRegisterCounts(uint32_t registerCount)
{
    for (SIROperand& source : SourceSlots())
        source.SetRegisterCount(registerCount);
    Destination(0).SetRegisterCount(registerCount);
}

void CIRSubroutineMarkerInstruction::NarrowToSimd8()
{
    if (GetDestinationCount() != 0 && Destination(0).RegisterCount() > 1 && Width() > 8)
    {
        for (SIROperand& source : CountedSources())
            source.SetRegisterCount(source.RegisterCount() / 2);
        Destination(0).SetRegisterCount(Destination(0).RegisterCount() / 2);
    }
    MarkNarrowedToSimd8();
}

IR_TYPE CIRSubroutineMarkerInstruction::GetSourceDataType(uint32_t) const
{
    return Opcode() == PHI ? Destination(0).DataType() : IR_TYPE::UNTYPED;
}

/// Whether folding has been past the register's definition, and what it found there holds in this function. A value that comes
/// round a loop has not been looked at yet.
bool CIRSubroutineMarkerInstruction::IsSettledBeforeMerge(uint32_t number, const SFoldContext& context) const
{
    const CIRInstruction* definition = context.chains.GetDefinition(number);
    if (!Block() || !definition || !definition->Block() || &definition->Block()->Owner() != &Block()->Owner())
        return false;
    if (definition->Opcode() == DECLARE_PAYLOAD && !Block()->Owner().IsOptionalListEmpty())
        return false;
    return context.OrderOf(number) < context.OrderOf(Destination(0).Register());
}

ErrorCode CIRSubroutineMarkerInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    if (Opcode() != PHI || Sources().empty())
        return ErrorCode::Ok();

    const auto constantOf = [&](const SIROperand& source) {
        return source.IsPresent() ? context.constants.FindRegisterConstant(source.Register()) : std::nullopt;
    };
    const std::optional<SKnownConstant> first = constantOf(Source(0));
    if (!first)
        return ErrorCode::Ok();
    for (const SIROperand& source : Sources().subspan(1))
    {
        if (constantOf(source) != first || !IsSettledBeforeMerge(source.Register(), context))
            return ErrorCode::Ok();
    }
    return context.constants.RecordRegisterConstant(Destination(0).Register(), ConvertValueForDestination(0, *first));
}

ErrorCode CIRSubroutineMarkerInstruction::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const
{
    if (Opcode() != PHI)
        return CIRInstruction::PropagateNonMultiple(divisor, nonMultiples, changed);
    for (uint32_t source = 0; source < GetSourceCount(); ++source)
    {
        if (!SourceFitsConstraint(source, divisor, nonMultiples))
            return MarkDestinationRegister(0, nonMultiples, changed);
    }
    return ErrorCode::Ok();
}

void CIRSubroutineMarkerInstruction::PropagateRegisterBits(CBitVector& registers, bool& changed) const
{
    if (Opcode() != PHI || !registers.Test(Destination(0).Register()))
        CIRInstruction::PropagateRegisterBits(registers, changed);
}

} // namespace TARN
