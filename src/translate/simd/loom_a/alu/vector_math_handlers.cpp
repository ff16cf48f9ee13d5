// The handlers of the first generation for float instructions that have no single IR instruction: the cross product,
// normalization, the sign, division and power, the paired sine and cosine, and the interpolation at low precision.
#include "compiler/shader/program_data.h"
#include "compiler/shader/shader.h"
#include "translate/simd/loom_a/alu/alu_operands.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;
using namespace SimdAlu;

namespace
{

/// The channels that the products of one cross-product channel read: c = a.p * -b.q + a.q * b.p.
struct SCrossTerms
{
    uint32_t p;
    uint32_t q;
};
// Indexed by the destination channel. Entry x, {2, 1}, gives a.z * -b.y + a.y * b.z: for a = (1,
// 2, 3) and b = (4, 5, 6) that is 3 * -5 + 2 * 6 = -3.
constexpr SCrossTerms g_cCrossTerms[3] = {{2, 1}, {0, 2}, {1, 0}};

/// The w of the paired cosine and sine, which complete the vector (cos, sin, 0, 1) as the vec4 path writes it.
constexpr float g_cCosSinW = 1.0f;

/// The reciprocal form of a division: an imprecise instruction where the options allow inexact float math and nothing asks
/// for exact division.
bool UsesFastDivision(const CSimdTranslator& translator, const SEmitModifiers& modifiers)
{
    const CShader* shader = translator.GetShader();
    // Without a shader there are no options to consult, so the answer is false and
    // TranslateDivideOrPower emits the ordinary division opcode.
    if (!shader || (modifiers.flags & static_cast<uint8_t>(INSTRUCTION_FLAG::SIDE_EFFECTS)))
        return false;
    const SOptionTable& options = shader->GetOptions();
    // The three options have to be on together, and the program data can still veto the reciprocal
    // form, because a reciprocal followed by a product rounds twice and may differ from the exact
    // quotient in the last bits.
    return options.IsOn(OPTION::ASSUME_FINITE_MATH) && options.IsOn(OPTION::ALLOW_UNSAFE_MATH) &&
           options.IsOn(OPTION::DIVIDE_BY_RECIPROCAL) && !shader->GetProgramData().needsExactDivision;
}

} // namespace

// Each written channel among x, y and z takes two instructions, a product and a multiply-add that
// reads it back. The result temporary itself holds the product in between, so no further temporary
// is needed.
ErrorCode CSimdTranslatorLoomA::TranslateCrossProduct(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    // UpdateOkBit takes the condition for failure, not for success, hence the negation here and in
    // the handlers below.
    scope.UpdateOkBit(!HasOperandCounts(il, 1, 2));
    CTemporary a(scope), b(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&a, &b}));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    const uint32_t mask = WriteMaskOf(il);
    const SOperandRecord first = SourceOf(il, 0, a), second = SourceOf(il, 1, b);
    SOperandRecord negatedSecond = second;
    // The negation is flipped, not set, so a second operand that the instruction already negates
    // ends up plain: -(-b) is b.
    negatedSecond.isNegated = !negatedSecond.isNegated;
    for (uint32_t channel = 0; channel < 3; ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        const auto [p, q] = g_cCrossTerms[channel];
        COperandRef target = DestinationOf(il, 0, result);
        target.channels = static_cast<uint8_t>(1u << channel);
        COperandRef product = target;
        // The product is half of a sum and must keep its full range. With the terms -15 and 12 the
        // channel is -3, which saturates to 0; a product clamped early would give 0 + 12, which
        // saturates to 1.
        product.saturates = false;
        TARN_TRY(EmitBinary(MUL_F32, product, modifiers, Replicated(first, p), Replicated(negatedSecond, q)));
        // This reads the channel of the result that the product above has just written, so the two
        // instructions have to stay in this order.
        TARN_TRY(EmitTernary(MAD_F32, target, modifiers, Replicated(first, q), Replicated(second, p),
                             Replicated(SOperandRecord(result), channel)));
    }
    COperandRef w = DestinationOf(il, 0, result);
    w.channels = 0x8;
    w.saturates = false;
    TARN_TRY(EmitMov(w, modifiers, ImmediateFloat(1.0f), IR_TYPE::F32));
    return StoreDestination(result);
}

