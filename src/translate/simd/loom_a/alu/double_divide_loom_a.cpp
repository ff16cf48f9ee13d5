// Double division and reciprocal on the first generations' SIMD path, which have no instruction for them. The operands
// are split into significands in [1, 2) and exponents; a single-precision reciprocal seeds Newton-Raphson steps on 64-bit
// multiply-adds; the exponent difference is put back with separate paths for overflow, normal and subnormal results; the
// division's last rounding is chosen from products under two directed rounding modes; and zero, infinite and NaN
// operands are patched in at the end, with the sign decided from the sources.
#include "support/float_formats.h"
#include "translate/simd/loom_a/alu/alu_operands.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;
using namespace SimdAlu;

namespace
{

// A double fills an even channel and the odd one after it, low word first, so a write mask splits
// into low words in channels 0 and 2 and high words in channels 1 and 3. A mask of 0xC, for
// example, gives low 0x4 and high 0x8.
constexpr uint32_t g_cLowWords = 0x5;
constexpr uint32_t g_cHighWordMask = 0xA;
/// The bits of a significand's low word that a 32-bit float still holds beside the 20 of its high word.
constexpr uint32_t g_cSeedLowBits = 0xE0000000;
/// The exponent that a subnormal result is computed at, less one: its scale is 2^-1022.
constexpr uint32_t g_cSubnormalBias = 0x3FE;
/// Discarded bits of exactly one half.
constexpr uint32_t g_cHalf = 0x80000000;

// The negation is a modifier on the operand record, so no instruction is emitted and the temporary
// keeps its value.
SOperandRecord Negated(CTemporary& value)
{
    SOperandRecord record(value);
    record.isNegated = true;
    return record;
}

// Spreading one channel over the whole operand lets an instruction that writes channel c read a
// word from another channel, as the shifts across a double's two words need.
SOperandRecord At(CTemporary& value, uint32_t channel)
{
    return InitOperandRecordReplicated(&value, channel);
}

SEmitModifiers Comparing(IL_COMPARISON comparison)
{
    SEmitModifiers modifiers;
    modifiers.comparison = comparison;
    return modifiers;
}

} // namespace

/// The temporaries of one double division or reciprocal, all made when it starts, and the channels that it computes.
struct SDoubleDivision
{
    // The flag has a single component that all comparisons of the sequence share, so each result
    // has to be consumed before the next comparison overwrites it.
    explicit SDoubleDivision(CEmitScope& scope)
        : numerator(scope), denominator(scope), destination(scope), predicate(scope, {.components = 1, .rows = 1}), zero(scope),
          one(scope), infinity(scope), nx(scope), dx(scope), en(scope), ed(scope), eq(scope), work(scope), seed(scope), r0(scope),
          r1(scope), r2(scope), e0(scope), e1(scope), q0(scope), q1(scope), m0(scope), m1(scope), estimate(scope), scale(scope),
          exponent(scope), discarded(scope), flag(scope, {.components = 1}), numeratorCopy(scope), finalScale(scope),
          denominatorCopy(scope), sign(scope)
    {
    }

    // When this is false the numerator, its significand and exponent, and the q and m temporaries
    // are never written, so code that reads them has to test this first.
    bool isDivide = false;
    // The destination's write mask, in word channels: 0x3 is the first double, 0xC the second.
    uint32_t mask = 0;
    uint32_t low = 0;  ///< the low words of the channels written
    uint32_t high = 0; ///< their high words
    CTemporary numerator, denominator, destination, predicate;
    CTemporary zero, one, infinity;
    /// The significands and exponents of the sources, and the exponent difference.
    CTemporary nx, dx, en, ed, eq;
    /// The seed and the Newton-Raphson steps: reciprocals r, their errors e, quotients q and remainders m.
    CTemporary work, seed, r0, r1, r2, e0, e1, q0, q1, m0, m1, estimate, scale;
    // The result's biased exponent before any clamping, the topmost bits that a subnormal result
    // loses, and the shared comparison flag. The exponent is later reused as a shift count.
    CTemporary exponent, discarded, flag;
    // Copies of the sources for the 64-bit comparisons, the factor of the last multiplication, and
    // the sign bit taken from the source words.
    CTemporary numeratorCopy, finalScale, denominatorCopy, sign;
};

