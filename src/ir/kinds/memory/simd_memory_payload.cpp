// The pieces that every SIMD memory message is lowered from.
#include "ir/kinds/memory/simd_memory_instruction.h"
#include "ir/lowering/data_port_operands.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

using enum NATIVE_TYPE;

ErrorCode CIRSimdMemoryInstruction::EmitHeaderLanes(const CMessageLowering& lower, uint32_t lanes) const
{
    // Writes straight into the payload's first register and doesn't advance the payload, so the
    // caller has to reserve that register. The other dwords of the header are not set here.
    return lower.Single().Mov(lower.Register(GetPayloadBaseRegister(), g_cHeaderLaneMaskDword), Imm(lanes));
}

ErrorCode CIRSimdMemoryInstruction::AppendHeader(CMessageLowering& lower, bool isCopied, uint32_t width) const
{
    // The copied header is the last source, as LayOutOperands placed it; this path needs
    // HeaderFromSource to hold.
    if (isCopied)
        return lower.AppendHeader(LastSource());
    lower.SkipPayload(1);
    // Eight lanes give the mask 0xFF and sixteen give 0xFFFF. The width must stay below 32, the
    // size of the shifted type.
    return EmitHeaderLanes(lower, (1u << width) - 1);
}

ErrorCode CIRSimdMemoryInstruction::AppendSources(CMessageLowering& lower, const CNativeEmitter& lanes, uint32_t first,
                                                  uint32_t count, NATIVE_TYPE type) const
{
    TARN_REQUIRE(first + count <= GetSourceCount());
    // A 32-bit parameter takes one register per eight lanes: one at width 8, two at width 16. The
    // first append that fails ends the loop, and the payload then stays partly filled.
    for (const SIROperand& source : Sources().subspan(first, count))
        TARN_TRY(lower.Append(lanes, lanes.Controls().width / 8, lower.Plain(source, type), type));
    return ErrorCode::Ok();
}

ErrorCode CIRSimdMemoryInstruction::AppendAddress(CMessageLowering& lower, const CNativeEmitter& lanes) const
{
    const SMemoryOperation& operation = Operation();
    if (operation.IsWide())
    {
        // Eight 64-bit addresses fill two registers of four, hence the fixed length and the region
        // of four. A scalar address is spread over the lanes instead.
        TARN_REQUIRE(!Source(0).IsImmediate());
        return lower.Append(lanes, 2, lower.Plain(0, UQ).Region(4, 4, 1).Scalar(Source(0).IsScalar()), UQ);
    }
    // In the other forms each address parameter has a source of its own, so the parameter count
    // can serve as the source count.
    if (operation.addressing != MEMORY_ADDRESSING::TYPED_EXTRA)
        return AppendSources(lower, lanes, 0, operation.GetAddressParameterCount());

    TARN_TRY(AppendSources(lower, lanes, 0, operation.coordinates));
    // The extra parameter has a fixed place at the end of the address. With one coordinate and
    // four address parameters, the coordinate is parameter 0, zeros fill 1 and 2, and the extra
    // source goes to 3. FindTiedSource relies on the same order.
    for (uint32_t padded = operation.coordinates; padded + 1 < operation.GetAddressParameterCount(); ++padded)
        TARN_TRY(lower.Append(lanes, 1, Imm(0u)));
    return AppendSources(lower, lanes, operation.coordinates, 1);
}

ErrorCode CIRSimdMemoryInstruction::AppendAtomicData(CMessageLowering& lower, const CNativeEmitter& lanes, uint32_t count) const
{
    uint32_t first = Operation().GetAddressSourceCount();
    // Atomics without data end here, which also keeps the decrement below from wrapping around.
    if (count == 0)
        return ErrorCode::Ok();
    if (m_isSingleChannel)
    {
        TARN_REQUIRE(first < GetSourceCount());
        // After the rewrite this source holds the prefix sum, whose total is what the single lane
        // has to add. It stands in for the first data operand, and any further ones are appended
        // as usual.
        TARN_TRY(lower.Append(lower.Single(), 1, PrefixSumTotal(lower, Source(first))));
        ++first;
        --count;
    }
    return AppendSources(lower, lanes, first, count);
}

ErrorCode CIRSimdMemoryInstruction::AddScaling(uint32_t& control, CNativeEmitter& send) const
{
    if (!Operation().IsScaled())
        return ErrorCode::Ok();

    const SIROperand &offset = Source(1), &stride = Source(GetStrideSourceIndex());
    // Neither value travels in the payload: the stride becomes part of the control and the offset
    // part of the extended descriptor, so both must be known when the code is emitted.
    TARN_REQUIRE(offset.IsImmediate() && stride.IsImmediate());
    control |= stride.Immediate() << g_cScaledStrideShift;
    send = send.ExtendedDescriptor(offset.Immediate());
    return ErrorCode::Ok();
}