// Computes the dot product of the source with itself in one channel, replaces it by its reciprocal
// square root and scales the source by that. For (3, 4) under NORMALIZE2_F32: 9, then 9 + 16 = 25,
// then 0.2, which gives (0.6, 0.8).
ErrorCode CSimdTranslatorLoomA::TranslateNormalize(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!HasOperandCounts(il, 1, 1));
    CTemporary a(scope), result(scope), length(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, a, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    // The intermediate runs at the lower precision of source and destination, so it is set before
    // the first operand is built from it.
    length.SetSelector(LowerPrecision(a.GetSelector(), result.GetSelector()));
    const IL_OPCODE opcode = il.GetOpcode();
    // The opcode decides how many channels enter the length; an opcode other than the two named
    // here counts as four.
    const uint32_t channels = opcode == IL_OPCODE::NORMALIZE2_F32 ? 2 : opcode == IL_OPCODE::NORMALIZE3_F32 ? 3 : 4;
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    const COperandRef x = Masked(length, 0x1);
    // The source is squared without its modifiers, since x, -x and |x| have the same square. The
    // last multiplication goes through SourceOf instead, because there the sign matters.
    const SOperandRecord plain(a);
    TARN_TRY(EmitBinary(MUL_F32, x, modifiers, Replicated(plain, 0), Replicated(plain, 0)));
    // Channel 0 was the plain product above, so the accumulation starts at 1 and adds each further
    // square to x.
    for (uint32_t channel = 1; channel < channels; ++channel)
        TARN_TRY(EmitTernary(MAD_F32, x, modifiers, Replicated(plain, channel), Replicated(plain, channel),
                             Replicated(SOperandRecord(length), 0)));
    TARN_TRY(EmitUnaryLegalized(RSQ_F32, x, modifiers, Replicated(SOperandRecord(length), 0)));
    // The scale applies to the channels that the destination writes, including those that did not
    // enter the length.
    TARN_TRY(
        EmitBinary(MUL_F32, DestinationOf(il, 0, result), modifiers, SourceOf(il, 0, a), Replicated(SOperandRecord(length), 0)));
    return StoreDestination(result);
}

// Writes 0.0 to the written channels first and then overwrites it, channel by channel, with the
// sign of whichever side of zero the source lies on.
ErrorCode CSimdTranslatorLoomA::TranslateSign(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!HasOperandCounts(il, 1, 1));
    CTemporary a(scope), result(scope), unpredicated(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1}), flag(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, a));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    const uint32_t mask = WriteMaskOf(il);
    // Unpredicated, every move writes the destination and saturates as it does; predicated, the final move saturates.
    const COperandRef sign = il.IsPredicated() ? Masked(unpredicated, mask) : DestinationOf(il, 0, result);
    // The zero has to come first: the moves below run under the flag and leave a channel alone
    // where neither comparison holds, so this is the value that remains there.
    TARN_TRY(EmitMov(sign, modifiers, ImmediateFloat(0.0f), IR_TYPE::F32));
    // The flag holds one comparison, so each written channel is compared on its own. -0.0 is neither below nor above zero,
    // so it keeps the 0.0, as does a denormal where the program flushes them.
    const std::array sides = GetSignSides(KeepsSingleDenormals());
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if ((sign.channels >> channel & 1) == 0)
            continue;
        COperandRef whereFlag = sign;
        whereFlag.channels = static_cast<uint8_t>(1u << channel);
        // An operand carries one predicate, and here the flag takes that place. That is why a
        // predicated instruction collects its sign in a separate temporary and applies its own
        // predicate in the last move.
        whereFlag.predicate = &flag;
        for (const SSignSide& side : sides)
        {
            SEmitModifiers compare = modifiers;
            compare.comparison = side.comparison;
            // Each comparison overwrites the flag of the previous one, so the move that depends on
            // it must follow directly.
            TARN_TRY(EmitCompare(CMP_F32, COperandRef(flag), compare, Replicated(SourceOf(il, 0, a), channel),
                                 ImmediateBits(side.bound)));
            TARN_TRY(EmitMov(whereFlag, modifiers, ImmediateBits(side.sign), IR_TYPE::F32));
        }
    }
    if (il.IsPredicated())
        TARN_TRY(EmitMov(DestinationOf(il, 0, result), modifiers, SOperandRecord(unpredicated), IR_TYPE::F32));
    return StoreDestination(result);
}

