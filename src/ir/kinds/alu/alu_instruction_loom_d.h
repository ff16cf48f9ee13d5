// The SIMD ALU of LoomD, whose moves may cross the end of a register at any element.
#pragma once

#include "ir/kinds/alu/alu_instruction_loom_c.h"

namespace TARN
{

class CIRAluInstructionLoomD : public CIRAluInstructionLoomC
{
public:
    using CIRAluInstructionLoomC::CIRAluInstructionLoomC;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }

protected:
    ErrorCode EmitLanePrefixSum(const CLowering& lower, uint32_t workDestination, uint32_t valueDestination) const override;
    ErrorCode EmitConcatenatedWindow(const CLowering& lower) const override;
};

} // namespace TARN
