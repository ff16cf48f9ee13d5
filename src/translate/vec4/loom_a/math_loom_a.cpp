// The LoomA vec4 math handlers: the one-source functions, the periodic forms, the quotient and power and the integer
// divisions with two results. Each computes in the math unit, which takes no source modifiers, so a negated or absolute
// source is first moved into its source register with the modifier applied.
#include "translate/vec4/loom_a/math_frame_loom_a.h"

#include "compiler/shader/shader.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "support/float_formats.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Float bit patterns for changing the base: e^x is exp2(x * log2(e)), and ln(x) is log2(x) *
// ln(2), so ln(8) is 3 * 0.693 = 2.079.
constexpr uint32_t g_cLog2E = 0x3FB8AA3B;
constexpr uint32_t g_cLn2 = 0x3F317218;
/// 100 pi and its reciprocal: the period multiple that the OpenGL client's periodic arguments are reduced by.
constexpr uint32_t g_cHundredPi = 0x439D1463;
constexpr uint32_t g_cReciprocalHundredPi = 0x3B509B89;

/// What a one-source math opcode becomes.
struct SUnaryMathRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
    /// A periodic function, whose argument the OpenGL client reduces and whose result it clamps.
    bool isPeriodic = false;
    /// The source is scaled by this float before the operation.
    std::optional<uint32_t> sourceScale = {};
    /// The result is scaled by this float after the operation, which then takes the saturation.
    std::optional<uint32_t> resultScale = {};
};

// TranslateUnaryMath searches these rows by IL opcode and fails for an opcode without one. The
// empty braces in the LOG_E_F32 row skip the source scale, so that its constant lands in the
// result scale.
constexpr SUnaryMathRow g_cUnaryMathRows[] = {
    {IL_OPCODE::COS_F32, VEC4_COS_F32, true},
    {IL_OPCODE::EXP2_F32, VEC4_EXP2_F32},
    {IL_OPCODE::EXP_E_F32, VEC4_EXP2_F32, false, g_cLog2E},
    {IL_OPCODE::LOG2_F32, VEC4_LOG2_F32},
    {IL_OPCODE::LOG_E_F32, VEC4_LOG2_F32, false, {}, g_cLn2},
    {IL_OPCODE::RCP_F32, VEC4_RCP_F32},
    {IL_OPCODE::RSQ_F32, VEC4_RSQ_F32},
    {IL_OPCODE::SIN_F32, VEC4_SIN_F32, true},
    {IL_OPCODE::SQRT_F32, VEC4_SQRT_F32},
};

/// The two instructions of an integer division: quotient into destination 0, remainder into destination 1, and the
/// type in which the sources' modifiers are applied.
struct SDualResultRow
{
    IL_OPCODE il;
    IR_OPCODE quotient;
    IR_OPCODE remainder;
    IR_TYPE sourceType;
};

constexpr SDualResultRow g_cDualResultRows[] = {
    {IL_OPCODE::DIVREM_I32, VEC4_DIV_I32, VEC4_REM_I32, IR_TYPE::I32},
    {IL_OPCODE::DIVREM_U32, VEC4_DIV_U32, VEC4_REM_U32, IR_TYPE::F32},
};

/// Each channel of source register 0 becomes x - 100 pi * trunc(x / (100 pi)), which keeps the periodic functions
/// accurate for the large arguments that OpenGL allows.
ErrorCode ReduceArgument(const CVec4MathFrame& frame)
{
    // 100 pi is 50 full periods of sine and cosine, so taking whole multiples away leaves their
    // values unchanged. For x = 1000, x / 314.159 is 3.18, which truncates to 3, and 1000 -
    // 942.478 leaves 57.522. Truncation goes toward zero, so -1000 gives -57.522. The steps
    // overwrite work registers (0, 0) and (1, 0) and run without the predicate on the loaded
    // source, before its swizzle is applied.
    const uint32_t x = frame.Source(0);
    const uint32_t period = frame.Work(0, 0);
    const uint32_t turns = frame.Work(1, 0);
    TARN_TRY(frame.Step(VEC4_MOV, Float(period), {IRImmediate(g_cHundredPi)}));
    TARN_TRY(frame.Step(VEC4_MUL_F32, Float(turns), {IRRegister(x), IRImmediate(g_cReciprocalHundredPi)}));
    TARN_TRY(frame.Step(VEC4_TRUNC_F32, Float(turns), {IRRegister(turns)}));
    return frame.Step(VEC4_MAD_F32, Float(x), {IRRegister(period), IRRegister(turns).Negated(), IRRegister(x)});
}

