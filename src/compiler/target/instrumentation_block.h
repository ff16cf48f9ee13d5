// What a client asks to have measured while a shader runs.
#pragma once

#include <cstdint>
#include <optional>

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

/// The dwords of a record's header register that hold the latest readings of the two clocks.
inline constexpr uint32_t g_cLastTimeDword = 1;
inline constexpr uint32_t g_cLastAuxTimeDword = 3;
/// The dwords of the thread header that hold the group id.
inline constexpr uint32_t g_cGroupIdDwords[] = {1, 6, 7};

struct SRecordSlot
{
    uint32_t recordRegister; ///< 0 is the one with the header.
    uint32_t element;        ///< Counted in slots.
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
    /// 0 for a mode without a record.
    constexpr uint32_t GetRecordRegisterCount() const
    {
        using enum INSTRUMENTATION_MODE;
        if (mode == TWO_REGISTERS || mode == TWO_REGISTERS_PATCHED)
            return 2;
        return HasWideSlots() ? 3 : mode == ONE_REGISTER ? 1 : 0;
    }
    constexpr bool HasWideSlots() const
    {
        return mode == INSTRUMENTATION_MODE::THREE_REGISTERS || mode == INSTRUMENTATION_MODE::THREE_REGISTERS_PATCHED;
    }
    /// The slots follow the header and fill the record. Nothing for one that the mode doesn't have.
    constexpr std::optional<SRecordSlot> FindSlot(uint32_t slot) const
    {
        const uint32_t slotCount = HasWideSlots() ? g_cMaxWidePoints : g_cMaxPoints;
        if (GetRecordRegisterCount() < 2 || slot >= slotCount)
            return std::nullopt;
        const uint32_t perRegister = HasWideSlots() ? 8 : 16;
        const uint32_t position = GetRecordRegisterCount() * perRegister - slotCount + slot;
        return SRecordSlot{position / perRegister, position % perRegister};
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
