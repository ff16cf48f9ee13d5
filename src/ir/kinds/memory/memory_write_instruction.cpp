#include "ir/kinds/memory/memory_write_instruction.h"

#include "ir/lowering/message_lowering.h"

namespace TARN
{

using enum IR_OPCODE;

bool CIRMemoryWriteInstructionLoomA::IsSupported() const
{
    // The first generation has no 64-bit addresses, no scaled shared stores, no marked images and no float atomics; later
    // classes add them.
    const SMemoryOperation& operation = Operation();
    return operation.kind == IR_KIND::MEMORY_WRITE && !operation.IsWide() && !operation.IsScaled() &&
           operation.addressing != MEMORY_ADDRESSING::TYPED_MARKED && operation.action != MEMORY_ACTION::FLOAT_ATOMIC;
}

ErrorCode CIRMemoryWriteInstructionLoomA::Initialize(uint32_t registerCount, uint32_t dataCount)
{
    TARN_REQUIRE(IsSupported());
    return LayOutOperands(registerCount, GetMessageLayout(dataCount));
}

IR_TYPE CIRMemoryWriteInstructionLoomA::GetSourceDataType(uint32_t source) const
{
    // Only the plain typed stores type their sources. A store to a marked image pads its coordinates with zeros up to five
    // parameters and has no rule of its own for them, so its sources stay untyped and type inference leaves them alone.
    const SMemoryOperation& operation = Operation();
    if (operation.action != MEMORY_ACTION::STORE ||
        !IsAnyOf(operation.addressing, MEMORY_ADDRESSING::TYPED, MEMORY_ADDRESSING::TYPED_EXTRA))
        return IR_TYPE::UNTYPED;
    if (source < operation.GetAddressSourceCount())
        return IR_TYPE::U32;

    const std::optional<NATIVE_TYPE> type = GetTypedDataType(GetDataType());
    if (!type)
        return IR_TYPE::UNTYPED;
    return type == NATIVE_TYPE::F ? IR_TYPE::F32 : type == NATIVE_TYPE::D ? IR_TYPE::I32 : IR_TYPE::U32;
}

bool CIRMemoryWriteInstructionLoomA::AcceptsKnownValue(uint32_t source) const
{
    return Operation().atomic != DATA_PORT_ATOMIC::ADD || source == GetSourceCount() - 1;
}

ErrorCode CIRMemoryWriteInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(IsSupported() && !HasWideAddress());
    if (Operation().IsAtomic())
        return Operation().IsTyped() ? EmitCoordinateAtomic(kernel) : EmitLinearAtomic(kernel);
    return Operation().IsTyped() ? EmitCoordinateWrite(kernel) : EmitLinearWrite(kernel);
}

ErrorCode CIRMemoryWriteInstructionLoomA::AppendStoredData(CMessageLowering& lower, const CNativeEmitter& lanes,
                                                           NATIVE_TYPE type) const
{
    const uint32_t first = Operation().GetAddressSourceCount();
    const uint32_t dataEnd = GetLastOperandSourceIndex() + 1 - HasSurfaceIndexSource() - Operation().IsScaled();
    TARN_REQUIRE(std::has_single_bit((GetChannelMask() & g_cAllChannels) + 1) && first + CountChannels() <= dataEnd);
    return AppendSources(lower, lanes, first, CountChannels(), type);
}

ErrorCode CIRMemoryWriteInstructionLoomA::EmitLinearWrite(CNativeKernel& kernel) const
{
    CMessageLowering lower(*this, kernel);
    uint32_t control = 0;
    CNativeEmitter send = lower.Lanes();
    TARN_TRY(PrepareUntypedSend(lower, control, send));

    if (HasMessageHeader())
        TARN_TRY(AppendHeader(lower, true));
    TARN_TRY(AppendAddress(lower, lower.Lanes()));
    TARN_TRY(AppendStoredData(lower, lower.Lanes()));

    SResolvedBinding binding;
    TARN_TRY(ResolveWritableBinding(kernel, binding));
    CNativeOperand descriptor;
    TARN_TRY(PrepareWriteDescriptor(lower, DATA_PORT_WRITE::UNTYPED, control, 0, binding, descriptor));
    return Send(lower, send, GetMessageTarget(), Null().As(GetSendType(Width())), descriptor);
}

