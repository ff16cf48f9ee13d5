// Where the samples of a pixel lie in the standard multisample patterns, in sixteenths of a pixel from its centre.
#pragma once

#include <cstdint>
#include <span>

namespace TARN
{

// Signed nibbles, lowest first. The pattern of n samples starts at nibble n.
inline constexpr uint32_t g_cSamplePositionsX[] = {0x2A6EC400, 0x739BD5F1, 0x352B4DF1, 0x9678AC0E};
inline constexpr uint32_t g_cSamplePositionsY[] = {0x62EAC400, 0x97F5B13D, 0xB35EF2D1, 0x87C04A96};

constexpr int8_t GetSamplePosition(std::span<const uint32_t, 4> positions, uint32_t sampleCount, uint32_t sample)
{
    const uint32_t index = sampleCount + sample;
    const auto nibble = static_cast<int32_t>(positions[index / 8] >> (4 * (index % 8)) & 0xF);
    return static_cast<int8_t>(nibble < 8 ? nibble : nibble - 16);
}

} // namespace TARN
