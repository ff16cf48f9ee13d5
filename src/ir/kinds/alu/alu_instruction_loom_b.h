// The SIMD ALU from LoomB on, which runs three-source instructions at their full width.
#pragma once

#include "ir/kinds/alu/alu_instruction_loom_a.h"

namespace TARN
{

class CIRAluInstructionLoomB : public CIRAluInstructionLoomA
{
public:
    using CIRAluInstructionLoomA::CIRAluInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const override;

protected:
    ErrorCode EmitThreeSourceOperation(CNativeKernel& kernel, NATIVE_OPCODE opcode) const override;
};

} // namespace TARN
