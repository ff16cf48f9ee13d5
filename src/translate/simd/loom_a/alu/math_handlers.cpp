// The handlers of the first generation for the one-source ALU instructions: moves and conversions, the math functions with
// their range reduction, the inverse trigonometric functions as rational approximations, and the clamps. The later
// generations keep them.
#include "compiler/shader/shader.h"
#include "ir/kinds/alu/alu_opcodes.h"
#include "support/float_formats.h"
#include "translate/simd/loom_a/alu/alu_operands.h"

#include <tarn/shader_instruction.h>

#include <array>
#include <bit>
#include <optional>

namespace TARN
{

using enum IR_OPCODE;
using namespace SimdAlu;

namespace
{

// Constants of the sequences, as the float bits that the instructions carry.
constexpr uint32_t g_cHalf = 0x3F000000;
constexpr uint32_t g_cTwo = 0x40000000;
constexpr uint32_t g_cMinusTwo = 0xC0000000;
constexpr uint32_t g_cHalfPi = 0x3FC90FDB;
constexpr uint32_t g_cPi = 0x40490FDB;
/// The largest float below 1.0.
constexpr uint32_t g_cBelowOne = 0x3F7FFFFF;
constexpr uint32_t g_cLog2E = 0x3FB8AA3B;
constexpr uint32_t g_cLn2 = 0x3F317218;
/// Sine and cosine arguments of OpenGL are reduced by multiples of 100 pi.
constexpr uint32_t g_cHundredPi = 0x439D1463;
constexpr uint32_t g_cInverseHundredPi = 0x3B509B89;
/// Above this magnitude the arc sine is taken of sqrt((1 - |x|) / 2), where the rational form stays accurate.
constexpr uint32_t g_cArcSineSplit = 0x3F133333;

/// asin(y) = y + y s P(s) / Q(s) with s = y * y, for y in [0, 0.575]: P(s) = p2 s + p1, Q(s) = s^2 + q1 s + q0.
struct SArcSineCoefficients
{
    uint32_t p2, q1, p1, q0;
};
constexpr SArcSineCoefficients g_cArcSine = {.p2 = 0xBF004C2C, .q1 = 0xC0AF5123, .p1 = 0x3F6A4AA5, .q0 = 0x40AFB829};

/// atan(t) = t + t s P(s) / Q(s) with s = t * t, for t in [0, 1]: P(s) = (p3 s + p2) s + p1, Q(s) = ((s + q2) s + q1) s + q0.
struct SArcTangentCoefficients
{
    uint32_t p3, q2, p2, q1, p1, q0;
};
constexpr SArcTangentCoefficients g_cArcTangent = {
    .p3 = 0xBF52C7EA, .q2 = 0x41355DC0, .p2 = 0xC0B59883, .q1 = 0x41E6BD60, .p1 = 0xC0D21907, .q0 = 0x419D92C8};

/// The type that a move of the general ALU group writes, and whether it negates its source once more.
struct SMoveForm
{
    IL_OPCODE il;
    IR_TYPE type;
    bool invertsNegate;
};
constexpr SMoveForm g_cMoveForms[] = {
    {IL_OPCODE::MOV_I32, IR_TYPE::I32, false},
    {IL_OPCODE::MOV_U32, IR_TYPE::U32, false},
    {IL_OPCODE::MOV_F32, IR_TYPE::F32, false},
    {IL_OPCODE::NEG_I32, IR_TYPE::I32, true},
};

bool IsHorizontalDerivative(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    return IsAnyOf(opcode, DERIV_X, DERIV_X_COARSE, DERIV_X_FINE);
}

bool IsVerticalDerivative(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    return IsAnyOf(opcode, DERIV_Y, DERIV_Y_COARSE, DERIV_Y_FINE);
}

/// The minimum and maximum of a clamp, and the type of its predicated move.
struct SClampForm
{
    IL_OPCODE il;
    IR_OPCODE maximum;
    IR_OPCODE minimum;
    IR_TYPE type;
};
constexpr SClampForm g_cClampForms[] = {
    {IL_OPCODE::CLAMP_F32, MAX_F32, MIN_F32, IR_TYPE::F32},
    {IL_OPCODE::CLAMP_I32, MAX_I32, MIN_I32, IR_TYPE::I32},
    {IL_OPCODE::CLAMP_U32, MAX_U32, MIN_U32, IR_TYPE::U32},
};

/// The modifier record of the general ALU group: a precise instruction's bits and the partial-precision bit.
SEmitModifiers ModifiersOf(const CShaderInstruction& il, bool keepsPartialPrecision = true)
{
    SEmitModifiers modifiers = SEmitModifiers::Of(il);
    if (!keepsPartialPrecision)
        modifiers.flags &= static_cast<uint8_t>(~static_cast<uint8_t>(INSTRUCTION_FLAG::PARTIAL_PRECISION));
    return modifiers;
}

/// The reference under the flag, or under its inverse.
COperandRef Under(COperandRef reference, CTemporary& flag, bool isInverted)
{
    flag.SetInverted(isInverted);
    reference.predicate = &flag;
    return reference;
}

/// Whether the stage keeps the move of an input that the move test allows.
bool VetoesInputAlias(const CSimdTranslatorLoomA& translator, const CShaderInstruction& il)
{
    if (il.GetSourceRegister(0).type != IL_REGISTER_TYPE::INPUT)
        return false;
    // Stages that fetch their inputs through handles, or whose instances read them apart, keep the move.
    const bool fetchesByHandle =
        translator.GetPlatform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C && translator.GetInputFetchMode() == 1;
    // An output read or written at a run-time index joins every output register into one array and splits it back,
    // which would redefine the input registers that an aliased output names.
    bool hasIndexedOutputs = false;
    if (il.GetDestinationRegister(0).type == IL_REGISTER_TYPE::OUTPUT)
        for (uint32_t output = 0; output <= translator.GetMaxOutputNumber() && !hasIndexedOutputs; ++output)
            hasIndexedOutputs = translator.IsOutputIndexed(output);
    return fetchesByHandle || hasIndexedOutputs || (translator.IsInstancedStage() && !translator.IsDualPatchDispatch());
}

/// The registers of the source channels become those of the destination channels: later reads of the destination read
/// the source, and no instruction is made.
void AliasMoveRegisters(CSimdTranslatorLoomA& translator, const CShaderInstruction& il)
{
    CSimdRegisterMap& map = translator.GetSimdRegisterMap();
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    const SShaderSourceRegisterToken& source = il.GetSourceRegister(0);
    const uint32_t instances = map.GetInstanceCount();
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        // Every source register is read before any is replaced: the destination may be the source register, whose
        // swizzle can read a channel that the move writes.
        std::array<uint32_t, g_cChannelCount> numbers = {};
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!destination.Writes(g_cChannels[channel]))
                continue;
            const uint32_t component = source.swizzle >> 2 * channel & 3;
            numbers[channel] = source.type == IL_REGISTER_TYPE::TEMPORARY
                                   ? map.GetFile1ElementRegister(source.number, component, instance)
                                   : map.GetOutputRegister(source.number, component, instance, 0);
        }
        // Later reads of the destination read the source's registers.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!destination.Writes(g_cChannels[channel]))
                continue;
            if (destination.type == IL_REGISTER_TYPE::TEMPORARY)
                map.SetFile1ElementRegister(destination.number, channel, instance, numbers[channel]);
            else if (instance < 2)
                map.SetOutputElementRegister(destination.number, channel, instance, numbers[channel]);
        }
    }
}

