/*
 * Translates between a render-target write opcode and the description of what it carries, in both
 * directions, from one constant table. Each table row joins a list of opcodes to the properties
 * they share, and an opcode's position in its list encodes the optional items.
 * GetRenderTargetWriteContents searches the lists and decodes the position;
 * FindRenderTargetWriteOpcode computes the position and checks it by decoding it again. The order
 * inside each list and the order of the rows therefore both carry meaning.
 */
#include "ir/kinds/pixel/render_target_write_forms.h"

#include <algorithm>
#include <span>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RT_WRITE_FORM;

/// Opcodes that differ only in their optional items; the position of each has a bit for each item that it carries.
struct SOpcodeGroup
{
    std::span<const IR_OPCODE> members;
    RT_WRITE_FORM form;
    bool hasColor;
    bool hasStencil;
    // Zero marks an item that no member of the group carries.
    uint8_t alphaBit, depthBit, maskBit;

    // With bits 1, 2 and 4 the highest position is 7, so eight members are needed; with all bits
    // zero there is one. This checks the count, not the order, so a swapped pair of opcodes would
    // still pass.
    constexpr bool IsComplete() const { return members.size() == (alphaBit | depthBit | maskBit) + 1u; }
};

// clang-format off
constexpr IR_OPCODE g_cSimd16[] = {
    RT_WRITE_SIMD16, RT_WRITE_SIMD16_ALPHA, RT_WRITE_SIMD16_DEPTH, RT_WRITE_SIMD16_ALPHA_DEPTH, RT_WRITE_SIMD16_MASK,
    RT_WRITE_SIMD16_ALPHA_MASK, RT_WRITE_SIMD16_DEPTH_MASK, RT_WRITE_SIMD16_ALPHA_DEPTH_MASK
};
constexpr IR_OPCODE g_cReplicated[] = {RT_WRITE_REPLICATED, RT_WRITE_REPLICATED_MASK};
constexpr IR_OPCODE g_cDualLow[] = {
    RT_WRITE_DUAL_LOW, RT_WRITE_DUAL_LOW_DEPTH, RT_WRITE_DUAL_LOW_MASK, RT_WRITE_DUAL_LOW_DEPTH_MASK
};
constexpr IR_OPCODE g_cDualHigh[] = {
    RT_WRITE_DUAL_HIGH, RT_WRITE_DUAL_HIGH_DEPTH, RT_WRITE_DUAL_HIGH_MASK, RT_WRITE_DUAL_HIGH_DEPTH_MASK
};
constexpr IR_OPCODE g_cSimd8[] = {
    RT_WRITE_SIMD8, RT_WRITE_SIMD8_ALPHA, RT_WRITE_SIMD8_DEPTH, RT_WRITE_SIMD8_ALPHA_DEPTH, RT_WRITE_SIMD8_MASK,
    RT_WRITE_SIMD8_ALPHA_MASK, RT_WRITE_SIMD8_DEPTH_MASK, RT_WRITE_SIMD8_ALPHA_DEPTH_MASK
};
constexpr IR_OPCODE g_cDualLowStencil[] = {
    RT_WRITE_DUAL_LOW_STENCIL, RT_WRITE_DUAL_LOW_DEPTH_STENCIL, RT_WRITE_DUAL_LOW_MASK_STENCIL,
    RT_WRITE_DUAL_LOW_DEPTH_MASK_STENCIL
};
constexpr IR_OPCODE g_cDualHighStencil[] = {
    RT_WRITE_DUAL_HIGH_STENCIL, RT_WRITE_DUAL_HIGH_DEPTH_STENCIL, RT_WRITE_DUAL_HIGH_MASK_STENCIL,
    RT_WRITE_DUAL_HIGH_DEPTH_MASK_STENCIL
};
// RT_WRITE_SIMD8_DEPTH_MASK_STENCIL stands at position 6, which is depth 2 plus mask 4. The
// stencil has no bit, as the whole group carries it.
constexpr IR_OPCODE g_cSimd8Stencil[] = {
    RT_WRITE_SIMD8_STENCIL, RT_WRITE_SIMD8_ALPHA_STENCIL, RT_WRITE_SIMD8_DEPTH_STENCIL, RT_WRITE_SIMD8_ALPHA_DEPTH_STENCIL,
    RT_WRITE_SIMD8_MASK_STENCIL, RT_WRITE_SIMD8_ALPHA_MASK_STENCIL, RT_WRITE_SIMD8_DEPTH_MASK_STENCIL,
    RT_WRITE_SIMD8_ALPHA_DEPTH_MASK_STENCIL
};
constexpr IR_OPCODE g_cReplicatedDirect[] = {RT_WRITE_REPLICATED_DIRECT};
constexpr IR_OPCODE g_cNocolor16[] = {
    RT_WRITE_NOCOLOR16, RT_WRITE_NOCOLOR16_ALPHA, RT_WRITE_NOCOLOR16_DEPTH, RT_WRITE_NOCOLOR16_ALPHA_DEPTH,
    RT_WRITE_NOCOLOR16_MASK, RT_WRITE_NOCOLOR16_ALPHA_MASK, RT_WRITE_NOCOLOR16_DEPTH_MASK, RT_WRITE_NOCOLOR16_ALPHA_DEPTH_MASK
};
constexpr IR_OPCODE g_cNocolorReplicated[] = {RT_WRITE_NOCOLOR_REPLICATED, RT_WRITE_NOCOLOR_REPLICATED_MASK};
constexpr IR_OPCODE g_cNocolor8[] = {
    RT_WRITE_NOCOLOR8, RT_WRITE_NOCOLOR8_ALPHA, RT_WRITE_NOCOLOR8_DEPTH, RT_WRITE_NOCOLOR8_ALPHA_DEPTH, RT_WRITE_NOCOLOR8_MASK,
    RT_WRITE_NOCOLOR8_ALPHA_MASK, RT_WRITE_NOCOLOR8_DEPTH_MASK, RT_WRITE_NOCOLOR8_ALPHA_DEPTH_MASK
};
constexpr IR_OPCODE g_cNocolor8Stencil[] = {
    RT_WRITE_NOCOLOR8_STENCIL, RT_WRITE_NOCOLOR8_ALPHA_STENCIL, RT_WRITE_NOCOLOR8_DEPTH_STENCIL,
    RT_WRITE_NOCOLOR8_ALPHA_DEPTH_STENCIL, RT_WRITE_NOCOLOR8_MASK_STENCIL, RT_WRITE_NOCOLOR8_ALPHA_MASK_STENCIL,
    RT_WRITE_NOCOLOR8_DEPTH_MASK_STENCIL, RT_WRITE_NOCOLOR8_ALPHA_DEPTH_MASK_STENCIL
};

