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

constexpr uint32_t g_cLowWords = 0x5;
constexpr uint32_t g_cHighWordMask = 0xA;
/// The bits of a significand's low word that a 32-bit float still holds beside the 20 of its high word.
constexpr uint32_t g_cSeedLowBits = 0xE0000000;
/// The exponent that a subnormal result is computed at, less one: its scale is 2^-1022.
constexpr uint32_t g_cSubnormalBias = 0x3FE;
/// Discarded bits of exactly one half.
constexpr uint32_t g_cHalf = 0x80000000;

SOperandRecord Negated(CTemporary& value)
{
    SOperandRecord record(value);
    record.isNegated = true;
    return record;
}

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

ErrorCode CSimdTranslatorLoomA::TranslateDoubleDivide(const CShaderInstruction& il, CIRInstructionList& block, IR_OPCODE opcode)
{
    using enum IL_COMPARISON;
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!IsAnyOf(opcode, DIV_F64, RCP_F64));
    const bool isDivide = opcode == DIV_F64;
    const uint32_t mask = WriteMaskOf(il);
    const uint32_t low = mask & g_cLowWords;
    const uint32_t high = mask & g_cHighWordMask;

    CTemporary numerator(scope), denominator(scope), destination(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    if (isDivide)
        TARN_TRY(LoadSource(0, numerator));
    TARN_TRY(LoadSource(isDivide ? 1 : 0, denominator));
    TARN_TRY(PrepareDestination(0, destination, &predicate));
    const SShaderSourceRegisterToken& numeratorToken = GetSourceToken(il, 0);
    const SShaderSourceRegisterToken& denominatorToken = GetSourceToken(il, isDivide ? 1 : 0);

    CTemporary zero(scope), one(scope), infinity(scope);
    TARN_TRY(MoveDoubleImmediate(Masked(zero, mask), 0));
    TARN_TRY(MoveDoubleImmediate(Masked(one, mask), DoubleBitsOfHigh(g_cDoubleOneHigh)));
    TARN_TRY(MoveDoubleImmediate(Masked(infinity, mask), DoubleBitsOfHigh(g_cDoubleInfinityHigh)));

    // A. Significands and exponents; the exponent difference in the high words.
    CTemporary nx(scope), dx(scope), en(scope), ed(scope), eq(scope);
    const auto withFlags = [](CTemporary& packed, const SShaderSourceRegisterToken& token) {
        SOperandRecord record(packed);
        record.isNegated = token.negate != 0;
        record.isAbsolute = token.absolute != 0;
        return record;
    };
    if (isDivide)
    {
        TARN_TRY(EmitMovLegalized(Masked(nx, mask), SOperandRecord(numerator)));
        TARN_TRY(SplitDoubleOperand(Masked(nx, mask), Masked(en, mask), withFlags(nx, numeratorToken)));
    }
    TARN_TRY(EmitMovLegalized(Masked(dx, mask), SOperandRecord(denominator)));
    TARN_TRY(SplitDoubleOperand(Masked(dx, mask), Masked(ed, mask), withFlags(dx, denominatorToken)));
    TARN_TRY(EmitBinary(ADD_I32, Masked(eq, high), {}, isDivide ? SOperandRecord(en) : ImmediateBits(g_cDoubleExponentBias),
                        Negated(ed)));

    // B. A single-precision seed, refined by Newton-Raphson steps.
    CTemporary work(scope), seed(scope), r0(scope), r1(scope), r2(scope), e0(scope), e1(scope);
    CTemporary q0(scope), q1(scope), m0(scope), m1(scope), estimate(scope), scale(scope);
    CTemporary* exact = &dx;
    if (isDivide)
    {
        TARN_TRY(EmitPairwiseSpecial(Masked(work, mask), SOperandRecord(dx)));
        TARN_TRY(EmitBinary(AND, Masked(work, low), {}, SOperandRecord(work), ImmediateBits(g_cSeedLowBits)));
        TARN_TRY(EmitMovLegalized(Masked(work, mask), SOperandRecord(work)));
        exact = &work;
    }
    TARN_TRY(EmitPairwiseNarrow(F64_TO_F32, Masked(seed, 0x3), SOperandRecord(*exact)));
    TARN_TRY(EmitUnaryLegalized(RCP_F32, Masked(seed, 0x3), {}, SOperandRecord(seed)));
    TARN_TRY(EmitPairwiseUnaryLegalized(F32_TO_F64, Masked(r0, mask), SOperandRecord(seed)));
    const auto mad = [&](CTemporary& into, const SOperandRecord& a, CTemporary& b, CTemporary& c) {
        return EmitPairwiseTernary(MAD_F64, Masked(into, mask), {}, a, SOperandRecord(b), SOperandRecord(c));
    };
    if (isDivide)
        TARN_TRY(EmitPairwiseBinary(MUL_F64, Masked(q0, mask), {}, SOperandRecord(nx), SOperandRecord(r0)));
    TARN_TRY(mad(e0, Negated(dx), r0, one));
    if (isDivide)
        TARN_TRY(mad(m0, Negated(dx), q0, nx));
    TARN_TRY(mad(r1, SOperandRecord(e0), r0, r0));
    TARN_TRY(mad(e1, Negated(dx), r1, one));
    TARN_TRY(mad(r2, SOperandRecord(e0), r1, r0));
    if (isDivide)
    {
        TARN_TRY(mad(q1, SOperandRecord(m0), r1, q0));
        TARN_TRY(mad(r2, SOperandRecord(e1), r2, r1));
        TARN_TRY(mad(m1, Negated(dx), q1, nx));
        TARN_TRY(mad(estimate, SOperandRecord(m1), r2, q1));
    }
    else
        TARN_TRY(mad(estimate, SOperandRecord(e1), r2, r1));
    TARN_TRY(EmitPairwiseUnary(MOV_F64, {}, Masked(scale, mask), SOperandRecord(one)));

    // C. The exponent, in the high words: overflow scales by infinity, a normal result takes the difference into its
    // exponent field, a subnormal one is scaled by 2^-1022 and keeps in K the bits that the scaling drops.
    const auto unpack = [&](CTemporary& value) { return UnpackDoubleWords(value, mask); };
    const auto pack = [&](CTemporary& value) { return PackDoubleWords(value, mask); };
    const auto keep = [&](CTemporary& value, IR_TYPE type) { return KeepDoubleWords(value, mask, type); };
    CTemporary exponent(scope), discarded(scope), flag(scope, {.components = 1});
    flag.AllocateRegisters();
    const COperandRef flagRef(flag);
    const SOperandRecord flagRead(flag);
    TARN_TRY(unpack(estimate));
    if (isDivide)
        TARN_TRY(unpack(q1));
    TARN_TRY(unpack(scale));
    TARN_TRY(EmitBinary(SHR, Masked(exponent, high), {}, SOperandRecord(estimate), ImmediateBits(g_cDoubleHighExponentShift)));
    TARN_TRY(EmitBinary(ADD_I32, Masked(exponent, high), {}, SOperandRecord(exponent), SOperandRecord(eq)));
    TARN_TRY(EmitMov(Masked(discarded, mask), {}, ImmediateBits(0), IR_TYPE::I32));
    for (CTemporary* value : {&eq, &scale, &estimate})
        TARN_TRY(keep(*value, IR_TYPE::I32));
    if (isDivide)
        TARN_TRY(keep(q1, IR_TYPE::I32));
    for (const uint32_t c : {1u, 3u})
    {
        if ((high >> c & 1) == 0)
            continue;
        TARN_TRY(ScaleExponentOfPair(c, isDivide, flag, flagRef, exponent, estimate, scale, eq, q1, discarded, work, block));
    }

    // D. The division's rounding: where the dropped bits are exactly one half and the remainder isn't zero, the low word
    // comes from whichever directed product the remainder's sign and the quotient's agreement pick.
    if (isDivide)
        TARN_TRY(RoundQuotient(scope, mask, flag, flagRef, flagRead, estimate, scale, eq, m1, q1, discarded, block));
    TARN_TRY(pack(scale));
    TARN_TRY(pack(estimate));

    // E. Zero, infinite and NaN operands, one double at a time.
    CTemporary numeratorCopy(scope), finalScale(scope), denominatorCopy(scope);
    if (isDivide)
        TARN_TRY(EmitMovLegalized(Masked(numeratorCopy, mask), SOperandRecord(numerator)));
    TARN_TRY(EmitPairwiseUnary(MOV_F64, {}, Masked(finalScale, mask), SOperandRecord(scale)));
    TARN_TRY(EmitMovLegalized(Masked(denominatorCopy, mask), SOperandRecord(denominator)));
    const auto magnitude = [](CTemporary& value) {
        SOperandRecord record(value);
        record.isAbsolute = true;
        return record;
    };
    const auto compareSelect = [&](IL_COMPARISON comparison, const SOperandRecord& a, const SOperandRecord& b, CTemporary& target,
                                   const SOperandRecord& first, const SOperandRecord& second) {
        return SelectDoubles(scope, mask, flag, flagRead, comparison, a, b, target, first, second);
    };
    TARN_TRY(compareSelect(EQUAL, magnitude(denominatorCopy), SOperandRecord(zero), estimate, SOperandRecord(infinity),
                           SOperandRecord(estimate)));
    if (isDivide)
    {
        TARN_TRY(compareSelect(EQUAL, magnitude(numeratorCopy), SOperandRecord(zero), finalScale, SOperandRecord(zero),
                               SOperandRecord(finalScale)));
        TARN_TRY(compareSelect(GREATER, SOperandRecord(infinity), magnitude(numeratorCopy), estimate, SOperandRecord(estimate),
                               magnitude(numeratorCopy)));
    }
    TARN_TRY(compareSelect(GREATER, SOperandRecord(infinity), magnitude(denominatorCopy), finalScale, SOperandRecord(finalScale),
                           SOperandRecord(denominatorCopy)));
    TARN_TRY(compareSelect(EQUAL, SOperandRecord(infinity), magnitude(denominatorCopy), finalScale, SOperandRecord(zero),
                           SOperandRecord(finalScale)));

    // F. The sign, from the sources' words and modifiers, then the last scaling into the destination.
    TARN_TRY(unpack(estimate));
    SQuotientSign quotientSign;
    CTemporary sign(scope);
    const COperandRef signHigh = Masked(sign, high);
    TARN_TRY(
        ChooseQuotientSign(isDivide, numeratorToken, denominatorToken, numerator, denominator, sign, signHigh, quotientSign));
    const bool negatesResult = quotientSign.negatesResult;
    const bool takesMagnitude = quotientSign.takesMagnitude;
    const bool hasSignWord = quotientSign.hasSignWord;
    if (hasSignWord)
        TARN_TRY(EmitBinary(OR, Masked(estimate, high), {}, SOperandRecord(estimate), SOperandRecord(sign)));
    TARN_TRY(pack(estimate));
    COperandRef scaled = Masked(estimate, mask);
    scaled.saturates = GetDestinationToken(il, 0).saturate != 0;
    SOperandRecord product(estimate);
    product.isNegated = negatesResult;
    product.isAbsolute = takesMagnitude;
    TARN_TRY(EmitPairwiseBinary(MUL_F64, scaled, {}, product, SOperandRecord(finalScale)));
    TARN_TRY(EmitPairwiseSpecial(DestinationOf(il, 0, destination), SOperandRecord(estimate)));
    return StoreDestination(destination);
}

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
    TARN_TRY(EmitMov(Masked(scale, 1u << c), {}, ImmediateBits(g_cDoubleInfinityHigh), IR_TYPE::I32));
    TARN_TRY(EmitElse());
    TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER), At(exponent, c), ImmediateBits(0)));
    TARN_TRY(EmitIf(flag, false, 0));
    TARN_TRY(EmitBinary(SHL, Masked(eq, 1u << c), {}, At(eq, c), ImmediateBits(g_cDoubleHighExponentShift)));
    TARN_TRY(EmitBinary(ADD_I32, atC, {}, At(eq, c), At(estimate, c)));
    TARN_TRY(EmitElse());
    TARN_TRY(EmitMov(Masked(scale, 1u << c), {}, ImmediateBits(g_cDoubleSmallestNormalHigh), IR_TYPE::I32));
    TARN_TRY(EmitBinary(ADD_I32, Masked(eq, 1u << c), {}, At(eq, c), ImmediateBits(g_cSubnormalBias)));
    TARN_TRY(EmitBinary(SHL, Masked(eq, 1u << c), {}, At(eq, c), ImmediateBits(g_cDoubleHighExponentShift)));
    TARN_TRY(EmitBinary(ADD_I32, atC, {}, At(eq, c), At(estimate, c)));
    if (isDivide)
        TARN_TRY(EmitBinary(ADD_I32, Masked(q1, 1u << c), {}, At(eq, c), At(q1, c)));
    TARN_TRY(EmitBinary(MAX_I32, atC, {}, At(estimate, c), ImmediateBits(0)));
    if (isDivide)
    {
        const COperandRef e = Masked(exponent, 1u << c);
        const COperandRef k = Masked(discarded, 1u << c);
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER_EQUAL), At(exponent, c),
                             ImmediateBits(static_cast<uint32_t>(-static_cast<int32_t>(g_cDoubleMantissaBits)))));
        TARN_TRY(EmitIf(flag, false, 0));
        TARN_TRY(EmitBinary(ADD_I32, e, {}, At(exponent, c), ImmediateBits(63)));
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER_EQUAL), At(exponent, c), ImmediateBits(32)));
        TARN_TRY(EmitIf(flag, false, 0));
        TARN_TRY(EmitBinary(ADD_I32, e, {}, At(exponent, c), ImmediateBits(static_cast<uint32_t>(-32))));
        TARN_TRY(EmitBinary(SHL, k, {}, At(estimate, lowWord), At(exponent, c)));
        TARN_TRY(EmitElse());
        TARN_TRY(EmitBinary(SHL, k, {}, At(estimate, c), At(exponent, c)));
        SOperandRecord minus = At(exponent, c);
        minus.isNegated = true;
        TARN_TRY(EmitBinary(ADD_I32, e, {}, ImmediateBits(32), minus));
        TARN_TRY(EmitBinary(SHR, Masked(work, 1u << c), {}, At(estimate, lowWord), At(exponent, c)));
        TARN_TRY(EmitBinary(OR, k, {}, At(discarded, c), At(work, c)));
        TARN_TRY(EmitEndIf(block));
        TARN_TRY(EmitEndIf(block));
    }
    TARN_TRY(EmitEndIf(block));
    TARN_TRY(EmitEndIf(block));
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomA::RoundQuotient(CEmitScope& scope, uint32_t mask, CTemporary& flag, const COperandRef& flagRef,
                                              const SOperandRecord& flagRead, CTemporary& estimate, CTemporary& scale,
                                              CTemporary& eq, CTemporary& m1, CTemporary& q1, CTemporary& discarded,
                                              CIRInstructionList& block)
{
    using enum IL_COMPARISON;
    const uint32_t low = mask & g_cLowWords;
    const uint32_t high = mask & g_cHighWordMask;
    CTemporary copy(scope), upward(scope), towardZero(scope), chosenA(scope), chosenB(scope);
    TARN_TRY(EmitMov(Masked(copy, mask), {}, SOperandRecord(estimate)));
    TARN_TRY(PackDoubleWords(estimate, mask));
    TARN_TRY(PackDoubleWords(scale, mask));
    TARN_TRY(EmitBare(SET_ROUNDING_RTP));
    TARN_TRY(EmitPairwiseBinary(MUL_F64, Masked(upward, mask), {}, SOperandRecord(estimate), SOperandRecord(scale)));
    TARN_TRY(EmitBare(SET_ROUNDING_RTZ));
    TARN_TRY(EmitPairwiseBinary(MUL_F64, Masked(towardZero, mask), {}, SOperandRecord(estimate), SOperandRecord(scale)));
    TARN_TRY(EmitBare(SET_ROUNDING_RTE));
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
        if ((mask >> l & 3) != 3)
            continue;
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(EQUAL), At(discarded, h), ImmediateBits(g_cHalf)));
        TARN_TRY(EmitIf(flag, false, 0));
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(NOT_EQUAL), At(m1, l), ImmediateBits(0)));
        TARN_TRY(EmitIf(flag, false, 0));
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(GREATER), At(m1, h), ImmediateBits(0)));
        TARN_TRY(EmitOp381(IR_TYPE::U32, Masked(chosenA, 1u << l), {}, flagRead, At(upward, l), At(towardZero, l)));
        TARN_TRY(EmitOp381(IR_TYPE::U32, Masked(chosenB, 1u << l), {}, flagRead, At(towardZero, l), At(upward, l)));
        TARN_TRY(EmitCompare(CMP_I32, flagRef, Comparing(EQUAL), At(q1, l), At(copy, l)));
        TARN_TRY(EmitOp381(IR_TYPE::U32, Masked(estimate, 1u << l), {}, flagRead, At(chosenA, l), At(chosenB, l)));
        TARN_TRY(EmitEndIf(block));
        TARN_TRY(EmitEndIf(block));
    }
    return ErrorCode::Ok();
}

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