// Emits the whole sequence, with the stages handing their values on through the one
// SDoubleDivision. The stages depend on their order: the exponent step allocates the flag that the
// later ones use, rounding needs the remainder and the dropped bits, and the sign goes on only
// after the special operands have replaced the magnitude.
ErrorCode CSimdTranslatorLoomA::TranslateDoubleDivide(const CShaderInstruction& il, CIRInstructionList& block, IR_OPCODE opcode)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!IsAnyOf(opcode, DIV_F64, RCP_F64));
    SDoubleDivision division(scope);
    division.isDivide = opcode == DIV_F64;
    division.mask = WriteMaskOf(il);
    division.low = division.mask & g_cLowWords;
    division.high = division.mask & g_cHighWordMask;

    if (division.isDivide)
        TARN_TRY(LoadSource(0, division.numerator));
    // A reciprocal has one source, and it takes the denominator's place; its numerator of 1.0 is
    // implied by the constants used further on.
    TARN_TRY(LoadSource(division.isDivide ? 1 : 0, division.denominator));
    TARN_TRY(PrepareDestination(0, division.destination, &division.predicate));
    TARN_TRY(MoveDoubleImmediate(Masked(division.zero, division.mask), 0));
    TARN_TRY(MoveDoubleImmediate(Masked(division.one, division.mask), DoubleBitsOfHigh(g_cDoubleOneHigh)));
    TARN_TRY(MoveDoubleImmediate(Masked(division.infinity, division.mask), DoubleBitsOfHigh(g_cDoubleInfinityHigh)));

    TARN_TRY(SplitDivisionOperands(il, division));
    TARN_TRY(EstimateQuotient(division));
    TARN_TRY(ScaleQuotientExponent(division, block));
    // The division's rounding: where the dropped bits are exactly one half and the remainder isn't zero, the low word
    // comes from whichever directed product the remainder's sign and the quotient's agreement pick.
    const COperandRef flagRef(division.flag);
    // These operands are made only here because ScaleQuotientExponent is what allocates the flag's
    // registers.
    const SOperandRecord flagRead(division.flag);
    // A reciprocal skips this, so its scale stays as ScaleQuotientExponent left it and is applied
    // by the last multiplication in SignQuotient. A division has its scale applied here and reset
    // to 1.0.
    if (division.isDivide)
        TARN_TRY(RoundQuotient(scope, division.mask, division.flag, flagRef, flagRead, division.estimate, division.scale,
                               division.eq, division.m1, division.q1, division.discarded, block));
    // Both paths arrive with scale and estimate split into words, and the 64-bit compares, selects
    // and multiplication that follow take them as packed doubles.
    TARN_TRY(PackDoubleWords(division.scale, division.mask));
    TARN_TRY(PackDoubleWords(division.estimate, division.mask));
    TARN_TRY(SelectSpecialQuotients(division));
    return SignQuotient(il, division);
}

ErrorCode CSimdTranslatorLoomA::SplitDivisionOperands(const CShaderInstruction& il, SDoubleDivision& division)
{
    // Significands and exponents; the exponent difference in the high words.
    const uint32_t mask = division.mask;
    // The source's negate and absolute modifiers come from its token and are put on the packed
    // copy as it is split. ChooseQuotientSign reads the same tokens again to work out the sign.
    const auto withFlags = [](CTemporary& packed, const SShaderSourceRegisterToken& token) {
        SOperandRecord record(packed);
        record.isNegated = token.negate != 0;
        record.isAbsolute = token.absolute != 0;
        return record;
    };
    if (division.isDivide)
    {
        TARN_TRY(EmitMovLegalized(Masked(division.nx, mask), SOperandRecord(division.numerator)));
        TARN_TRY(SplitDoubleOperand(Masked(division.nx, mask), Masked(division.en, mask),
                                    withFlags(division.nx, GetSourceToken(il, 0))));
    }
    TARN_TRY(EmitMovLegalized(Masked(division.dx, mask), SOperandRecord(division.denominator)));
    TARN_TRY(SplitDoubleOperand(Masked(division.dx, mask), Masked(division.ed, mask),
                                withFlags(division.dx, GetSourceToken(il, division.isDivide ? 1 : 0))));
    // For a division this is the numerator's exponent less the denominator's: 6.0 / 0.75 is 1.5 *
    // 2^2 over 1.5 * 2^-1, which gives 3. For a reciprocal the bias stands in for the exponent of
    // 1.0, so 1 / 8.0 gives 1023 - 1026 = -3.
    return EmitBinary(ADD_I32, Masked(division.eq, division.high), {},
                      division.isDivide ? SOperandRecord(division.en) : ImmediateBits(g_cDoubleExponentBias),
                      Negated(division.ed));
}

