// What passes and allocators learn about a data-movement instruction of any generation.
#include "ir/def_use.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/known_constants.h"
#include "ir/opcode_groups.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The definition of a source; null for an immediate.
CIRInstruction* DefinitionOf(const CDefUseChains& chains, const CIRInstruction& user, uint32_t source)
{
    const bool isRegister = source < user.GetSourceCount() && user.Source(source).IsPresent();
    return isRegister ? chains.GetDefinition(user.Source(source).Register()) : nullptr;
}

/// What a definition copies, if it is a `copy`; null when that is not allowed.
CIRInstruction* LookThrough(const CDefUseChains& chains, CIRInstruction* definition, IR_OPCODE copy, bool isAllowed)
{
    if (!definition || definition->Opcode() != copy)
        return definition;
    return isAllowed ? DefinitionOf(chains, *definition, 0) : nullptr;
}

bool Is(const CIRInstruction* instruction, IR_OPCODE opcode)
{
    return instruction && instruction->Opcode() == opcode;
}

} // namespace

// ---- Groups of opcodes

bool CIRDataMovementInstruction::HasSideEffects() const
{
    return HasOpcodeTrait(Opcode(), IR_KIND::DATA_MOVEMENT, SIROpcodeRow::SIDE_EFFECTS);
}

bool CIRDataMovementInstruction::IsHoistable() const
{
    return !HasOpcodeTrait(Opcode(), SIROpcodeRow::STAYS_IN_PLACE) && CIRInstruction::IsHoistable();
}

bool CIRDataMovementInstruction::IsPlainTransfer() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::PLAIN_TRANSFER);
}

bool CIRDataMovementInstruction::AcceptsScalarSources() const
{
    return !HasOpcodeTrait(Opcode(), IR_KIND::DATA_MOVEMENT, SIROpcodeRow::REFUSES_SCALAR_SOURCES) &&
           CIRInstruction::AcceptsScalarSources();
}

bool CIRDataMovementInstruction::AcceptsSourceSwizzle(uint32_t) const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::SWIZZLED_SOURCES);
}

bool CIRDataMovementInstruction::IsRegisterToFlagMove() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::REGISTER_TO_FLAG);
}

bool CIRDataMovementInstruction::IsStatelessRead() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::STATELESS_READ);
}

bool CIRDataMovementInstruction::IsHoistableLoad() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::HOISTABLE_LOAD);
}

bool CIRDataMovementInstruction::IsRegisterOffsetRead() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::REGISTER_OFFSET_READ);
}

bool CIRDataMovementInstruction::IsPerLaneOffsetRead() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::PER_LANE_OFFSET_READ);
}

bool CIRDataMovementInstruction::IsDataPortMessage() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::DATA_PORT_MESSAGE);
}

bool CIRDataMovementInstruction::IsMessage() const
{
    return IsDataPortMessage() || HasOpcodeTrait(Opcode(), SIROpcodeRow::OTHER_MESSAGE);
}

bool CIRDataMovementInstruction::HasMessageHeader() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::MESSAGE_HEADER);
}

// ---- Operands

bool CIRDataMovementInstruction::HasSameAttributes(const CIRInstruction& instruction) const
{
    const auto& other = static_cast<const CIRDataMovementInstruction&>(instruction);
    return m_resourceIndex == other.m_resourceIndex && m_resourceRangeIndex == other.m_resourceRangeIndex &&
           m_baseOffset == other.m_baseOffset && m_dataRegisterCount == other.m_dataRegisterCount &&
           m_counters == other.m_counters && IsPredicated() == other.IsPredicated() &&
           m_isPredicateInverted == other.m_isPredicateInverted && m_hasHeaderSource == other.m_hasHeaderSource &&
           m_isLaidOutPerHalf == other.m_isLaidOutPerHalf && m_isLastRowHalf == other.m_isLastRowHalf;
}

IR_TYPE CIRDataMovementInstruction::GetSourceDataType(uint32_t) const
{
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::RESULT_TAKES_VALUE_TYPE))
        return Destination(0).DataType();
    return Opcode() == BITCAST ? IR_TYPE::RAW32 : IR_TYPE::UNTYPED;
}

IR_TYPE CIRDataMovementInstruction::GetDefaultDestinationType(uint32_t) const
{
    return Opcode() == LANE_ID ? IR_TYPE::U32 : IR_TYPE::UNTYPED;
}

bool CIRDataMovementInstruction::IsSixtyFourBit() const
{
    return IsPlainTransfer() && GetDataTypeSizeCode(Destination(0).DataType()) == IR_TYPE_SIZE::BITS64;
}

