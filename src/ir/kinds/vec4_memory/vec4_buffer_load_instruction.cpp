/*
 * Lowers a vec4 read of a raw or structured buffer to one data port message. The addresses are
 * gathered in the payload first, then the binding is resolved and packed into the descriptor, and
 * the send comes last because it needs all of these. With a run-time surface index, the last
 * source supplies the surface for the descriptor setup.
 */
#include "ir/kinds/vec4_memory/vec4_buffer_load_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/vec4_memory/vec4_message_lowering.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

uint32_t CIRVec4BufferLoadInstruction::GetAddressCount() const
{
    return Opcode() == IR_OPCODE::VEC4_LOAD_BUFFER_RAW ? 1 : Opcode() == IR_OPCODE::VEC4_LOAD_BUFFER_STRUCTURED ? 2 : 0;
}

ErrorCode CIRVec4BufferLoadInstruction::Initialize(uint32_t registerCount)
{
    TARN_REQUIRE(GetAddressCount() != 0);
    // A structured load with a run-time surface index has 2 + 1 = 3 sources. The surface index
    // comes after the addresses, where EmitDescriptorAddressSetup expects it.
    TARN_TRY(AllocateOperands({.sources = GetAddressCount() + m_hasSurfaceSource, .destinations = 2}, 1));
    Destination(0).SetRegisterCount(registerCount);
    Destination(1).SetRegisterCount((1 + GetAddressCount()) * registerCount);
    SetMessageLength(GetSourceCount());
    return ErrorCode::Ok();
}

bool CIRVec4BufferLoadInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    const CIRMessageInstruction* load = other.AsMessage();
    return load && load->GetResourceIndex() == m_resourceIndex && load->GetResourceRangeIndex() == m_rangeIndex;
}

LANE_GROUP CIRVec4BufferLoadInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t) const
{
    return IsNoMask() || IsDedicatedDestination(destination) ? LANE_GROUP::ALL : QuarterLanes(0);
}

ErrorCode CIRVec4BufferLoadInstruction::EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor,
                                                                   uint32_t bound) const
{
    return EmitIndirectDescriptor(
        CLowering(*this, kernel), descriptor,
        {.surface = m_hasSurfaceSource ? &LastSource() : nullptr, .bound = bound, .clamp = CONDITIONAL_MODIFIER::LESS_EQUAL});
}

ErrorCode CIRVec4BufferLoadInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(GetAddressCount() != 0);
    const CVec4MessageLowering lower(*this, kernel);
    // Source 0 goes to channel x of the payload and source 1, if there is one, to y. The moves
    // ignore the execution mask, unlike the send.
    for (uint32_t index = 0; index < GetAddressCount(); ++index)
        TARN_TRY(lower.Move(lower.Vectors().NoMask(), 0, CVec4MessageLowering::X << index, index));

    SResolvedBinding binding;
    TARN_TRY(ResolveBindingTableIndex(kernel, IL_REGISTER_TYPE::RESOURCE, binding));
    // The descriptor and the send have to name the same port, so it is chosen once for both.
    const DATA_PORT port = kernel.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A ? DATA_PORT::MEMORY : DATA_PORT::SURFACE;
    // The message names the channels to leave out, so a write mask of xy disables z and w.
    const SMessageDescriptor descriptor = kernel.Descriptors().PackDataPortReadDescriptor(
        {1, 1}, port, DATA_PORT_READ::UNTYPED, GetDisabledChannels(Destination(0).WriteMask()), binding.index);
    // The send is masked even if the instruction isn't, so lanes that are switched off keep what
    // the result register held.
    return lower.Send(lower.Vectors().NoMask(false), port, lower.DestinationBase(0), descriptor, binding.bound);
}

ErrorCode CreateVec4BufferLoadInstruction(CRefPtr<CIRVec4BufferLoadInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                          uint32_t width, uint32_t registerCount, bool hasSurfaceSource)
{
    return Initialized(made, NewInstruction<CIRVec4BufferLoadInstruction>(pool, opcode, width, hasSurfaceSource), registerCount);
}

} // namespace TARN
