// The advanced blend equations, which the shader does itself: before a target is written, its current colour (the
// destination) is read back and combined with the shader's colour (the source) by the equation that the pipeline state
// selects. The colours are premultiplied by their alpha; an equation takes them divided by it (black where the alpha is
// 0) and gives the blended colour where both cover the pixel:
//
//     colour = f(source / As, destination / Ad) * As * Ad + source * (1 - Ad) + destination * (1 - As)
//     alpha  = As + Ad - As * Ad
#include "compiler/shader/stages/pixel_shader.h"
#include "translate/stages/pixel/pixel_translator.h"

#include <bit>

namespace TARN
{

namespace
{

/// The equations, in the order of the pipeline state's four bits.
enum class BLEND_EQUATION : uint32_t
{
    // With this value EmitOutputSequence returns before it emits an instruction, so the shader's
    // own output stays as it is.
    NONE = 0,
    MULTIPLY = 1,
    SCREEN = 2,
    OVERLAY = 3,
    DARKEN = 4,
    LIGHTEN = 5,
    COLOR_DODGE = 6,
    COLOR_BURN = 7,
    // The same formula as OVERLAY with the roles swapped: this one tests the source against 0.5,
    // OVERLAY the destination.
    HARD_LIGHT = 8,
    SOFT_LIGHT = 9,
    DIFFERENCE = 10,
    EXCLUSION = 11,
    // This equation and the three after it are not separable: every channel of the result depends
    // on all three channels of both colours, through their minimum, maximum and luminance.
    HSL_HUE = 12,
    HSL_SATURATION = 13,
    HSL_COLOR = 14,
    HSL_LUMINOSITY = 15,
};

/// The red, green and blue channels.
constexpr uint32_t g_cColorChannels = 0x7;
// A channel index, for Channel and InitWithSwizzle, unlike g_cColorChannels, which is a bit mask
// for InitWithSwizzleByte.
constexpr uint32_t g_cAlpha = 3;
/// The weights of red, green and blue in a colour's luminance.
constexpr float g_cLuminanceWeights[3] = {0.30f, 0.59f, 0.11f};

SOperandRecord Constant(float value)
{
    // The operand holds raw bits, so the float is reinterpreted and not converted: 1.0f goes in as
    // 0x3F800000.
    return SOperandRecord::InitImmediateBits(std::bit_cast<uint32_t>(value));
}

SOperandRecord Negated(CTemporary& value)
{
    // The sign is set on the operand record and not on the temporary, so the stored value is
    // unchanged. An ADD_F32 with such an operand is how this code subtracts.
    SOperandRecord source(value);
    source.isNegated = true;
    return source;
}

SOperandRecord Channel(CTemporary& value, uint32_t channel)
{
    // One channel is repeated over all of them, so that a scalar such as an alpha or a luminance
    // can be combined with red, green and blue in a single instruction.
    return InitOperandRecordReplicated(&value, channel);
}

SOperandRecord NegatedChannel(CTemporary& value, uint32_t channel)
{
    SOperandRecord source = Channel(value, channel);
    source.isNegated = true;
    return source;
}

/// The colour operations of one blend, over the red, green and blue channels of four-component values, and over
/// channel x of one-component ones.
class CBlendArithmetic
{
public:
    explicit CBlendArithmetic(CSimdTranslator& simd) : m_simd(simd) {}

    // The write mask leaves channel w alone. The final blend relies on that: it writes the colour
    // into the output register while the alpha beside it is still needed.
    static COperandRef Rgb(CTemporary& value) { return COperandRef::InitWithSwizzleByte(value, g_cColorChannels); }

