#include "ir/kinds/vec4_memory/vec4_memory_instruction.h"

#include "compiler/target/stage_binding_info.h"
#include "ir/kinds/vec4_memory/vec4_message_lowering.h"

namespace TARN
{

namespace
{

using Channels = CVec4MessageLowering;

/// An atomic has index and offset in one vector; a load or a store has a source for each.
bool HasTwoAddressSources(const SMemoryOperation& operation)
{
    return operation.IsStructured() && !operation.IsAtomic();
}

uint32_t CountDataSources(const SMemoryOperation& operation)
{
    return operation.action == MEMORY_ACTION::STORE ? 1 : operation.GetAtomicOperandCount();
}

} // namespace

bool CIRVec4MemoryInstruction::HasMessageHeader() const
{
    return Operation().IsTyped() || Operation().action == MEMORY_ACTION::COUNTER || (HasHeaderSource() && !IsExtendedOpcode());
}

bool CIRVec4MemoryInstruction::HeaderFromSource() const
{
    const SMemoryOperation& operation = Operation();
    if (operation.IsCounter())
        return operation.action == MEMORY_ACTION::COUNTER;
    if (!HasHeaderSource() || operation.IsWide() || HasTwoAddressSources(operation))
        return false;
    // A typed atomic with a result has the source, although it sends an empty header.
    return !operation.IsTyped() || (operation.IsAtomic() && ReturnsData());
}

uint32_t CIRVec4MemoryInstruction::GetPayloadSize() const
{
    const SMemoryOperation& operation = Operation();
    const uint32_t registerCount = m_access.registerCount;
    if (operation.IsCounter())
        return registerCount + (operation.action == MEMORY_ACTION::URB_COUNTER && Width() == 8);
    return ((operation.IsTyped() || HeaderFromSource()) + 1 + CountDataSources(operation)) * registerCount;
}

ErrorCode CIRVec4MemoryInstruction::Initialize(uint32_t registerCount)
{
    TARN_REQUIRE(IsSupported());
    const SMemoryOperation& operation = Operation();
    m_access.registerCount = registerCount;

    const uint32_t operands = 1 + HasTwoAddressSources(operation) + CountDataSources(operation);
    const uint32_t sources = operation.IsCounter() ? 1 : operands + HasSurfaceIndexSource() + HeaderFromSource();
    TARN_TRY(AllocateOperands({.sources = sources, .flagSources = m_isSendPredicated, .destinations = 1u + ReturnsData()}, 1));

    if (operation.IsWide() && ReturnsData())
    {
        for (SIROperand& source : Sources().first(operands))
            source.SetRegisterCount(registerCount);
    }
    if (HeaderFromSource())
        LastSource().SetRegisterCount(registerCount);
    Destination(0).SetRegisterCount(registerCount);
    LastDestination().SetRegisterCount(GetPayloadSize());
    return ErrorCode::Ok();
}

LANE_GROUP CIRVec4MemoryInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t) const
{
    return IsNoMask() || IsDedicatedDestination(destination) || ChannelGroup() != 0 ? LANE_GROUP::ALL : QuarterLanes(0);
}

ErrorCode CIRVec4MemoryInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(IsSupported() && kernel.GetRenderCoreFamily() != RENDER_CORE_FAMILY::LOOM_A);
    return EmitMessage(CVec4MessageLowering(*this, kernel));
}

ErrorCode CIRVec4MemoryInstruction::EmitUntypedAddress(const CVec4MessageLowering& lower, uint32_t& length) const
{
    length = 0;
    if (HasMessageHeader())
    {
        TARN_REQUIRE(HeaderFromSource());
        const CNativeOperand header =
            lower.Vec4Source(LastSource(), NATIVE_TYPE::UD).Swizzle(g_cIdentitySwizzle).VerticalStride(4);
        TARN_TRY(lower.Vectors().Width(8).NoMask().Mov(lower.Payload(length++), header));
    }
    if (m_accessesCounter && Operation().IsAtomic())
        return ErrorCode::Ok();

    const CNativeEmitter emit = lower.Vectors().NoMask(IsNoMask() || Operation().IsLoad());
    const uint32_t address = length++;
    if (!HasTwoAddressSources(Operation()))
        return lower.Move(emit, address, Operation().IsStructured() ? Channels::XY : Channels::X, 0);
    TARN_TRY(lower.Move(emit, address, Channels::X, 0));
    return lower.Move(emit, address, Channels::Y, 1);
}

