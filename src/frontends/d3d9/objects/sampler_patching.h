// Turns the comparing sampler messages of finished code into plain ones or gathers, so that one compile serves every
// combination of sampler modes.
#pragma once

#include "native/encoding/native_decoder.h"

#include <tarn/d3d9.h>

#include <span>

namespace TARN
{

using D3D9SamplerModes = std::span<const D3D9_SAMPLER_MODE, g_cD3D9SamplerCount>;

/// Works up to the padding of the kernel.
void PatchSamplerMessages(CNativeDecoder decoder, D3D9SamplerModes modes, std::span<uint8_t> code);

} // namespace TARN