    ErrorCode Binary(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a, const SOperandRecord& b)
    {
        return m_simd.EmitBinary(opcode, result, {}, a, b);
    }
    ErrorCode Mad(const COperandRef& result, const SOperandRecord& a, const SOperandRecord& b, const SOperandRecord& c)
    {
        return m_simd.EmitTernary(IR_OPCODE::MAD_F32, result, {}, a, b, c);
    }
    ErrorCode Compare(const COperandRef& flag, IL_COMPARISON comparison, const SOperandRecord& a, const SOperandRecord& b)
    {
        return m_simd.EmitCompare(IR_OPCODE::CMP_F32, flag, {.comparison = comparison}, a, b);
    }
    /// result = flag ? a : b.
    ErrorCode Select(const COperandRef& result, CTemporary& flag, const SOperandRecord& a, const SOperandRecord& b)
    {
        // Both inputs are already computed when this picks between them channel by channel. The
        // equations lean on it: they divide without a check, and the select afterwards drops the
        // infinity or NaN of a zero divisor.
        return m_simd.EmitOp381(IR_TYPE::F32, result, {}, SOperandRecord(flag), a, b);
    }
    ErrorCode Unary(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a)
    {
        return m_simd.EmitUnary(opcode, result, {}, a);
    }
    /// The smallest (MIN_F32) or largest (MAX_F32) of the three colour channels.
    ErrorCode Extreme(IR_OPCODE opcode, CTemporary& result, CTemporary& colour)
    {
        // The result is written before channel 2 of the colour is read, so the two should be
        // different temporaries.
        TARN_TRY(Binary(opcode, COperandRef(result), Channel(colour, 0), Channel(colour, 1)));
        return Binary(opcode, COperandRef(result), SOperandRecord(result), Channel(colour, 2));
    }
    /// 0.30 r + 0.59 g + 0.11 b.
    ErrorCode Luminance(CTemporary& result, CTemporary& colour)
    {
        // The weights add up to 1, so adding the same amount to all three channels changes the
        // luminance by exactly that amount. ComputeLuminance depends on this.
        TARN_TRY(Binary(IR_OPCODE::MUL_F32, COperandRef(result), Channel(colour, 0), Constant(g_cLuminanceWeights[0])));
        for (uint32_t channel = 1; channel < 3; ++channel)
            TARN_TRY(Mad(COperandRef(result), Channel(colour, channel), Constant(g_cLuminanceWeights[channel]),
                         SOperandRecord(result)));
        return ErrorCode::Ok();
    }

private:
    CSimdTranslator& m_simd;
};

/// The colour moved to the luminance of `luminanceOf` into `result`.
ErrorCode ComputeLuminance(CBlendArithmetic& math, CEmitScope& scope, CTemporary& result, CTemporary& colour,
                           CTemporary& luminanceOf)
{
    // The colour moved to the luminance of the other one, then brought back into [0, 1] without changing its luminance.
    CTemporary own(scope, {.components = 1});
    CTemporary target(scope, {.components = 1});
    CTemporary moved(scope);
    CTemporary low(scope, {.components = 1});
    CTemporary high(scope, {.components = 1});
    CTemporary offset(scope);
    CTemporary span(scope, {.components = 1});
    CTemporary scale(scope, {.components = 1});
    CTemporary clipped(scope);
    CTemporary below(scope);
    CTemporary above(scope);
    const COperandRef rgb = CBlendArithmetic::Rgb(moved);
    TARN_TRY(math.Luminance(own, colour));
    TARN_TRY(math.Luminance(target, luminanceOf));
    // First use of span: the distance from the colour's luminance to the wanted one. It is used
    // again below as the divisor of each clip.
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, COperandRef(span), SOperandRecord(target), Negated(own)));
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, rgb, SOperandRecord(colour), Channel(span, 0)));
    // The shift can leave [0, 1]. Pure red (luminance 0.30) moved to the luminance 0.11 of pure
    // blue is shifted by -0.19 and becomes (0.81, -0.19, -0.19), so low is -0.19.
    TARN_TRY(math.Extreme(IR_OPCODE::MIN_F32, low, moved));
    TARN_TRY(math.Extreme(IR_OPCODE::MAX_F32, high, moved));

    // Below 0: L + (C - L) * L / (L - min).
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, CBlendArithmetic::Rgb(offset), SOperandRecord(moved), Negated(target)));
    // The weighted sum of the offsets from the luminance is 0, so scaling them cannot change the
    // luminance. For the red example the span is 0.11 + 0.19 = 0.30, the scale 0.11 / 0.30, and
    // the result about (0.367, 0, 0), whose luminance is still 0.11.
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, COperandRef(span), SOperandRecord(target), Negated(low)));
    // For a grey colour low equals the target and this divides by 0. The quotient counts only
    // where low is below 0, and with a target of at least 0 the span is then positive.
    TARN_TRY(math.Binary(IR_OPCODE::DIV_F32, COperandRef(scale), SOperandRecord(target), SOperandRecord(span)));
    TARN_TRY(math.Mad(CBlendArithmetic::Rgb(clipped), SOperandRecord(offset), Channel(scale, 0), Channel(target, 0)));
    TARN_TRY(math.Compare(CBlendArithmetic::Rgb(below), IL_COMPARISON::LESS, Channel(low, 0), Constant(0.0f)));
    // The clipped colour goes back into moved, which is why the second clip has to work out its
    // offset again.
    TARN_TRY(math.Select(rgb, below, SOperandRecord(clipped), SOperandRecord(moved)));

    // Above 1: L + (C - L) * (1 - L) / (max - L).
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, CBlendArithmetic::Rgb(offset), SOperandRecord(moved), Negated(target)));
    // high still dates from before the first clip. For inputs in [0, 1] the channels lie at most 1
    // apart, so low < 0 and high > 1 cannot both hold, and where this clip applies the first one
    // changed nothing.
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, COperandRef(span), SOperandRecord(high), Negated(target)));
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, COperandRef(scale), Constant(1.0f), Negated(target)));
    TARN_TRY(math.Binary(IR_OPCODE::DIV_F32, COperandRef(scale), SOperandRecord(scale), SOperandRecord(span)));
    // Pure blue moved to luminance 0.59 becomes (0.48, 0.48, 1.48). The scale is 0.41 / 0.89,
    // which brings blue to 1 and the others to about 0.539, with the luminance still 0.59.
    TARN_TRY(math.Mad(CBlendArithmetic::Rgb(clipped), SOperandRecord(offset), Channel(scale, 0), Channel(target, 0)));
    TARN_TRY(math.Compare(CBlendArithmetic::Rgb(above), IL_COMPARISON::GREATER, Channel(high, 0), Constant(1.0f)));
    TARN_TRY(math.Select(CBlendArithmetic::Rgb(result), above, SOperandRecord(clipped), SOperandRecord(moved)));
    return scope.Status();
}

