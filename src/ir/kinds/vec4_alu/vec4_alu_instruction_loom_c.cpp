/*
 * Emits native code for the vec4 multiplies, carries and half-float conversions of this
 * generation, and passes the remaining opcodes on to the LoomA class. EmitNative wraps the
 * instruction in a CVec4Lowering, from which the emitters take their operands. Both integer
 * multiplies share CFactors and the accumulator: the setup leaves a partial product there, MacHigh
 * completes it, and the low half is read back. A conversion by region keeps channels in the
 * accumulator too, so nothing may write it between those steps. Initialize, IsDedicatedDestination
 * and CFactors must agree on which destinations hold factor copies.
 */
#include "ir/kinds/vec4_alu/vec4_alu_instruction_loom_c.h"

#include "ir/kinds/vec4_alu/vec4_lowering.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

/// These platforms can't mix half floats and floats in align16.
bool ConvertsHalvesByRegion(const PLATFORM_STR& platform)
{
    // EmitHalfConversion and the two Needs queries all ask this, so that the operand constraints
    // match the code that is emitted.
    return platform.productFamily == PRODUCT_FAMILY::ZUL || platform.renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_D;
}

/// EmitTiedSourceCopy of destination 0, but unmasked if the instruction is.
ErrorCode CopyOldResult(const CVec4Lowering& lower)
{
    const CIRInstruction& instruction = lower.Instruction();
    TARN_REQUIRE(!instruction.IsPredicated() || instruction.GetFlagSourceCount() != 0);
    return instruction.EmitTiedSourceCopy(lower.Kernel(), 0, instruction.IsNoMask());
}

/// The two factors of an integer multiply. Those that the multiplier can't read in place go through the last two destinations.
class CFactors
{
public:
    CFactors(const CVec4Lowering& lower, NATIVE_TYPE type) : m_lower(lower), m_type(type) {}

    /// Makes the copies, and multiplies source 0 by the low word of source 1 into the accumulator.
    ErrorCode EmitAccumulatorSetup() const
    {
        for (const uint32_t factor : {0u, 1u})
        {
            // The copy is made with the source's swizzle and modifiers applied, so later reads of
            // it need neither.
            if (IsCopied(factor))
                TARN_TRY(m_lower.Vectors().Mov(Copy(factor).As(m_type), m_lower.Input(factor, UD)));
        }
        // With this workaround align1 regions select the words; an immediate has no region and
        // stays in align16. For 5 * 0x10002 this step leaves 5 * 2 = 10, and the callers' MacHigh
        // adds (5 * 1) << 16, which gives 0x5000A.
        if (m_lower.Has(WORKAROUND::COPY_SWIZZLED_MULTIPLY_SOURCE) && !Source(1).IsImmediate())
            return m_lower.Elements().Mul(Acc().As(m_type), AsRegion(0, m_type), AsRegion(1, UW));
        return m_lower.Vectors().Mul(Acc().As(m_type), Left(), Right(UW));
    }

    CNativeOperand Left() const { return m_lower.Input(0, m_type); }

    CNativeOperand Right(NATIVE_TYPE type) const
    {
        if (!IsCopied(1))
            return m_lower.Input(1, type);
        // The subregister counts in units of the type, so the dword offset is scaled: dword 4 read
        // as UW is word 8.
        return Copy(1).As(type, Copy(1).Subregister() * GetLaneStride(type)).Scalar(Source(1).IsReplicated());
    }

private:
    const SIROperand& Source(uint32_t factor) const { return m_lower.Instruction().Source(factor); }
    bool ReadsOneChannel(uint32_t factor) const { return SShaderSwizzle{Source(factor).Swizzle()}.IsReplicate(); }
    CNativeOperand Copy(uint32_t factor) const
    {
        // These are destinations 2 and 3 of a wide multiply's four, or 1 and 2 of an integer
        // multiply-add's three.
        return m_lower.DestinationBase(m_lower.Instruction().GetDestinationCount() - 2 + factor);
    }

    bool IsCopied(uint32_t factor) const
    {
        const SIROperand& source = Source(factor);
        if (source.IsImmediate())
            return false;
        // A region can repeat one channel, as for yyyy, and the identity needs no work, so the
        // swizzles left to copy are real shuffles such as yxwz.
        const bool isShuffled = !ReadsOneChannel(factor) && source.Swizzle() != g_cIdentitySwizzle;
        // Source 1 is the factor read as 16-bit words, and negating a word is not the same as
        // negating the dword it belongs to.
        return (isShuffled && m_lower.Has(WORKAROUND::COPY_SWIZZLED_MULTIPLY_SOURCE)) ||
               (factor == 1 && source.HasModifier() && m_lower.Has(WORKAROUND::COPY_MODIFIED_MULTIPLY_SOURCE));
    }

