// The pixel interpolator of the model: it answers a pixel thread's request for the coordinates of its lanes at another place
// in their pixels, in the form in which the payload delivers the coordinates of every interpolation mode. The model's payload
// gives them as the screen position where the planes of the attributes are evaluated, so the answer is a position too.
//
// The primitive covers every sample of a lane's pixel (the payload is not delivered otherwise), so its centroid lies at the
// pixel's centre. A message at a sample answers, for every lane, at the sample that its descriptor names, in the standard
// pattern of the pixel's samples (a pixel of one sample has it at its centre); where a sample past the pixel's last would lie
// the model does not know, and it answers such a request as unknown. A message at a sample of a pixel whose sample count no
// standard pattern places stops the run.
// A message at an offset names it in the descriptor, x and y in signed sixteenths of a pixel; the units of the offsets that
// a message's payload gives for each lane the model does not know, and those messages stop the run.
#pragma once

#include "tests/support/model/messages/message_units.h"

#include <array>

namespace TARN
{

namespace DESCRIPTOR
{
inline constexpr SDescriptorField INTERPOLATOR_OFFSET_X = {0, 4};
inline constexpr SDescriptorField INTERPOLATOR_OFFSET_Y = {4, 4};
inline constexpr SDescriptorField INTERPOLATOR_SAMPLE = {4, 4}; ///< Of a message at a sample.
inline constexpr SDescriptorField INTERPOLATOR_SECOND_HALF = {11, 1};
inline constexpr SDescriptorField INTERPOLATOR_MESSAGE_TYPE = {12, 2};
inline constexpr SDescriptorField INTERPOLATOR_LINEAR = {14, 1}; ///< Linear rather than perspective coordinates.
inline constexpr SDescriptorField INTERPOLATOR_SIMD16 = {16, 1};
} // namespace DESCRIPTOR

enum class INTERPOLATOR_MESSAGE : uint8_t
{
    AT_OFFSET = 0, ///< The offsets in the descriptor.
    AT_SAMPLE = 1, ///< The sample that the descriptor names.
    AT_CENTROID = 2,
    AT_LANE_OFFSET = 3, ///< Offsets that the payload gives for each lane.
};

/// Whether the standard patterns place the samples of a pixel of `count` samples; a pixel's only sample lies at its centre.
bool IsPlacedSampleCount(uint32_t count);
/// Where sample `sample` of a pixel of `count` samples, which the standard patterns place, lies from its centre in pixels;
/// `slopeY` turns y over where the screen runs upward.
std::array<float, 2> GetSampleOffset(uint32_t count, uint32_t sample, float slopeY);

class CPixelInterpolatorUnit final : public IMessageUnit
{
public:
    /// The screen position of the centre of lane `lane`'s pixel.
    void SetLaneCentre(uint32_t lane, std::array<float, 2> centre);
    /// The samples of every lane's pixel; `slopeY` turns the pattern's y over where the screen runs upward.
    void SetSamples(uint32_t count, float slopeY);

    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    /// The response holds, for each half of eight lanes, the x of its lanes and then their y, one register each: a pair of
    /// registers for a message of eight lanes, two pairs for one of sixteen, as the payload delivers coordinates.
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;
    /// A message at the centroid, at a sample or at offsets in its descriptor reads nothing of its payload, so whatever the
    /// payload register holds leaves the answer as it is; offsets for each lane come from the payload.
    bool TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;

private:
    static constexpr uint32_t g_cHalfLanes = 8;
    static constexpr uint32_t g_cLanes = 16;
    std::array<std::optional<std::array<float, 2>>, g_cLanes> m_centres = {};
    uint32_t m_sampleCount = 1;
    float m_slopeY = 1;
};

} // namespace TARN
