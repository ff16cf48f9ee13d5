/*
 * Keeps the contents of a resource in flat arrays and answers samples, gathers, loads, stores and
 * size queries on them in software. A sample or gather is checked first, then its coordinates
 * become a place within a layer, and each texel of its footprint goes through the address mode and
 * an optional comparison. Loads and stores take integer coordinates and skip the address modes.
 * Both ways end in TexelIndex, which alone defines how levels, layers and samples are laid out.
 * ComputeLod stands apart from sampling: a sample uses the level of detail that its request
 * carries. Sampling failures come back as an empty result with a message in `error`.
 */
#include "tests/support/il/evaluator/evaluator_surfaces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace TARN
{

using TYPE = SHADER_RESOURCE_TYPE;

// Depth, levels, layers and samples keep their defaults. A caller that wants more sets them
// afterwards and supplies texels in the order that TexelIndex expects.
SILSurface SILSurface::Texture(SHADER_RESOURCE_TYPE type, uint32_t width, uint32_t height, std::vector<SILValue> texels)
{
    SILSurface surface;
    surface.type = type;
    surface.width = width;
    surface.height = height;
    surface.texels = std::move(texels);
    return surface;
}

// A surface of words leaves `texels` empty, and NoteRounded tells the two kinds apart by that.
SILSurface SILSurface::Words(std::vector<uint32_t> words, uint32_t stride)
{
    SILSurface surface;
    surface.type = SHADER_RESOURCE_TYPE::BUFFER;
    surface.words = std::move(words);
    surface.stride = stride;
    return surface;
}

// Halves each side per level and stops at 1: a width of 5 gives 5, 2, 1, 1. Axes that the type
// does not have count as 1, so products and loops over three axes hold for each type.
std::array<uint32_t, 3> SILSurface::Extent(uint32_t level) const
{
    // A shift by 32 or more is undefined, so such a level goes straight to the minimum of 1.
    const auto shrunk = [level](uint32_t size) { return std::max<uint32_t>(1, level < 32 ? size >> level : 0); };
    const uint32_t count = CoordinateCount(type);
    return {shrunk(width), count >= 2 ? shrunk(height) : 1, count >= 3 ? shrunk(depth) : 1};
}

// Flags one word: position counts the words of a buffer, or the channels of a texture at four to a
// texel, so channel 2 of texel 3 is position 14. The list stays empty until something rounded is
// stored.
void SILSurface::NoteRounded(uint32_t position, bool isRounded)
{
    if (rounded.empty() && !isRounded)
        return;
    // Resizing keeps the flags already set. A position past the contents is ignored.
    rounded.resize(texels.empty() ? words.size() : texels.size() * g_cChannelCount);
    if (position < rounded.size())
        rounded[position] = isRounded;
}

SHADER_MASK SILSurface::RoundedChannels(uint32_t texel) const
{
    SHADER_MASK channels = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : g_cChannels)
    {
        if (IsRounded(texel * g_cChannelCount + ChannelIndex(channel)))
            channels |= ChannelMask(channel);
    }
    return channels;
}

// The texels of one layer through its whole chain of levels, samples included. A single-sampled 4
// by 4 surface of three levels gives 16 + 4 + 1 = 21.
uint32_t SILSurface::TexelsPerLayer() const
{
    uint32_t total = 0;
    for (uint32_t level = 0; level < levels; ++level)
    {
        const std::array<uint32_t, 3> extent = Extent(level);
        total += extent[0] * extent[1] * extent[2] * samples;
    }
    return total;
}

// Maps a place to its index in `texels`, or to empty when any part of it is out of range. The
// order from the outside in is layer, level, sample, z, y, x. The sum must agree with
// TexelsPerLayer, or the layers would overlap.
std::optional<uint32_t> SILSurface::TexelIndex(uint32_t level, uint32_t layer, std::array<int32_t, 3> at, uint32_t sample) const
{
    if (level >= levels || layer >= layers || sample >= samples)
        return {};
    uint32_t index = layer * TexelsPerLayer();
    for (uint32_t lower = 0; lower < level; ++lower)
    {
        const std::array<uint32_t, 3> extent = Extent(lower);
        index += extent[0] * extent[1] * extent[2] * samples;
    }
    const std::array<uint32_t, 3> extent = Extent(level);
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        if (at[axis] < 0 || static_cast<uint32_t>(at[axis]) >= extent[axis])
            return {};
    }
    // With 4 by 4 texels, three levels and one sample, the texel (1, 1) of level 1 in layer 1 has
    // the index 21 for the layer before, plus 16 for level 0, plus 1 * 2 + 1 = 3, which is 40.
    index += ((sample * extent[2] + static_cast<uint32_t>(at[2])) * extent[1] + static_cast<uint32_t>(at[1])) * extent[0] +
             static_cast<uint32_t>(at[0]);
    // The list may be shorter than the dimensions promise; such a texel counts as outside.
    return index < texels.size() ? std::optional(index) : std::nullopt;
}

