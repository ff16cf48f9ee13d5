// A vec4 sampler message as machine code: coordinates, further parameters, header, send.
#include "ir/kinds/sampler/sampler_lowering.h"
#include "ir/kinds/sampler/vec4_sampler_forms.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/opcode_table.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Turns a vec4 sampler instruction into moves that fill a message payload and one send that reads
// it. EmitNative has EmitParameters write the registers behind the header, then builds the header,
// resolves the binding and sends. The layout comes from m_form, whose placements pair a parameter
// with a channel position and a source. CVec4PayloadWriter turns those positions into registers
// and write masks.
constexpr uint32_t g_cMaxDimensions = 3;

/// Fills the registers after the header.
class CVec4PayloadWriter
{
public:
    explicit CVec4PayloadWriter(const CMessageLowering& lower)
        : m_lower(lower), m_emit(lower.Emit().Align16().Width(lower.Width()))
    {
    }

    /// Raw bits, unless a modifier has to act on floats.
    CNativeOperand Vector(uint32_t source, SParameterModifiers modifiers = {}, bool isFloat = false) const
    {
        // Modifiers apply in either type: without isFloat a negation acts on the value as an
        // integer.
        return m_lower.Vec4Source(source, isFloat && modifiers.Any() ? NATIVE_TYPE::F : NATIVE_TYPE::UD)
            .Negate(modifiers.isNegated)
            .Abs(modifiers.isAbsolute);
    }

    /// One channel of a source, as its swizzle gives it, in every channel.
    CNativeOperand Channel(uint32_t source, uint32_t channel) const
    {
        // If the swizzle maps channel 0 to z, all four channels read z, so the write mask alone
        // decides where the value lands.
        return Vector(source).Broadcast(m_lower.Instruction().Source(source).SwizzleOf(channel));
    }

    ErrorCode WriteRegister(uint32_t index, const CNativeOperand& value) const { return m_emit.Mov(Slot(index, value), value); }

    ErrorCode WriteChannels(uint32_t position, const CNativeOperand& value, uint32_t count = 1, bool isNoMask = false) const
    {
        // Positions count channels across registers: position 6 with count 2 gives register 1 and
        // mask 1100, its z and w. A run must end within its register, as the mask does not carry
        // into the next one.
        return m_emit.NoMask(isNoMask).Mov(Slot(position / 4, value).Mask(((1u << count) - 1) << position % 4), value);
    }

private:
    CNativeOperand Slot(uint32_t index, const CNativeOperand& value) const
    {
        // The added 1 skips the header. Taking the value's type keeps the move from converting it.
        return (m_lower.Payload() + 1 + index).As(value.Type(), 0);
    }

    const CMessageLowering& m_lower;
    CNativeEmitter m_emit;
};

/// The swizzle that brings the source's first two channels to `first` and the channel after it.
uint32_t ShiftedPair(const SIROperand& source, uint32_t first)
{
    // The comparison yields 0 or 1: with first = 1, channels 0 to 3 read source channels 0, 0, 1,
    // 1. The duplicates outside the pair are dropped by the write mask.
    const auto from = [&](uint32_t channel) { return source.SwizzleOf(channel > first); };
    return PackSwizzle(from(0), from(1), from(2), from(3));
}

} // namespace

