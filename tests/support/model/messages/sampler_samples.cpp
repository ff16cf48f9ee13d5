#include "tests/support/model/messages/sampler_lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace TARN
{

namespace
{

/// Whether every texel that a sample of level `level` filters at `place` lies on the face.
bool IsWithinFace(const SModelTexture& texture, const SSamplerState& state, uint32_t level, const SCubePlace& place,
                  const int32_t (&offsets)[3])
{
    const uint32_t size = texture.Width(level);
    for (uint32_t axis = 0; axis < 2; ++axis)
    {
        const double position = static_cast<double>(place.at[axis]) * size;
        const bool isPoint = state.filter == TEXTURE_FILTER::POINT;
        const int64_t first = TexelBelow(isPoint ? position : position - 0.5) + offsets[axis];
        const int64_t last = first + (isPoint || size == 1 ? 0 : 1);
        if (first < 0 || last >= static_cast<int64_t>(size))
            return false;
    }
    return true;
}

/// The two levels that a sample asking for `level` reads and the weight of the second, around the level that it holds
/// (`HeldLevel`). Point filtering between levels takes the nearest level alone, halves upwards.
struct SSampledLevels
{
    uint32_t lower = 0;
    uint32_t upper = 0;
    float fraction = 0; ///< Of the upper level; 0 where the lower one alone is read.
};

/// The level that a sample asking for `level` takes before it picks levels to read: the state's bias added, the sum held
/// within the least and greatest level (NaN takes the least) and then within the texture's levels. `leastLevel` raises the
/// state's least level, as a message's level clamp does.
float HeldLevel(const SSamplerState& state, float level, uint32_t lastLevel, float leastLevel = 0)
{
    if (!state.usesLevels)
        return 0;
    const float biased = level + state.lodBias;
    const float lowest = std::max(state.minLod, leastLevel);
    const float clamped = std::isnan(biased) ? lowest : std::clamp(biased, lowest, std::max(lowest, state.maxLod));
    return std::clamp(clamped, 0.0f, static_cast<float>(lastLevel));
}

SSampledLevels SampledLevels(const SSamplerState& state, float level, uint32_t lastLevel)
{
    if (!state.usesLevels)
        return {};
    const float clamped = HeldLevel(state, level, lastLevel);
    if (state.mipFilter == TEXTURE_FILTER::POINT)
    {
        const auto nearest = static_cast<uint32_t>(NearestWhole(clamped));
        return {.lower = std::min(nearest, lastLevel), .upper = std::min(nearest, lastLevel)};
    }
    const auto lower = static_cast<uint32_t>(std::floor(clamped));
    const uint32_t upper = std::min(lower + 1, lastLevel);
    const float fraction = upper == lower ? 0.0f : clamped - std::floor(clamped);
    return {.lower = lower, .upper = fraction == 0 ? lower : upper, .fraction = fraction};
}

} // namespace

std::string SSamplerLanes::AnswerLevelOfDetail(uint32_t lane)
{
    using enum MODEL_SAMPLER_PARAMETER;
    // Every lane of a quad answers the quad's level: the coordinates step along x from its first lane to the second, and
    // along y from the first to the third, the lanes that are off among them.
    constexpr uint32_t g_cQuadLanes = 4, g_cRightLane = 1, g_cBelowLane = 2;
    const uint32_t first = lane - lane % g_cQuadLanes;
    const uint32_t corners[3] = {first, first + g_cRightLane, first + g_cBelowLane};
    for (const uint32_t corner : corners)
        if (HasUnknownParameter(corner))
        {
            AnswerUnknown(lane);
            return {};
        }
    const auto at = [&](uint32_t corner, MODEL_SAMPLER_PARAMETER which) {
        return static_cast<double>(std::bit_cast<float>(Parameter(which, corner)));
    };
    // The steps are measured in texels of the first level along each axis that the texture has; an array's layer is no
    // axis. A cube measures them on the face that the quad's directions point to, each direction scaled to reach it, whose
    // side is the width of a face.
    std::array<std::array<double, 3>, 3> texels = {};
    uint32_t axes = 0;
    if (texture->isCube)
    {
        const std::optional<SCubePlace> place = PlaceOf(first);
        if (!place)
        {
            // The IL leaves the answer open for a direction that points to no face.
            AnswerUnknown(lane);
            return {};
        }
        const uint32_t major = place->face / 2;
        const double size = texture->Width(0);
        for (uint32_t corner = 0; corner < 3; ++corner)
        {
            // Which face measures the steps of a quad whose directions point to two, the model does not know.
            const std::optional<SCubePlace> cornerPlace = PlaceOf(corners[corner]);
            if (!cornerPlace || cornerPlace->face != place->face)
            {
                AnswerUnknown(lane);
                return {};
            }
            const double direction[3] = {at(corners[corner], U), at(corners[corner], V), at(corners[corner], R)};
            uint32_t axis = 0;
            for (uint32_t other = 0; other < 3; ++other)
                if (other != major)
                    texels[corner][axis++] = direction[other] / std::fabs(direction[major]) / 2 * size;
        }
        axes = 2;
    }
    else
    {
        const bool isVolume = !texture->isArray && texture->depth > 1;
        axes = texture->isRow || texture->isOneDimensional ? 1 : isVolume ? 3 : 2;
        constexpr MODEL_SAMPLER_PARAMETER g_cAxes[3] = {U, V, R};
        const double sizes[3] = {static_cast<double>(texture->Width(0)), static_cast<double>(texture->Height(0)),
                                 static_cast<double>(texture->Depth(0))};
        for (uint32_t corner = 0; corner < 3; ++corner)
            for (uint32_t axis = 0; axis < axes; ++axis)
                texels[corner][axis] = at(corners[corner], g_cAxes[axis]) * sizes[axis];
    }
    // The level is half the base-2 logarithm of the larger squared length of the two steps: that of the longer step.
    double longest = 0;
    for (const uint32_t corner : {g_cRightLane, g_cBelowLane})
    {
        double squares = 0;
        for (uint32_t axis = 0; axis < axes; ++axis)
        {
            const double step = texels[corner][axis] - texels[0][axis];
            squares += step * step;
        }
        longest = std::max(longest, squares);
    }
    const auto level = static_cast<float>(std::log2(longest) / 2);
    // The first channel is the level that a sample would take, held by the state and the texture's levels; the second the
    // level as worked out. Of the other two the model knows nothing.
    const float held = HeldLevel(*state, level, lastLevel, std::bit_cast<float>(Parameter(LEVEL_CLAMP, lane)));
    constexpr uint32_t g_cUnknownLastChannels = 0xC;
    Answer(lane, {std::bit_cast<uint32_t>(held), std::bit_cast<uint32_t>(level), g_cUnknownChannel, g_cUnknownChannel},
           g_cUnknownLastChannels);
    return {};
}

std::string SSamplerLanes::AnswerSample(uint32_t lane)
{
    using enum MODEL_SAMPLER_PARAMETER;
    // A sample that works out its level reads level 0, the only one of its texture.
    const float level = hasOwnLevel ? 0.0f : std::bit_cast<float>(Parameter(LEVEL, lane));
    if (Parameter(ARRAY_INDEX, lane) != 0 && !texture->isCube)
        return "a sample with a fourth coordinate, which the model does not read";
    const SSampledLevels levels = SampledLevels(*state, level, lastLevel);
    float at[3] = {std::bit_cast<float>(Parameter(U, lane)), std::bit_cast<float>(Parameter(V, lane)),
                   std::bit_cast<float>(Parameter(R, lane))};
    uint32_t layer = 0;
    if (texture->isCube)
    {
        // A sample at derivatives takes a face as a layer of an array: its coordinates on the face, and the face in r. The
        // coordinates are the direction's over its major component, from -1 to 1 across the face, as the kernel projects them.
        std::optional<SCubePlace> place;
        if (kind == MODEL_SAMPLER_MESSAGE::SAMPLE_GRADIENTS)
        {
            if (Parameter(ARRAY_INDEX, lane) != 0)
                return "a sample at derivatives of a cube array, whose layer the model does not know: lane " +
                       std::to_string(lane);
            const float face = at[2];
            if (!(face >= 0.0f && face <= 5.0f) || face != std::floor(face))
                return "a sample at derivatives of a cube texture on face " + std::to_string(face) + ": lane " +
                       std::to_string(lane);
            // A coordinate at the face's border is that of a direction whose major component ties with another one: it lies
            // on the edge between two faces, and which of them the sample takes, the kernel's choice or another, the model
            // does not know.
            if (std::fabs(at[0]) >= 1.0f || std::fabs(at[1]) >= 1.0f)
            {
                AnswerUnknown(lane);
                return {};
            }
            place = SCubePlace{.face = static_cast<uint32_t>(face), .at = {(at[0] + 1.0f) / 2, (at[1] + 1.0f) / 2}};
        }
        else
        {
            place = PlaceOf(lane);
        }
        if (!place)
            return cubeRefusal;
        // Which texels a sample across a face's edge takes, and which face a direction at an edge between faces takes, the
        // model does not know.
        if ((kind != MODEL_SAMPLER_MESSAGE::SAMPLE_GRADIENTS && !OtherPlacesOf(lane, *place).empty()) ||
            !IsWithinFace(*texture, *state, levels.lower, *place, offsets) ||
            !IsWithinFace(*texture, *state, levels.upper, *place, offsets))
        {
            AnswerUnknown(lane);
            return {};
        }
        at[0] = place->at[0], at[1] = place->at[1], at[2] = 0.0f;
        layer = 6 * CubeOf(lane) + place->face;
    }
    else if (texture->isArray)
    {
        // The layer is the nearest one, halves upwards, within the array; a 1D array's row is its only one.
        layer = NearestLayer(std::bit_cast<float>(Parameter(layerParameter, lane)), texture->depth);
        if (texture->isOneDimensional)
            at[1] = 0.0f;
    }
    // A comparing message compares each texel that it takes with the reference and weighs the results, within a level and
    // between two, as it would weigh the texels.
    const std::optional<float> reference = compared ? std::optional(Reference(lane)) : std::nullopt;
    std::array<uint32_t, 4> filtered = Filter(*texture, *state, levels.lower, at, layer, offsets, reference);
    if (levels.fraction != 0)
    {
        // Linear filtering between levels weighs the two filtered levels by where the level lies between them.
        const std::array<uint32_t, 4> far = Filter(*texture, *state, levels.upper, at, layer, offsets, reference);
        for (uint32_t channel = 0; channel < 4; ++channel)
            filtered[channel] = std::bit_cast<uint32_t>(std::bit_cast<float>(filtered[channel]) * (1 - levels.fraction) +
                                                        std::bit_cast<float>(far[channel]) * levels.fraction);
    }
    if (!compared)
    {
        Answer(lane, filtered);
        return {};
    }
    Answer(lane, {filtered[0], g_cUnknownChannel, g_cUnknownChannel, g_cUnknownChannel});
    return {};
}

} // namespace TARN