// Works on significands only, so exponents can't overflow or underflow here. If the seed is (1 -
// e) / d, then r1 is (1 - e^2) / d and the first r2 is (1 - e^3) / d, leaving aside the rounding
// of each step. The reciprocal ends at an error of e^5. The division reaches e^3 in q1 and
// corrects it once more with the remainder m1, which RoundQuotient reads later.
ErrorCode CSimdTranslatorLoomA::EstimateQuotient(SDoubleDivision& division)
{
    // A single-precision seed, refined by Newton-Raphson steps.
    const uint32_t mask = division.mask;
    const bool isDivide = division.isDivide;
    CTemporary& dx = division.dx;
    CTemporary* exact = &dx;
    if (isDivide)
    {
        TARN_TRY(EmitPairwiseSpecial(Masked(division.work, mask), SOperandRecord(dx)));
        // Clearing the low 29 bits makes the significand exactly representable as a float, so the
        // narrowing can't round it. Without this a significand just under 2, with all fraction
        // bits set, could round up to 2.0; with it the float is 2 - 2^-23. The words are packed
        // again before the conversion.
        TARN_TRY(EmitBinary(AND, Masked(division.work, division.low), {}, SOperandRecord(division.work),
                            ImmediateBits(g_cSeedLowBits)));
        TARN_TRY(EmitMovLegalized(Masked(division.work, mask), SOperandRecord(division.work)));
        exact = &division.work;
    }
    // Narrowing puts one float per double side by side in the first two channels, and the widening
    // into r0 spreads them back over the channel pairs.
    TARN_TRY(EmitPairwiseNarrow(F64_TO_F32, Masked(division.seed, 0x3), SOperandRecord(*exact)));
    TARN_TRY(EmitUnaryLegalized(RCP_F32, Masked(division.seed, 0x3), {}, SOperandRecord(division.seed)));
    TARN_TRY(EmitPairwiseUnaryLegalized(F32_TO_F64, Masked(division.r0, mask), SOperandRecord(division.seed)));
    const auto mad = [&](CTemporary& into, const SOperandRecord& a, CTemporary& b, CTemporary& c) {
        return EmitPairwiseTernary(MAD_F64, Masked(into, mask), {}, a, SOperandRecord(b), SOperandRecord(c));
    };
    CTemporary &r0 = division.r0, &r1 = division.r1, &r2 = division.r2, &e0 = division.e0, &e1 = division.e1;
    CTemporary &q0 = division.q0, &q1 = division.q1, &m0 = division.m0, &m1 = division.m1, &nx = division.nx;
    if (isDivide)
        TARN_TRY(EmitPairwiseBinary(MUL_F64, Masked(q0, mask), {}, SOperandRecord(nx), SOperandRecord(r0)));
    // The error e0 = 1 - d * r0. The negated significand turns the multiply-add into a
    // subtraction, and the remainders m0 and m1 are formed in the same way from the numerator.
    TARN_TRY(mad(e0, Negated(dx), r0, division.one));
    if (isDivide)
        TARN_TRY(mad(m0, Negated(dx), q0, nx));
    TARN_TRY(mad(r1, SOperandRecord(e0), r0, r0));
    TARN_TRY(mad(e1, Negated(dx), r1, division.one));
    // Adding e0 * r1 to r0 rather than to r1 gives r0 * (1 + e0 + e0^2), one term more than r1
    // holds.
    TARN_TRY(mad(r2, SOperandRecord(e0), r1, r0));
    if (isDivide)
    {
        TARN_TRY(mad(q1, SOperandRecord(m0), r1, q0));
        // Refines r2 in place from its own earlier value, so it has to follow the step above. The
        // result multiplies the last remainder, and the sum with q1 is the unrounded quotient.
        TARN_TRY(mad(r2, SOperandRecord(e1), r2, r1));
        TARN_TRY(mad(m1, Negated(dx), q1, nx));
        TARN_TRY(mad(division.estimate, SOperandRecord(m1), r2, q1));
    }
    else
        TARN_TRY(mad(division.estimate, SOperandRecord(e1), r2, r1));
    // The scale starts at 1.0, which is right for normal results. Its low word is zero, as it also
    // is for infinity and 2^-1022, so the other cases need to replace only the high word.
    return EmitPairwiseUnary(MOV_F64, {}, Masked(division.scale, mask), SOperandRecord(division.one));
}

