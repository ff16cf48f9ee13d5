// Reads the pixels' four channels from a render target; LoomD only.
//
// Sources 0 and 1 are the header, and source 2, if present, is the sample index. The header is built in the destination.
#pragma once

#include "ir/message_instruction.h"

namespace TARN
{

class CIRRenderTargetReadInstruction : public CIRMessageInstruction
{
public:
    CIRRenderTargetReadInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t renderTargetIndex);

    /// `registerCount` is the size of one channel.
    ErrorCode Initialize(uint32_t registerCount);
    uint32_t GetRenderTargetIndex() const { return m_renderTargetIndex; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode AdaptToExecutionWidth(uint32_t width) override;
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;
    bool UsesConditionalSend() const override { return true; }
    bool HasMessageHeader() const override { return true; }
    uint32_t GetPayloadBaseRegister() const override { return GetDestinationCount() != 0 ? Destination(0).Register() : 0; }

private:
    uint32_t m_renderTargetIndex;
};

ErrorCode CreateRenderTargetReadInstruction(CRefPtr<CIRRenderTargetReadInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                            const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                            uint32_t renderTargetIndex);

} // namespace TARN