/// The union of the write masks of the destinations an instruction writes.
SHADER_MASK CombinedMask(const CVec4MathFrame& frame, uint32_t destinations)
{
    // Masks XY and ZW combine to XYZW, so that one load of a source serves both results.
    auto mask = static_cast<uint8_t>(0);
    for (uint32_t destination = 0; destination < destinations; ++destination)
        mask |= frame.Mask(destination);
    return static_cast<SHADER_MASK>(mask);
}

bool IsPartial(const CVec4MathFrame& frame, uint32_t destination)
{
    // A partial write needs the old destination loaded first wherever the handler later stores all
    // four channels.
    return frame.DestinationToken(destination).writeMask != SHADER_MASK::XYZW;
}

/// Whether two destinations name one register.
bool IsSameRegister(const SShaderDestinationRegisterToken& a, const SShaderDestinationRegisterToken& b)
{
    // The write masks take no part: a sine into the x channel and a cosine into the y channel of
    // one register count as the same register.
    return a.type == b.type && a.number == b.number;
}

} // namespace

// ---- The frame

ErrorCode CVec4MathFrame::ModifierMove(uint32_t source, IR_TYPE type) const
{
    // The move works in place and channel by channel. The swizzle is left to Swizzled, which reads
    // the register afterwards without modifiers. A handler must therefore run this once for a
    // source, before the operation that reads it: a second run would negate the value again.
    const SShaderSourceRegisterToken& token = SourceToken(source);
    if (!token.HasModifier())
        return ErrorCode::Ok();
    const uint32_t number = Source(source);
    return Step(VEC4_MOV, IRRegister(number).Typed(type),
                {IRRegister(number).Negated(token.negate != 0).Absolute(token.absolute != 0)});
}

ErrorCode CVec4MathFrame::Operation(IR_OPCODE opcode, const SIRRegister& result, std::initializer_list<CIRSource> sources,
                                    bool saturates, uint32_t rows) const
{
    // The instruction is handed back because the predicate's swizzle and the IL instruction's
    // opcode flags are set on it after it is built.
    CRefPtr<CIRVec4AluInstruction> made;
    TARN_TRY(PredicatedIR(rows).Saturate(saturates).Vec4Alu(opcode, result, sources, &made));
    if (IsPredicated())
        made->FlagSource().SetSwizzle(static_cast<uint8_t>(m_il.GetPredicateRegister().swizzle));
    CVec4Translator::CopyOpcodeFlags(m_il, *made);
    return ErrorCode::Ok();
}

// ---- Periodic results on LoomC