/// The colour with the saturation of `saturationOf` into `result`.
ErrorCode ApplySaturation(CBlendArithmetic& math, CEmitScope& scope, CTemporary& result, CTemporary& colour,
                          CTemporary& saturationOf)
{
    // The colour stretched over the saturation (largest less smallest channel) of the other one; grey stays black.
    CTemporary low(scope, {.components = 1});
    CTemporary high(scope, {.components = 1});
    CTemporary saturation(scope, {.components = 1});
    CTemporary range(scope, {.components = 1});
    CTemporary stretched(scope);
    CTemporary spread(scope);
    TARN_TRY(math.Extreme(IR_OPCODE::MIN_F32, low, saturationOf));
    TARN_TRY(math.Extreme(IR_OPCODE::MAX_F32, high, saturationOf));
    // This has to be taken before low and high are used again for the other colour below.
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, COperandRef(saturation), SOperandRecord(high), Negated(low)));
    TARN_TRY(math.Extreme(IR_OPCODE::MIN_F32, low, colour));
    TARN_TRY(math.Extreme(IR_OPCODE::MAX_F32, high, colour));
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, COperandRef(range), SOperandRecord(high), Negated(low)));
    const COperandRef rgb = CBlendArithmetic::Rgb(stretched);
    TARN_TRY(math.Binary(IR_OPCODE::ADD_F32, rgb, SOperandRecord(colour), Negated(low)));
    // The smallest channel becomes 0 and the largest the wanted saturation. With a saturation of
    // 0.75, (0.2, 0.4, 0.6) is first lowered to (0, 0.2, 0.4), then multiplied by 0.75 and divided
    // by the range 0.4, which gives (0, 0.375, 0.75).
    TARN_TRY(math.Binary(IR_OPCODE::MUL_F32, rgb, SOperandRecord(stretched), Channel(saturation, 0)));
    TARN_TRY(math.Binary(IR_OPCODE::DIV_F32, rgb, SOperandRecord(stretched), Channel(range, 0)));
    // A grey colour has range 0, so its quotient is 0 / 0 and is replaced by black. A later
    // ComputeLuminance turns that black into a grey of the wanted luminance.
    TARN_TRY(math.Compare(CBlendArithmetic::Rgb(spread), IL_COMPARISON::GREATER, Channel(range, 0), Constant(0.0f)));
    TARN_TRY(math.Select(CBlendArithmetic::Rgb(result), spread, SOperandRecord(stretched), Constant(0.0f)));
    return scope.Status();
}

} // namespace