// How many axes a place within one layer has. A cube has two, as its texels lie on flat faces, and
// 0 marks a type that cannot be sampled here.
uint32_t CoordinateCount(SHADER_RESOURCE_TYPE type)
{
    switch (type)
    {
    case TYPE::BUFFER:
    case TYPE::TEXTURE_1D:
    case TYPE::TEXTURE_1D_ARRAY: return 1;
    case TYPE::TEXTURE_2D:
    case TYPE::TEXTURE_2D_ARRAY:
    case TYPE::TEXTURE_CUBE:
    case TYPE::TEXTURE_CUBE_ARRAY: return 2;
    case TYPE::TEXTURE_3D: return 3;
    default: return 0;
    }
}

// Which coordinate channel carries the array layer. A plain cube has none, since its face follows
// from the direction.
std::optional<uint32_t> LayerChannel(SHADER_RESOURCE_TYPE type)
{
    switch (type)
    {
    case TYPE::TEXTURE_1D_ARRAY: return 1;
    case TYPE::TEXTURE_2D_ARRAY: return 2;
    case TYPE::TEXTURE_CUBE_ARRAY: return 3;
    default: return {};
    }
}

namespace
{

bool IsCube(SHADER_RESOURCE_TYPE type)
{
    return type == TYPE::TEXTURE_CUBE || type == TYPE::TEXTURE_CUBE_ARRAY;
}

/// A position on a level, in texels, with the layer (the face of a cube among them) that it lies on.
struct SPlace
{
    std::array<float, 3> at = {};
    uint32_t layer = 0;
};

/// Projects a cube direction on the face that it points to; gives the face and its coordinates from 0 to 1.
std::pair<uint32_t, std::array<float, 2>> ProjectOnFace(float x, float y, float z)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float az = std::fabs(z);
    uint32_t face = 0;
    float major = 0;
    float s = 0;
    float t = 0;
    // The longest component chooses the face; on a tie z goes before y and y before x. The
    // direction (1, 0.5, 0) falls on face 0 with s = 0 and t = -0.5, which gives the coordinates
    // (0.5, 0.25).
    if (az >= ax && az >= ay)
    {
        face = z >= 0 ? 4 : 5;
        major = az;
        s = z >= 0 ? x : -x;
        t = -y;
    }
    else if (ay >= ax)
    {
        face = y >= 0 ? 2 : 3;
        major = ay;
        s = x;
        t = y >= 0 ? z : -z;
    }
    else
    {
        face = x >= 0 ? 0 : 1;
        major = ax;
        s = x >= 0 ? -z : z;
        t = -y;
    }
    // A direction of length 0 would divide 0 by 0, so it gets the middle of face 0.
    if (major == 0)
        return {0, {0.5f, 0.5f}};
    return {face, {(s / major + 1) / 2, (t / major + 1) / 2}};
}

} // namespace

// Tells whether a cube direction has a defined projection. The reciprocal test rules out the zero
// vector and also components so small that 1 / major overflows. Surfaces that are no cubes pass.
bool PointsToAFace(const SILSurface& surface, const std::array<float, g_cChannelCount>& at)
{
    if (!IsCube(surface.type))
        return true;
    const float major = std::max({std::fabs(at[0]), std::fabs(at[1]), std::fabs(at[2])});
    return std::isfinite(at[0]) && std::isfinite(at[1]) && std::isfinite(at[2]) && std::isfinite(1.0f / major);
}

