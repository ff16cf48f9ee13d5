// The handlers of the first generation for 64-bit values. An IL 64-bit value takes a channel pair, x and y or z and w, with
// its low half first; the handlers join each pair of 32-bit channel registers into one 64-bit operand, compute with the 64-bit
// forms, and split the result back into the destination's two channels.
#include "support/float_formats.h"
#include "translate/simd/loom_a/alu/alu_operands.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{

using enum IR_OPCODE;
using namespace SimdAlu;

namespace
{

/// The two halves of a 64-bit integer add or subtract: the low words leave their carry in the flag register, the high
/// words take it.
struct SWideIntegerForm
{
    IL_OPCODE il;
    IR_OPCODE low;
    IR_OPCODE high;
};
// FindRow looks a row up by its IL opcode and yields null for an opcode without one. Within a row
// the order matters: the first IR opcode produces the carry or borrow that the second consumes.
constexpr SWideIntegerForm g_cWideIntegerForms[] = {
    {IL_OPCODE::ADD_I64, ADD_CARRY_OUT, ADD_CARRY_IN},
    {IL_OPCODE::SUB_U64, SUB_BORROW_OUT, SUB_BORROW_IN},
};

/// The channels that hold the high words of the pairs.
constexpr uint32_t g_cHighWords = 0xA;

/// A source packed for a result of one channel needs only its first pair.
uint32_t PackMaskOf(const CShaderInstruction& il)
{
    // A write mask of z alone (0x4) has one bit, so the operands are packed under 0x3 and not
    // under z's own pair. A mask of xy (0x3) has two bits, one result for each pair, so both pairs
    // are packed.
    return std::has_single_bit(WriteMaskOf(il)) ? 0x3 : g_cAllChannels;
}

/// The destination's reference with its write mask and saturation, without the predicate, which these handlers don't take.
COperandRef PairDestination(const CShaderInstruction& il, CTemporary& result)
{
    // The callers match this by passing a null predicate to PrepareDestination.
    return CSimdTranslator::DestinationOf(il, 0, result);
}

/// A source's channel pairs of the mask joined into 64-bit values.
ErrorCode Pack(CSimdTranslator& translator, CTemporary& value, CTemporary& packed, uint32_t mask)
{
    // The source's modifiers are left out here, and callers put them back on the packed operand
    // through WithModifiersOf. A sign or absolute value belongs to bit 63 of the joined value;
    // applied to the 32-bit halves, it would also change bit 31 of the low word.
    return translator.EmitMovLegalized(Masked(packed, mask), SOperandRecord(value));
}

/// A 64-bit result split back into its two channels, in place.
ErrorCode Unpack(CSimdTranslator& translator, CTemporary& result, uint32_t mask)
{
    // Source and destination are the same temporary, so this has to run after the arithmetic has
    // written it and before StoreDestination, which expects plain 32-bit channels.
    return translator.EmitPairwiseSpecial(Masked(result, mask), SOperandRecord(result));
}

} // namespace

// The shortest form of the sequence that the other pair-to-pair handlers repeat: load, prepare the
// destination, pack, compute, unpack, store.
ErrorCode CSimdTranslatorLoomA::TranslateDoubleMove(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The scope is declared before the temporaries because they are built on it, and C++ then
    // destroys them before it.
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope), packed(scope), result(scope);
    TARN_TRY(LoadSource(0, value));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    const uint32_t mask = WriteMaskOf(il);
    TARN_TRY(Pack(*this, value, packed, mask));
    TARN_TRY(EmitPairwiseUnary(GetIROpcode(il.GetOpcode()), {}, PairDestination(il, result),
                               WithModifiersOf(SourceOf(il, 0, value), packed)));
    TARN_TRY(Unpack(*this, result, mask));
    return StoreDestination(result);
}

