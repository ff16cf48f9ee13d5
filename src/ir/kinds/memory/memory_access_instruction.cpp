/*
 * Lays out, compares and lowers the SIMD loads, counters and atomics that return data. EmitNative
 * picks one of four paths, by load or atomic and by typed or untyped. A path builds its payload in
 * the order header, address, data, then resolves the binding, packs a descriptor and sends.
 * Initialize has to come first, because the emitters read the operands it allocates. Later
 * generations reuse these paths and change them through virtual getters for the port, the counter
 * message and the counter operands, so a change here reaches them too.
 */
#include "ir/kinds/memory/memory_access_instruction.h"

#include "compiler/target/stage_binding_info.h"
#include "ir/lowering/message_lowering.h"
#include "ir/opcode_set.h"
#include "ir/opcode_table.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The reads and returning atomics of the first generation: later classes add 64-bit addresses, scaled shared reads, marked
/// images, lane bytes and the counters kept in the URB.
bool IsLoomAOperation(const SMemoryOperation& operation)
{
    // Both Initialize and EmitNative check this, so a later class has to take its own operations
    // out before it delegates to LoomA, or the call fails.
    return operation.kind == IR_KIND::MEMORY_ACCESS && !operation.IsWide() && !operation.IsScaled() &&
           operation.addressing != MEMORY_ADDRESSING::TYPED_MARKED &&
           !IsAnyOf(operation.action, MEMORY_ACTION::LANE_BYTES, MEMORY_ACTION::URB_COUNTER, MEMORY_ACTION::FLOAT_ATOMIC);
}

} // namespace

ErrorCode CIRMemoryAccessInstructionLoomA::Initialize(uint32_t registerCount)
{
    TARN_REQUIRE(IsLoomAOperation(Operation()));

    SMessageLayout layout = GetMessageLayout();
    if (Operation().IsCounter())
    {
        // An increment has two operands, which gives one address source, one data source and two
        // payload parameters. A decrement has one operand, which gives one address, no data and
        // one parameter. The std::min keeps the subtraction below from wrapping when the count is
        // zero.
        layout.addressSources = std::min(GetCounterOperandCount(), 1u);
        layout.dataSources = GetCounterOperandCount() - layout.addressSources;
        layout.payloadParameters = Opcode() == COUNTER_INCREMENT ? 2 : 1;
    }
    return LayOutOperands(registerCount, layout);
}

bool CIRMemoryAccessInstructionLoomA::IsPlainInstruction() const
{
    return Operation().IsLoad() && IsLoomAOperation(Operation());
}

bool CIRMemoryAccessInstructionLoomA::IsDedicatedDestination(uint32_t destination) const
{
    // Destination 0 is the response and does not qualify. CMP_UPDATE_LANE_BYTES is left out as a
    // whole because its destinations hold the widened and masked bytes it computes with, not a
    // response and a payload.
    return destination != 0 && Opcode() != CMP_UPDATE_LANE_BYTES;
}

bool CIRMemoryAccessInstructionLoomA::HasSameAttributes(const CIRInstruction& other) const
{
    // The kind has to be tested before the cast: the constructor gives every object of this class
    // family the kind MEMORY_ACCESS, and another kind may be an unrelated class.
    if (other.Kind() != Kind())
        return false;
    const auto& access = static_cast<const CIRMemoryAccessInstructionLoomA&>(other);
    return m_access.channelMask == access.m_access.channelMask && HasSameAttributesBesidesChannels(access);
}

bool CIRMemoryAccessInstructionLoomA::HasSameAttributesBesidesChannels(const CIRMemoryAccessInstructionLoomA& other) const
{
    // The copy takes over this instruction's channel mask, so the comparison of the whole struct
    // below ignores the channels and still covers its other fields. Loads of x and of y from the
    // same place match here, but not in HasSameAttributes.
    SSurfaceAccess access = other.m_access;
    access.channelMask = m_access.channelMask;
    return m_access == access && Operation().IsTyped() == other.Operation().IsTyped() &&
           Operation().IsLoad() == other.Operation().IsLoad() && IsSingleChannel() == other.IsSingleChannel() &&
           GetAlternateSendFlag() == other.GetAlternateSendFlag() && m_accessesCounter == other.m_accessesCounter &&
           m_waitsForResponse == other.m_waitsForResponse;
}