namespace
{

/// The layer rounds to the nearest, halves upwards.
uint32_t RoundedLayer(float layer, uint32_t count)
{
    // 1.5 becomes layer 2, NaN and negative values become 0, and large values stop at the last
    // layer. The limit is applied while the value is still a float, because converting one out of
    // range is undefined. The count must be at least 1, or count - 1 would wrap.
    const float nearest = std::floor(layer + 0.5f);
    return std::isnan(nearest) || nearest < 0 ? 0
                                              : static_cast<uint32_t>(std::min<float>(nearest, static_cast<float>(count - 1)));
}

/// The normalised coordinates within a layer and the layer.
std::pair<std::array<float, 3>, uint32_t> Normalised(const SILSurface& surface, const std::array<float, g_cChannelCount>& at)
{
    if (IsCube(surface.type))
    {
        // A cube array keeps six layers to a cube, so cube 2 and face 3 make layer 15. The fourth
        // coordinate counts cubes, not layers, hence the division by 6.
        const auto [face, uv] = ProjectOnFace(at[0], at[1], at[2]);
        const uint32_t cube =
            surface.type == TYPE::TEXTURE_CUBE_ARRAY ? RoundedLayer(at[3], std::max(1u, surface.layers / 6)) : 0;
        return {{uv[0], uv[1], 0}, cube * 6 + face};
    }
    const std::optional<uint32_t> layerChannel = LayerChannel(surface.type);
    const uint32_t count = CoordinateCount(surface.type);
    std::array<float, 3> normalised = {};
    for (uint32_t axis = 0; axis < count; ++axis)
        normalised[axis] = at[axis];
    return {normalised, layerChannel ? RoundedLayer(at[*layerChannel], surface.layers) : 0};
}

/// The texel that an address mode makes of an integer coordinate, or empty for the border.
std::optional<int32_t> Addressed(int32_t coordinate, uint32_t size, SIL_ADDRESS_MODE mode)
{
    // 64 bits leave room for twice the size and for sums that would overflow 32.
    const auto length = static_cast<int64_t>(size);
    const int64_t at = coordinate;
    switch (mode)
    {
    // The remainder of a negative number is negative in C++, so the length is added and the
    // remainder taken again: with 4 texels, -1 becomes 3.
    case SIL_ADDRESS_MODE::WRAP: return static_cast<int32_t>(((at % length) + length) % length);
    // The pattern repeats after twice the size, its second half running backwards. With 4 texels,
    // 4 folds to 7 - 4 = 3, and -1 becomes 7 and then 0.
    case SIL_ADDRESS_MODE::MIRROR: {
        const int64_t folded = ((at % (2 * length)) + 2 * length) % (2 * length);
        return static_cast<int32_t>(folded < length ? folded : 2 * length - 1 - folded);
    }
    case SIL_ADDRESS_MODE::CLAMP: return static_cast<int32_t>(std::clamp<int64_t>(at, 0, length - 1));
    default:
        if (at < 0 || at >= length)
            return {};
        return coordinate;
    }
}

// Floors without an undefined conversion: NaN becomes 0, and the limit of 1e9 leaves room in 32
// bits for the texel offset and the step to the next texel.
int32_t FloorToInt(float value)
{
    const float floored = std::floor(value);
    return std::isnan(floored) ? 0 : static_cast<int32_t>(std::clamp<float>(floored, -1e9f, 1e9f));
}

// Without a reference the texel passes through unchanged. With one, the reference stands on the
// left, so LESS passes where it is less than the texel's x, and the answer is 1 or 0 in x. A NaN
// on either side passes under NOT_EQUAL and ALWAYS alone.
SILValue Compared(const SILValue& texel, std::optional<float> reference, SIL_COMPARISON comparison)
{
    if (!reference)
        return texel;
    const float value = texel.Float(0);
    const float ref = *reference;
    bool passes = false;
    switch (comparison)
    {
    case SIL_COMPARISON::NEVER: passes = false; break;
    case SIL_COMPARISON::LESS: passes = ref < value; break;
    case SIL_COMPARISON::EQUAL: passes = ref == value; break;
    case SIL_COMPARISON::LESS_EQUAL: passes = ref <= value; break;
    case SIL_COMPARISON::GREATER: passes = ref > value; break;
    case SIL_COMPARISON::NOT_EQUAL: passes = ref != value; break;
    case SIL_COMPARISON::GREATER_EQUAL: passes = ref >= value; break;
    case SIL_COMPARISON::ALWAYS: passes = true; break;
    }
    return SILValue::Floats(passes ? 1.0f : 0.0f, 0, 0, 0);
}

/// One texel of a level after addressing, compared where the request says so.
SILValue Tap(const SILSurface& surface, const SILSampler& sampler, uint32_t level, uint32_t layer, std::array<int32_t, 3> at,
             std::optional<float> reference)
{
    const std::array<uint32_t, 3> extent = surface.Extent(level);
    std::array<int32_t, 3> texel = {};
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        const std::optional<int32_t> addressed = Addressed(at[axis], extent[axis], sampler.address[axis]);
        // One axis outside is enough to make the whole texel the border, and the border is
        // compared like any other texel.
        if (!addressed)
            return Compared(sampler.border, reference, sampler.comparison);
        texel[axis] = *addressed;
    }
    const std::optional<uint32_t> index = surface.TexelIndex(level, layer, texel);
    // Because the comparison is made on each texel, a filter weighs passes and failures and not
    // the stored depths.
    return Compared(index ? surface.texels[*index] : SILValue(), reference, sampler.comparison);
}

SILValue Weighted(const SILValue& sum, const SILValue& texel, float weight)
{
    SILValue result = sum;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        result.bits[channel] = std::bit_cast<uint32_t>(sum.Float(channel) + texel.Float(channel) * weight);
    return result;
}

