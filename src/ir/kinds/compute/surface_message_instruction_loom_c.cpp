// The messages whose payload is a row of parameter blocks.
#include "ir/kinds/compute/surface_message_instruction.h"
#include "ir/kinds/compute/surface_unit.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cBlockRegisters = 2;
/// A fifth block is always copied.
constexpr uint32_t g_cMaxTiedBlocks = 4;

/// Whether a message also takes, or also returns, the state that lets a query be continued.
enum STREAM_CONTROL : uint8_t
{
    NO_STREAM = 0,
    STREAM_OUT = 1,
    STREAM_IN = 2,
    STREAM_IN_OUT = 3,
};

struct SBlockMessage
{
    IR_OPCODE opcode;
    SSurfaceOperation operation;
    STREAM_CONTROL stream;
    uint8_t surfaces;
    uint8_t blocks;
    uint8_t responseLength;
    // The destinations are larger than the message, so that they divide into whole values.
    uint8_t responseRegisters;
    uint8_t payloadRegisters;
};

constexpr SBlockMessage g_cBlockMessages[] = {
    {SURFACE_MSG_PAIR, g_cSurfaceFirstPass, NO_STREAM, 2, 3, 7, 8, 6},
    {SURFACE_MSG_TRIPLE, g_cSurfaceFirstPass, NO_STREAM, 3, 3, 7, 8, 6},
    {SURFACE_MSG_PAIR_LONG_OUT, g_cSurfaceFirstPass, STREAM_OUT, 2, 3, 9, 12, 6},
    {SURFACE_MSG_TRIPLE_LONG_OUT, g_cSurfaceFirstPass, STREAM_OUT, 3, 3, 11, 12, 6},
    {SURFACE_MSG_PAIR_LONG_IN, g_cSurfaceFirstPass, STREAM_IN, 2, 4, 7, 8, 12},
    {SURFACE_MSG_TRIPLE_LONG_IN, g_cSurfaceFirstPass, STREAM_IN, 3, 5, 7, 8, 12},
    {SURFACE_MSG_PAIR_LONG_IN_OUT, g_cSurfaceFirstPass, STREAM_IN_OUT, 2, 4, 9, 12, 12},
    {SURFACE_MSG_TRIPLE_LONG_IN_OUT, g_cSurfaceFirstPass, STREAM_IN_OUT, 3, 5, 11, 12, 12},
    {SURFACE_MSG_B_PAIR, g_cSurfaceSecondPass, NO_STREAM, 2, 4, 7, 8, 8},
    {SURFACE_MSG_B_TRIPLE, g_cSurfaceSecondPass, NO_STREAM, 3, 4, 7, 8, 8},
    {SURFACE_MSG_C_SINGLE, g_cSurfaceCheck, NO_STREAM, 1, 4, 7, 8, 8},
    {SURFACE_MSG_C_PAIR, g_cSurfaceCheck, NO_STREAM, 2, 4, 7, 8, 8},
    {SURFACE_MSG_C_TRIPLE, g_cSurfaceCheck, NO_STREAM, 3, 4, 7, 8, 8},
};

const SBlockMessage* FindBlockMessage(IR_OPCODE opcode)
{
    for (const SBlockMessage& message : g_cBlockMessages)
    {
        if (message.opcode == opcode)
            return &message;
    }
    return nullptr;
}

} // namespace

ErrorCode CIRSurfaceMessageInstructionLoomC::Initialize(uint32_t registerCount)
{
    const SBlockMessage* message = FindBlockMessage(Opcode());
    if (!message)
        return CIRSurfaceMessageInstructionLoomB::Initialize(registerCount);
    SetMessageLength(message->payloadRegisters);
    return LayOut(message->responseRegisters, message->payloadRegisters, 0, message->blocks, registerCount);
}

ErrorCode CIRSurfaceMessageInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    const SBlockMessage* message = FindBlockMessage(Opcode());
    if (!message)
        return CIRSurfaceMessageInstructionLoomB::EmitNative(kernel);
    const std::optional<uint32_t> bindingIndex = ResolveSurfaces(kernel, message->surfaces);
    TARN_REQUIRE(bindingIndex.has_value());

    CMessageLowering lower(*this, kernel);
    for (uint32_t block = 0; block < message->blocks; ++block)
        TARN_TRY(lower.Append(lower.Emit().Width(16), g_cBlockRegisters, lower.Plain(block)));
    const SMessageDescriptor descriptor =
        kernel.Descriptors().PackIndexedDescriptor({lower.MessageLength(), message->responseLength, true},
                                                   message->operation.messageType, message->stream, 0, 0, *bindingIndex);
    return lower.Send(lower.Emit(), message->operation.unit, lower.DestinationBase(0), descriptor);
}

bool CIRSurfaceMessageInstructionLoomC::HasTiedOperands() const
{
    return FindBlockMessage(Opcode()) || CIRSurfaceMessageInstructionLoomB::HasTiedOperands();
}

std::optional<SSourceRegister> CIRSurfaceMessageInstructionLoomC::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    const SBlockMessage* message = FindBlockMessage(Opcode());
    if (!message)
        return CIRSurfaceMessageInstructionLoomB::FindTiedSource(destination, offset);
    const uint32_t block = offset / g_cBlockRegisters;
    if (destination != 1 || block >= message->blocks || block >= g_cMaxTiedBlocks || Source(block).IsImmediate() ||
        Source(block).IsScalar())
        return std::nullopt;
    return SSourceRegister{block, offset % g_cBlockRegisters};
}

LANE_GROUP CIRSurfaceMessageInstructionLoomC::GetExecutionGroupCode(uint32_t, uint32_t part) const
{
    return FindBlockMessage(Opcode()) && !IsNoMask() ? QuarterLanes(part % 2) : LANE_GROUP::ALL;
}

} // namespace TARN
