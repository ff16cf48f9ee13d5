/*
 * Looks up the hash of a built pixel shader in a table and, on a match, decodes the replacement
 * builder and builds the shader again from it.
 */
#include "frontends/opengl/shader_replacement.h"

#include "compiler/shader_compiler.h"
#include "frontends/opengl/binary/binary_records.h"
#include "il/builders/shader_record.h"

#include <algorithm>

namespace TARN
{

ErrorCode ReplacePixelShader(std::span<const SPixelShaderReplacement> replacements, SPixelHandle& handle,
                             const SCompilerInputStatePixelShaderOpenGL* state, CRefPtr<CPixelShader>& shader)
{
    // A handle that already has a replacement was built from it, so the lookup is skipped and the
    // owned builder is not overwritten.
    if (replacements.empty() || handle.replacement)
        return ErrorCode::Ok();
    const auto match = std::ranges::find(replacements, shader->ComputeHash(), &SPixelShaderReplacement::hash);
    if (match == replacements.end())
        return ErrorCode::Ok();

    CBitStreamReader reader(match->body);
    CFieldStream stream(reader);
    // Detach gives the builder to the handle, and DeleteHandle frees it later.
    handle.replacement = ReadShaderIfcBody(stream, SHADER_TYPE::PIXEL).Detach();
    TARN_REQUIRE(handle.replacement);
    return BuildPixelShaderWithPhases(*handle.replacement, *shader->GetCompiler(), state, shader);
}

} // namespace TARN
