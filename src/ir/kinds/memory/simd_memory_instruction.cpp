/*
 * Lays out the operands of a SIMD memory message and answers what later stages ask about them.
 * LayOutOperands sizes sources, response and payload from the layout that GetMessageLayout derives
 * from the opcode. FindTiedSource and GetExecutionGroupCode then walk the same payload, register
 * by register, to find the source or the lanes behind it. They all depend on the order header,
 * address, data and on the register count kept in m_access, so a change to the layout has to be
 * made in each of them.
 */
#include "ir/kinds/memory/simd_memory_instruction.h"

#include "ir/known_constants.h"

namespace TARN
{

// An atomic takes its data count from the opcode and ignores `storedChannels`. Sources and
// parameters are counted apart, since one address source can fill several payload parameters.
CIRSimdMemoryInstruction::SMessageLayout CIRSimdMemoryInstruction::GetMessageLayout(uint32_t storedChannels) const
{
    constexpr uint32_t loadedChannels = 4;

    const SMemoryOperation& operation = Operation();
    const uint32_t data = operation.action == MEMORY_ACTION::STORE ? storedChannels : operation.GetAtomicOperandCount();
    return {operation.GetAddressSourceCount(), data, operation.GetAddressParameterCount() + data,
            operation.IsLoad() ? loadedChannels : 1};
}

ErrorCode CIRSimdMemoryInstruction::LayOutOperands(uint32_t registerCount, const SMessageLayout& layout)
{
    const SMemoryOperation& operation = Operation();
    m_access.registerCount = registerCount;

    const uint32_t parameterSources = layout.addressSources + layout.dataSources;
    // Optional sources follow the address and the data: stride, surface index, then header. The
    // header must stay last, because lowering fetches it with LastSource.
    TARN_TRY(AllocateOperands({.sources = parameterSources + operation.IsScaled() + HasSurfaceIndexSource() + HeaderFromSource(),
                               .flagSources = HasPredicatedSend(),
                               .destinations = 1u + ReturnsData() + UsesSplitPayload()},
                              1));

    // Typed messages have eight lanes.
    const uint32_t parameterSize = operation.IsTyped() ? 1 : registerCount;
    for (SIROperand& source : Sources().first(parameterSources + (operation.IsScaled() && !operation.IsLoad())))
        source.SetRegisterCount(parameterSize);
    if (operation.IsWide())
        Source(0).SetRegisterCount(2 * parameterSize);
    if (operation.addressing == MEMORY_ADDRESSING::TYPED_MARKED)
    {
        for (uint32_t index = operation.coordinates; index < layout.addressSources; ++index)
            SetSourceImmediate(index, 0);
    }

    if (ReturnsData())
        Destination(0).SetRegisterCount(layout.responseParameters * parameterSize);
    // At sixteen lanes with two registers per parameter, a store of three channels with one
    // address parameter and a header takes 1 + (1 + 3) * 2 = 9 registers.
    Destination(GetPayloadDestinationIndex()).SetRegisterCount(HasMessageHeader() + layout.payloadParameters * parameterSize);
    // The second part starts out empty: the first one is sized for the whole payload.
    if (UsesSplitPayload())
        LastDestination().SetRegisterCount(0);
    return ErrorCode::Ok();
}

ErrorCode CIRSimdMemoryInstruction::AdaptToExecutionWidth(uint32_t width)
{
    if (width > 8 && ScalesWithWidth())
        m_access.registerCount = 2;
    return ErrorCode::Ok();
}

bool CIRSimdMemoryInstruction::HasMessageHeader() const
{
    // Helper and discarded pixels may read, but must not change memory: the header masks them out.
    return !HasWideAddress() && (Operation().IsTyped() || (IsPixelStage() && !Operation().IsLoad()) || HasHeaderSource());
}

uint32_t CIRSimdMemoryInstruction::GetPayloadPartRegister(uint32_t part) const
{
    const uint32_t index = ReturnsData() + part;
    if (part > 1 || index >= GetDestinationCount() || (part == 1 && !Destination(index).IsPresent()))
        return g_cNoPayloadRegister;
    return Destination(index).Register();
}

// Maps a payload register back to the source register that belongs there. Gives nothing for the
// header, for padding, or for a source that is an immediate or a scalar, as these have no matching
// register per lane group.
std::optional<SSourceRegister> CIRSimdMemoryInstruction::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    const uint32_t firstPart = ReturnsData();
    // Offsets into the second part continue where the first part ends.
    if (UsesSplitPayload() && destination == firstPart + 1)
        offset += Destination(firstPart).RegisterCount();
    else if (destination != firstPart)
        return std::nullopt;

    const uint32_t headerSize = HasMessageHeader(), parameterSize = m_access.registerCount;
    if (offset < headerSize || parameterSize == 0)
        return std::nullopt;
    offset -= headerSize;

