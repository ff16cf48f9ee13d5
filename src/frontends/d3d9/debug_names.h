// Readable names of the codes that the Direct3D 9 front end handles, for diagnostic output. No lookup returns null.
#pragma once

#include "frontends/d3d9/tokens/opcodes.h"

#include <tarn/il_usage.h>
#include <tarn/shader_channel.h>
#include <tarn/shader_enums.h>

#include <cstddef>

namespace TARN
{

const char* GetD3D9OpcodeName(D3D9_OPCODE opcode);
const char* GetShaderUsageName(SHADER_USAGE usage);
const char* GetShaderMaskName(SHADER_MASK mask);
const char* GetInterpolationModeName(SHADER_INTERPOLATION_MODE mode);
const char* GetResourceTypeName(SHADER_RESOURCE_TYPE type);
const char* GetResourceReturnTypeName(SHADER_RESOURCE_RETURN_TYPE type);

/// Copies a usage in plain words. Returns 0, EINVAL without a buffer, or ERANGE and an empty string when the text doesn't fit.
int GetD3D9UsageDescription(SHADER_USAGE usage, char* buffer, size_t capacity);

} // namespace TARN
