// The ordinary sampler message of the SIMD path: parameters, header, send.
#include "ir/kinds/sampler/sampler_lowering.h"
#include "ir/kinds/sampler/sampler_instruction.h"

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

namespace
{

// Any width other than 8 is taken as 16. EmitSampleMessage calls this after requiring a SIMD8 or
// SIMD16 instruction.
SAMPLER_MODE GetMode(uint32_t width, bool isHalf)
{
    if (width == 8)
        return isHalf ? SAMPLER_MODE::SIMD8_HALF : SAMPLER_MODE::SIMD8;
    return isHalf ? SAMPLER_MODE::SIMD16_HALF : SAMPLER_MODE::SIMD16;
}

/// A message narrower than its instruction serves the half that the instruction names.
CNativeEmitter MessageLanes(const CLowering& lower, uint32_t width)
{
    // The half matters at width 8 only; a 16-wide message covers all lanes of its instruction.
    return lower.Lanes(width, width == 8 && lower.Instruction().IsSecondHalf()).NoMask(false);
}

/// Reads the response, in a block of its own so that the scheduler leaves it behind the send.
ErrorCode EmitIsolatedWait(const CLowering& lower, const CNativeOperand& response)
{
    CNativeKernel& kernel = lower.Kernel();
    // Taken before the move is emitted, so it is the position of the move itself, and the split
    // below encloses exactly that one instruction.
    const uint32_t position = kernel.GetCodeSize();
    // Moving the response onto itself changes no data, but the read can't finish before the
    // response has arrived.
    TARN_TRY(lower.Emit().Mov(response, response));
    return kernel.GetBlockEnds() ? kernel.SplitBlockEnds(position, 1) : ErrorCode::Ok();
}

} // namespace

ErrorCode CIRSamplerInstruction::EmitNative(CNativeKernel& kernel) const
{
    // A form has to be chosen and any header that the generation demands must already be among the
    // operands, since it is too late to add a source here.
    TARN_REQUIRE(m_form && (m_hasHeader || !NeedsMessageHeader()));
    CMessageLowering lower(*this, kernel);
    return Opcode() == RESOURCE_SIZE_UNIFORM ? EmitResourceSizeQuery(lower) : EmitSampleMessage(lower);
}

// The braced assignments also reset the other members of `binding` to their defaults, so the pixel
// bindings carry nothing over from the caller. Only the binding table path can fail.
ErrorCode CIRSamplerInstruction::ResolveSurface(const CNativeKernel& kernel, SResolvedBinding& binding) const
{
    // The reads of a render target through the sampler.
    if (IsAnyOf(Opcode(), LOAD_RENDER_TARGET, LOAD_RENDER_TARGET_MS, LOAD_RENDER_TARGET_MS_CONTROL))
        binding = {kernel.GetPixelBindingIndex(m_resourceRangeIndex)};
    else if (Opcode() == SAMPLE_COUNT_RASTERIZER)
        binding = {kernel.GetPixelBindingBase()};
    else
        return ResolveBindingTableIndex(kernel, m_useAlternateResource ? IL_REGISTER_TYPE::UAV : IL_REGISTER_TYPE::RESOURCE,
                                        binding);
    return ErrorCode::Ok();
}

ErrorCode CIRSamplerInstruction::EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor, uint32_t bound) const
{
    // An index that isn't a source of this instruction is passed as null.
    return EmitIndirectDescriptor(CLowering(*this, kernel), descriptor,
                                  {.surface = HasSurfaceSource() ? &Source(GetSurfaceSourceIndex()) : nullptr,
                                   .bound = bound,
                                   .sampler = HasSamplerSource() ? &Source(GetSamplerSourceIndex()) : nullptr});
}

// Fills one payload slot. A parameter without a source still takes its slot and is sent as zero,
// because the later slots are found by position.
ErrorCode CIRSamplerInstruction::EmitParameter(CMessageLowering& lower, SAMPLER_PARAMETER parameter) const
{
    const std::optional<uint32_t> index = FindParameterSource(parameter);
    const SParameterModifiers modifiers = GetModifiers(parameter);
    const bool isHalf = HasHalfPayload();
    const bool isImmediate = index && Source(*index).IsImmediate();
    // A move that applies a modifier, or that narrows a 32-bit immediate, has to know what kind of number it has.
    const bool changesValue = isImmediate ? isHalf : index && modifiers.Any();
    // Example: the immediate 0x3F800000 (1.0) in a half payload of a form that isn't INTEGER. As F
    // to HF the move converts it to 0x3C00; a raw copy to UW would keep the low half, 0x0000.
    // Where the value doesn't change, the type only has to copy the bits.
    const bool isFloat = changesValue ? !m_form->Has(SSamplerForm::INTEGER) : m_form->Has(SSamplerForm::FLOAT_MOVES);
    const NATIVE_TYPE slotType = isFloat ? (isHalf ? HF : F) : (isHalf ? UW : UD);

    CNativeOperand value = Imm(0, isHalf ? UW : UD);
    // An integer immediate takes the type of the slot directly, so a half payload gets a 16-bit
    // constant.
    if (isImmediate && !isFloat)
        value = Imm(Source(*index).Immediate(), slotType);
    else if (index)
        value = lower.Source(Source(*index), isFloat ? F : UD).Negate(modifiers.isNegated).Abs(modifiers.isAbsolute);
    return lower.Append(MessageLanes(lower, GetMessageWidth()), GetRegistersPerSlot(), value, slotType);
}

