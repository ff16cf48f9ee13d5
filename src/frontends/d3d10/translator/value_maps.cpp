/*
 * Converts numeric codes and operand kinds of the token stream into the enumerators that the
 * shader object and its IL use. The functions are pure: they keep no state, report no error and
 * can be called in any order. Most look the code up by position in a list through one shared
 * helper, so the order of a list is the mapping itself. Patch codes are computed as an offset from
 * the first patch enumerator instead, and register types go through a switch. A code without a
 * counterpart yields a fallback chosen per function, which is NONE or INVALID in some and an
 * ordinary value in others, where a caller cannot tell it from a real code.
 */
#include "frontends/d3d10/translator/value_maps.h"

#include <cstddef>
#include <iterator>

namespace TARN::D3D10
{
namespace
{

/// Direct3D numbers its codes from 1; 0 is "undefined" everywhere.
template <class Value, size_t Count>
constexpr Value FromOne(uint32_t code, const Value (&values)[Count], Value otherwise)
{
    // The lower check comes first, so code 0 does not wrap around in the subtraction. With three
    // values, code 1 gives values[0], code 3 gives values[2], and 0 or 4 gives the fallback.
    return code >= 1 && code <= Count ? values[code - 1] : otherwise;
}

// Steps through an enumeration by value, which needs consecutive enumerators after `first`. The
// range is not checked here.
template <class Value>
constexpr Value After(Value first, uint32_t steps)
{
    return static_cast<Value>(static_cast<uint32_t>(first) + steps);
}

} // namespace

SHADER_USAGE MapSystemValue(uint32_t name)
{
    using enum SHADER_USAGE;
    // Position decides: POSITION is code 1 and TESS_LINE_DENSITY code 22. An entry added or
    // removed in the middle shifts all codes after it.
    static constexpr SHADER_USAGE usages[] = {
        POSITION,
        CLIP_DISTANCE,
        CULL_DISTANCE,
        RENDER_TARGET_ARRAY_INDEX,
        VIEWPORT_INDEX,
        VERTEX_ID,
        PRIMITIVE_ID,
        INSTANCE_ID,
        FRONT_FACE,
        SAMPLE_INDEX,
        TESS_QUAD_EDGE_U_ZERO,
        TESS_QUAD_EDGE_V_ZERO,
        TESS_QUAD_EDGE_U_ONE,
        TESS_QUAD_EDGE_V_ONE,
        TESS_QUAD_INSIDE_U,
        TESS_QUAD_INSIDE_V,
        TESS_TRIANGLE_EDGE_U,
        TESS_TRIANGLE_EDGE_V,
        TESS_TRIANGLE_EDGE_W,
        TESS_TRIANGLE_INSIDE,
        TESS_LINE_DETAIL,
        TESS_LINE_DENSITY,
    };
    return FromOne(name, usages, NONE);
}

// Several operand kinds share one IL register file, and the result no longer tells which kind it
// was. The register number has to keep them apart, as the translator's separate numbers for depth
// and coverage mask do among the outputs.
IL_REGISTER_TYPE MapRegisterType(D3D10_OPERAND_TYPE type)
{
    using enum D3D10_OPERAND_TYPE;
    using IL = IL_REGISTER_TYPE;
    switch (type)
    {
    case TEMP:
    case INDEXABLE_TEMP: return IL::TEMPORARY;
    case INPUT:
    case INPUT_CONTROL_POINT: return IL::INPUT;
    case OUTPUT:
    case OUTPUT_DEPTH:
    case OUTPUT_DEPTH_GREATER_EQUAL:
    case OUTPUT_DEPTH_LESS_EQUAL:
    case OUTPUT_COVERAGE_MASK: return IL::OUTPUT;
    case IMMEDIATE32:
    case IMMEDIATE64: return IL::IMMEDIATE;
    case SAMPLER: return IL::SAMPLER;
    case RESOURCE: return IL::RESOURCE;
    // Interface data and the immediate constants are read as constant buffers too, so their
    // numbers must not collide with those of the program's own buffers.
    case CONSTANT_BUFFER:
    case IMMEDIATE_CONSTANT_BUFFER:
    case INTERFACE:
    case THIS_POINTER: return IL::CONSTANT_BUFFER;
    case PRIMITIVE_ID: return IL::PRIMITIVE_ID;
    case NULL_REGISTER: return IL::NULL_REGISTER;
    case RASTERIZER: return IL::RASTERIZER;
    case OUTPUT_CONTROL_POINT_ID: return IL::OUTPUT_CONTROL_POINT_ID;
    case FORK_INSTANCE_ID: return IL::FORK_INSTANCE_ID;
    case JOIN_INSTANCE_ID: return IL::JOIN_INSTANCE_ID;
    case OUTPUT_CONTROL_POINT: return IL::OUTPUT_CONTROL_POINT;
    case INPUT_PATCH_CONSTANT: return IL::INPUT_PATCH_CONSTANT;
    case DOMAIN_POINT: return IL::DOMAIN_POINT;
    case UAV: return IL::UAV;
    case SHARED_MEMORY: return IL::SHARED_MEMORY;
    case THREAD_ID: return IL::THREAD_ID;
    case THREAD_GROUP_ID: return IL::THREAD_GROUP_ID;
    case THREAD_ID_IN_GROUP: return IL::THREAD_ID_IN_GROUP;
    case THREAD_ID_IN_GROUP_FLAT: return IL::THREAD_ID_IN_GROUP_FLAT;
    case INPUT_COVERAGE_MASK: return IL::INPUT_COVERAGE_MASK;
    case GS_INSTANCE_ID: return IL::GEOMETRY_INSTANCE_ID;
    case CYCLE_COUNTER: return IL::CYCLE_COUNTER;
    // An operand type without a case ends up here, so a newly supported one needs its own line
    // above.
    default: return IL::NONE;
    }
}

IL_PRECISION MapPrecision(D3D10_MIN_PRECISION precision)
{
    using enum D3D10_MIN_PRECISION;
    // Signedness and the 10-bit format are dropped: all four reduced kinds become 16 bits, and any
    // other value means full precision.
    const bool isReduced = precision == FLOAT16 || precision == FLOAT10 || precision == SINT16 || precision == UINT16;
    return isReduced ? IL_PRECISION::BITS_16 : IL_PRECISION::FULL;
}

SHADER_RESOURCE_TYPE MapResourceDimension(D3D10_RESOURCE_DIMENSION dimension)
{
    using enum SHADER_RESOURCE_TYPE;
    // In the order of the dimensions from BUFFER on; a multisampled texture is read as its plain shape.
    static constexpr SHADER_RESOURCE_TYPE types[] = {
        BUFFER,
        TEXTURE_1D,
        TEXTURE_2D,
        TEXTURE_2D, // TEXTURE_2D_MS
        TEXTURE_3D,
        TEXTURE_CUBE,
        TEXTURE_1D_ARRAY,
        TEXTURE_2D_ARRAY,
        TEXTURE_2D_ARRAY, // TEXTURE_2D_MS_ARRAY
        TEXTURE_CUBE_ARRAY,
    };
    // Catches a missing or surplus entry at build time, because the last dimension's code must
    // equal the length. It does not catch two entries in the wrong order.
    static_assert(std::size(types) == static_cast<size_t>(D3D10_RESOURCE_DIMENSION::TEXTURE_CUBE_ARRAY));
    return FromOne(static_cast<uint32_t>(dimension), types, NONE);
}

SHADER_RESOURCE_TYPE MapViewDimension(D3D10_RESOURCE_DIMENSION dimension)
{
    using enum D3D10_RESOURCE_DIMENSION;
    // A view has no multisampled or cube shape.
    const bool isViewShape = dimension != TEXTURE_2D_MS && dimension != TEXTURE_2D_MS_ARRAY && dimension != TEXTURE_CUBE &&
                             dimension != TEXTURE_CUBE_ARRAY;
    // The shape has to be tested before the mapping, which would turn TEXTURE_2D_MS into a plain
    // TEXTURE_2D and hide the difference.
    return isViewShape ? MapResourceDimension(dimension) : SHADER_RESOURCE_TYPE::NONE;
}

SHADER_RESOURCE_RETURN_TYPE MapReturnType(uint32_t returnTypes)
{
    using enum SHADER_RESOURCE_RETURN_TYPE;
    // The type of x is in the low four bits: 0x5553 leaves 3, which is SINT. A code of 0 or above
    // 5 counts as UINT.
    return FromOne(returnTypes & 0xF, {UNORM, SNORM, SINT, UINT, FLOAT}, UINT);
}

SHADER_INTERPOLATION_MODE MapInterpolationMode(uint32_t mode)
{
    using enum SHADER_INTERPOLATION_MODE;
    static constexpr SHADER_INTERPOLATION_MODE modes[] = {CONSTANT,
                                                          LINEAR,
                                                          LINEAR_CENTROID,
                                                          LINEAR_NO_PERSPECTIVE,
                                                          LINEAR_NO_PERSPECTIVE_CENTROID,
                                                          LINEAR_SAMPLE,
                                                          LINEAR_NO_PERSPECTIVE_SAMPLE};
    // Code 0 is taken as CONSTANT, the same as code 1, while codes above 7 give NONE.
    return FromOne(mode, modes, mode == 0 ? CONSTANT : NONE);
}

PRIMITIVE_TOPOLOGY_TYPE MapTopology(uint32_t topology)
{
    using enum PRIMITIVE_TOPOLOGY_TYPE;
    constexpr uint32_t firstPatchList = 33;
    // Patch lists are tested first as they lie beyond the table. Topology 36 is three steps past
    // PATCH_LIST_1.
    if (topology >= firstPatchList)
        return After(PATCH_LIST_1, topology - firstPatchList);
    // The four INVALID entries hold the places of codes 6 to 9, so that the adjacency kinds land
    // on 10 to 13. Codes 14 to 32 get INVALID from the fallback.
    static constexpr PRIMITIVE_TOPOLOGY_TYPE topologies[] = {POINT_LIST,
                                                             LINE_LIST,
                                                             LINE_STRIP,
                                                             TRIANGLE_LIST,
                                                             TRIANGLE_STRIP,
                                                             INVALID,
                                                             INVALID,
                                                             INVALID,
                                                             INVALID,
                                                             LINE_LIST_ADJACENCY,
                                                             LINE_STRIP_ADJACENCY,
                                                             TRIANGLE_LIST_ADJACENCY,
                                                             TRIANGLE_STRIP_ADJACENCY};
    return FromOne(topology, topologies, INVALID);
}

GSHADER_INPUT_PRIMITIVE_TYPE MapInputPrimitive(uint32_t primitive)
{
    using enum GSHADER_INPUT_PRIMITIVE_TYPE;
    constexpr uint32_t firstPatch = 8;
    constexpr uint32_t lastPatch = 39;
    // Both ends count, which makes 32 patch sizes: 8 gives PATCH_1 and 39 the enumerator 31 steps
    // later.
    if (primitive >= firstPatch && primitive <= lastPatch)
        return After(PATCH_1, primitive - firstPatch);
    // The second and third POINT fill codes 4 and 5, keeping the adjacency kinds at 6 and 7. They
    // give the same result as the fallback.
    return FromOne(primitive, {POINT, LINE, TRIANGLE, POINT, POINT, LINE_ADJACENCY, TRIANGLE_ADJACENCY}, POINT);
}

TESSELLATOR_DOMAIN_TYPE MapTessellatorDomain(uint32_t domain)
{
    using enum TESSELLATOR_DOMAIN_TYPE;
    // Unlike the two maps below, the fallback is not the first entry: 0 or a code above 3 gives
    // TRIANGLE, which is code 2.
    return FromOne(domain, {ISOLINE, TRIANGLE, QUAD}, TRIANGLE);
}

TESSELLATOR_PARTITIONING_TYPE MapTessellatorPartitioning(uint32_t partitioning)
{
    using enum TESSELLATOR_PARTITIONING_TYPE;
    // An undefined code 0 gives INTEGER, just as code 1 does.
    return FromOne(partitioning, {INTEGER, POWER_OF_TWO, FRACTIONAL_ODD, FRACTIONAL_EVEN}, INTEGER);
}

TESSELLATOR_OUTPUT_PRIMITIVE_TYPE MapTessellatorOutputPrimitive(uint32_t primitive)
{
    using enum TESSELLATOR_OUTPUT_PRIMITIVE_TYPE;
    // The two windings are separate codes, 3 for clockwise and 4 for counterclockwise, so swapping
    // them would reverse the facing of the generated triangles.
    return FromOne(primitive, {POINT, LINE, TRIANGLE_CW, TRIANGLE_CCW}, POINT);
}

} // namespace TARN::D3D10
