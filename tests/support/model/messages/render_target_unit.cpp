/*
 * Turns render-target writes into per-pixel values that can be looked up by binding-table index.
 * Handle decodes the descriptor, walks the payload registers in order through CPayloadReader,
 * refuses combinations that the form has no place for, and copies the enabled lanes into a
 * capture. CaptureForwarded puts colours that are handed over directly into the same list.
 * Captures accumulate: a later write to the same index replaces just the pixels and items that it
 * carries.
 */
#include "tests/support/model/messages/render_target_unit.h"

#include <cstring>

namespace TARN
{

namespace
{

using enum RENDER_TARGET_FORM;
using Register = std::array<uint8_t, g_cModelRegisterSize>;

/// Reads the payload item by item, in the order of the payload.
class CPayloadReader
{
public:
    CPayloadReader(const SModelMessage& message) : m_message(message) {}

    /// Takes `registers` registers and answers the first.
    uint32_t Take(uint32_t registers)
    {
        // An item's position is the sum of everything taken before it, so the calls must follow
        // the payload order and skip no item that is present.
        const uint32_t first = m_next;
        m_next += registers;
        return first;
    }
    uint32_t Taken() const { return m_next; }

    uint32_t Dword(uint32_t first, uint32_t lane) const { return Element(first, lane, 4); }
    uint32_t Element(uint32_t first, uint32_t lane, uint32_t size) const
    {
        // A lane may lie past the first register. With 32-byte registers, lane 9 of size 4 is
        // dword 1 of register first + 1, while lane 9 of size 2 is at byte 18 of `first`.
        const uint32_t perRegister = g_cModelRegisterSize / size;
        uint32_t value = 0;
        // Fills just `size` bytes of the zeroed value, so on a little-endian host a 16-bit colour
        // ends up in the low half.
        std::memcpy(&value, m_message.payload[first + lane / perRegister].data() + lane % perRegister * size, size);
        return value;
    }

private:
    // Held by reference: the message must outlive the reader.
    const SModelMessage& m_message;
    uint32_t m_next = 0;
};

/// The components of a colour whose value the message does not know, bit c for component c: of lane `lane` of the items
/// from payload register `first`, `itemRegisters` registers a component, or of dword c of `first` for a replicated colour
/// (`lane` all ones).
uint8_t UnknownComponents(const SModelMessage& message, uint32_t first, uint32_t lane, uint32_t itemRegisters, uint32_t size)
{
    uint8_t components = 0;
    if (message.unknownPayload.empty())
        return components;
    for (uint32_t component = 0; component < 4; ++component)
    {
        const bool isReplicated = lane == ~0u;
        const uint32_t perRegister = g_cModelRegisterSize / size;
        const uint32_t index = isReplicated ? first : first + component * itemRegisters + lane / perRegister;
        // Knowledge is tracked per dword, so two 16-bit lanes share a bit: lanes 4 and 5 both give
        // dword 2 and become unknown together.
        const uint32_t dword = isReplicated ? component : lane % perRegister * size / sizeof(uint32_t);
        // Registers past the end of the list count as known.
        if (index < message.unknownPayload.size() && (message.unknownPayload[index] >> dword & 1) != 0)
            components |= static_cast<uint8_t>(1u << component);
    }
    return components;
}

} // namespace

bool CRenderTargetUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::RENDER_PORT &&
           DESCRIPTOR::MESSAGE_TYPE.Of(message.descriptor) == g_cRenderTargetWriteType;
}

bool CRenderTargetUnit::TakesUnknownData(const SModelMessage&, RENDER_CORE_FAMILY) const
{
    // Unknown colours are captured as such; the header and the other items steer the write, and stop it when unknown.
    return true;
}

// The pointer leads into m_captures: a later write to an index not seen before may move the
// entries and leave it dangling.
const SRenderTargetCapture* CRenderTargetUnit::Capture(uint32_t index) const
{
    for (const auto& [at, capture] : m_captures)
    {
        if (at == index)
            return &capture;
    }
    return nullptr;
}

// Finds the entry or appends an empty one, which keeps one entry per index, in the order of first
// writes. The reference holds until the next append.
SRenderTargetCapture& CRenderTargetUnit::CaptureAt(uint32_t index)
{
    for (auto& [at, capture] : m_captures)
    {
        if (at == index)
            return capture;
    }
    m_captures.push_back({index, {}});
    return m_captures.back().second;
}

