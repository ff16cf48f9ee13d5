/*
 * Sizes the operands of a render-target write, plans where each source lands in the payload, and
 * answers the questions that depend on that plan. Nearly everything derives from the contents that
 * the opcode stands for, so changing the opcode changes the layout too. Initialize reserves the
 * payload registers, LayOutPayload assigns offsets within them, and FindTiedSource uses those
 * offsets to tell which payload registers equal a source register. Initialize must run after
 * construction, because the constructor allocates no operands.
 */
#include "ir/kinds/pixel/render_target_write_instruction.h"

#include "ir/factory.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Bits of the message control.
constexpr uint32_t g_cUpperSlotGroup = 1u << 3;
constexpr uint32_t g_cLastRenderTarget = 1u << 4;
constexpr uint32_t g_cPerSample = 1u << 5;

// Counted once for the whole colour, and not multiplied by the registers per component.
constexpr uint32_t g_cReplicatedColorRegisters = 2;

} // namespace

ErrorCode CreateRenderTargetWriteInstruction(CRefPtr<CIRRenderTargetWriteInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                             const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                             uint32_t renderTargetIndex, bool takesLivePixels, bool hasHeader)
{
    using LoomA = CIRRenderTargetWriteInstructionLoomA;
    using Classes =
        SGenerationClasses<CIRRenderTargetWriteInstruction, LoomA, LoomA, LoomA, CIRRenderTargetWriteInstructionLoomD>;
    return Initialized(made, Classes::New(pool, platform, opcode, width, renderTargetIndex, takesLivePixels, hasHeader),
                       registerCount);
}

CIRRenderTargetWriteInstruction::CIRRenderTargetWriteInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width,
                                                                 uint32_t renderTargetIndex, bool takesLivePixels, bool hasHeader)
    : CIRMessageInstruction(pool, IR_KIND::RENDER_TARGET_WRITE, width, opcode), m_renderTargetIndex(renderTargetIndex),
      m_hasHeader(hasHeader), m_takesLivePixels(takesLivePixels)
{
}

ErrorCode CIRRenderTargetWriteInstruction::Initialize(uint32_t registerCount)
{
    // Contents() dereferences the lookup's result unchecked, so an opcode of another kind has to
    // be stopped before the next line.
    TARN_REQUIRE(GetRenderTargetWriteContents(Opcode()).has_value());
    const SRenderTargetWriteContents contents = Contents();
    const uint32_t header = m_hasHeader ? HEADER_REGISTERS : 0;
    // A write without colour still reserves four or eight components, except a replicated one,
    // which reserves none. RT_WRITE_SIMD16_ALPHA_DEPTH with a header and two registers per
    // component comes to 2 + 8 + 2 * 2 = 14.
    const uint32_t color =
        contents.IsReplicated() ? contents.hasColor * g_cReplicatedColorRegisters : contents.ColorComponents() * registerCount;
    SetMessageLength(header + contents.hasSampleMask + color +
                     (contents.hasSourceAlpha + contents.hasDepth + contents.hasStencil) * registerCount);

    // The header length doubles as the number of header sources, one per register. The extra
    // source comes last, where GetExtraSourceIndex looks for it. An empty message, such as a
    // headerless RT_WRITE_NOCOLOR_REPLICATED, gets no destination.
    TARN_TRY(AllocateOperands({.sources = contents.SourceCount() + header + GetExtraSourceCount(),
                               .flagSources = m_takesLivePixels,
                               .destinations = MessageLength() != 0},
                              1));
    for (SIROperand& source : Sources().first(contents.SourceCount()))
        source.SetRegisterCount(registerCount);
    // A replicated write sends one colour, which fills a fixed number of registers.
    if (IsAnyOf(Opcode(), RT_WRITE_REPLICATED, RT_WRITE_REPLICATED_MASK))
        Source(contents.FirstColorSource()).SetRegisterCount(g_cReplicatedColorRegisters);
    if (MessageLength() != 0)
        Destination(0).SetRegisterCount(MessageLength());
    return ErrorCode::Ok();
}

