// How the hardware is to set up the input attributes of a pixel shader.
#pragma once

#include <tarn/input_states.h>
#include <tarn/output_records.h>

#include <span>

namespace TARN
{

class CPixelShader;

/// Fills the attribute count, the place of the primitive id and the constant interpolation mask. `components` receives an entry
/// for each attribute, as far as it has room.
void FillPixelAttributes(const CPixelShader& shader, const SPixelShaderInputState& state,
                         SCompilerOutputPixelShader_LoomA& record, std::span<ATTRIBUTE_COMPONENTS> components);

} // namespace TARN
