// The pipeline stages and the shader versions.
#pragma once

#include <cstdint>

namespace TARN
{

enum class SHADER_TYPE : uint32_t
{
    VERTEX = 0,
    GEOMETRY = 1,
    PIXEL = 2,
    HULL = 3,
    DOMAIN_SHADER = 4, ///< DOMAIN is a macro of the C library
    COMPUTE = 5,
};

inline constexpr uint32_t g_cShaderTypeCount = 6;

/// The IL version that a shader is written in. Each one allows every opcode of those before it.
enum class SHADER_VERSION_TYPE : uint32_t
{
    VERSION_0 = 0,
    VERSION_1 = 1,
    VERSION_2 = 2,
    VERSION_3 = 3,
    VERSION_4 = 4, ///< the first with every opcode
    VERSION_5 = 5, ///< shader model 5.1: samplers, resources and constant buffers are ranges with an access index
};

} // namespace TARN
