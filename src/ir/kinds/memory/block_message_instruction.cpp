#include "ir/kinds/memory/block_message_instruction.h"

#include "ir/known_constants.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

bool CIRBlockMessageInstructionLoomA::IsWrite() const
{
    // The three block writes, by how they address.
    return IsAnyOf(Opcode(), STORE_BLOCK, STORE_BLOCK_RECT, STORE_BLOCK_ADDR64);
}

ErrorCode CIRBlockMessageInstructionLoomA::Initialize(uint32_t registersPerValue, uint32_t dataRegisters)
{
    // The block messages of the first generation; later classes add the others.
    TARN_REQUIRE(IsAnyOf(Opcode(), LOAD_BLOCK, LOAD_BLOCK_RECT, STORE_BLOCK, STORE_BLOCK_RECT));
    return LayOutOperands(registersPerValue, dataRegisters);
}

ErrorCode CIRBlockMessageInstructionLoomA::LayOutOperands(uint32_t registersPerValue, uint32_t dataRegisters)
{
    constexpr uint32_t largestBlock = 4;

    m_registersPerValue = registersPerValue;
    TARN_REQUIRE(dataRegisters < UINT8_MAX);
    TARN_REQUIRE(!IsWrite() || (registersPerValue != 0 && dataRegisters % registersPerValue == 0));

    const uint32_t values = IsWrite() ? dataRegisters / registersPerValue : 0;
    TARN_TRY(AllocateOperands(
        {.sources = (IsRectangle() ? FIRST_RECTANGLE_VALUE : FIRST_LINEAR_VALUE) + values, .destinations = IsWrite() ? 1u : 2u},
        registersPerValue));
    Source(IsRectangle() ? RECTANGLE_TEMPLATE : LINEAR_TEMPLATE).SetRegisterCount(1);

    if (IsWrite())
        SetMessageLength(1 + (IsRectangle() ? dataRegisters : std::min(dataRegisters, largestBlock)));
    else
        SetMessageLength(1);
    Destination(0).SetRegisterCount(dataRegisters);
    LastDestination().SetRegisterCount(MessageLength());
    return ErrorCode::Ok();
}

bool CIRBlockMessageInstructionLoomA::IsDedicatedDestination(uint32_t destination) const
{
    return MessageLength() != 0 && destination == GetDestinationCount() - 1;
}

LANE_GROUP CIRBlockMessageInstructionLoomA::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    if (IsNoMask() || (IsDedicatedDestination(destination) && part-- == 0))
        return LANE_GROUP::ALL;

    return LanesOfMessageRegister(Width(), ChannelGroup(), Destination(destination).IsPacked(), part);
}

ErrorCode CIRBlockMessageInstructionLoomA::PropagateKnownValues(CIRInstructionRef&, const SFoldContext& context)
{
    const uint32_t index = Opcode() == LOAD_BLOCK ? SURFACE : OFFSET;
    // Only the linear block messages are handled here.
    if (!IsAnyOf(Opcode(), LOAD_BLOCK, STORE_BLOCK) || Source(index).IsImmediate())
        return ErrorCode::Ok();
    if (const std::optional<uint32_t> value = FindCommonMoveSource(context.chains, index))
        ReplaceSourceWithImmediate(index, *value, &context.chains);
    return ErrorCode::Ok();
}

DATA_PORT CIRBlockMessageInstructionLoomA::GetPortSelector() const
{
    if (Opcode() != LOAD_BLOCK_RECT)
        return DATA_PORT::MEMORY;
    return m_usesSamplerPort ? DATA_PORT::SAMPLER : DATA_PORT::RENDER;
}

SHARED_FUNCTION CIRBlockMessageInstructionLoomA::GetWriteTargetCode() const
{
    return Opcode() == STORE_BLOCK_RECT ? SHARED_FUNCTION::RENDER_PORT : SHARED_FUNCTION::MEMORY_PORT;
}

} // namespace TARN
