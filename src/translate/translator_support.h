// Small helpers that translators of several generations share and that need no translator state.
#pragma once

#include <tarn/il_opcode.h>
#include <tarn/shader_enums.h>
#include <tarn/shader_tokens.h>

#include <array>
#include <cstdint>
#include <span>

namespace TARN
{

class CShader;
class CShaderInstruction;
class CShaderRegisterLayout;

/// The colour standards of the two colour-space conversions.
enum class COLOR_STANDARD : uint32_t
{
    BT601_LIMITED = 0,
    BT601_FULL = 1,
    BT709_LIMITED = 2,
};

/// The luma offset that the conversions of the limited-range standards add.
inline constexpr float g_cLimitedRangeLumaOffset = 0.0625f;
/// The chroma offset of every standard.
inline constexpr float g_cChromaOffset = 0.5f;
inline constexpr uint32_t g_cColorStandardCount = 3;

/// The luma offset of `standard`: none for the full range.
constexpr float GetLumaOffset(uint32_t standard)
{
    return standard == static_cast<uint32_t>(COLOR_STANDARD::BT601_FULL) ? 0.0f : g_cLimitedRangeLumaOffset;
}

/// Writes the 3 x 3 matrix, row by row, that turns RGB into YCbCr (or, `inverse`, back) for the standard that channel x of
/// source 1 names, and returns that word. A word that names no standard writes nothing; its callers refuse it.
uint32_t FillColorConversionMatrix(std::span<float, 9> matrix, const CShaderInstruction& instruction, bool inverse);

/// Where a float's sign is -1 or 1: the operand compared by `comparison` with the float `bound` holds.
struct SSignSide
{
    IL_COMPARISON comparison;
    uint32_t bound;
    uint32_t sign;
};

/// The two sides of a float's sign, the negative one first. Where the program keeps denormals they begin at zero. Where it
/// flushes them, the float unit reads a denormal as a zero of its sign, whose sign is 0, while a compare reads it as it is:
/// the sides then begin at the least normal magnitude.
std::array<SSignSide, 2> GetSignSides(bool keepsDenormals);

/// The multisample atomics that return the old value, from OR to EXCHANGE; AND, which comes first, is not among them.
constexpr bool IsReturningMultisampleAtomicAfterAnd(IL_OPCODE opcode)
{
    return opcode >= IL_OPCODE::ATOMIC_OR_RETURN_MS && opcode <= IL_OPCODE::ATOMIC_EXCHANGE_RETURN_MS;
}

/// The channel of the register that channel `channel` of a source reads.
constexpr uint32_t SwizzledComponent(const SShaderSourceRegisterToken& token, uint32_t channel)
{
    return token.swizzle >> 2 * (channel & 3) & 3;
}

/// A cube or an array of cubes.
constexpr bool IsCubeResource(SHADER_RESOURCE_TYPE type)
{
    return type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE || type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY;
}

/// The format that the declaration of view `view` gives; UNKNOWN without a shader or without view declarations.
SURFACE_FORMAT GetViewSurfaceFormat(const CShader* shader, uint32_t view);

/// The register layout whose samplers are reached through payload constants, or null.
const CShaderRegisterLayout* GetSamplerLayout(const CShader* shader);

} // namespace TARN