// Chooses between three forms: the power expanded into logarithm, product and exponential, the
// division by reciprocal, and the single IR instruction for everything else.
ErrorCode CSimdTranslatorLoomA::TranslateDivideOrPower(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!HasOperandCounts(il, 1, 2));
    CTemporary a(scope), b(scope), result(scope), copiedA(scope), copiedB(scope), work(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&a, &b}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    // All temporaries share the lowest precision among the two sources and the result.
    const OPERAND_SELECTOR precision = LowerPrecision(LowerPrecision(a.GetSelector(), b.GetSelector()), result.GetSelector());
    for (CTemporary* temporary : {&copiedA, &copiedB, &work})
        temporary->SetSelector(precision);
    const uint32_t mask = WriteMaskOf(il);
    // A modified source is copied with its modifiers, and the copy serves every form below.
    SOperandRecord dividend = SourceOf(il, 0, a), divisor = SourceOf(il, 1, b);
    // The pointers refer to the local records, so replacing a record here redirects every later
    // use to the copy. The copy has the modifiers applied already, and its fresh record carries
    // none, so they can't take effect twice.
    for (auto [source, copy] : {std::pair(&dividend, &copiedA), std::pair(&divisor, &copiedB)})
        if (source->isNegated || source->isAbsolute)
        {
            TARN_TRY(EmitMov(Masked(*copy, mask), {}, *source, IR_TYPE::F32));
            *source = SOperandRecord(*copy);
        }

    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    const COperandRef destination = DestinationOf(il, 0, result);
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode == IL_OPCODE::POW_F32 && GetWorkarounds().Has(WORKAROUND::EXPAND_POWER))
    {
        // Uses x^y = 2^(y * log2 x). For 8^2: log2 gives 3, the product 6, the exponential 64. The
        // two intermediates go to the work temporary, and the exponential alone writes the
        // destination with its saturation.
        TARN_TRY(EmitUnaryLegalized(LOG2_F32, Masked(work, mask), modifiers, dividend));
        TARN_TRY(EmitBinary(MUL_F32, Masked(work, mask), modifiers, SOperandRecord(work), divisor));
        TARN_TRY(EmitUnaryLegalized(EXP2_F32, destination, modifiers, SOperandRecord(work)));
        return StoreDestination(result);
    }
    if (opcode == IL_OPCODE::DIV_F32 && UsesFastDivision(*this, modifiers))
    {
        // For 6 / 4 the reciprocal is 0.25 and the product 1.5. The reciprocal stays in the work
        // temporary, so a saturating destination clamps the quotient and not the reciprocal.
        TARN_TRY(EmitUnaryLegalized(RCP_F32, Masked(work, mask), modifiers, divisor));
        TARN_TRY(EmitBinary(MUL_F32, destination, modifiers, dividend, SOperandRecord(work)));
        return StoreDestination(result);
    }
    TARN_TRY(EmitBinary(GetIROpcode(opcode), destination, modifiers, dividend, divisor));
    return StoreDestination(result);
}

// Writes the cosine to x, the sine to y and the constants 0 and 1 to z and w, each only where the
// write mask names the channel. Both functions read channel x of the source.
ErrorCode CSimdTranslatorLoomA::TranslateCosSin(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!HasOperandCounts(il, 1, 1));
    CTemporary a(scope), result(scope), modified(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, a));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const uint32_t mask = WriteMaskOf(il);
    const SOperandRecord source = SourceOf(il, 0, a);
    // The cosine of x ignores the source's modifiers; the sine honours them.
    SOperandRecord sineArgument = WithoutModifiers(source);
    // The cosine is even, so cos(-x) and cos(|x|) equal cos(x) and it can do without the
    // modifiers. The sine changes with them, so the copy is made just when y is written and a
    // modifier is present.
    if ((mask & 0x2) && (source.isNegated || source.isAbsolute))
    {
        TARN_TRY(EmitMov(Masked(modified, 0x1), {}, source, IR_TYPE::F32));
        sineArgument = SOperandRecord(modified);
    }
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    struct SPart
    {
        IR_OPCODE opcode;
        uint32_t channel;
        SOperandRecord argument;
    };
    for (const SPart& part : {SPart{COS_F32, 0, WithoutModifiers(source)}, SPart{SIN_F32, 1, sineArgument}})
    {
        const auto& [opcode, channel, argument] = part;
        if (!(mask >> channel & 1))
            continue;
        COperandRef target = DestinationOf(il, 0, result);
        target.channels = static_cast<uint8_t>(1u << channel);
        TARN_TRY(EmitUnaryLegalized(opcode, target, modifiers, Replicated(argument, 0)));
        // The bounds are applied to the one channel written in this pass, before the next function
        // is emitted.
        TARN_TRY(ApplyUnitRangeBounds(result, 1u << channel));
    }
    for (const auto& [channel, value] : {std::pair(2u, 0.0f), std::pair(3u, g_cCosSinW)})
        if (mask >> channel & 1)
        {
            COperandRef target = DestinationOf(il, 0, result);
            target.channels = static_cast<uint8_t>(1u << channel);
            // 0.0 and 1.0 lie within the saturated range already, so the clamp would change
            // nothing.
            target.saturates = false;
            TARN_TRY(EmitMov(target, {}, ImmediateFloat(value), IR_TYPE::F32));
        }
    return StoreDestination(result);
}

