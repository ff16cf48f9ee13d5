// What the passes do to compute loads, stores and atomics in place.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/known_constants.h"
#include "ir/register_numbering.h"
#include "native/encoding/message_descriptor.h"
#include "support/containers/bit_vector.h"

#include <algorithm>

namespace TARN
{

using enum RESOURCE_ACCESS;
using ADDRESSING = RESOURCE_ADDRESSING;

namespace
{

constexpr uint32_t g_cDwordBytes = 4;

void LimitToOneRegister(std::span<SIROperand> operands)
{
    for (SIROperand& operand : operands)
        operand.SetRegisterCount(std::min(operand.RegisterCount(), 1u));
}

/// Gives a new instruction the origin and the lanes of `model`.
/// Hands out what a factory made, with the origin and channel group of `model`.
template <class Class>
ErrorCode PlaceLike(ErrorCode created, CRefPtr<Class>& made, CIRInstructionRef& placed, const CIRInstruction& model)
{
    TARN_TRY(created);
    made->SetOrigin(model.Origin());
    made->SetChannelGroup(model.ChannelGroup());
    placed = std::move(made);
    return ErrorCode::Ok();
}

} // namespace

// ---- Width

ErrorCode CIRComputeResourceInstruction::AdaptToExecutionWidth(uint32_t width)
{
    if (width > 8 && ScalesWithWidth())
        m_registerCount = 2;
    return ErrorCode::Ok();
}

void CIRComputeResourceInstruction::NarrowToSimd8(std::optional<uint32_t> header)
{
    if (IsResourceAccess())
    {
        LimitToOneRegister(DestinationSlots());
    }
    else if (Width() > 8)
    {
        for (uint32_t index = 0; index < GetDestinationCount(); ++index)
        {
            const uint32_t fixed = IsDedicatedDestination(index) && HasMessageHeader();
            const uint32_t count = Destination(index).RegisterCount();
            Destination(index).SetRegisterCount((count + fixed + 1) / 2);
        }
    }

    for (uint32_t index = 0; index < GetCountedSourceCount(); ++index)
    {
        const SIROperand& source = Source(index);
        if (source.IsPresent() && source.Register() != header)
            SetSourceRegister(index, source.Register(), source.Element());
    }
    LimitToOneRegister(FlagSources());
    m_registerCount = 1;
    MarkNarrowedToSimd8();
}

// ---- What is known about the sources

ErrorCode CIRComputeResourceInstruction::MarkAlignedOffset(const CBitVector& nonMultiples)
{
    TARN_REQUIRE(IsResourceRead() || IsResourceWrite());
    const SResourceSources sources = LocateSources();
    const auto isAligned = [&](uint32_t index) { return SourceFitsConstraint(index, g_cDwordBytes, nonMultiples); };
    const auto isAlignedConstant = [&](uint32_t index) { return Source(index).IsImmediate() && isAligned(index); };

    // An indexed address is base + index * stride + offset.
    if (Operation().IsIndexed())
        m_isOffsetAligned |= isAligned(sources.Base()) && (isAligned(sources.address) || isAlignedConstant(sources.Stride())) &&
                             isAlignedConstant(sources.ConstantOffset());
    else
        m_isOffsetAligned |= isAligned(sources.address);
    return ErrorCode::Ok();
}

void CIRComputeResourceInstruction::PropagateRegisterBits(CBitVector& registers, bool& changed) const
{
    const SResourceOperation operation = Operation();
    if (operation.addressing != ADDRESSING::GENERIC || operation.access == SIZE ||
        operation.IsIntegerAtomic(DATA_PORT_ATOMIC::INCREMENT))
        return CIRMessageInstruction::PropagateRegisterBits(registers, changed);

    // The binding index and the address stay in the set.
    for (uint32_t index = 0; index < GetSourceCount(); ++index)
    {
        const SIROperand& source = Source(index);
        if ((index == 0 || index >= LocateSources().firstData) && source.IsPresent() && registers.Test(source.Register()))
        {
            registers.Assign(source.Register(), false);
            changed = true;
        }
    }
}

void CIRComputeResourceInstruction::FoldSource(uint32_t index, const SFoldContext& context, bool acceptsNarrowValue)
{
    if (!Source(index).IsPresent())
        return;
    const std::optional<SKnownConstant> known = context.constants.FindRegisterConstant(Source(index).Register());
    if (!known || (known->selector != OPERAND_SELECTOR::FULL && !acceptsNarrowValue))
        return;
    ReplaceSourceWithImmediate(index, known->value, &context.chains);
    Source(index).SetSelector(known->selector);
}

ErrorCode CIRComputeResourceInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    const SResourceOperation operation = Operation();
    const SResourceSources sources = LocateSources();
    if (operation.IsIndexed())
    {
        // Without a header the base can only go into the descriptor.
        if (!operation.IsMessage() && !HasMessageHeader() && !Source(sources.Base()).IsNegated())
            FoldSource(sources.Base(), context, true);
        return ErrorCode::Ok();
    }
    if (IsAnyOf(operation.access, SIZE, LOAD_BLOCK))
        return ErrorCode::Ok();

    if (operation.addressing == ADDRESSING::GENERIC && !Source(sources.bindingIndex).IsImmediate())
    {
        if (const std::optional<uint32_t> index = FindCommonMoveSource(context.chains, sources.bindingIndex))
            ReplaceSourceWithImmediate(sources.bindingIndex, *index, &context.chains);
    }
    for (uint32_t index = 1 + m_form.hasHeader; index < GetSourceCount(); ++index)
        FoldSource(index, context, operation.access == FLOAT_ATOMIC);

