/*
 * Adds to the LoomA paths what LoomB sends differently: counters made of a header alone, counters
 * kept in the URB, and a read, compare and write of one byte per lane. Counters and lane-byte
 * loads use the response register as their payload, so the operand layout in Initialize and the
 * register choice in GetPayloadPartRegister have to agree. The byte update takes two instructions:
 * LOAD_LANE_BYTES yields an address register and a register of bytes, and CMP_UPDATE_LANE_BYTES
 * edits the bytes and sends both back. Other opcodes fall through to LoomA.
 */
#include "compiler/target/stage_binding_info.h"
#include "ir/kinds/memory/memory_access_generations.h"
#include "ir/lowering/data_port_operands.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The register of lane bytes travels as channel x of an eight-lane untyped message.
constexpr uint32_t g_cLaneBytesControl = GetUntypedControl(0x1, 8);

} // namespace

ErrorCode CIRMemoryAccessInstructionLoomB::Initialize(uint32_t registerCount)
{
    // Set ahead of the switch so that the opcodes that return early have it too.
    m_access.registerCount = registerCount;
    switch (Opcode())
    {
    case COUNTER_INCREMENT:
    case COUNTER_DECREMENT:
        // The bool counts as 0 or 1: a pixel shader passes its header as the one source, other
        // stages have none. There is no payload destination, since the message is sent from
        // destination 0.
        TARN_TRY(AllocateOperands({.sources = IsPixelStage(), .destinations = 1}, 1));
        Destination(0).SetRegisterCount(registerCount);
        return ErrorCode::Ok();

    case COUNTER_INCREMENT_URB:
    case COUNTER_DECREMENT_URB:
        // A pixel shader has three sources and other stages two. Destination 1 is the one-register
        // payload in which EmitUrbCounterAdd builds its header.
        TARN_TRY(AllocateOperands({.sources = 2u + IsPixelStage(), .destinations = 2}, 1));
        Source(0).SetRegisterCount(registerCount);
        Destination(0).SetRegisterCount(registerCount);
        return ErrorCode::Ok();

    case LOAD_LANE_BYTES:
        TARN_TRY(AllocateOperands({.sources = 1, .destinations = 1}, 1));
        // The first register is the address and the second receives the bytes, whatever
        // `registerCount` is.
        Destination(0).SetRegisterCount(2);
        return ErrorCode::Ok();

    case CMP_UPDATE_LANE_BYTES:
        // The destinations hold the widened bytes, the masked bytes and the masked reference, in
        // that order. At width 16 each needs two registers, as a byte grows to 32 bits per lane.
        // Source 0 is the register pair from LOAD_LANE_BYTES.
        TARN_TRY(AllocateOperands({.sources = 3, .destinations = 3, .flagDestinations = 1}, 1));
        Source(0).SetRegisterCount(2);
        for (SIROperand& destination : Destinations())
            destination.SetRegisterCount(registerCount);
        return ErrorCode::Ok();

    default: return CIRMemoryAccessInstructionLoomA::Initialize(registerCount);
    }
}

bool CIRMemoryAccessInstructionLoomB::HeaderFromSource() const
{
    // URB counters have an action of their own, so they follow the general rule and not this one.
    return Operation().action == MEMORY_ACTION::COUNTER || CIRSimdMemoryInstruction::HeaderFromSource();
}

uint32_t CIRMemoryAccessInstructionLoomB::GetPayloadPartRegister(uint32_t part) const
{
    // These are sent from the registers that receive the response.
    if (Operation().action != MEMORY_ACTION::COUNTER && Opcode() != LOAD_LANE_BYTES)
        return CIRSimdMemoryInstruction::GetPayloadPartRegister(part);
    // A part with no destination behind it reports the sentinel, so callers have to test for that
    // before using the number.
    return part < GetDestinationCount() && Destination(part).IsPresent() ? Destination(part).Register() : g_cNoPayloadRegister;
}

bool CIRMemoryAccessInstructionLoomB::PayloadNeedsCopy(uint32_t first, uint32_t count) const
{
    // An access to a hidden counter is sent from where its header lies. The qualified call goes
    // straight to CIRMessageInstruction and passes over an override in a class between.
    return !GetResourceFlag() && CIRMessageInstruction::PayloadNeedsCopy(first, count);
}

DATA_PORT_WRITE CIRMemoryAccessInstructionLoomB::GetAtomicMessageIndex() const
{
    return DATA_PORT_WRITE::COUNTER_ATOMIC;
}

