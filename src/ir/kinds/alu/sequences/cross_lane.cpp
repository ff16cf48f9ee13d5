// Sequences in which a lane reads other lanes: fine derivatives, windows and prefix sums.
#include "ir/kinds/alu/sequences/sequences.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cLanesPerRegister = 8;

/// Which 16 lanes of the thread the instruction lies in: its flag subregister and its word of the pixel mask.
uint32_t GetThreadHalf(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.ChannelGroup(), 2u, 3u);
}

bool IsUniform(const CNativeOperand& source)
{
    return source.IsScalar() || source.IsImmediate();
}

/// The lanes of a source from `lane` on.
CNativeOperand FromLane(const CNativeOperand& source, uint32_t lane)
{
    return IsUniform(source) ? source : source.Element(lane);
}

/// Moves the first `count` elements, fewer than eight, of `source` to the end of the register `result`, and nothing beyond it.
ErrorCode EmitRegisterTail(const CNativeEmitter& emit, const CNativeOperand& result, const CNativeOperand& source, uint32_t count)
{
    uint32_t done = 0;
    for (const uint32_t width : {4u, 2u, 1u})
    {
        if ((count & width) == 0)
            continue;
        TARN_TRY(emit.Width(width).Mov(result.Element(g_cLanesPerRegister - count + done), FromLane(source, done)));
        done += width;
    }
    return ErrorCode::Ok();
}

/// Sets destination 1 to all ones in the lanes whose bit of the pixel mask is set, and to 0 in the others.
ErrorCode EmitPixelMaskLanes(const CLowering& lower, uint32_t laneNumbers, uint32_t payload)
{
    const CNativeEmitter all = lower.Emit().Width(lower.Width()).NoMask();
    const CNativeOperand mask = lower.DestinationBase(1), bit = lower.DestinationBase(2);
    const CNativeOperand pixels = lower.SourceBase(payload).W(g_cPixelMaskWord + GetThreadHalf(lower.Instruction())).Scalar();
    TARN_TRY(all.Shr(mask, pixels, lower.SourceBase(laneNumbers)));
    TARN_TRY(all.And(bit, mask, Imm(1u)));
    TARN_TRY(all.Add(mask, bit, Imm(-1)));
    return all.Not(mask, mask);
}

/// `work` gets `value` moved up by `shift` lanes. Its lowest lanes are left as they are.
ErrorCode EmitLaneShift(const CLowering& lower, const CNativeOperand& work, const CNativeOperand& value, uint32_t shift,
                        bool spansRegisters)
{
    const CNativeEmitter all = lower.Emit().NoMask();
    const uint32_t rows = lower.Width() / g_cLanesPerRegister;
    for (uint32_t row = 0; row < rows; ++row)
    {
        if (spansRegisters && row + 1 < rows)
        {
            TARN_TRY(all.Mov((work + row).UD(shift), value + row));
            continue;
        }
        if (!spansRegisters && row != 0)
            TARN_TRY(all.Width(shift).Mov(work + row, (value + (row - 1)).UD(g_cLanesPerRegister - shift)));
        TARN_TRY(all.Width(4).Mov((work + row).UD(shift), value + row));
        if (shift < 4)
            TARN_TRY(all.Width(4).Mov((work + row).UD(4), (value + row).UD(4 - shift)));
    }
    return ErrorCode::Ok();
}

CNativeOperand NegatedOperand(const CLowering& lower, const SIROperand& source)
{
    if (!source.IsImmediate())
        return lower.Base(source).Scalar(source.IsScalar()).Negate(!source.IsNegated());
    SIROperand negated = source;
    negated.SetImmediate(source.IsNegated() ? source.Immediate() : 0 - source.Immediate());
    return ImmediateOf(negated);
}

/// Destination 0 = source 0 + the first element of source 1 - source 2.
ErrorCode EmitRecombination(const CLowering& lower, const CNativeEmitter& emit)
{
    const SIROperand &prefix = lower.Instruction().Source(0), &own = lower.Instruction().Source(2);
    const CNativeOperand result = lower.DestinationBase(0);
    TARN_TRY(emit.Add(result.D(), lower.Base(prefix).D().Negate(prefix.IsNegated()), lower.SourceBase(1).Scalar()));
    // A decrementing counter returns the value after the lane's own step.
    if (prefix.IsNegated() && !own.IsNegated())
        return ErrorCode::Ok();
    return emit.Add(result, result, NegatedOperand(lower, own));
}

} // namespace

ErrorCode EmitLanePairDifference(const CLowering& lower)
{
    TARN_REQUIRE(lower.IsSimd8Or16() && !lower.Instruction().Source(0).IsImmediate());
    TARN_TRY(lower.Instruction().EmitDestinationMoves(lower.Kernel()));

    const SIROperand& source = lower.Instruction().Source(0);
    const CNativeOperand value = WithModifiersOf(lower.Base(source), source);
    const auto ofPair = [&](uint32_t lane) {
        return source.IsScalar() ? value.F(source.Element()).Scalar() : value.F(lane).Region(2, 2, 0);
    };
    return lower.Operation().Add(lower.DestinationBase(0).F(), ofPair(1), -ofPair(0));
}

