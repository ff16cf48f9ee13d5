// The codes of the token stream as those of the IL.
#pragma once

#include "frontends/d3d10/tokens/token_format.h"

#include <tarn/il_usage.h>
#include <tarn/shader_enums.h>

namespace TARN::D3D10
{

SHADER_USAGE MapSystemValue(uint32_t name);
IL_REGISTER_TYPE MapRegisterType(D3D10_OPERAND_TYPE type);
IL_PRECISION MapPrecision(D3D10_MIN_PRECISION precision);

SHADER_RESOURCE_TYPE MapResourceDimension(D3D10_RESOURCE_DIMENSION dimension);
/// A view cannot be multisampled or a cube.
SHADER_RESOURCE_TYPE MapViewDimension(D3D10_RESOURCE_DIMENSION dimension);
/// Of the four channels' types in `returnTypes`, only that of x counts.
SHADER_RESOURCE_RETURN_TYPE MapReturnType(uint32_t returnTypes);

SHADER_INTERPOLATION_MODE MapInterpolationMode(uint32_t mode);
PRIMITIVE_TOPOLOGY_TYPE MapTopology(uint32_t topology);
GSHADER_INPUT_PRIMITIVE_TYPE MapInputPrimitive(uint32_t primitive);
TESSELLATOR_DOMAIN_TYPE MapTessellatorDomain(uint32_t domain);
TESSELLATOR_PARTITIONING_TYPE MapTessellatorPartitioning(uint32_t partitioning);
TESSELLATOR_OUTPUT_PRIMITIVE_TYPE MapTessellatorOutputPrimitive(uint32_t primitive);

} // namespace TARN::D3D10
