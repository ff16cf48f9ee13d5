// The machine code of the vec4 ALU opcodes that need nothing of a generation's class.
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"

#include "ir/kinds/vec4_alu/vec4_lowering.h"
#include "ir/opcode_table.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

// Opcodes with the one-instruction trait are driven by the opcode table, and the others need a
// sequence of their own. An opcode that fits no branch fails the last check, so a new one needs a
// branch above it.
ErrorCode CIRVec4AluInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CVec4Lowering lower(*this, kernel);
    TARN_REQUIRE(lower.HasEncodableSources());
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::ONE_NATIVE_INSTRUCTION))
        return EmitNativeOperation(lower);
    if (IsVec4WideningOpcode(Opcode()))
        return EmitNativeWideningConversion(lower);
    if (IsVec4SelectOpcode(Opcode()))
        return EmitNativeSelect(lower);
    if (IsVec4WideMultiplyOpcode(Opcode()))
        return EmitNativeMultiplyHighLow(lower);
    if (IsVec4IntegerMadOpcode(Opcode()))
        return EmitNativeIntegerMultiplyAdd(lower);
    TARN_REQUIRE(Opcode() == VEC4_MOV_SCALAR_BYTE);
    return EmitNativeByteToDwordMove(lower);
}

ErrorCode CIRVec4AluInstruction::EmitNativeOperation(const CVec4Lowering& lower) const
{
    TARN_REQUIRE(lower.HasEncodableSources());
    TARN_TRY(lower.CopyOldValuesBefore());
    // A load that writes no channel needs no instruction, but the old values still have to reach
    // the destination.
    if (IsConstantLoad() && Destination(0).WriteMask() == 0)
        return lower.CopyOldValuesAfter();

    const bool isUnary = GetSourceCount() == 1;
    const bool isConversion = Operation().sourceType != Operation().resultType;
    CNativeEmitter emit = lower.Result();
    // With ANY_OF_4 one set flag bit enables the whole vertex: flags 0b0100 let all four channels
    // through instead of z alone. Conversions, binary operations and instructions with another
    // predicate control keep the control they have.
    if (m_predicateAnyChannel && isUnary && !isConversion && emit.Controls().predicate == PREDICATE_CONTROL::NORMAL)
        emit = emit.Predicate(FlagSource().Register(), m_predicateInverted, PREDICATE_CONTROL::ANY_OF_4);
    const NATIVE_TYPE type = SourceType();
    TARN_TRY(emit.Op(Operation().native, lower.Vec4Destination(0, ResultType()), lower.Input(0, type),
                     isUnary ? CNativeOperand() : lower.Input(1, type)));
    return lower.CopyOldValuesAfter();
}

// The source's element picks the byte or word within each channel.
ErrorCode CIRVec4AluInstruction::EmitNativeWideningConversion(const CVec4Lowering& lower) const
{
    const SIROperand& source = Source(0);
    TARN_REQUIRE(source.IsPresent());
    const uint32_t stride = GetLaneStride(SourceType());
    // Rows stop at eight lanes because eight bytes at a stride of four already span 32 bytes.
    const uint32_t rowLength = std::min(Width(), 8u);
    const CNativeOperand start = lower.SourceBase(0);
    // The dword offset is scaled to the narrow type before the element is added. For bytes, dword
    // 2 with element 1 is byte 2 * 4 + 1 = 9, and eight lanes use region {32, 8, 4}.
    const CNativeOperand narrow = start.As(SourceType(), start.Subregister() * stride + source.Element())
                                      .Region(rowLength * stride, rowLength, stride)
                                      .Scalar(source.IsScalar() || Width() == 1);
    return lower.Saturated(lower.Elements())
        .Mov(lower.DestinationBase(0).As(ResultType()), narrow.Negate(source.IsNegated()).Abs(source.IsAbsolute()));
}

