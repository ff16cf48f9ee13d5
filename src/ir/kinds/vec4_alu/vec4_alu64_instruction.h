// 64-bit floats on the vec4 path, for every generation. A register holds two values, in the channels xy and zw.
#pragma once

#include "ir/kinds/vec4_alu/vec4_alu_instruction_common.h"

namespace TARN
{

/// Conversions have a scratch register as destination 1.
class CIRVec4Alu64Instruction : public CIRVec4AluInstructionCommon
{
public:
    CIRVec4Alu64Instruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width)
        : CIRVec4AluInstructionCommon(pool, platform, opcode, width, false)
    {
    }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool AcceptsScalarSources() const override { return Opcode() != IR_OPCODE::VEC4_MAD_F64; }
    bool IsSixtyFourBit() const override { return true; }
    bool IsDedicatedDestination(uint32_t destination) const override { return IsConversion() && destination == 1; }

private:
    bool IsConversion() const { return HasOpcodeTrait(Opcode(), IR_KIND::VEC4_ALU, SIROpcodeRow::CONVERSION_64); }

    ErrorCode EmitDoubleOp(const CVec4Lowering& lower, uint32_t passIndex) const;
    ErrorCode EmitZeroTest(const CVec4Lowering& lower) const;
    ErrorCode EmitDoubleToSingle(const CVec4Lowering& lower) const;
    ErrorCode EmitSingleToDouble(const CVec4Lowering& lower) const;
};

/// Whether a 64-bit source read through `swizzle` gives in the pairs of `channels` the dwords that the selectors name. The
/// machine takes for the pair at channel c the dword that the selector of c names and the dword after it; the selectors
/// of c and c + 1 name the same two only where the first starts a pair and the second names its other half.
bool NamesWholePairs(uint8_t swizzle, uint8_t channels);

/// `swizzle`, or where a pair outside those of `channels` does not name a whole pair, the swizzle with that pair's
/// selectors taken from the pair inside. The machine computes both pairs of a register, whether or not the result keeps
/// them, so an element of the pair left out that starts at an odd dword, as in the IL's z, w, w, w for the pair z, w, reads
/// the next one and, from w in the second half of the last register, past the register file.
uint8_t RepeatKeptPair(uint8_t swizzle, uint8_t channels);

/// Status 2 for an opcode or a generation without a class.
ErrorCode CreateVec4Alu64Instruction(CRefPtr<CIRVec4Alu64Instruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                     const PLATFORM_STR& platform, uint32_t width);

} // namespace TARN