ErrorCode CVec4TranslatorLoomA::ClampPeriodicResult(const CShaderInstruction& il, CIRInstructionList& block, uint32_t value,
                                                    uint32_t work, uint32_t flag, uint32_t destination)
{
    // Only LoomC's math unit lets a sine or cosine stray outside [-1, 1].
    if (GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::LOOM_C)
        return ErrorCode::Ok();
    const CVec4MathFrame frame(*this, il, block);
    const uint32_t rows = frame.MapRows();
    // The write mask and the saturation come from this destination; an index that the instruction
    // does not have falls back to destination 0.
    const uint32_t written = destination < il.GetNumDestinations() ? destination : 0;
    // The lower bound is applied into the work register in all channels, which leaves the value
    // register untouched until the masked write below. A result of -1.0001 becomes -1 here, and
    // one of 1.0001 passes through to the minimum.
    TARN_TRY(frame.IR(rows).Vec4Alu(VEC4_MAX_F32, IRRegister(work).Channels(g_cAllChannels),
                                    {IRRegister(value), IRImmediate(g_cFloatMinusOne)}));
    // Without a predicate the minimum can write the value register directly, and the write mask
    // protects the other channels.
    if (!il.IsPredicated())
        return frame.IR(rows)
            .Saturate(frame.Saturates(written))
            .Vec4Alu(VEC4_MIN_F32, frame.Masked(value, written), {IRRegister(work), IRImmediate(g_cFloatOne)});
    // The minimum has no predicate: it is taken in the work register, and a move under the predicate writes it.
    TARN_TRY(frame.IR(rows).Vec4Alu(VEC4_MIN_F32, IRRegister(work), {IRRegister(work), IRImmediate(g_cFloatOne)}));
    // Where the predicate is off, the value register may hold the destination's old contents, such
    // as 5.0. An unpredicated write would clamp that to 1, so the clamped value is moved back
    // under the same predicate, negation and swizzle as the operation that produced it.
    CRefPtr<CIRVec4AluInstruction> made;
    TARN_TRY(frame.IR(rows)
                 .Predicate(IRFlag(flag), il.GetPredicateRegister().negate != 0)
                 .Saturate(frame.Saturates(written))
                 .Vec4Alu(VEC4_MOV, frame.Masked(value, written).Typed(IR_TYPE::F32), {IRRegister(work)}, &made));
    made->FlagSource().SetSwizzle(static_cast<uint8_t>(il.GetPredicateRegister().swizzle));
    return ErrorCode::Ok();
}

// ---- One source

ErrorCode CVec4TranslatorLoomA::TranslateUnaryMath(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The order of the steps matters: load, modifiers, argument reduction, source scale,
    // operation, clamp, result scale, store. Each step up to the operation rewrites the loaded
    // source register in place, and each later one rewrites the result register.
    const auto row = std::ranges::find(g_cUnaryMathRows, il.GetOpcode(), &SUnaryMathRow::il);
    if (row == std::end(g_cUnaryMathRows))
        return TARN_FAIL("no one-source math form of the opcode");
    const CVec4MathFrame frame(*this, il, block);
    const SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
    const bool reducesArgument = row->isPeriodic && frame.IsOpenGL();

    TARN_TRY(frame.LoadSource(0, mask));
    // The final store writes the whole register. Channels that the mask or the predicate leaves
    // out keep their old value just because it is loaded here.
    if (frame.IsPredicated() || IsPartial(frame, 0))
        TARN_TRY(frame.LoadDestination(0));
    TARN_TRY(frame.ModifierMove(0, IR_TYPE::F32));
    if (reducesArgument)
        TARN_TRY(ReduceArgument(frame));
    TARN_TRY(frame.LoadPredicate());
    // The scale follows the modifiers, so a negated source gives exp2(-x * log2(e)), which is
    // e^-x. It covers the whole register; the swizzle is applied when the operation reads it.
    if (row->sourceScale)
        TARN_TRY(
            frame.Step(VEC4_MUL_F32, IRRegister(frame.Source(0)), {IRRegister(frame.Source(0)), IRImmediate(*row->sourceScale)}));

    const uint32_t result = frame.Destination(0);
    // A scaled result takes the saturation at its last step.
    TARN_TRY(frame.Operation(row->ir, frame.Masked(result, 0), {frame.Swizzled(0)}, frame.Saturates(0) && !row->resultScale));
    if (reducesArgument)
        TARN_TRY(ClampPeriodicResult(il, block, result, frame.Work(0, 1), frame.Flag(), 0));
    // The scaling runs under the same mask and predicate as the operation, or it would also scale
    // the old values kept in the other channels. Saturating before it would be wrong: ln(8) would
    // become 1 * 0.693 = 0.693, where 3 * 0.693 = 2.079 saturates to 1.
    if (row->resultScale)
        TARN_TRY(frame.Operation(VEC4_MUL_F32, frame.Masked(result, 0), {IRRegister(result), IRImmediate(*row->resultScale)},
                                 frame.Saturates(0)));
    return frame.Store(0, SHADER_MASK::XYZW);
}

