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

} // namespace

std::string SSamplerLanes::AnswerSample(uint32_t lane)
{
    using enum MODEL_SAMPLER_PARAMETER;
    // A sample that works out its level reads level 0, the only one of its texture.
    const float level = hasOwnLevel ? 0.0f : std::bit_cast<float>(Parameter(LEVEL, lane));
    if (Parameter(ARRAY_INDEX, lane) != 0 && !texture->isCube)
        return "a sample with a fourth coordinate, which the model does not read";
    // The nearest level within the texture.
    uint32_t chosen = 0;
    if (state->usesLevels && !std::isnan(level))
        chosen = static_cast<uint32_t>(std::clamp(NearestWhole(level), 0.0f, static_cast<float>(lastLevel)));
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
            place = SCubePlace{.face = static_cast<uint32_t>(face), .at = {(at[0] + 1.0f) / 2, (at[1] + 1.0f) / 2}};
        }
        else
        {
            place = PlaceOf(lane);
        }
        const std::optional<uint32_t> cube = place ? CubeOf(lane) : std::nullopt;
        if (!cube && !isCubeUnknown)
            return cubeRefusal;
        // Which cube a clamp takes, and which texels a sample across a face's edge takes, the model does not know.
        if (!cube || !IsWithinFace(*texture, *state, chosen, *place, offsets))
        {
            AnswerUnknown(lane);
            return {};
        }
        at[0] = place->at[0], at[1] = place->at[1], at[2] = 0.0f;
        layer = 6 * *cube + place->face;
    }
    else if (texture->isArray)
    {
        // The layer is the nearest one, halves upwards, within the array; a 1D array's row is its only one.
        layer = NearestLayer(std::bit_cast<float>(Parameter(layerParameter, lane)), texture->depth);
        if (texture->isOneDimensional)
            at[1] = 0.0f;
    }
    const std::array<uint32_t, 4> filtered = Filter(*texture, *state, chosen, at, layer, offsets);
    if (!compared)
    {
        Answer(lane, filtered);
        return {};
    }
    // With point filtering the one texel taken is compared.
    const bool passes = Passes(state->comparison, Reference(lane), std::bit_cast<float>(filtered[0]));
    Answer(lane, {PassBits(passes), g_cUnknownChannel, g_cUnknownChannel, g_cUnknownChannel});
    return {};
}

} // namespace TARN
