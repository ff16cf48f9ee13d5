/*
 * Fills a message's payload, prepares its descriptor and emits the send. Append advances m_filled,
 * and SecondPayload, which Send calls, takes its length from that count, so the payload must be
 * filled first. EmitIndirectDescriptor stands apart from this state: it folds immediate indices
 * into the constant and leaves the others to instructions.
 */
#include "ir/lowering/message_lowering.h"

#include "native/encoding/data_port_fields.h"

#include <algorithm>

namespace TARN
{

ErrorCode EmitIndirectDescriptor(const CLowering& lower, uint32_t descriptor, SDescriptorIndices indices)
{
    // The sum wraps inside the field, so a carry can't reach the neighbouring bits: in an 8-bit
    // field, 250 + 10 leaves 4. The addend isn't shifted and must already be in position.
    const auto addWithin = [&](SBitField field, uint32_t addend) {
        const uint32_t mask = field.Place(~0u);
        descriptor = (descriptor & ~mask) | (((descriptor & mask) + addend) & mask);
    };
    // Folding an immediate also clears its pointer, so the code below sees only run-time indices.
    if (indices.surface && indices.surface->IsImmediate())
        addWithin(DATA_PORT_FIELD::BINDING_INDEX, std::min(std::exchange(indices.surface, nullptr)->Immediate(), indices.bound));
    if (indices.sampler && indices.sampler->IsImmediate())
        addWithin(NATIVE_FIELD::SAMPLER_INDEX, std::exchange(indices.sampler, nullptr)->Immediate());

    const CNativeEmitter emit = lower.Single();
    const auto element = [&](const SIROperand* source) { return lower.Register(source->Register(), source->Element()); };
    if (!indices.surface)
        return indices.sampler ? emit.Add(AddressRegister(), element(indices.sampler), Imm(descriptor))
                               : emit.Mov(AddressRegister(), Imm(descriptor));

    // The clamp comes before the sampler is added, while the accumulator still holds the surface
    // index alone.
    TARN_TRY(emit.Condition(indices.clamp).Sel(Acc(), element(indices.surface), Imm(indices.bound)));
    if (indices.sampler)
        TARN_TRY(emit.Add(Acc(), Acc(), element(indices.sampler)));
    return emit.Add(AddressRegister(), Acc(), Imm(descriptor));
}

ErrorCode CMessageLowering::MoveToPayload(const CNativeEmitter& emit, uint32_t offset, uint32_t count,
                                          const CNativeOperand& value, NATIVE_TYPE type) const
{
    return m_message->PayloadNeedsCopy(offset, count) ? emit.Mov(Payload(offset).As(type), value) : ErrorCode::Ok();
}

ErrorCode CMessageLowering::Append(const CNativeEmitter& emit, uint32_t count, const CNativeOperand& value, NATIVE_TYPE type)
{
    // The count advances even if no move is needed: with 1 register filled, a count of 2 goes to
    // offset 1 and leaves 3.
    return MoveToPayload(emit, std::exchange(m_filled, m_filled + count), count, value, type);
}

SSecondPayload CMessageLowering::SecondPayload() const
{
    const uint32_t length = m_message->GetPayloadLength(1, m_filled);
    // An empty second part gets register 0 without a lookup, because a part that doesn't exist has
    // no register to map.
    return {length != 0 ? Kernel().MapRegister(m_message->GetPayloadPartRegister(1)) : 0, length};
}

CNativeOperand CMessageLowering::DescriptorOperand(SMessageDescriptor descriptor) const
{
    return m_message->HasIndirectDescriptor() ? AddressRegister() : CNativeOperand(descriptor);
}

ErrorCode CMessageLowering::Send(const CNativeEmitter& emit, SSendTarget target, const CNativeOperand& response,
                                 SMessageDescriptor descriptor, uint32_t bound) const
{
    // This has to precede the send, which reads the address register in place of `descriptor`.
    if (m_message->HasIndirectDescriptor())
        TARN_TRY(m_message->EmitDescriptorAddressSetup(Kernel(), descriptor.bits, bound));
    return emit.Send(target, response, Payload().As(response.Type(), 0), DescriptorOperand(descriptor), SecondPayload());
}

} // namespace TARN