std::optional<SSourceRegister> CIRMemoryAccessInstructionLoomA::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    // The address of this one is sent from the first register of the result.
    if (Opcode() == LOAD_LANE_BYTES && destination == 0 && offset == 0 && !Source(0).IsImmediate() && !Source(0).IsScalar())
        return SSourceRegister{0, 0};
    if (Opcode() == COUNTER_INCREMENT || IsAnyOf(Operation().action, MEMORY_ACTION::URB_COUNTER, MEMORY_ACTION::LANE_BYTES))
        return std::nullopt;
    return CIRSimdMemoryInstruction::FindTiedSource(destination, offset);
}

bool CIRMemoryAccessInstructionLoomA::AcceptsKnownValue(uint32_t source) const
{
    // The header of a counter may be sent where it lies.
    const bool isCounterHeader = Operation().IsCounter() && HeaderFromSource() && source == GetSourceCount() - 1;
    return !HasOpcodeTrait(Opcode(), SIROpcodeRow::SENDS_FROM_OWN_REGISTERS) && !isCounterHeader;
}

uint32_t CIRMemoryAccessInstructionLoomA::GetAtomicDataIndex() const
{
    // Source 0 of an increment is the address, so its data comes from source 1. Where a generation
    // reports no counter operands there is no such source, and the general rule applies.
    return Opcode() == COUNTER_INCREMENT && GetCounterOperandCount() != 0 ? 1 : CIRSimdMemoryInstruction::GetAtomicDataIndex();
}

uint32_t CIRMemoryAccessInstructionLoomA::GetCounterOperandCount() const
{
    return Opcode() == COUNTER_INCREMENT ? 2 : Opcode() == COUNTER_DECREMENT ? 1 : 0;
}

DATA_PORT_WRITE CIRMemoryAccessInstructionLoomA::GetAtomicMessageIndex() const
{
    return DATA_PORT_WRITE::UNTYPED_ATOMIC;
}

ErrorCode CIRMemoryAccessInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    // Checked again here because a later class reaches this method through the default case of its
    // own switch.
    TARN_REQUIRE(IsLoomAOperation(Operation()));
    if (Operation().IsLoad())
        return Operation().IsTyped() ? EmitCoordinateRead(kernel) : EmitLinearRead(kernel);
    return Operation().IsTyped() ? EmitCoordinateAtomicReturn(kernel) : EmitLinearAtomicReturn(kernel);
}

/// Where 16 lanes take two messages, the second has to find its lanes in the low byte of the mask.
ErrorCode CIRMemoryAccessInstructionLoomA::EmitHeaderShift(const CMessageLowering& lower) const
{
    if (!lower.Has(WORKAROUND::SPLIT_SIMD16_MEMORY_MESSAGES) || !IsOddChannelGroup())
        return ErrorCode::Ok();
    const CNativeOperand header = lower.Register(GetPayloadBaseRegister());
    // A mask of 0xA500 becomes 0x00A5, which puts lanes 8 to 15 where the message looks for lanes
    // 0 to 7. NoMask makes the shift run whichever lanes are enabled.
    return lower.Emit().NoMask().Shr(header, header.Scalar(Operation().IsLoad() && LastSource().IsScalar()), Imm(8u));
}

ErrorCode CIRMemoryAccessInstructionLoomA::EmitResponseWait(const CMessageLowering& lower) const
{
    // The read of the response register causes the stall, since the register is still owed by the
    // send. The null destination means that no value changes.
    return m_waitsForResponse ? lower.Emit().Width(Width()).NoMask().Mov(Null(), lower.DestinationBase(0)) : ErrorCode::Ok();
}

