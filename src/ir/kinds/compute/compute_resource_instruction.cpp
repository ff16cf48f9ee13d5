// The operands of compute loads, stores and atomics, and what the passes and the allocator learn about them.
#include "ir/kinds/compute/compute_resource_instruction.h"

#include "ir/factory.h"
#include "ir/opcode_groups.h"
#include "native/encoding/message_descriptor.h"

#include <tarn/il_register_type.h>

namespace TARN
{

using enum RESOURCE_ACCESS;
using ADDRESSING = RESOURCE_ADDRESSING;

namespace
{

constexpr uint32_t g_cMaxValueRegisters = 4;

} // namespace

ErrorCode CreateComputeResourceInstruction(CRefPtr<CIRComputeResourceInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                           const SComputeResourceForm& form)
{
    using SClasses =
        SGenerationClasses<CIRComputeResourceInstruction, CIRComputeResourceInstructionLoomA, CIRComputeResourceInstructionLoomB,
                           CIRComputeResourceInstructionLoomC, CIRComputeResourceInstructionLoomD>;
    return Initialized(made, SClasses::New(pool, platform, opcode, width, form), registerCount);
}

// ---- Operands

ErrorCode CIRComputeResourceInstruction::Initialize(uint32_t registerCount)
{
    const SResourceOperation operation = Operation();
    const bool isGeneric = operation.addressing == ADDRESSING::GENERIC;
    TARN_REQUIRE(Supports(operation) && registerCount != 0 && registerCount <= g_cMaxValueRegisters);
    TARN_REQUIRE(!isGeneric || !operation.IsAtomic() || (!IsPredicated() && GetChannelCount() == 1));
    m_registerCount = registerCount;

    const uint32_t results = operation.access == LOAD ? GetChannelCount() : !operation.IsLaneStore();
    const bool isPredicable =
        isGeneric ? operation.access != SIZE
                  : operation.IsAtomic() || (operation.addressing == ADDRESSING::OFFSET32 && operation.access != LOAD_BLOCK);
    TARN_TRY(AllocateOperands({.sources = GetInitialSourceCount(),
                               .flagSources = IsPredicated() && isPredicable,
                               .destinations = results + operation.IsMessage()},
                              registerCount));
    SetSourceRegisterCounts();
    if (!operation.IsMessage())
        return ErrorCode::Ok();

    if (operation.access == LOAD_CHANNELS)
        Destination(0).SetRegisterCount(GetChannelCount() * registerCount);
    if (operation.access == LOAD_BLOCK)
        Destination(0).SetRegisterCount(1);
    if (operation.IsIntegerAtomic(DATA_PORT_ATOMIC::INCREMENT))
        SetSourceImmediate(LocateSources().firstData, 1);
    SetMessageLength(GetPayloadRegisterCount());
    LastDestination().SetRegisterCount(MessageLength());
    return ErrorCode::Ok();
}

uint32_t CIRComputeResourceInstruction::GetInitialSourceCount() const
{
    const SResourceOperation operation = Operation();
    const SResourceSources sources = LocateSources();
    if (operation.addressing == ADDRESSING::GENERIC && operation.access == SIZE)
        return sources.address;
    if (!operation.IsAtomic())
        return sources.firstData + GetPayloadDataCount();
    // An increment has a data source too, so that it can become an add.
    const bool hasSecondValue = operation.addressing == ADDRESSING::GENERIC || operation.GetAtomicOperandCount() == 2;
    return sources.firstData + 1 + hasSecondValue;
}

void CIRComputeResourceInstruction::SetSourceRegisterCounts()
{
    const SResourceOperation operation = Operation();
    const SResourceSources sources = LocateSources();
    if (sources.bindingIndex != 0)
        Source(0).SetRegisterCount(1);
    if (operation.addressing == ADDRESSING::ADDRESS64)
        Source(sources.address).SetRegisterCount(GetAddressRegisterCount());
    if (operation.addressing == ADDRESSING::INDEXED64)
        Source(sources.Base()).SetRegisterCount(2 * m_registerCount);
    if (operation.IsIndexed())
    {
        for (const uint32_t index : {sources.bindingIndex, sources.Stride(), sources.ConstantOffset()})
            Source(index).SetRegisterCount(1);
    }
}

SResourceSources CIRComputeResourceInstruction::LocateSources() const
{
    const SResourceOperation operation = Operation();
    if (operation.IsIndexed())
    {
        const uint32_t first = HasMessageHeader();
        return {first, first + 2, first + 5};
    }
    const uint32_t first = HasMessageHeader() || !operation.IsMessage();
    return {first, first + 1, first + 2};
}

uint32_t CIRComputeResourceInstruction::GetChannelCount() const
{
    return static_cast<uint32_t>(std::popcount(m_form.channelMask));
}

uint32_t CIRComputeResourceInstruction::GetAddressRegisterCount() const
{
    return Operation().addressing == ADDRESSING::ADDRESS64 ? 2 * m_registerCount : m_registerCount;
}

uint32_t CIRComputeResourceInstruction::GetPayloadDataCount() const
{
    const SResourceOperation operation = Operation();
    if (operation.IsAtomic())
        return operation.GetAtomicOperandCount();
    return IsAnyOf(operation.access, STORE, STORE_CHANNELS) ? GetChannelCount() : operation.access == STORE_ELEMENT;
}

uint32_t CIRComputeResourceInstruction::GetPayloadRegisterCount() const
{
    // A block read has its offset in the header.
    if (Operation().access == LOAD_BLOCK)
        return 1;
    return HasMessageHeader() + GetAddressRegisterCount() + GetPayloadDataCount() * m_registerCount;
}

// ---- What the access is

bool CIRComputeResourceInstruction::IsAtomic() const
{
    return IsComputeAtomicOpcode(Opcode());
}

bool CIRComputeResourceInstruction::HasSideEffects() const
{
    const SResourceOperation operation = Operation();
    return operation.IsLaneStore() || operation.IsAtomic();
}

bool CIRComputeResourceInstruction::IsPlainTransfer() const
{
    return AcceptsUniformOperand() && Operation().IsLaneLoad();
}

bool CIRComputeResourceInstruction::AcceptsUniformOperand() const
{
    const SResourceOperation operation = Operation();
    return !IsPredicated() && !operation.IsIndexed() && (operation.IsLaneLoad() || operation.IsLaneStore());
}

bool CIRComputeResourceInstruction::IsResourceDataRead() const
{
    return IsAnyOf(Operation().access, LOAD_ELEMENT, LOAD_CHANNELS, LOAD_BLOCK);
}

IL_REGISTER_TYPE CIRComputeResourceInstruction::GetResourceKind() const
{
    // Any pointer may alias any other, so all accesses are ordered as one resource.
    return IL_REGISTER_TYPE::POINTER;
}

// ---- The payload

bool CIRComputeResourceInstruction::HasMessageHeader() const
{
    const SResourceOperation operation = Operation();
    switch (operation.addressing)
    {
    case ADDRESSING::OFFSET32: return m_form.hasHeader || IsAnyOf(operation.access, SIZE, LOAD_BLOCK);
    case ADDRESSING::INDEXED32: return m_form.hasHeader;
    case ADDRESSING::INDEXED64: return true;
    default: return false;
    }
}

bool CIRComputeResourceInstruction::IsDedicatedDestination(uint32_t destination) const
{
    return MessageLength() != 0 && destination + 1 == GetDestinationCount();
}

bool CIRComputeResourceInstruction::HasTiedOperands() const
{
    const SResourceOperation operation = Operation();
    return operation.IsMessage() && !IsAnyOf(operation.access, SIZE, LOAD_BLOCK);
}

std::optional<SSourceRegister> CIRComputeResourceInstruction::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    const SResourceOperation operation = Operation();
    if (!HasTiedOperands() || destination != GetPayloadDestinationIndex())
        return std::nullopt;
    const bool isWide = operation.addressing == ADDRESSING::ADDRESS64;
    if (isWide && operation.access == FLOAT_ATOMIC && m_registerCount != 1)
        return std::nullopt;

