// Arithmetic, logic, conversion and math on the vec4 path, where a register holds the four channels of a vertex, sources have
// swizzles and destinations write masks. This generic class holds the data, the answers that passes need, constant folding, and
// the lowering that is the same on every generation.
#pragma once

#include "ir/instruction.h"
#include "ir/kinds/vec4_alu/vec4_opcodes.h"
#include "ir/opcode_groups.h"

#include <tarn/platform.h>

namespace TARN
{

class CVec4Lowering;

class CIRVec4AluInstruction : public CIRInstruction
{
public:
    /// Lays out the operands of the opcode. Moves, conversions and bit operations get `registerCount` registers, most others one.
    virtual ErrorCode Initialize(uint32_t registerCount);

    const PLATFORM_STR& Platform() const { return m_platform; }
    /// Picks the folding rules. It doesn't follow SetOpcode.
    OPCODE_ARITY GetOpcodeClass() const { return m_opcodeGroup; }

    // ---- Rewrites of this kind alone

    /// Turns an add into a multiply-add whose sources 1 and 2 both hold the old source 1.
    ErrorCode InsertSourceAndRemapOpcode();
    void SwapFirstSources() { SwapSources(0, 1); }
    void ConvertToHomogeneousDotProduct();
    void ConvertToInterpolation() { SetOpcode(IR_OPCODE::VEC4_LERP_F32); }
    /// The predicate of a one-source operation holds for a vertex when any of its four channels does.
    void SetPredicateAnyChannel() { m_predicateAnyChannel = true; }
    void SetPredicatedIfNonzero(bool isOn) { StorePredicated(IsPredicated() || isOn); }

    // ---- CIRInstruction

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;

    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool IsHoistable() const override { return CIRInstruction::IsHoistable() && !IsConstantLoad(); }
    bool AcceptsSourceModifiers(const SHardwareWorkarounds& workarounds) const override;
    bool AcceptsSourceSwizzle(uint32_t) const override { return !IsVec4WideningOpcode(Opcode()); }
    bool AcceptsDestinationWriteMask(uint32_t destination, bool includesDedicated) const override;

    IR_TYPE GetSourceDataType(uint32_t source) const override;
    IR_TYPE GetDefaultDestinationType(uint32_t) const override { return Operation().resultType; }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

    void SetPredicated(bool isOn) override { StorePredicated(isOn); }
    bool AcceptsInvertedFlag() const override { return true; }
    bool IsPredicateInverted() const override { return m_predicateInverted; }
    void SetPredicateInverted(bool isOn) override { m_predicateInverted = isOn; }
    bool IsPerChannelPredicate() const override { return !m_predicateAnyChannel; }

    bool IsConstantLoad() const override;
    bool IsCommutative() const override;
    bool IsDotProduct() const override;

protected:
    CIRVec4AluInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width, bool isPredicated);

    const SVec4Operation& Operation() const { return GetVec4Operation(Opcode()); }
    /// The machine types of the sources and of the result.
    NATIVE_TYPE SourceType() const;
    NATIVE_TYPE ResultType() const;

    /// The opcode's sources and some destinations, all of `registerCount` registers; with and without a slot for the predicate.
    ErrorCode AllocatePredicable(uint32_t registerCount, uint32_t destinations = 1);
    ErrorCode AllocateUnpredicable(uint32_t registerCount, uint32_t destinations = 1);
    /// Two results, of which the second comes out of the accumulator, and the scratch pair if NeedsHalfScratch.
    ErrorCode AllocateTwoResults(uint32_t registerCount, bool isPredicable);
    /// With one vertex to a thread, registers are halves of native ones, and the accumulator can't be read across halves.
    bool NeedsHalfScratch() const { return Width() == 4; }

    /// The opcode's one native instruction, of one or two sources.
    ErrorCode EmitNativeOperation(const CVec4Lowering& lower) const;

private:
    ErrorCode EmitNativeWideningConversion(const CVec4Lowering& lower) const;
    ErrorCode EmitNativeByteToDwordMove(const CVec4Lowering& lower) const;
    ErrorCode EmitNativeSelect(const CVec4Lowering& lower) const;
    ErrorCode EmitNativeIntegerMultiplyAdd(const CVec4Lowering& lower) const;
    ErrorCode EmitNativeMultiplyHighLow(const CVec4Lowering& lower) const;

    PLATFORM_STR m_platform;
    OPCODE_ARITY m_opcodeGroup;
    bool m_predicateInverted = false;
    bool m_predicateAnyChannel = false;
};

/// Status 2 for an opcode or a generation without a class. 64-bit opcodes have factories of their own.
ErrorCode CreateVec4AluInstruction(CRefPtr<CIRVec4AluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                   const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount = 1,
                                   bool isPredicated = false);

} // namespace TARN