// ---- Periodic forms

ErrorCode CVec4TranslatorLoomA::TranslatePeriodicPair(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::SINCOS_F32)
        return TARN_FAIL("not the sine and cosine pair");
    const CVec4MathFrame frame(*this, il, block);
    // One register named twice gets one working copy, one load and one store; two different
    // registers get one of each per destination.
    const bool isSameRegister = IsSameRegister(il.GetDestinationRegister(0), il.GetDestinationRegister(1));
    const bool clamps = frame.IsOpenGL();

    TARN_TRY(frame.LoadSource(0, CombinedMask(frame, 2)));
    // Either destination being partial makes both load, since both are later stored with all four
    // channels.
    if (frame.IsPredicated() || IsPartial(frame, 0) || IsPartial(frame, 1))
    {
        TARN_TRY(frame.LoadDestination(0));
        if (!isSameRegister)
            TARN_TRY(frame.LoadDestination(1));
    }
    TARN_TRY(frame.LoadPredicate());
    TARN_TRY(frame.ModifierMove(0, IR_TYPE::F32));

    // Both results are computed before either is stored, and both read the same loaded source, so
    // a destination that is also the source does not disturb the cosine.
    const uint32_t sine = frame.Destination(0);
    TARN_TRY(frame.Operation(VEC4_SIN_F32, frame.Masked(sine, 0), {frame.Swizzled(0)}, frame.Saturates(0)));
    if (clamps)
        TARN_TRY(ClampPeriodicResult(il, block, sine, frame.Work(0, 0), frame.Flag(), 0));
    // Into one register, the cosine lands in the channels of the second mask beside the sine.
    const uint32_t cosine = isSameRegister ? sine : frame.Destination(1);
    // Should the two masks overlap in one register, the cosine stays in the shared channels,
    // because it is written second.
    TARN_TRY(frame.Operation(VEC4_COS_F32, frame.Masked(cosine, 1), {frame.Swizzled(0)}, frame.Saturates(1)));
    // Destination 1 selects the cosine's own mask and saturation, so that a sine beside it in the
    // same register is not rewritten.
    if (clamps)
        TARN_TRY(ClampPeriodicResult(il, block, cosine, frame.Work(0, 0), frame.Flag(), 1));

    TARN_TRY(frame.Store(0, SHADER_MASK::XYZW));
    // For a shared register the first store has already written both results. Destination register
    // 1 was never filled, and storing it would overwrite them.
    return isSameRegister ? ErrorCode::Ok() : frame.Store(1, SHADER_MASK::XYZW);
}