ErrorCode CIRMemoryWriteInstructionLoomA::EmitLinearAtomic(CNativeKernel& kernel) const
{
    CMessageLowering lower(*this, kernel);
    TARN_REQUIRE(IsSingleChannel() || lower.IsSimd8Or16());
    const uint32_t width = IsSingleChannel() ? 8 : Width();
    const CNativeEmitter lanes = lower.Lanes().Width(width);

    if (HasMessageHeader())
        TARN_TRY(AppendHeader(lower, !IsSingleChannel()));
    TARN_TRY(AppendAddress(lower, lanes));
    TARN_TRY(AppendAtomicData(lower, lanes, Operation().GetAtomicOperandCount()));

    SResolvedBinding binding;
    TARN_TRY(ResolveWritableBinding(kernel, binding));
    const DATA_PORT_WRITE message =
        Operation().action == MEMORY_ACTION::FLOAT_ATOMIC ? DATA_PORT_WRITE::FLOAT_ATOMIC : DATA_PORT_WRITE::UNTYPED_ATOMIC;
    CNativeOperand descriptor;
    TARN_TRY(
        PrepareWriteDescriptor(lower, message, GetAtomicControl(Operation().atomic, false, width == 8), 0, binding, descriptor));
    const CNativeEmitter send = GetAtomicSend(lower, lanes);
    return Send(lower, send, GetMessageTarget(), Null().As(GetSendType(width)), descriptor);
}

ErrorCode CIRMemoryWriteInstructionLoomA::AppendCoordinateHeader(CMessageLowering& lower) const
{
    if (!lower.Has(WORKAROUND::TYPED_WRITE_PER_LANE))
        return AppendHeader(lower, IsPixelStage() && !IsSingleChannel());
    lower.SkipPayload(1);
    return ErrorCode::Ok();
}

/// Under the workaround the message goes out eight times, with a header that enables one lane each time.
ErrorCode CIRMemoryWriteInstructionLoomA::SendCoordinateMessage(const CMessageLowering& lower, const CNativeEmitter& send,
                                                                const CNativeOperand& descriptor) const
{
    const CNativeOperand response = Null().As(GetSendType(8));
    if (!lower.Has(WORKAROUND::TYPED_WRITE_PER_LANE))
        return Send(lower, send, GetMessageTarget(), response, descriptor);

    const CNativeEmitter whole = lower.Emit().NoMask();
    for (uint32_t lane = 0; lane < 8; ++lane)
    {
        const uint32_t pixel = 1u << (UsesUpperPixelMask() ? 8 + lane : lane);
        if (!IsPixelStage())
            TARN_TRY(EmitHeaderLanes(lower, pixel));
        else if (LastSource().IsImmediate())
            TARN_TRY(whole.Mov(lower.Payload(), Imm(LastSource().Immediate() & pixel)));
        else
            TARN_TRY(whole.And(lower.Payload(), lower.Plain(LastSource()), Imm(pixel)));
        TARN_TRY(Send(lower, send, GetMessageTarget(), response, descriptor));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRMemoryWriteInstructionLoomA::EmitCoordinateWrite(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Width() <= 8);
    CMessageLowering lower(*this, kernel);
    const CNativeEmitter lanes = lower.Lanes().Width(8);
    TARN_TRY(AppendCoordinateHeader(lower));
    TARN_TRY(AppendAddress(lower, lanes));
    const std::optional<NATIVE_TYPE> type = GetTypedDataType(GetDataType());
    TARN_REQUIRE(type.has_value());
    TARN_TRY(AppendStoredData(lower, lanes, *type));

    SResolvedBinding binding;
    TARN_TRY(ResolveMessageBinding(kernel, binding));
    CNativeOperand descriptor;
    TARN_TRY(PrepareWriteDescriptor(lower, DATA_PORT_WRITE::TYPED, GetMessageControl(GetChannelMask()), 0, binding, descriptor));
    return SendCoordinateMessage(lower, lanes.Conditional(GetAlternateSendFlag()), descriptor);
}

ErrorCode CIRMemoryWriteInstructionLoomA::EmitCoordinateAtomic(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Width() <= 8);
    CMessageLowering lower(*this, kernel);
    const CNativeEmitter lanes = lower.Lanes().Width(8);
    TARN_TRY(AppendCoordinateHeader(lower));
    TARN_TRY(AppendAddress(lower, lanes));
    TARN_TRY(AppendAtomicData(lower, lanes, Operation().GetAtomicOperandCount()));

    SResolvedBinding binding;
    TARN_TRY(ResolveIndexedBinding(kernel, binding));
    const uint32_t control = GetAtomicControl(Operation().atomic, false, UsesUpperPixelMask() && !IsNoMask());
    CNativeOperand descriptor;
    TARN_TRY(PrepareWriteDescriptor(lower, DATA_PORT_WRITE::TYPED_ATOMIC, control, 0, binding, descriptor));
    return SendCoordinateMessage(lower, IsSingleChannel() ? lower.Single() : lanes, descriptor);
}

} // namespace TARN