// Each source gets a packed temporary of its own and keeps its own modifiers, so one operand can
// be negated without touching the other.
ErrorCode CSimdTranslatorLoomA::TranslateDoubleBinary(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary left(scope), right(scope), packedLeft(scope), packedRight(scope), result(scope);
    TARN_TRY(LoadSources({&left, &right}));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    // Operands are packed under the destination's own mask, as results and operands sit in the
    // same pairs. A mask of zw (0xC) joins only z and w and leaves x and y of the packed
    // temporaries unwritten, so the operation must stay within that mask too.
    const uint32_t mask = WriteMaskOf(il);
    TARN_TRY(Pack(*this, left, packedLeft, mask));
    TARN_TRY(Pack(*this, right, packedRight, mask));
    TARN_TRY(EmitPairwiseBinary(GetIROpcode(il.GetOpcode()), PairDestination(il, result), SEmitModifiers::Of(il),
                                WithModifiersOf(SourceOf(il, 0, left), packedLeft),
                                WithModifiersOf(SourceOf(il, 1, right), packedRight)));
    TARN_TRY(Unpack(*this, result, mask));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateDoubleFusedMultiplyAdd(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary a(scope), b(scope), c(scope), packedA(scope), packedB(scope), packedC(scope), result(scope);
    TARN_TRY(LoadSources({&a, &b, &c}));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    const uint32_t mask = WriteMaskOf(il);
    TARN_TRY(Pack(*this, a, packedA, mask));
    TARN_TRY(Pack(*this, b, packedB, mask));
    TARN_TRY(Pack(*this, c, packedC, mask));
    // The modifiers of the three operands stay separate up to this instruction, so a negated third
    // source yields a * b - c without a further step.
    TARN_TRY(EmitPairwiseTernary(GetIROpcode(il.GetOpcode()), PairDestination(il, result), {},
                                 WithModifiersOf(SourceOf(il, 0, a), packedA), WithModifiersOf(SourceOf(il, 1, b), packedB),
                                 WithModifiersOf(SourceOf(il, 2, c), packedC)));
    TARN_TRY(Unpack(*this, result, mask));
    return StoreDestination(result);
}

// Only the two candidate values are packed. The condition is a 32-bit value, so it goes in as
// loaded, and the mixed form combines it with 64-bit operands.
ErrorCode CSimdTranslatorLoomA::TranslateDoubleConditionalMove(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary condition(scope), ifSet(scope), ifClear(scope), packedSet(scope), packedClear(scope), result(scope);
    TARN_TRY(LoadSources({&condition, &ifSet, &ifClear}));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    const uint32_t mask = WriteMaskOf(il);
    TARN_TRY(Pack(*this, ifSet, packedSet, mask));
    TARN_TRY(Pack(*this, ifClear, packedClear, mask));
    TARN_TRY(EmitPairwiseMixedTernary(GetIROpcode(il.GetOpcode()), PairDestination(il, result), SourceOf(il, 0, condition),
                                      WithModifiersOf(SourceOf(il, 1, ifSet), packedSet),
                                      WithModifiersOf(SourceOf(il, 2, ifClear), packedClear)));
    TARN_TRY(Unpack(*this, result, mask));
    return StoreDestination(result);
}

// The operands are 64-bit but the result is a 32-bit value, so nothing is unpacked before the
// store.
ErrorCode CSimdTranslatorLoomA::TranslateDoubleCompare(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary left(scope), right(scope), packedLeft(scope), packedRight(scope), result(scope);
    TARN_TRY(LoadSources({&left, &right}, true));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    // The write mask can't serve as the pack mask here, because it names 32-bit result channels
    // and not operand pairs.
    const uint32_t packMask = PackMaskOf(il);
    TARN_TRY(Pack(*this, left, packedLeft, packMask));
    TARN_TRY(Pack(*this, right, packedRight, packMask));
    // The 32-bit result goes to every written channel; the flag is only scratch.
    SEmitModifiers modifiers;
    modifiers.comparison = il.GetHeader().comparison;
    modifiers.channelMask = g_cAllChannels;
    TARN_TRY(EmitWithScalarSource(GetIROpcode(il.GetOpcode()), PairDestination(il, result), modifiers,
                                  WithModifiersOf(SourceOf(il, 0, left), packedLeft),
                                  WithModifiersOf(SourceOf(il, 1, right), packedRight)));
    return StoreDestination(result);
}

// Unlike the pair-to-pair handlers, this one hands a predicate temporary to PrepareDestination,
// since its result is made of ordinary 32-bit channels.
ErrorCode CSimdTranslatorLoomA::TranslateDoubleToNarrow(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope), packed(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, value, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));
    // A write mask of y and w (0xA) has two bits, so both pairs are packed: y then gets the
    // conversion of the xy pair and w that of the zw pair.
    TARN_TRY(Pack(*this, value, packed, PackMaskOf(il)));
    // The k-th written channel reads the k-th pair.
    const IR_OPCODE opcode = GetIROpcode(il.GetOpcode());
    TARN_TRY(EmitPairwiseNarrow(opcode, DestinationOf(il, 0, result), WithModifiersOf(SourceOf(il, 0, value), packed)));
    // This does something only when the opcode's destination type is I8, U8, I16 or U16: the
    // narrow value is then widened in place to fill its 32-bit channel. It reads what the
    // conversion wrote, so it must follow it.
    TARN_TRY(ExtendNarrowResult(*this, opcode, DestinationOf(il, 0, result), result));
    return StoreDestination(result);
}