bool CIRDataMovementInstruction::UsesPackedOperands() const
{
    // A broadcast reads one lane, so only a copy or a bitcast keeps the packing of its source.
    return IsAnyOf(Opcode(), COPY, BITCAST) && Width() > 8 && Destination(0).IsPacked() && Source(0).IsPacked();
}

bool CIRDataMovementInstruction::HasHiddenDestination() const
{
    return Opcode() == EXECUTION_MASK_TO_FLAG || CIRInstruction::HasHiddenDestination();
}

bool CIRDataMovementInstruction::IsDedicatedDestination(uint32_t destination) const
{
    return Opcode() == LANES_TO_FLAG && destination == 0;
}

LANE_GROUP CIRDataMovementInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::ANY_LANES) && !IsDedicatedDestination(destination))
        return LANE_GROUP::NONE;
    // The interpolator answers 16 lanes half by half: the second half of the registers holds lanes 8 to 15.
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::EVALUATES_AT_SAMPLE) && destination == 0)
        return QuarterLanes((ChannelGroup() != 0 ? 2 : 0) + (Width() == 16 && 2 * part >= Destination(0).RegisterCount()));
    if (m_isLaidOutPerHalf && !IsNoMask() && destination == 0)
        return QuarterLanes(ChannelGroup() + (2 * part >= Destination(0).RegisterCount()));
    if (Opcode() == FLAG_TO_LANES && Width() == 16 && GetDestinationCount() == 2)
        return QuarterLanes(destination < 2 && part < 2 ? 2 * destination + part : 0);
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::FOLLOWS_LANES) ? CIRInstruction::GetExecutionGroupCode(destination, part)
                                                                 : LANE_GROUP::ALL;
}

bool CIRDataMovementInstruction::NeedsSeparateOperands(const PLATFORM_STR& platform) const
{
    if (HasDynamicBindingIndex())
        return true;
    if (IsTwoOffsetConstantRead(Opcode()) && HasOpcodeTrait(Opcode(), SIROpcodeRow::REGISTER_OFFSET_READ))
        return !HasTiedOperands();
    return CIRInstruction::NeedsSeparateOperands(platform);
}

bool CIRDataMovementInstruction::HasTiedOperands() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::COPIES_REGISTERS) || Opcode() == COPY_FLAG_VIA_REGISTER;
}

bool CIRDataMovementInstruction::CopiesElements() const
{
    // A flag copied lane by lane through a register: its flag destination is a copy of the flag source, and in the same flag
    // the copy costs nothing.
    return Opcode() == COPY_FLAG_VIA_REGISTER;
}

SOperandTie CIRDataMovementInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::COPIES_REGISTERS) && offset < Source(destination).RegisterCount())
        return {OPERAND_TIE::COPIED, destination, offset};
    if (Opcode() == COPY_FLAG_VIA_REGISTER && destination == 1)
        return {OPERAND_TIE::COPIED, GetCountedSourceCount(), 0};
    return CIRInstruction::ClassifyOperandAccess(destination, offset);
}

// ---- Values

ErrorCode CIRDataMovementInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    // Under a predicate the lanes that are off keep their old values, so the copy says nothing about the whole register.
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::COPIES_REGISTERS) && Source(0).IsPresent() && !IsPredicated())
    {
        const auto convert = [&](SKnownConstant constant) { return ConvertValueForDestination(0, constant); };
        return context.constants.CopyConstants(Source(0).Register(), Destination(0).Register(), convert);
    }
    if (Opcode() == ARRAY_INSERT && Source(1).IsImmediate())
    {
        if (const std::optional<SKnownConstant> known = GetConstantSourceValue(2, context.constants))
            ReplaceSourceWithImmediate(2, known->value, &context.chains);
    }
    return ErrorCode::Ok();
}

ErrorCode CIRDataMovementInstruction::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const
{
    if (Opcode() == BROADCAST_ALT || (Opcode() == COPY && SourceFitsConstraint(0, divisor, nonMultiples)))
        return ErrorCode::Ok();
    return CIRInstruction::PropagateNonMultiple(divisor, nonMultiples, changed);
}

// ---- Resources and addresses

IL_REGISTER_TYPE CIRDataMovementInstruction::GetResourceKind() const
{
    return IsDataPortMessage() ? IL_REGISTER_TYPE::CONSTANT_BUFFER : IL_REGISTER_TYPE{};
}