ErrorCode CPixelShaderTranslator::ReadBlendDestination(CEmitScope& scope, CTemporary& destination, uint32_t element)
{
    CSimdTranslator& simd = GetSimdTranslator();
    CSimdRegisterMapPixel& map = *m_pixelMap;
    CIRInstructionList& block = scope.Block();

    // The pixel's position in whole pixels addresses the target.
    CTemporary position(scope, {.components = 2});
    CTemporary coordinates(scope, {.components = 2});
    // The loop below writes to single registers of this temporary, so they have to exist before it
    // asks for them.
    position.AllocateRegisters();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // Each instance covers its own part of the lanes, so its coordinates come from its own
        // half of the payload.
        const uint32_t payload = map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PAYLOAD, GetPayloadHalf(instance));
        TARN_TRY(EmitPixelCoordinate(block, instance, IR_OPCODE::PIXEL_X, position.GetRegister(instance, 0, 0), payload));
        TARN_TRY(EmitPixelCoordinate(block, instance, IR_OPCODE::PIXEL_Y, position.GetRegister(instance, 0, 1), payload));
    }
    TARN_TRY(
        simd.EmitUnary(IR_OPCODE::F32_TO_U32, COperandRef::InitWithSwizzleByte(coordinates, 0x3), {}, SOperandRecord(position)));

    CTemporary header(scope, {.components = 1, .instances = 1, .rows = 1});
    // The header is not a new value: the temporary is laid over the payload's header register,
    // which the load message then carries.
    header.SetFullRegister(0, 0, 0, map.GetHeaderRegister());
    header.BindToExistingRegisters();
    const SOperandRecord target = SOperandRecord::InitImmediateBits(element);
    SSamplerMessageRecord message = {.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D, .coordinateCount = 2};
    if (!RunsPerSample())
    {
        // A texel load of level 0.
        CTemporary level(scope, {.components = 1});
        TARN_TRY(simd.EmitMov(COperandRef(level), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32));
        const CSimdTranslator::SSampleOperands operands = {
            .surfaceIndex = target, .surfaceNumber = element, .lod = SOperandRecord(level), .header = SOperandRecord(header)};
        // The message call takes a further temporary, whose content is not used here.
        CTemporary unused(scope);
        return simd.EmitSampleMessage(IR_OPCODE::LOAD_RENDER_TARGET, COperandRef(destination), COperandRef(), unused, message,
                                      SOperandRecord(coordinates), operands);
    }

    // Per sample: the lane's own sample of the target, through the target's sample control word.
    CTemporary sample(scope, {.components = 1});
    CTemporary control(scope);
    sample.AllocateRegisters();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(EmitSampleIndex(block, instance, sample.GetRegister(instance, 0, 0)));
    // The control word has to be fetched first, at the same coordinates, because the multisample
    // load below takes it as an operand along with the sample index.
    TARN_TRY(simd.EmitMessage(IR_OPCODE::LOAD_RENDER_TARGET_MS_CONTROL, COperandRef(control), message,
                              SOperandRecord(coordinates), target, element, {}, {}, {}));
    return simd.EmitMultisampleLoad(IR_OPCODE::LOAD_RENDER_TARGET_MS, COperandRef(destination), message, SOperandRecord(sample),
                                    SOperandRecord(control), SOperandRecord(coordinates), target, {}, {});
}

