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

/// The two levels that a sample asking for `level` reads and the weight of the second: the state's bias is added, the sum
/// held within its least and greatest level (NaN takes the least) and then within the texture's levels. Point filtering
/// between levels takes the nearest level alone, halves upwards.
struct SSampledLevels
{
    uint32_t lower = 0;
    uint32_t upper = 0;
    float fraction = 0; ///< Of the upper level; 0 where the lower one alone is read.
};

SSampledLevels SampledLevels(const SSamplerState& state, float level, uint32_t lastLevel)
{
    if (!state.usesLevels)
        return {};
    const float biased = level + state.lodBias;
    const float lowest = state.minLod;
    float clamped = std::isnan(biased) ? lowest : std::clamp(biased, lowest, std::max(lowest, state.maxLod));
    clamped = std::clamp(clamped, 0.0f, static_cast<float>(lastLevel));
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
