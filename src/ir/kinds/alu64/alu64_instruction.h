// Arithmetic and conversions on 64-bit lanes: floats on every generation, integers from LoomC on. These instructions are never
// predicated, and have 8 or 16 lanes.
#pragma once

#include "ir/kinds/alu/alu_instruction_common.h"

namespace TARN
{

struct SAlu64Operation;

class CIRAlu64InstructionLoomA : public CIRAluInstructionCommon
{
public:
    CIRAlu64InstructionLoomA(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width)
        : CIRAluInstructionCommon(pool, platform, opcode, width, false)
    {
    }

    /// Keeps value numbering from reusing the result.
    bool GetNonPlainFlag() const { return m_nonPlainFlag; }
    void SetNonPlainFlag(bool isOn) { m_nonPlainFlag = isOn; }

    /// `registerCount` is that of a 64-bit operand; a narrower one has half as many.
    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool IsSixtyFourBit() const override { return true; }
    bool IsPlainTransfer() const override { return false; }
    bool IsPlainInstruction() const override { return !m_nonPlainFlag && CIRAluInstructionCommon::IsPlainInstruction(); }
    bool AcceptsScalarSources() const override;
    bool IsDedicatedDestination(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool HasRegisterAccessReport() const override;
    void ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const override;

protected:
    /// Whether a native instruction counts its 64-bit lanes as such, rather than as two channels each.
    virtual bool UsesFourLaneHalves() const { return false; }
    /// Lays out any form but the immediate pair and the macros.
    ErrorCode AllocateForm(const SAlu64Operation& operation, uint32_t registerCount, uint32_t destinations);

private:
    ErrorCode EmitRegisterPairOperation(const CLowering& lower, const SAlu64Operation& operation) const;
    ErrorCode EmitCompareSelect64(const CLowering& lower) const;
    ErrorCode EmitThreeSource64(const CLowering& lower) const;
    ErrorCode EmitConvertFrom64(const CLowering& group, const SAlu64Operation& operation) const;
    ErrorCode EmitConvertTo64(const CLowering& group, const SAlu64Operation& operation) const;
    void ReportConversion(CRegisterAccessVisitor& visitor, uint32_t group, bool widens) const;

    bool m_nonPlainFlag = false;
};

/// Adds the 64-bit immediate.
class CIRAlu64InstructionLoomB : public CIRAlu64InstructionLoomA
{
public:
    using CIRAlu64InstructionLoomA::CIRAlu64InstructionLoomA;

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;

protected:
    bool UsesFourLaneHalves() const override { return true; }
    virtual ErrorCode EmitDoubleImmediate(const CLowering& lower) const;
    /// Source 0 is the low half.
    uint64_t GetImmediatePair() const { return uint64_t{Source(1).Immediate()} << 32 | Source(0).Immediate(); }
};

/// Status 2 for an opcode or a generation without a class. From LoomC on the result is a CIRAlu64InstructionLoomC.
ErrorCode CreateAlu64Instruction(CRefPtr<CIRAlu64InstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                 const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount);

} // namespace TARN
