// The handlers of the first generation for the 32-bit ALU instructions of two and three sources: arithmetic and logic,
// compares, multiply-adds, the wide multiplies and divides with two destinations, selects, swaps, bit counts, carries,
// byte differences, dot products and bit-field inserts. The later generations keep them.
#include "translate/simd/loom_a/alu/alu_operands.h"

#include "compiler/shader/shader.h"
#include "il/opcode_properties.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;
using namespace SimdAlu;

namespace
{

/// The width from which an OpenGL bit field is the whole of the value from its offset up.
constexpr uint32_t g_cWholeFieldWidth = 32;

/// The IR opcodes of the divides with two destinations: the quotient's, then the remainder's.
struct SDividePair
{
    IL_OPCODE il;
    IR_OPCODE quotient;
    IR_OPCODE remainder;
    IR_TYPE moveType; ///< of the move that applies a source modifier first
};
constexpr SDividePair g_cDividePairs[] = {
    {IL_OPCODE::DIVREM_I32, DIV_I32, REM_I32, IR_TYPE::I32},
    {IL_OPCODE::DIVREM_U32, DIV_U32, REM_U32, IR_TYPE::U32},
};

/// The multiply and the add of a multiply-add whose product keeps its low half.
struct SMultiplyAddPair
{
    IL_OPCODE il;
    IR_OPCODE multiply;
    IR_OPCODE add;
};
constexpr SMultiplyAddPair g_cMultiplyAddPairs[] = {
    {IL_OPCODE::MAD_I32, MUL_WIDE_I32, ADD_I32},
    {IL_OPCODE::MAD_U32, MUL_WIDE_U32, ADD_U32},
};

/// The compare of the select group by the type of its first two sources.
IR_OPCODE CompareOfSelect(IL_OPCODE opcode)
{
    switch (opcode)
    {
    case IL_OPCODE::SELECT_CMP_F32: return CMP_F32;
    case IL_OPCODE::SELECT_CMP_I32: return CMP_I32;
    default: return CMP_U32;
    }
}

/// IL opcodes, not IR: the handler's own grouping of the minimum and maximum it translates alike.
bool IsMinMax(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    return IsAnyOf(opcode, MAX_F32, MIN_F32, MAX_I32, MIN_I32, MAX_U32, MIN_U32);
}

/// The 32-bit shifts of the IL's own shift opcodes, whose IR operations take no predicate.
bool HasNoPredicateSlot(IL_OPCODE opcode)
{
    return IsAnyOf(opcode, IL_OPCODE::SHL_I32, IL_OPCODE::ASR_I32);
}

/// Whether each of the two sources reads one channel in all four.
bool AreSourcesScalar(const CShaderInstruction& il)
{
    return il.GetSourceRegister(0).Swizzle().IsReplicate() && il.GetSourceRegister(1).Swizzle().IsReplicate();
}

/// Channel x of a value into the other channels of the mask: a product computed once for sources that read one channel.
ErrorCode SpreadChannelX(CSimdTranslator& translator, CTemporary& value, uint32_t mask)
{
    if ((mask & ~1u) == 0)
        return translator.GetCurrentScope()->Status();
    return translator.EmitMovDirect(Masked(value, mask & ~1u), {}, SOperandRecord(&value, 0x00));
}

/// A source with a modifier is moved with it into `copy`, which takes its place.
ErrorCode ApplyModifiersByMove(CSimdTranslator& translator, SOperandRecord& source, CTemporary& copy, uint32_t mask, IR_TYPE type)
{
    if (!source.isNegated && !source.isAbsolute)
        return translator.GetCurrentScope()->Status();
    TARN_TRY(translator.EmitMov(Masked(copy, mask), {}, source, type));
    source = SOperandRecord(copy);
    return ErrorCode::Ok();
}

/// The leading-bit count of the value, or with `reversesFirst` of its bits reversed: the trailing count.
ErrorCode TranslateBitCount(CSimdTranslatorLoomA& translator, const CShaderInstruction& il, CIRInstructionList& block,
                            bool reversesFirst)
{
    CEmitScope scope(translator.GetSimdRegisterMap(), translator, block, &il);
    scope.UpdateOkBit(!HasOperandCounts(il, 1, 1));
    CTemporary value(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(translator.LoadSource(0, value, true));
    TARN_TRY(translator.PrepareDestination(0, result, &predicate));
    // Every channel is counted; the store writes those of the mask.
    COperandRef all = CSimdTranslator::DestinationOf(il, 0, result);
    all.channels = static_cast<uint8_t>(result.GetComponentCount() == 1 ? 0x1 : g_cAllChannels);
    all.saturates = false;
    SOperandRecord operand(value);
    CTemporary reversed(scope);
    if (reversesFirst)
    {
        TARN_TRY(translator.EmitUnary(REVERSE_BITS, COperandRef(reversed), {}, operand));
        operand = SOperandRecord(reversed);
    }
    TARN_TRY(translator.EmitUnary(translator.GetIROpcode(il.GetOpcode()), all, SEmitModifiers::Of(il), operand));
    return translator.StoreDestination(result);
}

} // namespace

ErrorCode CSimdTranslatorLoomA::TranslateBinaryAlu(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE ilOpcode = il.GetOpcode();
    const IR_OPCODE opcode = GetIROpcode(ilOpcode);
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary left(scope), right(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&left, &right}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(0);
    const uint32_t mask = static_cast<uint32_t>(token.writeMask);
    const CLIENT client = ClientOf(*this);
    const bool isFloatMinMax = IsAnyOf(ilOpcode, IL_OPCODE::MAX_F32, IL_OPCODE::MIN_F32);
    // OpenCL: a float minimum or maximum reads its operands through an add of zero, which flushes denormals as the
    // comparison does.
    const bool addsZero = isFloatMinMax && client == CLIENT::OPENCL && GetWorkarounds().Has(WORKAROUND::MIN_MAX_ADD_ZERO);

    SOperandRecord a = SourceOf(il, 0, left);
    SOperandRecord b = SourceOf(il, 1, right);
    CTemporary firstOperand(scope), secondOperand(scope);
    if (addsZero)
    {
        TARN_TRY(EmitBinary(ADD_F32, Masked(firstOperand, mask), {}, SOperandRecord(left), ImmediateBits(0)));
        TARN_TRY(EmitBinary(ADD_F32, Masked(secondOperand, mask), {}, SOperandRecord(right), ImmediateBits(0)));
        a = WithModifiersOf(a, firstOperand);
        b = WithModifiersOf(b, secondOperand);
    }
    if (!il.IsPredicated() || !(IsMinMax(ilOpcode) || HasNoPredicateSlot(ilOpcode)))
    {
        TARN_TRY(EmitBinary(opcode, DestinationOf(il, 0, result), modifiers, a, b));
        return StoreDestination(result);
    }

    // A predicated minimum or maximum, or a shift whose operation has no predicate, computes every lane into a scratch
    // value and moves it under the predicate.
    CTemporary unpredicated(scope);
    if (client == CLIENT::D3D9 && isFloatMinMax)
    {
        // The lanes that the predicate disables compute on zeros, not on whatever their sources hold.
        TARN_TRY(EmitMov(Masked(firstOperand, mask), {}, ImmediateBits(0), IR_TYPE::F32));
        TARN_TRY(EmitMov(Masked(secondOperand, mask), {}, ImmediateBits(0), IR_TYPE::F32));
        TARN_TRY(EmitMov(Masked(firstOperand, mask, &predicate), {}, SOperandRecord(left), IR_TYPE::F32));
        TARN_TRY(EmitMov(Masked(secondOperand, mask, &predicate), {}, SOperandRecord(right), IR_TYPE::F32));
        a = WithModifiersOf(a, firstOperand);
        b = WithModifiersOf(b, secondOperand);
    }
    COperandRef scratch = Masked(unpredicated, mask);
    scratch.saturates = token.saturate;
    TARN_TRY(EmitBinary(opcode, scratch, modifiers, a, b));
    TARN_TRY(EmitMov(DestinationOf(il, 0, result), {}, SOperandRecord(unpredicated), IR_TYPE::F32));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateCompare(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary left(scope), right(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&left, &right}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(0);
    const uint32_t mask = static_cast<uint32_t>(token.writeMask);
    SEmitModifiers modifiers = SEmitModifiers::Of(il);
    modifiers.comparison = il.GetHeader().comparison;
    CTemporary unpredicated(scope);
    COperandRef target = DestinationOf(il, 0, result);
    if (il.IsPredicated())
    {
        // Registers numbered ahead take the compare's value, all ones or zero; an unnumbered scratch would take only
        // its flag.
        unpredicated.AllocateBySwizzle(g_cIdentitySwizzle);
        target = Masked(unpredicated, mask);
        target.saturates = token.saturate;
    }
    TARN_TRY(EmitCompare(GetIROpcode(il.GetOpcode()), target, modifiers, SourceOf(il, 0, left), SourceOf(il, 1, right)));
    // The predicate too is a register: under the predicate the value moves into the lanes that it lets through.
    if (il.IsPredicated())
        TARN_TRY(EmitMov(DestinationOf(il, 0, result), {}, SOperandRecord(unpredicated)));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateTernaryAlu(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary first(scope), second(scope), third(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&first, &second, &third}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));
    TARN_TRY(EmitTernary(GetIROpcode(il.GetOpcode()), DestinationOf(il, 0, result), SEmitModifiers::Of(il),
                         SourceOf(il, 0, first), SourceOf(il, 1, second), SourceOf(il, 2, third)));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateMultiplyAdd(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SMultiplyAddPair* pair = FindRow(g_cMultiplyAddPairs, il.GetOpcode());
    scope.UpdateOkBit(pair == nullptr);
    CTemporary first(scope), second(scope), third(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&first, &second, &third}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(0);
    const uint32_t mask = static_cast<uint32_t>(token.writeMask);
    if (mask == 0)
        return StoreDestination(result);
    // The wide multiply leaves the high half in its first destination and the low half, the product, in its second.
    CTemporary high(scope), low(scope);
    TARN_TRY(EmitBinaryDualDestination(pair->multiply, Masked(high, mask), Masked(low, mask), SEmitModifiers::Of(il),
                                       SourceWithPrecision(il, 0, first), SourceWithPrecision(il, 1, second)));
    COperandRef sum = DestinationOf(il, 0, result);
    sum.selector = static_cast<OPERAND_SELECTOR>(token.precision);
    TARN_TRY(EmitBinary(pair->add, sum, {}, SOperandRecord(low), SourceWithPrecision(il, 2, third)));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateWideMultiply(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary left(scope), right(scope), high(scope), low(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    // Each step does nothing once one has failed; the handler's callers read the failure from its error bit.
    (void)LoadSource(0, left, true);
    (void)LoadSource(1, right, true);
    (void)PrepareDestination(0, high, &predicate);
    (void)PrepareDestination(1, low, &predicate);
    const uint32_t highMask = static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    const uint32_t lowMask = static_cast<uint32_t>(il.GetDestinationRegister(1).writeMask);
    // Sources that each read one channel give one product, computed in x and copied to the other channels.
    const bool isScalar = AreSourcesScalar(il) && !il.IsPredicated();
    const uint32_t mask = isScalar ? 1 : highMask | lowMask;
    COperandRef first = DestinationOf(il, 0, high), second = DestinationOf(il, 1, low);
    first.channels = second.channels = static_cast<uint8_t>(mask);
    (void)EmitBinaryDualDestination(GetIROpcode(il.GetOpcode()), first, second, SEmitModifiers::Of(il), SourceOf(il, 0, left),
                                    SourceOf(il, 1, right));
    if (isScalar)
    {
        (void)SpreadChannelX(*this, high, highMask);
        (void)SpreadChannelX(*this, low, lowMask);
    }
    if (scope.IsOk())
        (void)(StoreDestination(high).Succeeded() && StoreDestination(low).Succeeded());
    return AsFailure(scope.Status());
}

ErrorCode CSimdTranslatorLoomA::TranslateDivide(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SDividePair* pair = FindRow(g_cDividePairs, il.GetOpcode());
    scope.UpdateOkBit(pair == nullptr);
    CTemporary dividend(scope), divisor(scope), quotient(scope), remainder(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&dividend, &divisor}));
    TARN_TRY(PrepareDestination(0, quotient, &predicate));
    TARN_TRY(PrepareDestination(1, remainder, &predicate));

    const bool isScalar = AreSourcesScalar(il) && !il.IsPredicated();
    const uint32_t quotientMask = isScalar ? 1 : static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    const uint32_t remainderMask = isScalar ? 1 : static_cast<uint32_t>(il.GetDestinationRegister(1).writeMask);
    const uint32_t mask = quotientMask | remainderMask;

    // Where the divide can't take source modifiers, a move applies them first.
    SOperandRecord a = SourceOf(il, 0, dividend), b = SourceOf(il, 1, divisor);
    CTemporary modifiedDividend(scope), modifiedDivisor(scope);
    if (GetWorkarounds().Has(WORKAROUND::DIVIDE_MODIFIERS_BY_MOVE))
    {
        TARN_TRY(ApplyModifiersByMove(*this, a, modifiedDividend, mask, pair->moveType));
        TARN_TRY(ApplyModifiersByMove(*this, b, modifiedDivisor, mask, pair->moveType));
    }
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    COperandRef first = DestinationOf(il, 0, quotient), second = DestinationOf(il, 1, remainder);
    first.channels = static_cast<uint8_t>(quotientMask);
    second.channels = static_cast<uint8_t>(remainderMask);
    TARN_TRY(EmitBinary(pair->quotient, first, modifiers, a, b));
    TARN_TRY(EmitBinary(pair->remainder, second, {}, a, b));
    if (isScalar)
    {
        TARN_TRY(SpreadChannelX(*this, quotient, static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask)));
        TARN_TRY(SpreadChannelX(*this, remainder, static_cast<uint32_t>(il.GetDestinationRegister(1).writeMask)));
    }
    TARN_TRY(StoreDestination(quotient));
    return StoreDestination(remainder);
}

ErrorCode CSimdTranslatorLoomA::TranslateCompareSelect(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary left(scope), right(scope), ifSet(scope), ifClear(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&left, &right, &ifSet, &ifClear}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(0);
    const uint32_t mask = static_cast<uint32_t>(token.writeMask);
    SEmitModifiers modifiers = SEmitModifiers::Of(il);
    modifiers.comparison = il.GetHeader().comparison;
    const IR_TYPE selectType = SelectType(il, 2, 3);
    CTemporary unpredicated(scope);
    CTemporary condition(scope, {.components = 1, .rows = 1});
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        TARN_TRY(EmitCompare(CompareOfSelect(il.GetOpcode()), COperandRef(condition), modifiers,
                             Replicated(SourceWithPrecision(il, 0, left), channel),
                             Replicated(SourceWithPrecision(il, 1, right), channel)));
        COperandRef target = il.IsPredicated() ? Masked(unpredicated, 1u << channel) : DestinationOf(il, 0, result);
        target.channels = static_cast<uint8_t>(1u << channel);
        target.saturates = token.saturate;
        TARN_TRY(EmitOp381(selectType, target, modifiers, SOperandRecord(condition),
                           Replicated(SourceWithPrecision(il, 2, ifSet), channel),
                           Replicated(SourceWithPrecision(il, 3, ifClear), channel)));
    }
    if (il.IsPredicated())
        TARN_TRY(EmitMov(DestinationOf(il, 0, result), modifiers, SOperandRecord(unpredicated)));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateConditionalMove(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const IL_ZERO_TEST test = il.GetHeader().zeroTest;
    scope.UpdateOkBit(!HasOperandCounts(il, 1, 3) || (test != IL_ZERO_TEST::ZERO && test != IL_ZERO_TEST::NON_ZERO));
    CTemporary condition(scope), ifSet(scope), ifClear(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&condition, &ifSet, &ifClear}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(0);
    const uint32_t mask = static_cast<uint32_t>(token.writeMask);
    SEmitModifiers modifiers = SEmitModifiers::Of(il);
    modifiers.comparison = test == IL_ZERO_TEST::ZERO ? IL_COMPARISON::EQUAL : IL_COMPARISON::NOT_EQUAL;
    CTemporary flag(scope);
    TARN_TRY(EmitCompare(CMP_U32, Masked(flag, mask), modifiers, SourceOf(il, 0, condition), ImmediateBits(0)));

    CTemporary unpredicated(scope);
    COperandRef target = il.IsPredicated() ? Masked(unpredicated, mask) : DestinationOf(il, 0, result);
    target.saturates = token.saturate;
    TARN_TRY(EmitOp381(SelectType(il, 1, 2), target, SEmitModifiers::Of(il), SOperandRecord(flag), SourceOf(il, 1, ifSet),
                       SourceOf(il, 2, ifClear)));
    if (il.IsPredicated())
        TARN_TRY(EmitMov(DestinationOf(il, 0, result), {}, SOperandRecord(unpredicated)));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateConditionalSwap(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary condition(scope), first(scope), second(scope), swapped(scope), kept(scope);
    TARN_TRY(LoadSources({&condition, &first, &second}));
    // No predicate: a predicated swap fails here.
    TARN_TRY(PrepareDestination(0, swapped, nullptr));
    TARN_TRY(PrepareDestination(1, kept, nullptr));

    const uint32_t swappedMask = static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    const uint32_t keptMask = static_cast<uint32_t>(il.GetDestinationRegister(1).writeMask);
    SEmitModifiers notZero = SEmitModifiers::Of(il);
    notZero.comparison = IL_COMPARISON::NOT_EQUAL;
    CTemporary flag(scope, {.components = 1, .rows = 1});
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        const uint32_t bit = 1u << channel;
        if (!((swappedMask | keptMask) & bit))
            continue;
        TARN_TRY(
            EmitCompare(CMP_U32, COperandRef(flag), notZero, Replicated(SOperandRecord(condition), channel), ImmediateBits(0)));
        const SOperandRecord x = Replicated(SOperandRecord(first), channel);
        const SOperandRecord y = Replicated(SOperandRecord(second), channel);
        if (swappedMask & bit)
            TARN_TRY(EmitOp381(IR_TYPE::UNTYPED, Masked(swapped, bit), {}, SOperandRecord(flag), y, x));
        if (keptMask & bit)
            TARN_TRY(EmitOp381(IR_TYPE::UNTYPED, Masked(kept, bit), {}, SOperandRecord(flag), x, y));
    }
    TARN_TRY(StoreDestination(swapped));
    return StoreDestination(kept);
}

ErrorCode CSimdTranslatorLoomA::TranslateLeadingBitCount(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateBitCount(*this, il, block, false);
}

ErrorCode CSimdTranslatorLoomA::TranslateTrailingBitCount(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateBitCount(*this, il, block, true);
}

ErrorCode CSimdTranslatorLoomA::TranslateAddCarry(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary left(scope), right(scope), sum(scope), carry(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&left, &right}));
    // Under a predicate both results keep their old values in the lanes that it disables.
    TARN_TRY(PrepareDestination(0, sum, &predicate));
    TARN_TRY(PrepareDestination(1, carry, &predicate));

    const uint32_t sumMask = static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    const uint32_t carryMask = static_cast<uint32_t>(il.GetDestinationRegister(1).writeMask);
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    COperandRef first = DestinationOf(il, 0, sum), second = DestinationOf(il, 1, carry);
    first.channels = static_cast<uint8_t>(carryMask);
    second.channels = static_cast<uint8_t>(carryMask);
    SOperandRecord a = SourceOf(il, 0, left);
    SOperandRecord b = SourceOf(il, 1, right);
    // The machine's carry and borrow come from the sources as they stand, not from their negated or absolute values:
    // a source with a modifier is moved with it first, and the sum and its carry read the copy.
    CTemporary modifiedLeft(scope), modifiedRight(scope);
    TARN_TRY(ApplyModifiersByMove(*this, a, modifiedLeft, sumMask | carryMask, IR_TYPE::I32));
    TARN_TRY(ApplyModifiersByMove(*this, b, modifiedRight, sumMask | carryMask, IR_TYPE::I32));
    TARN_TRY(EmitBinaryDualDestination(GetIROpcode(il.GetOpcode()), first, second, modifiers, a, b));
    // The channels of the sum whose carry isn't asked for are a plain add or subtract.
    if (const uint32_t rest = sumMask & ~carryMask)
    {
        first.channels = static_cast<uint8_t>(rest);
        if (il.GetOpcode() == IL_OPCODE::SUB_BORROW_U32)
        {
            // The difference adds the negated subtrahend. An immediate takes no source modifier on the machine, so its
            // values are negated instead; a register that is negated already is added as it stands.
            if (b.IsImmediate())
            {
                for (uint32_t component = 0; component < g_cChannelCount; ++component)
                    b.temporary->SetImmediate(component, 0u - b.temporary->GetImmediate(component));
            }
            else
                b.isNegated = !b.isNegated;
        }
        TARN_TRY(EmitBinary(ADD_U32, first, modifiers, a, b));
    }
    TARN_TRY(StoreDestination(sum));
    return StoreDestination(carry);
}