/// The temporaries and the common steps of the inverse trigonometric functions. Their rational forms work on |x|; the
/// sign of x is put back at the end. A predicated or saturated result is computed apart and moved once.
struct SInverseTrigonometry
{
    SInverseTrigonometry(CEmitScope& scope, const CShaderInstruction& instruction)
        : il(instruction), value(scope), result(scope), y(scope), square(scope), denominator(scope), scratch(scope), flag(scope),
          predicate(scope, {.components = 1, .rows = 1})
    {
        scope.UpdateOkBit(!HasOperandCounts(il, 1, 1));
    }

    ErrorCode Open(CSimdTranslator& translator)
    {
        TARN_TRY(translator.LoadSource(0, value));
        return translator.PrepareDestination(0, result, &predicate);
    }

    CTemporary& W() { return il.IsPredicated() || il.GetDestinationRegister(0).saturate ? scratch : result; }

    struct SOperands
    {
        uint32_t mask;
        SOperandRecord source;    ///< x with its modifiers
        SOperandRecord magnitude; ///< |x|
        COperandRef wRef;
        SOperandRecord wValue;
    };
    SOperands Operands()
    {
        const SOperandRecord source = CSimdTranslator::SourceOf(il, 0, value);
        SOperandRecord magnitude = WithoutModifiers(source);
        magnitude.isAbsolute = true;
        const uint32_t mask = WriteMaskOf(il);
        return {mask, source, magnitude, Masked(W(), mask), SOperandRecord(W())};
    }
    SOperandRecord NegatedW()
    {
        SOperandRecord negated(W());
        negated.isNegated = true;
        return negated;
    }

