#include "tests/support/model/messages/sampler_lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace TARN
{

namespace
{

using enum MODEL_SAMPLER_PARAMETER;

/// Channel `channel` of the four texels of the footprint at normalised coordinates of the first level: x the texel at
/// (x0, y0 + 1), y at (x0 + 1, y0 + 1), z at (x0 + 1, y0) and w at (x0, y0), where (x0, y0) is the texel with the smaller
/// coordinates, moved by `offsets`.
std::array<uint32_t, 4> Gather(const SModelTexture& texture, const SSamplerState& state, const float (&at)[3], uint32_t layer,
                               const int32_t (&offsets)[2], uint32_t channel)
{
    const uint32_t width = texture.Width(0), height = texture.Height(0);
    // The footprint's first texel in single precision, as the integer gather's own sequence finds it.
    const auto first = [](float position, uint32_t size, int32_t offset) {
        return TexelBelow(position * static_cast<float>(size) - 0.5f) + offset;
    };
    const int64_t left = first(at[0], width, offsets[0]), top = first(at[1], height, offsets[1]);
    constexpr int64_t corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::array<uint32_t, 4> result = {};
    for (uint32_t corner = 0; corner < 4; ++corner)
    {
        const uint32_t u = Address(left + corners[corner][0], width, state.address);
        const uint32_t v = Address(top + corners[corner][1], height, state.address);
        result[corner] = texture.Texel(0, u, v, texture.isArray ? layer : 0)[channel];
    }
    return result;
}

/// A texel of a cube face, where its coordinates may lie one texel past an edge.
struct SCubeTexel
{
    uint32_t face = 0;
    int64_t x = 0;
    int64_t y = 0;
};

/// What a coordinate becomes on the face past an edge, from the coordinates x and y on the face that the texel leaves.
enum class CUBE_EDGE_COORDINATE : uint8_t
{
    KEPT,
    FIRST,
    LAST,
    X,
    Y,
    LAST_LESS_X, ///< The last texel less x: the edges run the other way.
    LAST_LESS_Y,
};

struct SCubeEdge
{
    uint32_t face = 0;
    CUBE_EDGE_COORDINATE x = CUBE_EDGE_COORDINATE::KEPT;
    CUBE_EDGE_COORDINATE y = CUBE_EDGE_COORDINATE::KEPT;
};

/// Per face, the face past its -x, +x, -y and +y edges and where a texel lands there.
// clang-format off
constexpr SCubeEdge g_cCubeEdges[6][4] = {
    {{4, CUBE_EDGE_COORDINATE::LAST}, {5, CUBE_EDGE_COORDINATE::FIRST},
     {2, CUBE_EDGE_COORDINATE::LAST, CUBE_EDGE_COORDINATE::LAST_LESS_X}, {3, CUBE_EDGE_COORDINATE::LAST, CUBE_EDGE_COORDINATE::X}},
    {{5, CUBE_EDGE_COORDINATE::LAST}, {4, CUBE_EDGE_COORDINATE::FIRST},
     {2, CUBE_EDGE_COORDINATE::FIRST, CUBE_EDGE_COORDINATE::X}, {3, CUBE_EDGE_COORDINATE::FIRST, CUBE_EDGE_COORDINATE::LAST_LESS_X}},
    {{1, CUBE_EDGE_COORDINATE::Y, CUBE_EDGE_COORDINATE::FIRST}, {0, CUBE_EDGE_COORDINATE::LAST_LESS_Y, CUBE_EDGE_COORDINATE::FIRST},
     {5, CUBE_EDGE_COORDINATE::LAST_LESS_X, CUBE_EDGE_COORDINATE::FIRST}, {4, CUBE_EDGE_COORDINATE::KEPT, CUBE_EDGE_COORDINATE::FIRST}},
    {{1, CUBE_EDGE_COORDINATE::LAST_LESS_Y, CUBE_EDGE_COORDINATE::LAST}, {0, CUBE_EDGE_COORDINATE::Y, CUBE_EDGE_COORDINATE::LAST},
     {4, CUBE_EDGE_COORDINATE::KEPT, CUBE_EDGE_COORDINATE::LAST}, {5, CUBE_EDGE_COORDINATE::LAST_LESS_X, CUBE_EDGE_COORDINATE::LAST}},
    {{1, CUBE_EDGE_COORDINATE::LAST}, {0, CUBE_EDGE_COORDINATE::FIRST},
     {2, CUBE_EDGE_COORDINATE::KEPT, CUBE_EDGE_COORDINATE::LAST}, {3, CUBE_EDGE_COORDINATE::KEPT, CUBE_EDGE_COORDINATE::FIRST}},
    {{0, CUBE_EDGE_COORDINATE::LAST}, {1, CUBE_EDGE_COORDINATE::FIRST},
     {2, CUBE_EDGE_COORDINATE::LAST_LESS_X, CUBE_EDGE_COORDINATE::FIRST}, {3, CUBE_EDGE_COORDINATE::LAST_LESS_X, CUBE_EDGE_COORDINATE::LAST}},
};
// clang-format on

/// Texel `texel` of a gather's footprint on a face of `size` texels a side; `isRight` and `isBelow` say whether it lies
/// after the footprint's first texel along x and along y, and so which edges it can pass. Past two edges it stays on its
/// face at the corner; past one it moves to the face beyond that edge.
SCubeTexel CrossCubeEdge(const SCubeTexel& texel, bool isRight, bool isBelow, int64_t size)
{
    using enum CUBE_EDGE_COORDINATE;
    const int64_t last = size - 1;
    const bool isPastX = isRight ? texel.x > last : texel.x < 0;
    const bool isPastY = isBelow ? texel.y > last : texel.y < 0;
    if (isPastX && isPastY)
        return {texel.face, isRight ? last : 0, isBelow ? last : 0};
    if (!isPastX && !isPastY)
        return texel;
    const uint32_t edge = isPastX ? (isRight ? 1 : 0) : (isBelow ? 3 : 2);
    const SCubeEdge& beyond = g_cCubeEdges[texel.face][edge];
    const auto place = [&](CUBE_EDGE_COORDINATE rule, int64_t kept) -> int64_t {
        switch (rule)
        {
        case KEPT: return kept;
        case FIRST: return 0;
        case LAST: return last;
        case X: return texel.x;
        case Y: return texel.y;
        case LAST_LESS_X: return last - texel.x;
        case LAST_LESS_Y: return last - texel.y;
        }
        return kept;
    };
    return {beyond.face, place(beyond.x, texel.x), place(beyond.y, texel.y)};
}

/// Channel `channel` of the four texels of a gather's footprint on cube `cube`, in the order of `Gather`.
std::array<uint32_t, 4> GatherCube(const SModelTexture& texture, const SCubePlace& place, uint32_t cube, uint32_t channel)
{
    const uint32_t size = texture.Width(0);
    const auto first = [&](float position) { return TexelBelow(position * static_cast<float>(size) - 0.5f); };
    const int64_t left = first(place.at[0]), top = first(place.at[1]);
    constexpr int64_t corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::array<uint32_t, 4> result = {};
    for (uint32_t corner = 0; corner < 4; ++corner)
    {
        const SCubeTexel texel = CrossCubeEdge({place.face, left + corners[corner][0], top + corners[corner][1]},
                                               corners[corner][0] == 1, corners[corner][1] == 1, size);
        result[corner] =
            texture.Texel(0, static_cast<uint32_t>(texel.x), static_cast<uint32_t>(texel.y), 6 * cube + texel.face)[channel];
    }
    return result;
}

} // namespace

std::string SSamplerLanes::AnswerGather(uint32_t lane)
{
    if ((texture->depth != 1 && !texture->isArray) || texture->isOneDimensional)
        return "a gather from a texture that is not two-dimensional";
    if (texture->isCube)
    {
        const std::optional<SCubePlace> place = PlaceOf(lane);
        if (!place)
            return cubeRefusal;
        if (offsets[0] != 0 || offsets[1] != 0 || Parameter(OFFSET_U, lane) != 0 || Parameter(OFFSET_V, lane) != 0)
            return "a gather from a cube texture with texel offsets, which have no meaning that the model knows";
        std::array<uint32_t, 4> corners = GatherCube(*texture, *place, CubeOf(lane), gatherChannel);
        // A direction at an edge between faces whose footprint is another on one of them, in other texels or in another
        // order, leaves the answer unknown.
        for (const SCubePlace& other : OtherPlacesOf(lane, *place))
        {
            if (GatherCube(*texture, other, CubeOf(lane), gatherChannel) != corners)
            {
                AnswerUnknown(lane);
                return {};
            }
        }
        if (compared)
        {
            for (uint32_t& corner : corners)
                corner = PassBits(Passes(state->comparison, Reference(lane), std::bit_cast<float>(corner)));
        }
        Answer(lane, corners);
        return {};
    }
    const float at[3] = {std::bit_cast<float>(Parameter(U, lane)), std::bit_cast<float>(Parameter(V, lane)), 0.0f};
    uint32_t layer = 0;
    if (texture->isArray)
        layer = NearestLayer(std::bit_cast<float>(Parameter(R, lane)), texture->depth);
    // The lane's own offsets add to those of the header.
    const auto own = [&](MODEL_SAMPLER_PARAMETER which) { return static_cast<int32_t>(Parameter(which, lane) << 26) >> 26; };
    const int32_t moved[2] = {offsets[0] + own(OFFSET_U), offsets[1] + own(OFFSET_V)};
    std::array<uint32_t, 4> corners = Gather(*texture, *state, at, layer, moved, gatherChannel);
    if (compared)
    {
        for (uint32_t& corner : corners)
            corner = PassBits(Passes(state->comparison, Reference(lane), std::bit_cast<float>(corner)));
    }
    Answer(lane, corners);
    return {};
}

} // namespace TARN