ErrorCode EmitLaneQuadDifference(const CLowering& lower)
{
    // One value for all lanes has the same difference in both directions.
    const SIROperand& source = lower.Instruction().Source(0);
    if (source.IsScalar())
        return EmitLanePairDifference(lower);

    TARN_REQUIRE(lower.IsSimd8Or16() && !source.IsImmediate());
    TARN_TRY(lower.Instruction().EmitDestinationMoves(lower.Kernel()));
    for (const CLowering& piece : lower.Halves())
    {
        const CNativeOperand value = WithModifiersOf(piece.Base(source, piece.PieceIndex()).F(), source);
        TARN_TRY(piece.Operation().Align16().Add(piece.DestinationBase(0, piece.PieceIndex()).F(), value.Swizzle("zwzw"),
                                                 -value.Swizzle("xyxy")));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitRegisterWindow(const CLowering& lower, bool spansRegisters)
{
    const SIROperand& start = lower.Instruction().Source(2);
    TARN_REQUIRE(lower.IsSimd8Or16() && start.IsImmediate() && start.Immediate() <= lower.Width());

    const uint32_t rows = lower.Width() / g_cLanesPerRegister, element = start.Immediate() % g_cLanesPerRegister;
    const NATIVE_TYPE type = element == 0 ? NATIVE_TYPE::F : NATIVE_TYPE::UD;
    const auto joined = [&](uint32_t row) {
        row += start.Immediate() / g_cLanesPerRegister;
        return lower.Plain(row / rows, type, row % rows);
    };
    const CNativeEmitter all = lower.Emit().NoMask();
    for (uint32_t row = 0; row < rows; ++row)
    {
        const CNativeOperand result = lower.DestinationBase(0, row).As(type);
        TARN_TRY(all.Mov(result, FromLane(joined(row), element)));
        if (element == 0)
            continue;

        // The last lanes came from the register that happens to follow.
        const CNativeOperand next = joined(row + 1);
        if (spansRegisters && !IsUniform(joined(row)) && !IsUniform(next) && next.Number() == joined(row).Number() + 1)
            continue;
        // What runs over into the next row is written again there; the last row has none after it.
        TARN_TRY(row + 1 < rows ? all.Mov(result.Element(g_cLanesPerRegister - element), next)
                                : EmitRegisterTail(all, result, next, element));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitScanValues(const CLowering& lower)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CIRInstruction& instruction = lower.Instruction();
    const IR_OPCODE opcode = instruction.Opcode();
    // The prefix operations by whether they take a mask, and by whether they sum a source or count lanes.
    const bool isMasked = IsAnyOf(opcode, PREFIX_SUM_MASKED, PREFIX_COUNT_MASKED);
    if (isMasked)
        TARN_TRY(opcode == PREFIX_SUM_MASKED ? EmitPixelMaskLanes(lower, 1, 2) : EmitPixelMaskLanes(lower, 0, 1));

    const CNativeOperand sum = lower.DestinationBase(0);
    const CNativeOperand value =
        IsAnyOf(opcode, PREFIX_SUM, PREFIX_SUM_MASKED) ? lower.Plain(0) : ImmediateOf(instruction.LastSource());
    const CNativeEmitter enabled = lower.Lanes().NoMask(false);
    TARN_TRY(lower.Emit().Width(lower.Width()).NoMask().Mov(sum, Imm(0u)));
    TARN_TRY(enabled.Mov(sum, value));
    return isMasked ? enabled.And(sum, sum, lower.DestinationBase(1)) : ErrorCode::Ok();
}

ErrorCode EmitShiftAndAddPasses(const CLowering& lower, const CNativeOperand& work, const CNativeOperand& value,
                                bool spansRegisters)
{
    const CNativeEmitter all = lower.Emit().NoMask();
    for (const uint32_t shift : {1u, 2u, 4u})
    {
        TARN_TRY(all.Mov(work, Imm(0u)));
        TARN_TRY(EmitLaneShift(lower, work, value, shift, spansRegisters));
        TARN_TRY(all.Width(lower.Width()).Add(value, value, work));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitSumDifference(const CLowering& lower)
{
    const CIRInstruction& instruction = lower.Instruction();
    const CNativeEmitter enabled = lower.Lanes().NoMask(false);
    if (instruction.Opcode() == PREFIX_RECOMBINE)
        return EmitRecombination(lower, enabled);

    // No flag is allocated to the instruction, so it borrows one.
    const uint32_t flag = GetThreadHalf(instruction);
    const CNativeOperand savedFlag = lower.DestinationBase(1);
    const CNativeOperand mask = lower.SourceBase(instruction.Opcode() == PREFIX_RECOMBINE_MASKED ? 3 : 2);
    TARN_TRY(lower.Single().Mov(savedFlag, FlagRegister(flag)));
    TARN_TRY(enabled.NoMask()
                 .Condition(CONDITIONAL_MODIFIER::NOT_EQUAL, flag)
                 .ThreadSwitch(lower.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE))
                 .Cmp(Null(), mask, Imm(0u)));
    TARN_TRY(EmitRecombination(lower, enabled.Predicate(flag)));
    return enabled.Width(1).NoMask().Mov(FlagRegister(flag), savedFlag);
}

} // namespace TARN
