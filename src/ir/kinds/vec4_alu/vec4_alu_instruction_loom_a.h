// The vec4 ALU of LoomA and LoomB: half floats, bit operations, carries, and the math unit.
#pragma once

#include "ir/kinds/vec4_alu/vec4_alu_instruction_common.h"

namespace TARN
{

class CIRVec4AluInstructionLoomA : public CIRVec4AluInstructionCommon
{
public:
    CIRVec4AluInstructionLoomA(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                               bool isPredicated)
        : CIRVec4AluInstructionCommon(pool, platform, opcode, width, isPredicated)
    {
    }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool AcceptsScalarSources() const override;
    bool AllowsWriteMaskReduction(uint32_t destination, bool includesDedicated) const override;
    bool IsDedicatedDestination(uint32_t destination) const override;

protected:
    ErrorCode EmitMath(const CVec4Lowering& lower) const override;
    /// An add or subtract whose carry goes through the accumulator half at `accumulatorDword` to destination 1.
    ErrorCode EmitWithSideResult(const CVec4Lowering& lower, uint32_t accumulatorDword) const;

private:
    ErrorCode EmitFloatUnary(const CVec4Lowering& lower) const;
    ErrorCode EmitBitFieldExtract(const CVec4Lowering& lower) const;
    /// The mask step of a bit-field insert, the merge step, or both.
    ErrorCode EmitTwoStage(const CVec4Lowering& lower) const;
};

} // namespace TARN