// Writes parameters, then the header, then the send. The parameters come first because each Append
// advances the payload, and the message length is read from that progress.
ErrorCode CIRSamplerInstruction::EmitSampleMessage(CMessageLowering& lower) const
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CNativeKernel& kernel = lower.Kernel();
    const uint32_t width = GetMessageWidth();

    // Leaves one register free in front when there is a header, which is filled in below.
    lower.SkipPayload(m_hasHeader);
    // Slots beyond GetSentSlotCount are left off the end, which shortens the message.
    for (const SAMPLER_PARAMETER parameter : std::span(m_layout.payload).first(GetSentSlotCount()))
        TARN_TRY(EmitParameter(lower, parameter));
    if (m_hasHeader)
    {
        // The copy covers the whole register and so has to come before the control dword is
        // written; the other way round it would overwrite the word. It runs without the mask, as
        // the header belongs to the message and not to single lanes.
        TARN_TRY(lower.Emit().NoMask().Mov(lower.Payload(), lower.Plain(GetHeaderSourceIndex())));
        TARN_TRY(lower.Single().Mov(lower.Payload().D(g_cSamplerControlDword), Imm(GetHeaderOffsetsWord(kernel), D)));
    }

    SResolvedBinding binding;
    TARN_TRY(ResolveSurface(kernel, binding));
    // A message of width 8 returns one register for each of four channels, 4 in all, even if it
    // serves half of a wider instruction. With two registers per channel a 16-wide one returns 8,
    // and SAMPLE_EXTRA_RESPONSE, with five channels, 10.
    const uint32_t fullResponse =
        Opcode() == SAMPLE_EXTRA_RESPONSE ? 5 * GetRegistersPerChannel() : 4 * (width == 8 ? 1 : GetRegistersPerChannel());
    const SMessageShape shape = {.length = lower.MessageLength(),
                                 .responseLength = GetNoResponse() ? 0 : AdjustResponseLength(kernel, fullResponse),
                                 .header = m_hasHeader,
                                 .endOfThread = EndsThread()};
    const SMessageDescriptor descriptor =
        PackSamplerMessage(kernel, shape, GetMode(width, HasHalfPayload()), m_form->message, m_samplerIndex, binding.index,
                           Destination(0).Selector() == OPERAND_SELECTOR::BITS16);

    const CNativeEmitter send = lower.Predicated(MessageLanes(lower, width))
                                    .Conditional(GetNoResponse())
                                    .Thread(m_sendControlFlag ? THREAD_CONTROL::ATOMIC : THREAD_CONTROL::NORMAL);
    // Without a response the length above is 0 and the destination is null, so no register is
    // written. The types UD for 8 lanes and UW for 16 both make the region 32 bytes long.
    const CNativeOperand response = GetNoResponse() ? Null() : lower.DestinationBase(0);
    TARN_TRY(lower.Send(send, SHARED_FUNCTION::SAMPLER, response.As(width == 8 ? UD : UW), descriptor, binding.bound));

    // The view may be written next, so the thread waits until it has been read.
    if (Opcode() == LOAD_TYPED_VIA_SAMPLER && !GetNoResponse())
        return EmitIsolatedWait(lower, response);
    return ErrorCode::Ok();
}

// Takes one register and returns one, with no header. The binding is resolved as a resource
// directly, without the render target cases of ResolveSurface.
ErrorCode CIRSamplerInstruction::EmitResourceSizeQuery(CMessageLowering& lower) const
{
    const CNativeEmitter emit = lower.Emit().NoMask();
    // Unmasked, so that the zeros are there for every lane, whichever are enabled.
    TARN_TRY(emit.Mov(lower.Payload().D(), Imm(0)));

    SResolvedBinding binding;
    TARN_TRY(ResolveBindingTableIndex(lower.Kernel(), IL_REGISTER_TYPE::RESOURCE, binding));
    const SMessageDescriptor descriptor =
        PackSamplerMessage(lower.Kernel(), {1, 1}, SAMPLER_MODE::TWO_VECTORS, m_form->message, m_samplerIndex, binding.index);
    return lower.Send(emit.Align16().Width(Width()), SHARED_FUNCTION::SAMPLER, lower.DestinationBase(0), descriptor,
                      binding.bound);
}

} // namespace TARN
