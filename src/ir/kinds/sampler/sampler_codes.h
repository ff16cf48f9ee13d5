// What the sampler's messages look like, on the SIMD path and the vec4 path alike.
#pragma once

#include "support/bit_field.h"

#include <cstdint>

namespace TARN
{

enum class SAMPLER_MESSAGE : uint8_t
{
    SAMPLE = 0,
    SAMPLE_BIAS = 1,
    SAMPLE_LOD = 2,
    SAMPLE_CMP = 3,
    SAMPLE_GRAD = 4,
    SAMPLE_CMP_BIAS = 5,
    SAMPLE_CMP_LOD = 6,
    LOAD = 7,
    GATHER4 = 8,
    QUERY_LOD = 9,
    RESOURCE_SIZE = 10,
    SAMPLE_COUNT = 11, ///< in SAMPLER_MODE::BLOCK: a filter function
    SAMPLE_AND_DISCARD = 12,
    GATHER4_CMP = 16,
    GATHER4_OFFSET = 17,
    GATHER4_OFFSET_CMP = 18,
    SAMPLE_GRAD_CMP = 20,
    SAMPLE_LOD_ZERO = 24,
    SAMPLE_CMP_LOD_ZERO = 25,
    LOAD_LOD_ZERO = 26,
    LOAD_MS_WIDE = 28,
    LOAD_MS_CONTROL = 29,
    LOAD_MS = 30,
    FLUSH = 31,
};

enum class SAMPLER_MODE : uint8_t
{
    TWO_VECTORS = 0,
    SIMD8 = 1,
    SIMD16 = 2,
    BLOCK = 3,
    SIMD8_HALF = 5, ///< 16-bit parameters
    SIMD16_HALF = 6,
};

/// Four bits of each reach the hardware.
struct STexelOffsets
{
    int32_t u = 0;
    int32_t v = 0;
    int32_t r = 0;

    friend constexpr bool operator==(STexelOffsets, STexelOffsets) = default;
};

/// Applied by the move that puts a parameter into the payload.
struct SParameterModifiers
{
    bool isNegated = false;
    bool isAbsolute = false;

    constexpr bool Any() const { return isNegated || isAbsolute; }
    friend constexpr bool operator==(SParameterModifiers, SParameterModifiers) = default;
};

/// The dword of a message header that SSamplerControl describes.
inline constexpr uint32_t g_cSamplerControlDword = 2;

/// The fields of that dword.
namespace SAMPLER_CONTROL_FIELD
{
inline constexpr SWordField R_OFFSET = {0, 4};
inline constexpr SWordField V_OFFSET = {4, 4};
inline constexpr SWordField U_OFFSET = {8, 4};
inline constexpr SWordField DISABLED_CHANNELS = {12, 4};
inline constexpr SWordField GATHER_CHANNEL = {16, 2};
/// LoomC and later: how a filter function returns its results.
inline constexpr SWordField RESPONSE_FORMAT = {18, 2};
inline constexpr SWordField VEC4 = {22, 1};
inline constexpr SWordField RETURNS_STATUS = {23, 1};
inline constexpr SWordField RENDER_TARGET = {24, 8};
} // namespace SAMPLER_CONTROL_FIELD

struct SSamplerControl
{
    STexelOffsets offsets = {};
    uint32_t disabledChannels = 0;
    uint32_t gatherChannel = 0;
    bool isVec4 = false; ///< LoomD: what SAMPLER_MODE::TWO_VECTORS means
    bool returnsStatus = false;
    uint32_t renderTarget = 0; ///< the binding-table index that takes the response in place of registers
};

constexpr uint32_t PackSamplerControlWord(const SSamplerControl& control)
{
    using namespace SAMPLER_CONTROL_FIELD;
    // The offsets are signed, and their fields keep the low bits of the two's complement.
    const auto offset = [](SWordField field, int32_t value) { return field.Place(static_cast<uint32_t>(value)); };
    return offset(R_OFFSET, control.offsets.r) | offset(V_OFFSET, control.offsets.v) | offset(U_OFFSET, control.offsets.u) |
           DISABLED_CHANNELS.Place(control.disabledChannels) | GATHER_CHANNEL.Place(control.gatherChannel) |
           VEC4.Place(control.isVec4) | RETURNS_STATUS.Place(control.returnsStatus) | RENDER_TARGET.Place(control.renderTarget);
}

} // namespace TARN
