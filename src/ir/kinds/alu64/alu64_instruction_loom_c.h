// The 64-bit ALU of LoomC and later, where one native instruction does eight lanes. It adds the integer opcodes and the macros
// for divide and square root.
#pragma once

#include "ir/kinds/alu64/alu64_instruction.h"

namespace TARN
{

enum class MACRO_VARIANT : uint8_t;
struct SRefinementChain;
struct SRefinementStep;

class CIRAlu64InstructionLoomC : public CIRAlu64InstructionLoomB
{
public:
    CIRAlu64InstructionLoomC(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width);

    /// At first the divide for DIV_MACRO_F64, which may also be the reciprocal, and the square root for SQRT_MACRO_F64.
    MACRO_VARIANT GetMacroVariant() const { return m_macroVariant; }
    void SetMacroVariant(MACRO_VARIANT variant) { m_macroVariant = variant; }

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;
    /// A 64-bit result keeps two registers.
    void DemoteToSimd8Form() override;

    bool IsPlainTransfer() const override;
    bool IsPlainInstruction() const override { return !IsMacro() && CIRAlu64InstructionLoomB::IsPlainInstruction(); }
    bool AcceptsUniformOperand() const override { return !IsMacro() && !IsPredicated(); }
    bool AcceptsScalarSources() const override { return !IsMacro() && CIRAlu64InstructionLoomB::AcceptsScalarSources(); }
    bool IsDedicatedDestination(uint32_t destination) const override;
    IR_TYPE GetDefaultDestinationType(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool HasRegisterAccessReport() const override;
    void ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const override;

protected:
    ErrorCode EmitDoubleImmediate(const CLowering& lower) const override;

private:
    /// How a value gets to 64 bits.
    enum class WIDENING
    {
        DIRECT,
        THROUGH_SCRATCH, ///< by way of 32 bits in destination 1
        IN_PLACE,        ///< by way of 32 bits in the low dwords of the result
    };

    // Only these two run as a refinement of the macro unit's estimate.
    bool IsMacro() const { return IsAnyOf(Opcode(), IR_OPCODE::DIV_MACRO_F64, IR_OPCODE::SQRT_MACRO_F64); }
    /// The last destination of a macro, which keeps the control register meanwhile.
    bool IsSavedControl(uint32_t destination) const { return IsMacro() && destination + 1 == GetDestinationCount(); }
    bool SplitsLogic(const SAlu64Operation& operation) const;
    WIDENING ChooseWidening(const SAlu64Operation& operation) const;

    ErrorCode FoldTwoSources(const SFoldContext& context);
    ErrorCode FoldWidening(const SFoldContext& context);

    ErrorCode EmitGroup(const CLowering& group, const SAlu64Operation& operation) const;
    ErrorCode EmitChunked(const CLowering& group, const SAlu64Operation& operation) const;
    ErrorCode EmitLogicSplit(const CLowering& group, NATIVE_OPCODE opcode) const;
    ErrorCode EmitConvertTo64(const CLowering& group, const SAlu64Operation& operation) const;
    ErrorCode EmitConvertFrom64(const CLowering& group, const SAlu64Operation& operation) const;
    ErrorCode EmitFp64Macro(const CLowering& lower) const;
    ErrorCode EmitMacroRegister(const CLowering& piece, const SRefinementChain& chain) const;

    void ReportLanewise(CRegisterAccessVisitor& visitor, uint32_t group, const SAlu64Operation& operation) const;
    void ReportWidening(CRegisterAccessVisitor& visitor, uint32_t group, const SAlu64Operation& operation) const;
    void ReportNarrowing(CRegisterAccessVisitor& visitor, uint32_t group) const;

    MACRO_VARIANT m_macroVariant;
};

} // namespace TARN
