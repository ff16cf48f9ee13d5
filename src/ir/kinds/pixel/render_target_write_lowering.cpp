// A render-target write as machine code: the data, the header, the send.
#include "ir/kinds/pixel/render_target_write_instruction.h"

#include "compiler/target/stage_binding_info.h"
#include "ir/kinds/pixel/render_target_header.h"
#include "ir/lowering/message_lowering.h"
#include "ir/lowering/native_codes.h"
#include "ir/lowering/raw_moves.h"

#include <algorithm>

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

// Counted in UD elements from the start of the header; EmitHeader leaves this dword alone when the
// index is zero.
constexpr uint32_t g_cRenderTargetIndexDword = 2;

/// The low word or byte of each lane.
CNativeOperand LowPart(const CLowering& lanes, const SIROperand& source, NATIVE_TYPE type)
{
    // The last argument counts groups of eight lanes: a piece that starts at lane 8 passes 8 / 8 =
    // 1, one that starts at lane 0 passes 0.
    const CNativeOperand value = lanes.Plain(source, type, lanes.FirstLane() / 8);
    // An immediate or a scalar has one value for all lanes, so stepping through it by lane would
    // read past that value.
    return source.IsImmediate() || source.IsScalar() ? value : value.Stride(GetLaneStride(type));
}

} // namespace

// The payload items come first, then the header, then the send, which reads the registers that
// both have filled. An item for which PayloadNeedsCopy says no costs no move.
ErrorCode CIRRenderTargetWriteInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CMessageLowering lower(*this, kernel);
    const SPayloadLayout layout = LayOutPayload();
    TARN_REQUIRE(lower.IsSimd8Or16() || IsReplicatedColor());
    // Narrower lanes would leave the second half of a sixteen-lane message unwritten.
    TARN_REQUIRE(Contents().form != RT_WRITE_FORM::SIMD16 || Width() == 16);
    // The payload has to fit into the registers of destination 0. An empty layout passes without a
    // look at that operand.
    TARN_REQUIRE(layout.length == 0 || layout.length <= Destination(0).RegisterCount());

    for (uint32_t source = 0; source < layout.sourceCount; ++source)
    {
        const SPlacement& placement = layout.sources[source];
        if (PayloadNeedsCopy(placement.offset, placement.registerCount))
            TARN_TRY(EmitItem(lower, source, placement));
    }
    if (m_hasHeader)
        TARN_TRY(EmitHeader(lower));
    // Even an empty layout sends one register, since max(0, 1) = 1, and EmitSend derives the place
    // of that register from the same length.
    return EmitSend(lower, std::max(layout.length, 1u));
}

// Moves one source into its payload slot. The sample mask and the stencil are narrowed to a word
// and a byte per lane; everything else moves as whole dwords, or as floats where a clamp applies.
ErrorCode CIRRenderTargetWriteInstruction::EmitItem(const CMessageLowering& lower, uint32_t source,
                                                    const SPlacement& placement) const
{
    const RT_WRITE_FORM form = Contents().form;
    if (form == RT_WRITE_FORM::REPLICATED && placement.item == ITEM::COLOR)
        return EmitReplicatedColor(lower, source, placement.offset);

    const bool isHigh = form == RT_WRITE_FORM::DUAL_HIGH;
    // The replicated form counts as sixteen lanes whatever the instruction's width, and both dual
    // forms as eight.
    const uint32_t width = form == RT_WRITE_FORM::SIMD16 ? Width() : form == RT_WRITE_FORM::REPLICATED ? 16 : 8;
    // The high half of a sixteen-lane instruction reads lanes 8 to 15. An eight-lane instruction
    // has no such lanes, so its high form starts at lane 0 too.
    const CLowering lanes = lower.Piece(width, isHigh && Width() == 16 ? 8 : 0);
    const CNativeEmitter emit = lower.Predicated(lower.Emit().Width(width).Quarter(GetItemChannelGroup(width)));
    const SIROperand& operand = Source(source);
    const CNativeOperand slot = lower.Payload(placement.offset);

    if (placement.item == ITEM::SAMPLE_MASK)
        return emit.NoMask().Mov(slot.UW(), LowPart(lanes, operand, UW));
    if (placement.item == ITEM::STENCIL)
        return emit.Mov(slot.UB(), LowPart(lanes, operand, UB));

    const bool clamps = placement.item == ITEM::DEPTH ? m_clampsDepth : placement.item == ITEM::COLOR && m_clampsColor;
    // Saturation to the range 0 to 1 needs a float move; without a clamp the raw UD move keeps
    // every bit of the value.
    const NATIVE_TYPE type = clamps ? F : UD;
    CNativeOperand destination = InView(slot.As(type), operand.View());
    // Packed with stride 1, two components can share a slot: one fills elements 0 to 7, the other
    // starts at element 8.
    if (placement.item == ITEM::COLOR && HasSecondColor() && IsSourceSelectorOne())
        destination = destination.Stride(1).Element(placement.isUpperHalf ? 8 : 0);
    return emit.Saturate(clamps).Mov(destination, lanes.Source(operand, type));
}

