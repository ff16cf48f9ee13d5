/*
 * Does the arithmetic of texture sampling in software, without state of its own. Filter scales
 * normalised coordinates to texels, finds the footprint with TexelBelow, brings each texel into
 * range with Address, applies the comparison if there is one, and blends. For cubes, PlaceOnCube
 * chooses the major axis and PlaceOnFace projects onto that face, while MajorAxes reports ties,
 * where a direction belongs to several faces.
 */
#include "tests/support/model/messages/sampler_lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace TARN
{

// The reference is the left operand: LESS passes for reference 0.3 and texel 0.5. If either is
// NaN, just NOT_EQUAL and ALWAYS pass.
bool Passes(SAMPLER_COMPARISON comparison, float reference, float texel)
{
    using enum SAMPLER_COMPARISON;
    switch (comparison)
    {
    case NEVER: return false;
    case LESS: return reference < texel;
    case EQUAL: return reference == texel;
    case LESS_EQUAL: return reference <= texel;
    case GREATER: return reference > texel;
    case NOT_EQUAL: return reference != texel;
    case GREATER_EQUAL: return reference >= texel;
    case ALWAYS: return true;
    }
    return false;
}

uint32_t PassBits(bool passes)
{
    return std::bit_cast<uint32_t>(passes ? 1.0f : 0.0f);
}

int64_t TexelBelow(double position)
{
    constexpr double g_cFarthestTexel = 1e9;
    // Clamping does not remove a NaN, and converting one to an integer is undefined.
    if (std::isnan(position))
        return 0;
    // The clamp keeps infinities and huge positions within the integer's range. Floor, unlike a
    // plain cast, takes -0.25 to -1.
    return static_cast<int64_t>(std::floor(std::clamp(position, -g_cFarthestTexel, g_cFarthestTexel)));
}

float NearestWhole(float value)
{
    // Halves go up: 2.5 becomes 3 and -0.5 becomes 0, where std::round would give -1.
    return std::floor(value + 0.5f);
}

uint32_t NearestLayer(float coordinate, uint32_t count)
{
    const float nearest = NearestWhole(coordinate);
    // Clamps before the cast, as a negative float has no unsigned value. With six layers, 7.2
    // gives 5 and -3 gives 0. `count` must be at least 1.
    return std::isnan(nearest) ? 0 : static_cast<uint32_t>(std::clamp(nearest, 0.0f, static_cast<float>(count - 1)));
}

uint32_t Address(int64_t at, uint32_t size, TEXTURE_ADDRESS mode)
{
    const auto extent = static_cast<int64_t>(size);
    // The remainder keeps the sign of `at`, hence the second step: for extent 8, -1 becomes (-1 +
    // 8) % 8 = 7. Every other mode clamps to the edge.
    if (mode == TEXTURE_ADDRESS::WRAP)
        return static_cast<uint32_t>((at % extent + extent) % extent);
    return static_cast<uint32_t>(std::clamp<int64_t>(at, 0, extent - 1));
}

std::array<uint32_t, 4> Filter(const SModelTexture& texture, const SSamplerState& state, uint32_t level, const float (&at)[3],
                               uint32_t layer, const int32_t (&offsets)[3], std::optional<float> reference)
{
    // An array counts as one texel deep, so layers are never blended; `layer` selects the slice
    // instead.
    const uint32_t sizes[3] = {texture.Width(level), texture.Height(level), texture.isArray ? 1 : texture.Depth(level)};
    // Per axis the texels that take part and their weights: one for point filtering, two for linear.
    int64_t first[3] = {};
    double weight[3] = {};
    uint32_t taps[3] = {};
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        const double position = static_cast<double>(at[axis]) * sizes[axis];
        if (state.filter == TEXTURE_FILTER::POINT)
        {
            first[axis] = TexelBelow(position) + offsets[axis];
            taps[axis] = 1;
        }
        else
        {
            // Texel centres lie at halves. Position 3.25 gives centre 2.75, so texel 2 weighs 0.25
            // and texel 3 weighs 0.75.
            const double centre = position - 0.5;
            first[axis] = TexelBelow(centre) + offsets[axis];
            weight[axis] = centre - std::floor(centre);
            // On an axis of one texel both taps would address that same texel, so one with full
            // weight is enough.
            taps[axis] = sizes[axis] > 1 ? 2 : 1;
        }
    }
    double sum[4] = {};
    for (uint32_t w = 0; w < taps[2]; ++w)
    {
        for (uint32_t v = 0; v < taps[1]; ++v)
        {
            for (uint32_t u = 0; u < taps[0]; ++u)
            {
                const uint32_t taken[3] = {u, v, w};
                double share = 1.0;
                uint32_t texel[3] = {};
                for (uint32_t axis = 0; axis < 3; ++axis)
                {
                    if (taps[axis] == 2)
                        share *= taken[axis] == 0 ? 1.0 - weight[axis] : weight[axis];
                    texel[axis] = Address(first[axis] + taken[axis], sizes[axis], state.address);
                }
                std::array<uint32_t, 4> value = texture.Texel(level, texel[0], texel[1], texture.isArray ? layer : texel[2]);
                // Compares before blending, so the result is the weighted share of passing texels:
                // if just the one weighing 0.75 passes, 0.75.
                if (reference)
                    value[0] = PassBits(Passes(state.comparison, *reference, std::bit_cast<float>(value[0])));
                for (uint32_t channel = 0; channel < 4; ++channel)
                    sum[channel] += share * std::bit_cast<float>(value[channel]);
            }
        }
    }
    std::array<uint32_t, 4> result;
    for (uint32_t channel = 0; channel < 4; ++channel)
        result[channel] = std::bit_cast<uint32_t>(static_cast<float>(sum[channel]));
    return result;
}

