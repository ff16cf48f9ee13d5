// The layer that all generations of the SIMD ALU share, the 64-bit classes included: math opcodes, minimum and maximum, and
// three-source instructions in halves of eight lanes.
#pragma once

#include "ir/kinds/alu/alu_instruction.h"

namespace TARN
{

class CLowering;

class CIRAluInstructionCommon : public CIRAluInstruction
{
public:
    CIRAluInstructionCommon(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width, bool isPredicated)
        : CIRAluInstruction(pool, platform, opcode, width, isPredicated)
    {
    }

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const override;
    bool UsesMathUnit() const override { return IsMathOpcode(Opcode()); }
    bool AcceptsScalarSources() const override { return !UsesMathUnit() && CIRAluInstruction::AcceptsScalarSources(); }

protected:
    ErrorCode EmitThreeSourceOperation(CNativeKernel& kernel, NATIVE_OPCODE opcode) const override;
    uint32_t GetElementSubregister() const override;

    /// One float instruction from sources 0 to 2, for the lanes of `piece`.
    ErrorCode EmitThreeSourceWord(const CLowering& piece, NATIVE_OPCODE opcode) const;

private:
    ErrorCode EmitMinMax(CNativeKernel& kernel, CONDITIONAL_MODIFIER condition) const;
};

} // namespace TARN
