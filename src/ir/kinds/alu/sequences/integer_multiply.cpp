// Integer products as LoomA and LoomB form them. The multiplier takes 32 by 16 bits; a full product is a multiply into the
// accumulator and a second step that completes it. The integer accumulator has eight lanes, which follow the execution mask
// only in the even channel groups, so the odd ones are computed unmasked into a scratch register.
#include "ir/kinds/alu/sequences/sequences.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

/// The last destination of a wide multiply.
constexpr uint32_t g_cWideScratch = 2;
/// The second destination of a 32-bit multiply-add.
constexpr uint32_t g_cMadScratch = 1;

bool IsOddGroup(const CLowering& piece)
{
    return (piece.Instruction().ChannelGroup() + piece.PieceIndex()) % 2 != 0;
}

ErrorCode EmitPartialProduct(const CLowering& piece, const CNativeEmitter& emit, NATIVE_TYPE type)
{
    return emit.Mul(Acc().As(type), piece.Source(0, type), piece.Source(1, type));
}

/// Leaves the low half in the accumulator.
ErrorCode EmitHighProduct(const CLowering& piece, const CNativeEmitter& emit, const CNativeOperand& high, NATIVE_TYPE type)
{
    return emit.AccumulatorWrite().MacHigh(high, piece.Source(0, type), piece.Source(1, type));
}

ErrorCode EmitWideProductInPlace(const CLowering& piece, NATIVE_TYPE type)
{
    const SIROperand &high = piece.Instruction().Destination(g_cHighHalf), &low = piece.Instruction().Destination(g_cLowHalf);
    const CNativeEmitter emit = piece.Predicated();
    if (!IsOddGroup(piece))
        TARN_TRY(EmitPartialProduct(piece, emit, type));
    TARN_TRY(EmitHighProduct(piece, emit, high.IsPresent() ? piece.Destination(high, type) : Null().As(type), type));
    return low.IsPresent() ? emit.Saturate(low.IsSaturated()).Mov(piece.Destination(low, type), Acc().As(type)) : ErrorCode::Ok();
}

ErrorCode EmitWideProductThroughScratch(const CLowering& piece, NATIVE_TYPE type)
{
    const SIROperand &high = piece.Instruction().Destination(g_cHighHalf), &low = piece.Instruction().Destination(g_cLowHalf);
    // The scratch register holds each half as narrow as its destination.
    const CNativeOperand scratch = piece.DestinationBase(g_cWideScratch).As(type);
    const CNativeOperand highScratch = scratch.Narrowed(ToElementView(high.View()));
    const CNativeOperand lowScratch = scratch.Narrowed(ToElementView(low.View()));
    const CNativeEmitter all = piece.Emit().NoMask(), enabled = piece.Predicated();
    TARN_TRY(EmitPartialProduct(piece, all, type));
    TARN_TRY(EmitHighProduct(piece, all.Saturate(high.IsSaturated()), highScratch, type));
    if (high.IsPresent())
        TARN_TRY(enabled.Mov(piece.Destination(high, type), highScratch));
    if (!low.IsPresent())
        return ErrorCode::Ok();
    TARN_TRY(enabled.NoMask().Saturate(low.IsSaturated()).Mov(lowScratch, Acc().As(type)));
    return enabled.Mov(piece.Destination(low, type), lowScratch);
}

ErrorCode EmitLowProduct(const CLowering& lower, NATIVE_TYPE type)
{
    const SIROperand& low = lower.Instruction().Destination(g_cLowHalf);
    return low.IsPresent() ? lower.Predicated().Mul(lower.Destination(low, type), lower.Source(0, type), lower.Source(1, type))
                           : ErrorCode::Ok();
}

ErrorCode EmitWordMultiplyAdd(const CLowering& lower, NATIVE_TYPE type)
{
    // A narrow result has no room for the product.
    const bool needsScratch = lower.Instruction().Destination(0).HasSelector();
    const CNativeOperand product = lower.DestinationBase(needsScratch ? g_cMadScratch : 0).As(type);
    TARN_TRY(lower.Predicated().Mul(product, lower.Source(0, type), lower.Source(1, type)));
    return lower.Operation().Add(lower.Destination(0, type), product, lower.Source(2, type));
}