// The conversion goes into a temporary of its own, and only the split writes the prepared
// destination.
ErrorCode CSimdTranslatorLoomA::TranslateNarrowToDouble(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope), wide(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, value, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));
    const uint32_t mask = WriteMaskOf(il);
    COperandRef converted = Masked(wide, mask);
    // Saturation is attached to the conversion because that is where the result exists as one
    // 64-bit number. After the split a channel holds just half of its bits, and clamping a half
    // would not clamp the value.
    converted.saturates = il.GetDestinationRegister(0).saturate;
    TARN_TRY(EmitPairwiseUnaryLegalized(GetIROpcode(il.GetOpcode()), converted, SourceOf(il, 0, value)));
    TARN_TRY(EmitPairwiseSpecial(DestinationOf(il, 0, result), SOperandRecord(wide)));
    return StoreDestination(result);
}

// No packing is needed, as the sum is formed from 32-bit words linked by the flag. For
// 0x00000000FFFFFFFF + 1 the low words give 0 and a carry, and the high words give 0 + 0 + 1, so
// the result is 0x0000000100000000.
ErrorCode CSimdTranslatorLoomA::TranslateWideIntegerPair(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SWideIntegerForm* form = FindRow(g_cWideIntegerForms, il.GetOpcode());
    scope.UpdateOkBit(form == nullptr);
    CTemporary left(scope), right(scope), result(scope);
    TARN_TRY(LoadSources({&left, &right}));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    COperandRef target = DestinationOf(il, 0, result);
    // Each instruction yields only one word of the result, so a clamp on it would act on that word
    // and break the 64-bit value.
    target.saturates = false;
    TARN_TRY(
        EmitPairWithFlag(form->low, form->high, target, SEmitModifiers::Of(il), SourceOf(il, 0, left), SourceOf(il, 1, right)));
    return StoreDestination(result);
}

// The destination must name a temporary and cover whole pairs, otherwise a join would take in a
// word that was not written here. For 1.0, which is 0x3FF0000000000000, the low word is 0 and the
// high word 0x3FF00000.
ErrorCode CSimdTranslatorLoomA::MoveDoubleImmediate(const COperandRef& destination, uint64_t value)
{
    // The low word into x and z, the high word into y and w, then each pair joined in place.
    COperandRef low = destination, high = destination;
    // A mask of 0xF divides into 0x5 for the low words and 0xA for the high words; a mask of 0xC
    // divides into 0x4 and 0x8.
    low.channels = static_cast<uint8_t>(destination.channels & 0x5);
    high.channels = static_cast<uint8_t>(destination.channels & g_cHighWords);
    TARN_TRY(EmitMov(low, {}, ImmediateBits(static_cast<uint32_t>(value))));
    TARN_TRY(EmitMov(high, {}, ImmediateBits(static_cast<uint32_t>(value >> 32))));
    // Source and destination are the same temporary, so both words have to be in place before this
    // join.
    return EmitMovLegalized(destination, SOperandRecord(*destination.temporary));
}