// Finds the biased exponent that the result would have and lets ScaleExponentOfPair treat each
// double by itself under branches, since the two can fall into different cases. The values are
// split into words first because the adjustments are integer operations on the high words.
ErrorCode CSimdTranslatorLoomA::ScaleQuotientExponent(SDoubleDivision& division, CIRInstructionList& block)
{
    // The exponent, in the high words: overflow scales by infinity, a normal result takes the difference into its
    // exponent field, a subnormal one is scaled by 2^-1022 and keeps in K the bits that the scaling drops.
    const uint32_t mask = division.mask;
    const uint32_t high = division.high;
    CTemporary& flag = division.flag;
    flag.AllocateRegisters();
    const COperandRef flagRef(flag);
    TARN_TRY(UnpackDoubleWords(division.estimate, mask));
    if (division.isDivide)
        TARN_TRY(UnpackDoubleWords(division.q1, mask));
    TARN_TRY(UnpackDoubleWords(division.scale, mask));
    // Adding the exponent difference to the estimate's own exponent field takes into account a
    // quotient below 1. For 1.0 / 1.5 the field is 1022 rather than 1023, so a difference of -1022
    // gives 0, a subnormal result, and not 1.
    TARN_TRY(EmitBinary(SHR, Masked(division.exponent, high), {}, SOperandRecord(division.estimate),
                        ImmediateBits(g_cDoubleHighExponentShift)));
    TARN_TRY(
        EmitBinary(ADD_I32, Masked(division.exponent, high), {}, SOperandRecord(division.exponent), SOperandRecord(division.eq)));
    // Only the subnormal path of a division writes these bits, so the zero makes the test for one
    // half in RoundQuotient fail for other results.
    TARN_TRY(EmitMov(Masked(division.discarded, mask), {}, ImmediateBits(0), IR_TYPE::I32));
    for (CTemporary* value : {&division.eq, &division.scale, &division.estimate})
        TARN_TRY(KeepDoubleWords(*value, mask, IR_TYPE::I32));
    if (division.isDivide)
        TARN_TRY(KeepDoubleWords(division.q1, mask, IR_TYPE::I32));
    // The high words sit in channels 1 and 3; a double that isn't written is left out.
    for (const uint32_t c : {1u, 3u})
    {
        if ((high >> c & 1) == 0)
            continue;
        TARN_TRY(ScaleExponentOfPair(c, division.isDivide, flag, flagRef, division.exponent, division.estimate, division.scale,
                                     division.eq, division.q1, division.discarded, division.work, block));
    }
    return ErrorCode::Ok();
}

// Replaces the estimate, the scale or both, so that the last multiplication gives the special
// result. Zero over zero and infinity over infinity become infinity times zero, which is NaN; a
// finite value over infinity becomes a product with zero. The selects run in order, and a later
// one overrides an earlier one: for 0 / NaN the scale is zero first and then NaN.
ErrorCode CSimdTranslatorLoomA::SelectSpecialQuotients(SDoubleDivision& division)
{
    using enum IL_COMPARISON;
    // Zero, infinite and NaN operands, one double at a time.
    const uint32_t mask = division.mask;
    CTemporary &numeratorCopy = division.numeratorCopy, &finalScale = division.finalScale;
    CTemporary &denominatorCopy = division.denominatorCopy, &estimate = division.estimate;
    const SOperandRecord zero(division.zero);
    const SOperandRecord infinity(division.infinity);
    if (division.isDivide)
        TARN_TRY(EmitMovLegalized(Masked(numeratorCopy, mask), SOperandRecord(division.numerator)));
    TARN_TRY(EmitPairwiseUnary(MOV_F64, {}, Masked(finalScale, mask), SOperandRecord(division.scale)));
    TARN_TRY(EmitMovLegalized(Masked(denominatorCopy, mask), SOperandRecord(division.denominator)));
    const auto magnitude = [](CTemporary& value) {
        SOperandRecord record(value);
        record.isAbsolute = true;
        return record;
    };
    const SOperandRecord flagRead(division.flag);
    const auto compareSelect = [&](IL_COMPARISON comparison, const SOperandRecord& a, const SOperandRecord& b, CTemporary& target,
                                   const SOperandRecord& first, const SOperandRecord& second) {
        return SelectDoubles(Scope(), mask, division.flag, flagRead, comparison, a, b, target, first, second);
    };
    // A zero denominator makes the estimate infinite. The scale is positive unless the numerator
    // is zero, so the product stays infinite.
    TARN_TRY(compareSelect(EQUAL, magnitude(denominatorCopy), zero, estimate, infinity, SOperandRecord(estimate)));
    if (division.isDivide)
    {
        TARN_TRY(compareSelect(EQUAL, magnitude(numeratorCopy), zero, finalScale, zero, SOperandRecord(finalScale)));
        // The comparison is false for both infinity and NaN, so either one replaces the estimate.
        // It goes in as a magnitude because SignQuotient adds the sign afterwards with an OR,
        // which can set a sign bit but not clear one.
        TARN_TRY(compareSelect(GREATER, infinity, magnitude(numeratorCopy), estimate, SOperandRecord(estimate),
                               magnitude(numeratorCopy)));
    }
    // Puts an infinite or NaN denominator into the scale. The select after it turns the infinite
    // case into zero, so only a NaN is left to spread through the multiplication, and the two
    // can't change places.
    TARN_TRY(compareSelect(GREATER, infinity, magnitude(denominatorCopy), finalScale, SOperandRecord(finalScale),
                           SOperandRecord(denominatorCopy)));
    return compareSelect(EQUAL, infinity, magnitude(denominatorCopy), finalScale, zero, SOperandRecord(finalScale));
}

