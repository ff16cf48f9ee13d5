// The layer of the vec4 ALU that all its classes share: rounding, the math unit, inverse trigonometry, minimum and maximum, and
// the three-source float operations.
#pragma once

#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"

namespace TARN
{

class CIRVec4AluInstructionCommon : public CIRVec4AluInstruction
{
public:
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool AcceptsScalarSources() const override;
    bool AllowsWriteMaskReduction(uint32_t destination, bool includesDedicated) const override;
    bool IsDedicatedDestination(uint32_t destination) const override;
    bool UsesMathUnit() const override { return IsVec4MathOpcode(Opcode()); }

protected:
    using CIRVec4AluInstruction::CIRVec4AluInstruction;

    /// A class that leaves this out can't lower the opcodes of the math unit.
    virtual ErrorCode EmitMath(const CVec4Lowering&) const { return TARN_FAIL("no math function on this generation"); }

private:
    ErrorCode EmitThreeSource(const CVec4Lowering& lower) const;
    ErrorCode EmitMinMax(const CVec4Lowering& lower) const;
    ErrorCode EmitInverseTrigonometry(const CVec4Lowering& lower) const;
    ErrorCode EmitArcTangent(const CVec4Lowering& lower) const;
    ErrorCode EmitArcSineOrCosine(const CVec4Lowering& lower) const;
};

} // namespace TARN