/// A level's texels around the coordinates, weighed by where the coordinates lie between their centres. The weights and the
/// sum are worked out in double precision, far finer than a float can tell, and rounded once to float, as a filter that
/// weighs texels defines them; a float sum rounded at each texel would land a unit in the last place away.
SILValue FilterLevel(const SILSurface& surface, const SILSampler& sampler, uint32_t level, const SILSampleRequest& request,
                     const std::array<float, 3>& normalised, uint32_t layer)
{
    const std::array<uint32_t, 3> extent = surface.Extent(level);
    const uint32_t count = CoordinateCount(surface.type);
    std::array<int32_t, 3> first = {};
    std::array<double, 3> fraction = {};
    for (uint32_t axis = 0; axis < count; ++axis)
    {
        // A point filter takes the texel that the coordinate lies in: 0.5 across 4 texels gives 2,
        // and no half is taken off.
        if (sampler.filter == SIL_FILTER::POINT)
        {
            first[axis] = FloorToInt(normalised[axis] * static_cast<float>(extent[axis])) + request.offsets[axis];
            continue;
        }
        // Texel centres lie at halves, so 0.5 is taken off to measure from a centre. Across 4
        // texels the coordinate 0.5 gives 1.5: the first texel is 1 and the fraction 0.5, an equal
        // share of texels 1 and 2.
        const double centred = static_cast<double>(normalised[axis]) * extent[axis] - 0.5;
        first[axis] = FloorToInt(static_cast<float>(std::floor(centred))) + request.offsets[axis];
        // The offset moves the footprint by whole texels and leaves the weights alone.
        fraction[axis] = centred - std::floor(centred);
    }
    if (sampler.filter == SIL_FILTER::POINT)
        return Tap(surface, sampler, level, layer, first, request.reference);

    std::array<double, g_cChannelCount> sum = {};
    // Each bit of the corner number picks the near or the far texel on one axis, so there are 2, 4
    // or 8 corners and their weights add up to 1. With fractions 0.25 and 0.5, corner 3 weighs
    // 0.125.
    for (uint32_t corner = 0; corner < (1u << count); ++corner)
    {
        std::array<int32_t, 3> at = first;
        double weight = 1;
        for (uint32_t axis = 0; axis < count; ++axis)
        {
            const bool isFar = (corner >> axis & 1) != 0;
            at[axis] += isFar ? 1 : 0;
            weight *= isFar ? fraction[axis] : 1 - fraction[axis];
        }
        const SILValue texel = Tap(surface, sampler, level, layer, at, request.reference);
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            sum[channel] += weight * texel.Float(channel);
    }
    return SILValue::Floats(static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2]),
                            static_cast<float>(sum[3]));
}

// Must pass before a surface is filtered, as the code that follows counts on at least one level,
// one layer and one sample per texel, and indexes `texels` with them.
bool CheckSampled(const SILSurface& surface, std::string& error)
{
    if (CoordinateCount(surface.type) == 0 || surface.type == TYPE::BUFFER)
    {
        error = "a surface of resource type " + std::to_string(static_cast<uint32_t>(surface.type)) + " is sampled";
        return false;
    }
    if (surface.samples != 1)
    {
        error = "a multisampled surface is sampled";
        return false;
    }
    // Levels or layers of 0 would make the limits `levels - 1` and `layers - 1` wrap to huge
    // numbers.
    if (surface.levels == 0 || surface.layers == 0 || surface.texels.size() < surface.layers * surface.TexelsPerLayer())
    {
        error = "a surface has fewer texels than its levels and layers need";
        return false;
    }
    return true;
}

} // namespace

// Gives two numbers: the level to sample, and the biased level before any limit. With four levels,
// a bias of 0.5, a request of 3 and a maxLod of 10, they are 3 and 3.5.
std::array<float, 2> ClampedLod(const SILSurface& surface, const SILSampler& sampler, float lod, float minLod)
{
    const float biased = lod + sampler.lodBias;
    const float lowest = std::max(sampler.minLod, minLod);
    // Where the lower limit exceeds maxLod the lower one wins, since std::clamp requires ordered
    // limits. NaN takes the lower limit as well.
    float clamped = std::isnan(biased) ? lowest : std::clamp(biased, lowest, std::max(lowest, sampler.maxLod));
    clamped = std::clamp(clamped, 0.0f, static_cast<float>(surface.levels - 1));
    return {clamped, biased};
}

