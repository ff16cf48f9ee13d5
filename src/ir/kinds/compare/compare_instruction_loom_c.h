// The comparisons from LoomC on, which add that of two half floats in each lane.
#pragma once

#include "ir/kinds/compare/compare_instruction_loom_a.h"

#include <algorithm>

namespace TARN
{

class CIRCompareInstructionLoomC : public CIRCompareInstructionLoomA
{
public:
    using CIRCompareInstructionLoomA::CIRCompareInstructionLoomA;

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool IsCompare() const override { return IsPackedHalf() || CIRCompareInstructionLoomA::IsCompare(); }
    bool IsPlainInstructionFor(bool allowsFlagDestination) const override;
    IR_TYPE GetSourceDataType(uint32_t source) const override;

private:
    bool IsPackedHalf() const { return Opcode() == IR_OPCODE::CMP_F16X2; }
    /// The registers of eight lanes, two halves a lane, that a packed-half compare reads and writes: one flag each.
    uint32_t PackedHalfRows() const { return std::max(Width() / 8, 1u); }
    ErrorCode EmitPackedHalfCompare(const CLowering& lower) const;
};

} // namespace TARN