bool CIRMemoryAccessInstructionLoomB::HasSingleChannelForm() const
{
    // For a URB counter the resource flag alone decides this, whatever the general rule says.
    if (Operation().action == MEMORY_ACTION::URB_COUNTER)
        return GetResourceFlag();
    return CIRSimdMemoryInstruction::HasSingleChannelForm();
}

ErrorCode CIRMemoryAccessInstructionLoomB::EmitNative(CNativeKernel& kernel) const
{
    switch (Opcode())
    {
    // These opcodes have to be caught here, as LoomA refuses the URB and lane-byte actions.
    case COUNTER_INCREMENT_URB:
    case COUNTER_DECREMENT_URB: return EmitUrbCounterAdd(kernel);
    case LOAD_LANE_BYTES: return EmitSurfaceQuery(kernel);
    case CMP_UPDATE_LANE_BYTES: return EmitByteCompareUpdate(kernel);
    default: return CIRMemoryAccessInstructionLoomA::EmitNative(kernel);
    }
}

/// Source 0 is a prefix sum, whose last lane holds the step of the whole thread.
ErrorCode CIRMemoryAccessInstructionLoomB::EmitUrbCounterAdd(CNativeKernel& kernel) const
{
    TARN_REQUIRE(IsAnyOf(GetResourceKind(), IL_REGISTER_TYPE::UAV, IL_REGISTER_TYPE::SHARED_MEMORY));
    uint32_t offset = GetResourceIndex();
    if (kernel.GetBindingInfo().HasStageLayout())
    {
        SResolvedBinding binding;
        TARN_TRY(ResolveWritableBinding(kernel, binding));
        // With a stage layout the URB offset counts from the first URB counter binding, so a
        // binding three past that constant gives offset 3. Without one the resource index is the
        // offset.
        offset = binding.index - g_cFirstUrbCounterBinding;
    }
    // The message goes to the URB and names no surface, so the use of the view has to be recorded
    // by hand.
    if (GetResourceKind() == IL_REGISTER_TYPE::UAV && GetResourceFlag())
        kernel.MarkSurfaceUsed(GetResourceIndex());

    const CMessageLowering lower(*this, kernel);
    const bool subtracts = Opcode() == COUNTER_DECREMENT_URB;
    const SIROperand& sums = Source(0);
    // A decrement adds the negated step: an immediate 4 becomes 0u - 4 = 0xFFFFFFFC, and adding
    // that wraps around to a subtraction. A step in a register gets a negate modifier on the
    // operand instead.
    const CNativeOperand step = sums.IsImmediate() ? Imm(subtracts ? 0u - sums.Immediate() : sums.Immediate(), NATIVE_TYPE::D)
                                                   : PrefixSumTotal(lower, sums, NATIVE_TYPE::D).Negate(subtracts);
    const CNativeOperand header = lower.Payload();
    // The header is cleared before the step goes into its dword 2, since the other order could
    // wipe the step.
    TARN_TRY(lower.Single().Mov(header, Imm(0u)));
    TARN_TRY(lower.Single().Mov(header.D(2), step));
    return lower.Emit().NoMask().Send(SHARED_FUNCTION::URB, lower.DestinationBase(0), header,
                                      kernel.Descriptors().PackUrbOperationDescriptor({1, 1}, URB_ATOMIC::ADD, offset, false));
}

/// The result is the address register followed by the bytes, which is the payload that writes them back.
ErrorCode CIRMemoryAccessInstructionLoomB::EmitSurfaceQuery(CNativeKernel& kernel) const
{
    const CMessageLowering lower(*this, kernel);
    const CNativeEmitter emit = lower.Emit().NoMask();
    const CNativeOperand address = lower.DestinationBase(0);
    // The move is left out when the register allocator followed FindTiedSource and the address
    // already lies in the result.
    if (!Source(0).IsRegister(Destination(0).Register()))
        TARN_TRY(emit.Mov(address, lower.Plain(0)));
    // The response lands one register after the address, so the address survives for the write.
    return emit.Conditional().Send(SHARED_FUNCTION::SURFACE_PORT, address + 1, address,
                                   kernel.Descriptors().PackDataPortReadDescriptor({1, 1}, DATA_PORT::SURFACE,
                                                                                   DATA_PORT_READ::UNTYPED, g_cLaneBytesControl,
                                                                                   GetResourceIndex()));
}

