// The sample, load and query variants of the SIMD path: which parameters each takes, and in which order the IR and the
// hardware list them.
#pragma once

#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/opcode.h"

#include <array>

namespace TARN
{

/// One value for each lane.
enum class SAMPLER_PARAMETER : uint8_t
{
    NONE = 0,
    U = 1,
    V = 2,
    R = 3,
    ARRAY_INDEX = 4, ///< the fourth coordinate
    SAMPLE_INDEX = 5,
    FIRST_EXTRA = 6,  ///< bias or level of a plain sample; u offset of a gather; first multisample control word
    SECOND_EXTRA = 7, ///< bias or level of a comparison; v offset of a gather; second multisample control word
    REFERENCE = 8,
    DU_DX = 9,
    DU_DY = 10,
    DV_DX = 11,
    DV_DY = 12,
    DR_DX = 13,
    DR_DY = 14,
    LOD = 16, ///< the level of a load or a size query; the lowest level that a sample may use
};

inline constexpr uint32_t g_cMaxSamplerParameters = 18;

/// Ends at the first NONE.
using SamplerParameterList = std::array<SAMPLER_PARAMETER, g_cMaxSamplerParameters>;

struct SSamplerForm
{
    enum TRAIT : uint8_t
    {
        FLOAT_MOVES = 1u << 0,  ///< the payload is filled by float moves instead of raw ones
        INTEGER = 1u << 1,      ///< the coordinates count texels
        OPTIONAL_LOD = 1u << 2, ///< the closing LOD parameter is there only on request
        ALWAYS_SIMD8 = 1u << 3, ///< eight lanes, whatever the instruction's width
        AT_LEAST_2D = 1u << 4,  ///< the payload has a v slot even without that coordinate
        THREE_SLOTS = 1u << 5,  ///< the payload has room for three parameters, however few there are
    };

    constexpr bool Has(TRAIT trait) const { return (traits & trait) != 0; }

    IR_OPCODE opcode;
    SAMPLER_MESSAGE message;
    uint8_t traits;
    uint8_t minCoordinates;
    uint8_t maxCoordinates;
    /// Both with every coordinate and derivative that the form can have.
    SamplerParameterList payload;
    SamplerParameterList sources;
};

/// Null for an opcode that is no ordinary message of the generation. LoomD's forms take precedence over the common ones.
const SSamplerForm* FindSamplerForm(IR_OPCODE opcode);
const SSamplerForm* FindSamplerFormLoomD(IR_OPCODE opcode);

/// A form, cut down to the coordinates that one instruction has.
struct SSamplerLayout
{
    SamplerParameterList payload = {};
    SamplerParameterList sources = {};
    uint32_t sourceCount = 0;
    uint32_t slotCount = 0; ///< the parameters that the payload has room for
};

SSamplerLayout LayOutSamplerParameters(const SSamplerForm& form, uint32_t coordinateCount, bool isArray, bool hasLodParameter);

} // namespace TARN
