// The standard positions of the samples of a multisampled pixel, relative to the pixel centre in pixel units, for the
// patterns of two, four, eight and sixteen samples. The sample-position queries of every path read them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace TARN
{

struct SSamplePosition
{
    float x;
    float y;
};

inline constexpr std::array<SSamplePosition, 2> g_cTwoSamplePositions = {{{0.25f, 0.25f}, {-0.25f, -0.25f}}};

inline constexpr std::array<SSamplePosition, 4> g_cFourSamplePositions = {
    {{-0.125f, -0.375f}, {0.375f, -0.125f}, {-0.375f, 0.125f}, {0.125f, 0.375f}}};

inline constexpr std::array<SSamplePosition, 8> g_cEightSamplePositions = {{{0.0625f, -0.1875f},
                                                                            {-0.0625f, 0.1875f},
                                                                            {0.3125f, 0.0625f},
                                                                            {-0.1875f, -0.3125f},
                                                                            {-0.3125f, 0.3125f},
                                                                            {-0.4375f, -0.0625f},
                                                                            {0.1875f, 0.4375f},
                                                                            {0.4375f, -0.4375f}}};

inline constexpr std::array<SSamplePosition, 16> g_cSixteenSamplePositions = {{{0.0625f, 0.0625f},
                                                                               {-0.0625f, -0.1875f},
                                                                               {-0.1875f, 0.125f},
                                                                               {0.25f, -0.0625f},
                                                                               {-0.3125f, -0.125f},
                                                                               {0.125f, 0.3125f},
                                                                               {0.3125f, 0.1875f},
                                                                               {0.1875f, -0.3125f},
                                                                               {-0.125f, 0.375f},
                                                                               {0.0f, -0.4375f},
                                                                               {-0.25f, -0.375f},
                                                                               {-0.375f, 0.25f},
                                                                               {-0.5f, 0.0f},
                                                                               {0.4375f, -0.25f},
                                                                               {0.375f, 0.4375f},
                                                                               {-0.4375f, -0.5f}}};

/// The positions of a pattern of `count` samples; empty for a count without a standard pattern.
constexpr std::span<const SSamplePosition> GetSamplePositions(uint32_t count)
{
    switch (count)
    {
    case 2: return g_cTwoSamplePositions;
    case 4: return g_cFourSamplePositions;
    case 8: return g_cEightSamplePositions;
    case 16: return g_cSixteenSamplePositions;
    default: return {};
    }
}

/// Component `component` of a position as a four-component value (x, y, 0, 0).
constexpr float GetSamplePositionComponent(const SSamplePosition& position, uint32_t component)
{
    return component == 0 ? position.x : component == 1 ? position.y : 0.0f;
}

} // namespace TARN
