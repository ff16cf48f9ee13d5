/*
 * Emits native code for bit field extracts and inserts, in pieces that each handle one row of
 * registers. An extract is a single native operation per piece. An insert has two steps, building
 * a mask and merging the value into the base under it; BITFIELD_MASK runs only the first,
 * BITFIELD_MERGE only the second, and other opcodes run both, with destination 0 holding the mask
 * in between.
 */
#include "ir/kinds/alu/sequences/sequences.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

CNativeOperand SourceRow(const CLowering& piece, uint32_t source, NATIVE_TYPE type = UD)
{
    return piece.Plain(source, type, piece.PieceIndex());
}

ErrorCode EmitMaskStep(const CLowering& lower)
{
    const CIRInstruction& instruction = lower.Instruction();
    const uint32_t oldValue = instruction.GetExtraOperandIndex(0);
    // Disabled lanes must end up with the old value, so it is copied in before the predicated mask
    // is written. The copy is left out when the old value already lies in the destination's
    // register.
    const bool copiesOldValue = instruction.IsPredicated() && oldValue < instruction.GetCountedSourceCount() &&
                                !instruction.Source(oldValue).IsRegister(instruction.Destination(0).Register());
    for (const CLowering& piece : lower.Halves(lower.Has(WORKAROUND::SPLIT_BITFIELD_MASK)))
    {
        const CNativeOperand mask = piece.DestinationBase(0, piece.PieceIndex());
        if (copiesOldValue)
            TARN_TRY(piece.Lanes().Mov(mask.D(), SourceRow(piece, oldValue, D)));
        TARN_TRY(piece.Predicated().BitMask(mask, SourceRow(piece, 0), SourceRow(piece, 1)));
    }
    return ErrorCode::Ok();
}

/// The value and the base are the last two sources.
ErrorCode EmitMergeStep(const CLowering& lower, bool isMaskInResult)
{
    // Counted from the end, because a merge alone has its mask in source 0: of three sources the
    // value is 1 and the base 2, of four they are 2 and 3.
    const uint32_t base = lower.Instruction().GetSourceCount() - 1;
    for (const CLowering& piece : lower.Halves())
    {
        const CNativeOperand result = piece.DestinationBase(0, piece.PieceIndex());
        TARN_TRY(piece.Predicated().BitMerge(result.D(), isMaskInResult ? result : SourceRow(piece, 0),
                                             SourceRow(piece, base - 1), SourceRow(piece, base)));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode EmitBitFieldExtract(const CLowering& lower, NATIVE_TYPE type)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    TARN_TRY(lower.Instruction().EmitDestinationMoves(lower.Kernel()));
    for (const CLowering& piece : lower.Halves())
    {
        TARN_TRY(piece.Predicated().BitExtract(piece.DestinationBase(0, piece.PieceIndex()).As(type), SourceRow(piece, 0, type),
                                               SourceRow(piece, 1, type), SourceRow(piece, 2, type)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitBitFieldInsert(const CLowering& lower)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    const IR_OPCODE opcode = lower.Instruction().Opcode();
    const bool makesMask = opcode != IR_OPCODE::BITFIELD_MERGE;
    TARN_REQUIRE(!lower.Instruction().Source(0).IsImmediate());
    // EmitMaskStep brings in the old value itself, so the destination moves are needed only for a
    // merge alone. When both steps run, the whole mask is written before the merge reads the value
    // and the base, so neither may share the destination's register.
    TARN_TRY(makesMask ? EmitMaskStep(lower) : lower.Instruction().EmitDestinationMoves(lower.Kernel()));
    return opcode == IR_OPCODE::BITFIELD_MASK ? ErrorCode::Ok() : EmitMergeStep(lower, makesMask);
}

} // namespace TARN