ErrorCode CVec4TranslatorLoomA::TranslatePeriodicVector(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::COS_SIN_F32)
        return TARN_FAIL("not the cosine and sine vector");
    // The result is (cos, sin, 0, 1), limited to the channels of the write mask.
    const CVec4MathFrame frame(*this, il, block);
    const uint8_t mask = frame.Mask(0);
    const bool clamps = frame.IsOpenGL();
    const uint32_t result = frame.Destination(0);
    constexpr auto x = static_cast<uint8_t>(SHADER_MASK::X);
    constexpr auto y = static_cast<uint8_t>(SHADER_MASK::Y);
    constexpr auto zw = static_cast<uint8_t>(SHADER_MASK::ZW);

    // The cosine and the sine are of one angle, the channel that the source names at x; where it names another at y,
    // the sine reads the angle at x too.
    const SShaderSwizzle swizzle = frame.SourceToken(0).Swizzle();
    const SHADER_CHANNEL angleChannel = swizzle.Select(SHADER_CHANNEL::X);
    // With the identity swizzle, y would read the source's y channel although the angle is in x,
    // so the sine needs a replicated swizzle. With an xxxx swizzle both name the same channel and
    // the ordinary swizzle will do.
    const bool readsAngleAtX = (mask & y) != 0 && swizzle.Select(SHADER_CHANNEL::Y) != angleChannel;
    // When the sine is written without the cosine, x is added to the load mask, since the angle is
    // the channel that the swizzle names at x.
    TARN_TRY(frame.LoadSource(0, static_cast<SHADER_MASK>(readsAngleAtX ? mask | x : mask)));
    if (frame.IsPredicated() || IsPartial(frame, 0))
        TARN_TRY(frame.LoadDestination(0));
    TARN_TRY(frame.LoadPredicate());

    // A write of z and w alone needs no angle, so the modifiers and the math are skipped.
    if (mask & (x | y))
    {
        TARN_TRY(frame.ModifierMove(0, IR_TYPE::F32));
        // The cosine goes to every channel of the mask; the later steps overwrite y, z and w.
        if (mask & x)
        {
            TARN_TRY(frame.Operation(VEC4_COS_F32, frame.Masked(result, 0), {frame.Swizzled(0)}, frame.Saturates(0)));
            if (clamps)
                TARN_TRY(ClampPeriodicResult(il, block, result, frame.Work(0, 0), frame.Flag(), 0));
        }
        if (mask & y)
        {
            // The instruction's one source is in source register 0, which leaves register 1 free
            // for the sine. Written to the result with the full mask, the sine would overwrite the
            // cosine in x.
            const uint32_t sine = frame.Source(1);
            const SIRRegister angle = readsAngleAtX
                                          ? IRRegister(frame.Source(0)).Channels(SShaderSwizzle::Replicate(angleChannel).value)
                                          : frame.Swizzled(0);
            TARN_TRY(frame.Operation(VEC4_SIN_F32, frame.Masked(sine, 0), {angle}, frame.Saturates(0)));
            if (clamps)
                TARN_TRY(ClampPeriodicResult(il, block, sine, frame.Work(0, 0), frame.Flag(), 0));
            CRefPtr<CIRVec4AluInstruction> made;
            // This moves the y channel alone. It needs the predicate as well, because the sine
            // register holds no valid result where the predicate is off.
            TARN_TRY(frame.PredicatedIR().Vec4Alu(VEC4_MOV, Float(result).Channels(y), {IRRegister(sine)}, &made));
            if (frame.IsPredicated())
                made->FlagSource().SetSwizzle(static_cast<uint8_t>(il.GetPredicateRegister().swizzle));
        }
    }
    if (mask & zw)
    {
        uint32_t constant = 0;
        // The packed constant holds one float per channel. Its x and y entries are not written, z
        // receives 0 and w receives 1, and saturation would change neither value.
        TARN_REQUIRE(PackVectorFloatImmediate(constant, {0.0f, 0.0f, 0.0f, 1.0f}));
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(frame.PredicatedIR().Vec4Alu(VEC4_MOV_PACKED_IMM_F32, IRRegister(result).Channels(mask & zw),
                                              {IRImmediate(constant)}, &made));
        if (frame.IsPredicated())
            made->FlagSource().SetSwizzle(static_cast<uint8_t>(il.GetPredicateRegister().swizzle));
    }
    return frame.Store(0, SHADER_MASK::XYZW);
}

