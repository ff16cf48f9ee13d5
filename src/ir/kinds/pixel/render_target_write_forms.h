// What each render-target write opcode carries, and which message it is.
#pragma once

#include "ir/opcode.h"

#include <cstdint>
#include <optional>

namespace TARN
{

/// The low bits of the message control.
enum class RT_WRITE_FORM : uint8_t
{
    SIMD16 = 0,
    REPLICATED = 1, ///< one colour for sixteen pixels
    DUAL_LOW = 2,   ///< two colours for the first eight pixels
    DUAL_HIGH = 3,
    SIMD8 = 4,
};

/// The members are in the order of the sources and of the payload.
struct SRenderTargetWriteContents
{
    RT_WRITE_FORM form = RT_WRITE_FORM::SIMD16;
    bool hasSourceAlpha = false;
    bool hasSampleMask = false;
    bool hasColor = false; ///< without it the colour's registers are sent all the same, unless it is replicated
    bool hasDepth = false;
    bool hasStencil = false;

    constexpr bool IsReplicated() const { return form == RT_WRITE_FORM::REPLICATED; }
    constexpr bool IsDualSource() const { return form == RT_WRITE_FORM::DUAL_LOW || form == RT_WRITE_FORM::DUAL_HIGH; }
    constexpr uint32_t ColorComponents() const { return IsReplicated() ? 1 : IsDualSource() ? 8 : 4; }
    constexpr uint32_t FirstColorSource() const { return hasSourceAlpha + hasSampleMask; }
    constexpr uint32_t SourceCount() const
    {
        return FirstColorSource() + (hasColor ? ColorComponents() : 0) + hasDepth + hasStencil;
    }

    friend constexpr bool operator==(const SRenderTargetWriteContents&, const SRenderTargetWriteContents&) = default;
};

/// Nothing for an opcode of another kind.
std::optional<SRenderTargetWriteContents> GetRenderTargetWriteContents(IR_OPCODE opcode);
/// The opcode that carries exactly this, if there is one. Never RT_WRITE_REPLICATED_DIRECT.
std::optional<IR_OPCODE> FindRenderTargetWriteOpcode(const SRenderTargetWriteContents& contents);

} // namespace TARN
