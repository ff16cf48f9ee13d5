/*
 * Lowers vec4 memory accesses to messages, choosing between counter update, read and atomic by the
 * operation of the opcode. The reads share one path: the address goes into the payload, the
 * binding is resolved, and EmitReadSend packs both into a descriptor and sends it. The counter
 * update builds its own message and then works out a value for each vertex from the single reply.
 * The LoomC class adds the extended opcodes and leaves the others to its base.
 */
#include "ir/kinds/vec4_memory/vec4_memory_access_instruction.h"

#include "compiler/target/stage_binding_info.h"
#include "ir/kinds/vec4_memory/vec4_memory_classes.h"
#include "ir/kinds/vec4_memory/vec4_message_lowering.h"

namespace TARN
{

bool CIRVec4MemoryAccessInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    // The cast below is valid only once the kinds match.
    if (other.Kind() != Kind())
        return false;
    const auto& access = static_cast<const CIRVec4MemoryAccessInstruction&>(other);
    return m_access == access.m_access && m_accessesCounter == access.m_accessesCounter &&
           Operation().IsTyped() == access.Operation().IsTyped() && IsPlainInstruction() == access.IsPlainInstruction();
}

ErrorCode CIRVec4MemoryAccessInstruction::EmitMessage(const CVec4MessageLowering& lower) const
{
    // The counter has to be tested first, since whatever is neither a counter update nor a load is
    // lowered as an atomic.
    if (Operation().action == MEMORY_ACTION::URB_COUNTER)
        return EmitCounterUpdate(lower);
    if (Operation().IsLoad())
        return Operation().IsTyped() ? EmitTypedRead(lower) : EmitUntypedRead(lower);
    return Operation().IsTyped() ? EmitTypedAtomic(lower) : EmitUntypedAtomic(lower);
}

ErrorCode CIRVec4MemoryAccessInstruction::EmitReadSend(const CVec4MessageLowering& lower, uint32_t length, DATA_PORT_READ message,
                                                       uint32_t control, SResolvedBinding binding) const
{
    // The meaning of `control` depends on the message: the untyped reads pass the disabled
    // channels in it, the typed read passes 0.
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackDataPortReadDescriptor(
        {length, 1, HasMessageHeader()}, DATA_PORT::SURFACE, message, control, binding.index);
    return lower.Send(lower.Vectors(), DATA_PORT::SURFACE, lower.DestinationBase(0), descriptor, binding.bound);
}

ErrorCode CIRVec4MemoryAccessInstruction::EmitUntypedRead(const CVec4MessageLowering& lower) const
{
    uint32_t length;
    // This also sets the length that the descriptor needs, so it has to come before the send.
    TARN_TRY(EmitUntypedAddress(lower, length));

    const CNativeKernel& kernel = lower.Kernel();
    SResolvedBinding binding;
    TARN_TRY(ResolveBindingTableIndex(kernel, GetResourceKind(), binding));
    // For a UAV outside D3D12 the surface offset replaces the bound. It is derived from the
    // binding, which therefore has to be resolved first.
    if (GetResourceKind() == IL_REGISTER_TYPE::UAV && kernel.GetTarget().GetClient() != CLIENT::D3D12)
        binding.bound = GetResourceSurfaceOffset(kernel, binding);
    return EmitReadSend(lower, length, DATA_PORT_READ::UNTYPED, GetDisabledChannels(Destination(0).WriteMask()), binding);
}

ErrorCode CIRVec4MemoryAccessInstruction::EmitTypedRead(const CVec4MessageLowering& lower) const
{
    TARN_TRY(EmitCoordinates(lower, Width()));
    TARN_REQUIRE(GetResourceKind() == IL_REGISTER_TYPE::UAV);
    SResolvedBinding binding;
    TARN_TRY(ResolveMessageBinding(lower.Kernel(), binding));
    // The payload is always two registers here, and the write mask plays no part in the control.
    return EmitReadSend(lower, 2, DATA_PORT_READ::TYPED, 0, binding);
}

ErrorCode CIRVec4MemoryAccessInstruction::ResolveUrbCounter(CNativeKernel& kernel, uint32_t& offset) const
{
    TARN_REQUIRE(GetResourceKind() == IL_REGISTER_TYPE::UAV);
    // Without a stage layout the range index itself is the counter's offset. With one, the offset
    // counts from the first counter binding, so a view bound two places after that gets 2.
    offset = GetResourceRangeIndex();
    if (kernel.GetBindingInfo().HasStageLayout())
    {
        SResolvedBinding binding;
        TARN_TRY(ResolveViewBinding(kernel, binding));
        offset = binding.index - g_cFirstUrbCounterBinding;
    }
    if (m_accessesCounter)
        kernel.MarkSurfaceUsed(GetResourceRangeIndex());
    return ErrorCode::Ok();
}