    if (operation.IsIntegerAtomic(DATA_PORT_ATOMIC::ADD) && Source(sources.firstData).IsImmediate() &&
        Source(sources.firstData).Immediate() == 1)
        SetAtomicOperation(DATA_PORT_ATOMIC::INCREMENT);
    return ErrorCode::Ok();
}

// ---- Atomics

void CIRComputeResourceInstruction::SetAtomicOperation(DATA_PORT_ATOMIC operation)
{
    SetOpcode(WithAtomicOperation(Opcode(), operation));
    if (Operation().IsMessage())
        LastDestination().SetRegisterCount(GetPayloadRegisterCount());
}

void CIRComputeResourceInstruction::SetPredicateSource(uint32_t slot)
{
    m_predicateSource = slot;
    m_form.isPredicated = true;
}

ErrorCode CIRComputeResourceInstruction::CreatePrefixSum(const PLATFORM_STR& platform, CRegisterNumbering& numbering,
                                                         CIRInstructionRef& prefixSum) const
{
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(PlaceLike(CreateAluInstruction(made, Pool(), IR_OPCODE::PREFIX_SUM, platform, Width(), m_registerCount), made,
                       prefixSum, *this));

    const SIROperand& data = Source(LocateSources().firstData);
    if (Operation().atomic == DATA_PORT_ATOMIC::INCREMENT)
        prefixSum->SetSourceImmediate(0, 1);
    else if (data.IsImmediate())
        prefixSum->SetSourceImmediate(0, data.Immediate());
    else if (data.IsScalar())
        prefixSum->SetSourceRegister(0, data.Register(), data.Element());
    else
        prefixSum->Source(0).SetRegister(data.Register());

    for (uint32_t index = 0; index < prefixSum->GetDestinationCount(); ++index)
        prefixSum->SetDestinationRegister(index, numbering.NewAddedRegister());
    prefixSum->SetNoMask();
    return ErrorCode::Ok();
}

ErrorCode CIRComputeResourceInstruction::CreateRecombine(const PLATFORM_STR& platform, uint32_t result,
                                                         SAtomicExpansion& expansion) const
{
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(PlaceLike(CreateAluInstruction(made, Pool(), IR_OPCODE::PREFIX_RECOMBINE, platform, Width(), m_registerCount), made,
                       expansion.recombine, *this));

    CIRInstruction& recombine = *expansion.recombine;
    recombine.SetDestinationRegister(0, result);
    recombine.Source(0).SetRegister(expansion.prefixSum->Destination(0).Register());
    recombine.Source(1).SetRegister(Destination(0).Register());
    TARN_TRY(recombine.CopySource(*expansion.prefixSum, 0, 2));
    if (Operation().atomic == DATA_PORT_ATOMIC::SUBTRACT)
    {
        recombine.Source(0).SetNegated();
        // Immediates have no modifiers in machine code.
        if (SIROperand& own = recombine.Source(2); own.IsImmediate())
            own.SetImmediate(0u - own.Immediate());
        else
            own.SetNegated();
    }
    return ErrorCode::Ok();
}

ErrorCode CIRComputeResourceInstruction::ExpandAtomicOperation(const PLATFORM_STR& platform, CRegisterNumbering& numbering,
                                                               SAtomicExpansion& expansion)
{
    using enum DATA_PORT_ATOMIC;
    TARN_REQUIRE(Operation().access == ATOMIC && IsAnyOf(Operation().atomic, ADD, INCREMENT, SUBTRACT));
    TARN_TRY(CreatePrefixSum(platform, numbering, expansion.prefixSum));

    // The upper half of a thread may have no lane enabled, and then must not touch memory.
    const bool isUpperHalf = ChannelGroup() == 2;
    if (isUpperHalf)
    {
        CIRDataMovementRef made;
        TARN_TRY(PlaceLike(
            CreateDataMovementInstruction(made, Pool(), IR_OPCODE::EXECUTION_MASK_TO_FLAG, platform, Width(), m_registerCount),
            made, expansion.laneMask, *this));
        expansion.laneMask->SetNoMask();
        expansion.laneMask->SetFlagDestinationRegister(numbering.NewAddedRegister());
        TARN_TRY(AppendExtraDestination());
    }

    if (Operation().atomic == INCREMENT)
    {
        SetAtomicOperation(ADD);
        if (Operation().IsMessage())
            SetMessageLength(GetPayloadRegisterCount());
    }
    Source(LocateSources().firstData) = SIROperand::MakeSource(expansion.prefixSum->Destination(0).Register(), m_registerCount);

    const SIROperand result = Destination(0);
    if (result.IsPresent())
        SetDestinationRegister(0, numbering.NewAddedRegister());
    if (isUpperHalf)
    {
        SetDestinationRegister(GetDestinationSlotCount() - 1, numbering.NewAddedRegister());
        AppendTrailingOperand();
        SourceSlots().back().SetRegister(expansion.laneMask->FlagDestination().Register());
        SetPredicateSource(GetSourceSlotCount() - 1);
    }
    SetNoMask();
    m_isExpanded = true;
    return result.IsPresent() ? CreateRecombine(platform, result.Register(), expansion) : ErrorCode::Ok();
}

} // namespace TARN
