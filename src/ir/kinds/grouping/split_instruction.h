// Spreads one source over several destinations of one size. Whatever allocation has not already put in place is moved.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CLowering;

class CIRSplitInstruction : public CIRInstruction
{
public:
    CIRSplitInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width) : CIRInstruction(pool, IR_KIND::SPLIT, width, opcode)
    {
    }
    ErrorCode Initialize(uint32_t totalRegisters, uint32_t elementRegisters);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    /// Rewrites the split of a uniform value for eight lanes.
    void ConvertToScalarForm();

    bool IsPlainTransfer() const override { return Opcode() == IR_OPCODE::SPLIT; }
    bool AcceptsUniformOperand() const override { return Opcode() == IR_OPCODE::SPLIT; }
    bool AcceptsScalarSources() const override { return false; }
    bool IsPlainInstruction() const override;
    bool IsPlainInstructionFor(bool allowsFlagDestination) const override;
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
    bool HasTiedOperands() const override { return !SplitsPackedRegister(); }
    bool CopiesElements() const override { return HasTiedOperands(); }
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    IR_TYPE GetSourceDataType(uint32_t source) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;

    ErrorCode EmitNative(CNativeKernel& kernel) const override;

private:
    /// Both halves lie in one register.
    bool SplitsPackedRegister() const { return Opcode() == IR_OPCODE::SPLIT_HALVES && Source(0).IsPacked(); }

    ErrorCode EmitPackedHalves(const CLowering& lower) const;
    ErrorCode EmitElement(const CLowering& lower, uint32_t index, uint32_t sourceOffset) const;
};

ErrorCode CreateSplitInstruction(CRefPtr<CIRSplitInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                 const PLATFORM_STR& platform, uint32_t width, uint32_t totalRegisters,
                                 uint32_t elementRegisters);

} // namespace TARN
