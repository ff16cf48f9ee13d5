// The forms of the sample opcodes and the reads of values and declarations that the accesses of an invocation share.
#pragma once

#include "compiler/shader/shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "tests/support/il/evaluator/evaluator_values.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using TYPE = IL_REGISTER_TYPE;

/// Where the level of detail of a sample comes from.
enum class LOD_SOURCE : uint8_t
{
    IMPLICIT, ///< the derivatives of the coordinates
    BIAS,     ///< the derivatives, with a bias
    EXPLICIT,
    GRADIENTS,
    ZERO,
};

constexpr int8_t g_cNone = -1;
/// The spaces of ranges that are not declared.
constexpr uint32_t g_cUndeclaredSpaces = 0x80000000;
/// The stride of a structured buffer that the seed fills and nothing declares.
constexpr uint32_t g_cSeededStride = 16;
/// In place of the position of an extra source: the w channel of the coordinates.
constexpr int8_t g_cCoordinateW = -2;

/// The operands of a form of sample after its coordinates, resource and sampler, by position among those extra sources.
struct SSampleForm
{
    IL_OPCODE opcode;
    LOD_SOURCE lod = LOD_SOURCE::IMPLICIT;
    int8_t lodSource = g_cNone; ///< the bias, the level or the first gradient
    int8_t reference = g_cNone;
    int8_t clamp = g_cNone;
    bool projects = false;
    bool gathers = false;
    bool hasOffsetSource = false; ///< source 1 holds per-pixel offsets
};

constexpr SSampleForm g_cSampleForms[] = {
    {SAMPLE},
    {SAMPLE_CLAMP, LOD_SOURCE::IMPLICIT, g_cNone, g_cNone, 0},
    {SAMPLE_BIAS, LOD_SOURCE::BIAS, 0},
    {SAMPLE_BIAS_CLAMP, LOD_SOURCE::BIAS, 0, g_cNone, 1},
    {SAMPLE_GRAD, LOD_SOURCE::GRADIENTS, 0},
    {SAMPLE_GRAD_CLAMP, LOD_SOURCE::GRADIENTS, 0, g_cNone, 2},
    {SAMPLE_LOD, LOD_SOURCE::EXPLICIT, 0},
    {SAMPLE_PROJ, LOD_SOURCE::IMPLICIT, g_cNone, g_cNone, g_cNone, true},
    {SAMPLE_CMP, LOD_SOURCE::IMPLICIT, g_cNone, 0},
    {SAMPLE_CMP_CLAMP, LOD_SOURCE::IMPLICIT, g_cNone, 0, 1},
    {SAMPLE_CMP_LOD_ZERO, LOD_SOURCE::ZERO, g_cNone, 0},
    // The Direct3D 9 forms keep the bias or the level in the w channel of their coordinates.
    {SAMPLE_CMP_BIAS, LOD_SOURCE::BIAS, g_cCoordinateW, 0},
    {SAMPLE_CMP_LOD, LOD_SOURCE::EXPLICIT, g_cCoordinateW, 0},
    {SAMPLE_PROJ_CMP, LOD_SOURCE::IMPLICIT, g_cNone, 0, g_cNone, true},
    {GATHER4, LOD_SOURCE::ZERO, g_cNone, g_cNone, g_cNone, false, true},
    {GATHER4_CMP, LOD_SOURCE::ZERO, g_cNone, 0, g_cNone, false, true},
    {GATHER4_OFFSET, LOD_SOURCE::ZERO, g_cNone, g_cNone, g_cNone, false, true, true},
    {GATHER4_OFFSET_CMP, LOD_SOURCE::ZERO, g_cNone, 0, g_cNone, false, true, true},
    {QUERY_LOD},
};

inline const SSampleForm* FindSampleForm(IL_OPCODE opcode)
{
    const auto* form = std::ranges::find(g_cSampleForms, opcode, &SSampleForm::opcode);
    return form == std::end(g_cSampleForms) ? nullptr : form;
}

inline std::array<float, g_cChannelCount> FloatsOf(const SILValue& value)
{
    return {value.Float(0), value.Float(1), value.Float(2), value.Float(3)};
}

inline std::array<int32_t, g_cChannelCount> IntsOf(const SILValue& value)
{
    return {value.Int(0), value.Int(1), value.Int(2), value.Int(3)};
}

/// Projected coordinates are divided by their w.
/// A value of a projected sample divided by the coordinates' w, or with `byReciprocal` multiplied by w's rounded
/// reciprocal.
inline float Projected(float value, float w, bool byReciprocal)
{
    return byReciprocal ? value * (1 / w) : value / w;
}

inline std::array<float, g_cChannelCount> Coordinates(const SILValue& value, const SSampleForm& form, bool projectsByReciprocal)
{
    std::array<float, g_cChannelCount> coordinates = FloatsOf(value);
    for (uint32_t channel = 0; form.projects && channel < 3; ++channel)
        coordinates[channel] = Projected(coordinates[channel], coordinates[3], projectsByReciprocal);
    return coordinates;
}

inline int32_t SignExtended(uint32_t word, uint32_t bits)
{
    const uint32_t shift = 32 - bits;
    return static_cast<int32_t>(word << shift) >> shift;
}

inline CShaderResourceDecl* ResourceDeclarationsOf(const CShader& shader, TYPE type)
{
    switch (type)
    {
    case TYPE::RESOURCE: return shader.GetResourceDeclarations();
    case TYPE::UAV: return shader.GetViewDeclarations();
    case TYPE::SHARED_MEMORY: return shader.GetStageSharedMemoryDeclarations();
    default: return nullptr;
    }
}

inline bool IsFloatReturn(SHADER_RESOURCE_RETURN_TYPE type)
{
    return type != SHADER_RESOURCE_RETURN_TYPE::UINT && type != SHADER_RESOURCE_RETURN_TYPE::SINT &&
           type != SHADER_RESOURCE_RETURN_TYPE::RAW && type != SHADER_RESOURCE_RETURN_TYPE::STRUCTURED;
}

} // namespace
} // namespace TARN
