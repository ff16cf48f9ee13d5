// What a client asks to have measured while a shader runs.
#pragma once

#include <cstdint>

namespace TARN
{

enum class INSTRUMENTATION_MODE : uint32_t
{
    OFF = 0,
    ONE_REGISTER = 1,
    TWO_REGISTERS = 2,           ///< 26 slots of 16 bits, filled by markers in the IL.
    TWO_REGISTERS_PATCHED = 3,   ///< The same record; the probes are patched into the finished kernel.
    THREE_REGISTERS = 4,         ///< 20 slots of 32 bits, filled by markers in the IL.
    THREE_REGISTERS_PATCHED = 5, ///< The same record; the probes are patched into the finished kernel.
    RESERVED_8 = 8,
};

enum class INSTRUMENTATION_POINT_KIND : uint32_t
{
    NONE = 0,
    TIME = 1,
    AUX_TIME = 2,
    RESERVED_16 = 16,
    RESERVED_32 = 32,
    RESERVED_64 = 64,
    LANE_MASK = 128,
    INCREMENT = 256,
};

struct SInstrumentationBlock
{
    static constexpr uint32_t g_cMaxPoints = 26;
    static constexpr uint32_t g_cMaxWidePoints = 20; ///< With 32-bit slots.

    constexpr bool IsPatched() const
    {
        return mode == INSTRUMENTATION_MODE::TWO_REGISTERS_PATCHED || mode == INSTRUMENTATION_MODE::THREE_REGISTERS_PATCHED;
    }
    /// Whether the mode is one that generates code.
    constexpr bool IsInstrumented() const
    {
        return (mode >= INSTRUMENTATION_MODE::ONE_REGISTER && mode <= INSTRUMENTATION_MODE::THREE_REGISTERS_PATCHED) ||
               mode == INSTRUMENTATION_MODE::RESERVED_8;
    }
    /// The client's count, limited to the entries there are.
    constexpr uint32_t GetPointCount() const { return pointCount < g_cMaxPoints ? pointCount : g_cMaxPoints; }

    INSTRUMENTATION_MODE mode = INSTRUMENTATION_MODE::OFF;
    uint32_t recordTag = 0;
    uint32_t pointCount = 0;
    uint32_t pointInstructions[g_cMaxPoints] = {}; ///< IL instruction indices.
    INSTRUMENTATION_POINT_KIND pointKinds[g_cMaxPoints] = {};
    /// Only the threads chosen below are measured; the others run a second, uninstrumented compile of the shader.
    uint32_t selectsThreads = 0;
    uint32_t highestSubslice = 0;
    uint32_t executionUnitMask = 0;
    uint32_t highestThreadSlot = 0;
    uint32_t reserved0 = 0;
    uint32_t countsRecords = 0;
    uint32_t reserved1[3] = {};
};
static_assert(sizeof(SInstrumentationBlock) == 64 * sizeof(uint32_t));

} // namespace TARN
