// The five words that a Direct3D client hands a pixel shader with its pipeline state.
#pragma once

#include <cstdint>

namespace TARN
{

/// Copied whole from the client, for the translators and the pixel message insertion pass. After the flags come the
/// parameters of the pass's two lane-byte update messages: both comparisons, then both inversions.
struct SClientPixelBlock
{
    uint32_t flags = 0;
    /// A `LANE_BYTE_COMPARISON` of each message.
    uint32_t firstComparison = 0;
    uint32_t secondComparison = 0;
    /// Non-zero where the message inverts its comparison.
    uint32_t firstInversion = 0;
    uint32_t secondInversion = 0;

    /// The client asks to be told whether the shader discards.
    bool AsksAboutDiscards() const { return (flags & 0x1) != 0; }
    /// The pixel message insertion pass runs.
    bool RequestsPixelMessages() const { return (flags & 0x2) != 0; }
    /// The two messages compare alike, so that the pass needs no branch between them.
    bool HasEqualMessages() const { return firstComparison == secondComparison && firstInversion == secondInversion; }
    bool operator==(const SClientPixelBlock&) const = default;
};

} // namespace TARN