// Moves the coordinates by each derivative in turn, measures both steps in texels of level 0 and
// takes the logarithm of the longer one.
float ComputeLod(const SILSurface& surface, const std::array<float, g_cChannelCount>& at,
                 const std::array<double, g_cChannelCount>& ddx, const std::array<double, g_cChannelCount>& ddy)
{
    // The steps are measured in double precision and the level rounded once: near level 0 the logarithm of a length that
    // single precision rounded at each step lies many units in the last place from that of the length itself.
    const auto project = [&](const std::array<double, g_cChannelCount>& coordinates) -> std::array<double, 3> {
        if (!IsCube(surface.type))
            return {coordinates[0], coordinates[1], coordinates[2]};
        // The projection on a face takes floats, so a cube's coordinates are rounded first. The
        // other types stay in double precision throughout.
        std::array<float, g_cChannelCount> rounded = {};
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            rounded[channel] = static_cast<float>(coordinates[channel]);
        const std::array<float, 3> onFace = Normalised(surface, rounded).first;
        return {onFace[0], onFace[1], onFace[2]};
    };
    std::array<double, g_cChannelCount> origin = {};
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        origin[channel] = at[channel];
    const std::array<double, 3> centre = project(origin);
    double longest = 0;
    for (const auto* step : {&ddx, &ddy})
    {
        std::array<double, g_cChannelCount> moved = origin;
        // The fourth channel, which is the cube number of a cube array, does not move.
        for (uint32_t channel = 0; channel < 3; ++channel)
            moved[channel] += (*step)[channel];
        const std::array<double, 3> there = project(moved);
        const std::array<uint32_t, 3> extent = surface.Extent(0);
        double squares = 0;
        // An array's layer is left out of the length, as the loop stops at the axes within a
        // layer.
        for (uint32_t axis = 0; axis < CoordinateCount(surface.type); ++axis)
        {
            const double texels = (there[axis] - centre[axis]) * static_cast<double>(extent[axis]);
            squares += texels * texels;
        }
        longest = std::max(longest, squares);
    }
    // Half the logarithm of the square is the logarithm of the length: a step of 4 texels gives
    // log2(16) / 2 = 2. A step of 0 gives minus infinity, which ClampedLod raises to its lower
    // limit.
    return static_cast<float>(std::log2(longest) / 2);
}

namespace
{

/// A sample at the normalised coordinates `normalised` of layer `layer`, the surface known to be sampled.
SILValue SampleAt(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                  const std::array<float, 3>& normalised, uint32_t layer, bool* blendsTexels)
{
    const float lod = ClampedLod(surface, sampler, request.lod, request.minLod)[0];
    const auto noteBlend = [&](bool blends) {
        if (blendsTexels)
            *blendsTexels = blends;
    };
    noteBlend(sampler.filter != SIL_FILTER::POINT);
    // A sampler without levels reads level 0, whatever level of detail was worked out.
    if (!sampler.usesLevels)
        return FilterLevel(surface, sampler, 0, request, normalised, layer);
    if (sampler.mipFilter == SIL_FILTER::POINT)
    {
        // The nearest level, halves upwards: 1.5 reads level 2.
        const auto level = static_cast<uint32_t>(std::floor(lod + 0.5f));
        return FilterLevel(surface, sampler, std::min(level, surface.levels - 1), request, normalised, layer);
    }
    const auto lower = static_cast<uint32_t>(std::floor(lod));
    // On the last level there is nothing above to blend with, so upper equals lower and the nearer
    // sample is returned as it is.
    const uint32_t upper = std::min(lower + 1, surface.levels - 1);
    const float fraction = lod - std::floor(lod);
    const SILValue near = FilterLevel(surface, sampler, lower, request, normalised, layer);
    // A whole level is returned without a blend, which spares it the extra rounding of the
    // weighted sum.
    if (fraction == 0 || upper == lower)
        return near;
    // Two levels are mixed from here on, even where the filter within each level is a point
    // filter.
    noteBlend(true);
    const SILValue far = FilterLevel(surface, sampler, upper, request, normalised, layer);
    // A level of detail of 1.25 takes 0.75 of level 1 and 0.25 of level 2.
    return Weighted(Weighted(SILValue::Floats(0, 0, 0, 0), near, 1 - fraction), far, fraction);
}

/// How far a place on a cube's face may lie from the exact projection of its direction, in units of the face's side: the
/// compile divides the direction by its longest component as a product with the rounded reciprocal, and the sampler
/// projects that on the face as another such product and a half added, four roundings of a coordinate within 1 between
/// them. Twice that bound, so that a filter whose slope turns between the nudged places still moves no further.
constexpr float g_cCubePlaceError = 0x1p-22f;

/// The spacing of floats at `value`'s magnitude.
float UnitInTheLastPlace(float value)
{
    // The gap is measured away from zero, so both signs give the same result; at 1 it is 2 to the
    // power of -23.
    const float magnitude = std::fabs(value);
    return std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude;
}

} // namespace

// The check has to come first, as finding the layer and the level both rely on counts that are not
// 0. On failure `blendsTexels` keeps the value that the caller gave it.
std::optional<SILValue> SampleSurface(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                                      std::string& error, bool* blendsTexels)
{
    if (!CheckSampled(surface, error))
        return {};
    const auto [normalised, layer] = Normalised(surface, request.coordinates);
    return SampleAt(surface, sampler, request, normalised, layer, blendsTexels);
}