ErrorCode CIRSimdMemoryInstruction::PrepareUntypedSend(const CMessageLowering& lower, uint32_t& control,
                                                       CNativeEmitter& send) const
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    // Overwrites whatever the caller had in `control`. The scaling must come afterwards, because
    // it ORs the stride into these bits.
    control = GetUntypedControl(GetChannelMask(), Width());
    send = send.Conditional(GetAlternateSendFlag());
    return AddScaling(control, send);
}

CNativeEmitter CIRSimdMemoryInstruction::GetAtomicSend(const CMessageLowering& lower, const CNativeEmitter& lanes) const
{
    return (IsSingleChannel() ? lower.Single() : lanes).Conditional(GetAlternateSendFlag());
}

ErrorCode CIRSimdMemoryInstruction::ResolveIndexedBinding(const CNativeKernel& kernel, SResolvedBinding& binding) const
{
    TARN_TRY(ResolveBindingTableIndex(kernel, GetResourceKind(), binding));
    // A RESOURCE keeps the bound that ResolveBindingTableIndex gave it; for the other kinds it is
    // replaced by the offset from the resolved entry.
    if (GetResourceKind() != IL_REGISTER_TYPE::RESOURCE)
        binding.bound = GetResourceSurfaceOffset(kernel, binding);
    return ErrorCode::Ok();
}

ErrorCode CIRSimdMemoryInstruction::ResolveWritableBinding(const CNativeKernel& kernel, SResolvedBinding& binding) const
{
    TARN_REQUIRE(IsAnyOf(GetResourceKind(), IL_REGISTER_TYPE::UAV, IL_REGISTER_TYPE::SHARED_MEMORY));
    return ResolveIndexedBinding(kernel, binding);
}

ErrorCode CIRSimdMemoryInstruction::PrepareReadDescriptor(const CMessageLowering& lower, DATA_PORT port, DATA_PORT_READ message,
                                                          uint32_t control, uint32_t responseLength, SResolvedBinding binding,
                                                          CNativeOperand& operand) const
{
    // The message length is read at this point, so the payload has to be complete: a register
    // appended later would not be counted in the descriptor.
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackDataPortReadDescriptor(
        {lower.MessageLength(), responseLength, HasMessageHeader()}, port, message, control, binding.index);
    return PrepareDescriptor(lower.Kernel(), descriptor, binding.bound, operand);
}

ErrorCode CIRSimdMemoryInstruction::PrepareWriteDescriptor(const CMessageLowering& lower, DATA_PORT_WRITE message,
                                                           uint32_t control, uint32_t responseLength, SResolvedBinding binding,
                                                           CNativeOperand& operand) const
{
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackDataPortWriteDescriptor(
        {lower.MessageLength(), responseLength, HasMessageHeader()}, GetAtomicExtraWord(), message, control, binding.index);
    return PrepareDescriptor(lower.Kernel(), descriptor, binding.bound, operand);
}

ErrorCode CIRSimdMemoryInstruction::PrepareDescriptor(CNativeKernel& kernel, SMessageDescriptor descriptor, uint32_t bound,
                                                      CNativeOperand& operand) const
{
    // Shared memory is a single surface, so there is nothing to index.
    const bool isIndirect = HasIndirectDescriptor() && GetResourceKind() != IL_REGISTER_TYPE::SHARED_MEMORY;
    // A direct descriptor goes into the send as an immediate operand and emits nothing. An
    // indirect one is built in the address register by code emitted here, so the send has to
    // follow before that register is used for anything else.
    operand = isIndirect ? AddressRegister() : CNativeOperand(descriptor);
    return isIndirect ? EmitDescriptorAddressSetup(kernel, descriptor.bits, bound) : ErrorCode::Ok();
}

ErrorCode CIRSimdMemoryInstruction::Send(const CMessageLowering& lower, const CNativeEmitter& emit, SSendTarget target,
                                         const CNativeOperand& response, const CNativeOperand& descriptor) const
{
    // The payload borrows the type of the response, so even a message that returns nothing must
    // pass a null operand with the right type.
    const CNativeOperand payload = lower.Register(GetPayloadBaseRegister()).As(response.Type());
    return emit.Send(target, response, payload, descriptor, lower.SecondPayload());
}

NATIVE_TYPE CIRSimdMemoryInstruction::GetSendType(uint32_t width) const
{
    // Signedness picks D or UD at eight lanes, and W or UW at any other width.
    if (Operation().IsSigned())
        return width == 8 ? D : W;
    return width == 8 ? UD : UW;
}

CNativeEmitter CIRSimdMemoryInstruction::GetWideSendLanes(const CMessageLowering& lower) const
{
    // A single-channel atomic carries the prefix-sum total of all lanes in one slot, so it must go out at one lane: at
    // eight, as a plain send would, every lane would apply the whole thread's total and the memory would take it eight times.
    if (m_isSingleChannel)
        return lower.Single();
    // The branch above drops no live-pixel predicate for an atomic rewritten by
    // PrepareSingleChannelAtomic: in a pixel shader that needs a header source, which a message
    // with a 64-bit address doesn't have.
    return HasPredicatedSend() ? lower.Lanes().Predicate(FlagSource().Register()) : lower.Lanes();
}

} // namespace TARN