ErrorCode CIRVec4MemoryInstruction::EmitCoordinates(const CVec4MessageLowering& lower, uint32_t headerWidth) const
{
    TARN_TRY(lower.Vectors().Width(headerWidth).NoMask().Mov(lower.Payload(0), Imm(0u)));
    TARN_TRY(lower.Vectors().Mov(lower.Payload(1), Imm(0u)));
    return lower.Move(lower.Vectors(), 1, (1u << Operation().coordinates) - 1, 0);
}

ErrorCode CIRVec4MemoryInstruction::EmitWideAddress(const CVec4MessageLowering& lower) const
{
    TARN_REQUIRE(!Source(0).IsImmediate());
    return lower.Move(lower.Vectors().NoMask(IsNoMask() || Operation().IsLoad()), 0, Channels::XY, 0, NATIVE_TYPE::UQ);
}

ErrorCode CIRVec4MemoryInstruction::EmitAtomicData(const CVec4MessageLowering& lower, uint32_t& length) const
{
    const uint32_t operands = Operation().GetAtomicOperandCount();
    for (uint32_t operand = 0; operand < operands; ++operand)
        TARN_TRY(lower.Move(lower.Vectors(), length, Channels::X << operand, 1 + operand));
    length += operands != 0;
    return ErrorCode::Ok();
}

ErrorCode CIRVec4MemoryInstruction::EmitUntypedAtomic(const CVec4MessageLowering& lower) const
{
    uint32_t length;
    TARN_TRY(EmitUntypedAddress(lower, length));
    TARN_TRY(EmitAtomicData(lower, length));

    SResolvedBinding binding;
    TARN_TRY(ResolveViewBinding(lower.Kernel(), binding, m_accessesCounter && lower.Kernel().GetBindingInfo().HasStageLayout()));
    return EmitWriteSend(lower, length,
                         m_accessesCounter ? DATA_PORT_WRITE::COUNTER_ATOMIC_VEC4 : DATA_PORT_WRITE::UNTYPED_ATOMIC_VEC4,
                         GetAtomicControl(Operation().atomic, ReturnsData()), binding);
}

ErrorCode CIRVec4MemoryInstruction::EmitTypedAtomic(const CVec4MessageLowering& lower) const
{
    uint32_t length = 2;
    TARN_TRY(EmitCoordinates(lower, ReturnsData() ? Width() : 8));
    TARN_TRY(EmitAtomicData(lower, length));

    SResolvedBinding binding;
    TARN_TRY(ResolveViewBinding(lower.Kernel(), binding));
    return EmitWriteSend(lower, length, DATA_PORT_WRITE::TYPED_ATOMIC_VEC4, GetAtomicControl(Operation().atomic, ReturnsData()),
                         binding);
}

ErrorCode CIRVec4MemoryInstruction::EmitWideAtomic(const CVec4MessageLowering& lower) const
{
    uint32_t length = 1;
    TARN_TRY(EmitWideAddress(lower));
    TARN_TRY(EmitAtomicData(lower, length));
    TARN_REQUIRE(!HasIndirectDescriptor());
    return EmitWriteSend(lower, length, DATA_PORT_WRITE::WIDE_ATOMIC_VEC4, GetAtomicControl(Operation().atomic, ReturnsData()),
                         {g_cStatelessBindingIndex});
}

ErrorCode CIRVec4MemoryInstruction::ResolveViewBinding(const CNativeKernel& kernel, SResolvedBinding& binding,
                                                       bool dropsBound) const
{
    TARN_REQUIRE(GetResourceKind() == IL_REGISTER_TYPE::UAV);
    return ResolveBindingTableIndex(kernel, IL_REGISTER_TYPE::UAV, binding, dropsBound);
}

ErrorCode CIRVec4MemoryInstruction::EmitWriteSend(const CVec4MessageLowering& lower, uint32_t length, DATA_PORT_WRITE message,
                                                  uint32_t control, SResolvedBinding binding) const
{
    TARN_REQUIRE(length != 0 && FitsPayload(length));
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackDataPortWriteDescriptor(
        {length, ReturnsData(), HasMessageHeader()}, DATA_PORT::SURFACE, message, control, binding.index);
    const CNativeEmitter emit = m_isSendPredicated ? lower.Vectors().Predicate(FlagSource().Register()) : lower.Vectors();
    const CNativeOperand response = ReturnsData() ? lower.DestinationBase(0) : Null();
    return lower.Send(emit, SHARED_FUNCTION::SURFACE_PORT, Operation().IsSigned() ? response.D() : response, descriptor,
                      binding.bound);
}

} // namespace TARN
