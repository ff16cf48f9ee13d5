/*
 * Lowers stores and atomics with a 64-bit address to a send without a header, and hands other
 * writes to the LoomB class. IsSupported and EmitNative test the same condition and must change
 * together, or an accepted opcode would reach the wrong lowering.
 */
#include "ir/kinds/memory/memory_write_generations.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

bool CIRMemoryWriteInstructionLoomC::IsSupported() const
{
    return (HasOwnOpcode() && HasWideAddress()) || CIRMemoryWriteInstructionLoomB::IsSupported();
}

ErrorCode CIRMemoryWriteInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    return HasOwnOpcode() && HasWideAddress() ? EmitWideWrite(kernel) : CIRMemoryWriteInstructionLoomB::EmitNative(kernel);
}

ErrorCode CIRMemoryWriteInstructionLoomC::EmitWideWrite(CNativeKernel& kernel) const
{
    TARN_REQUIRE((Width() == 8 || IsSingleChannel()) && !IsSecondHalf());
    CMessageLowering lower(*this, kernel);
    const CNativeEmitter lanes = lower.Lanes().Width(8);
    const bool isAtomic = Operation().IsAtomic();

    // Address first, then data, and both before the descriptor is packed, which takes its length
    // from the payload filled so far.
    TARN_TRY(AppendAddress(lower, lanes));
    if (isAtomic)
        TARN_TRY(AppendAtomicData(lower, lanes, Operation().GetAtomicOperandCount()));
    else
        TARN_TRY(AppendStoredData(lower, lanes.NoMask(false)));
    // The descriptor below is passed as it is, with a fixed binding, so a run-time index into a
    // UAV would be lost.
    TARN_REQUIRE(!HasIndirectDescriptor() || GetResourceKind() != IL_REGISTER_TYPE::UAV);

    const SMessageDescriptor descriptor = kernel.Descriptors().PackDataPortWriteDescriptor(
        {lower.MessageLength(), 0}, GetAtomicExtraWord(), isAtomic ? DATA_PORT_WRITE::WIDE_ATOMIC : DATA_PORT_WRITE::WIDE_UNTYPED,
        isAtomic ? GetAtomicControl(Operation().atomic, false) : GetUntypedControl(GetChannelMask(), 8),
        g_cStatelessBindingIndex);
    return Send(lower, GetWideSendLanes(lower).Conditional(GetAlternateSendFlag()), GetMessageTarget(), Null().As(GetSendType(8)),
                descriptor);
}

} // namespace TARN