uint32_t CIRRenderTargetWriteInstruction::GetPayloadSourceCount() const
{
    // Only the plain colour writes, at either width, send their four colour channels as payload sources.
    return IsAnyOf(Opcode(), RT_WRITE_SIMD16, RT_WRITE_SIMD8) ? 4 : 0;
}

bool CIRRenderTargetWriteInstruction::IsSourceSelectorOne() const
{
    const SRenderTargetWriteContents contents = Contents();
    if (!contents.hasSourceAlpha && !contents.hasColor)
        return false;
    // Source alpha decides when there is one. Otherwise it is the second colour component, or the
    // single source of a replicated colour: RT_WRITE_SIMD8_MASK looks at source 1 + 1 = 2.
    const uint32_t source = contents.hasSourceAlpha ? 0 : contents.FirstColorSource() + !contents.IsReplicated();
    return Source(source).Selector() == OPERAND_SELECTOR::BITS16;
}

uint32_t CIRRenderTargetWriteInstruction::GetMessageControl() const
{
    const RT_WRITE_FORM form = Contents().form;
    // The form fills the low three bits and the flags sit above it. DUAL_HIGH to the last render
    // target gives 3 | 16 = 19. An eight-lane write never reports the upper slot group.
    return static_cast<uint32_t>(form) | (m_isUpperSlotGroup && form != RT_WRITE_FORM::SIMD8 ? g_cUpperSlotGroup : 0) |
           (m_isLastRenderTarget ? g_cLastRenderTarget : 0) | (UsesExtraSource() ? g_cPerSample : 0);
}

ErrorCode CIRRenderTargetWriteInstruction::AdaptToExecutionWidth(uint32_t)
{
    SRenderTargetWriteContents contents = Contents();
    TARN_REQUIRE(IsAnyOf(contents.form, RT_WRITE_FORM::SIMD8, RT_WRITE_FORM::DUAL_LOW));
    contents.form = contents.IsDualSource() ? RT_WRITE_FORM::DUAL_HIGH : RT_WRITE_FORM::SIMD16;
    // Optional items are kept, so RT_WRITE_DUAL_LOW_DEPTH becomes RT_WRITE_DUAL_HIGH_DEPTH. An
    // eight-lane write with stencil has no sixteen-lane partner and stops at the next check.
    const std::optional<IR_OPCODE> partner = FindRenderTargetWriteOpcode(contents);
    TARN_REQUIRE(partner.has_value());
    SetOpcode(*partner);
    return ErrorCode::Ok();
}

bool CIRRenderTargetWriteInstruction::IsWidenable() const
{
    return !HasSecondColor() || HasStencil();
}

CIRRenderTargetWriteInstruction::SPayloadLayout CIRRenderTargetWriteInstruction::LayOutPayload() const
{
    // For 32-bit RT_WRITE_SIMD16_DEPTH_MASK with a header, the mask lands at 2, the colours at 3,
    // 5, 7 and 9, and depth at 11, for a length of 13. With 16-bit colours they take 3 to 6, depth
    // moves to 7 and the length is 9.
    const SRenderTargetWriteContents contents = Contents();
    const bool isHalf = IsSourceSelectorOne();
    const uint32_t laneRegisters = contents.form == RT_WRITE_FORM::SIMD16 ? 2 : 1;
    const uint32_t colorRegisters = isHalf ? 1 : laneRegisters;

    SPayloadLayout layout = {};
    layout.length = m_hasHeader ? HEADER_REGISTERS : 0;
    // Entries are added in source order, so an entry's index is also its source's index;
    // FindTiedSource relies on that. The fullest write has a mask, eight colour components, depth
    // and stencil, which makes 11 and just fills the array, as no dual-source opcode carries
    // source alpha.
    const auto append = [&](ITEM item, uint32_t registerCount) {
        layout.sources[layout.sourceCount++] = {item, layout.length, registerCount, false};
        layout.length += registerCount;
    };

    if (contents.hasSourceAlpha)
        append(ITEM::SOURCE_ALPHA, colorRegisters);
    if (contents.hasSampleMask)
        append(ITEM::SAMPLE_MASK, 1);

    constexpr uint32_t componentsPerColor = 4;
    const uint32_t firstColor = layout.length;
    for (uint32_t component = 0; component < contents.ColorComponents(); ++component)
    {
        // Absent colour leaves a gap in the payload but adds no entry, since there is no source
        // for it.
        if (!contents.hasColor)
            layout.length += contents.IsReplicated() ? 0 : colorRegisters;
        else if (isHalf && component >= componentsPerColor)
            layout.sources[layout.sourceCount++] = {ITEM::COLOR, firstColor + component - componentsPerColor, 1, true};
        else
            append(ITEM::COLOR, colorRegisters);
    }

    if (contents.hasDepth)
        append(ITEM::DEPTH, laneRegisters);
    if (contents.hasStencil)
        append(ITEM::STENCIL, 1);
    return layout;
}

