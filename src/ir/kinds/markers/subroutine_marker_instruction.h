// The phi of the single-assignment form: at the entry of a block it merges one source for each predecessor. PHI_FLAG does the
// same with flag operands. Neither can be lowered; they are gone before the code is.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CIRSubroutineMarkerInstruction final : public CIRInstruction
{
public:
    CIRSubroutineMarkerInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t mergedRegister)
        : CIRInstruction(pool, IR_KIND::PHI, 0, opcode), m_mergedRegister(mergedRegister)
    {
    }
    ErrorCode Initialize(uint32_t sourceCount);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    /// The register that the phi stands for, by the number it had before renaming.
    uint32_t GetMergedRegister() const { return m_mergedRegister; }
    /// Resizes every source and the destination.
    void SetOperandRegisterCounts(uint32_t registerCount);
    /// Makes it merge a uniform value.
    void NarrowToSimd8();

    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;
    void PropagateRegisterBits(CBitVector& registers, bool& changed) const override;

    bool IsPlainTransfer() const override { return true; }
    bool AcceptsUniformOperand() const override { return LaneState() != LANE_STATE::VARYING; }
    bool AcceptsScalarSources() const override { return false; }
    IR_TYPE GetSourceDataType(uint32_t source) const override;
    void SetMarkerFlag(bool isOn) override { m_markerFlag = isOn; }
    bool GetMarkerFlag() const override { return m_markerFlag; }

private:
    bool IsSettledBeforeMerge(uint32_t number, const SFoldContext& context) const;

    // The flag first: it takes the last byte of the instruction's own fields, and the phi fits the pool's smaller cell.
    bool m_markerFlag = false;
    uint32_t m_mergedRegister;
};

ErrorCode CreateSubroutineMarkerInstruction(CRefPtr<CIRSubroutineMarkerInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                            const PLATFORM_STR& platform, uint32_t sourceCount, uint32_t mergedRegister);

} // namespace TARN