// The sign goes on the estimate before the multiplication, so it also survives a zero scale: -1 /
// infinity gives -0. Saturation is set on this last multiplication, where the value first has its
// sign and full scale.
ErrorCode CSimdTranslatorLoomA::SignQuotient(const CShaderInstruction& il, SDoubleDivision& division)
{
    // The sign, from the sources' words and modifiers, then the last scaling into the destination.
    CTemporary& estimate = division.estimate;
    TARN_TRY(UnpackDoubleWords(estimate, division.mask));
    SQuotientSign quotientSign;
    const COperandRef signHigh = Masked(division.sign, division.high);
    // For a reciprocal both tokens are those of source 0, and the numerator's temporary is passed
    // but not read.
    TARN_TRY(ChooseQuotientSign(division.isDivide, GetSourceToken(il, 0), GetSourceToken(il, division.isDivide ? 1 : 0),
                                division.numerator, division.denominator, division.sign, signHigh, quotientSign));
    if (quotientSign.hasSignWord)
        TARN_TRY(EmitBinary(OR, Masked(estimate, division.high), {}, SOperandRecord(estimate), SOperandRecord(division.sign)));
    TARN_TRY(PackDoubleWords(estimate, division.mask));
    COperandRef scaled = Masked(estimate, division.mask);
    scaled.saturates = GetDestinationToken(il, 0).saturate != 0;
    SOperandRecord product(estimate);
    product.isNegated = quotientSign.negatesResult;
    product.isAbsolute = quotientSign.takesMagnitude;
    TARN_TRY(EmitPairwiseBinary(MUL_F64, scaled, {}, product, SOperandRecord(division.finalScale)));
    // Splits the packed product into words on its way into the destination.
    TARN_TRY(EmitPairwiseSpecial(DestinationOf(il, 0, division.destination), SOperandRecord(estimate)));
    return StoreDestination(division.destination);
}

// Used before integer operations on single words; PackDoubleWords is its counterpart and has to
// run before the value is next used by a 64-bit operation.
ErrorCode CSimdTranslatorLoomA::UnpackDoubleWords(CTemporary& value, uint32_t mask)
{
    return EmitPairwiseSpecial(Masked(value, mask), SOperandRecord(value));
}

ErrorCode CSimdTranslatorLoomA::PackDoubleWords(CTemporary& value, uint32_t mask)
{
    return EmitMovLegalized(Masked(value, mask), SOperandRecord(value));
}

ErrorCode CSimdTranslatorLoomA::KeepDoubleWords(CTemporary& value, uint32_t mask, IR_TYPE type)
{
    return EmitMov(Masked(value, mask), {}, SOperandRecord(value), type);
}