// Tells by how many units in the last place a filtered cube sample may differ from `sampled`
// through the error of the projection. It samples nine places, the exact one and its neighbours at
// the error bound, and takes the largest move in any channel. A point filter jumps between texels
// instead of sliding, so it gets no slack.
uint32_t CubeFilterSlack(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                         const SILValue& sampled)
{
    std::string error;
    if (!IsCube(surface.type) || sampler.filter == SIL_FILTER::POINT || !PointsToAFace(surface, request.coordinates) ||
        !CheckSampled(surface, error))
        return 0;
    const auto [normalised, layer] = Normalised(surface, request.coordinates);
    double slack = 0;
    for (const float alongX : {-g_cCubePlaceError, 0.0f, g_cCubePlaceError})
    {
        for (const float alongY : {-g_cCubePlaceError, 0.0f, g_cCubePlaceError})
        {
            // The nudge is made after the projection, so the face and the layer stay the same.
            const std::array<float, 3> nudged = {normalised[0] + alongX, normalised[1] + alongY, normalised[2]};
            const SILValue there = SampleAt(surface, sampler, request, nudged, layer, nullptr);
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                const float exact = sampled.Float(channel);
                const double moved = std::fabs(static_cast<double>(there.Float(channel)) - exact);
                // Zeros, denormals, infinities and NaNs in the expected value are passed over, as
                // a count of units in the last place would say little about them.
                if (std::isfinite(moved) && std::isnormal(exact))
                    slack = std::max(slack, std::ceil(moved / UnitInTheLastPlace(exact)));
            }
        }
    }
    // The moved answer rounds once more.
    return slack == 0 ? 0 : static_cast<uint32_t>(std::min(slack, 1e9)) + 1;
}

// Moves each component of the direction by one float step either way, six trials in all, and
// reports whether one of them samples differently. `sampled` must be the answer to the unmoved
// request with the same sampler.
bool LiesOnACubeTexelEdge(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                          const SILValue& sampled)
{
    if (!IsCube(surface.type))
        return false;
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        for (const float toward : {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()})
        {
            SILSampleRequest nudged = request;
            nudged.coordinates[axis] = std::nextafter(request.coordinates[axis], toward);
            std::string error;
            const std::optional<SILValue> other = SampleSurface(surface, sampler, nudged, error);
            // Bits are compared, so a NaN equals the same NaN and a change between 0 and -0 counts
            // as a difference.
            if (other && other->bits != sampled.bits)
                return true;
        }
    }
    return false;
}

/// Where a texel on a face of a cube goes when it lies past an edge of the face: the face beyond, and there its x and y.
enum class CUBE_CROSSING : uint8_t
{
    SAME,        ///< the coordinate that it had
    FIRST,       ///< 0
    LAST,        ///< the last texel of the face
    FROM_X,      ///< the x that it had
    FROM_Y,      ///< the y that it had
    LAST_LESS_X, ///< the last texel less the x that it had
    LAST_LESS_Y, ///< the last texel less the y that it had
};

// One entry of the table below. The face is the destination; x and y are rules for making the new
// coordinates from the old ones, not coordinates themselves.
struct SCubeCrossing
{
    uint32_t face;
    CUBE_CROSSING x;
    CUBE_CROSSING y;
};

/// Of each face, in the order +x, -x, +y, -y, +z, -z, its neighbours past the -x, +x, -y and +y edges.
// clang-format off
constexpr SCubeCrossing g_cCubeCrossings[6][4] = {
    {{4, CUBE_CROSSING::LAST, CUBE_CROSSING::SAME}, {5, CUBE_CROSSING::FIRST, CUBE_CROSSING::SAME},
     {2, CUBE_CROSSING::LAST, CUBE_CROSSING::LAST_LESS_X}, {3, CUBE_CROSSING::LAST, CUBE_CROSSING::FROM_X}},
    {{5, CUBE_CROSSING::LAST, CUBE_CROSSING::SAME}, {4, CUBE_CROSSING::FIRST, CUBE_CROSSING::SAME},
     {2, CUBE_CROSSING::FIRST, CUBE_CROSSING::FROM_X}, {3, CUBE_CROSSING::FIRST, CUBE_CROSSING::LAST_LESS_X}},
    {{1, CUBE_CROSSING::FROM_Y, CUBE_CROSSING::FIRST}, {0, CUBE_CROSSING::LAST_LESS_Y, CUBE_CROSSING::FIRST},
     {5, CUBE_CROSSING::LAST_LESS_X, CUBE_CROSSING::FIRST}, {4, CUBE_CROSSING::SAME, CUBE_CROSSING::FIRST}},
    {{1, CUBE_CROSSING::LAST_LESS_Y, CUBE_CROSSING::LAST}, {0, CUBE_CROSSING::FROM_Y, CUBE_CROSSING::LAST},
     {4, CUBE_CROSSING::SAME, CUBE_CROSSING::LAST}, {5, CUBE_CROSSING::LAST_LESS_X, CUBE_CROSSING::LAST}},
    {{1, CUBE_CROSSING::LAST, CUBE_CROSSING::SAME}, {0, CUBE_CROSSING::FIRST, CUBE_CROSSING::SAME},
     {2, CUBE_CROSSING::SAME, CUBE_CROSSING::LAST}, {3, CUBE_CROSSING::SAME, CUBE_CROSSING::FIRST}},
    {{0, CUBE_CROSSING::LAST, CUBE_CROSSING::SAME}, {1, CUBE_CROSSING::FIRST, CUBE_CROSSING::SAME},
     {2, CUBE_CROSSING::LAST_LESS_X, CUBE_CROSSING::FIRST}, {3, CUBE_CROSSING::LAST_LESS_X, CUBE_CROSSING::LAST}},
};
// clang-format on

