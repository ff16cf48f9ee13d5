// The part of the IL evaluator that reads textures the way a sampler does: addressing, point and linear filtering, levels
// of detail, comparison, gathers, loads and size queries. It knows nothing of instructions: the invocation hands it
// coordinates that it has already read.
#pragma once

#include "tests/support/il/evaluator/evaluator.h"

namespace TARN
{

/// Where and how one sample is taken.
struct SILSampleRequest
{
    /// As the shader gives them: normalised coordinates, a cube direction, the layer of an array.
    std::array<float, g_cChannelCount> coordinates = {};
    std::array<int32_t, 3> offsets = {}; ///< in texels, added before addressing
    float lod = 0;                       ///< before the clamps of the sampler
    float minLod = 0;                    ///< the instruction's own clamp
    std::optional<float> reference;      ///< of a comparison
};

/// Whether a sample's coordinates point to a place on the surface: they always do but on a cube, whose direction points to
/// no face where it is too short for its longest component to be inverted, or where a component is not finite. Which texels
/// a sample takes there the IL leaves open.
bool PointsToAFace(const SILSurface& surface, const std::array<float, g_cChannelCount>& at);

/// Empty when the surface cannot be sampled, with the reason in `error`. `blendsTexels`, where given, learns whether the
/// result weighs several texels, within a level or between two, or is one texel (or the border, or a comparison with
/// either) as it stands.
std::optional<SILValue> SampleSurface(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                                      std::string& error, bool* blendsTexels = nullptr);

/// How many units in the last place a filtered sample of a cube, which gave `sampled`, may move in any channel where the
/// machine's place on the face lies a rounding of the direction's normalisation away from the exact projection: the filter
/// turns such a rounding into a change of its weights, by the slope of the texels. 0 for other samples.
uint32_t CubeFilterSlack(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                         const SILValue& sampled);

/// Whether a sample of a cube that takes one texel unfiltered, and gave `sampled`, lies within a rounding of an edge between
/// texels: a direction one unit in the last place away along some axis takes another. Which of them a machine takes, whose
/// projection on the face rounds its own way, the IL leaves open.
bool LiesOnACubeTexelEdge(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                          const SILValue& sampled);

/// The level of detail that derivatives of the coordinates give, before any bias or clamp. The derivatives are of the
/// coordinates as the shader gives them; a cube direction is first projected on its face.
float ComputeLod(const SILSurface& surface, const std::array<float, g_cChannelCount>& at,
                 const std::array<double, g_cChannelCount>& ddx, const std::array<double, g_cChannelCount>& ddy);

/// The level that a sample would use after the sampler's clamps, and before them.
std::array<float, 2> ClampedLod(const SILSurface& surface, const SILSampler& sampler, float lod, float minLod);

/// The four texels around the point of level 0, in the order (left, bottom), (right, bottom), (right, top), (left, top),
/// of one channel, or compared with the reference.
std::optional<SILValue> GatherSurface(const SILSurface& surface, const SILSampler& sampler, const SILSampleRequest& request,
                                      uint32_t channel, std::string& error);

/// The position in `texels` of the texel at integer coordinates, where the layer follows the coordinates and `level` is
/// separate; empty outside the surface.
std::optional<uint32_t> TexelAt(const SILSurface& surface, std::array<int32_t, g_cChannelCount> at, uint32_t level,
                                uint32_t sample);
/// A texel at integer coordinates: the layer follows the coordinates, and `level` is separate. 0 outside the surface.
/// The texel at `at`, or 0 outside the surface, where `isInside` then learns false.
SILValue LoadTexel(const SILSurface& surface, std::array<int32_t, g_cChannelCount> at, uint32_t level, uint32_t sample,
                   bool* isInside = nullptr);
/// The position of the texel in `texels`; empty outside the surface, which is not written then.
std::optional<uint32_t> StoreTexel(SILSurface& surface, std::array<int32_t, g_cChannelCount> at, const SILValue& value,
                                   SHADER_MASK mask);

/// Width, height and depth of a level, or the layer count where the type has one there, and the level count.
std::array<uint32_t, g_cChannelCount> SurfaceSize(const SILSurface& surface, uint32_t level);

/// The position of a sample in the standard pattern for the count, from the pixel centre; empty for a count that has none.
std::optional<std::array<float, 2>> StandardSamplePosition(uint32_t count, uint32_t sample);

/// Dimensions that a coordinate of the type has, before the layer: 1, 2 or 3; 0 for a type that cannot be read.
uint32_t CoordinateCount(SHADER_RESOURCE_TYPE type);
/// The channel that holds the layer, or empty.
std::optional<uint32_t> LayerChannel(SHADER_RESOURCE_TYPE type);

} // namespace TARN
