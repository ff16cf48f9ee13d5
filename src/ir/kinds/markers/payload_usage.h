// What a declared register of the thread payload holds.
#pragma once

#include <cstdint>

namespace TARN
{

enum class PAYLOAD_USAGE : uint32_t
{
    THREAD_HEADER = 0,
    /// Words of the payload that every lane reads alike, as it reads the thread header.
    SHARED_PAYLOAD = 1,

    // Two registers for every eight pixels
    FIRST_BARYCENTRICS = 2,
    LAST_BARYCENTRICS = 7,
    /// One register for every eight pixels; the first parameter picks the half of a 32-pixel thread.
    PIXEL_DEPTH = 8,
    /// The pixel's w, as PIXEL_DEPTH.
    PIXEL_POSITION_W = 9,
    /// The offsets of the pixel's position within the pixel, per instance.
    PIXEL_POSITION_OFFSET = 10,
    /// The input coverage mask, per instance.
    PIXEL_COVERAGE_MASK = 11,

    // Optional one-register entries of the pixel payload. Two of the codes also take, in a client register layout's payload,
    // its second and third constant region, a register for each 32 bytes.
    PIXEL_SAMPLE_POSITIONS = 12,
    /// The fog parameters, while the pipeline state computes the fog.
    PIXEL_FOG_PARAMETERS = 13,
    PIXEL_CLIENT_INPUT = 14,
    PIXEL_CENTROID_FIXUP = 15,
    /// OpenGL with several render targets: the lower bound of source-0 alpha.
    PIXEL_ALPHA_BOUND = 16,
    PIXEL_COVERAGE_WORD = 17,
    PIXEL_CENTROID_COVERAGE = 18,
    PIXEL_BLEND_STATE = 19,

    // Constant registers into which immediates are pooled, by stage: a pair of slots, or one slot.
    PIXEL_CONSTANT_PAIR = 20,
    /// An input attribute; the parameters are the input's index and component.
    ATTRIBUTE_INPUT = 21,

    // The vertex payload of the vec4 path. Each holds the map's rows unless said otherwise.
    /// The conversion codes of 32 inputs, one byte each; the parameter counts the registers.
    VERTEX_INPUT_MASK = 22,
    /// Two user clip planes a register, one a half.
    VERTEX_USER_CLIP_PLANES = 23,
    /// One register: the base that the pipeline adds to the special input.
    VERTEX_SPECIAL_INPUT = 24,
    /// The two registers of the matrix that transforms the position output.
    VERTEX_TRANSFORM_MATRIX = 25,
    /// The two registers of the matrix that makes the clip vertex from the input position.
    VERTEX_CLIP_VERTEX_MATRIX = 26,
    /// The viewport's scale and offset, and its depth values, that the window position is computed with.
    VERTEX_VIEWPORT = 27,
    VERTEX_VIEWPORT_DEPTH = 28,
    /// One constant register (file 7) a register.
    VERTEX_CONSTANT = 29,

    // The hull payload of the vec4 path: of the patch-constant program, then of the control-point program.
    /// The URB handles of the input control points, eight a register, when the inputs are read through them.
    HULL_VEC4_PATCH_INPUT_HANDLES = 65,
    /// One input register of one input control point; the parameters are the control point and the register. With more
    /// rows, the block of all of them.
    HULL_VEC4_PATCH_INPUT = 67,
    /// The two halves of the patch header that a thread running the whole patch hands back; the parameter is the half.
    HULL_VEC4_HEADER_RETURN = 68,
    HULL_VEC4_INPUT_HANDLES = 69,
    /// OpenGL: the default tessellation factors, when the output control points follow the input count.
    HULL_VEC4_DEFAULT_FACTORS = 70,
    /// A pair of input registers of one input control point; the parameters are the control point and the pair. With more
    /// rows, the block of all of them.
    HULL_VEC4_INPUT_PAIR = 72,

    // The vertex payload of the SIMD path.
    /// The handle of the vertex's output entry.
    VERTEX_OUTPUT_HANDLE = 31,
    /// Two user clip planes a register; the parameter counts the registers.
    VERTEX_CLIP_PLANES = 33,
    /// The base that the pipeline adds to the vertex id.
    VERTEX_ID_BASE = 34,
    /// The two registers of the matrix that transforms the position output, and of the one that makes the clip vector.
    VERTEX_POSITION_MATRIX = 35,
    VERTEX_CLIP_MATRIX = 36,
    VERTEX_CONSTANT_PAIR = 37,
    /// One channel of an input register; the parameters are the register and the channel. It takes the first group of
    /// eight lanes whatever they say.
    VERTEX_INPUT_CHANNEL = 38,
    // The geometry payload of the vec4 path.
    /// The input vertices' URB handles, when the thread reads its inputs through them.
    GEOMETRY_VEC4_INPUT_HANDLES = 40,
    /// Two user clip planes a register; the parameter counts the registers.
    GEOMETRY_USER_CLIP_PLANES = 41,

    // The geometry payload of the SIMD path.
    /// The handles of the thread's output entries.
    GEOMETRY_OUTPUT_HANDLE = 44,
    /// Two user clip planes a register; the parameter counts the registers.
    GEOMETRY_CLIP_PLANES = 47,
    GEOMETRY_CONSTANT = 42,
    GEOMETRY_CONSTANT_PAIR = 48,
    // What the LoomD hull payload adds, of the control-point and of the patch-constant phase: the primitive ids (where one
    // thread serves two patches, both in one register) and, where it serves eight, the eight patches' output handles.
    HULL_PRIMITIVE_ID = 75,
    HULL_OUTPUT_HANDLES = 76,
    HULL_PATCH_PRIMITIVE_ID = 80,
    HULL_PATCH_OUTPUT_HANDLES = 82,

