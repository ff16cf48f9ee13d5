// The vec4 ALU from LoomC on, whose multiplier takes 16 bits of source 1 at a time and which has a half-float type.
#pragma once

#include "ir/kinds/vec4_alu/vec4_alu_instruction_loom_a.h"

namespace TARN
{

class CIRVec4AluInstructionLoomC : public CIRVec4AluInstructionLoomA
{
public:
    using CIRVec4AluInstructionLoomA::CIRVec4AluInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    /// Whether a half-float conversion has to keep channels of its destination that its code may overwrite.
    bool NeedsOldDestinationValue() const;
    bool NeedsSeparateOperands(const PLATFORM_STR& platform) const override;
    bool IsDedicatedDestination(uint32_t destination) const override;

private:
    ErrorCode EmitWideMultiply(const CVec4Lowering& lower) const;
    ErrorCode EmitIntegerMultiplyAdd(const CVec4Lowering& lower) const;
    ErrorCode EmitHalfConversion(const CVec4Lowering& lower) const;
    ErrorCode EmitHalfConversionByRegion(const CVec4Lowering& lower) const;
};

} // namespace TARN
