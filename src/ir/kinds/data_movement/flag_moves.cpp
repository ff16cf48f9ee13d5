// Moves into, out of and between flag registers, and the sequences that learn the enabled lanes through a flag.
#include "ir/kinds/data_movement/register_moves.h"

namespace TARN
{

using enum NATIVE_TYPE;
using enum CONDITIONAL_MODIFIER;

namespace
{

constexpr uint32_t g_cVec4CopyWidth = 4;

bool FlagsCoincide(const CIRInstruction& instruction)
{
    return instruction.FlagSource().Register() == instruction.FlagDestination().Register();
}

/// The lanes that one flag covers, given the operand that holds them; 0 when there is no such width.
uint32_t GetLanesPerFlag(const CLowering& lower, const SIROperand& lanes)
{
    if (IsAnyOf(lower.Width(), 4u, 8u, 16u))
        return lower.Width();
    return lanes.RegisterCount() <= 2 ? 8 * lanes.RegisterCount() : 0;
}

/// Writes 1 where the flag is set and 0 elsewhere.
ErrorCode SpreadFlag(const CNativeEmitter& emit, const CNativeOperand& lanes, uint32_t flag)
{
    TARN_TRY(emit.Mov(lanes, Imm(0u)));
    return emit.Predicate(flag).Mov(lanes, Imm(1u));
}

/// The element of these sources counts words.
CNativeOperand WordOf(const CLowering& lower, const SIROperand& source, uint32_t word)
{
    const CNativeOperand start = lower.Base(source);
    return start.UW(2 * start.Subregister() + word);
}

} // namespace

// The copy sets the bits of its own lanes only: where the lanes part, each way fills a merge's flag for the lanes that take
// it, and a move of the whole flag would hand the other lanes' bits over too. An instruction names one flag, for its
// predicate or its condition, so each lane's bit passes through the accumulator. A copy regardless of the mask takes every
// lane's bit, which one scalar move does, and leaves the accumulator alone.
ErrorCode EmitFlagCopy(const CLowering& lower)
{
    const CIRInstruction& copy = lower.Instruction();
    if (FlagsCoincide(copy))
        return ErrorCode::Ok();
    if (copy.IsNoMask())
        return lower.Single().Mov(lower.FlagDestination(), lower.FlagSource());
    return EmitLaneFlagCopy(lower, copy.FlagSource().Register(), copy.FlagDestination().Register());
}

ErrorCode EmitLaneFlagCopy(const CLowering& lower, uint32_t from, uint32_t to)
{
    // A vec4 instruction runs two instances of four channels, each with a flag bit of its own.
    const CNativeEmitter emit = lower.Width() == g_cVec4CopyWidth ? lower.Lanes(2 * g_cVec4CopyWidth) : lower.Lanes();
    const CNativeOperand bits = Acc().UW();
    TARN_TRY(SpreadFlag(emit, bits, from));
    return emit.Condition(NOT_EQUAL, to).Mov(Null().UW(), bits);
}

ErrorCode EmitFlagCopyViaRegister(const CLowering& lower)
{
    const CIRInstruction& copy = lower.Instruction();
    if (FlagsCoincide(copy))
        return ErrorCode::Ok();
    const CNativeEmitter emit = lower.Lanes().NoMask(false);
    const CNativeOperand lanes = InView(lower.DestinationBase(0), copy.Destination(0).View());
    TARN_TRY(SpreadFlag(emit, lanes, copy.FlagSource().Register()));
    return emit.Condition(EQUAL, copy.FlagDestination().Register()).Cmp(Null().As(lanes.Type()), lanes, Imm(1u));
}

ErrorCode EmitFlagToLanes(const CLowering& lower)
{
    const CIRInstruction& move = lower.Instruction();
    const SIROperand& flags = move.FlagSource();
    const uint32_t width = GetLanesPerFlag(lower, move.Destination(0));
    TARN_REQUIRE(width != 0 && flags.RegisterCount() <= move.GetDestinationCount());
    for (uint32_t index = 0; index < flags.RegisterCount(); ++index)
        TARN_TRY(SpreadFlag(lower.Lanes(width, index != 0), lower.DestinationBase(index), flags.Register() + index));
    return ErrorCode::Ok();
}

ErrorCode EmitFlagToWord(const CLowering& lower)
{
    return lower.Lanes().Mov(lower.DestinationBase(0).UD(0), lower.FlagSource().Scalar());
}

ErrorCode EmitMaskedFlagToWord(const CLowering& lower)
{
    const SIROperand& mask = lower.Instruction().Source(0);
    const SIROperand& flags = lower.Instruction().FlagSource();
    TARN_REQUIRE(mask.IsImmediate());

    // Two flags fill the two words of each lane.
    const uint32_t count = flags.RegisterCount() == 2 ? 2 : 1;
    for (uint32_t index = 0; index < count; ++index)
    {
        const CNativeOperand result = lower.DestinationBase(0).As(count == 2 ? UW : UD, index).Stride(count);
        TARN_TRY(lower.Lanes().And(result, FlagRegister(flags.Register() + index).Scalar(),
                                   Imm(mask.Immediate() >> (16 * index) & 0xFFFF, UW)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitLanesToFlag(const CLowering& lower)
{
    const CIRInstruction& move = lower.Instruction();
    const SIROperand& flags = move.FlagDestination();
    const uint32_t width = GetLanesPerFlag(lower, move.Source(0));
    TARN_REQUIRE(width != 0 && flags.RegisterCount() <= move.GetSourceCount());

    const bool isSplit = width == 16 && lower.Has(WORKAROUND::SPLIT_SIMD16_COMPARE);
    const bool needsDestination = lower.Has(WORKAROUND::COMPARE_NEEDS_DESTINATION) && move.Destination(0).IsPresent();
    for (uint32_t index = 0; index < flags.RegisterCount(); ++index)
    {
        for (uint32_t half = 0; half < (isSplit ? 2 : 1); ++half)
        {
            const CNativeEmitter emit = isSplit
                                            ? lower.Lanes(8).Quarter(EncodeModePair(half, index != 0 ? 2 : move.ChannelGroup()))
                                            : lower.Lanes(width, index != 0);
            const uint32_t flag = flags.Register() + index;
            const CNativeOperand lanes = lower.SourceBase(index) + half;
            if (needsDestination)
                TARN_TRY(emit.Condition(NOT_EQUAL, flag).Cmp(lower.DestinationBase(0) + half, lanes, Imm(0u)));
            else
                TARN_TRY(CompareIntoFlag(emit, NOT_EQUAL, flag).Cmp(Null(), lanes, Imm(0u)));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode EmitWordsToFlag(const CLowering& lower)
{
    const CIRInstruction& move = lower.Instruction();
    const SIROperand& first = move.Source(0);
    const CNativeEmitter emit = lower.Single();
    if (move.Opcode() == IR_OPCODE::MASK_TO_FLAG)
    {
        return emit.Op(first.IsNegated() ? NATIVE_OPCODE::NOT : NATIVE_OPCODE::MOVE, lower.FlagDestination(),
                       WordOf(lower, first, first.IsScalar() ? first.Element() : 0));
    }
    const CNativeOperand word = WordOf(lower, first, first.Element());
    if (move.Opcode() == IR_OPCODE::WORD_TO_FLAG)
        return emit.Mov(lower.FlagDestination(), word);
    return emit.And(lower.FlagDestination(), word, WordOf(lower, move.Source(1), move.Source(1).Element()));
}

ErrorCode EmitExecutionMaskToFlag(const CLowering& lower)
{
    TARN_REQUIRE(IsAnyOf(lower.Width(), 8u, 16u));
    const CNativeOperand flag = lower.FlagDestination();
    TARN_TRY(lower.Single().Mov(flag, Imm(0, UW)));
    for (const CLowering& piece : lower.Halves(lower.Has(WORKAROUND::SPLIT_SIMD16_COMPARE)))
    {
        // The flag is compared with a value that it can't have yet, so every enabled lane sets its bit.
        TARN_TRY(CompareIntoFlag(piece.Lanes().NoMask(false), NOT_EQUAL, lower.Instruction().FlagDestination().Register())
                     .Cmp(Null().UW(), flag.Scalar(), Imm(1u << piece.FirstLane(), UW)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitSelectEnabledHalf(const CLowering& lower)
{
    // The second move runs only if lane 0 is enabled.
    TARN_TRY(lower.Single().Mov(lower.FlagDestination(), Imm(0, UW)));
    TARN_TRY(lower.Single().NoMask(false).Mov(lower.FlagDestination(), Imm(0xFFFF, UW)));

    const uint32_t flag = lower.Instruction().FlagDestination().Register();
    const CNativeEmitter emit = lower.Lanes().NoMask();
    const CNativeOperand result = lower.DestinationBase(0).UD(0);
    const CNativeOperand vector = lower.SourceBase(0).Region(0, 4, 1);
    TARN_TRY(emit.Predicate(flag).Mov(result, vector.UD(0)));
    return emit.Predicate(flag, true).Mov(result, vector.UD(4));
}

ErrorCode EmitFirstEnabledLane(const CLowering& lower)
{
    const bool isUpperHalf = lower.Width() == 16 && lower.Instruction().ChannelGroup() == 2;
    const CNativeEmitter single = lower.Single();
    const CNativeOperand flags = FlagRegister(0).UD();
    const CNativeOperand result = lower.DestinationBase(0).UD(0);
    const CNativeOperand savedFlags = result.UD(1);
    const CNativeOperand upperMask = result.UD(2);

    TARN_TRY(single.Mov(savedFlags, flags));
    for (const CLowering& piece : lower.Pieces(16))
    {
        // Clears the bits of all lanes, then sets those of the enabled ones.
        const uint32_t flag = isUpperHalf ? 1 : piece.PieceIndex();
        const CNativeEmitter emit = lower.Emit().Width(piece.Width()).Quarter(2 * flag);
        TARN_TRY(CompareIntoFlag(emit.NoMask(), NOT_EQUAL, flag).Cmp(Null().F(), Grf(0), Grf(0)));
        TARN_TRY(CompareIntoFlag(emit, EQUAL, flag).Cmp(Null().F(), Grf(0), Grf(0)));
    }
    if (isUpperHalf)
        TARN_TRY(single.Shr(upperMask, flags, Imm(16u)));
    TARN_TRY(single.FirstLow(result, isUpperHalf ? upperMask : flags));
    return single.Mov(flags, savedFlags);
}

} // namespace TARN