    /// The factor in align1, where a region has to do the work of the swizzle.
    CNativeOperand AsRegion(uint32_t factor, NATIVE_TYPE type) const
    {
        const SIROperand& source = Source(factor);
        const CNativeOperand start = IsCopied(factor) ? Copy(factor) : m_lower.Input(factor, UD);
        const uint32_t width = m_lower.Width(), stride = GetLaneStride(type);
        // For a copied one-channel source the offset still finds the right value, since each
        // channel of the copy holds it.
        const uint32_t dword = start.Subregister() + (ReadsOneChannel(factor) ? source.SwizzleOf(0) : 0);
        // A vertical stride of 0 reads the same four channels again for each vertex; the other
        // region runs straight through the register.
        SRegion region = source.IsReplicated() ? SRegion{0, 4, 1} : SRegion{width, width, 1};
        // Example: zzzz of a per-vertex source at dword 0, read as UW, starts at dword 2, which is
        // word 4. {4, 4, 0} repeats that element for one vertex and then moves on by four dwords,
        // and Scaled turns the dword steps into word steps.
        if (ReadsOneChannel(factor))
            region = source.IsReplicated() ? g_cScalarRegion : SRegion{4, 4, 0};
        return start.As(type, dword * stride).Region(region.Scaled(stride));
    }

    const CVec4Lowering& m_lower;
    NATIVE_TYPE m_type;
};

} // namespace

ErrorCode CIRVec4AluInstructionLoomC::Initialize(uint32_t registerCount)
{
    // Destination 0 takes the high half and 1 the low half; the other two are room for the factor
    // copies.
    if (IsVec4WideMultiplyOpcode(Opcode()))
        return AllocatePredicable(1, 4);
    if (IsVec4IntegerMadOpcode(Opcode()))
        return AllocatePredicable(1, 3);
    if (IsVec4CarryOpcode(Opcode()))
        return AllocateUnpredicable(registerCount, 2);
    return CIRVec4AluInstructionLoomA::Initialize(registerCount);
}

bool CIRVec4AluInstructionLoomC::NeedsOldDestinationValue() const
{
    // Narrowing is always at risk, as both of its paths write more than the converted words.
    // Widening is at risk just where it goes by region; elsewhere it is a single move through the
    // masked destination.
    const bool overwritesChannels =
        Opcode() == VEC4_F32_TO_F16 || (Opcode() == VEC4_F16_TO_F32 && ConvertsHalvesByRegion(Platform()));
    return overwritesChannels && !Destination(0).WritesAllChannels();
}

bool CIRVec4AluInstructionLoomC::NeedsSeparateOperands(const PLATFORM_STR& platform) const
{
    // Clearing the result would wipe a source that shares its register. The region path moves the
    // source into the result before converting, so it can work in place.
    const bool clearsResultFirst = Opcode() == VEC4_F32_TO_F16 && !ConvertsHalvesByRegion(platform);
    return clearsResultFirst || CIRVec4AluInstructionLoomA::NeedsSeparateOperands(platform);
}

bool CIRVec4AluInstructionLoomC::IsDedicatedDestination(uint32_t destination) const
{
    if (IsVec4WideMultiplyOpcode(Opcode()))
        return destination >= 2;
    return IsVec4IntegerMadOpcode(Opcode()) ? destination != 0 : CIRVec4AluInstructionLoomA::IsDedicatedDestination(destination);
}

ErrorCode CIRVec4AluInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    const CVec4Lowering lower(*this, kernel);
    TARN_REQUIRE(lower.HasEncodableSources());
    if (IsVec4WideMultiplyOpcode(Opcode()))
        return EmitWideMultiply(lower);
    if (IsVec4IntegerMadOpcode(Opcode()))
        return EmitIntegerMultiplyAdd(lower);
    if (IsVec4CarryOpcode(Opcode()))
        return EmitWithSideResult(lower, 0);
    // The half-float conversions have a lowering of their own on this generation.
    if (IsAnyOf(Opcode(), VEC4_F32_TO_F16, VEC4_F16_TO_F32))
        return EmitHalfConversion(lower);
    return CIRVec4AluInstructionLoomA::EmitNative(kernel);
}

ErrorCode CIRVec4AluInstructionLoomC::EmitWideMultiply(const CVec4Lowering& lower) const
{
    const NATIVE_TYPE type = ResultType();
    const CFactors factors(lower, type);
    const CNativeEmitter emit = lower.Predicated(lower.Vectors());
    // The accumulator gets the low half only in the channels that the high half is written for.
    const uint32_t highChannels = Destination(0).WriteMask(), lowChannels = Destination(1).WriteMask();
    // High mask 0b0011 with low mask 0b0001 keeps 0b0011. High 0b0001 with low 0b0100 has to widen
    // to all channels, or the accumulator would lack the low half of z.
    const uint32_t channels = MaskCoversChannels(highChannels, lowChannels) ? highChannels : g_cAllChannels;

    TARN_TRY(lower.CopyOldValuesBefore());
    TARN_TRY(factors.EmitAccumulatorSetup());
    // The accumulator write is what leaves the completed low half behind for the move below.
    // Source 1 is now read at full width, after its low word alone in the setup.
    TARN_TRY(
        emit.AccumulatorWrite().MacHigh(lower.DestinationBase(0).As(type).Mask(channels), factors.Left(), factors.Right(type)));
    if (lowChannels != 0)
        TARN_TRY(emit.Mov(lower.Vec4Destination(1, type), Acc().As(type)));
    return lower.CopyOldValuesAfter();
}

