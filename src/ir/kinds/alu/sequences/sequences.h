// The ALU opcodes whose machine code is a sequence of its own. Each function lowers all lanes of the instruction in `lower`,
// and fails for a width or an operand form that its sequence does not cover.
#pragma once

#include "ir/lowering/lowering.h"
#include "ir/lowering/source_modifiers.h"

namespace TARN
{

inline NATIVE_TYPE FloatTypeOf(const SIROperand& operand)
{
    return operand.HasSelector() ? NATIVE_TYPE::HF : NATIVE_TYPE::F;
}

// ---- math_unit.cpp

/// One function of the math unit on source 0 and, if asked, source 1.
ErrorCode EmitFunctionInstruction(const CLowering& lower, MATH_FUNCTION function, NATIVE_TYPE type, bool hasTwoSources);

// ---- register_reads.cpp

ErrorCode EmitWordsToDwordsMove(const CLowering& lower);
ErrorCode EmitImmediateElements(const CLowering& lower);
ErrorCode EmitElementInsert(const CLowering& lower);
ErrorCode EmitNumberedRegisterRead(const CLowering& lower);
ErrorCode EmitFlagElementRead(const CLowering& lower);
ErrorCode EmitControlElementRead(const CLowering& lower);
ErrorCode EmitThreadHeaderIdRead(const CLowering& lower);
ErrorCode EmitStateFieldRead(const CLowering& lower);
ErrorCode EmitFixedRegisterWrite(const CLowering& lower);
/// `addressLanes` is how many lanes the address register serves at once.
ErrorCode EmitIndexedRegisterRead(const CLowering& lower, uint32_t addressLanes);
ErrorCode EmitPerLaneIndexedRegisterRead(const CLowering& lower, uint32_t addressLanes);

// ---- cross_lane.cpp. With `spansRegisters`, eight lanes may be moved across the end of a register.

ErrorCode EmitLanePairDifference(const CLowering& lower);
ErrorCode EmitLaneQuadDifference(const CLowering& lower);
ErrorCode EmitRegisterWindow(const CLowering& lower, bool spansRegisters);
/// Puts what each lane contributes to a prefix sum into destination 0.
ErrorCode EmitScanValues(const CLowering& lower);
/// Replaces each lane of `value` by the sum of the eight lanes that end at it.
ErrorCode EmitShiftAndAddPasses(const CLowering& lower, const CNativeOperand& work, const CNativeOperand& value,
                                bool spansRegisters);
ErrorCode EmitSumDifference(const CLowering& lower);

// ---- bit_fields.cpp

ErrorCode EmitBitFieldExtract(const CLowering& lower, NATIVE_TYPE type);
/// The mask step, the merge step or both, by opcode.
ErrorCode EmitBitFieldInsert(const CLowering& lower);

// ---- integer_multiply.cpp

/// The destinations of a wide multiply.
inline constexpr uint32_t g_cHighHalf = 0, g_cLowHalf = 1;

ErrorCode EmitWideMultiply(const CLowering& lower, NATIVE_TYPE type);
ErrorCode EmitIntegerMultiplyAdd(const CLowering& lower, NATIVE_TYPE type);
ErrorCode EmitTypedMultiplyAdd(const CLowering& lower, NATIVE_TYPE type);
/// An add or subtract that leaves its carry in the accumulator.
ErrorCode EmitTwoResultOperation(const CLowering& lower, NATIVE_OPCODE opcode);
/// Whether the multiplier takes the operand in one step.
inline bool IsWordImmediate(const SIROperand& source)
{
    return source.IsImmediate() && source.Immediate() <= UINT16_MAX;
}

// ---- integer_multiply_loom_c.cpp

ErrorCode EmitTwoResultSequence(const CLowering& lower, NATIVE_TYPE type, PRODUCT_FAMILY product);
ErrorCode EmitThreeSourceSequence(const CLowering& lower, NATIVE_TYPE type);

// ---- half_floats.cpp

ErrorCode EmitPackedHalfBinary(const CLowering& lower, NATIVE_OPCODE opcode);
ErrorCode EmitPackedHalfTernary(const CLowering& lower);
/// A plane equation with a 16-bit operand, as two multiply-adds.
ErrorCode EmitPairedTernarySequence(const CLowering& lower, IL_COMPARISON condition);

// ---- surface_offsets.cpp

ErrorCode EmitTiledGroupOffsets(const CLowering& lower, bool swizzlesOffsets);
ErrorCode EmitThreadOffsetRescale(const CLowering& lower);

} // namespace TARN