ErrorCode CVec4TranslatorLoomA::TranslatePeriodicQuotient(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::TAN_F32)
        return TARN_FAIL("not the tangent");
    const CVec4MathFrame frame(*this, il, block);
    const SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;

    TARN_TRY(frame.LoadSource(0, mask));
    if (frame.IsPredicated() || IsPartial(frame, 0))
        TARN_TRY(frame.LoadDestination(0));
    // Reducing before the modifiers gives the same angle as reducing after them, because
    // truncation toward zero treats both signs alike: -1000 reduces to -57.522, whose absolute
    // value is what 1000 reduces to.
    if (frame.IsOpenGL())
        TARN_TRY(ReduceArgument(frame));
    TARN_TRY(frame.LoadPredicate());
    TARN_TRY(frame.ModifierMove(0, IR_TYPE::F32));

    // tan = sin / cos; the intermediate results carry neither saturation nor controls.
    const uint32_t sine = frame.Source(1);
    const uint32_t cosine = frame.Source(2);
    // Both functions read the angle through the swizzle, so the division reads their results
    // without one. Saturating them would spoil the quotient: tan(2) is 0.909 / -0.416 = -2.185,
    // but a saturated cosine would be 0.
    for (const auto& [opcode, into] : {std::pair{VEC4_SIN_F32, sine}, std::pair{VEC4_COS_F32, cosine}})
    {
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(frame.PredicatedIR().Vec4Alu(opcode, IRRegister(into), {frame.Swizzled(0)}, &made));
        if (frame.IsPredicated())
            made->FlagSource().SetSwizzle(static_cast<uint8_t>(il.GetPredicateRegister().swizzle));
    }
    TARN_TRY(frame.Operation(VEC4_DIV_F32, frame.Masked(frame.Destination(0), 0), {IRRegister(sine), IRRegister(cosine)},
                             frame.Saturates(0)));
    return frame.Store(0, SHADER_MASK::XYZW);
}

// ---- Two sources

ErrorCode CVec4TranslatorLoomA::TranslateBinaryMath(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::DIV_F32 && opcode != IL_OPCODE::POW_F32)
        return TARN_FAIL("no two-source math form of the opcode");
    const CVec4MathFrame frame(*this, il, block);
    const SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
    const uint32_t result = frame.Destination(0);
    const uint32_t work = frame.Work(0, 0);

    TARN_TRY(frame.LoadSource(0, mask));
    TARN_TRY(frame.LoadSource(1, mask));
    if (frame.IsPredicated() || IsPartial(frame, 0))
        TARN_TRY(frame.LoadDestination(0));
    TARN_TRY(frame.LoadPredicate());

    const CShader* shader = GetShader();
    // Expanded, 0.25^0.5 runs as log2(0.25) = -2, times 0.5 = -1, and exp2(-1) = 0.5. Saturation
    // belongs to the last step alone: a saturated logarithm would be 0 and the result 1.
    if (opcode == IL_OPCODE::POW_F32 && GetWorkarounds().Has(WORKAROUND::EXPAND_POWER))
    {
        // x^y = exp2(y * log2(x)): the base is moved with its swizzle and modifiers, the exponent keeps its own.
        const SShaderSourceRegisterToken& base = frame.SourceToken(0);
        const SShaderSourceRegisterToken& exponent = frame.SourceToken(1);
        // The move writes the base back in destination order, so the logarithm reads it without a
        // swizzle. With no modifier and the identity swizzle the register already has that form.
        if (base.HasModifier() || base.Swizzle().value != g_cIdentitySwizzle)
            TARN_TRY(frame.Step(VEC4_MOV, Float(frame.Source(0)),
                                {frame.Swizzled(0).Negated(base.negate != 0).Absolute(base.absolute != 0)}));
        TARN_TRY(frame.Operation(VEC4_LOG2_F32, frame.Masked(work, 0), {IRRegister(frame.Source(0))}, false));
        // The product reuses source register 0, since the base is no longer needed once its
        // logarithm is in the work register. The multiplication is not a math-unit operation, so
        // the exponent's modifiers go directly on its operand.
        TARN_TRY(frame.Operation(
            VEC4_MUL_F32, frame.Masked(frame.Source(0), 0),
            {IRRegister(work), frame.Swizzled(1).Negated(exponent.negate != 0).Absolute(exponent.absolute != 0)}, false));
        TARN_TRY(frame.Operation(VEC4_EXP2_F32, frame.Masked(result, 0), {IRRegister(frame.Source(0))}, frame.Saturates(0)));
    }
    else
    {
        TARN_TRY(frame.ModifierMove(0, IR_TYPE::F32));
        TARN_TRY(frame.ModifierMove(1, IR_TYPE::F32));
        // A reciprocal followed by a product rounds twice and can differ from a true division in
        // the last bits, so an instruction marked precise keeps the division even when the option
        // is on.
        const bool dividesByReciprocal = opcode == IL_OPCODE::DIV_F32 && !il.GetHeader().precise && shader &&
                                         shader->GetOptions().IsOn(OPTION::DIVIDE_BY_RECIPROCAL);
        if (dividesByReciprocal)
        {
            // The reciprocal is not saturated: for 0.25 / 0.5 it is 2 and the product 0.5, while a
            // reciprocal cut to 1 would give 0.25.
            TARN_TRY(frame.Operation(VEC4_RCP_F32, frame.Masked(work, 0), {frame.Swizzled(1)}, false));
            TARN_TRY(frame.Operation(VEC4_MUL_F32, frame.Masked(result, 0), {IRRegister(work), frame.Swizzled(0)},
                                     frame.Saturates(0)));
        }
        else
        {
            TARN_TRY(frame.Operation(opcode == IL_OPCODE::DIV_F32 ? VEC4_DIV_F32 : VEC4_POW_F32, frame.Masked(result, 0),
                                     {frame.Swizzled(0), frame.Swizzled(1)}, frame.Saturates(0)));
        }
    }
    return frame.Store(0, SHADER_MASK::XYZW);
}