    const SResourceSources sources = LocateSources();
    const uint32_t header = HasMessageHeader(), firstData = header + GetAddressRegisterCount();
    const bool isOneLane = m_isExpanded && operation.IsAtomic();
    SSourceRegister tied;
    if (offset < header)
    {
        // The header of an indexed access is changed in the payload.
        if (operation.IsIndexed())
            return std::nullopt;
    }
    else if (offset < firstData)
    {
        // The message of a single lane has room for eight addresses.
        if (isOneLane && isWide && Width() == 16 && offset >= m_registerCount)
            return std::nullopt;
        tied = {sources.address, offset - header};
    }
    else
    {
        // Its data is the last lane of the source, moved to the front.
        const uint32_t value = (offset - firstData) / m_registerCount;
        if (isOneLane || value >= GetPayloadDataCount())
            return std::nullopt;
        tied = {sources.firstData + value, (offset - firstData) % m_registerCount};
    }

    const SIROperand& source = Source(tied.source);
    return source.IsImmediate() || source.IsScalar() || source.IsReplicated() ? std::nullopt : std::optional(tied);
}

uint32_t CIRComputeResourceInstruction::GetPayloadBaseRegister() const
{
    return GetDestinationCount() != 0 ? LastDestination().Register() : 0;
}

LANE_GROUP CIRComputeResourceInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    const uint32_t header = IsDedicatedDestination(destination) && HasMessageHeader();
    if (IsNoMask() || part < header)
        return LANE_GROUP::ALL;
    return LanesOfMessageRegister(Width(), ChannelGroup(), false, part - header);
}

} // namespace TARN