// Unlike TranslateCosSin this has two destinations, the sine first and the cosine second, and
// evaluates both functions channel by channel over each destination's mask.
ErrorCode CSimdTranslatorLoomA::TranslateSinCos(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!HasOperandCounts(il, 2, 1));
    CTemporary a(scope), sine(scope), cosine(scope), modified(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, a));
    TARN_TRY(PrepareDestination(0, sine, &predicate));
    TARN_TRY(PrepareDestination(1, cosine, &predicate));

    SOperandRecord argument = SourceOf(il, 0, a);
    if (argument.isNegated || argument.isAbsolute)
    {
        // The copy covers the union of both masks, because one copy feeds both functions. With
        // sine mask xy and cosine mask z, x, y and z are copied.
        TARN_TRY(EmitMov(Masked(modified, WriteMaskOf(il, 0) | WriteMaskOf(il, 1)), {}, argument, IR_TYPE::F32));
        argument = SOperandRecord(modified);
    }
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    TARN_TRY(EmitUnaryLegalized(SIN_F32, DestinationOf(il, 0, sine), modifiers, argument));
    TARN_TRY(ApplyUnitRangeBounds(sine, WriteMaskOf(il, 0)));
    TARN_TRY(EmitUnaryLegalized(COS_F32, DestinationOf(il, 1, cosine), modifiers, argument));
    TARN_TRY(ApplyUnitRangeBounds(cosine, WriteMaskOf(il, 1)));
    // Both functions are emitted before either result is stored, so storing the sine can't come
    // between the argument and the cosine.
    TARN_TRY(StoreDestination(sine));
    return StoreDestination(cosine);
}

// Interpolates with one addition and one multiply-add. For a = 0.25, b = 8 and c = 4 the
// difference is 4 and the result 0.25 * 4 + 4 = 5.
ErrorCode CSimdTranslatorLoomA::TranslateLerpLowPrecision(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary a(scope), b(scope), c(scope), result(scope), difference(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&a, &b, &c}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const uint32_t mask = WriteMaskOf(il);
    // With no channel written there is no arithmetic to emit, but the prepared destination is
    // still stored.
    if (mask == 0)
        return StoreDestination(result);
    difference.SetSelector(
        LowerPrecision(LowerPrecision(a.GetSelector(), b.GetSelector()), LowerPrecision(c.GetSelector(), result.GetSelector())));
    // a * (b - c) + c
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    SOperandRecord negatedC = SourceOf(il, 2, c);
    // Flipped, so a c that the instruction negates already turns the subtraction into an addition:
    // b - (-c) is b + c.
    negatedC.isNegated = !negatedC.isNegated;
    // The difference is built through Masked and not from the destination, so the saturation is
    // left to the multiply-add; b - c may well be negative.
    TARN_TRY(EmitBinary(ADD_F32, Masked(difference, mask), modifiers, SourceOf(il, 1, b), negatedC));
    TARN_TRY(EmitTernary(MAD_F32, DestinationOf(il, 0, result), modifiers, SOperandRecord(difference), SourceOf(il, 0, a),
                         SourceOf(il, 2, c)));
    return StoreDestination(result);
}

} // namespace TARN