// Emits nested branches for the double whose high word is in channel c. The exponent has to be the
// biased one from ScaleQuotientExponent: at or above the maximum the result overflows, above zero
// it is normal, otherwise it is subnormal. A division in the last case also collects the bits that
// the scaling will drop, lined up so that a leading dropped bit lands in bit 31.
ErrorCode CSimdTranslatorLoomA::ScaleExponentOfPair(uint32_t c, bool isDivide, CTemporary& flag, const COperandRef& flagRef,
                                                    CTemporary& exponent, CTemporary& estimate, CTemporary& scale, CTemporary& eq,
                                                    CTemporary& q1, CTemporary& discarded, CTemporary& work,
                                                    CIRInstructionList& block)
{
    using enum IL_COMPARISON;
    const uint32_t lowWord = c - 1;
    const COperandRef atC = Masked(estimate, 1u << c);
    TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER_EQUAL), At(exponent, c), ImmediateBits(g_cDoubleMaximumExponent)));
    TARN_TRY(EmitIf(flag, false, 0));
    // The estimate keeps its value near 1, so multiplying it by this infinity gives the overflowed
    // result.
    TARN_TRY(EmitMov(Masked(scale, 1u << c), {}, ImmediateBits(g_cDoubleInfinityHigh), IR_TYPE::I32));
    TARN_TRY(EmitElse());
    TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER), At(exponent, c), ImmediateBits(0)));
    TARN_TRY(EmitIf(flag, false, 0));
    TARN_TRY(EmitBinary(SHL, Masked(eq, 1u << c), {}, At(eq, c), ImmediateBits(g_cDoubleHighExponentShift)));
    // The exponent field takes the difference by plain integer addition, which leaves the fraction
    // alone. The range tests above guarantee that the field neither overflows nor reaches zero.
    TARN_TRY(EmitBinary(ADD_I32, atC, {}, At(eq, c), At(estimate, c)));
    TARN_TRY(EmitElse());
    TARN_TRY(EmitMov(Masked(scale, 1u << c), {}, ImmediateBits(g_cDoubleSmallestNormalHigh), IR_TYPE::I32));
    // The estimate is held 2^1022 too large so that it remains a normal number until the one
    // multiplication by 2^-1022 rounds it. With a biased exponent of 0 its field becomes 1022, a
    // value in [0.5, 1).
    TARN_TRY(EmitBinary(ADD_I32, Masked(eq, 1u << c), {}, At(eq, c), ImmediateBits(g_cSubnormalBias)));
    TARN_TRY(EmitBinary(SHL, Masked(eq, 1u << c), {}, At(eq, c), ImmediateBits(g_cDoubleHighExponentShift)));
    TARN_TRY(EmitBinary(ADD_I32, atC, {}, At(eq, c), At(estimate, c)));
    if (isDivide)
        TARN_TRY(EmitBinary(ADD_I32, Masked(q1, 1u << c), {}, At(eq, c), At(q1, c)));
    // A biased exponent below -1022 makes the sum negative; at -1100 the field would be -78.
    // Clamping the high word to zero leaves a tiny positive value, which the scaling rounds to
    // zero, instead of one with a stray sign bit.
    TARN_TRY(EmitBinary(MAX_I32, atC, {}, At(estimate, c), ImmediateBits(0)));
    if (isDivide)
    {
        const COperandRef e = Masked(exponent, 1u << c);
        const COperandRef k = Masked(discarded, 1u << c);
        // Below this bound the whole significand lies under the last place of a subnormal, so the
        // dropped bits stay zero.
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER_EQUAL), At(exponent, c),
                             ImmediateBits(static_cast<uint32_t>(-static_cast<int32_t>(g_cDoubleMantissaBits)))));
        TARN_TRY(EmitIf(flag, false, 0));
        // A result with biased exponent x loses 1 - x bits, so a 64-bit left shift by 63 + x
        // brings them to the top. At x = 0 the shift is 63 and one bit is lost; at x = -40 it is
        // 23 and 41 bits are lost.
        TARN_TRY(EmitBinary(ADD_I32, e, {}, At(exponent, c), ImmediateBits(63)));
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER_EQUAL), At(exponent, c), ImmediateBits(32)));
        TARN_TRY(EmitIf(flag, false, 0));
        TARN_TRY(EmitBinary(ADD_I32, e, {}, At(exponent, c), ImmediateBits(static_cast<uint32_t>(-32))));
        // A shift of 32 or more takes its upper word from the low word alone. For x = 0 the count
        // becomes 31, so the lowest bit lands in bit 31 and is exactly one half when set.
        TARN_TRY(EmitBinary(SHL, k, {}, At(estimate, lowWord), At(exponent, c)));
        TARN_TRY(EmitElse());
        TARN_TRY(EmitBinary(SHL, k, {}, At(estimate, c), At(exponent, c)));
        SOperandRecord minus = At(exponent, c);
        minus.isNegated = true;
        TARN_TRY(EmitBinary(ADD_I32, e, {}, ImmediateBits(32), minus));
        // For a count below 32 the upper word joins both words: at 23 it is the high word shifted
        // left by 23 with the low word shifted right by 9. The count is at least 11 here, so the
        // right shift stays between 1 and 21.
        TARN_TRY(EmitBinary(SHR, Masked(work, 1u << c), {}, At(estimate, lowWord), At(exponent, c)));
        TARN_TRY(EmitBinary(OR, k, {}, At(discarded, c), At(work, c)));
        TARN_TRY(EmitEndIf(block));
        TARN_TRY(EmitEndIf(block));
    }
    TARN_TRY(EmitEndIf(block));
    TARN_TRY(EmitEndIf(block));
    return ErrorCode::Ok();
}

