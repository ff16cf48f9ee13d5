/*
 * Fills in message headers and sends the messages of the data-movement kind. Read and Write pack a
 * descriptor around the current binding index and pass it to SendFrom, with the payload starting
 * at row 0, so its rows must be filled beforehand. The binding is stateless until ResolveBinding
 * runs, which therefore has to precede any access to a bound buffer.
 */
#include "ir/kinds/data_movement/movement_message.h"

namespace TARN
{

ErrorCode CMovementMessage::CopyHeader(const CNativeEmitter& emit) const
{
    // Without a header, row 0 belongs to the offsets, which a copy would overwrite.
    if (HeaderCount() == 0)
        return ErrorCode::Ok();
    // The type makes the lanes cover exactly one register: 8 dwords or 16 words.
    const NATIVE_TYPE type = SLaneMessage{emit.Controls().width}.Type();
    return emit.NoMask().Mov(Header().As(type), SourceBase(0).As(type));
}

// Needs the header copied first, as the thread's bits of the base dword are kept. Address 0x12345
// in DWORDS with offset 3 gives base 0x12000 and (0x345 >> 2) + 3 = 0xD4. `address` must not lie
// in dword 0 or the base dword of the header: both are written before its last read.
ErrorCode CMovementMessage::SetMessageHeaderAddress(const CNativeOperand& address, uint32_t offset, HEADER_OFFSET_UNIT unit) const
{
    // What the thread's bits of the base dword would hold becomes the offset.
    constexpr uint32_t withinBlock = g_cHeaderThreadBits.Place(~0u);
    const CNativeEmitter emit = Single();
    const CNativeOperand base = Header().UD(g_cHeaderBaseAddressDword);
    const CNativeOperand temporary = Header().UD(0);

    TARN_TRY(emit.And(base.D(), base, OffsetImm(withinBlock)));
    TARN_TRY(emit.And(temporary.D(), address, OffsetImm(~withinBlock)));
    TARN_TRY(emit.Or(base, base, temporary));
    TARN_TRY(emit.And(temporary.D(), address, OffsetImm(withinBlock)));
    TARN_TRY(emit.Shr(temporary.D(), temporary, OffsetImm(static_cast<uint32_t>(unit))));
    return emit.Add(Header().D(g_cHeaderOffsetDword), temporary, OffsetImm(offset));
}

ErrorCode CMovementMessage::ResolveBinding()
{
    // The binding is set even if the lookup fails, so a caller must stop on an error.
    return m_instruction.ResolveBindingTableIndex(Kernel(), m_instruction.GetResourceKind(), m_binding.emplace());
}

uint32_t CMovementMessage::BindingIndex() const
{
    return m_binding ? m_binding->index : GetStatelessBindingIndex(Kernel().GetRenderCoreFamily());
}

SMessageShape CMovementMessage::Shape(uint32_t rows, uint32_t responseRows) const
{
    return {m_instruction.GetPayloadLength(0, rows), responseRows, m_instruction.HasMessageHeader()};
}

ErrorCode CMovementMessage::SendFrom(const CNativeEmitter& emit, SSendTarget target, const CNativeOperand& response,
                                     const CNativeOperand& payload, SMessageDescriptor descriptor)
{
    const bool isIndirect = m_binding && m_instruction.HasIndirectDescriptor();
    // Messages that repeat a descriptor skip the setup. Only loads made here are recorded, so
    // nothing else may change the address register between such sends.
    if (isIndirect && m_loadedDescriptor != descriptor)
    {
        TARN_TRY(m_instruction.EmitDescriptorAddressSetup(Kernel(), descriptor.bits, m_binding->bound));
        m_loadedDescriptor = descriptor;
    }
    return emit.Send(target, response, payload.As(response.Type()), isIndirect ? AddressRegister() : CNativeOperand(descriptor));
}

ErrorCode CMovementMessage::Read(const CNativeEmitter& emit, const CNativeOperand& response, SMessageShape shape,
                                 DATA_PORT_READ operation, uint32_t control)
{
    const DATA_PORT port = m_instruction.GetDataPortMessageClass(Kernel());
    return SendFrom(emit, port, response, Header(),
                    Kernel().Descriptors().PackDataPortReadDescriptor(shape, port, operation, control, BindingIndex()));
}

ErrorCode CMovementMessage::Write(const CNativeEmitter& emit, NATIVE_TYPE type, uint32_t rows, DATA_PORT_WRITE operation,
                                  uint32_t control)
{
    const SMessageDescriptor descriptor = Kernel().Descriptors().PackDataPortWriteDescriptor(
        Shape(rows, 0), m_instruction.GetDataPortFamily(), operation, control, BindingIndex());
    // A write has no response; the null operand only carries the type, which SendFrom also gives
    // the payload.
    return SendFrom(emit, m_instruction.GetSharedFunctionId(), Null().As(type), Header(), descriptor);
}

} // namespace TARN