bool CIRRenderTargetWriteInstruction::IsPlainCopyOf(uint32_t source, const SPlacement& placement) const
{
    const SIROperand& operand = Source(source);
    // Of a wider source the high half of a dual-source write takes the second register.
    if (operand.IsImmediate() || operand.IsScalar() || (HasSecondColor() && Width() > 8))
        return false;
    switch (placement.item)
    {
    case ITEM::SOURCE_ALPHA: return true;
    case ITEM::DEPTH: return !m_clampsDepth;
    case ITEM::COLOR:
        if (IsReplicatedColor())
            return Opcode() == RT_WRITE_REPLICATED_DIRECT;
        // Clamping alters the values, and two 16-bit colours packed into one register match
        // neither source.
        return !m_clampsColor && !(HasSecondColor() && IsSourceSelectorOne());
    default: return false;
    }
}

std::optional<SSourceRegister> CIRRenderTargetWriteInstruction::FindTiedSource(uint32_t, uint32_t offset) const
{
    if (!HasTiedOperands())
        return {};
    const SPayloadLayout layout = LayOutPayload();
    for (uint32_t source = 0; source < layout.sourceCount; ++source)
    {
        const SPlacement& placement = layout.sources[source];
        // For an offset ahead of the placement the unsigned subtraction wraps to a huge value,
        // which fails the range test below. Header registers lie ahead of all placements and so
        // have no tied source.
        const uint32_t within = offset - placement.offset;
        if (within < std::min(placement.registerCount, Source(source).RegisterCount()) && IsPlainCopyOf(source, placement))
            return SSourceRegister{source, within};
    }
    return {};
}

uint32_t CIRRenderTargetWriteInstruction::GetItemChannelGroup(uint32_t width) const
{
    // A write of eight lanes for the high half has sources of just those lanes, but still their enables.
    if (Contents().form == RT_WRITE_FORM::DUAL_HIGH)
        return ChannelGroup() | 1;
    return GetNativeChannelGroup(width, width == 8 && IsSecondHalf());
}

LANE_GROUP CIRRenderTargetWriteInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // The header applies to the message as a whole, so its registers are written whatever lanes
    // are enabled.
    if (IsNoMask() || (m_hasHeader && part < HEADER_REGISTERS))
        return LANE_GROUP::ALL;
    const uint32_t group = Width() == 8 ? GetItemChannelGroup(8) : ChannelGroup();
    return LanesOfMessageRegister(Width(), group, Destination(destination).IsPacked(), part);
}

uint32_t CIRRenderTargetWriteInstruction::GetPayloadPartRegister(uint32_t part) const
{
    // The payload is one contiguous block, so just part 0 has a base register.
    return part == 0 ? GetPayloadBaseRegister() : g_cNoPayloadRegister;
}

} // namespace TARN