/// One message steps the counter for both vertices. An increment yields the old value and a decrement the new one.
ErrorCode CIRVec4MemoryAccessInstruction::EmitCounterUpdate(const CVec4MessageLowering& lower) const
{
    constexpr uint32_t computeCounterHandle = 508, stepDword = 2, secondVertex = 4;

    TARN_REQUIRE(IsAnyOf(Width(), 4u, 8u));
    uint32_t offset;
    TARN_TRY(ResolveUrbCounter(lower.Kernel(), offset));

    const bool hasTwoVertices = Width() == 8, decrements = Opcode() == IR_OPCODE::VEC4_COUNTER_DECREMENT_URB;
    const int32_t step = decrements ? -1 : 1;
    const CNativeEmitter single = lower.Single(), whole = lower.Emit().NoMask();
    const CNativeOperand header = lower.Payload(), total = header.D(stepDword), steps = lower.Payload(1).D();
    const CNativeOperand result = lower.DestinationBase(0).D();

    TARN_TRY(single.Align16().Mov(header, Imm(m_stage == SHADER_TYPE::COMPUTE ? computeCounterHandle : 0)));
    if (hasTwoVertices)
    {
        // Only the vertices that are enabled count.
        TARN_TRY(whole.Mov(steps, Imm(0u)));
        // This move is masked and the clearing above isn't, so a disabled vertex adds 0 to the
        // total. An increment with both vertices enabled gives 1 + 1 = 2, and with one enabled 1.
        TARN_TRY(lower.Vec4Lanes().NoMask(false).Mov(steps, Imm(static_cast<uint32_t>(step))));
        TARN_TRY(single.Add(total, steps, steps.Element(secondVertex)));
    }
    else if (decrements)
    {
        // A single increment needs no operand, because its message adds 1 by itself; a decrement
        // has to send -1.
        TARN_TRY(single.Mov(total, Imm(step)));
    }

    const URB_ATOMIC operation = hasTwoVertices || decrements ? URB_ATOMIC::ADD : URB_ATOMIC::INCREMENT;
    TARN_TRY(whole.Align16().Send(SHARED_FUNCTION::URB, result.UD(), header,
                                  whole.Descriptors().PackUrbOperationDescriptor({1, 1}, operation, offset, false)));

    // The second vertex sees the counter after the step of the first, if that took one.
    if (hasTwoVertices)
        TARN_TRY(single.Add(steps, total, Imm(-step)));
    // The reply is the old value. Take a counter of 10 that both vertices decrement: the total is
    // -2, the first step is taken off it to leave -1, and the first vertex gets 10 - 1 = 9.
    if (decrements)
        TARN_TRY(single.Add(result, result, Imm(step)));
    // Builds on the first vertex's final value, so it has to come last: 9 - 1 = 8 in that example.
    // For two increments it is 10 + 1 = 11, and if only the second vertex is enabled, 10 + 0 = 10.
    return hasTwoVertices ? single.Add(result.Element(secondVertex), result, steps) : ErrorCode::Ok();
}

ErrorCode CIRVec4MemoryAccessInstructionLoomC::EmitMessage(const CVec4MessageLowering& lower) const
{
    if (!IsExtendedOpcode())
        return CIRVec4MemoryAccessInstruction::EmitMessage(lower);
    if (Operation().IsAtomic())
        return EmitWideAtomic(lower);

    TARN_TRY(EmitWideAddress(lower));
    // The message goes to the fixed stateless binding, which leaves no place for a run-time
    // surface index.
    TARN_REQUIRE(!HasIndirectDescriptor());
    return EmitReadSend(lower, 1, DATA_PORT_READ::WIDE_UNTYPED, GetDisabledChannels(Destination(0).WriteMask()),
                        {g_cStatelessBindingIndex});
}

ErrorCode CreateVec4MemoryAccessInstruction(CRefPtr<CIRVec4MemoryAccessInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                            const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                            bool hasDynamicIndex, SHADER_TYPE stage, bool hasHeaderSource)
{
    using Classes = SVec4MemoryClasses<CIRVec4MemoryAccessInstruction, CIRVec4MemoryAccessInstructionLoomC>;
    return Initialized(made, Classes::New(pool, platform, opcode, width, hasDynamicIndex, stage, hasHeaderSource), registerCount);
}

} // namespace TARN
