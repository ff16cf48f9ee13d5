// Arithmetic, logic, conversion and math on the SIMD path. This generic class holds the data, the answers that passes need,
// constant folding, and the lowering that is the same on every generation.
#pragma once

#include "ir/instruction.h"
#include "ir/kept_comparison.h"
#include "ir/kept_platform.h"
#include "ir/opcode_groups.h"
#include "native/encoding/field_codes.h"
#include "native/encoding/native_opcode.h"

#include <tarn/platform.h>
#include <tarn/shader_tokens.h>

namespace TARN
{

class CIRAluInstruction : public CIRInstruction
{
public:
    /// Lays out the operands of the opcode, most of them with `registerCount` registers.
    virtual ErrorCode Initialize(uint32_t registerCount);

    PLATFORM_STR Platform() const { return m_platform.Get(); }
    OPCODE_ARITY GetOpcodeClass() const { return m_opcodeClass; }
    /// The comparison of the result with zero that goes into the flag destination.
    IL_COMPARISON GetCondition() const { return m_condition; }
    void SetCondition(IL_COMPARISON condition) { m_condition = condition; }
    /// Whether the destination of INSERT_ELEMENT counts as a changed copy of source 0, as it does at first.
    bool HasAccessMarkFlag() const { return m_accessMarkFlag; }
    void SetAccessMarkFlag(bool isOn) { m_accessMarkFlag = isOn; }
    /// The variant of an opcode that some adapters need; only TILED_QUAD_OFFSETS has one.
    virtual void SetVariantFlag(bool) {}

    // ---- Questions and rewrites of this kind alone

    /// Lanes read the values of other lanes, so the instruction can't be cut into halves or have its lanes regrouped.
    bool IsCrossLaneOpcode() const;
    bool IsPlainFloatAdd() const;
    /// Whether comparing the result with zero may become the condition of this instruction.
    bool AcceptsConditionCode(IL_COMPARISON comparison) const;
    /// Whether the register is source 0 and no other source, if need be after swapping the two.
    bool MakeRegisterFirstSource(uint32_t number);
    /// Computes a uniform value once, into one register.
    virtual void DemoteToSimd8Form();

    // These four change only the opcode of a conversion, so that it reads a narrower source; others keep theirs.
    void NarrowConversionSourceToWord();
    void NarrowConversionSourceToByte();
    void NarrowConversionSourceToUnsignedWord();
    void NarrowConversionSourceToUnsignedByte();
    /// The caller inverts the divisor.
    void ReplaceDivideByMultiply();
    /// Turns a float add into a multiply-add whose sources 1 and 2 both hold the old source 1.
    ErrorCode InsertSourceAndRemapOpcode();

    // ---- CIRInstruction

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;
    void PropagateRegisterBits(CBitVector& registers, bool& changed) const override;

    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool IsHoistable() const override;
    bool IsPlainTransfer() const override { return !IsPredicated(); }
    bool AcceptsUniformOperand() const override;
    bool AcceptsScalarSources() const override;
    bool AcceptsSourceModifiers(const SHardwareWorkarounds& workarounds) const override;

    IR_TYPE GetSourceDataType(uint32_t source) const override;
    IR_TYPE GetDefaultDestinationType(uint32_t destination) const override;
    bool UsesPackedOperands() const override;
    bool HasWideDestination() const override { return GetDestinationCount() != 0 && Destination(0).RegisterCount() > 1; }
    bool HasTiedOperands() const override;
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;
    bool HasRegisterAccessReport() const override;
    void ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const override;

    void SetPredicated(bool isOn) override { StorePredicated(isOn); }
    bool AcceptsInvertedFlag() const override { return true; }
    bool IsPredicateInverted() const override { return m_isPredicateInverted; }
    void SetPredicateInverted(bool isOn) override { m_isPredicateInverted = isOn; }

    bool IsConstantLoad() const override;
    bool IsPlainMove() const override { return Opcode() == IR_OPCODE::MOV_IMM; }
    bool IsCommutative() const override { return IsCommutativeOpcode(Opcode()); }
    bool IsDotProduct() const override { return HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::DOT_PRODUCT); }
    bool UsesImplicitDerivatives() const override;
    bool IsPlainFloatAddOrMul() const override;
    bool GetCompareFlag() const override { return m_compareFlag; }
    void SetCompareFlag(bool isOn) override { m_compareFlag = isOn; }