// Rounding to nearest sees only the already rounded estimate, so when the dropped bits look like a
// tie it can't tell on which side the true quotient lies. The remainder m1 = n - d * q1 can: a
// positive one puts the true quotient above q1, a negative one below.
ErrorCode CSimdTranslatorLoomA::RoundQuotient(CEmitScope& scope, uint32_t mask, CTemporary& flag, const COperandRef& flagRef,
                                              const SOperandRecord& flagRead, CTemporary& estimate, CTemporary& scale,
                                              CTemporary& eq, CTemporary& m1, CTemporary& q1, CTemporary& discarded,
                                              CIRInstructionList& block)
{
    using enum IL_COMPARISON;
    const uint32_t low = mask & g_cLowWords;
    const uint32_t high = mask & g_cHighWordMask;
    CTemporary copy(scope), upward(scope), towardZero(scope), chosenA(scope), chosenB(scope);
    // Saves the estimate's words before the products overwrite it, for the comparison with q1
    // below.
    TARN_TRY(EmitMov(Masked(copy, mask), {}, SOperandRecord(estimate)));
    TARN_TRY(PackDoubleWords(estimate, mask));
    TARN_TRY(PackDoubleWords(scale, mask));
    TARN_TRY(EmitBare(SET_ROUNDING_RTP));
    TARN_TRY(EmitPairwiseBinary(MUL_F64, Masked(upward, mask), {}, SOperandRecord(estimate), SOperandRecord(scale)));
    TARN_TRY(EmitBare(SET_ROUNDING_RTZ));
    TARN_TRY(EmitPairwiseBinary(MUL_F64, Masked(towardZero, mask), {}, SOperandRecord(estimate), SOperandRecord(scale)));
    TARN_TRY(EmitBare(SET_ROUNDING_RTE));
    // This product has to come last, since it overwrites the operand of the other two.
    // Round-to-nearest-even is set just before it and remains in force for the instructions that
    // follow.
    TARN_TRY(EmitPairwiseBinary(MUL_F64, Masked(estimate, mask), {}, SOperandRecord(estimate), SOperandRecord(scale)));
    // The scale is spent: from here it is 1.0, in words.
    TARN_TRY(EmitMov(Masked(scale, low), {}, ImmediateBits(0), IR_TYPE::I32));
    TARN_TRY(EmitMov(Masked(scale, high), {}, ImmediateBits(g_cDoubleOneHigh), IR_TYPE::I32));
    for (CTemporary* value : {&estimate, &upward, &towardZero, &m1})
        TARN_TRY(UnpackDoubleWords(*value, mask));
    for (CTemporary* value : {&eq, &m1, &estimate, &q1, &upward, &towardZero, &copy, &discarded})
        TARN_TRY(KeepDoubleWords(*value, mask, IR_TYPE::UNTYPED));
    for (uint32_t l = 0; l < g_cChannelCount; l += 2)
    {
        const uint32_t h = l + 1;
        // The decision reads both words of a double, so a pair that isn't written in full keeps
        // its nearest rounding.
        if ((mask >> l & 3) != 3)
            continue;
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(EQUAL), At(discarded, h), ImmediateBits(g_cHalf)));
        TARN_TRY(EmitIf(flag, false, 0));
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(NOT_EQUAL), At(m1, l), ImmediateBits(0)));
        TARN_TRY(EmitIf(flag, false, 0));
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER), At(m1, h), ImmediateBits(0)));
        // The first choice is for an estimate that equals q1: a positive remainder takes the
        // product rounded up, any other the one rounded toward zero. The second is the reverse,
        // for an estimate that the last correction moved off q1 and past the true quotient. Both
        // have to be read before the comparison below overwrites the flag.
        TARN_TRY(EmitOp381(IR_TYPE::U32, Masked(chosenA, 1u << l), {}, flagRead, At(upward, l), At(towardZero, l)));
        TARN_TRY(EmitOp381(IR_TYPE::U32, Masked(chosenB, 1u << l), {}, flagRead, At(towardZero, l), At(upward, l)));
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(EQUAL), At(q1, l), At(copy, l)));
        TARN_TRY(EmitOp381(IR_TYPE::U32, Masked(estimate, 1u << l), {}, flagRead, At(chosenA, l), At(chosenB, l)));
        TARN_TRY(EmitEndIf(block));
        TARN_TRY(EmitEndIf(block));
    }
    return ErrorCode::Ok();
}

