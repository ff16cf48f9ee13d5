// The families of IR instructions. A kind is one class, or one class with a subclass for each generation that differs.
#pragma once

#include <cstdint>

namespace TARN
{

enum class IR_KIND : uint8_t
{
    DATA_MOVEMENT =
        0, ///< register and flag moves, constant and stateless reads and writes, register arrays, control-register operations
    COMBINE = 1,             ///< gathers several equal sources into one destination
    SPLIT = 2,               ///< spreads one source over several equal destinations
    BLOCK_COPY = 3,          ///< copies a run of registers out of a register block
    FLOW_CONTROL = 4,        ///< conditionals, loops, break, continue, halt, per-lane jumps and routine calls
    CALL = 5,                ///< subroutine call, entry and return, and divergent interface branches
    THREAD_SPAWNER = 6,      ///< end-of-thread message of a compute thread
    BARRIER = 7,             ///< thread-group barriers and memory fences
    SCRATCH = 8,             ///< spill and fill through scratch memory
    VEC4_ALU = 9,            ///< vec4-path arithmetic, logic, conversion and math, 64-bit included
    VEC4_COMPARE = 10,       ///< vec4-path comparison writing a flag and optionally a mask
    VEC4_SAMPLER = 11,       ///< vec4-path sampler message
    VEC4_BUFFER_LOAD = 13,   ///< vec4-path raw or structured resource read of the first generation
    VEC4_URB = 14,           ///< vec4-path URB read, write or atomic
    VEC4_HEADER_FIELD = 15,  ///< writes a bit field into one dword of a header register
    VEC4_HANDLE_SELECT = 16, ///< picks an input vertex handle out of a register block
    ALU = 17,                ///< SIMD-path arithmetic, logic, conversion and math, 64-bit included
    COMPARE = 18,            ///< SIMD-path comparison into a flag, and pixel-mask updates
    SAMPLER = 19,            ///< SIMD-path sampler message
    BLOCK_MESSAGE = 21,      ///< compute block read or block write
    PAIR_JOIN = 23,          ///< joins low and high 32-bit halves into 64-bit values
    PAIR_SPLIT = 24,         ///< splits 64-bit values into low and high halves
    THREAD_ID_CONSUMER =
        25, ///< no class builds it; the compute stage pass counts its global-thread-id sources apart from memory writes
    MEMORY_ACCESS = 26,       ///< SIMD-path memory read, counter or returning atomic
    MEMORY_WRITE = 27,        ///< SIMD-path memory write or atomic without result
    OUTPUT_MARKER = 29,       ///< keeps vertex output registers in use; no code
    INTERPOLATION = 30,       ///< pixel payload values and pixel interpolator messages
    RENDER_TARGET_WRITE = 31, ///< render-target write message
    REGISTER_MARKER = 33,     ///< undefined values and payload declarations; no code
    LABEL = 34,               ///< branch target
    NOP = 35,                 ///< one native no-operation
    PHI = 36,                 ///< block-entry merge with one source per predecessor; no code
    VEC4_MASKED_MOVE = 38,    ///< geometry-stage four-channel move with swizzle and write mask
    COMPUTE_ALU = 42,         ///< compute helpers: thread ids, message headers, parameter-block builders, result-field reads
    RESERVED_43 = 43,         ///< no class builds it
    COMPUTE_RESOURCE = 44,    ///< compute-stage load, store or atomic
    SURFACE_MESSAGE = 45,     ///< compute message sending a parameter block on surfaces at consecutive binding-table indices
    VEC4_HULL_MOVE = 46,      ///< vec4-path hull-stage masked moves and header assembly
    VEC4_CONTROL_DATA = 48,   ///< vec4-path geometry cut-bit or stream-id update
    VEC4_INSTANCE_ID = 49,    ///< extracts the instance id from a payload dword
    VEC4_REGISTER_ARRAY = 50, ///< vec4-path indexed read or write of a register array
    TIMESTAMP = 51,           ///< move from the timestamp register
    INSTRUMENTATION = 52,     ///< profiling probes: timing and counting records
    VEC4_MEMORY_ACCESS = 53,  ///< vec4-path memory read, counter or returning atomic
    VEC4_MEMORY_WRITE = 54,   ///< vec4-path memory write or atomic without result
    CONTROL_DATA = 55,        ///< SIMD-path geometry cut-bit or stream-id update
    OUTPUT_MESSAGE = 56,      ///< SIMD-path URB write or read
    RENDER_TARGET_READ = 57,  ///< four-channel read of a render target
    DUAL_PATCH_COPY = 58,     ///< short register copies for two-patch hull and domain dispatch
};

} // namespace TARN