    bool IsAccumulatorOpcode() const override;
    void SetAccumulatorDestination(bool isOn) override { StoreWritesAccumulator(isOn); }
    void UseAccumulatorForSource(uint32_t source) override;
    bool SourceTakenFromAccumulator(uint32_t source) const override { return SourceReadsAccumulator(source); }
    bool SourceReadsAccumulator(uint32_t source) const override;
    bool ReadsAccumulator() const override { return m_accumulatorSources != 0; }

protected:
    CIRAluInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width, bool isPredicated);

    /// The usual layout: all sources and destinations of `registerCount` registers, and a flag source if predicated.
    ErrorCode AllocatePredicable(uint32_t sources, uint32_t registerCount, uint32_t destinations = 1);

    /// One native instruction, or one for each half, from source 0 or sources 0 and 1, after the copy of the old value.
    ErrorCode EmitOneSource(CNativeKernel& kernel, NATIVE_OPCODE opcode, NATIVE_TYPE type) const;
    ErrorCode EmitTwoSource(CNativeKernel& kernel, NATIVE_OPCODE opcode, NATIVE_TYPE type) const;

    // What the generations do differently. A class that leaves one out can't lower the opcodes that need it.
    virtual ErrorCode EmitMathFunction(CNativeKernel&, MATH_FUNCTION) const
    {
        return TARN_FAIL("no math function on this generation");
    }
    virtual ErrorCode EmitMathFunction2(CNativeKernel&, MATH_FUNCTION, NATIVE_TYPE) const
    {
        return TARN_FAIL("no math function on this generation");
    }
    virtual ErrorCode EmitThreeSourceOperation(CNativeKernel& kernel, NATIVE_OPCODE opcode) const = 0;
    /// The word of a mask register that holds the pixel mask.
    virtual uint32_t GetElementSubregister() const { return 0; }

    /// The variant is kept here, beside the other flags, for the generations that have one: a field of their own would
    /// push the later generations, which add operand selectors, into a larger cell of the pool.
    bool HasVariantFlag() const { return m_variantFlag; }
    void StoreVariantFlag(bool isOn) { m_variantFlag = isOn; }

private:
    ErrorCode EmitConversion(CNativeKernel& kernel) const;
    ErrorCode EmitRounding(CNativeKernel& kernel, NATIVE_OPCODE opcode) const;
    ErrorCode EmitImmediateLoad(CNativeKernel& kernel) const;
    ErrorCode EmitScale(CNativeKernel& kernel) const;
    ErrorCode EmitMaskMerge(CNativeKernel& kernel) const;
    ErrorCode EmitPlane(CNativeKernel& kernel) const;
    /// Subtracts the first lane of each quad from its lane `neighbour`.
    ErrorCode EmitDerivative(CNativeKernel& kernel, uint32_t neighbour) const;
    ErrorCode EmitIntegerAddSub(CNativeKernel& kernel) const;
    ErrorCode EmitIntegerAddSubCarryOut(CNativeKernel& kernel) const;
    ErrorCode EmitIntegerAddSubCarry(CNativeKernel& kernel) const;
    ErrorCode EmitFlagSelect(CNativeKernel& kernel) const;

    void ReportRegisterAccessParts(CRegisterAccessVisitor& visitor, bool allowsSplitMode) const;
    void ReportCarryAccesses(CRegisterAccessVisitor& visitor) const;
    void RecordTiedSourceAccesses(CRegisterAccessVisitor& visitor, uint32_t pieces) const;
    void RecordTrailingTiedSourceAccesses(CRegisterAccessVisitor& visitor, uint32_t pieces) const;

    CKeptPlatform m_platform;
    CKeptComparison m_condition = IL_COMPARISON::NONE;
    OPCODE_ARITY m_opcodeClass;
    uint8_t m_accumulatorSources = 0; ///< a bit for each source
    bool m_isPredicateInverted : 1 = false;
    bool m_accessMarkFlag : 1 = true;
    bool m_compareFlag : 1 = false;
    bool m_variantFlag : 1 = false;
};

/// Status 2 for an opcode or a generation without a class. 64-bit opcodes have a factory of their own.
ErrorCode CreateAluInstruction(CRefPtr<CIRAluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                               const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool isPredicated = false);

} // namespace TARN