    /// The flag of `a` against a float bound, in every written channel.
    ErrorCode Compare(CSimdTranslator& translator, IL_COMPARISON comparison, const SOperandRecord& a, uint32_t bound)
    {
        SEmitModifiers modifiers;
        modifiers.comparison = comparison;
        return translator.EmitCompare(CMP_F32, Masked(flag, WriteMaskOf(il)), modifiers, a, ImmediateBits(bound));
    }

    /// The result takes the sign of x: an odd function of |x| is negated below zero.
    ErrorCode FollowSign(CSimdTranslator& translator)
    {
        TARN_TRY(Compare(translator, IL_COMPARISON::GREATER_EQUAL, CSimdTranslator::SourceOf(il, 0, value), 0));
        SOperandRecord negative(W());
        negative.isNegated = negative.isAbsolute = true;
        return translator.EmitMov(Under(Masked(W(), WriteMaskOf(il)), flag, true), {}, negative, IR_TYPE::F32);
    }

    ErrorCode Close(CSimdTranslator& translator)
    {
        if (&W() == &scratch)
            TARN_TRY(
                translator.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, SOperandRecord(scratch), IR_TYPE::F32));
        return translator.StoreDestination(result);
    }

    const CShaderInstruction& il;
    CTemporary value, result, y, square, denominator, scratch, flag, predicate;
};

} // namespace

bool CSimdTranslatorLoomA::IsAliasableMove(const CShaderInstruction& il) const
{
    using enum IL_REGISTER_TYPE;
    const IL_OPCODE opcode = il.GetOpcode();
    const SShaderOpcodeToken& header = il.GetHeader();
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    const SShaderSourceRegisterToken& source = il.GetSourceRegister(0);
    const bool isMove = IsAnyOf(opcode, IL_OPCODE::MOV, IL_OPCODE::MOV_I32, IL_OPCODE::MOV_U32, IL_OPCODE::MOV_F32);
    const bool hasFiles = IsAnyOf(destination.type, TEMPORARY, OUTPUT) && IsAnyOf(source.type, TEMPORARY, INPUT);
    // An output that the stage reaches at a run-time index lives in memory, which a renamed register never reaches.
    const bool isDirect = !destination.IsIndirect() && !source.HasAddressing() &&
                          !(destination.type == OUTPUT && IsOutputIndexed(destination.number));
    const bool isPlain = !header.partialPrecision && !header.predicated && !destination.saturate && !destination.clientFlag &&
                         !source.HasModifier();
    const bool keepsPrecision =
        destination.precision == source.precision && (source.type != INPUT || source.precision == IL_PRECISION::FULL);
    return isMove && hasFiles && isDirect && isPlain && keepsPrecision;
}

