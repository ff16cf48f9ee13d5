// Gathers several sources of one size into one destination. Whatever allocation has not already put in place is moved.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CLowering;

/// COMBINE_FLAGS joins its flag sources into the flag destination, through a temporary in destination 0.
class CIRCombineInstruction : public CIRInstruction
{
public:
    CIRCombineInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRInstruction(pool, IR_KIND::COMBINE, width, opcode)
    {
    }
    ErrorCode Initialize(uint32_t elementRegisters, uint32_t totalRegisters);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    bool IsPlainInstruction() const override;
    bool IsPlainInstructionFor(bool allowsFlagDestination) const override;
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
    bool IsDedicatedDestination(uint32_t) const override { return Opcode() == IR_OPCODE::COMBINE_FLAGS; }
    bool HasTiedOperands() const override;
    bool CopiesElements() const override { return HasTiedOperands(); }
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    IR_TYPE GetSourceDataType(uint32_t source) const override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;

    bool MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

private:
    bool KeepsPacking() const { return Destination(0).IsPacked() == Source(0).IsPacked(); }

    ErrorCode EmitHalves(const CLowering& lower) const;
    ErrorCode EmitBlock(const CLowering& lower) const;
    ErrorCode EmitPacked(const CLowering& lower) const;
    ErrorCode EmitFlags(const CLowering& lower) const;
};

ErrorCode CreateCombineInstruction(CRefPtr<CIRCombineInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                   const PLATFORM_STR& platform, uint32_t width, uint32_t elementRegisters,
                                   uint32_t totalRegisters);

} // namespace TARN
