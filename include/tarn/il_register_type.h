// The register files that an IL operand can name.
#pragma once

#include <cstdint>

namespace TARN
{

enum class IL_REGISTER_TYPE : uint32_t
{
    NONE = 0,      ///< no register; invalid in an operand
    TEMPORARY = 1, ///< temporary register or indexed temporary array
    INPUT = 2,     ///< stage input, input control points included
    OUTPUT = 3,    ///< stage output, depth and coverage mask included
    SAMPLER = 4,
    RESOURCE = 5,                  ///< read-only texture or buffer
    CONSTANT_BUFFER = 6,           ///< constant buffer, immediate constant buffer or interface data
    CONSTANT_REGISTER = 7,         ///< constant delivered in the thread payload; no indirect addressing
    PREDICATE = 8,                 ///< predicate register
    IMMEDIATE = 9,                 ///< one or four values carried in the instruction
    PRIMITIVE_ID = 10,             ///< primitive id input
    NULL_REGISTER = 11,            ///< discarded destination; never a source
    RASTERIZER = 12,               ///< the render target as operand of sample count and sample position queries
    INPUT_PATCH_CONSTANT = 13,     ///< patch constant read by a join phase or a domain shader
    OUTPUT_CONTROL_POINT = 14,     ///< output control point read by a patch-constant phase
    OUTPUT_CONTROL_POINT_ID = 15,  ///< index of the control point being computed
    FORK_INSTANCE_ID = 16,         ///< instance of a hull fork phase
    JOIN_INSTANCE_ID = 17,         ///< instance of a hull join phase
    DOMAIN_POINT = 18,             ///< tessellator coordinates U, V, W of the domain shader
    UAV = 19,                      ///< unordered-access view; also the global address space
    SHARED_MEMORY = 20,            ///< thread-group shared memory
    PRIVATE_MEMORY = 21,           ///< per-lane private memory of a compute shader
    PRIVATE_OR_SHARED_MEMORY = 22, ///< generic address declared as private or shared memory
    GENERIC_MEMORY = 23,           ///< generic address declared as a view, shared or private memory
    GLOBAL_OR_SHARED_MEMORY = 24,  ///< generic address declared as a view or shared memory
    GLOBAL_OR_PRIVATE_MEMORY = 25, ///< address declared as a view or private memory; always accessed as global memory
    THREAD_ID = 26,                ///< thread id within the dispatch
    THREAD_GROUP_ID = 27,
    THREAD_ID_IN_GROUP = 28,      ///< thread id within its group
    THREAD_ID_IN_GROUP_FLAT = 29, ///< flattened thread id within its group
    POINTER = 30,                 ///< pointer register of a compute shader, holding a surface and an offset
    GEOMETRY_INSTANCE_ID = 31,    ///< geometry shader invocation id
    RESERVED_32 = 32,
    CYCLE_COUNTER = 33,         ///< cycle counter; channels x and y only
    OUTPUT_PATCH_CONSTANT = 34, ///< per-patch output that an OpenGL control-point phase writes and reads back
    RESERVED_35 = 35,
    RESERVED_36 = 36,
    INPUT_COVERAGE_MASK = 37, ///< pixel input coverage mask
    OUTPUT_STENCIL = 38,      ///< one-channel pixel destination, sent as the stencil value of render-target writes
    INPUT_VERTEX_COUNT = 39,  ///< number of vertices of the input primitive or patch
    PIXEL_PHASE_VALUE = 40,   ///< value carried from one pixel shading phase to a later one
};

/// One past the highest register type.
inline constexpr uint32_t g_cILRegisterTypeCount = 41;

} // namespace TARN
