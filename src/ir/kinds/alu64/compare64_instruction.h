// Comparisons of 64-bit lanes, into a flag and on request into 32 bits of all ones or zeros.
#pragma once

#include "ir/kinds/compare/compare_instruction.h"

namespace TARN
{

/// Floats only. Serves LoomB too.
class CIRCompare64InstructionLoomA : public CIRCompareInstruction
{
public:
    CIRCompare64InstructionLoomA(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                                 bool hasResult)
        : CIRCompareInstruction(pool, platform, opcode, width, hasResult, false)
    {
    }

    /// `registerCount` is that of a source.
    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool IsSixtyFourBit() const override { return true; }
    bool IsCompare() const override { return true; }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool HasRegisterAccessReport() const override { return HasResult(); }
    void ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const override;

protected:
    ErrorCode AllocateComparison(uint32_t registerCount);
    /// The part of the code, and of its report, that sets the flag.
    virtual ErrorCode EmitCompare64(const CLowering& lower) const;
    virtual void ReportCompare64(CRegisterAccessVisitor& visitor) const;
};

/// Adds the integers. Serves LoomD and the newest core too.
class CIRCompare64InstructionLoomC : public CIRCompare64InstructionLoomA
{
public:
    /// Some products always have a result.
    CIRCompare64InstructionLoomC(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                                 bool hasResult);

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    bool IsDedicatedDestination(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

protected:
    ErrorCode EmitCompare64(const CLowering& lower) const override;
    void ReportCompare64(CRegisterAccessVisitor& visitor) const override;
};

/// Status 2 for an opcode or a generation without a class.
ErrorCode CreateCompare64Instruction(CRefPtr<CIRCompareInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                     const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                     bool hasResult = false);

} // namespace TARN
