/*
 * Adds the vec4 lowering for math, half-float conversion, bit fields and carries. Initialize and
 * EmitNative check this class's opcode groups first and leave the rest to the common layer, so
 * both have to agree on which opcodes are taken here. The emitters put their native instructions
 * between CopyOldValuesBefore and CopyOldValuesAfter. Multi-step ones pass an intermediate value
 * through destination 0 or the accumulator, which fixes the order of their instructions.
 */
#include "ir/kinds/vec4_alu/vec4_alu_instruction_loom_a.h"

#include "ir/kinds/vec4_alu/vec4_lowering.h"
#include "ir/opcode_table.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

CNativeOperand BitFieldInput(const CVec4Lowering& lower, uint32_t index, NATIVE_TYPE type)
{
    // Bit fields are raw bits, so negation and absolute value are cleared from the operand.
    return lower.TernaryInput(index, type).Negate(false).Abs(false);
}

} // namespace

ErrorCode CIRVec4AluInstructionLoomA::Initialize(uint32_t registerCount)
{
    if (HasOpcodeTrait(Opcode(), IR_KIND::VEC4_ALU, SIROpcodeRow::HALF_CONVERSION) ||
        HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_FIELD_EXTRACT))
        return AllocatePredicable(registerCount);
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_BIT_OPERATION) || HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_FIELD_INSERT))
        return AllocateUnpredicable(registerCount);
    // Carries have two results and no predicate slot, and at width 4 a scratch pair as well.
    if (IsVec4CarryOpcode(Opcode()))
        return AllocateTwoResults(registerCount, false);
    return CIRVec4AluInstructionCommon::Initialize(registerCount);
}

bool CIRVec4AluInstructionLoomA::AcceptsScalarSources() const
{
    // The bit-field operations that this generation lowers in its own sequence.
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_FIELD_EXTRACT) ||
        IsAnyOf(Opcode(), VEC4_BITFIELD_INSERT, VEC4_BITFIELD_MERGE))
        return false;
    // The common layer refuses scalar sources for the math unit, so math has to be let through
    // before asking it.
    return UsesMathUnit() || CIRVec4AluInstructionCommon::AcceptsScalarSources();
}

// The channels of the high half also decide which channels of the low half are computed.
bool CIRVec4AluInstructionLoomA::AllowsWriteMaskReduction(uint32_t destination, bool includesDedicated) const
{
    return !IsVec4WideMultiplyOpcode(Opcode()) && AcceptsDestinationWriteMask(destination, includesDedicated);
}

bool CIRVec4AluInstructionLoomA::IsDedicatedDestination(uint32_t destination) const
{
    // The index is enough of a test, because a carry has a destination 2 only when the scratch
    // pair was allocated.
    return IsVec4CarryOpcode(Opcode()) ? destination == 2 : CIRVec4AluInstructionCommon::IsDedicatedDestination(destination);
}

ErrorCode CIRVec4AluInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CVec4Lowering lower(*this, kernel);
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_BIT_OPERATION))
        return EmitNativeOperation(lower);
    if (HasOpcodeTrait(Opcode(), IR_KIND::VEC4_ALU, SIROpcodeRow::HALF_CONVERSION))
        return EmitFloatUnary(lower);
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_FIELD_EXTRACT))
        return EmitBitFieldExtract(lower);
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_FIELD_INSERT))
        return EmitTwoStage(lower);
    // The half that holds the first result also tells which accumulator dword the carry is read
    // from.
    if (IsVec4CarryOpcode(Opcode()))
        return EmitWithSideResult(lower, lower.HalfOf(0));
    return CIRVec4AluInstructionCommon::EmitNative(kernel);
}

ErrorCode CIRVec4AluInstructionLoomA::EmitMath(const CVec4Lowering& lower) const
{
    const NATIVE_TYPE type = ResultType();
    TARN_REQUIRE(Source(0).IsPresent());
    TARN_TRY(lower.CopyOldValuesBefore());
    // The native math instruction has two source operands, so a function of one input gets a null
    // register of float type as its second.
    TARN_TRY(lower.Result().Quarter(0).Math(Operation().function, lower.Vec4Destination(0, type), lower.Input(0, type),
                                            GetSourceCount() == 2 ? lower.Input(1, type) : Null().F()));
    return lower.CopyOldValuesAfter();
}

