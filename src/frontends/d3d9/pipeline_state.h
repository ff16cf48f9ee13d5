// Turns the driver's pipeline state into what the translators and the compile entries read, and into the small records that
// tell the driver which fixed-function constants the code expects.
#pragma once

#include "frontends/d3d9/translator.h"

namespace TARN
{

/// The clip planes become IL, so the input state that these return for a vertex shader is empty.
SVertexShaderInputState ConvertD3D9VertexState(const SD3D9VertexState& state, SD3D9TranslationContext& context);
SPixelShaderInputState ConvertD3D9PixelState(const SD3D9PixelState& state, SD3D9TranslationContext& context);

/// Empty when out of memory.
COwnedPtr<SD3D9VertexClipRecord> CreateD3D9VertexClipRecord(const SD3D9VertexState& state);
COwnedPtr<SD3D9PixelConstantLayout> CreateD3D9PixelConstantLayout(const SD3D9PixelState& state);

/// Adds the constants of the texture stages that the translated shader bump-maps with.
void ApplyBumpConstantLayout(const CD3D9Translator& translator, SD3D9PixelConstantLayout& layout);

/// Names the fog-factor input of a translated shader in `inputState`. Fails when the fog mode needs one and there is none.
ErrorCode FindFogFactorInput(const SD3D9PixelState& state, const CPixelShader& shader, SPixelShaderInputState& inputState);

} // namespace TARN
