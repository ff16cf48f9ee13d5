// The SIMD memory accesses of LoomC and LoomD.
#include "ir/kinds/memory/memory_access_generations.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

ErrorCode CIRMemoryAccessInstructionLoomC::Initialize(uint32_t registerCount)
{
    TARN_REQUIRE(HasOwnOpcode());
    if (Operation().action == MEMORY_ACTION::COUNTER)
        return CIRMemoryAccessInstructionLoomA::Initialize(registerCount);
    if (!HasWideAddress())
        return CIRMemoryAccessInstructionLoomB::Initialize(registerCount);

    SMessageLayout layout = GetMessageLayout();
    if (Operation().IsLoad())
        layout.responseParameters = CountChannels();
    return LayOutOperands(registerCount, layout);
}

ErrorCode CIRMemoryAccessInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    return HasOwnOpcode() && HasWideAddress() ? EmitWideAccess(kernel) : CIRMemoryAccessInstructionLoomB::EmitNative(kernel);
}

ErrorCode CIRMemoryAccessInstructionLoomC::EmitWideAccess(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Width() == 8 && !IsSecondHalf());
    CMessageLowering lower(*this, kernel);
    TARN_TRY(AppendAddress(lower, lower.Lanes()));
    TARN_TRY(AppendAtomicData(lower, lower.Lanes(), Operation().GetAtomicOperandCount()));
    TARN_REQUIRE(!HasIndirectDescriptor());

    const CMessageDescriptorEncoder& descriptors = kernel.Descriptors();
    const SMessageDescriptor descriptor =
        Operation().IsLoad()
            ? descriptors.PackDataPortReadDescriptor({lower.MessageLength(), CountChannels()}, GetPortRow(),
                                                     DATA_PORT_READ::WIDE_UNTYPED, GetUntypedControl(GetChannelMask(), 8),
                                                     g_cStatelessBindingIndex)
            : descriptors.PackDataPortWriteDescriptor({lower.MessageLength(), 1}, GetAtomicExtraWord(),
                                                      DATA_PORT_WRITE::WIDE_ATOMIC, GetAtomicControl(Operation().atomic, true),
                                                      g_cStatelessBindingIndex);
    return Send(lower, GetWideSendLanes(lower), GetMessageTarget(), lower.DestinationBase(0).As(GetSendType(8)), descriptor);
}

ErrorCode CIRMemoryAccessInstructionLoomD::Initialize(uint32_t registerCount)
{
    if (HasOwnOpcode() && IsAnyOf(Operation().addressing, MEMORY_ADDRESSING::SCALED, MEMORY_ADDRESSING::TYPED_MARKED))
        return LayOutOperands(registerCount, GetMessageLayout());
    return CIRMemoryAccessInstructionLoomB::Initialize(registerCount);
}

ErrorCode CIRMemoryAccessInstructionLoomD::EmitNative(CNativeKernel& kernel) const
{
    switch (Opcode())
    {
    case IR_OPCODE::LOAD_SHARED_STRUCTURED: return EmitLinearRead(kernel);
    case IR_OPCODE::LOAD_TYPED_MARKED_2D:
    case IR_OPCODE::LOAD_TYPED_MARKED_2D_ARRAY: return EmitCoordinateRead(kernel);
    default: return CIRMemoryAccessInstructionLoomB::EmitNative(kernel);
    }
}

} // namespace TARN