ErrorCode CVec4TranslatorLoomA::TranslateDualResultMath(const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto row = std::ranges::find(g_cDualResultRows, il.GetOpcode(), &SDualResultRow::il);
    if (row == std::end(g_cDualResultRows))
        return TARN_FAIL("no two-result math form of the opcode");
    const CVec4MathFrame frame(*this, il, block);
    // Both divisions read the same two loaded sources, so the sources are loaded for the channels
    // of either result.
    const SHADER_MASK mask = CombinedMask(frame, 2);

    TARN_TRY(frame.LoadSource(0, mask));
    TARN_TRY(frame.LoadSource(1, mask));
    if (frame.IsPredicated() || IsPartial(frame, 0) || IsPartial(frame, 1))
    {
        TARN_TRY(frame.LoadDestination(0));
        TARN_TRY(frame.LoadDestination(1));
    }
    TARN_TRY(frame.LoadPredicate());
    TARN_TRY(frame.ModifierMove(0, row->sourceType));
    TARN_TRY(frame.ModifierMove(1, row->sourceType));
    // The quotient goes to a grid register and is not stored until the remainder is done, so the
    // remainder still sees the original operands when destination 0 is also a source. For 7 and 2
    // the results are 3 and 1.
    TARN_TRY(frame.Operation(row->quotient, frame.Masked(frame.Destination(0), 0), {frame.Swizzled(0), frame.Swizzled(1)},
                             frame.Saturates(0)));
    TARN_TRY(frame.Operation(row->remainder, frame.Masked(frame.Destination(1), 1), {frame.Swizzled(0), frame.Swizzled(1)},
                             frame.Saturates(1)));
    // Each store is limited to its own write mask. If both destinations name one register with
    // separate channels, the second store then leaves the quotient in place.
    TARN_TRY(frame.Store(0, il.GetDestinationRegister(0).writeMask));
    return frame.Store(1, il.GetDestinationRegister(1).writeMask);
}

} // namespace TARN
