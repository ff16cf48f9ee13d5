// The render-target writes of the model: each write's values captured per render target and pixel.
//
// What a write carries besides its colours (source-0 alpha, a sample mask, depth, stencil) is state of the pixel stage,
// not of the descriptor: the test says it in SPixelOutputState; with a header the header says whether alpha comes first.
#pragma once

#include "tests/support/model/messages/message_units.h"

#include <array>

namespace TARN
{

namespace DESCRIPTOR
{
inline constexpr SDescriptorField RENDER_TARGET_FORM = {8, 3};
inline constexpr SDescriptorField UPPER_SLOT_GROUP = {11, 1};
inline constexpr SDescriptorField LAST_RENDER_TARGET = {12, 1};
inline constexpr SDescriptorField RENDER_TARGET_CONTROL_RESERVED = {13, 1};
inline constexpr SDescriptorField HALF_COLORS = {30, 1}; ///< LoomC on: 16-bit colour components.
} // namespace DESCRIPTOR

/// The layouts of a render-target write's payload.
enum class RENDER_TARGET_FORM : uint8_t
{
    SIMD16 = 0,
    REPLICATED = 1, ///< One colour for every pixel.
    DUAL_SOURCE_LOW = 2,
    DUAL_SOURCE_HIGH = 3,
    SIMD8 = 4,
};

/// The message type of a render-target write on the render port.
inline constexpr uint32_t g_cRenderTargetWriteType = 12;

namespace RENDER_TARGET_HEADER
{
/// Dword 0 of the first header register.
inline constexpr SDescriptorField HAS_SOURCE_ALPHA = {11, 1};
/// LoomD: a field that the kernel fills from a source; no meaning of it is known.
inline constexpr SDescriptorField LOOM_D_FIELD = {6, 4};
inline constexpr uint32_t g_cIndexDword = 2; ///< Dword 2: the render-target index.
/// Word 14 of the second header register: the pixels to write, one bit for each pixel of the sixteen, as in the payload.
inline constexpr uint32_t g_cPixelMaskWord = 14;
inline constexpr uint32_t g_cPixelMaskBits = 16;
} // namespace RENDER_TARGET_HEADER

/// The optional items of a write, in payload order after the header: alpha, mask, colours, depth, stencil.
struct SPixelOutputState
{
    bool hasSourceAlpha = false; ///< Without a header; a header says it itself.
    bool hasSampleMask = false;
    bool hasDepth = false;
    bool hasStencil = false; ///< The 8-channel and dual-source forms only.
};

/// What the writes left for one pixel. Colours are the 32-bit channel values, or the 16-bit ones in the low half.
struct SRenderTargetPixel
{
    bool isWritten = false;
    std::array<uint32_t, 4> color = {};
    std::array<uint32_t, 4> secondColor = {}; ///< Of a dual-source write.
    /// The components of `color` and `secondColor` whose value the model does not know, bit c for component c.
    uint8_t unknownColor = 0;
    uint8_t unknownSecondColor = 0;
    uint32_t sourceAlpha = 0;
    uint32_t sampleMask = 0;
    uint32_t depth = 0;
    uint32_t stencil = 0;
};

inline constexpr uint32_t g_cModelPixels = 32;

struct SRenderTargetCapture
{
    uint32_t writes = 0;
    bool wasLast = false; ///< The last write said it was the last to this render target.
    bool hasHalfColors = false;
    bool isDualSource = false;
    uint32_t headerIndex = 0; ///< The render-target index of the last header, or 0.
    std::array<SRenderTargetPixel, g_cModelPixels> pixels = {};
};

class CRenderTargetUnit final : public IMessageUnit
{
public:
    explicit CRenderTargetUnit(SPixelOutputState state = {}) : m_state(state) {}

    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;
    bool TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;

    /// A write of the colours that a sampler sends straight to the render target at `index`: four channels a pixel, for the
    /// enabled lanes of the message, each at the pixel of its channel.
    void CaptureForwarded(uint32_t index, const SModelMessage& message, std::span<const std::array<uint32_t, 4>> colors);

    /// The writes to binding-table index `index`; nothing when there were none.
    const SRenderTargetCapture* Capture(uint32_t index) const;
    /// Every render target written, by binding-table index.
    std::span<const std::pair<uint32_t, SRenderTargetCapture>> Captures() const { return m_captures; }

private:
    SRenderTargetCapture& CaptureAt(uint32_t index);

    SPixelOutputState m_state;
    std::vector<std::pair<uint32_t, SRenderTargetCapture>> m_captures;
};

} // namespace TARN
