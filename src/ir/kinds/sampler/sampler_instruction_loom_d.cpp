/*
 * Folds a constant level of zero into a shorter message and answers the questions that LoomD
 * answers differently from the base classes. A request for the status register runs through
 * several of them: it forces a header, sets a bit in the control word and adds one register to the
 * response. The shared lowering in EmitSampleMessage asks for the control word and the response
 * length while it builds the send.
 */
#include "ir/kinds/sampler/sampler_generations.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

IR_OPCODE GetLevelZeroOpcode(IR_OPCODE opcode)
{
    switch (opcode)
    {
    case LOAD_TEXEL: return LOAD_TEXEL_LOD_ZERO;
    case SAMPLE_LOD: return SAMPLE_LOD_ZERO;
    case SAMPLE_CMP_LOD: return SAMPLE_CMP_LOD_ZERO;
    default: return IR_OPCODE::NONE;
    }
}

} // namespace

ErrorCode CIRSamplerInstructionLoomD::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    TARN_TRY(CIRSamplerInstruction::PropagateKnownValues(replacement, context));
    const IR_OPCODE opcode = GetLevelZeroOpcode(Opcode());
    if (opcode == IR_OPCODE::NONE || GetTiedSourceCount() != 0)
        return ErrorCode::Ok();
    const SIROperand& level = Source(GetLodSourceIndex());
    if (!level.IsImmediate() || level.Immediate() != 0)
        return ErrorCode::Ok();

    // Only the clone changes; `this` keeps its level. Leaving `replacement` alone, as the early
    // returns do, means no fold.
    replacement = Clone();
    TARN_TRY_ALLOC(replacement);
    auto& shorter = static_cast<CIRSamplerInstructionLoomD&>(*replacement);
    shorter.RemoveSource(GetLodSourceIndex());
    // The opcode is set before FindForm runs on the clone, and the payload is measured last, once
    // source, opcode and form agree. Width 8 asks for the capacity of 1 register per slot, width
    // 16 for 2.
    shorter.SetOpcode(opcode);
    shorter.SetForm(shorter.FindForm());
    shorter.SetMessageLength(shorter.GetPayloadCapacity(DivideRoundingUp(Width(), 8)));
    return ErrorCode::Ok();
}

bool CIRSamplerInstructionLoomD::HasSameAttributes(const CIRInstruction& other) const
{
    return ReturnsStatusRegister() == other.ReturnsStatusRegister() && ReturnsStatusOnly() == other.ReturnsStatusOnly() &&
           CIRSamplerInstructionLoomC::HasSameAttributes(other);
}

bool CIRSamplerInstructionLoomD::NeedsMessageHeader() const
{
    // Only the header can ask for the status register. Some steppings need it for sixteen narrow results too.
    return ReturnsStatusRegister() || (Width() == 16 && Destination(0).HasSelector()) ||
           CIRSamplerInstructionLoomC::NeedsMessageHeader();
}

// A gap makes the mask partial: 0b0101 gives true, 0b0011 gives false. An empty mask counts as
// partial too.
bool CIRSamplerInstructionLoomD::HasPartialChannelMask(uint32_t mask) const
{
    // The response length alone can cut channels off the end.
    return !IsAnyOf(mask, 0b0001u, 0b0011u, 0b0111u, 0b1111u);
}

bool CIRSamplerInstructionLoomD::SkipsDisabledChannels(const SHardwareWorkarounds&) const
{
    return true;
}

uint32_t CIRSamplerInstructionLoomD::AdjustResponseLength(const CNativeKernel&, uint32_t length) const
{
    if (!ReturnsStatusRegister())
        return WithoutDisabledChannels(length);
    // The last 1 is the status register. With two registers per channel, status only gives 2 + 1 =
    // 3, and a full response of 8 with nothing disabled gives 9.
    return (ReturnsStatusOnly() ? GetRegistersPerChannel() : WithoutDisabledChannels(length)) + 1;
}

uint32_t CIRSamplerInstructionLoomD::GetHeaderOffsetsWord(const CNativeKernel& kernel) const
{
    SSamplerControl control = GetForwardingHeaderControl(kernel);
    control.returnsStatus = ReturnsStatusRegister();
    return PackSamplerControlWord(control);
}

} // namespace TARN
