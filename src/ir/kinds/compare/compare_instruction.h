// Comparisons of the SIMD path, which set a flag and on request a register, and the updates of the pixel mask built on them.
#pragma once

#include "ir/instruction.h"
#include "ir/kept_comparison.h"
#include "ir/kept_platform.h"
#include "ir/opcode_table.h"
#include "native/encoding/field_codes.h"

#include <tarn/platform.h>
#include <tarn/shader_tokens.h>

namespace TARN
{

class CLowering;

/// A plain comparison has the result as destination 0, if it has one, and then a scratch destination, if it is predicated.
class CIRCompareInstruction : public CIRInstruction
{
public:
    virtual ErrorCode Initialize(uint32_t registerCount);

    PLATFORM_STR Platform() const { return m_platform.Get(); }
    /// How source 0 relates to source 1; NOT_EQUAL at first.
    IL_COMPARISON GetCondition() const { return m_condition; }
    void SetCondition(IL_COMPARISON condition) { m_condition = condition; }
    bool HasResult() const { return m_hasResult; }
    /// Offers source 0's registers for the result even when the comparison is not predicated.
    void SetResultTied(bool isOn) { m_isResultTied = isOn; }

    /// Turns CMP_U32 into CMP_F32 or CMP_I32; any other request is ignored.
    void ChangeCompareType(IR_OPCODE opcode);
    /// One of the discards, whose flag is only a scratch register.
    bool IsMaskUpdateWithoutCompare() const;
    /// Whether the comparison of two 32-bit values certainly fails.
    bool IsCompareFalse(uint32_t left, uint32_t right) const;

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;

    bool HasSideEffects() const override { return false; }
    bool IsPlainInstructionFor(bool allowsFlagDestination) const override;
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool IsHoistable() const override { return CIRInstruction::IsHoistable() && !IsMaskUpdate(); }
    bool AcceptsUniformOperand() const override { return !IsPredicated(); }
    bool AcceptsSourceModifiers(const SHardwareWorkarounds& workarounds) const override;

    IR_TYPE GetSourceDataType(uint32_t source) const override;
    IR_TYPE GetDefaultDestinationType(uint32_t) const override { return IR_TYPE::RAW32; }
    bool HasWideDestination() const override { return GetDestinationCount() != 0 && Destination(0).RegisterCount() > 1; }
    bool HasHiddenDestination() const override { return !IsMaskUpdateWithoutCompare() && CIRInstruction::HasHiddenDestination(); }
    bool IsDedicatedDestination(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool HasTiedOperands() const override { return IsPredicated() || m_isResultTied; }
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;
    bool HasRegisterAccessReport() const override { return IsPlainComparison(); }
    void ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const override;

    bool AcceptsInvertedFlag() const override { return true; }
    bool IsPredicateInverted() const override { return m_isPredicateInverted; }
    void SetPredicateInverted(bool isOn) override { m_isPredicateInverted = isOn; }

    bool IsCompare() const override { return IsPlainComparison(); }
    bool IsMaskUpdate() const override { return IsMaskUpdateWithoutCompare() || Opcode() == IR_OPCODE::MOV_PIXEL_MASK; }
    bool GetCompareFlag() const override { return m_compareFlag; }
    void SetCompareFlag(bool isOn) override { m_compareFlag = isOn; }
    bool IsKnownFalse() const override { return m_isKnownFalse; }

protected:
    CIRCompareInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width, bool hasResult,
                          bool isPredicated);

    /// The word of a mask register that holds the pixel mask.
    virtual uint32_t GetElementSubregister() const { return 0; }

private:
    /// Of two values of 32 bits or fewer.
    bool IsPlainComparison() const { return HasOpcodeTrait(Opcode(), SIROpcodeRow::PLAIN_COMPARISON); }
    bool WritesResultRegister() const;
    ErrorCode RecordKnownFalse(uint32_t left, SKnownConstant right, const SFoldContext& context);
    void ReportFlagMerge(CRegisterAccessVisitor& visitor) const;

    ErrorCode EmitCompare(const CLowering& lower) const;
    ErrorCode EmitFlagMerge(const CLowering& lower) const;
    ErrorCode EmitMaskMove(const CLowering& lower) const;
    ErrorCode EmitCompareAndMask(const CLowering& lower) const;
    ErrorCode EmitActiveChannelMaskClear(const CLowering& lower) const;

    CKeptPlatform m_platform;
    CKeptComparison m_condition = IL_COMPARISON::NOT_EQUAL;
    bool m_hasResult;
    bool m_isPredicateInverted = false;
    bool m_isResultTied = false;
    bool m_compareFlag = false;
    bool m_isKnownFalse = false;
};

/// Status 2 for an opcode or a generation without a class. 64-bit comparisons have a factory of their own.
ErrorCode CreateCompareInstruction(CRefPtr<CIRCompareInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                   const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool hasResult = false,
                                   bool isPredicated = false);

} // namespace TARN