DATA_PORT CIRDataMovementInstruction::GetDataPortMessageClass(const CNativeKernel& kernel) const
{
    if (IsStatelessRead())
        return DATA_PORT::RENDER;
    if (!HasOpcodeTrait(Opcode(), SIROpcodeRow::CONSTANT_BUFFER_READ))
        return DATA_PORT::MEMORY;
    const bool hasOffsets = HasOpcodeTrait(Opcode(), SIROpcodeRow::CONSTANT_READ_AT_OFFSETS);
    const bool usesAlternatePort = kernel.Has(WORKAROUND::CONSTANT_READS_ALTERNATE_PORT) ||
                                   (hasOffsets && kernel.Has(WORKAROUND::OFFSET_CONSTANT_READS_ALTERNATE_PORT));
    return usesAlternatePort ? DATA_PORT::SAMPLER : DATA_PORT::CONSTANT;
}

DATA_PORT CIRDataMovementInstruction::GetDataPortFamily() const
{
    return DATA_PORT::NONE;
}

SHARED_FUNCTION CIRDataMovementInstruction::GetSharedFunctionId() const
{
    return SHARED_FUNCTION::RENDER_PORT;
}

uint32_t CIRDataMovementInstruction::DescribeBlockAddress(SReadAddress& address) const
{
    address = {.resourceIndex = m_resourceIndex, .resourceRangeIndex = m_resourceRangeIndex};
    return Source(1).Immediate();
}

uint32_t CIRDataMovementInstruction::DescribeMessageAddress(SReadAddress& address) const
{
    const uint32_t first = HasMessageHeader();
    const SIROperand& offsets = Source(first);
    // A read at 64-bit addresses for each lane has no immediate.
    const uint32_t immediate = first + 1 < GetSourceCount() ? Source(first + 1).Immediate() : 0;
    address = {.resourceIndex = m_resourceIndex,
               .resourceRangeIndex = m_resourceRangeIndex,
               .isIndirect = true,
               .indirectRegister = offsets.Register(),
               .indexRegister = offsets.Register(),
               .swizzle = offsets.Swizzle(),
               .indirectElement = static_cast<uint8_t>(offsets.Element()),
               .vectorOffset = IsIndirectRead() ? immediate : 0};
    return IsIndirectRead() ? m_baseOffset : immediate;
}

ErrorCode CIRDataMovementInstruction::GetMessageSourceRegister(const CDefUseChains& chains, SRegisterLocator& locator) const
{
    locator = {};
    if (Opcode() == LOAD_CONSTANT_PER_LANE_ADDR64)
    {
        SAddressChain chain;
        const ErrorCode status = TraceAddressChain(chains, {}, chain);
        locator = chain.buffer;
        return status;
    }
    TARN_REQUIRE(HasOpcodeTrait(Opcode(), SIROpcodeRow::ADDRESS_SOURCE));
    if (HasHeaderSource())
    {
        const SIROperand& address = Source(GetMessageSourceIndex());
        locator = {SRegisterLocator::KIND::REGISTER, address.Register(), address.Element()};
    }
    return ErrorCode::Ok();
}

ErrorCode CIRDataMovementInstruction::TraceAddressChain(const CDefUseChains& chains, SAddressChainOptions options,
                                                        SAddressChain& chain) const
{
    chain.buffer = {};
    TARN_REQUIRE(Opcode() == LOAD_CONSTANT_PER_LANE_ADDR64);
    const auto wholeValueOf = [&](const CIRInstruction& user) {
        return LookThrough(chains, DefinitionOf(chains, user, 0), SPLIT_HALVES, options.throughHalves);
    };

    CIRInstruction* sum = LookThrough(chains, DefinitionOf(chains, *this, 0), COMBINE_HALVES, options.throughHalves);
    sum = LookThrough(chains, sum, SPLIT, options.throughSplit);
    TARN_REQUIRE(Is(sum, ADD_U64) && sum->Source(1).IsPresent());

    const SIROperand& buffer = sum->Source(0);
    TARN_REQUIRE(Is(DefinitionOf(chains, *sum, 0), DECLARE_PAYLOAD) && buffer.IsScalar());
    chain.buffer = {SRegisterLocator::KIND::REGISTER, buffer.Register(), buffer.Element()};

    const CIRInstruction* widening = LookThrough(chains, DefinitionOf(chains, *sum, 1), SPLIT, options.throughSplit);
    TARN_REQUIRE(Is(widening, U32_TO_U64));

    CIRInstruction* bytes = wholeValueOf(*widening);
    const bool addsOffset = Is(bytes, ADD_I32) && bytes->Source(0).IsPresent() && bytes->Source(1).IsImmediate();
    TARN_REQUIRE(addsOffset || Is(bytes, SHL));
    chain.offset = addsOffset ? static_cast<int32_t>(bytes->Source(1).Immediate()) >> 4 : 0;

    CIRInstruction* shift = addsOffset ? wholeValueOf(*bytes) : bytes;
    TARN_REQUIRE(Is(shift, SHL) && shift->Source(0).IsPresent());
    chain.shift = shift;
    return ErrorCode::Ok();
}

} // namespace TARN