/// Sets the flag destination from the masked reference in destination 2 and the masked bytes in destination 1.
ErrorCode CIRMemoryAccessInstructionLoomB::EmitByteComparison(const CMessageLowering& lower) const
{
    // The reference is the left operand: with reference 3 and byte 5, LESS holds and GREATER does
    // not.
    const auto compare = [&](CONDITIONAL_MODIFIER condition) {
        return lower.Emit()
            .Width(Width())
            .Condition(condition, FlagDestination().Register())
            .Cmp(Null(), lower.DestinationBase(2), lower.DestinationBase(1));
    };
    switch (m_comparison)
    {
    // No compare is needed for the two constant results. The full word sets the flag for all 16
    // lanes, which covers width 8 as well.
    case LANE_BYTE_COMPARISON::ALWAYS: return lower.Emit().Width(1).Mov(lower.FlagDestination(), Imm(0xFFFF, NATIVE_TYPE::UW));
    case LANE_BYTE_COMPARISON::NEVER: return lower.Emit().Width(1).Mov(lower.FlagDestination(), Imm(0, NATIVE_TYPE::UW));
    case LANE_BYTE_COMPARISON::LESS: return compare(CONDITIONAL_MODIFIER::LESS);
    case LANE_BYTE_COMPARISON::EQUAL: return compare(CONDITIONAL_MODIFIER::EQUAL);
    case LANE_BYTE_COMPARISON::LESS_EQUAL: return compare(CONDITIONAL_MODIFIER::LESS_EQUAL);
    case LANE_BYTE_COMPARISON::GREATER: return compare(CONDITIONAL_MODIFIER::GREATER);
    case LANE_BYTE_COMPARISON::NOT_EQUAL: return compare(CONDITIONAL_MODIFIER::NOT_EQUAL);
    case LANE_BYTE_COMPARISON::GREATER_EQUAL: return compare(CONDITIONAL_MODIFIER::GREATER_EQUAL);
    }
    return TARN_FAIL("no such comparison");
}

/// Source 0 is the result of LOAD_LANE_BYTES; source 1 holds the reference value and the masks for comparing and writing.
ErrorCode CIRMemoryAccessInstructionLoomB::EmitByteCompareUpdate(CNativeKernel& kernel) const
{
    const CMessageLowering lower(*this, kernel);
    TARN_REQUIRE(lower.IsSimd8Or16() && !Source(0).IsImmediate() && !Source(1).IsImmediate());

    const CNativeOperand bytes = lower.SourceBase(0, 1), values = lower.DestinationBase(0);
    const CNativeOperand parameters = lower.SourceBase(1).Scalar();
    // The masks are always dwords 1 and 2 of the parameter register, while the reference is found
    // through the element of source 1.
    const CNativeOperand reference = parameters.UD(Source(1).Element()), compareMask = parameters.UD(1),
                         writeMask = parameters.UD(2);
    const CNativeEmitter emit = lower.Emit();

    // Widens the bytes to one dword per lane, eight lanes per register: at width 16 the second
    // pass starts at byte 8. Every lane is loaded, so a lane that is not updated still holds its
    // old byte.
    for (uint32_t half = 0; half < Width() / 8; ++half)
        TARN_TRY(emit.NoMask().Mov(values + half, bytes.UB(8 * half)));
    TARN_TRY(emit.Width(Width()).And(lower.DestinationBase(1), values, compareMask));
    TARN_TRY(emit.Width(Width()).And(lower.DestinationBase(2), reference, compareMask));
    TARN_TRY(EmitByteComparison(lower));
    // The second argument inverts the predicate, so by default the lanes whose comparison failed
    // are updated. ALWAYS therefore updates no lane unless SetComparisonInverted(true) was called.
    TARN_TRY(emit.Width(1).Predicate(FlagDestination().Register(), !m_isComparisonInverted).And(values, writeMask, reference));
    // Stride 4 picks the low byte of each dword. There is no NoMask here, so disabled lanes keep
    // the byte that was loaded, which matters because the message below writes the whole register.
    for (uint32_t half = 0; half < Width() / 8; ++half)
        TARN_TRY(emit.Mov(bytes.UB(8 * half), (values + half).UB().Stride(4)));

    // Sends two registers, address and bytes, and expects no response. Both come from source 0, so
    // the bytes had to be packed back into it first.
    return emit.NoMask().Conditional().Send(
        SHARED_FUNCTION::SURFACE_PORT, Null(), lower.SourceBase(0),
        kernel.Descriptors().PackDataPortWriteDescriptor({2, 0}, DATA_PORT::SURFACE, DATA_PORT_WRITE::UNTYPED,
                                                         g_cLaneBytesControl, GetResourceIndex()));
}

} // namespace TARN