    // The domain payload of the vec4 path.
    /// The patch's entry handles; the upper half's channel w is the primitive id.
    DOMAIN_PATCH_HANDLES = 50,
    /// Two user clip planes a register, one a half; the parameter counts the registers.
    DOMAIN_USER_CLIP_PLANES = 51,
    DOMAIN_CONSTANT = 52,
    /// A pair of patch-constant registers; the parameter is the pair.
    DOMAIN_PATCH_CONSTANT_PAIR = 53,
    /// A pair of input registers of a control point, or with more rows the block of all of them.
    DOMAIN_CONTROL_POINT_PAIR = 54,

    // The domain payload of the SIMD path.
    /// LoomD: the primitive ids of the thread's patches.
    DOMAIN_PRIMITIVE_ID = 55,
    /// Coordinate U, V or W of each lane's domain point.
    DOMAIN_POINT_U = 56,
    DOMAIN_POINT_V = 57,
    DOMAIN_POINT_W = 58,
    /// The handle of the vertex's output entry.
    DOMAIN_OUTPUT_HANDLE = 59,
    /// LoomD: the patch handles of a thread of two patches, spread over the register's halves.
    DOMAIN_SPLIT_HEADER = 60,
    /// Two user clip planes a register; the parameter counts the registers.
    DOMAIN_CLIP_PLANES = 61,
    DOMAIN_CONSTANT_PAIR = 62,
    /// Patch constants: a pair of registers a payload register, or on LoomD one; the parameter counts them.
    DOMAIN_PATCH_CONSTANT = 63,
    HULL_CONSTANT = 66,
    /// Of the control-point program.
    HULL_ALTERNATE_CONSTANT = 71,
    // The SIMD hull payload. Each input control point register pair that is pushed takes one register, whose lanes hold
    // the pair's eight channels; the parameters are the control point and the running pair number.
    /// A register of eight input control point handles of the control-point phase; the parameter is its index.
    HULL_INPUT_HANDLES = 73,
    /// OpenGL: the tessellation factors that the pipeline supplies, in elements 2 to 7.
    HULL_TESS_FACTORS = 74,
    HULL_CONSTANT_PAIR = 77,
    HULL_PUSHED_INPUT = 78,
    /// The same three of a patch-constant phase.
    HULL_PATCH_INPUT_HANDLES = 79,
    /// Of the patch-constant program.
    HULL_ALTERNATE_CONSTANT_PAIR = 81,
    HULL_PATCH_PUSHED_INPUT = 83,
    /// One thread a patch: the register whose elements take the written patch header words at the end of the thread.
    HULL_PATCH_HEADER = 84,
    /// The register that the compute map serves for its own system value.
    COMPUTE_SYSTEM_VALUE = 85,
    /// OpenGL: the thread-group count that the driver supplies.
    COMPUTE_GROUP_COUNT = 86,
    COMPUTE_CONSTANT_PAIR = 87,
    /// The k-th register of eight 32-bit slots for the addresses of memory items: shared memory, buffers, constant buffers.
    COMPUTE_MEMORY_SLOTS = 90,
    // OpenCL from LoomC on: the address of private memory, of shared memory, and one further word of each.
    COMPUTE_PRIVATE_MEMORY_ADDRESS = 91,
    COMPUTE_SHARED_MEMORY_ADDRESS = 92,
    COMPUTE_PRIVATE_MEMORY_WORD = 93,
    COMPUTE_SHARED_MEMORY_WORD = 94,
    /// May stay without a bound register.
    UNBOUND_ALLOWED = 95,

    // What a client register layout puts into the payload, a register an entry.
    CLIENT_ROOT_CONSTANT = 96,
    CLIENT_DESCRIPTOR = 97,
    CLIENT_CONSTANT_RANGE = 98,
    CLIENT_FIRST_REGION = 99,

    // Items that take the first group of eight lanes whatever their parameters say.
    /// A vec4 vertex input register, or with more rows the block of all declared inputs; the parameter is the register.
    VERTEX_INPUT = 30,
    /// The geometry primitive id.
    GEOMETRY_VEC4_PRIMITIVE_ID = 39,
    /// A vec4 geometry input register of one vertex, or with more rows the block of all of them; the parameters are the
    /// vertex and the register's entry.
    GEOMETRY_VEC4_INPUT = 43,
    /// Input registers of a control point: a pair a payload register, or on LoomD one. The parameters are the control
    /// point and the pair, or on LoomD the register.
    DOMAIN_CONTROL_POINT = 64,
    /// The primitive id of each lane.
    GEOMETRY_PRIMITIVE_ID = 45,
    /// The entry handle of an input vertex; the parameter is the vertex.
    GEOMETRY_INPUT_HANDLE = 46,
    /// One register of a pushed input vertex's attributes; the parameters are the vertex and a running count.
    GEOMETRY_INPUT_VERTEX = 49,
    /// The flattened thread id within the group; the first parameter is the instance.
    FLAT_THREAD_ID = 88,
    /// A component of the local thread id; the first parameter picks x, y or z, the second the instance.
    LOCAL_THREAD_ID = 89,

    UNSET = 100,
};

} // namespace TARN