ErrorCode CIRVec4AluInstructionLoomC::EmitIntegerMultiplyAdd(const CVec4Lowering& lower) const
{
    const NATIVE_TYPE type = ResultType();
    const CFactors factors(lower, type);
    TARN_TRY(CopyOldResult(lower));
    TARN_TRY(factors.EmitAccumulatorSetup());
    // The high half is dropped; the instruction runs for the low half that it leaves in the
    // accumulator.
    TARN_TRY(lower.Vectors().AccumulatorWrite().MacHigh(Null().As(type), factors.Left(), factors.Right(type)));
    return lower.Result().Add(lower.Vec4Destination(0, type), Acc().As(type), lower.Input(2, type));
}

ErrorCode CIRVec4AluInstructionLoomC::EmitHalfConversion(const CVec4Lowering& lower) const
{
    const bool narrows = Opcode() == VEC4_F32_TO_F16;
    TARN_REQUIRE(Source(0).IsPresent());
    // This has to come first: the region path saves the kept channels from the result, which must
    // hold the old values by then.
    TARN_TRY(CopyOldResult(lower));
    if (ConvertsHalvesByRegion(lower.Kernel().GetPlatform()) || (narrows && lower.Has(WORKAROUND::VEC4_F32_TO_F16_BY_REGION)))
        return EmitHalfConversionByRegion(lower);
    if (!narrows)
        return lower.Result().Mov(lower.Vec4Destination(0, F), lower.Input(0, HF));

    // The conversion leaves the upper word of each channel alone.
    TARN_TRY(lower.Predicated(lower.Vectors()).Mov(lower.Vec4Destination(0, F), Imm(0.0f)));
    // The clear has to precede this, or it would erase the new value. 1.0f becomes 0x3C00 in the
    // lower word, so the whole channel reads 0x00003C00.
    return lower.Result().Mov(lower.Vec4Destination(0, HF), lower.Input(0, F));
}

// Align1 has neither swizzle nor write mask: the source is swizzled into the destination and converted there, while the
// accumulator holds the channels that are to be kept.
ErrorCode CIRVec4AluInstructionLoomC::EmitHalfConversionByRegion(const CVec4Lowering& lower) const
{
    const SIROperand& source = Source(0);
    const bool narrows = Opcode() == VEC4_F32_TO_F16;
    const uint32_t keptChannels = ~Destination(0).WriteMask() & g_cAllChannels;
    const CNativeEmitter vectors = lower.Predicated(lower.Vectors()), elements = lower.Predicated(lower.Elements());
    const CNativeOperand result = lower.DestinationBase(0);

    // The moves below write all channels of the result, so the old ones are saved before anything
    // else touches it.
    if (keptChannels != 0)
        TARN_TRY(vectors.Mov(Acc(), result));
    CNativeOperand value = lower.Register(source.Register(), source.Element());
    // A widening source that is already in order is read where it stands. The move is typed UD to
    // carry the raw bits; modifiers wait until the value is read as a float, where negation flips
    // the sign bit.
    if (narrows || source.Swizzle() != g_cIdentitySwizzle || source.IsReplicated())
    {
        TARN_TRY(vectors.Mov(result, lower.Unmodified(0, UD)));
        value = result;
    }
    value = value.Negate(source.IsNegated()).Abs(source.IsAbsolute());

    const uint32_t firstWord = 2 * value.Subregister();
    if (narrows)
    {
        // Each half lands in the lower word of the dword it was read from, hence the stride of 2.
        TARN_TRY(lower.Saturated(elements).Mov(result.HF(firstWord).Stride(2), value.F()));
        // The upper words still hold part of the float, so they are cleared once the conversion
        // has read them: 0x3F800000 becomes 0x3F803C00, then 0x00003C00.
        TARN_TRY(elements.Mov(result.UW(firstWord + 1).Stride(2), Imm(0, UW)));
    }
    else
    {
        // The region takes every second word, the lower one of each channel, in rows of eight
        // lanes.
        TARN_TRY(lower.Saturated(elements).Mov(result.F(), value.HF(firstWord).Region(16, 8, 2)));
    }
    return keptChannels != 0 ? vectors.Mov(result.Mask(keptChannels), Acc()) : ErrorCode::Ok();
}

} // namespace TARN