ErrorCode CSimdTranslatorLoomA::TranslateMaskedByteDifference(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary reference(scope), source(scope), accumulator(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    (void)LoadSource(0, reference);
    (void)LoadSource(1, source);
    (void)LoadSource(2, accumulator);
    (void)PrepareDestination(0, result, &predicate);

    const uint32_t mask = static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    CTemporary referenceByte(scope), sourceByte(scope);
    CTemporary isCounted(scope, {.components = 1, .rows = 1});
    SEmitModifiers notZero;
    notZero.comparison = IL_COMPARISON::NOT_EQUAL;
    for (uint32_t byte = 0; byte < 4 && scope.IsOk(); ++byte)
    {
        // The sources without their modifiers; the loads have already applied their swizzles.
        SOperandRecord a(reference), b(source);
        if (byte > 0)
        {
            (void)EmitBinary(SHR, Masked(referenceByte, mask), {}, a, ImmediateBits(8 * byte));
            (void)EmitBinary(SHR, Masked(sourceByte, mask), {}, b, ImmediateBits(8 * byte));
            a = SOperandRecord(referenceByte);
            b = SOperandRecord(sourceByte);
        }
        (void)EmitBinary(AND, Masked(referenceByte, mask), {}, a, ImmediateBits(0xFF));
        (void)EmitBinary(AND, Masked(sourceByte, mask), {}, b, ImmediateBits(0xFF));
        // A reference byte of zero masks the difference out.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            if (mask >> channel & 1)
            {
                (void)EmitCompare(CMP_I32, COperandRef(isCounted), notZero, Replicated(SOperandRecord(referenceByte), channel),
                                  ImmediateBits(0));
                (void)EmitOp381(IR_TYPE::I32, Masked(sourceByte, 1u << channel), {}, SOperandRecord(isCounted),
                                SOperandRecord(sourceByte), ImmediateBits(0));
            }
        SOperandRecord subtrahend(sourceByte);
        subtrahend.isNegated = true;
        (void)EmitBinary(ADD_I32, Masked(sourceByte, mask), {}, SOperandRecord(referenceByte), subtrahend);
        SOperandRecord difference(sourceByte);
        difference.isAbsolute = true;
        COperandRef total = DestinationOf(il, 0, result);
        total.saturates = false;
        (void)EmitBinary(ADD_I32, total, {}, SOperandRecord(byte == 0 ? accumulator : result), difference);
    }
    if (scope.IsOk())
        (void)StoreDestination(result);
    return AsFailure(scope.Status());
}

ErrorCode CSimdTranslatorLoomA::TranslateGatherChannels(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary x(scope, {.components = 1}), y(scope, {.components = 1}), z(scope, {.components = 1}), w(scope, {.components = 1});
    CTemporary* parts[g_cChannelCount] = {&x, &y, &z, &w};
    for (uint32_t source = 0; source < g_cChannelCount; ++source)
        TARN_TRY(LoadSourceComponent(source, 0, *parts[source]));
    CTemporary result(scope);
    TARN_TRY(PrepareDestination(0, result, nullptr));

    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(0);
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (token.Writes(g_cChannels[channel]))
        {
            COperandRef target = Masked(result, 1u << channel);
            target.saturates = token.saturate;
            TARN_TRY(EmitMov(target, modifiers, SourceOf(il, channel, *parts[channel])));
        }
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateActiveLaneMask(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary result(scope);
    TARN_TRY(PrepareDestination(0, result, nullptr));
    CTemporary enabled(scope, {.components = 1});
    TARN_TRY(EmitOp43(COperandRef(enabled)));
    return StoreLaneMask(*this, result, enabled);
}

ErrorCode SimdAlu::StoreLaneMask(CSimdTranslatorLoomA& translator, CTemporary& result, CTemporary& flags)
{
    // The flags of the whole program, limited to its lanes; with 32 lanes the two halves are joined first.
    const uint32_t lanes = translator.GetLaneCount();
    CTemporary joined(result.Scope(), {.components = 1});
    CTemporary* mask = &flags;
    if (lanes == 32)
    {
        TARN_TRY(translator.EmitCombineHalves48(COperandRef(joined), SOperandRecord(flags)));
        mask = &joined;
    }
    const uint32_t limit = lanes >= 32 ? 0xFFFFFFFFu : (1u << lanes) - 1;
    TARN_TRY(translator.EmitOp22(Masked(result, g_cAllChannels), SOperandRecord(*mask), ImmediateBits(limit)));
    return translator.StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateDotProduct(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary result(scope), left(scope), right(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(PrepareDestination(0, result, &predicate));
    TARN_TRY(LoadSources({&left, &right}, true));

    const IL_OPCODE opcode = il.GetOpcode();
    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(0);
    // Both flag bits of a precise instruction, and the partial-precision bit.
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    CTemporary sum(scope, {.components = 1});
    sum.SetSelector(result.GetSelector());
    const auto product = [&](uint32_t channel) {
        return std::pair(Replicated(SourceWithPrecision(il, 0, left), channel),
                         Replicated(SourceWithPrecision(il, 1, right), channel));
    };
    // The last product saturates: the second of DOT2, the third of DOT3, the fourth or the added w of the others.
    const uint32_t products = opcode == IL_OPCODE::DOT2_F32 ? 2 : opcode == IL_OPCODE::DOT4_F32 ? 4 : 3;
    const bool addsW = opcode == IL_OPCODE::DOT_HOMOGENEOUS_F32;
    const auto accumulator = [&](bool isLast) {
        COperandRef target(sum);
        target.saturates = isLast && token.saturate;
        return target;
    };
    const auto [x0, x1] = product(0);
    TARN_TRY(EmitBinary(MUL_F32, accumulator(false), modifiers, x0, x1));
    for (uint32_t channel = 1; channel < products; ++channel)
    {
        const auto [a, b] = product(channel);
        TARN_TRY(EmitTernary(MAD_F32, accumulator(channel + 1 == products && !addsW), modifiers, a, b, SOperandRecord(sum)));
    }
    if (addsW)
        TARN_TRY(EmitBinary(ADD_F32, accumulator(true), modifiers, product(3).second, SOperandRecord(sum)));
    COperandRef target = DestinationOf(il, 0, result);
    target.saturates = false;
    TARN_TRY(EmitMov(target, modifiers, SOperandRecord(sum), IR_TYPE::F32));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateBitfieldInsert(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary width(scope), offset(scope), inserted(scope), base(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&width, &offset, &inserted, &base}));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const uint32_t mask = static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    COperandRef target = DestinationOf(il, 0, result);
    target.saturates = false;
    if (ClientOf(*this) != CLIENT::OPENGL)
    {
        TARN_TRY(
            EmitOp672(target, SOperandRecord(width), SOperandRecord(offset), SOperandRecord(inserted), SOperandRecord(base)));
        return StoreDestination(result);
    }

    // OpenGL computes the field mask in the shader, so that a width of 32 or more gives a full field.
    CTemporary field(scope), lowBits(scope);
    // A mask that the immediates give is moved into its registers whole, not as bytes.
    field.SetDataType(IR_TYPE::U32);
    lowBits.SetDataType(IR_TYPE::U32);
    if (il.GetSourceRegister(0).IsImmediate())
    {
        // A width of 32 or more gives the full field, as a width in a register does.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            if (mask >> channel & 1)
            {
                const uint32_t bits = ImmediateOf(il, 0, channel);
                lowBits.SetImmediate(channel, bits >= g_cWholeFieldWidth ? ~0u : (1u << bits) - 1);
            }
        if (il.GetSourceRegister(1).IsImmediate())
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                field.SetImmediate(channel, lowBits.GetImmediate(channel) << (ImmediateOf(il, 1, channel) & 31));
        else
            TARN_TRY(EmitBinary(SHL, Masked(field, mask), {}, SOperandRecord(lowBits), SOperandRecord(offset)));
    }
    else
    {
        field.AllocateBySwizzle(g_cIdentitySwizzle);
        SEmitModifiers below;
        below.comparison = IL_COMPARISON::LESS;
        TARN_TRY(EmitCompare(CMP_U32, Masked(field, mask), below, SOperandRecord(width), ImmediateBits(32)));
        TARN_TRY(EmitBinary(SHL, Masked(field, mask), {}, SOperandRecord(field), SOperandRecord(width)));
        TARN_TRY(EmitUnary(NOT, Masked(field, mask), {}, SOperandRecord(field)));
        TARN_TRY(EmitBinary(SHL, Masked(field, mask), {}, SOperandRecord(field), SOperandRecord(offset)));
    }
    TARN_TRY(EmitTernary(BITFIELD_MERGE, target, {}, SOperandRecord(field), SOperandRecord(inserted), SOperandRecord(base)));
    return StoreDestination(result);
}

} // namespace TARN
