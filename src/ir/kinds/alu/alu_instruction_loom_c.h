// The SIMD ALU of LoomC and the newest core: half floats, the steps of the correctly rounded divide and square root, and
// shorter sequences for integer products and indexed reads.
#pragma once

#include "ir/kinds/alu/alu_instruction_loom_b.h"

namespace TARN
{

/// The special accumulators, 0 to 7 or SPECIAL_ACCUMULATOR::NONE, that extend the operands of MAD_MACRO_STEP.
struct SMacroStepSelectors
{
    uint8_t destination = 0;
    uint8_t sources[3] = {};
};

class CIRAluInstructionLoomC : public CIRAluInstructionLoomB
{
public:
    using CIRAluInstructionLoomB::CIRAluInstructionLoomB;

    void SetMacroStepSelectors(SMacroStepSelectors selectors) { m_selectors = selectors; }
    SMacroStepSelectors GetMacroStepSelectors() const { return m_selectors; }

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasSideEffects() const override;
    bool IsPlainInstruction() const override;
    bool AcceptsUniformOperand() const override;
    bool AcceptsScalarSources() const override;

protected:
    ErrorCode EmitUnaryConversion(const CLowering& lower) const override;

private:
    /// Its operands have a part in the special accumulators, which no pass knows of.
    bool IsMacroStep() const;
    ErrorCode EmitSelectorTernary(const CLowering& lower) const;
    ErrorCode EmitCodedFunction(const CLowering& lower, MATH_FUNCTION function) const;

    SMacroStepSelectors m_selectors;
};

} // namespace TARN
