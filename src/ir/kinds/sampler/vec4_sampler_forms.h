// The sampler messages of the vec4 path. The first register after the header takes source 0 whole; each further parameter goes
// into one channel.
#pragma once

#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/opcode.h"

#include <array>

namespace TARN
{

enum class VEC4_PARAMETER : uint8_t
{
    NONE,
    OFFSETS, ///< two channels
    REFERENCE,
    LOD,           ///< the first channel of its source
    LOD_IN_PLACE,  ///< the channel of its source that it also has in the payload
    LOD_ZERO,      ///< no source
    UNNEGATED_LOD, ///< the last channel of the coordinates once more, where they are negated
    SAMPLE_INDEX,
    CONTROL_WORDS,
    DERIVATIVES, ///< from two sources in turn
};

struct SVec4Placement
{
    VEC4_PARAMETER parameter = VEC4_PARAMETER::NONE;
    uint8_t position = 0; ///< four for each register after the header, plus the channel
    uint8_t source = 0;
};

struct SVec4SamplerForm
{
    IR_OPCODE opcode;
    SAMPLER_MESSAGE message;
    bool usesSampler; ///< and so has float coordinates
    uint8_t sourceCount;
    uint8_t payloadLength;
    std::array<SVec4Placement, 3> placements = {};
};

/// Null for an opcode that is no message.
const SVec4SamplerForm* FindVec4SamplerForm(IR_OPCODE opcode);

} // namespace TARN
