// The 64-bit sequences that the vec4 path has from LoomC on: float divide and square root, and integer add and widening.
#pragma once

#include "ir/kinds/vec4_alu/vec4_alu64_instruction.h"
#include "ir/lowering/refinement.h"

namespace TARN
{

/// VEC4_DIV_MACRO_F64 and VEC4_SQRT_MACRO_F64, with the four sources that MACRO_VARIANT lists. Destination 0 is the result, the
/// last one holds the control register meanwhile, and those between are temporaries.
class CIRVec4Fp64MacroInstruction : public CIRVec4Alu64Instruction
{
public:
    CIRVec4Fp64MacroInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width);

    /// At first DIVIDE or SQUARE_ROOT, by opcode. A variant that doesn't fit the opcode fails to lower.
    void SetMacroVariant(MACRO_VARIANT variant) { m_variant = variant; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool IsPlainInstruction() const override { return !IsRefinement() && CIRVec4Alu64Instruction::IsPlainInstruction(); }
    bool AcceptsScalarSources() const override { return !IsRefinement() && CIRVec4Alu64Instruction::AcceptsScalarSources(); }
    bool AcceptsSourceSwizzle(uint32_t source) const override;
    bool AcceptsDestinationWriteMask(uint32_t destination, bool includesDedicated) const override;
    bool IsDedicatedDestination(uint32_t destination) const override;

private:
    // The macro steps that refine an estimate; the others compute directly.
    bool IsRefinement() const { return IsAnyOf(Opcode(), IR_OPCODE::VEC4_DIV_MACRO_F64, IR_OPCODE::VEC4_SQRT_MACRO_F64); }
    ErrorCode EmitMacroPass(const CVec4Lowering& lower, uint32_t passIndex) const;

    MACRO_VARIANT m_variant;
};

/// The 64-bit integer opcodes. A widening has a scratch register as destination 1.
class CIRVec4AluMacroInstruction : public CIRVec4Fp64MacroInstruction
{
public:
    using CIRVec4Fp64MacroInstruction::CIRVec4Fp64MacroInstruction;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool IsPlainInstruction() const override
    {
        return IsAdd() || IsWidening() || CIRVec4Fp64MacroInstruction::IsPlainInstruction();
    }
    bool IsDedicatedDestination(uint32_t destination) const override;
    bool NeedsSeparateOperands(const PLATFORM_STR& platform) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

private:
    // This class makes the 64-bit additions and widenings; each pair differs only in signedness.
    bool IsAdd() const { return IsAnyOf(Opcode(), IR_OPCODE::VEC4_ADD_I64, IR_OPCODE::VEC4_ADD_U64); }
    bool IsWidening() const { return IsAnyOf(Opcode(), IR_OPCODE::VEC4_U32_TO_I64, IR_OPCODE::VEC4_U32_TO_U64); }
    ErrorCode EmitBinary64(const CVec4Lowering& lower) const;
    ErrorCode EmitConvertTo64(const CVec4Lowering& lower) const;
};

// Both are null before LoomC, and also take the opcodes of the classes that they derive from.
ErrorCode CreateVec4Fp64MacroInstruction(CRefPtr<CIRVec4Fp64MacroInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                         const PLATFORM_STR& platform, uint32_t width);
ErrorCode CreateVec4AluMacroInstruction(CRefPtr<CIRVec4AluMacroInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                        const PLATFORM_STR& platform, uint32_t width);

} // namespace TARN