ErrorCode EmitFullMultiplyAdd(const CLowering& piece, NATIVE_TYPE type)
{
    const SIROperand& result = piece.Instruction().Destination(0);
    const CNativeEmitter emit = IsOddGroup(piece) ? piece.Emit().NoMask() : piece.Lanes();
    TARN_TRY(EmitPartialProduct(piece, emit, type));
    // The partial product is right in its low 16 bits.
    if (!result.HasSelector())
        TARN_TRY(EmitHighProduct(piece, emit, Null().As(type), type));
    if (!IsOddGroup(piece))
        return piece.Operation().Add(piece.Destination(0, type), Acc().As(type), piece.Source(2, type));

    const CNativeOperand sum = piece.DestinationBase(g_cMadScratch).As(type).Narrowed(ToElementView(result.View()));
    TARN_TRY(emit.Saturate(result.IsSaturated()).Add(sum, Acc().As(type), piece.Source(2, type)));
    return piece.Predicated().Mov(piece.Destination(0, type), sum);
}

} // namespace

ErrorCode EmitWideMultiply(const CLowering& lower, NATIVE_TYPE type)
{
    const CIRInstruction& instruction = lower.Instruction();
    TARN_REQUIRE(lower.IsSimd8Or16());
    TARN_TRY(instruction.EmitDestinationMoves(lower.Kernel()));

    // With a factor that fits the multiplier, or narrow operands, one multiply gives the low half. The high half always needs
    // the accumulator pair, which reads narrow operands as it reads full ones.
    const bool wantsHighHalf = instruction.Destination(g_cHighHalf).IsPresent();
    if (!wantsHighHalf && (instruction.HasOperandSelector() || IsWordImmediate(instruction.Source(1))))
        return EmitLowProduct(lower, type);

    TARN_TRY(EmitWideProductInPlace(lower.Piece(8, 0), type));
    const CLowering last = lower.Piece(8, lower.Width() - 8);
    return IsOddGroup(last) ? EmitWideProductThroughScratch(last, type) : ErrorCode::Ok();
}

ErrorCode EmitIntegerMultiplyAdd(const CLowering& lower, NATIVE_TYPE type)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    TARN_TRY(lower.Instruction().EmitDestinationMoves(lower.Kernel()));
    if (IsWordImmediate(lower.Instruction().Source(1)))
        return EmitWordMultiplyAdd(lower, type);

    for (const CLowering& piece : lower.Halves())
        TARN_TRY(EmitFullMultiplyAdd(piece, type));
    return ErrorCode::Ok();
}

ErrorCode EmitTypedMultiplyAdd(const CLowering& lower, NATIVE_TYPE type)
{
    const CIRInstruction& instruction = lower.Instruction();
    TARN_TRY(instruction.EmitDestinationMoves(lower.Kernel()));

    const SIROperand &factor = instruction.Source(1), &addend = instruction.Source(2);
    const bool hasAddend = !addend.IsImmediate() || addend.Immediate() != 0;
    const bool isNarrow = type != D;
    const NATIVE_TYPE factorType = isNarrow || factor.HasSelector() ? type : W;
    for (const CLowering& piece : lower.Halves(isNarrow))
    {
        const CNativeOperand result = piece.Destination(0, type);
        const bool usesAccumulator = isNarrow && hasAddend;
        const CNativeOperand product = usesAccumulator ? Acc().As(type).Stride(GetLaneStride(type)) : result;
        const CNativeEmitter multiply = usesAccumulator ? piece.Predicated() : piece.Operation();
        TARN_TRY(multiply.Mul(product, piece.Source(0, type), piece.Source(1, factorType)));
        if (hasAddend)
            TARN_TRY(piece.Operation().Add(result, product, piece.Source(2, type)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitTwoResultOperation(const CLowering& lower, NATIVE_OPCODE opcode)
{
    const SIROperand &left = lower.Instruction().Source(0), &right = lower.Instruction().Source(1);
    TARN_REQUIRE(!left.IsImmediate());
    TARN_TRY(lower.Instruction().EmitDestinationMoves(lower.Kernel()));
    // The carry leaves the accumulator only in the lanes that the operation wrote. A value computed once for every lane
    // writes them all, enabled or not: its readers take it from the first lane, which the flow may have left off.
    const CNativeEmitter enabled = lower.Predicated(lower.Lanes());
    TARN_TRY(enabled.AccumulatorWrite().Op(opcode, lower.DestinationBase(0), lower.Plain(left),
                                           right.IsImmediate() ? Imm(right.Immediate()) : lower.Plain(right)));
    return enabled.Mov(lower.DestinationBase(1), Acc());
}

} // namespace TARN