void CRenderTargetUnit::CaptureForwarded(uint32_t index, const SModelMessage& message,
                                         std::span<const std::array<uint32_t, 4>> colors)
{
    SRenderTargetCapture& capture = CaptureAt(index);
    ++capture.writes;
    // The end of the thread stands here for the descriptor's last-target bit that Handle reads.
    capture.wasLast = message.endsThread;
    for (uint32_t lane = 0; lane < colors.size(); ++lane)
    {
        const uint32_t at = message.firstChannel + lane;
        // The mask is indexed by lane, the capture by pixel: with first channel 16, lane 3 tests
        // bit 3 and goes to pixel 19.
        if ((message.channelMask >> lane & 1) == 0 || at >= g_cModelPixels)
            continue;
        capture.pixels[at].isWritten = true;
        capture.pixels[at].color = colors[lane];
        // An earlier write may have left unknown components here; the new colour replaces them
        // all.
        capture.pixels[at].unknownColor = 0;
    }
}

SModelResponse CRenderTargetUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    const RENDER_CORE_FAMILY family = thread.Group().Family();
    const uint32_t descriptor = message.descriptor;
    const uint32_t formCode = DESCRIPTOR::RENDER_TARGET_FORM.Of(descriptor);
    // The three-bit form field can also hold 5 to 7, which must be refused before the cast to the
    // enum below.
    if (formCode > static_cast<uint32_t>(SIMD8) || DESCRIPTOR::RENDER_TARGET_CONTROL_RESERVED.Of(descriptor) != 0 ||
        DESCRIPTOR::CATEGORY.Of(descriptor) != 0)
        return Refuse("a render-target write with control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(descriptor)) +
                      " and descriptor " + HexText(descriptor) + ", which the model knows no meaning for");
    const bool hasHalfColors = DESCRIPTOR::HALF_COLORS.Of(descriptor) != 0;
    if (hasHalfColors && family < RENDER_CORE_FAMILY::LOOM_C)
        return Refuse("a render-target write with descriptor bit 30 set, which has no meaning before LoomC");
    if (message.responseLength != 0)
        return Refuse("a render-target write with a response");

    const auto form = static_cast<RENDER_TARGET_FORM>(formCode);
    const bool isDual = form == DUAL_SOURCE_LOW || form == DUAL_SOURCE_HIGH;
    const uint32_t lanes = form == SIMD16 ? 16 : (form == REPLICATED ? 16 : 8);
    // Registers per colour or alpha item: 16-bit components fit sixteen to a register.
    const uint32_t itemRegisters = hasHalfColors ? 1 : lanes / 8;
    CPayloadReader reader(message);

    bool hasSourceAlpha = m_state.hasSourceAlpha;
    uint32_t headerIndex = 0;
    // Without a header the channels of the send are the pixels to write; a header names them as well.
    uint32_t headerPixels = ~0u;
    if (message.hasHeader)
    {
        // The header takes two registers, which moves every later item back by two.
        const uint32_t header = reader.Take(2);
        const uint32_t control = reader.Dword(header, 0);
        headerPixels = reader.Element(header + 1, RENDER_TARGET_HEADER::g_cPixelMaskWord, 2);
        // Overrides the state of the pixel stage, even when the header's bit is clear.
        hasSourceAlpha = RENDER_TARGET_HEADER::HAS_SOURCE_ALPHA.Of(control) != 0;
        headerIndex = reader.Dword(header, RENDER_TARGET_HEADER::g_cIndexDword);
        if (family == RENDER_CORE_FAMILY::LOOM_D && RENDER_TARGET_HEADER::LOOM_D_FIELD.Of(control) != 0)
            return Refuse("a render-target header with bits 6-9 of dword 0 set, whose meaning the model does not know");
    }
    // Has to follow the header, which can change whether source alpha is present.
    if ((form == REPLICATED && (hasSourceAlpha || m_state.hasDepth || m_state.hasStencil || hasHalfColors)) ||
        (isDual && (hasSourceAlpha || hasHalfColors)) || (form == SIMD16 && m_state.hasStencil))
        return Refuse("a render-target write of form " + std::to_string(formCode) +
                      " with items or 16-bit colours that the form has no place for");

    // The order of these Take calls is the payload layout. A SIMD16 write with header, alpha,
    // mask, 32-bit colours and depth has alpha at register 2, mask at 4, colours at 5 to 12 and
    // depth at 13, 15 registers in all.
    const std::optional<uint32_t> alpha = hasSourceAlpha ? std::optional(reader.Take(itemRegisters)) : std::nullopt;
    const std::optional<uint32_t> mask = m_state.hasSampleMask ? std::optional(reader.Take(1)) : std::nullopt;
    const uint32_t colorRegisters = form == REPLICATED ? 1 : 4 * itemRegisters;
    const uint32_t color = reader.Take(colorRegisters);
    const std::optional<uint32_t> secondColor = isDual ? std::optional(reader.Take(colorRegisters)) : std::nullopt;
    const std::optional<uint32_t> depth = m_state.hasDepth ? std::optional(reader.Take(lanes / 8)) : std::nullopt;
    const uint32_t stencil = m_state.hasStencil ? reader.Take(1) : 0;
    // An exact match shows that the descriptor, header and pixel-stage state agree on the items;
    // otherwise values would be read from the wrong registers.
    if (reader.Taken() != message.messageLength)
        return Refuse("a render-target write of form " + std::to_string(formCode) + " takes " + std::to_string(reader.Taken()) +
                      " payload registers, not " + std::to_string(message.messageLength));
    // Items were sized for `lanes` lanes, so a wider send would read into the item that follows.
    if (message.execSize > lanes)
        return Refuse("a render-target write of " + std::to_string(lanes) + " pixels sent at execution size " +
                      std::to_string(message.execSize));

    // The refusals above leave the captures untouched, since an entry is first created here.
    SRenderTargetCapture& capture = CaptureAt(DESCRIPTOR::BINDING_TABLE_INDEX.Of(descriptor));
    ++capture.writes;
    capture.wasLast = DESCRIPTOR::LAST_RENDER_TARGET.Of(descriptor) != 0;
    capture.hasHalfColors = hasHalfColors;
    capture.isDualSource = isDual;
    capture.headerIndex = headerIndex;
    const uint32_t colorSize = hasHalfColors ? 2 : 4;
    // The 16-pixel forms name their slot group; a dual-source form says which eight pixels of it it carries; the 8-pixel
    // form goes where its channels are.
    const uint32_t slotGroup = DESCRIPTOR::UPPER_SLOT_GROUP.Of(descriptor) != 0 ? 16 : 0;
    // DUAL_SOURCE_HIGH in the upper slot group starts at 16 + 8 = 24; SIMD8 with first channel 8
    // covers pixels 8 to 15.
    const uint32_t firstPixel = form == SIMD8 ? message.firstChannel : slotGroup + (form == DUAL_SOURCE_HIGH ? 8 : 0);
    for (uint32_t lane = 0; lane < message.execSize; ++lane)
    {
        // The header's mask has sixteen bits for either slot group, so pixel 27 tests bit 11.
        const uint32_t inHeader = (firstPixel + lane) % RENDER_TARGET_HEADER::g_cPixelMaskBits;
        // A lane must be enabled both in the send and in the header; pixels that are skipped keep
        // what earlier writes left.
        if ((message.channelMask >> lane & 1) == 0 || (headerPixels >> inHeader & 1) == 0 || firstPixel + lane >= g_cModelPixels)
            continue;
        SRenderTargetPixel& pixel = capture.pixels[firstPixel + lane];
        pixel.isWritten = true;
        for (uint32_t component = 0; component < 4; ++component)
        {
            // Each lane reads the same four dwords; 16-bit colours were refused for this form.
            if (form == REPLICATED)
                pixel.color[component] = reader.Dword(color, component);
            else
                pixel.color[component] = reader.Element(color + component * itemRegisters, lane, colorSize);
            if (secondColor)
                pixel.secondColor[component] = reader.Element(*secondColor + component * itemRegisters, lane, colorSize);
        }
        pixel.unknownColor = UnknownComponents(message, color, form == REPLICATED ? ~0u : lane, itemRegisters, colorSize);
        pixel.unknownSecondColor = secondColor ? UnknownComponents(message, *secondColor, lane, itemRegisters, colorSize) : 0;
        // Items that this write lacks keep the pixel's earlier values.
        if (alpha)
            pixel.sourceAlpha = reader.Element(*alpha, lane, colorSize);
        if (mask)
            pixel.sampleMask = reader.Element(*mask, lane, 2);
        if (depth)
            pixel.depth = reader.Dword(*depth, lane);
        if (m_state.hasStencil)
            pixel.stencil = reader.Element(stencil, lane, 1);
    }
    // The colours alone may be unknown: they lie in the payload from `color` to the depth.
    const uint32_t colorsEnd = color + colorRegisters * (isDual ? 2 : 1);
    // Checks the registers on both sides of the colours. In the 15-register layout above these are
    // 0 to 4 and 13 to 14.
    if (message.HasUnknownIn(0, color) || message.HasUnknownIn(colorsEnd, message.messageLength - colorsEnd))
        return Refuse("a render-target write whose header, source alpha, sample mask, depth or stencil holds a value that the "
                      "model does not know");
    return {};
}

} // namespace TARN