// Both lookups take the first match. RT_WRITE_REPLICATED and RT_WRITE_REPLICATED_DIRECT decode to
// equal contents, so the row of the former must stay ahead for FindRenderTargetWriteOpcode to
// prefer it. No SIMD16 row has a stencil, so a request for that pair finds nothing.
constexpr SOpcodeGroup g_cGroups[] = {
    // members                     form        colour stencil alpha depth mask
    {g_cSimd16,                     SIMD16,     true,  false,  1,    2,    4},
    {g_cReplicated,                 REPLICATED, true,  false,  0,    0,    1},
    {g_cDualLow,                    DUAL_LOW,   true,  false,  0,    1,    2},
    {g_cDualHigh,                   DUAL_HIGH,  true,  false,  0,    1,    2},
    {g_cSimd8,                      SIMD8,      true,  false,  1,    2,    4},
    {g_cDualLowStencil,             DUAL_LOW,   true,  true,   0,    1,    2},
    {g_cDualHighStencil,            DUAL_HIGH,  true,  true,   0,    1,    2},
    {g_cSimd8Stencil,               SIMD8,      true,  true,   1,    2,    4},
    {g_cReplicatedDirect,           REPLICATED, true,  false,  0,    0,    0},
    {g_cNocolor16,                  SIMD16,     false, false,  1,    2,    4},
    {g_cNocolorReplicated,          REPLICATED, false, false,  0,    0,    1},
    {g_cNocolor8,                   SIMD8,      false, false,  1,    2,    4},
    {g_cNocolor8Stencil,            SIMD8,      false, true,   1,    2,    4},
};
// clang-format on
static_assert(std::ranges::all_of(g_cGroups, &SOpcodeGroup::IsComplete));

// An item whose bit is zero comes out as absent for whatever position is passed.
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
        if (const auto member = std::ranges::find(group.members, opcode); member != group.members.end())
            return ContentsOf(group, static_cast<uint32_t>(member - group.members.begin()));
    }
    return {};
}

std::optional<IR_OPCODE> FindRenderTargetWriteOpcode(const SRenderTargetWriteContents& contents)
{
    for (const SOpcodeGroup& group : g_cGroups)
    {
        // An item without a bit in the group vanishes from the position, so the decoded contents
        // must be compared as well. Source alpha and depth in a DUAL_LOW write give 0 | 1 = 1, the
        // position of RT_WRITE_DUAL_LOW_DEPTH; that decodes without alpha, so the row is rejected.
        // The comparison also rules out rows whose form, colour or stencil differ.
        const uint32_t member = contents.hasSourceAlpha * group.alphaBit | contents.hasDepth * group.depthBit |
                                contents.hasSampleMask * group.maskBit;
        if (member < group.members.size() && ContentsOf(group, member) == contents)
            return group.members[member];
    }
    return {};
}

} // namespace TARN