// These generations have no half-float type: both sides are called floats.
ErrorCode CIRVec4AluInstructionLoomA::EmitFloatUnary(const CVec4Lowering& lower) const
{
    TARN_TRY(lower.CopyOldValuesBefore());
    TARN_TRY(lower.Predicated(lower.Saturated(lower.MaskedVectors()))
                 .Op(Operation().native, lower.Vec4Destination(0, F), lower.Input(0, F)));
    return lower.CopyOldValuesAfter();
}

ErrorCode CIRVec4AluInstructionLoomA::EmitBitFieldExtract(const CVec4Lowering& lower) const
{
    // The result type is used for the field inputs too, so a signed and an unsigned extract differ
    // only in this type.
    const NATIVE_TYPE type = ResultType();
    TARN_TRY(lower.CopyOldValuesBefore());
    TARN_TRY(lower.Predicated(lower.MaskedVectors())
                 .BitExtract(lower.Vec4Destination(0, type), BitFieldInput(lower, 0, type), BitFieldInput(lower, 1, type),
                             BitFieldInput(lower, 2, type)));
    return lower.CopyOldValuesAfter();
}

ErrorCode CIRVec4AluInstructionLoomA::EmitTwoStage(const CVec4Lowering& lower) const
{
    const CNativeEmitter emit = lower.Predicated(lower.Vectors().Quarter(0));
    TARN_REQUIRE(lower.HasEncodableSources());
    TARN_TRY(lower.CopyOldValuesBefore());
    // The three opcodes share two stages: VEC4_BITFIELD_MASK runs only the first,
    // VEC4_BITFIELD_MERGE only the second, and VEC4_BITFIELD_INSERT both.
    if (Opcode() != VEC4_BITFIELD_MERGE)
    {
        const CNativeOperand offset = Source(1).IsImmediate() ? ImmediateOf(Source(1)) : lower.Unmodified(1, UD);
        TARN_TRY(emit.BitMask(lower.Vec4Destination(0, UD), lower.Unmodified(0, UD), offset));
    }
    if (Opcode() != VEC4_BITFIELD_MASK)
    {
        // An insert reads back the mask that the first stage left in destination 0, and then
        // overwrites it. Its field and base are read after that first write, so neither can share
        // the destination's register. A merge has its mask in source 0.
        const CNativeOperand mask = Opcode() == VEC4_BITFIELD_INSERT ? lower.DestinationBase(0) : BitFieldInput(lower, 0, UD);
        // Counting from the end serves both forms: four sources give 2 and 3, behind the two
        // inputs of the mask stage, and three give 1 and 2, behind a ready mask.
        const uint32_t field = GetSourceCount() - 2, base = GetSourceCount() - 1;
        TARN_TRY(
            emit.BitMerge(lower.Vec4Destination(0, D), mask, BitFieldInput(lower, field, UD), BitFieldInput(lower, base, UD)));
    }
    return lower.CopyOldValuesAfter();
}

ErrorCode CIRVec4AluInstructionLoomA::EmitWithSideResult(const CVec4Lowering& lower, uint32_t accumulatorDword) const
{
    const CNativeEmitter emit = lower.Predicated(lower.MaskedVectors());
    const uint32_t carryChannels = Destination(1).WriteMask();
    TARN_REQUIRE(lower.HasEncodableSources());
    TARN_TRY(lower.CopyOldValuesBefore());
    // The accumulator is filled only for the channels that the instruction computes, so those of
    // the carry are added to the mask. With the sum in x (0x1) and the carry in y (0x2), x and y
    // are both computed (0x3).
    TARN_TRY(emit.AccumulatorWrite().Op(Operation().native,
                                        lower.DestinationBase(0).Mask(Destination(0).WriteMask() | carryChannels),
                                        lower.Unmodified(0, UD), lower.Unmodified(1, UD)));

    // The carry must be fetched before another instruction writes the accumulator, so nothing may
    // come between the operation and the moves below.
    CNativeOperand carry = Acc().UD(accumulatorDword);
    const bool hasScratchPair = GetDestinationCount() > 2;
    // When the two results lie in different halves, the carry takes two moves: from the
    // accumulator into the scratch beside the first result, and from there to destination 1. If
    // they share a half, one move does it.
    if (hasScratchPair && lower.HalfOf(1) != lower.HalfOf(0))
    {
        const CNativeOperand scratch = lower.ScratchBesideResult(2);
        TARN_TRY(emit.Mov(scratch.Mask(carryChannels), carry));
        // From here the last move reads the scratch, so the same statement serves both routes.
        carry = scratch;
    }
    TARN_TRY(emit.Mov(lower.Vec4Destination(1, UD), carry));
    return lower.CopyOldValuesAfter();
}

} // namespace TARN
