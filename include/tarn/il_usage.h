// What a channel of an input or output register carries.
#pragma once

#include <cstdint>

namespace TARN
{

enum class SHADER_USAGE : uint32_t
{
    NONE = 0, ///< no particular usage; an ordinary attribute
    POSITION = 1,
    CLIP_VERTEX = 2, ///< vector that user clip planes are applied to, in place of the position
    DEPTH = 3,       ///< pixel depth output
    DEPTH_BIAS = 4,
    BLEND_WEIGHT = 5,  ///< vertex blend weight
    BLEND_INDICES = 6, ///< vertex blend indices
    NORMAL = 7,        ///< normal vector
    POINT_SIZE = 8,
    TEXTURE_COORDINATE = 9,
    TANGENT = 10,         ///< tangent vector
    BINORMAL = 11,        ///< binormal vector
    TESS_FACTOR = 12,     ///< Direct3D 9 tessellation factor
    PRIMARY_COLOR = 13,   ///< primary colour; as a pixel output, a render target
    SECONDARY_COLOR = 14, ///< secondary colour; channel w counts as fog
    FOG_COORDINATE = 15,  ///< fog coordinate, the input of the fog formula
    FOG_FACTOR = 16,      ///< fog blend factor
    EDGE_FLAG = 17,
    BACK_PRIMARY_COLOR = 18,   ///< back-face primary colour
    BACK_SECONDARY_COLOR = 19, ///< back-face secondary colour
    CLIP_DISTANCE = 20,
    FRONT_FACE = 21, ///< which way the primitive faces; a pixel input without attribute set-up
    CULL_DISTANCE = 22,
    RENDER_TARGET_ARRAY_INDEX = 23, ///< layer of the render-target array
    VIEWPORT_INDEX = 24,            ///< index into the viewport array
    VERTEX_ID = 25,                 ///< vertex index
    PRIMITIVE_ID = 26,
    INSTANCE_ID = 27,           ///< instance index
    SAMPLE_INDEX = 28,          ///< index of the current sample; forces per-sample shading
    SAMPLE_POSITION = 29,       ///< position of the current sample within the pixel; forces per-sample shading
    OUTPUT_COVERAGE_MASK = 30,  ///< pixel output sample mask
    TESS_QUAD_EDGE_U_ZERO = 31, ///< tessellation factor of the quad edge U = 0
    TESS_QUAD_EDGE_U_ONE = 32,  ///< tessellation factor of the quad edge U = 1
    TESS_QUAD_EDGE_V_ZERO = 33, ///< tessellation factor of the quad edge V = 0
    TESS_QUAD_EDGE_V_ONE = 34,  ///< tessellation factor of the quad edge V = 1
    TESS_QUAD_INSIDE_U = 35,    ///< inside tessellation factor of a quad along U
    TESS_QUAD_INSIDE_V = 36,    ///< inside tessellation factor of a quad along V
    TESS_TRIANGLE_EDGE_U = 37,  ///< tessellation factor of the triangle edge U = 0
    TESS_TRIANGLE_EDGE_V = 38,  ///< tessellation factor of the triangle edge V = 0
    TESS_TRIANGLE_EDGE_W = 39,  ///< tessellation factor of the triangle edge W = 0
    TESS_TRIANGLE_INSIDE = 40,  ///< inside tessellation factor of a triangle
    TESS_LINE_DENSITY = 41,     ///< isoline density tessellation factor
    TESS_LINE_DETAIL = 42,      ///< isoline detail tessellation factor
    THREAD_ID = 43,             ///< thread id within the dispatch: group id * group size + id in the group
    THREAD_GROUP_COUNT = 44,    ///< three-channel compute input that the OpenGL driver supplies in a payload register
    THREAD_GROUP_ID = 45,
    THREAD_ID_IN_GROUP = 46,      ///< thread id within its group
    THREAD_ID_IN_GROUP_FLAT = 47, ///< flattened thread id within its group; channel x only
    DEPTH_GREATER_EQUAL = 48,     ///< conservative depth output, at least the pixel's own depth
    DEPTH_LESS_EQUAL = 49,        ///< conservative depth output, at most the pixel's own depth
    OUTPUT_STENCIL = 50,    ///< pixel stencil output; declares no register and is written through the register type of that name
    HELPER_INVOCATION = 51, ///< per-lane boolean pixel input derived from the payload's pixel mask
};

/// One past the highest usage.
inline constexpr uint32_t g_cShaderUsageCount = 52;

} // namespace TARN
