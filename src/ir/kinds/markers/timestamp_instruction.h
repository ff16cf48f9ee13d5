// Reads the timestamp register as a vector of four channels, under a swizzle and the destination's write mask.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CIRTimestampInstruction final : public CIRInstruction
{
public:
    CIRTimestampInstruction(CObjectPool& pool, uint32_t width)
        : CIRInstruction(pool, IR_KIND::TIMESTAMP, width, IR_OPCODE::READ_TIMESTAMP)
    {
    }
    ErrorCode Initialize(uint32_t registerCount);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    void SetSwizzle(uint8_t swizzle) { m_swizzle = swizzle; }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool ReadsArchitectureRegister() const override { return Opcode() == IR_OPCODE::READ_TIMESTAMP; }
    bool AcceptsDestinationWriteMask(uint32_t, bool) const override { return true; }

private:
    uint8_t m_swizzle = g_cIdentitySwizzle;
};

ErrorCode CreateTimestampInstruction(CRefPtr<CIRTimestampInstruction>& made, CObjectPool& pool, uint32_t width,
                                     uint32_t registerCount);

} // namespace TARN
