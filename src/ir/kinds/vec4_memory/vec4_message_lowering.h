// Filling and sending the payload of a vec4 memory message. Each register holds one vector for each of two vertices.
#pragma once

#include "ir/lowering/lowering.h"
#include "ir/message_instruction.h"

namespace TARN
{

class CVec4MessageLowering : public CLowering
{
public:
    static constexpr uint32_t X = 0x1, Y = 0x2, XY = X | Y;

    CVec4MessageLowering(const CIRMessageInstruction& message, CNativeKernel& kernel)
        : CLowering(message, kernel), m_message(&message)
    {
    }

    /// The width and the no-mask flag of the instruction, in channel group 0.
    CNativeEmitter Vectors() const { return Vec4Lanes().Quarter(0); }

    /// Whole native registers, even where an IR register is half of one.
    CNativeOperand Payload(uint32_t offset = 0) const
    {
        return Grf(Kernel().MapRegister(m_message->GetPayloadBaseRegister()) + offset);
    }

    /// Moves a source to some channels of a payload register.
    ErrorCode Move(const CNativeEmitter& emit, uint32_t offset, uint32_t channels, uint32_t source,
                   NATIVE_TYPE type = NATIVE_TYPE::UD) const
    {
        return emit.Mov(Payload(offset).As(type).Mask(channels), Vec4Source(source, type).Scalar(Width() == 4));
    }

    /// Lets an instruction with an indirect descriptor set it up, then sends the payload, which takes the type of `response`.
    ErrorCode Send(const CNativeEmitter& emit, SSendTarget target, const CNativeOperand& response, SMessageDescriptor descriptor,
                   uint32_t bound = 0) const
    {
        const bool isIndirect = m_message->HasIndirectDescriptor();
        if (isIndirect)
            TARN_TRY(m_message->EmitDescriptorAddressSetup(Kernel(), descriptor.bits, bound));
        return emit.Send(target, response, Payload().As(response.Type()),
                         isIndirect ? AddressRegister() : CNativeOperand(descriptor));
    }

private:
    const CIRMessageInstruction* m_message;
};

} // namespace TARN