    const SMemoryOperation& operation = Operation();
    // With a header, two registers per parameter and one address parameter from one source, offset
    // 4 becomes 3 after the header: parameter 1, register 1, which is the second register of the
    // first data source.
    const uint32_t parameter = offset / parameterSize, addressParameters = operation.GetAddressParameterCount();
    SSourceRegister tied = {parameter, offset % parameterSize};
    if (parameter >= addressParameters)
    {
        if (operation.IsLoad())
            return std::nullopt;
        tied.source = operation.GetAddressSourceCount() + parameter - addressParameters;
    }
    else if (operation.IsWide())
    {
        // A 64-bit address is one source that spans several parameters, so the offset is already
        // the register within it.
        tied = {0, offset};
    }
    else if (operation.addressing == MEMORY_ADDRESSING::TYPED_EXTRA && parameter >= operation.coordinates)
    {
        // Zeros lie between the coordinates and the extra parameter.
        if (parameter != addressParameters - 1)
            return std::nullopt;
        tied.source = operation.coordinates;
    }

    if (tied.source >= GetSourceCount() || Source(tied.source).IsImmediate() || Source(tied.source).IsScalar())
        return std::nullopt;
    return tied;
}

LANE_GROUP CIRSimdMemoryInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    const bool isPayload = IsDedicatedDestination(destination);
    if (IsNoMask() || (isPayload && m_isSingleChannel))
        return LANE_GROUP::ALL;

    if (isPayload && UsesSplitPayload() && destination == GetDestinationCount() - 1)
        part += Destination(destination - 1).RegisterCount();
    // The header belongs to no lane group. The decrement also makes `part` count from the first
    // register after it.
    if (isPayload && HasMessageHeader() && part-- == 0)
        return LANE_GROUP::ALL;

    const LANE_GROUP lanes = LanesOfMessageRegister(Width(), ChannelGroup(), false, part);
    const bool holdsAddresses = isPayload && HasWideAddress() && part < 2 * m_access.registerCount;
    // A register holds four 64-bit addresses, half as many lanes as for 32-bit data. At width 8 in
    // channel group 1, address register 1 gives eighth 2 * 1 + 1 % 2 = 3.
    return holdsAddresses && lanes != LANE_GROUP::ALL ? EighthLanes(2 * ChannelGroup() + part % (Width() / 4)) : lanes;
}

ErrorCode CIRSimdMemoryInstruction::PropagateKnownValues(CIRInstructionRef&, const SFoldContext& context)
{
    // A tied source has to sit in the payload's own registers, which an immediate can't do.
    if (GetTiedSourceCount() != 0)
        return ErrorCode::Ok();

    // An immediate can't hold a 64-bit address.
    for (uint32_t index = HasWideAddress(); index < GetSourceCount(); ++index)
    {
        if (!Source(index).IsPresent() || !AcceptsKnownValue(index))
            continue;
        if (const std::optional<SKnownConstant> known = context.constants.FindRegisterConstant(Source(index).Register()))
        {
            ReplaceSourceWithImmediate(index, known->value, &context.chains);
            Source(index).SetSelector(known->selector);
        }
    }
    return ErrorCode::Ok();
}

uint32_t CIRSimdMemoryInstruction::GetAtomicDataIndex() const
{
    // An add has at least one address source in front of its data, so 0 is free to mean that there
    // is no such form.
    return Operation().atomic == DATA_PORT_ATOMIC::ADD ? Operation().GetAddressSourceCount() : 0;
}

uint32_t CIRSimdMemoryInstruction::GetMessageControl(uint32_t channelMask) const
{
    return GetDisabledChannels(channelMask) | (UsesUpperPixelMask() ? g_cTypedUpperLanes : 0);
}

uint32_t CIRSimdMemoryInstruction::GetMessageControlLoomB(uint32_t channelMask) const
{
    // A pixel shader in group 1 or 3 names the upper half, and in group 0 or 2 the lower. Other
    // stages name the lower half in all of groups 0 to 3.
    const bool usesLowerLanes = ChannelGroup() < 4 && !UsesUpperPixelMask();
    // The qualified call bypasses virtual dispatch, so an override of GetMessageControl can return
    // this result without calling itself.
    return CIRSimdMemoryInstruction::GetMessageControl(channelMask) | (usesLowerLanes ? g_cTypedLowerLanes : 0);
}

SHARED_FUNCTION CIRSimdMemoryInstruction::GetMessageTarget() const
{
    return Operation().IsTyped() && !Operation().IsLoad() ? SHARED_FUNCTION::RENDER_PORT : SHARED_FUNCTION::MEMORY_PORT;
}

} // namespace TARN