ErrorCode SimdAlu::ExtendNarrowResult(CSimdTranslatorLoomA& translator, IR_OPCODE opcode, COperandRef destination,
                                      CTemporary& result)
{
    const auto extensionOf = [](IR_TYPE type) -> std::optional<IR_OPCODE> {
        switch (type)
        {
        case IR_TYPE::I16: return I16_TO_I32;
        case IR_TYPE::U16: return U16_TO_U32;
        case IR_TYPE::I8: return I8_TO_I32;
        case IR_TYPE::U8: return U8_TO_U32;
        default: return std::nullopt;
        }
    };
    const std::optional<IR_OPCODE> extension = extensionOf(GetAluTypes(opcode).destination);
    if (!extension)
        return ErrorCode::Ok();
    // The clamp, if any, was the conversion's; the extension only fills the word.
    destination.saturates = false;
    return translator.EmitUnary(*extension, destination, {}, SOperandRecord(result));
}

ErrorCode CSimdTranslatorLoomA::TranslateUnaryAlu(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE ilOpcode = il.GetOpcode();
    const IR_OPCODE opcode = GetIROpcode(ilOpcode);
    if (UsesOperandChannelRegisters() && IsAliasableMove(il) && !VetoesInputAlias(*this, il))
    {
        AliasMoveRegisters(*this, il);
        return ErrorCode::Ok();
    }

    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope), result(scope), channel(scope, {.components = 1}), corrected(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1}), channelPredicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, value, true));
    // A one-channel destination such as the stencil output is written as its one channel.
    const bool isOneChannel = il.GetDestinationRegister(0).type == IL_REGISTER_TYPE::OUTPUT_STENCIL;
    CTemporary& target = isOneChannel ? channel : result;
    if (isOneChannel)
        TARN_TRY(PrepareDestinationChannel(0, 0, channel, &channelPredicate));
    else
        TARN_TRY(PrepareDestination(0, result, &predicate));

    SOperandRecord source = SourceOf(il, 0, value);
    IR_TYPE type = IR_TYPE::UNTYPED;
    if (const SMoveForm* form = FindRow(g_cMoveForms, ilOpcode))
    {
        type = form->type;
        source.isNegated ^= form->invertsNegate;
    }
    if (IsVerticalDerivative(ilOpcode) && FlipsVerticalAxis())
        source.isNegated = !source.isNegated;
    if (IsHorizontalDerivative(ilOpcode) || IsVerticalDerivative(ilOpcode))
        TARN_TRY(MaterializeImmediate(source));

    const SEmitModifiers modifiers = ModifiersOf(il);
    COperandRef destination = DestinationOf(il, 0, target);
    if (isOneChannel)
        destination.channels = 0x1;
    if (opcode == MOV)
        TARN_TRY(EmitMov(destination, modifiers, source, type));
    else
        TARN_TRY(EmitUnary(opcode, destination, modifiers, source));
    TARN_TRY(ExtendNarrowResult(*this, opcode, destination, target));

    if (ilOpcode == IL_OPCODE::FRACT_F32)
    {
        COperandRef unsaturated = destination;
        unsaturated.saturates = false;
        // A fraction that rounds up to 1.0 becomes the largest float below it.
        if (GetWorkarounds().Has(WORKAROUND::FRACTION_RESULT_ONE_FIXUP))
        {
            CTemporary isNotOne(scope);
            SEmitModifiers notEqual;
            notEqual.comparison = IL_COMPARISON::NOT_EQUAL;
            TARN_TRY(EmitCompare(CMP_U32, Masked(isNotOne, destination.channels), notEqual, SOperandRecord(target),
                                 ImmediateBits(g_cFloatOne)));
            TARN_TRY(EmitOp381(IR_TYPE::U32, Masked(corrected, destination.channels), modifiers, SOperandRecord(isNotOne),
                               SOperandRecord(target), ImmediateBits(g_cBelowOne)));
            TARN_TRY(EmitMov(unsaturated, {}, SOperandRecord(corrected), IR_TYPE::U32));
        }
        if (GetWorkarounds().Has(WORKAROUND::FRACTION_ABSOLUTE_FIXUP))
        {
            SOperandRecord magnitude(target);
            magnitude.isAbsolute = true;
            TARN_TRY(EmitMov(unsaturated, {}, magnitude, IR_TYPE::F32));
        }
    }
    return isOneChannel ? StoreDestinationChannel(channel, 0) : StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateMathFunction(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope), reduced(scope), operand(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, value, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const OPERAND_SELECTOR precision = LowerPrecision(result.GetSelector(), value.GetSelector());
    reduced.SetSelector(precision);
    operand.SetSelector(precision);
    const uint32_t mask = WriteMaskOf(il);
    const SOperandRecord source = SourceOf(il, 0, value);
    const bool hasModifier = source.isNegated || source.isAbsolute;

    if (opcode == IL_OPCODE::EXP_E_F32)
        TARN_TRY(EmitBinary(MUL_F32, Masked(operand, mask), {}, SOperandRecord(value), ImmediateBits(g_cLog2E)));
    // OpenGL reduces the arguments of the periodic functions to a few periods, where the hardware is accurate.
    const bool isPeriodic = IsAnyOf(opcode, IL_OPCODE::SIN_F32, IL_OPCODE::COS_F32, IL_OPCODE::TAN_F32);
    const bool reduces = isPeriodic && ClientOf(*this) == CLIENT::OPENGL && precision == OPERAND_SELECTOR::FULL;
    if (reduces)
    {
        CTemporary period(scope);
        TARN_TRY(EmitMov(Masked(period, mask), {}, ImmediateBits(g_cHundredPi), IR_TYPE::F32));
        TARN_TRY(EmitBinary(MUL_F32, Masked(reduced, mask), {}, source, ImmediateBits(g_cInverseHundredPi)));
        TARN_TRY(EmitUnary(TRUNC_F32, Masked(reduced, mask), {}, SOperandRecord(reduced)));
        SOperandRecord periods(reduced);
        periods.isNegated = true;
        TARN_TRY(EmitTernary(MAD_F32, Masked(operand, mask), {}, SOperandRecord(period), periods, source));
    }
    else if (hasModifier)
        TARN_TRY(EmitMov(Masked(operand, mask), {}, opcode == IL_OPCODE::EXP_E_F32 ? WithModifiersOf(source, operand) : source,
                         IR_TYPE::F32));
    const SOperandRecord argument =
        hasModifier || opcode == IL_OPCODE::EXP_E_F32 || reduces ? SOperandRecord(operand) : SOperandRecord(value);

    const SEmitModifiers modifiers = ModifiersOf(il);
    COperandRef destination = DestinationOf(il, 0, result);
    if (opcode == IL_OPCODE::TAN_F32)
    {
        CTemporary sine(scope), cosine(scope);
        sine.SetSelector(precision);
        cosine.SetSelector(precision);
        TARN_TRY(EmitUnaryLegalized(SIN_F32, Masked(sine, mask), {}, argument));
        TARN_TRY(EmitUnaryLegalized(COS_F32, Masked(cosine, mask), {}, argument));
        TARN_TRY(EmitUnaryLegalized(RCP_F32, Masked(cosine, mask), {}, SOperandRecord(cosine)));
        TARN_TRY(EmitBinary(MUL_F32, destination, modifiers, SOperandRecord(sine), SOperandRecord(cosine)));
        return StoreDestination(result);
    }

    // The natural logarithm is the base-2 one scaled by ln 2, and the scale carries the saturation.
    COperandRef first = destination;
    first.saturates = destination.saturates && opcode != IL_OPCODE::LOG_E_F32;
    TARN_TRY(EmitUnaryLegalized(GetIROpcode(opcode), first, modifiers, argument));
    if (IsAnyOf(opcode, IL_OPCODE::SIN_F32, IL_OPCODE::COS_F32))
        TARN_TRY(ApplyUnitRangeBounds(result, mask));
    if (opcode == IL_OPCODE::LOG_E_F32)
    {
        COperandRef scaled = destination;
        scaled.channels = g_cAllChannels;
        TARN_TRY(EmitBinary(MUL_F32, scaled, {}, SOperandRecord(result), ImmediateBits(g_cLn2)));
    }
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateArcSineCosine(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    SInverseTrigonometry frame(scope, il);
    TARN_TRY(frame.Open(*this));
    const auto& [mask, source, magnitude, wRef, wValue] = frame.Operands();
    CTemporary &y = frame.y, &square = frame.square, &denominator = frame.denominator, &flag = frame.flag;

    // y is |x| near zero, else sqrt((1 - |x|) / 2), whose arc sine gives that of |x| by asin(|x|) = pi/2 - 2 asin(y).
    SOperandRecord negativeMagnitude = magnitude;
    negativeMagnitude.isNegated = true;
    TARN_TRY(EmitBinary(ADD_F32, Masked(y, mask), {}, negativeMagnitude, ImmediateBits(g_cFloatOne)));
    TARN_TRY(EmitBinary(MUL_F32, Masked(y, mask), {}, SOperandRecord(y), ImmediateBits(g_cHalf)));
    TARN_TRY(frame.Compare(*this, IL_COMPARISON::GREATER, magnitude, g_cArcSineSplit));
    TARN_TRY(EmitUnary(SQRT_F32, Under(Masked(y, mask), flag, false), {}, SOperandRecord(y)));
    TARN_TRY(EmitMov(Under(Masked(y, mask), flag, true), {}, magnitude, IR_TYPE::F32));

    const SOperandRecord yValue(y), s(square), r(denominator);
    const COperandRef rRef = Masked(denominator, mask);
    const auto& c = g_cArcSine;
    TARN_TRY(EmitBinary(MUL_F32, Masked(square, mask), {}, yValue, yValue));
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, s, ImmediateBits(c.p2)));
    TARN_TRY(EmitBinary(ADD_F32, rRef, {}, s, ImmediateBits(c.q1)));
    TARN_TRY(EmitBinary(ADD_F32, wRef, {}, wValue, ImmediateBits(c.p1)));
    TARN_TRY(EmitBinary(MUL_F32, rRef, {}, s, r));
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, s, wValue));
    TARN_TRY(EmitBinary(ADD_F32, rRef, {}, r, ImmediateBits(c.q0)));
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, yValue, wValue));
    TARN_TRY(EmitUnary(RCP_F32, rRef, {}, r));
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, wValue, r));
    TARN_TRY(EmitBinary(ADD_F32, wRef, {}, yValue, wValue));

    if (il.GetOpcode() == IL_OPCODE::ACOS_F32)
    {
        // acos(|x|) = pi/2 - asin(|x|), and acos(x) = pi - acos(|x|) below zero.
        TARN_TRY(EmitBinary(MUL_F32, Under(wRef, flag, false), {}, wValue, ImmediateBits(g_cTwo)));
        TARN_TRY(EmitBinary(ADD_F32, Under(wRef, flag, true), {}, frame.NegatedW(), ImmediateBits(g_cHalfPi)));
        TARN_TRY(frame.Compare(*this, IL_COMPARISON::GREATER_EQUAL, source, 0));
        TARN_TRY(EmitBinary(ADD_F32, Under(wRef, flag, true), {}, frame.NegatedW(), ImmediateBits(g_cPi)));
    }
    else if (il.GetOpcode() == IL_OPCODE::ASIN_F32)
    {
        TARN_TRY(EmitBinary(MUL_F32, Under(wRef, flag, false), {}, wValue, ImmediateBits(g_cMinusTwo)));
        TARN_TRY(EmitBinary(ADD_F32, Under(wRef, flag, false), {}, wValue, ImmediateBits(g_cHalfPi)));
        TARN_TRY(frame.FollowSign(*this));
    }
    else
        scope.UpdateOkBit(true);
    return frame.Close(*this);
}

