#include "tests/support/model/messages/sampler_lanes.h"

namespace TARN
{

namespace
{
using enum MODEL_SAMPLER_PARAMETER;
} // namespace

std::string SSamplerLanes::AnswerSizeQuery(uint32_t lane)
{
    if (texture->isOneDimensional)
        return "a size query of a 1D array, whose second and third channels the model does not know";
    // Of a level that the texture does not have the extents and layers are 0, and the level count stays, as
    // Direct3D 10 and later define their size queries.
    const uint32_t level = Parameter(LEVEL, lane);
    if (level > lastLevel)
    {
        Answer(lane, {0, 0, 0, texture->levels});
        return {};
    }
    // The third channel is the texture's depth, or its layers when it is an array. Of a cube the kernel clears it; of a
    // cube array it is the array size, whether counted in cubes or in faces the model does not know, as it does not know
    // it of a 1D texture, which has neither.
    constexpr uint32_t thirdChannel = 1u << 2;
    Answer(lane,
           {texture->Width(level), texture->Height(level), texture->isCube ? g_cUnknownChannel : texture->Depth(level),
            texture->levels},
           (texture->isCube && cubes != 1) || texture->isRow ? thirdChannel : 0);
    return {};
}

void SSamplerLanes::AnswerMultisampleLoad(uint32_t lane)
{
    // One level; a sample, texel or layer outside the texture reads 0 in every channel, as Direct3D 10 and later
    // define their loads, or the marks of the place.
    const uint32_t sample = Parameter(SAMPLE_INDEX, lane);
    const uint32_t u = Parameter(U, lane) + static_cast<uint32_t>(offsets[0]);
    const uint32_t v = Parameter(V, lane) + static_cast<uint32_t>(offsets[1]);
    const uint32_t r = texture->isArray ? Parameter(R, lane) : 0;
    const bool isInside = Parameter(LEVEL, lane) == 0 && sample < texture->samples && u < texture->width && v < texture->height &&
                          r < texture->depth;
    Answer(lane, isInside ? texture->Sample(u, v, r, sample) : texture->Outside(u, v, r));
}

void SSamplerLanes::AnswerLoad(uint32_t lane)
{
    // A buffer has neither rows, layers nor levels (a load of two vectors sends its offset in all four channels).
    const bool isBuffer = texture->isBuffer;
    const uint32_t level = isBuffer ? 0 : Parameter(LEVEL, lane);
    const uint32_t u = Parameter(U, lane) + static_cast<uint32_t>(offsets[0]);
    const bool isRow = isBuffer || texture->isOneDimensional;
    const uint32_t v = isRow ? 0 : Parameter(V, lane) + static_cast<uint32_t>(offsets[1]);
    const uint32_t r = isBuffer                    ? 0
                       : texture->isOneDimensional ? Parameter(layerParameter, lane)
                                                   : Parameter(R, lane) + static_cast<uint32_t>(offsets[2]);
    // A load outside the texture, its levels or its layers returns 0 in every channel, as Direct3D 10 and later
    // define their loads, or the marks of the place.
    const bool isInside =
        level <= lastLevel && u < texture->Width(level) && v < texture->Height(level) && r < texture->Depth(level);
    Answer(lane, isInside ? texture->Texel(level, u, v, r) : texture->Outside(u, v, r));
}

} // namespace TARN
