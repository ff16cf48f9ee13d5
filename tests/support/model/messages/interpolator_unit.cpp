#include "tests/support/model/messages/interpolator_unit.h"

#include "ir/lowering/sample_positions.h"

#include <bit>
#include <cstring>

namespace TARN
{

namespace
{

/// The most samples of a pixel that the standard patterns place.
constexpr uint32_t g_cMostPatternSamples = 16;
/// The steps of an offset or of a sample's place in a pixel.
constexpr float g_cOffsetSteps = 16;

} // namespace

bool IsPlacedSampleCount(uint32_t count)
{
    return count == 1 || (count <= g_cMostPatternSamples && std::has_single_bit(count));
}

std::array<float, 2> GetSampleOffset(uint32_t count, uint32_t sample, float slopeY)
{
    if (count == 1)
        return {};
    return {static_cast<float>(GetSamplePosition(g_cSamplePositionsX, count, sample)) / g_cOffsetSteps,
            slopeY * static_cast<float>(GetSamplePosition(g_cSamplePositionsY, count, sample)) / g_cOffsetSteps};
}

void CPixelInterpolatorUnit::SetLaneCentre(uint32_t lane, std::array<float, 2> centre)
{
    if (lane < g_cLanes)
        m_centres[lane] = centre;
}

void CPixelInterpolatorUnit::SetSamples(uint32_t count, float slopeY)
{
    m_sampleCount = count;
    m_slopeY = slopeY;
}

bool CPixelInterpolatorUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::PIXEL_INTERPOLATOR;
}

bool CPixelInterpolatorUnit::TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return static_cast<INTERPOLATOR_MESSAGE>(DESCRIPTOR::INTERPOLATOR_MESSAGE_TYPE.Of(message.descriptor)) !=
           INTERPOLATOR_MESSAGE::AT_LANE_OFFSET;
}

SModelResponse CPixelInterpolatorUnit::Handle(CModelThread&, const SModelMessage& message)
{
    using enum INTERPOLATOR_MESSAGE;
    const uint32_t descriptor = message.descriptor;
    const auto type = static_cast<INTERPOLATOR_MESSAGE>(DESCRIPTOR::INTERPOLATOR_MESSAGE_TYPE.Of(descriptor));
    const std::string named = "a pixel interpolator message of type " + std::to_string(static_cast<uint32_t>(type));
    if (type == AT_LANE_OFFSET)
        return Refuse(named + ", whose offsets are " + std::string(g_cUnknownUnits) + ": descriptor " + HexText(descriptor));
    // The model's threads are of at most sixteen lanes: a message for the second sixteen has no pixels to place.
    if (DESCRIPTOR::INTERPOLATOR_SECOND_HALF.Of(descriptor) != 0)
        return Refuse(named + " for lanes past the first sixteen, whose pixels the model does not place: descriptor " +
                      HexText(descriptor));
    const uint32_t lanes = DESCRIPTOR::INTERPOLATOR_SIMD16.Of(descriptor) != 0 ? g_cLanes : g_cHalfLanes;
    // Where a sample past the pixel's last lies, the model does not know: the answer is unknown.
    const uint32_t sample = DESCRIPTOR::INTERPOLATOR_SAMPLE.Of(descriptor);
    const bool isPastTheSample = type == AT_SAMPLE && sample >= m_sampleCount;
    if (type == AT_SAMPLE && !IsPlacedSampleCount(m_sampleCount))
        return Refuse(named + " in a pixel of " + std::to_string(m_sampleCount) + " samples, which no pattern places");
    constexpr uint32_t g_cAxes = 2;
    const uint32_t responseRegisters = g_cAxes * lanes / g_cHalfLanes;
    if (message.messageLength != 1 || message.responseLength != responseRegisters || message.execSize > lanes)
        return Refuse(named + " with message length " + std::to_string(message.messageLength) + " and response length " +
                      std::to_string(message.responseLength) + " at " + std::to_string(message.execSize) + " lanes");

    SModelResponse response;
    response.registers.resize(responseRegisters);
    if (isPastTheSample)
    {
        response.unknownDwords.assign(responseRegisters, 0xFF);
        return response;
    }
    // A message at an offset carries it in the descriptor, in signed sixteenths of a pixel from the centre.
    std::array<float, 2> offset = {};
    if (type == AT_OFFSET)
        offset = {static_cast<float>(DESCRIPTOR::INTERPOLATOR_OFFSET_X.SignedOf(descriptor)) / g_cOffsetSteps,
                  static_cast<float>(DESCRIPTOR::INTERPOLATOR_OFFSET_Y.SignedOf(descriptor)) / g_cOffsetSteps};
    else if (type == AT_SAMPLE)
        offset = GetSampleOffset(m_sampleCount, sample, m_slopeY);
    // Each channel of the message answers for the pixel of its own lane of the thread.
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        if ((message.channelMask >> lane & 1) == 0)
            continue;
        const uint32_t pixel = message.firstChannel + lane;
        if (pixel >= g_cLanes || !m_centres[pixel])
            return Refuse(named + " for lane " + std::to_string(pixel) + ", whose pixel the test does not place");
        const uint32_t pair = lane / g_cHalfLanes * g_cAxes;
        for (uint32_t axis = 0; axis < g_cAxes; ++axis)
        {
            const uint32_t bits = std::bit_cast<uint32_t>((*m_centres[pixel])[axis] + offset[axis]);
            std::memcpy(response.registers[pair + axis].data() + lane % g_cHalfLanes * sizeof(bits), &bits, sizeof(bits));
        }
    }
    return response;
}

} // namespace TARN