ErrorCode CIRRenderTargetWriteInstruction::EmitReplicatedColor(const CMessageLowering& lower, uint32_t source,
                                                               uint32_t offset) const
{
    const CNativeEmitter emit = lower.Predicated(lower.Emit().NoMask());
    const bool isDirect = Opcode() == IR_OPCODE::RT_WRITE_REPLICATED_DIRECT;
    // The direct opcode moves without saturation, so a clamp does not turn its type into F. On the
    // other path a clamp implies HF or F, which the saturating move relies on.
    const NATIVE_TYPE type = IsSourceSelectorOne() ? HF : m_clampsColor && !isDirect ? F : UD;
    const CNativeOperand slot = lower.Payload(offset).As(type);
    const SIROperand& color = Source(source);
    if (isDirect)
        return emit.Mov(slot, color.IsImmediate() ? ImmediateOf(color, type) : lower.Base(color).As(type));

    // An attribute's set-up data has the constant term of each component in every fourth element.
    const CNativeOperand components = lower.Base(color).As(type, 3).Region(8, 2, 4);
    // Four lanes, one for each component: from element 3, the region 8, 2, 4 reads elements 3 and
    // 7, then 11 and 15.
    return emit.Width(4).Saturate(m_clampsColor).Mov(slot, color.IsImmediate() ? ImmediateOf(color, type) : components);
}

// EmitRenderTargetHeader has to run first, because the steps after it patch single fields of the
// header that it writes.
ErrorCode CIRRenderTargetWriteInstruction::EmitHeader(const CMessageLowering& lower) const
{
    const CNativeOperand header = lower.Payload();
    TARN_TRY(EmitRenderTargetHeader(lower, header, GetHeaderSourceIndex()));
    // The copy of the payload has the pixels of the dispatch; the render target writes those that the header names.
    if (MasksHeaderPixels())
        TARN_TRY(lower.Single().Mov((header + 1).UW(g_cPixelMaskWord), lower.FlagSource().UW()));
    // An OR, since the other bits of this dword are already in place and a move would lose them.
    if (HasSourceAlpha())
        TARN_TRY(lower.Single().Or(header, header, Imm(RENDER_TARGET_HEADER_FIELD::SOURCE_ALPHA_PRESENT.Place(true))));
    if (m_renderTargetIndex != 0)
        TARN_TRY(lower.Single().Mov(header.UD(g_cRenderTargetIndexDword), Imm(m_renderTargetIndex)));
    // An immediate extra source adds no instruction here; only an index known at run time has to
    // be put into the header.
    if (UsesExtraSource() && !Source(GetExtraSourceIndex()).IsImmediate())
        TARN_TRY(EmitHeaderSampleIndex(lower, header, Source(GetExtraSourceIndex())));
    return ErrorCode::Ok();
}

ErrorCode CIRRenderTargetWriteInstruction::EmitSend(const CMessageLowering& lower, uint32_t length) const
{
    const CNativeKernel& kernel = lower.Kernel();
    const uint32_t bindingIndex = m_usesDedicatedEntry ? kernel.GetBindingInfo().GetNullRenderTargetIndex()
                                                       : kernel.GetPixelBindingIndex(m_renderTargetIndex);
    const SMessageDescriptor descriptor = kernel.Descriptors().PackRenderTargetWriteDescriptor(
        {.length = length, .header = m_hasHeader, .endOfThread = m_endsThread}, GetMessageControl(), bindingIndex,
        IsSourceSelectorOne());

    // A message without contents comes from the last registers, from which a thread may end.
    const bool hasContents = m_hasHeader || Contents().SourceCount() != 0;
    // With 128 registers and a length of 1, the empty message is sent from register 127.
    const CNativeOperand payload = hasContents ? lower.Payload() : Grf(kernel.GetCapabilities().generalRegisterCount - length);
    // The send covers the instruction's full width and its own channel group, unlike the moves of
    // EmitItem, which may handle eight lanes at a time.
    return lower.Predicated(lower.Emit().Width(Width()).Quarter(ChannelGroup()))
        .Conditional()
        .Thread(m_sendControlFlag ? THREAD_CONTROL::ATOMIC : THREAD_CONTROL::NORMAL)
        .Send(SHARED_FUNCTION::RENDER_PORT, Null().UW(), payload.UW(), descriptor);
}

} // namespace TARN