uint32_t MajorAxes(float x, float y, float z)
{
    const float magnitudes[3] = {std::fabs(x), std::fabs(y), std::fabs(z)};
    const float largest = std::max({magnitudes[0], magnitudes[1], magnitudes[2]});
    uint32_t axes = 0;
    // Exact equality is reliable, since `largest` is a copy of one of the magnitudes. (1, -1, 0.5)
    // sets bits 0 and 1.
    for (uint32_t axis = 0; axis < 3; ++axis)
        axes |= magnitudes[axis] == largest ? 1u << axis : 0u;
    return axes;
}

// The caller names the axis, so a tied direction can be placed on each of its faces in turn.
std::optional<SCubePlace> PlaceOnFace(float x, float y, float z, uint32_t axis)
{
    const float direction[3] = {x, y, z};
    const float major = direction[axis];
    const uint32_t face = 2 * axis + (major < 0.0f ? 1 : 0);
    const float scale = 1.0f / std::fabs(major);
    // Dividing by the major component brings the others to -0.5..0.5. (2, 1, -1) on axis 0 gives
    // face 0 at (0.75, 0.25).
    const float half[3] = {x * scale * 0.5f, y * scale * 0.5f, z * scale * 0.5f};
    // The face's axes, in the face order +x, -x, +y, -y, +z, -z.
    const float axes[6][2] = {{-half[2], -half[1]}, {half[2], -half[1]}, {half[0], half[2]},
                              {half[0], -half[2]},  {half[0], -half[1]}, {-half[0], -half[1]}};
    const SCubePlace place{.face = face, .at = {axes[face][0] + 0.5f, axes[face][1] + 0.5f}};
    // A zero direction yields NaN here, as zero times infinity, and has no place.
    if (!std::isfinite(place.at[0]) || !std::isfinite(place.at[1]))
        return std::nullopt;
    return place;
}

std::optional<SCubePlace> PlaceOnCube(float x, float y, float z)
{
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    constexpr uint32_t g_cX = 0, g_cY = 1, g_cZ = 2;
    // Ties go to z, then y, then x: (1, 1, 0) lands on a y face.
    return PlaceOnFace(x, y, z, az >= ay && az >= ax ? g_cZ : ay >= ax ? g_cY : g_cX);
}

} // namespace TARN