// Both registers are native ones.
ErrorCode CIRVec4AluInstruction::EmitNativeByteToDwordMove(const CVec4Lowering& lower) const
{
    const SIROperand& source = Source(0);
    // The move below applies no predicate and writes a single lane, so anything else is refused
    // here.
    TARN_REQUIRE(Width() == 1 && !IsPredicated() && source.IsPresent());
    const CNativeOperand byte = Grf(source.Register()).UB(source.Element()).Scalar();
    return lower.Saturated(lower.Elements())
        .Mov(Grf(Destination(0).Register()), byte.Negate(source.IsNegated()).Abs(source.IsAbsolute()));
}

ErrorCode CIRVec4AluInstruction::EmitNativeSelect(const CVec4Lowering& lower) const
{
    const NATIVE_TYPE type = ResultType();
    // The copy must precede the select, which then overwrites the channels in its write mask and
    // leaves the rest at their old values.
    TARN_TRY(EmitTiedSourceCopy(lower.Kernel(), 0));
    // The flag chooses between the two inputs here and does not switch lanes off, so it is set on
    // the select itself instead of coming from Result().
    return lower.Saturated(lower.Vectors())
        .Predicate(FlagSource().Register(), m_predicateInverted, GetVec4PredicateControl(FlagSource()))
        .Sel(lower.Vec4Destination(0, type), lower.Input(0, type), lower.Input(1, type));
}

// The multiply leaves a partial product in the accumulator, which the second instruction completes to the low half.
ErrorCode CIRVec4AluInstruction::EmitNativeIntegerMultiplyAdd(const CVec4Lowering& lower) const
{
    const NATIVE_TYPE type = ResultType();
    const CNativeOperand left = lower.Input(0, type), right = lower.Input(1, type);
    // The accumulator is addressed at the same register half as destination 0, and all three
    // instructions have to use that half.
    const CNativeOperand product = Acc().As(type, lower.HalfOf(0));

    TARN_TRY(lower.CopyOldValuesBefore());
    TARN_TRY(lower.Vectors().Mul(product, left, right));
    // The null destination discards the high half but keeps the half offset, so that the lanes
    // still line up with the accumulator.
    TARN_TRY(lower.Vectors().AccumulatorWrite().MacHigh(Null().As(type, lower.HalfOf(0)), left, right));
    // The predicate comes in at this step: the product is computed for all lanes, and the sum is
    // written for the enabled ones.
    TARN_TRY(lower.Result().Add(lower.Vec4Destination(0, type), product, lower.Input(2, type)));
    return lower.CopyOldValuesAfter();
}

ErrorCode CIRVec4AluInstruction::EmitNativeMultiplyHighLow(const CVec4Lowering& lower) const
{
    const NATIVE_TYPE type = ResultType();
    const CNativeOperand left = lower.Input(0, type), right = lower.Input(1, type);
    CNativeOperand low = Acc().As(type, lower.HalfOf(0));

    TARN_TRY(lower.CopyOldValuesBefore());
    TARN_TRY(lower.Vectors().Mul(low, left, right));
    // This reads the partial product and replaces it with the low half, so it has to stay between
    // the multiply and any read of `low`.
    TARN_TRY(lower.Result().AccumulatorWrite().MacHigh(lower.Vec4Destination(0, type), left, right));
    // Without a low result the high half is all that is wanted, and the accumulator is left
    // unread.
    if (Destination(1).WriteMask() == 0)
        return lower.CopyOldValuesAfter();

    // The accumulator half lines up with destination 0. If destination 1 sits in the other half of
    // its register, the low half first goes to a scratch register at the accumulator's offset, and
    // the final move then shifts it across.
    if (NeedsHalfScratch() && lower.HalfOf(1) != lower.HalfOf(0))
    {
        const CNativeOperand scratch = lower.ScratchBesideResult(2).As(type);
        TARN_TRY(lower.Elements().Mov(scratch, low));
        low = scratch;
    }
    TARN_TRY(lower.Result(1).Mov(lower.Vec4Destination(1, type), low));
    return lower.CopyOldValuesAfter();
}

} // namespace TARN
