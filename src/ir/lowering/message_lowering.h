// What the message kinds repeat: filling the payload, finding the descriptor at run time, and the send.
//
//     CMessageLowering lower(*this, kernel);
//     if (HasMessageHeader())
//         TARN_TRY(lower.AppendHeader(LastSource()));
//     TARN_TRY(lower.AppendLanes(Source(0)));
//     SResolvedBinding binding;
//     TARN_TRY(ResolveBindingTableIndex(kernel, GetResourceKind(), binding));
//     const SMessageDescriptor descriptor = kernel.Descriptors().Pack...({lower.MessageLength(), ...}, binding.index);
//     return lower.Send(lower.Predicated(), port, lower.DestinationBase(0), descriptor, binding.bound);
#pragma once

#include "ir/lowering/lowering.h"
#include "ir/message_instruction.h"

namespace TARN
{

/// The parts of a descriptor that are added at run time. Either source may be an immediate, or absent.
struct SDescriptorIndices
{
    const SIROperand* surface = nullptr; ///< added to the binding-table index, after clamping
    uint32_t bound = 0;
    const SIROperand* sampler = nullptr; ///< already in the position of the sampler field
    CONDITIONAL_MODIFIER clamp = CONDITIONAL_MODIFIER::LESS;
};

/// Loads the address register with the descriptor and its indices: one move when they are immediates, else a select into the
/// accumulator and one or two additions.
ErrorCode EmitIndirectDescriptor(const CLowering& lower, uint32_t descriptor, SDescriptorIndices indices);

constexpr uint32_t GetStatelessBindingIndex(RENDER_CORE_FAMILY family)
{
    return family >= RENDER_CORE_FAMILY::LOOM_C ? g_cStatelessBindingIndexLoomC : g_cStatelessBindingIndex;
}

/// Also counts the payload registers filled so far.
class CMessageLowering : public CLowering
{
public:
    CMessageLowering(const CIRMessageInstruction& message, CNativeKernel& kernel)
        : CLowering(message, kernel), m_message(&message)
    {
    }

    /// A payload register; the offset counts IR registers.
    CNativeOperand Payload(uint32_t offset = 0) const { return Register(m_message->GetPayloadRegister(offset)); }
    /// Moves `value` to `count` payload registers, unless allocation has put their source there already.
    ErrorCode MoveToPayload(const CNativeEmitter& emit, uint32_t offset, uint32_t count, const CNativeOperand& value,
                            NATIVE_TYPE type = NATIVE_TYPE::UD) const;

    // ---- Filling the payload in order

    uint32_t PayloadOffset() const { return m_filled; }
    void SkipPayload(uint32_t count) { m_filled += count; }
    /// MoveToPayload at the next `count` registers.
    ErrorCode Append(const CNativeEmitter& emit, uint32_t count, const CNativeOperand& value, NATIVE_TYPE type = NATIVE_TYPE::UD);
    /// One whole register, unmasked.
    ErrorCode AppendHeader(const SIROperand& source) { return Append(Emit().NoMask(), 1, Plain(source)); }
    /// One dword for each lane: a register for every eight of them.
    ErrorCode AppendLanes(const SIROperand& source) { return Append(Lanes(), DivideRoundingUp(Width(), 8), Plain(source)); }
    /// How much of what has been filled lies in the first part: the descriptor's message length.
    uint32_t MessageLength() const { return m_message->GetPayloadLength(0, m_filled); }
    SSecondPayload SecondPayload() const;

    // ---- Sending

    /// The descriptor itself, or the address register when the instruction's descriptor is indirect.
    CNativeOperand DescriptorOperand(SMessageDescriptor descriptor) const;
    /// Lets an instruction with an indirect descriptor set it up, then sends the payload, which takes the type of `response`.
    ErrorCode Send(const CNativeEmitter& emit, SSendTarget target, const CNativeOperand& response, SMessageDescriptor descriptor,
                   uint32_t bound = 0) const;

private:
    const CIRMessageInstruction* m_message;
    uint32_t m_filled = 0;
};

} // namespace TARN