ErrorCode CIRVec4SamplerInstructionCommon::EmitParameters(const CMessageLowering& lower) const
{
    const CVec4PayloadWriter payload(lower);
    const uint32_t dimensions = std::min(GetDimensionCount(), g_cMaxDimensions);
    // This fills a whole register, so it has to precede the placements, which may replace single
    // channels of it. Modifiers treat the coordinates as floats only if the form uses a sampler.
    if (m_form->sourceCount != 0 && PayloadNeedsCopy(1, 1))
        TARN_TRY(payload.WriteRegister(0, payload.Vector(0, GetCoordinateModifiers(), m_form->usesSampler)));

    if (lower.Has(WORKAROUND::PAD_SAMPLE_DERIVATIVES) && HasOpcodeTrait(Opcode(), SIROpcodeRow::GRADIENT_SAMPLE))
    {
        // Zeroing has to come before the placements, which would otherwise be wiped out. Register
        // 0 is spared because it holds the coordinates. Except for VEC4_SAMPLE_GRAD, two
        // dimensions and a payload of four registers clear registers 2 and 3; three dimensions
        // clear none.
        const uint32_t first = Opcode() == VEC4_SAMPLE_GRAD ? 1 : std::max(dimensions, 1u);
        for (uint32_t index = first; dimensions < g_cMaxDimensions && index < m_payloadLength; ++index)
            TARN_TRY(payload.WriteRegister(index, Imm(0u)));
    }

    for (const auto [parameter, position, source] : m_form->placements)
    {
        switch (parameter)
        {
        case VEC4_PARAMETER::NONE: break;
        case VEC4_PARAMETER::OFFSETS:
            // Each channel receives the source channel that the swizzle puts at the same place, so
            // the swizzle must already line the offsets up with their positions.
            TARN_TRY(payload.WriteChannels(position, payload.Vector(source, GetReferenceModifiers())));
            TARN_TRY(payload.WriteChannels(position + 1u, payload.Vector(source, GetReferenceModifiers())));
            break;
        case VEC4_PARAMETER::REFERENCE:
            TARN_TRY(payload.WriteChannels(position, payload.Vector(source, GetReferenceModifiers(), true)));
            break;
        case VEC4_PARAMETER::LOD:
        case VEC4_PARAMETER::SAMPLE_INDEX: TARN_TRY(payload.WriteChannels(position, payload.Channel(source, 0))); break;
        case VEC4_PARAMETER::LOD_IN_PLACE: TARN_TRY(payload.WriteChannels(position, payload.Vector(source))); break;
        // The zero is written whatever the execution mask, unlike the other parameters.
        case VEC4_PARAMETER::LOD_ZERO: TARN_TRY(payload.WriteChannels(position, Imm(0u), 1, true)); break;
        case VEC4_PARAMETER::UNNEGATED_LOD:
            // Negating the coordinates negates every channel of their copy, so this channel is
            // written again without modifiers.
            if (GetCoordinateModifiers().isNegated)
                TARN_TRY(payload.WriteChannels(position, payload.Channel(source, position)));
            break;
        case VEC4_PARAMETER::CONTROL_WORDS:
            // A single word is broadcast and fits any position. Two words are shifted: at position
            // 5 they land in y and z of register 1.
            TARN_TRY(payload.WriteChannels(position,
                                           GetControlWordCount() == 1
                                               ? payload.Channel(source, 0)
                                               : payload.Vector(source).Swizzle(ShiftedPair(Source(source), position % 4)),
                                           GetControlWordCount()));
            break;
        case VEC4_PARAMETER::DERIVATIVES:
            // The two sources alternate: for two dimensions the order is first x, second x, first
            // y, second y. Three dimensions take six channels and so run on into another register.
            for (uint32_t index = 0; index < 2 * dimensions; ++index)
                TARN_TRY(payload.WriteChannels(position + index, payload.Channel(source + index % 2, index / 2)));
            break;
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CIRVec4SamplerInstructionCommon::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(IsAnyOf(Width(), 4u, 8u));
    const CMessageLowering lower(*this, kernel);
    TARN_TRY(EmitParameters(lower));

    const CNativeEmitter emit = lower.Emit().Align16();
    const CNativeOperand header = lower.Payload().UD(0);
    // The whole header is copied first, regardless of the lane mask, because the next move
    // replaces one dword of it.
    TARN_TRY(emit.NoMask().Mov(header, lower.SourceBase(GetHeaderSourceIndex())));
    // Width 4 confines the write to the lower half of the register; at eight lanes the mask would
    // also hit the upper half.
    TARN_TRY(
        emit.NoMask().Width(4).Mov(header.Mask(1u << g_cSamplerControlDword), Imm(PackSamplerControlWord(GetHeaderControl()))));

    SResolvedBinding binding;
    TARN_TRY(ResolveBindingTableIndex(kernel, GetResourceKind(), binding));
    // Has to agree with EmitParameters, which writes two control words in just this case.
    const bool isWide = m_form->message == SAMPLER_MESSAGE::LOAD_MS && GetControlWordCount() == 2;
    // The message length counts the header in front of the m_payloadLength parameter registers.
    const SMessageDescriptor descriptor =
        PackSamplerMessage(kernel, {1 + m_payloadLength, 1, true}, SAMPLER_MODE::TWO_VECTORS,
                           isWide ? SAMPLER_MESSAGE::LOAD_MS_WIDE : m_form->message, GetSamplerIndex(), binding.index);
    return lower.Send(emit, SHARED_FUNCTION::SAMPLER, lower.DestinationBase(0), descriptor, binding.bound);
}

ErrorCode CIRVec4SamplerInstructionCommon::EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor,
                                                                      uint32_t bound) const
{
    // An operand is passed only if the instruction carries it; otherwise its pointer is null.
    return EmitIndirectDescriptor(CLowering(*this, kernel), descriptor,
                                  {.surface = m_hasResourceSource ? &Source(GetResourceSourceIndex()) : nullptr,
                                   .bound = bound,
                                   .sampler = m_hasSamplerSource ? &Source(GetSamplerSourceIndex()) : nullptr});
}

} // namespace TARN
