// The machine code of comparisons and of the updates of the pixel mask.
#include "ir/kinds/compare/compare_instruction.h"

#include "il/comparison.h"
#include "ir/lowering/lowering.h"

#include <algorithm>

namespace TARN
{

namespace
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

/// A discard sets every bit of its flag, lets a comparison clear those of the lanes to drop, and ANDs the flag into the first
/// dword of the mask register. A discard that complements its flag afterwards starts from a clear one.
ErrorCode BeginDiscard(const CLowering& lower, const SIROperand& oldMask, uint16_t flag = UINT16_MAX)
{
    if (lower.Instruction().Destination(0).Register() != oldMask.Register())
        TARN_TRY(lower.Lanes(8).NoMask().Mov(lower.DestinationBase(0), lower.Register(oldMask.Register(), oldMask.Element())));
    return lower.Single().Mov(lower.FlagDestination(), Imm(flag, UW));
}

CLoweringPieces DiscardPieces(const CLowering& lower)
{
    return lower.Halves(lower.Has(WORKAROUND::SPLIT_SIMD16_COMPARE));
}

/// Always masked: a disabled lane keeps its bit.
CNativeEmitter DiscardComparison(const CLowering& piece, CONDITIONAL_MODIFIER survivesIf)
{
    return piece.Lanes()
        .NoMask(false)
        .Condition(survivesIf, piece.Instruction().FlagDestination().Register())
        .ThreadSwitch(piece.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE));
}

ErrorCode EndDiscard(const CLowering& lower, const SIROperand& oldMask)
{
    return lower.Single().And(lower.DestinationBase(0), lower.FlagDestination(), lower.Base(oldMask));
}

} // namespace

ErrorCode CIRCompareInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    if (Opcode() == MOV_PIXEL_MASK)
        return EmitMaskMove(lower);
    TARN_REQUIRE(IsAnyOf(Width(), 8u, 16u));
    if (Opcode() == DISCARD)
        return EmitActiveChannelMaskClear(lower);
    TARN_REQUIRE((IsPlainComparison() || IsMaskUpdate()) && !Source(0).IsImmediate());
    return IsPlainComparison() ? EmitCompare(lower) : EmitCompareAndMask(lower);
}

// Predicate and condition share one flag field, so the predicate is first copied, lane by lane, into the flag to be written.
ErrorCode CIRCompareInstruction::EmitFlagMerge(const CLowering& lower) const
{
    const CNativeEmitter lanes = lower.Lanes();
    const CNativeOperand scratch = lower.Base(LastDestination());
    TARN_TRY(lanes.Mov(scratch, Imm(0u)));
    TARN_TRY(lanes.Predicate(FlagSource().Register()).Mov(scratch, Imm(1u)));
    return lanes.Condition(CONDITIONAL_MODIFIER::EQUAL, FlagDestination().Register()).Cmp(Null(), scratch, Imm(1u));
}

ErrorCode CIRCompareInstruction::EmitCompare(const CLowering& lower) const
{
    const uint32_t flag = FlagDestination().Register();
    if (IsPredicated() && FlagSource().Register() != flag)
        TARN_TRY(EmitFlagMerge(lower));

    const NATIVE_OPCODE opcode = Opcode() == CMP_NAN_F32 ? NATIVE_OPCODE::COMPARE_NAN_AWARE : NATIVE_OPCODE::COMPARE;
    const NATIVE_TYPE type = DataTypeToHardwareType(GetSourceDataType(0));
    const NATIVE_TYPE resultType = type == F ? F : WithSignednessOf(UD, GetSourceDataType(0));
    const bool switchesThread = !WritesResultRegister() && lower.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE);
    for (const CLowering& piece : lower.Halves(lower.MustSplit()))
    {
        const CNativeOperand result = WritesResultRegister() ? piece.Destination(0, resultType) : Null().As(resultType);
        const CNativeEmitter emit = piece.Operation(m_condition).Flag(flag).ThreadSwitch(switchesThread);
        TARN_TRY(emit.Op(opcode, result, piece.Source(0, type), piece.Source(1, type)));
    }
    return ErrorCode::Ok();
}

// Each register of the source holds the mask of eight lanes in its low byte.
ErrorCode CIRCompareInstruction::EmitMaskMove(const CLowering& lower) const
{
    const CNativeOperand mask = lower.DestinationBase(0);
    const CNativeEmitter single = lower.Lanes(1);
    if (Width() == 8)
    {
        if (Destination(0).Register() == Source(0).Register())
            return ErrorCode::Ok();
        return single.NoMask().Mov(mask.UD(GetElementSubregister() / 2), lower.Plain(0));
    }
    TARN_TRY(single.Shl(mask.UW(0), lower.SourceBase(0, 1).UW(0), Imm(8, UW)));
    return single.Or(mask.UW(GetElementSubregister()), mask.UW(0), lower.SourceBase(0).UB(0));
}

ErrorCode CIRCompareInstruction::EmitCompareAndMask(const CLowering& lower) const
{
    TARN_REQUIRE(m_condition <= IL_COMPARISON::LESS_EQUAL);
    const NATIVE_TYPE type = DataTypeToHardwareType(GetSourceDataType(0));
    // A comparison with a NaN holds under no condition but not-equal, so the inverse of a float comparison would drop the
    // lanes of a NaN as well: floats compare as asked, into a clear flag, and the flag is complemented.
    const bool complements = type == F && m_condition != IL_COMPARISON::NONE;
    const CONDITIONAL_MODIFIER survivesIf = m_condition == IL_COMPARISON::NONE ? CONDITIONAL_MODIFIER::NONE
                                            : complements                      ? MapConditionCode(m_condition)
                                                                               : MapConditionCode(InvertCondition(m_condition));
    TARN_TRY(BeginDiscard(lower, Source(2), complements ? 0 : UINT16_MAX));
    for (const CLowering& piece : DiscardPieces(lower))
        TARN_TRY(DiscardComparison(piece, survivesIf).Cmp(Null().As(type), piece.Source(0, type), piece.Source(1, type)));
    if (complements)
        TARN_TRY(lower.Single().Xor(lower.FlagDestination(), lower.FlagDestination(), Imm(UINT16_MAX, UW)));
    return EndDiscard(lower, Source(2));
}

ErrorCode CIRCompareInstruction::EmitActiveChannelMaskClear(const CLowering& lower) const
{
    const CNativeOperand ones = lower.DestinationBase(1);
    TARN_TRY(BeginDiscard(lower, Source(0)));
    // The scratch destination is one register. No unsigned value is below zero, whatever the upper lanes read.
    TARN_TRY(lower.Emit().Width(std::min(Width(), 8 * Destination(1).RegisterCount())).NoMask().Mov(ones, Imm(1u)));
    for (const CLowering& piece : DiscardPieces(lower))
        TARN_TRY(DiscardComparison(piece, CONDITIONAL_MODIFIER::LESS).Cmp(Null(), ones.Element(Source(0).Element()), Imm(0u)));
    return EndDiscard(lower, Source(0));
}

} // namespace TARN