ErrorCode CIRMemoryAccessInstructionLoomA::EmitLinearRead(CNativeKernel& kernel) const
{
    CMessageLowering lower(*this, kernel);
    uint32_t control = 0;
    CNativeEmitter send = lower.Lanes();
    // Fills in both the message control and the emitter for the send, so it has to precede the
    // descriptor and the send that use them.
    TARN_TRY(PrepareUntypedSend(lower, control, send));

    if (HasMessageHeader())
    {
        TARN_TRY(AppendHeader(lower, true));
        // The shift writes to the payload register itself. A header that is sent from where it
        // lies has no copy there to change.
        if (PayloadNeedsCopy(0, 1))
            TARN_TRY(EmitHeaderShift(lower));
    }
    TARN_TRY(AppendAddress(lower, lower.Lanes()));

    SResolvedBinding binding;
    TARN_TRY(ResolveIndexedBinding(kernel, binding));
    CNativeOperand descriptor;
    // A register holds eight 32-bit lanes, so three channels at width 16 take 3 * 16 / 8 = 6
    // response registers, and at width 8 they take 3.
    TARN_TRY(PrepareReadDescriptor(lower, GetPortRow(), DATA_PORT_READ::UNTYPED, control, CountChannels() * Width() / 8, binding,
                                   descriptor));
    TARN_TRY(Send(lower, send, GetPortRow(), lower.DestinationBase(0).As(GetSendType(Width())), descriptor));
    return EmitResponseWait(lower);
}

ErrorCode CIRMemoryAccessInstructionLoomA::EmitCoordinateRead(CNativeKernel& kernel) const
{
    // Typed messages handle at most eight lanes, so a wider read has to be split before it gets
    // here. The message is always built eight lanes wide, which makes the response one register
    // per channel.
    TARN_REQUIRE(Width() <= 8);
    CMessageLowering lower(*this, kernel);
    const CNativeEmitter lanes = lower.Lanes().Width(8);
    TARN_TRY(AppendHeader(lower, IsPixelStage()));
    TARN_TRY(AppendAddress(lower, lanes));

    SResolvedBinding binding;
    TARN_TRY(ResolveMessageBinding(kernel, binding));
    CNativeOperand descriptor;
    TARN_TRY(PrepareReadDescriptor(lower, GetPortRow(), DATA_PORT_READ::TYPED, GetMessageControl(GetChannelMask()),
                                   CountChannels(), binding, descriptor));
    TARN_TRY(Send(lower, lanes.Conditional(GetAlternateSendFlag()), GetPortRow(), lower.DestinationBase(0), descriptor));
    return EmitResponseWait(lower);
}

/// Every lane that sends changes memory, so an atomic keeps the mask unless it is the one for the whole thread.
CNativeEmitter CIRMemoryAccessInstructionLoomA::GetAtomicLanes(const CMessageLowering& lower) const
{
    // A single-channel or typed atomic goes out as an eight-lane message whatever Width() says,
    // while an untyped one at width 16 keeps 16. EmitLinearAtomicReturn reads the width back from
    // this emitter, so header, descriptor and response follow the choice made here.
    return lower.Lanes().Width(IsSingleChannel() || Operation().IsTyped() ? 8 : Width()).NoMask(IsNoMask() && IsSingleChannel());
}

/// Without a counter message the hidden counter of a view is the first word of a surface of its own, which the binding
/// layout places in its counter range at the view's offset in the view range. Without such a layout it stays the view's.
SResolvedBinding CIRMemoryAccessInstructionLoomA::CounterBinding(const CNativeKernel& kernel, SResolvedBinding view)
{
    const SStageBindingInfo& info = kernel.GetBindingInfo();
    if (!info.HasStageLayout())
        return view;
    const SStageBindingTableLayout& layout = info.stageLayout;
    // With views 8 to 15 and four counters from binding 40, view 10 maps to 40 + 2 = 42, while
    // view 13 has offset 5 and stays as it is. The lower bound is tested first so that the
    // subtraction cannot go below zero.
    if (view.index < layout.views.first || view.index > layout.views.last ||
        view.index - layout.views.first >= layout.viewCounters.Count())
        return view;
    return {layout.viewCounters.first + (view.index - layout.views.first), 0};
}

