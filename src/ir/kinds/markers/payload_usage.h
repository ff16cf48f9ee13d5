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
    /// The flattened thread id within the group; the first parameter is the instance.
    FLAT_THREAD_ID = 88,
    /// A component of the local thread id; the first parameter picks x, y or z, the second the instance.
    LOCAL_THREAD_ID = 89,
    /// A register of up to eight dwords of constants that the dispatch delivers; the parameter numbers the register.
    PACKED_CONSTANTS = 90,

    UNSET = 100,
};

} // namespace TARN
