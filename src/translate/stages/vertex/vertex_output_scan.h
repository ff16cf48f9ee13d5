// What the vertex layers of both paths find among the declared outputs: the registers and channels that the vertex header
// and the clip distances are built from.
#pragma once

#include <cstdint>

namespace TARN
{

/// A register and one of its channels.
struct SRegisterChannel
{
    uint32_t number = 0;
    uint32_t channel = 0;

    bool operator==(const SRegisterChannel&) const = default;
};

/// What the output scan finds among the declared outputs.
struct SVertexOutputScan
{
    static constexpr uint32_t g_cNone = 0xFFFFFFFF;

    /// A register whose four channels are the position, under the full mask.
    uint32_t positionRegister = g_cNone;
    /// The channel of each of these usages; which one when several carry it is each path's own rule.
    SRegisterChannel pointSize = {g_cNone, g_cNone};
    bool hasRenderTargetArrayIndex = false;
    SRegisterChannel renderTargetArrayIndex = {};
    bool hasViewportArrayIndex = false;
    SRegisterChannel viewportArrayIndex = {};
};

} // namespace TARN
