/*
 * Builds operands and copies for lowering vec4 instructions, and splits double-precision work into
 * passes. The old-value copies come as a pair around the main code: predicated instructions copy
 * before it, so that disabled lanes keep the old value, and others copy after it. An emitter has
 * to call both, and just one of them emits anything.
 */
#include "ir/kinds/vec4_alu/vec4_lowering.h"

#include "ir/kinds/vec4_alu/vec4_opcodes.h"

namespace TARN
{

CNativeOperand CVec4Lowering::ScratchBesideResult(uint32_t pair) const
{
    // The scratch takes destination 0's offset within the register, so accumulator lanes can be
    // copied to it straight.
    return DestinationBase(pair, HalfOf(pair) != HalfOf(0)).Element(HalfOf(0));
}

CNativeOperand CVec4Lowering::Input(uint32_t index, NATIVE_TYPE type) const
{
    const SIROperand& source = Instruction().Source(index);
    // A packed immediate holds four small floats in its 32 bits, so the requested type is ignored.
    if (source.IsImmediate() && HasPackedImmediate(Instruction().Opcode()))
        return RawImm(source.Immediate(), NATIVE_TYPE::IMMEDIATE_VF);
    return Vec4Source(source, type);
}

CNativeOperand CVec4Lowering::TernaryInput(uint32_t index, NATIVE_TYPE type) const
{
    SIROperand source = Instruction().Source(index);
    const bool isOneElement = source.IsReplicated() && SShaderSwizzle{source.Swizzle()}.IsReplicate();
    source.SetReplicated(isOneElement);
    const CNativeOperand operand = Vec4Source(source, type);
    // The swizzle becomes an element number: yyyy at subregister 4 reads element 5. Other sources
    // lose the replicated flag and keep their swizzle.
    return isOneElement ? operand.Element(operand.Subregister() + source.SwizzleOf(0)).Swizzle(g_cIdentitySwizzle) : operand;
}

ErrorCode CVec4Lowering::CopyOldValues() const
{
    for (uint32_t destination = 0; destination < Instruction().GetTiedSourceCount(); ++destination)
        TARN_TRY(Instruction().EmitTiedSourceCopy(Kernel(), destination));
    return ErrorCode::Ok();
}

ErrorCode CVec4Lowering::CopyOldValuesBefore() const
{
    if (!Instruction().IsPredicated())
        return ErrorCode::Ok();
    // Some opcodes are laid out without a slot for the predicate.
    TARN_REQUIRE(Instruction().GetFlagSourceCount() != 0);
    return CopyOldValues();
}

ErrorCode CVec4Lowering::CopyOldValuesAfter() const
{
    return Instruction().IsPredicated() ? ErrorCode::Ok() : CopyOldValues();
}

CNativeEmitter CDoublePass::Vectors() const
{
    const uint32_t channelsPerLane = m_lower.Kernel().GetPlatform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_B ? 2 : 1;
    // Eight channels in two passes give 8 / 2 / 2 = 2 lanes where a lane counts as two channels,
    // and 4 where it counts as one.
    return m_lower.MaskedVectors()
        .Width(m_lower.Width() / channelsPerLane / CountFor(m_lower.Instruction()))
        .SecondNibble(m_index != 0);
}

CNativeOperand CDoublePass::Source(uint32_t index) const
{
    const CNativeOperand source = m_lower.Vec4Source(index, NATIVE_TYPE::DF);
    // A scalar has a single element, so each pass reads the same one.
    return source.IsScalar() ? source : Advanced(source);
}

} // namespace TARN