// Splits each operand into a significand with the exponent of 1.0 and an exponent that is still
// biased, left in the y and w channels. For 10.0, high word 0x40240000, the exponent is 1026 and
// the significand's high word 0x3FF40000, which is 1.25. The caller must have an emit scope open,
// since the temporaries are made on it.
ErrorCode CSimdTranslatorLoomA::SplitDoubleOperand(const COperandRef& significand, const COperandRef& exponent,
                                                   const SOperandRecord& source)
{
    CEmitScope& scope = Scope();
    const uint32_t mask = significand.channels;
    CTemporary smallest(scope), scale(scope), scaled(scope), adjustment(scope), value(scope);
    CTemporary isSubnormal(scope, {.components = 1});
    TARN_TRY(MoveDoubleImmediate(Masked(smallest, mask), DoubleBitsOfHigh(g_cDoubleSmallestNormalHigh)));
    TARN_TRY(MoveDoubleImmediate(Masked(scale, mask), DoubleBitsOfHigh(g_cDoubleTwoTo52High)));
    // The product is computed for every operand and chosen later. A large operand may overflow
    // here, such as 2^1000 times 2^52, but the selection below then takes the unscaled magnitude.
    TARN_TRY(EmitPairwiseBinary(MUL_F64, Masked(scaled, mask), {}, source, SOperandRecord(scale)));
    // The reduction starts as 52 in the high-word channels, and the loop below replaces it with 0
    // for operands that were not scaled.
    TARN_TRY(EmitMov(Masked(adjustment, mask & g_cHighWords), {}, ImmediateBits(g_cDoubleMantissaBits)));

    // An operand below 2^-1022 is scaled into the normal range, and its exponent is reduced by 52 to make up for it.
    for (const SLanes instance : scope.AllInstances())
    {
        (void)instance;
        for (uint32_t pair = 0; pair < g_cChannelCount; pair += 2)
        {
            // The mask is 0x3 for the first pair and 0xC for the second. A pair that is only
            // partly in the significand's mask is skipped.
            const uint32_t pairMask = 3u << pair;
            if ((mask & pairMask) != pairMask)
                continue;
            SEmitModifiers below;
            below.comparison = IL_COMPARISON::LESS;
            below.channelMask = static_cast<uint8_t>(pair == 0 ? 0x1 : 0x2);
            SOperandRecord magnitude = WithoutModifiers(source);
            magnitude.isAbsolute = true;
            // At two bits per channel, 0xEE reads z, w, z, w, which puts the second pair where the
            // identity swizzle has the first. The bound takes the same swizzle so that both sides
            // of the compare line up.
            magnitude.channels = pair == 0 ? g_cIdentitySwizzle : 0xEE;
            SOperandRecord bound(smallest);
            bound.channels = magnitude.channels;
            // The flag has one component and is rewritten for each pair, so both selections that
            // use it must come before the next pair's compare. Zero is also below the bound and
            // takes the scaled path: it ends with significand 1.0 and exponent -52.
            TARN_TRY(EmitWithScalarSource(CMP_F64, Masked(isSubnormal, 0x1), below, magnitude, bound));
            TARN_TRY(
                EmitPairwiseOp638(Masked(value, pairMask), {}, SOperandRecord(isSubnormal), SOperandRecord(scaled), magnitude));
            TARN_TRY(EmitOp381(IR_TYPE::U32, Masked(adjustment, 2u << pair), {}, SOperandRecord(isSubnormal),
                               SOperandRecord(adjustment), ImmediateBits(0)));
        }
    }
    // The selected values are joined pairs; they are split in place because the integer steps
    // below work on the high words alone.
    TARN_TRY(EmitPairwiseSpecial(Masked(value, mask), SOperandRecord(value)));

    // The biased exponent from the high words; the significand keeps its fraction under the exponent of 1.0.
    const uint32_t highWords = mask & g_cHighWords;
    COperandRef biased = exponent;
    biased.channels = static_cast<uint8_t>(highWords);
    SOperandRecord reduction(adjustment);
    reduction.isNegated = true;
    // The exponent is taken out before the high word is overwritten below. For 2^-1030 the scaled
    // value is 2^-978 with a biased exponent of 45, and 45 - 52 = -7, which equals 1023 - 1030.
    // The result can therefore be negative and has to be read as signed.
    TARN_TRY(EmitBinary(AND, biased, {}, SOperandRecord(value), ImmediateBits(g_cDoubleHighExponentMask)));
    TARN_TRY(EmitBinary(SHR, biased, {}, SOperandRecord(*exponent.temporary), ImmediateBits(g_cDoubleHighExponentShift)));
    TARN_TRY(EmitBinary(ADD_I32, biased, {}, SOperandRecord(*exponent.temporary), reduction));
    TARN_TRY(EmitBinary(AND, Masked(value, highWords), {}, SOperandRecord(value), ImmediateBits(g_cDoubleHighMantissaMask)));
    TARN_TRY(EmitBinary(OR, Masked(value, highWords), {}, SOperandRecord(value), ImmediateBits(g_cDoubleOneHigh)));
    // The low words were never changed, so this join brings the untouched low fraction bits
    // together with the rebuilt high words.
    return EmitMovLegalized(significand, SOperandRecord(value));
}