ErrorCode CIRMemoryAccessInstructionLoomA::EmitLinearAtomicReturn(CNativeKernel& kernel) const
{
    CMessageLowering lower(*this, kernel);
    // A generation with a counter message returns COUNTER_ATOMIC here, which drops address and
    // data from the payload. On LoomA a counter stays an untyped atomic on memory and needs both
    // checks below.
    const DATA_PORT_WRITE message = m_accessesCounter ? GetAtomicMessageIndex() : DATA_PORT_WRITE::UNTYPED_ATOMIC;
    const bool hasAddress = message != DATA_PORT_WRITE::COUNTER_ATOMIC;
    TARN_REQUIRE(IsSingleChannel() || lower.IsSimd8Or16());
    TARN_REQUIRE(!hasAddress || !Operation().IsCounter() || GetCounterOperandCount() != 0);

    const CNativeEmitter lanes = GetAtomicLanes(lower);
    const uint32_t width = lanes.Controls().width;
    if (HasMessageHeader())
    {
        TARN_TRY(AppendHeader(lower, !IsSingleChannel() && (IsPixelStage() || hasAddress), width));
        TARN_TRY(EmitHeaderShift(lower));
    }
    if (hasAddress)
        TARN_TRY(AppendAddress(lower, lanes));
    // One lane steps the counter for all of them.
    const bool addsLaneCount = Opcode() == COUNTER_INCREMENT && IsSingleChannel();
    TARN_TRY(AppendAtomicData(lower, lanes, addsLaneCount ? 1 : Operation().GetAtomicOperandCount()));

    SResolvedBinding binding;
    TARN_TRY(ResolveWritableBinding(kernel, binding));
    // Only a counter reached by address needs the separate surface. A counter message keeps the
    // binding of the view.
    if (m_accessesCounter && hasAddress)
        binding = CounterBinding(kernel, binding);
    // The operation has to match the data appended above: a thread-wide increment becomes an ADD
    // with one operand, because a single increment message would step the counter by one for the
    // whole thread.
    const uint32_t control = GetAtomicControl(addsLaneCount ? DATA_PORT_ATOMIC::ADD : Operation().atomic, true, width == 8);
    CNativeOperand descriptor;
    // The response takes one register for eight lanes and two for sixteen.
    TARN_TRY(PrepareWriteDescriptor(lower, message, control, width / 8, binding, descriptor));

    const CNativeEmitter send = GetAtomicSend(lower, lanes);
    const CNativeOperand response = lower.DestinationBase(0).As(GetSendType(width));
    // A counter message is nothing but its header, which a pixel shader has ready.
    if (!hasAddress && IsPixelStage())
        return send.Send(GetMessageTarget(), response, lower.Base(LastSource()).As(response.Type()), descriptor);
    return Send(lower, send, GetMessageTarget(), response, descriptor);
}

ErrorCode CIRMemoryAccessInstructionLoomA::EmitCoordinateAtomicReturn(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Width() <= 8);
    CMessageLowering lower(*this, kernel);
    const CNativeEmitter lanes = GetAtomicLanes(lower);
    TARN_TRY(AppendHeader(lower, IsPixelStage() && !IsSingleChannel()));
    TARN_TRY(AppendAddress(lower, lanes));
    TARN_TRY(AppendAtomicData(lower, lanes, Operation().GetAtomicOperandCount()));

    SResolvedBinding binding;
    TARN_TRY(ResolveIndexedBinding(kernel, binding));
    const uint32_t control = GetAtomicControl(Operation().atomic, true, UsesUpperPixelMask() && !IsSingleChannel());
    CNativeOperand descriptor;
    // One response register is enough, as a typed atomic returns one value for each of at most
    // eight lanes.
    TARN_TRY(PrepareWriteDescriptor(lower, DATA_PORT_WRITE::TYPED_ATOMIC, control, 1, binding, descriptor));
    const CNativeEmitter send = GetAtomicSend(lower, lanes);
    return Send(lower, send, GetMessageTarget(), lower.DestinationBase(0).As(GetSendType(8)), descriptor);
}

} // namespace TARN
