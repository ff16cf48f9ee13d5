#include "ir/kinds/pixel/render_target_write_forms.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RT_WRITE_FORM;

/// Consecutive opcodes, whose distance from the first has a bit for each optional item.
struct SOpcodeGroup
{
    IR_OPCODE first;
    RT_WRITE_FORM form;
    bool hasColor;
    bool hasStencil;
    uint8_t alphaBit, depthBit, maskBit;

    constexpr uint32_t Size() const { return (alphaBit | depthBit | maskBit) + 1u; }
};

// clang-format off
constexpr SOpcodeGroup g_cGroups[] = {
    // first                      form        colour stencil alpha depth mask
    {RT_WRITE_SIMD16,             SIMD16,     true,  false,  1,    2,    4},
    {RT_WRITE_REPLICATED,         REPLICATED, true,  false,  0,    0,    1},
    {RT_WRITE_DUAL_LOW,           DUAL_LOW,   true,  false,  0,    1,    2},
    {RT_WRITE_DUAL_HIGH,          DUAL_HIGH,  true,  false,  0,    1,    2},
    {RT_WRITE_SIMD8,              SIMD8,      true,  false,  1,    2,    4},
    {RT_WRITE_DUAL_LOW_STENCIL,   DUAL_LOW,   true,  true,   0,    1,    2},
    {RT_WRITE_DUAL_HIGH_STENCIL,  DUAL_HIGH,  true,  true,   0,    1,    2},
    {RT_WRITE_SIMD8_STENCIL,      SIMD8,      true,  true,   1,    2,    4},
    {RT_WRITE_REPLICATED_DIRECT,  REPLICATED, true,  false,  0,    0,    0},
    {RT_WRITE_NOCOLOR16,          SIMD16,     false, false,  1,    2,    4},
    {RT_WRITE_NOCOLOR_REPLICATED, REPLICATED, false, false,  0,    0,    1},
    {RT_WRITE_NOCOLOR8,           SIMD8,      false, false,  1,    2,    4},
    {RT_WRITE_NOCOLOR8_STENCIL,   SIMD8,      false, true,   1,    2,    4},
};
// clang-format on

constexpr SRenderTargetWriteContents ContentsOf(const SOpcodeGroup& group, uint32_t member)
{
    return {.form = group.form,
            .hasSourceAlpha = (member & group.alphaBit) != 0,
            .hasSampleMask = (member & group.maskBit) != 0,
            .hasColor = group.hasColor,
            .hasDepth = (member & group.depthBit) != 0,
            .hasStencil = group.hasStencil};
}

} // namespace

std::optional<SRenderTargetWriteContents> GetRenderTargetWriteContents(IR_OPCODE opcode)
{
    for (const SOpcodeGroup& group : g_cGroups)
    {
        const uint32_t member = static_cast<uint32_t>(opcode) - static_cast<uint32_t>(group.first);
        if (member < group.Size())
            return ContentsOf(group, member);
    }
    return {};
}

std::optional<IR_OPCODE> FindRenderTargetWriteOpcode(const SRenderTargetWriteContents& contents)
{
    for (const SOpcodeGroup& group : g_cGroups)
    {
        const uint32_t member = contents.hasSourceAlpha * group.alphaBit | contents.hasDepth * group.depthBit |
                                contents.hasSampleMask * group.maskBit;
        if (ContentsOf(group, member) == contents)
            return static_cast<IR_OPCODE>(static_cast<uint32_t>(group.first) + member);
    }
    return {};
}

} // namespace TARN