// Works on the channel registers of each instance directly, without an emit scope or packed
// operands. For a signed -1 < 1 the low words compare 0xFFFFFFFF < 1 as false, the high words are
// unequal, and -1 < 0 on the high words is true, so the result is true.
ErrorCode CSimdTranslatorLoomA::TranslateWideIntegerCompare(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_COMPARISON;
    // The high words decide unless they are equal: a strict compare of them, and the low words' own compare, unsigned.
    const IL_COMPARISON comparison = il.GetHeader().comparison;
    // EQUAL and NOT_EQUAL keep their comparison for the high words. The ordered ones must become
    // strict: with GREATER_EQUAL on the high words, 0x100000000 would pass as at least 0x100000005
    // because the high words are equal.
    IL_COMPARISON highComparison = comparison;
    if (IsAnyOf(comparison, GREATER, GREATER_EQUAL))
        highComparison = GREATER;
    else if (IsAnyOf(comparison, LESS, LESS_EQUAL))
        highComparison = LESS;
    else
        TARN_REQUIRE(IsAnyOf(comparison, EQUAL, NOT_EQUAL));
    TARN_REQUIRE(IsAnyOf(il.GetOpcode(), IL_OPCODE::CMP_I64, IL_OPCODE::CMP_U64));
    // The sign of a 64-bit integer lies in its high word, so signedness changes only this compare.
    const IR_OPCODE highCompare = il.GetOpcode() == IL_OPCODE::CMP_I64 ? CMP_I32 : CMP_U32;

    const uint32_t mask = WriteMaskOf(il);
    uint8_t flags = 0;
    // A pair counts as touched when either of its channels is written. Both of its channels are
    // then loaded from both sources, since even a single written channel needs the full 64-bit
    // compare.
    const auto touches = [&](uint32_t pair) { return (mask >> pair & 3) != 0; };
    for (uint32_t pair = 0; pair < g_cChannelCount; pair += 2)
        if (touches(pair))
            for (uint32_t channel = pair; channel < pair + 2; ++channel)
                for (uint32_t source = 0; source < 2; ++source)
                    TARN_TRY(LoadSourceChannel(flags, il, source, channel, block));

    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t pair = 0; pair < g_cChannelCount; pair += 2)
    {
        if (!touches(pair))
            continue;
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
            const auto source = [&](uint32_t operand, uint32_t channel) {
                return IRRegister(map.GetSourceChannelRegister(operand, channel, instance));
            };
            // The result builds up in the first destination's register for the pair's lower
            // channel. The registers of destinations 1 and 2 hold the two high-word compares until
            // they are merged.
            const auto low = IRRegister(map.GetDestinationChannelRegister(0, pair, instance));
            const auto equalHigh = IRRegister(map.GetDestinationChannelRegister(1, pair, instance));
            const auto decidingHigh = IRRegister(map.GetDestinationChannelRegister(2, pair, instance));
            const auto flag = IRFlag(map.GetFlagRegister(0, instance));
            // The three compares can share one flag register because the merge reads their
            // register results and not the flag.
            TARN_TRY(ir.Condition(comparison).Compare(CMP_U32, low, flag, source(0, pair), source(1, pair)));
            TARN_TRY(ir.Condition(EQUAL).Compare(CMP_U32, equalHigh, flag, source(0, pair + 1), source(1, pair + 1)));
            TARN_TRY(
                ir.Condition(highComparison).Compare(highCompare, decidingHigh, flag, source(0, pair + 1), source(1, pair + 1)));
            // NOT_EQUAL skips this step, as differing low words settle it whatever the high words
            // are.
            if (comparison != NOT_EQUAL)
                TARN_TRY(ir.Alu(AND, low, equalHigh, low));
            // EQUAL skips this step, as equal high words alone must not make the result true. The
            // ordered comparisons take both steps, and the AND has to come first so that the OR
            // can add the cases that the high words decide.
            if (comparison != EQUAL)
                TARN_TRY(ir.Alu(OR, low, decidingHigh, low));
        }
    }
    // Both channels of a pair take its one result.
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (mask >> channel & 1)
            TARN_TRY(WriteDestinationChannel(flags, il, 0, channel & ~1u, channel, block));
    return ErrorCode::Ok();
}

} // namespace TARN