// Selects the first value for each double whose comparison holds and the second for the others,
// NaN operands included when the comparison is EQUAL or GREATER. The target may also be one of the
// inputs, which is how callers keep a value unchanged.
ErrorCode CSimdTranslatorLoomA::SelectDoubles(CEmitScope& scope, uint32_t mask, CTemporary& flag, const SOperandRecord& flagRead,
                                              IL_COMPARISON comparison, const SOperandRecord& a, const SOperandRecord& b,
                                              CTemporary& target, const SOperandRecord& first, const SOperandRecord& second)
{
    for (const SLanes instance : scope.AllInstances())
    {
        (void)instance;
        for (uint32_t pair = 0; pair < g_cChannelCount; pair += 2)
        {
            const uint32_t pairMask = mask & 3u << pair;
            if (pairMask == 0)
                continue;
            SEmitModifiers compare = Comparing(comparison);
            // Both doubles share the one-component flag, so each comparison is followed at once by
            // its own select. For the second double the swizzle 0xEE, two bits to a channel, reads
            // channels 2, 3, 2, 3 and so brings its words to the front.
            compare.channelMask = static_cast<uint8_t>(pair == 0 ? 0x1 : 0x2);
            const uint8_t swizzle = pair == 0 ? g_cIdentitySwizzle : 0xEE;
            SOperandRecord left = a, right = b;
            left.channels = right.channels = swizzle;
            TARN_TRY(EmitWithScalarSource(CMP_F64, Masked(flag, 0x1), compare, left, right));
            TARN_TRY(EmitPairwiseOp638(Masked(target, pairMask), {}, flagRead, first, second));
        }
    }
    return scope.Status();
}

// Divides the sign between a word computed at run time and modifiers known at translation. An
// absolute operand adds nothing from its own sign bit, only from its negate modifier. With -6 /
// -(2), the source words differ in sign and give -3, and the single negate turns it into 3.
ErrorCode CSimdTranslatorLoomA::ChooseQuotientSign(bool isDivide, const SShaderSourceRegisterToken& numeratorToken,
                                                   const SShaderSourceRegisterToken& denominatorToken, CTemporary& numerator,
                                                   CTemporary& denominator, CTemporary& sign, const COperandRef& signHigh,
                                                   SQuotientSign& quotientSign)
{
    bool& negatesResult = quotientSign.negatesResult;
    bool& takesMagnitude = quotientSign.takesMagnitude;
    bool& hasSignWord = quotientSign.hasSignWord;
    if (isDivide)
    {
        const bool numeratorAbsolute = numeratorToken.absolute != 0, denominatorAbsolute = denominatorToken.absolute != 0;
        const bool negatesOne = (numeratorToken.negate != 0) != (denominatorToken.negate != 0);
        // Neither source word matters here, so the sign is a constant: -|a| / |b| is emitted as
        // the negated magnitude of the estimate, with no sign word.
        if (numeratorAbsolute && denominatorAbsolute)
            negatesResult = takesMagnitude = negatesOne;
        else if (numeratorAbsolute || denominatorAbsolute)
        {
            TARN_TRY(EmitBinary(AND, signHigh, {}, SOperandRecord(numeratorAbsolute ? denominator : numerator),
                                ImmediateBits(g_cDoubleHighSignBit)));
            negatesResult = negatesOne;
            hasSignWord = true;
        }
        else
        {
            // The XOR runs on whole high words, so the mask after it has to drop everything but
            // the sign bit before the OR into the estimate.
            TARN_TRY(EmitBinary(XOR, signHigh, {}, SOperandRecord(numerator), SOperandRecord(denominator)));
            TARN_TRY(EmitBinary(AND, signHigh, {}, SOperandRecord(sign), ImmediateBits(g_cDoubleHighSignBit)));
            negatesResult = negatesOne;
            hasSignWord = true;
        }
    }
    else if (denominatorToken.absolute != 0)
        negatesResult = takesMagnitude = denominatorToken.negate != 0;
    else
    {
        TARN_TRY(EmitBinary(AND, signHigh, {}, SOperandRecord(denominator), ImmediateBits(g_cDoubleHighSignBit)));
        negatesResult = denominatorToken.negate != 0;
        hasSignWord = true;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