/// A texel of a gather's footprint on a face of `size` texels a side, as x, y and the face: past one edge of the face it is
/// read from the face beyond that edge, as the cube is seamless; past two it stays at the corner of its own face.
std::array<int32_t, 3> AcrossCubeEdge(std::array<int32_t, 3> texel, int32_t size)
{
    const int32_t last = size - 1;
    const auto [x, y, face] = texel;
    const bool isPastX = x < 0 || x > last;
    const bool isPastY = y < 0 || y > last;
    if (isPastX && isPastY)
        return {std::clamp(x, 0, last), std::clamp(y, 0, last), face};
    if (!isPastX && !isPastY)
        return texel;
    // The edge numbers follow the column order of the table: 0 and 1 for below and above in x, 2
    // and 3 in y.
    const uint32_t edge = isPastX ? (x > last ? 1 : 0) : (y > last ? 3 : 2);
    // On faces of 4 texels, (4, 2) on face 0 crosses edge 1 and lands at (0, 2) on face 5. The
    // texel (1, -1) on face 0 crosses edge 2 and lands on face 2 at x = 3 and y = 3 - 1 = 2, where
    // the axes have changed places.
    const SCubeCrossing& crossing = g_cCubeCrossings[face][edge];
    const auto place = [&](CUBE_CROSSING rule, int32_t same) {
        switch (rule)
        {
        case CUBE_CROSSING::SAME: return same;
        case CUBE_CROSSING::FIRST: return 0;
        case CUBE_CROSSING::LAST: return last;
        case CUBE_CROSSING::FROM_X: return x;
        case CUBE_CROSSING::FROM_Y: return y;
        case CUBE_CROSSING::LAST_LESS_X: return last - x;
        case CUBE_CROSSING::LAST_LESS_Y: return last - y;
        }
        return same;
    };
    return {place(crossing.x, x), place(crossing.y, y), static_cast<int32_t>(crossing.face)};
}

// Reads one channel of the four texels that a linear filter on level 0 would blend and returns
// them unblended, one to a channel.
std::optional<SILValue> GatherSurface(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                                      uint32_t channel, std::string& error)
{
    if (!CheckSampled(surface, error))
        return {};
    if (CoordinateCount(surface.type) != 2)
    {
        error = "a gather from a surface that is not two-dimensional";
        return {};
    }
    const auto [normalised, layer] = Normalised(surface, request.coordinates);
    const std::array<uint32_t, 3> extent = surface.Extent(0);
    // Taking off half a texel finds the left one of the two nearest centres. Across 4 texels the
    // coordinate 0.5 gives 1.5, so the footprint covers texels 1 and 2.
    const int32_t left = FloorToInt(normalised[0] * static_cast<float>(extent[0]) - 0.5f) + request.offsets[0];
    const int32_t top = FloorToInt(normalised[1] * static_cast<float>(extent[1]) - 0.5f) + request.offsets[1];
    // The order of the answer: x is the lower left texel, y the lower right, z the upper right and
    // w the upper left, with y growing downwards.
    const std::array<std::array<int32_t, 2>, 4> corners = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    SILValue result;
    for (uint32_t corner = 0; corner < 4; ++corner)
    {
        std::array<int32_t, 3> at = {left + corners[corner][0], top + corners[corner][1], 0};
        uint32_t cornerLayer = layer;
        if (IsCube(surface.type))
        {
            // The layer of a cube array is six times its cube and its face.
            const auto [x, y, face] =
                AcrossCubeEdge({at[0], at[1], static_cast<int32_t>(layer % 6)}, static_cast<int32_t>(extent[0]));
            at = {x, y, 0};
            // Swaps the face and keeps the cube: layer 15 is face 3 of the cube that starts at
            // layer 12, and crossing to face 4 gives layer 16.
            cornerLayer = layer - layer % 6 + static_cast<uint32_t>(face);
        }
        const SILValue texel = Tap(surface, sampler, 0, cornerLayer, at, request.reference);
        // A comparison leaves its result in x, so the requested channel then has no say. The bits
        // are copied as they are, so integer texels arrive unchanged.
        result.bits[corner] = texel.bits[request.reference ? 0 : channel];
    }
    return result;
}