ErrorCode CPixelShaderTranslator::EmitOutputSequence(CIRInstructionList& block, uint32_t element)
{
    // The mask keeps the value within the sixteen enumerators, all of which the switch below
    // handles, so it needs no default case.
    const auto equation = static_cast<BLEND_EQUATION>(m_inputState->advancedBlendMode & 0xF);
    if (equation == BLEND_EQUATION::NONE)
        return ErrorCode::Ok();
    CSimdTranslator& simd = GetSimdTranslator();
    CEmitScope scope(*m_pixelMap, simd, block, nullptr);
    CBlendArithmetic math(simd);
    using enum IR_OPCODE;

    CTemporary premultipliedSource(scope);
    CTemporary premultipliedDestination(scope);
    CTemporary source(scope);
    CTemporary destination(scope);
    CTemporary blended(scope);
    CTemporary first(scope);
    CTemporary second(scope);
    CTemporary third(scope);
    CTemporary flag(scope);
    CTemporary otherFlag(scope);
    CTemporary sourceUncovered(scope, {.components = 1});
    CTemporary destinationUncovered(scope, {.components = 1});
    CTemporary both(scope, {.components = 1});
    // The element number serves twice: as the surface that is read here and as the output register
    // that is bound below. Output n is therefore blended with target n.
    TARN_TRY(ReadBlendDestination(scope, premultipliedDestination, element));
    // This binds the output's own registers and does not make a copy, so whatever is written to
    // this temporary at the end is the shader's new output.
    TARN_TRY(simd.BindPayloadRegisters(premultipliedSource, IL_REGISTER_TYPE::OUTPUT, element));
    TARN_TRY(math.Binary(ADD_F32, COperandRef(sourceUncovered), Constant(1.0f), NegatedChannel(premultipliedSource, g_cAlpha)));
    TARN_TRY(math.Binary(ADD_F32, COperandRef(destinationUncovered), Constant(1.0f),
                         NegatedChannel(premultipliedDestination, g_cAlpha)));
    // The equations take the colours divided by their alpha.
    const auto divideByAlpha = [&](CTemporary& divided, CTemporary& colour) -> ErrorCode {
        // Uses flag and first as scratch, so it has to run before an equation keeps anything in
        // them. A premultiplied (0.2, 0.1, 0) with alpha 0.5 becomes (0.4, 0.2, 0); with alpha 0
        // the quotient is dropped for black. Only red, green and blue of the divided colour are
        // written.
        TARN_TRY(math.Compare(CBlendArithmetic::Rgb(flag), IL_COMPARISON::GREATER, Channel(colour, g_cAlpha), Constant(0.0f)));
        TARN_TRY(math.Binary(DIV_F32, CBlendArithmetic::Rgb(first), SOperandRecord(colour), Channel(colour, g_cAlpha)));
        return math.Select(CBlendArithmetic::Rgb(divided), flag, SOperandRecord(first), Constant(0.0f));
    };
    TARN_TRY(divideByAlpha(source, premultipliedSource));
    TARN_TRY(divideByAlpha(destination, premultipliedDestination));

    // f and blended are the same registers: f is the write mask for red, green and blue, blended
    // the value that is read back.
    const COperandRef f = CBlendArithmetic::Rgb(blended);
    const SOperandRecord s(source);
    const SOperandRecord d(destination);
    // 2 a b where the test holds, else 1 - 2 (1 - a)(1 - b): overlay tests the destination, hard light the source.
    const auto hardLight = [&](const SOperandRecord& tested) -> ErrorCode {
        TARN_TRY(math.Binary(MUL_F32, CBlendArithmetic::Rgb(first), s, d));
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(first), SOperandRecord(first), SOperandRecord(first)));
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(second), Constant(1.0f), Negated(source)));
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(third), Constant(1.0f), Negated(destination)));
        TARN_TRY(math.Binary(MUL_F32, CBlendArithmetic::Rgb(second), SOperandRecord(second), SOperandRecord(third)));
        TARN_TRY(math.Mad(CBlendArithmetic::Rgb(second), SOperandRecord(second), Constant(-2.0f), Constant(1.0f)));
        // At exactly 0.5 both forms give the other colour unchanged, so there is no step between
        // them. In an overlay with source 0.5, a destination of 0.25 gives 2 x 0.125 = 0.25, and
        // one of 0.75 gives 1 - 2 x 0.5 x 0.25 = 0.75.
        TARN_TRY(math.Compare(CBlendArithmetic::Rgb(flag), IL_COMPARISON::LESS_EQUAL, tested, Constant(0.5f)));
        return math.Select(f, flag, SOperandRecord(first), SOperandRecord(second));
    };
    switch (equation)
    {
    case BLEND_EQUATION::MULTIPLY: TARN_TRY(math.Binary(MUL_F32, f, s, d)); break;
    case BLEND_EQUATION::SCREEN:
        // a + b - a b
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(first), s, d));
        TARN_TRY(math.Mad(f, Negated(source), d, SOperandRecord(first)));
        break;
    case BLEND_EQUATION::OVERLAY: TARN_TRY(hardLight(d)); break;
    case BLEND_EQUATION::DARKEN: TARN_TRY(math.Binary(MIN_F32, f, s, d)); break;
    case BLEND_EQUATION::LIGHTEN: TARN_TRY(math.Binary(MAX_F32, f, s, d)); break;
    case BLEND_EQUATION::COLOR_DODGE:
        // 0 for a black destination, 1 for a white source, else min(1, d / (1 - s)).
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(first), Constant(1.0f), Negated(source)));
        // A source of 0.75 over a destination of 0.2 gives 0.2 / 0.25 = 0.8. A white source
        // divides by 0 here, and the first select below replaces that quotient.
        TARN_TRY(math.Binary(DIV_F32, CBlendArithmetic::Rgb(first), d, SOperandRecord(first)));
        TARN_TRY(math.Binary(MIN_F32, CBlendArithmetic::Rgb(first), SOperandRecord(first), Constant(1.0f)));
        TARN_TRY(math.Compare(CBlendArithmetic::Rgb(flag), IL_COMPARISON::GREATER_EQUAL, s, Constant(1.0f)));
        TARN_TRY(math.Select(CBlendArithmetic::Rgb(first), flag, Constant(1.0f), SOperandRecord(first)));
        TARN_TRY(math.Compare(CBlendArithmetic::Rgb(otherFlag), IL_COMPARISON::LESS_EQUAL, d, Constant(0.0f)));
        // The order of the two selects decides the case where both tests hold: this one comes
        // last, so a black destination stays black even under a white source.
        TARN_TRY(math.Select(f, otherFlag, Constant(0.0f), SOperandRecord(first)));
        break;
    case BLEND_EQUATION::COLOR_BURN:
        // 1 for a white destination, 0 for a black source, else 1 - min(1, (1 - d) / s).
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(first), Constant(1.0f), Negated(destination)));
        // A source of 0.5 over a destination of 0.8 gives 0.2 / 0.5 = 0.4, and so 0.6 after the
        // subtraction from 1. A black source divides by 0, which the select on flag replaces.
        TARN_TRY(math.Binary(DIV_F32, CBlendArithmetic::Rgb(first), SOperandRecord(first), s));
        TARN_TRY(math.Binary(MIN_F32, CBlendArithmetic::Rgb(first), SOperandRecord(first), Constant(1.0f)));
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(first), Constant(1.0f), Negated(first)));
        TARN_TRY(math.Compare(CBlendArithmetic::Rgb(flag), IL_COMPARISON::LESS_EQUAL, s, Constant(0.0f)));
        TARN_TRY(math.Select(CBlendArithmetic::Rgb(first), flag, Constant(0.0f), SOperandRecord(first)));
        TARN_TRY(math.Compare(CBlendArithmetic::Rgb(otherFlag), IL_COMPARISON::GREATER_EQUAL, d, Constant(1.0f)));
        // Last for the same reason as in the dodge: a white destination stays white even under a
        // black source.
        TARN_TRY(math.Select(f, otherFlag, Constant(1.0f), SOperandRecord(first)));
        break;
    case BLEND_EQUATION::HARD_LIGHT: TARN_TRY(hardLight(s)); break;
    case BLEND_EQUATION::SOFT_LIGHT:
        // k = 2 s - 1; s <= 0.5: d + k d (1 - d); d <= 0.25: d + k d ((16 d - 12) d + 3); else d + k (sqrt(d) - d).
        TARN_TRY(math.Mad(CBlendArithmetic::Rgb(first), s, Constant(2.0f), Constant(-1.0f)));
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(second), Constant(1.0f), Negated(destination)));
        TARN_TRY(math.Binary(MUL_F32, CBlendArithmetic::Rgb(second), SOperandRecord(second), d));
        // The result for s <= 0.5 waits in blended while second and third are used for the two
        // other forms. With s and d both 0.25, k is -0.5 and this gives 0.25 - 0.5 x 0.1875 =
        // 0.15625.
        TARN_TRY(math.Mad(CBlendArithmetic::Rgb(blended), SOperandRecord(first), SOperandRecord(second), d));
        TARN_TRY(math.Mad(CBlendArithmetic::Rgb(second), d, Constant(16.0f), Constant(-12.0f)));
        TARN_TRY(math.Mad(CBlendArithmetic::Rgb(second), SOperandRecord(second), d, Constant(3.0f)));
        TARN_TRY(math.Binary(MUL_F32, CBlendArithmetic::Rgb(second), SOperandRecord(second), d));
        TARN_TRY(math.Mad(CBlendArithmetic::Rgb(second), SOperandRecord(first), SOperandRecord(second), d));
        TARN_TRY(math.Unary(SQRT_F32, CBlendArithmetic::Rgb(third), d));
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(third), SOperandRecord(third), Negated(destination)));
        TARN_TRY(math.Mad(CBlendArithmetic::Rgb(third), SOperandRecord(first), SOperandRecord(third), d));
        // The two forms meet at d = 0.25: with s = 0.75, so k = 0.5, the polynomial and the square
        // root both give 0.25 + 0.5 x 0.25 = 0.375.
        TARN_TRY(math.Compare(CBlendArithmetic::Rgb(flag), IL_COMPARISON::LESS_EQUAL, d, Constant(0.25f)));
        TARN_TRY(math.Select(CBlendArithmetic::Rgb(second), flag, SOperandRecord(second), SOperandRecord(third)));
        TARN_TRY(math.Compare(CBlendArithmetic::Rgb(otherFlag), IL_COMPARISON::LESS_EQUAL, s, Constant(0.5f)));
        TARN_TRY(math.Select(f, otherFlag, SOperandRecord(blended), SOperandRecord(second)));
        break;
    case BLEND_EQUATION::DIFFERENCE:
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(first), s, Negated(destination)));
        // The larger of a value and its negative is its absolute value: 0.3 against 0.8 gives
        // max(-0.5, 0.5) = 0.5.
        TARN_TRY(math.Binary(MAX_F32, f, SOperandRecord(first), Negated(first)));
        break;
    case BLEND_EQUATION::EXCLUSION:
        // a + b - 2 a b
        TARN_TRY(math.Binary(ADD_F32, CBlendArithmetic::Rgb(first), s, d));
        TARN_TRY(math.Binary(MUL_F32, CBlendArithmetic::Rgb(second), s, d));
        TARN_TRY(math.Mad(f, SOperandRecord(second), Constant(-2.0f), SOperandRecord(first)));
        break;
    case BLEND_EQUATION::HSL_HUE:
        // Hue from the source, saturation and luminance from the destination. The saturation has
        // to be set first, because stretching the channels changes the luminance that the second
        // step then fixes.
        TARN_TRY(ApplySaturation(math, scope, first, source, destination));
        TARN_TRY(ComputeLuminance(math, scope, blended, first, destination));
        break;
    case BLEND_EQUATION::HSL_SATURATION:
        // Hue and luminance from the destination, saturation from the source. The luminance still
        // has to be restored, since the stretch has moved it.
        TARN_TRY(ApplySaturation(math, scope, first, destination, source));
        TARN_TRY(ComputeLuminance(math, scope, blended, first, destination));
        break;
    // Hue and saturation come from the source and luminance from the destination; HSL_LUMINOSITY
    // is the same call with the two colours exchanged.
    case BLEND_EQUATION::HSL_COLOR: TARN_TRY(ComputeLuminance(math, scope, blended, source, destination)); break;
    case BLEND_EQUATION::HSL_LUMINOSITY: TARN_TRY(ComputeLuminance(math, scope, blended, destination, source)); break;
    case BLEND_EQUATION::NONE: break;
    }

    // The result replaces the element's output: colour, then alpha.
    CTemporary& output = premultipliedSource;
    // This operand reads channel w of the output register itself. It stays valid through the
    // colour writes below because they are masked to red, green and blue.
    const SOperandRecord sourceAlpha = Channel(premultipliedSource, g_cAlpha);
    const SOperandRecord destinationAlpha = Channel(premultipliedDestination, g_cAlpha);
    // If either alpha is 0 this weight is 0 and the equation's result drops out; over an empty
    // destination, the source then passes through unchanged.
    TARN_TRY(math.Binary(MUL_F32, COperandRef(both), sourceAlpha, destinationAlpha));
    TARN_TRY(math.Binary(MUL_F32, f, SOperandRecord(blended), Channel(both, 0)));
    // The premultiplied source colour has to be read here, before the next instruction overwrites
    // it in the same registers.
    TARN_TRY(math.Mad(f, SOperandRecord(premultipliedSource), Channel(destinationUncovered, 0), SOperandRecord(blended)));
    // Example with MULTIPLY: a premultiplied source of 0.3 with alpha 0.5 (0.6 divided) over an
    // opaque 0.4. The equation gives 0.24, weighted by 0.5 to 0.12; the source adds 0.3 x 0 and
    // the destination 0.4 x 0.5, which makes 0.32.
    TARN_TRY(math.Mad(CBlendArithmetic::Rgb(output), SOperandRecord(premultipliedDestination), Channel(sourceUncovered, 0),
                      SOperandRecord(blended)));
    // both now changes from the product of the alphas to their sum, which is possible only after
    // the colour has used the product.
    TARN_TRY(math.Binary(ADD_F32, COperandRef(both), sourceAlpha, destinationAlpha));
    // The alpha is written last, since this replaces the source alpha that the steps above read.
    // Alphas of 0.5 and 1 give 1.5 - 0.5 = 1.
    TARN_TRY(math.Mad(COperandRef::InitWithSwizzle(output, g_cAlpha), NegatedChannel(premultipliedSource, g_cAlpha),
                      destinationAlpha, Channel(both, 0)));
    return scope.Status();
}

} // namespace TARN
