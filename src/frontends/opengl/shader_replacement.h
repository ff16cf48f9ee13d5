// A pixel shader that is recognised by the hash of its IL can be exchanged for a built-in program.
#pragma once

#include "frontends/opengl/shader_building.h"
#include "frontends/opengl/shader_handle.h"

namespace TARN
{

struct SPixelShaderReplacement
{
    uint64_t hash;
    std::span<const uint8_t> body; ///< a builder, as a program binary stores it
};

/// The library ships none.
inline constexpr std::span<const SPixelShaderReplacement> g_cPixelShaderReplacements;

/// On a match, builds `shader` anew from the replacement, which then stays with the handle.
ErrorCode ReplacePixelShader(std::span<const SPixelShaderReplacement> replacements, SPixelHandle& handle,
                             const SCompilerInputStatePixelShaderOpenGL* state, CRefPtr<CPixelShader>& shader);

} // namespace TARN
