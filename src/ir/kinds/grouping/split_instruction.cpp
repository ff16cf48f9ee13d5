#include "ir/kinds/grouping/split_instruction.h"

#include "ir/factory.h"
#include "ir/known_constants.h"
#include "ir/lowering/raw_moves.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

ErrorCode CreateSplitInstruction(CRefPtr<CIRSplitInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                 const PLATFORM_STR& platform, uint32_t width, uint32_t totalRegisters, uint32_t elementRegisters)
{
    return Initialized(made, SEveryGeneration<CIRSplitInstruction>::New(pool, platform, opcode, width), totalRegisters,
                       elementRegisters);
}

ErrorCode CIRSplitInstruction::Initialize(uint32_t totalRegisters, uint32_t elementRegisters)
{
    // The two splits of this class, into parts or into halves.
    TARN_REQUIRE(IsAnyOf(Opcode(), SPLIT, SPLIT_HALVES));
    TARN_REQUIRE(elementRegisters != 0 && elementRegisters <= totalRegisters && totalRegisters <= UINT8_MAX);
    TARN_TRY(AllocateOperands({.sources = 1, .destinations = totalRegisters / elementRegisters}, elementRegisters));
    Source(0).SetRegisterCount(totalRegisters);
    return ErrorCode::Ok();
}

void CIRSplitInstruction::ConvertToScalarForm()
{
    for (SIROperand& destination : DestinationSlots())
        destination.SetRegisterCount(destination.IsPresent());
    for (SIROperand& source : CountedSources())
        source.SetRegisterCount(DivideRoundingUp(source.RegisterCount(), std::max(Width() / 8, 1u)));
    MarkNarrowedToSimd8();
}

bool CIRSplitInstruction::IsPlainInstruction() const
{
    return Opcode() == SPLIT || CIRInstruction::IsPlainInstruction();
}

bool CIRSplitInstruction::IsPlainInstructionFor(bool allowsFlagDestination) const
{
    return Opcode() == SPLIT || CIRInstruction::IsPlainInstructionFor(allowsFlagDestination);
}

SOperandTie CIRSplitInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    for (const SIROperand& earlier : DestinationSlots().first(destination))
        offset += earlier.RegisterCount();
    return {OPERAND_TIE::COPIED, 0, offset};
}

LANE_GROUP CIRSplitInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    if (Opcode() == SPLIT)
        return CIRInstruction::GetExecutionGroupCode(destination, part);
    if (IsNoMask())
        return LANE_GROUP::ALL;
    if (Width() != 16)
        return QuarterLanes(0);
    if (!IsAnyOf(ChannelGroup(), 0u, 2u))
        return LANE_GROUP::ALL;
    if (Destination(destination).RegisterCount() != 2)
        return QuarterLanes(ChannelGroup() + (destination != 0));
    return destination < 2 && part < 2 ? EighthLanes(2 * (ChannelGroup() + destination) + part) : LANE_GROUP::ALL;
}

IR_TYPE CIRSplitInstruction::GetSourceDataType(uint32_t) const
{
    IR_TYPE type = IR_TYPE::UNTYPED;
    if (Opcode() == SPLIT_HALVES)
    {
        bool hasConflict = false;
        for (const SIROperand& destination : Destinations())
            MergeDataType(type, hasConflict, destination.DataType());
    }
    return type;
}

ErrorCode CIRSplitInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    for (uint32_t index = GetDestinationCount(); index-- != 0;)
    {
        if (!Source(0).IsPresent() || !Destination(index).IsPresent())
            continue;
        const auto convert = [&](SKnownConstant constant) { return ConvertValueForDestination(index, constant); };
        TARN_TRY(context.constants.CopyConstants(Source(0).Register(), Destination(index).Register(), convert));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRSplitInstruction::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const
{
    if (SourceFitsConstraint(0, divisor, nonMultiples))
        return ErrorCode::Ok();
    return CIRInstruction::PropagateNonMultiple(divisor, nonMultiples, changed);
}

ErrorCode CIRSplitInstruction::EmitNative(CNativeKernel& kernel) const
{
    // The two splits of this class, into parts or into halves.
    TARN_REQUIRE(IsAnyOf(Opcode(), SPLIT, SPLIT_HALVES));
    const CLowering lower(*this, kernel);
    if (SplitsPackedRegister())
        return EmitPackedHalves(lower);

    uint32_t sourceOffset = 0;
    for (uint32_t index = 0; index < GetDestinationCount(); ++index)
    {
        TARN_TRY(EmitElement(lower, index, sourceOffset));
        sourceOffset += Destination(index).RegisterCount();
    }
    return ErrorCode::Ok();
}

ErrorCode CIRSplitInstruction::EmitPackedHalves(const CLowering& lower) const
{
    TARN_REQUIRE(GetDestinationCount() >= 2);
    const SOperandView view = Source(0).View();
    for (uint32_t half = 0; half < 2; ++half)
    {
        if (!Destination(half).IsPresent())
            continue;
        const CNativeOperand lanes = InView(lower.Register(Source(0).Register(), 8 * half), view);
        TARN_TRY(lower.Piece(8, 8 * half).Lanes().Mov(InView(lower.DestinationBase(half), view), lanes));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRSplitInstruction::EmitElement(const CLowering& lower, uint32_t index, uint32_t sourceOffset) const
{
    const SIROperand& destination = Destination(index);
    TARN_REQUIRE(destination.RegisterCount() <= 2);
    // On a destination the word-view bit says that its value is not wanted.
    if (!destination.IsPresent() || destination.IsWordView() || destination.Register() == Source(0).Register() + sourceOffset)
        return ErrorCode::Ok();

    const bool isUpperHalf = Opcode() == SPLIT_HALVES && index != 0;
    const auto to = [&](NATIVE_TYPE type) { return InView(lower.Base(destination).As(type), destination.View()); };
    const auto from = [&](NATIVE_TYPE type) { return InView(lower.SourceBase(0, sourceOffset).As(type), Source(0).View()); };
    if (destination.RegisterCount() == 1)
    {
        const uint32_t width = Width() == 4 || destination.IsPacked() ? Width() : 8;
        return lower.Lanes(width, isUpperHalf).Mov(to(NATIVE_TYPE::UD), from(NATIVE_TYPE::UD));
    }
    if (Opcode() == SPLIT_HALVES && Width() == 16)
    {
        const NATIVE_TYPE type = GetQwordMoveType(lower.Kernel().GetRenderCoreFamily());
        return lower.Lanes(8, isUpperHalf).Mov(to(type), from(type).Region(4, 4, 1));
    }
    return lower.Lanes(16).Mov(to(NATIVE_TYPE::UD), from(NATIVE_TYPE::UD));
}

} // namespace TARN