ErrorCode CSimdTranslatorLoomA::TranslateArcTangent(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    SInverseTrigonometry frame(scope, il);
    TARN_TRY(frame.Open(*this));
    const auto& [mask, source, magnitude, wRef, wValue] = frame.Operands();
    CTemporary &t = frame.denominator, &s = frame.y, &q = frame.square, &flag = frame.flag;

    // atan(|x|) of |x| > 1 is pi/2 - atan(1/|x|).
    TARN_TRY(frame.Compare(*this, IL_COMPARISON::GREATER, magnitude, g_cFloatOne));
    TARN_TRY(EmitMov(Masked(t, mask), {}, magnitude, IR_TYPE::F32));
    TARN_TRY(EmitUnary(RCP_F32, Under(Masked(t, mask), flag, false), {}, SOperandRecord(t)));
    TARN_TRY(EmitBinary(MUL_F32, Masked(s, mask), {}, SOperandRecord(t), SOperandRecord(t)));
    const SOperandRecord sValue(s), qValue(q), tValue(t);
    const COperandRef qRef = Masked(q, mask);
    const auto& c = g_cArcTangent;
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, sValue, ImmediateBits(c.p3)));
    TARN_TRY(EmitBinary(ADD_F32, qRef, {}, sValue, ImmediateBits(c.q2)));
    TARN_TRY(EmitBinary(ADD_F32, wRef, {}, wValue, ImmediateBits(c.p2)));
    TARN_TRY(EmitBinary(MUL_F32, qRef, {}, sValue, qValue));
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, sValue, wValue));
    TARN_TRY(EmitBinary(ADD_F32, qRef, {}, qValue, ImmediateBits(c.q1)));
    TARN_TRY(EmitBinary(ADD_F32, wRef, {}, wValue, ImmediateBits(c.p1)));
    TARN_TRY(EmitBinary(MUL_F32, qRef, {}, sValue, qValue));
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, sValue, wValue));
    TARN_TRY(EmitBinary(ADD_F32, qRef, {}, qValue, ImmediateBits(c.q0)));
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, tValue, wValue));
    TARN_TRY(EmitUnary(RCP_F32, qRef, {}, qValue));
    TARN_TRY(EmitBinary(MUL_F32, wRef, {}, wValue, qValue));
    TARN_TRY(EmitBinary(ADD_F32, wRef, {}, tValue, wValue));
    TARN_TRY(EmitBinary(ADD_F32, Under(wRef, flag, false), {}, frame.NegatedW(), ImmediateBits(g_cHalfPi)));
    TARN_TRY(frame.FollowSign(*this));
    return frame.Close(*this);
}

