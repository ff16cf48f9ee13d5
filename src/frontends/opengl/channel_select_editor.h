// LoomA has neither texture swizzles nor gathers from integer textures; this writes both into the IL.
#pragma once

#include <tarn/error_code.h>
#include <tarn/opengl_records.h>

namespace TARN
{

class CShader;

/// Replaces the shader's main list. Does nothing on later generations.
ErrorCode EmulateTextureChannelSelect(CShader& shader, const SCompilerInputStateCommonOpenGL& state);

} // namespace TARN