// Splits integer coordinates into the place and the layer that TexelIndex takes. Axes that the
// type lacks stay 0, which is within their extent of 1.
std::optional<uint32_t> TexelAt(const SILSurface& surface, std::array<int32_t, g_cChannelCount> at, uint32_t level,
                                uint32_t sample)
{
    const std::optional<uint32_t> layerChannel = LayerChannel(surface.type);
    const int32_t layer = layerChannel ? at[*layerChannel] : 0;
    const uint32_t count = CoordinateCount(surface.type);
    std::array<int32_t, 3> texel = {};
    for (uint32_t axis = 0; axis < count; ++axis)
        texel[axis] = at[axis];
    // A negative layer is refused before the conversion to unsigned, which would turn it into a
    // huge number.
    return layer < 0 ? std::nullopt : surface.TexelIndex(level, static_cast<uint32_t>(layer), texel, sample);
}

// A texel outside gives a default value, not a failure. `isInside` lets the caller tell that from
// a stored texel with the same contents.
SILValue LoadTexel(const SILSurface& surface, std::array<int32_t, g_cChannelCount> at, uint32_t level, uint32_t sample,
                   bool* isInside)
{
    const std::optional<uint32_t> index = TexelAt(surface, at, level, sample);
    if (isInside)
        *isInside = index.has_value();
    return index ? surface.texels[*index] : SILValue();
}

// Stores to level 0 and sample 0, and channels outside the mask keep what they held. The index
// returned counts texels, whereas NoteRounded counts words, four to a texel. Empty means that
// nothing was stored.
std::optional<uint32_t> StoreTexel(SILSurface& surface, std::array<int32_t, g_cChannelCount> at, const SILValue& value,
                                   SHADER_MASK mask)
{
    const std::optional<uint32_t> index = TexelAt(surface, at, 0, 0);
    if (!index)
        return {};
    for (const SHADER_CHANNEL channel : ChannelsOf(mask))
        surface.texels[*index].bits[ChannelIndex(channel)] = value.bits[ChannelIndex(channel)];
    return index;
}

// The size in x, y and z with the number of levels in w. A 2D array of 8 by 4 texels, 6 layers and
// 3 levels gives (4, 2, 6, 3) for level 1. A level past the last has sizes of 0 but still reports
// the levels.
std::array<uint32_t, g_cChannelCount> SurfaceSize(const SILSurface& surface, uint32_t level)
{
    std::array<uint32_t, g_cChannelCount> size = {0, 0, 0, surface.levels};
    if (level >= surface.levels)
        return size;
    const std::array<uint32_t, 3> extent = surface.Extent(level);
    const uint32_t count = CoordinateCount(surface.type);
    for (uint32_t axis = 0; axis < count; ++axis)
        size[axis] = extent[axis];
    // The layer channel of a cube array is the fourth, where the number of levels already stands.
    // Its count goes to z below instead, in whole cubes: 12 layers are 2.
    if (const std::optional<uint32_t> layerChannel = LayerChannel(surface.type); layerChannel && *layerChannel < 3)
        size[*layerChannel] = surface.layers;
    if (surface.type == TYPE::TEXTURE_CUBE_ARRAY)
        size[2] = surface.layers / 6;
    return size;
}

std::optional<std::array<float, 2>> StandardSamplePosition(uint32_t count, uint32_t sample)
{
    // In sixteenths of a pixel from its centre.
    static constexpr int8_t g_cTwo[][2] = {{4, 4}, {-4, -4}};
    static constexpr int8_t g_cFour[][2] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
    static constexpr int8_t g_cEight[][2] = {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
    static constexpr int8_t g_cSixteen[][2] = {{1, 1},  {-1, -3}, {-3, 2},  {4, -1}, {-5, -2}, {2, 5},  {5, 3}, {3, -5},
                                               {-2, 6}, {0, -7},  {-4, -6}, {-6, 4}, {-8, 0},  {7, -4}, {6, 7}, {-7, -8}};
    // Indexed by the sample count; the empty entries are counts without a pattern. 1 and 16 are
    // handled apart from the table.
    const std::span<const int8_t[2]> patterns[] = {{}, {}, g_cTwo, {}, g_cFour, {}, {}, {}, g_cEight};
    std::span<const int8_t[2]> pattern;
    if (count == 1)
        return std::array<float, 2>{0, 0};
    if (count == 16)
        pattern = g_cSixteen;
    else if (count < std::size(patterns))
        pattern = patterns[count];
    if (pattern.empty())
        return {};
    // A sample number past the count reads as the pixel's centre, so an empty result speaks of the
    // count alone.
    if (sample >= pattern.size())
        return std::array<float, 2>{0, 0};
    // Sample 1 of 4 is (6, -2) in the table and so lies at (0.375, -0.125) from the centre.
    return std::array<float, 2>{static_cast<float>(pattern[sample][0]) / 16, static_cast<float>(pattern[sample][1]) / 16};
}

} // namespace TARN