ErrorCode CSimdTranslatorLoomA::TranslateClamp(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SClampForm* form = FindRow(g_cClampForms, il.GetOpcode());
    scope.UpdateOkBit(!HasOperandCounts(il, 1, 3) || form == nullptr);
    CTemporary value(scope), low(scope), high(scope), result(scope), bounded(scope), unpredicated(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&value, &low, &high}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const bool isFloat = il.GetOpcode() == IL_OPCODE::CLAMP_F32;
    if (isFloat)
    {
        bounded.SetSelector(value.GetSelector());
        unpredicated.SetSelector(value.GetSelector());
    }
    const SEmitModifiers modifiers = ModifiersOf(il, isFloat);
    const uint32_t mask = WriteMaskOf(il);
    TARN_TRY(EmitBinary(form->maximum, Masked(bounded, mask), modifiers, SourceOf(il, 0, value), SourceOf(il, 1, low)));
    COperandRef target = il.IsPredicated() ? Masked(unpredicated, mask) : DestinationOf(il, 0, result);
    target.saturates = il.GetDestinationRegister(0).saturate;
    TARN_TRY(EmitBinary(form->minimum, target, modifiers, SOperandRecord(bounded), SourceOf(il, 2, high)));
    if (il.IsPredicated())
        TARN_TRY(EmitMov(DestinationOf(il, 0, result), {}, SOperandRecord(unpredicated), form->type));
    return StoreDestination(result);
}

} // namespace TARN
