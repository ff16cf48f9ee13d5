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
    RESERVED_9 = 9,
    RESERVED_10 = 10,
    RESERVED_11 = 11,

    // Pixel payload values of which a thread has one
    /// The sample positions, for shaders that run per sample on the first two generations.
    PIXEL_SAMPLE_RATE = 12,
    /// The fog value that the fog state asks for.
    PIXEL_FOG = 13,
    /// The pixel position of an OpenGL shader that declares it.
    PIXEL_POSITION = 14,
    /// The per-pixel coordinates from which the first generation repairs centroid ones.
    PIXEL_CENTROID_FIXUP = 15,
    /// The lower bound of source-0 alpha of an OpenGL shader with several render targets.
    PIXEL_ALPHA_BOUND = 16,
    /// The input coverage mask, on the first generation.
    PIXEL_INPUT_COVERAGE = 17,
    /// What the centroid coordinates are computed from, with the coverage mask.
    PIXEL_CENTROID = 18,
    /// The values that the output preparation reads.
    PIXEL_PREPARATION = 19,

    // Constant registers into which immediates are pooled, by stage: a pair of slots, or one slot.
    PIXEL_CONSTANT_PAIR = 20,
    /// An input attribute; the parameters are the input's index and component.
    ATTRIBUTE_INPUT = 21,
    VERTEX_CONSTANT = 29,
    VERTEX_CONSTANT_PAIR = 37,
    GEOMETRY_CONSTANT = 42,
    GEOMETRY_CONSTANT_PAIR = 48,
    DOMAIN_CONSTANT = 52,
    DOMAIN_CONSTANT_PAIR = 62,
    HULL_CONSTANT = 66,
    /// Of the control-point program.
    HULL_ALTERNATE_CONSTANT = 71,
    HULL_CONSTANT_PAIR = 77,
    /// Of the patch-constant program.
    HULL_ALTERNATE_CONSTANT_PAIR = 81,
    /// The register that the compute map serves for its own system value.
    COMPUTE_SYSTEM_VALUE = 85,
    COMPUTE_CONSTANT_PAIR = 87,
    /// May stay without a bound register.
    UNBOUND_ALLOWED = 95,

    // Items that take the first group of eight lanes whatever their parameters say.
    RESERVED_30 = 30,
    RESERVED_38 = 38,
    RESERVED_39 = 39,
    RESERVED_43 = 43,
    RESERVED_45 = 45,
    RESERVED_46 = 46,
    RESERVED_49 = 49,
    RESERVED_64 = 64,
    RESERVED_67 = 67,
    RESERVED_78 = 78,
    RESERVED_83 = 83,
    RESERVED_88 = 88,
    /// A component of the local thread id; the first parameter picks x, y or z, the second the instance.
    LOCAL_THREAD_ID = 89,

    UNSET = 100,
};

} // namespace TARN
