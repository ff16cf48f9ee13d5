// A sampler message that the sampler unit has read and accepted, the answer of each of its forms to one lane, and the
// addressing, filtering and comparing that the forms share, for the sources of the unit.
#pragma once

#include "tests/support/model/messages/sampler_unit.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace TARN
{

/// The face of a cube that a direction points to, and the place on it from 0 to 1 along each of the face's axes.
struct SCubePlace
{
    uint32_t face = 0;
    float at[2] = {};
};

/// Whether the reference passes against the first channel of a texel.
bool Passes(SAMPLER_COMPARISON comparison, float reference, float texel);
/// A compared texel as the message returns it: 1.0 when it passes, 0.0 when it fails.
uint32_t PassBits(bool passes);
/// The texel that a position counted in texels lies in, rounded down. The sampler saturates: a position a billion texels or
/// more away, an infinity among them, counts as a billion on its side, and NaN as 0.
int64_t TexelBelow(double position);
/// The whole number nearest to a layer, cube or level that a message sends, halves upwards. The sampler adds the half in
/// single precision, as the compile does where it turns a gather into loads, so a value just below a half can round up:
/// 0.49999997 + 0.5 lies halfway between the two floats below 1 and rounds to 1.
float NearestWhole(float value);
/// The layer of `count` nearest to a coordinate (`NearestWhole`) within the array; NaN takes the first.
uint32_t NearestLayer(float coordinate, uint32_t count);
/// A texel coordinate of `size` texels after the address mode.
uint32_t Address(int64_t at, uint32_t size, TEXTURE_ADDRESS mode);
/// The filtered channels at normalised coordinates, as floats; `layer` picks the layer of an array. With a `reference` the
/// first channel of each texel taken is compared with it first, and the filter weighs the results, each 1.0 or 0.0, in
/// place of the texels.
std::array<uint32_t, 4> Filter(const SModelTexture& texture, const SSamplerState& state, uint32_t level, const float (&at)[3],
                               uint32_t layer, const int32_t (&offsets)[3], std::optional<float> reference = std::nullopt);
/// The axes (bit a for axis a, x first) whose magnitude in a direction is the largest: more than one where the direction
/// points at an edge or a corner between faces.
uint32_t MajorAxes(float x, float y, float z);
/// The place on the face of `axis` (0 for x), its sign picking the face, that the direction scaled to reach it gives.
/// Nothing for a direction that points to no face.
std::optional<SCubePlace> PlaceOnFace(float x, float y, float z, uint32_t axis);
/// The largest of |z|, |y| and |x| picks the axis, z before y and y before x where they are equal, and `PlaceOnFace` the
/// place.
std::optional<SCubePlace> PlaceOnCube(float x, float y, float z);

/// The message as the unit has read it: where each lane's parameters lie, where its answer goes, and what the texture and
/// the header give every lane. A form's answer to a lane is the reason that it stops the run, or empty when it answered.
struct SSamplerLanes
{
    const SModelMessage& message;
    uint32_t type = 0; ///< As the descriptor gives it, for the reasons of a refusal.
    /// The message served: a comparing message is served as the message that it compares, which then tests the texels it
    /// takes.
    MODEL_SAMPLER_MESSAGE kind = MODEL_SAMPLER_MESSAGE::SAMPLE;
    std::optional<MODEL_SAMPLER_MESSAGE> compared;
    /// A sample whose level the sampler works out for itself: from its quad, its bias or its derivatives.
    bool hasOwnLevel = false;
    const SModelTexture* texture = nullptr;
    const SSamplerState* state = nullptr; ///< Of every sample and gather.
    uint32_t headerRegisters = 0;
    bool isPairs = false; ///< Two lanes of four channels in one register.
    uint32_t rows = 0;    ///< Registers of a parameter.
    uint32_t slots = 0;   ///< Parameters that the payload sends.
    std::vector<MODEL_SAMPLER_PARAMETER> order;
    uint32_t returned = 0xF; ///< The channels that the response carries, x first.
    int32_t offsets[3] = {}; ///< The header's texel offsets along u, v and r.
    uint32_t gatherChannel = 0;
    bool isForwarded = false; ///< The response goes to a render target.
    SModelResponse response = {};
    /// A response sent to the render target: four channels a lane.
    std::vector<std::array<uint32_t, 4>> forwarded = {};
    uint32_t lastLevel = 0;
    /// The parameter that carries the layer of an array: the coordinate after the texel's.
    MODEL_SAMPLER_PARAMETER layerParameter = MODEL_SAMPLER_PARAMETER::R;
    uint32_t cubes = 0; ///< Of a cube texture.
    /// Why `PlaceOf` found nothing.
    std::string cubeRefusal = {};
    /// A lane's answer that went to a render target held an unknown channel.
    bool forwardsUnknown = false;

    uint32_t Parameter(MODEL_SAMPLER_PARAMETER which, uint32_t lane) const;
    /// Whether a parameter that the lane sends holds a value that the model does not know.
    bool HasUnknownParameter(uint32_t lane) const;
    float Reference(uint32_t lane) const;
    /// The lane's channels into the response; those of `unknownChannels` (bit c for channel c) are marked unknown.
    void Answer(uint32_t lane, const std::array<uint32_t, 4>& channels, uint32_t unknownChannels = 0);
    /// A lane whose every channel the model does not know.
    void AnswerUnknown(uint32_t lane) { Answer(lane, {}, 0xF); }
    /// The cube of a cube texture that a lane's array index names: the nearest one, halves upwards, held within the array
    /// as the layer of an array is; NaN takes the first.
    uint32_t CubeOf(uint32_t lane) const;
    std::optional<SCubePlace> PlaceOf(uint32_t lane);
    /// The places on the other faces that a lane's direction, pointing at an edge or a corner between faces, could take
    /// in place of `taken`; which one the sampler takes, the model does not know.
    std::vector<SCubePlace> OtherPlacesOf(uint32_t lane, const SCubePlace& taken) const;

    std::string AnswerSizeQuery(uint32_t lane);
    void AnswerMultisampleLoad(uint32_t lane);
    void AnswerLoad(uint32_t lane);
    std::string AnswerGather(uint32_t lane);
    std::string AnswerSample(uint32_t lane);
    /// The level of detail that the lane's quad works out from its coordinates, before and after the state holds it.
    std::string AnswerLevelOfDetail(uint32_t lane);
};

} // namespace TARN
