// The value codes that declarations carry. They are stored unchecked, so a variable can hold numbers that have no name here.
#pragma once

#include <cstdint>

namespace TARN
{

enum class SHADER_INTERPOLATION_MODE : uint32_t
{
    NONE = 0,
    DEFAULT = 1, ///< left to the pipeline state
    CONSTANT = 2,
    LINEAR = 3,
    LINEAR_CENTROID = 4,
    LINEAR_NO_PERSPECTIVE = 5,
    LINEAR_NO_PERSPECTIVE_CENTROID = 6,
    LINEAR_SAMPLE = 7,
    LINEAR_NO_PERSPECTIVE_SAMPLE = 8,
};

enum class SHADER_RESOURCE_TYPE : uint32_t
{
    NONE = 0,
    BUFFER = 1,
    TEXTURE_1D = 2,
    TEXTURE_1D_ARRAY = 3,
    TEXTURE_2D = 4,
    TEXTURE_2D_ARRAY = 5,
    TEXTURE_3D = 6,
    TEXTURE_CUBE = 7,
    TEXTURE_CUBE_ARRAY = 8,
    // Two more that are sampled like plain textures. Multisampled resources are 2D or 2D arrays.
    RESERVED_9 = 9,
    RESERVED_10 = 10,
};

enum class SHADER_RESOURCE_RETURN_TYPE : uint32_t
{
    NONE = 0,
    FLOAT = 1,
    UNORM = 2,
    SNORM = 3,
    UINT = 4,
    SINT = 5,
    RAW = 6,
    STRUCTURED = 7,
};

/// The element format of a typed view, numbered by the driver.
enum class SURFACE_FORMAT : uint32_t
{
    UNKNOWN = 0,
    // Formats of four 32-bit channels, which typed view loads read through the typed path.
    RESERVED_9 = 9,
    RESERVED_10 = 10,
    RESERVED_11 = 11,
    // Two 32-bit channels, which a typed read returns as four 16-bit halves.
    R32G32_FLOAT = 26,
    R32G32_SINT = 27,
    R32G32_UINT = 28,
    // Read as they are stored.
    RESERVED_34 = 34,
    RESERVED_35 = 35,
    RESERVED_36 = 36,
    R16G16B16A16_FLOAT = 48,
    R16G16B16A16_SINT = 49,
    R16G16B16A16_UINT = 50,
    R16G16B16A16_UNORM = 51,
    R16G16B16A16_SNORM = 52,
    R16G16_FLOAT = 64,
    R16G16_SINT = 65,
    R16G16_UINT = 66,
    R16G16_UNORM = 67,
    R16G16_SNORM = 68,
    R16_FLOAT = 71,
    R16_SINT = 72,
    R16_UINT = 73,
    R16_UNORM = 74,
    R16_SNORM = 75,
    R11G11B10_FLOAT = 78,
    R10G10B10A2_UNORM = 79,
    R10G10B10A2_UINT = 81,
    R8G8B8A8_SINT = 97,
    R8G8B8A8_UINT = 98,
    R8G8B8A8_UNORM = 99,
    R8G8B8A8_SNORM = 101,
    R8G8_SINT = 117,
    R8G8_UINT = 118,
    R8G8_UNORM = 119,
    R8G8_SNORM = 120,
    R8_SINT = 123,
    R8_UINT = 124,
    R8_UNORM = 125,
    R8_SNORM = 126,
};

enum class SHADER_SAMPLER_TYPE : uint32_t
{
    DEFAULT = 0,
    /// The sampled formats return their channels rotated: what the shader reads as x, y and z arrives in y, z and x.
    ROTATED_CHANNELS = 10,
};

enum class SHADER_UAV_ACCESS_MODE : uint32_t
{
    DEFAULT = 0,
};

/// The kind of clear that a pixel shader performs, numbered by the driver.
enum class CLEAR_PS : uint32_t
{
    NONE = 0,
};

/// How often a pixel shader, or one of its shading phases, runs.
enum class TARN_SHADING_RATE : uint32_t
{
    DEFAULT = 0,
    PIXEL = 1,
    SAMPLE = 2,
};

enum class TARN_FLOAT_PRECISION : uint32_t
{
    HALF = 0,
    SINGLE = 1,
    DOUBLE = 2,
};

inline constexpr uint32_t g_cFloatPrecisionCount = 3;

enum class TARN_FLOAT_DENORM_MODE : uint32_t
{
    UNSPECIFIED = 0,
    FLUSH_TO_ZERO = 1,
    RETAIN = 2,
};

enum class TARN_EARLY_DEPTH_STENCIL_TEST_MODE : uint32_t
{
    NORMAL = 0, ///< the hardware may test early
    LATE = 1,   ///< the shader has side effects and runs whatever the test says
    EARLY = 2,  ///< the test always precedes the shader
};

enum class TESSELLATOR_DOMAIN_TYPE : uint32_t
{
    QUAD = 0,
    TRIANGLE = 1,
    ISOLINE = 2,
};

enum class TESSELLATOR_PARTITIONING_TYPE : uint32_t
{
    INTEGER = 0,
    POWER_OF_TWO = 1,
    FRACTIONAL_ODD = 2,
    FRACTIONAL_EVEN = 3,
};

enum class TESSELLATOR_OUTPUT_PRIMITIVE_TYPE : uint32_t
{
    POINT = 0,
    LINE = 1,
    TRIANGLE_CW = 2,
    TRIANGLE_CCW = 3,
};

enum class GSHADER_INPUT_PRIMITIVE_TYPE : uint32_t
{
    POINT = 0,
    LINE = 1,
    TRIANGLE = 2,
    LINE_ADJACENCY = 3,
    TRIANGLE_ADJACENCY = 4,
    RESERVED_5 = 5,
    RESERVED_6 = 6,
    PATCH_1 = 7, ///< the patches of 2 to 31 control points lie between these two
    PATCH_32 = 38,
};

enum class PRIMITIVE_TOPOLOGY_TYPE : uint32_t
{
    POINT_LIST = 0,
    RESERVED_1 = 1,
    LINE_LIST = 2,
    LINE_LIST_ADJACENCY = 3,
    LINE_STRIP = 4,
    RESERVED_6 = 6,
    LINE_STRIP_ADJACENCY = 8,
    TRIANGLE_LIST = 10,
    TRIANGLE_LIST_ADJACENCY = 11,
    TRIANGLE_STRIP = 12,
    TRIANGLE_STRIP_ADJACENCY = 13,
    RESERVED_14 = 14,
    PATCH_LIST_1 = 22, ///< the lists of 2 to 31 control points lie between these two
    PATCH_LIST_32 = 53,
    INVALID = 54,
};

} // namespace TARN
