// How a driver describes the GPU that a compiler context generates code for.
#pragma once

#include <cstdint>

namespace TARN
{

enum class PRODUCT_FAMILY : uint32_t
{
    UNKNOWN = 0,
    RESERVED_13 = 13, ///< A LoomA product without a platform code.
    QOR = 14,
    RESERVED_15 = 15, ///< A small LoomA product without a platform code.
    RIQ = 16,
    ZUL = 17,
    WYN = 18,
    RESERVED_19 = 19, ///< A LoomD product without a platform code.
    RESERVED_20 = 20, ///< Not supported.
    JOV = 21,
    NEWEST = 0x7FFFFFFE,
    NONE = 0x7FFFFFFF,
};

/// The hardware generation. Later generations compare greater.
enum class RENDER_CORE_FAMILY : uint32_t
{
    UNKNOWN = 0,
    LOOM_A = 9,
    LOOM_B = 10,
    LOOM_C = 11,
    LOOM_D = 12,
    RESERVED_13 = 13,    ///< The successor of LoomD; no context can be created for it.
    NEWEST = 0x7FFFFFFE, ///< Served by the LoomC classes unless a factory says otherwise.
};

/// Bits of PLATFORM_STR::flags. Each selects workarounds of some LoomC and LoomD products.
enum class PLATFORM_FLAG : uint32_t
{
    VARIANT_A = 1u << 0,
    VARIANT_B = 1u << 1,
};

struct PLATFORM_STR
{
    PRODUCT_FAMILY productFamily;
    uint32_t reserved0[2];
    RENDER_CORE_FAMILY renderCoreFamily;
    uint32_t flags;             ///< PLATFORM_FLAG bits.
    uint16_t revision;          ///< Stepping of the part.
    uint16_t companionRevision; ///< Stepping of its companion part.
    uint32_t reserved1;
};
static_assert(sizeof(PLATFORM_STR) == 28);

/// Bits of _STarnAdapterInfo::flags.
enum class ADAPTER_FLAG : uint32_t
{
    ALTERNATE_RULE_SETS = 1u << 0,
    SWIZZLE_TILED_OFFSETS = 1u << 1,
    CONFIG_SMALLEST = 1u << 5,
    CONFIG_SMALL = 1u << 6,
    CONFIG_MEDIUM = 1u << 7,
    CONFIG_LARGE = 1u << 8,
    CONFIG_LARGEST = 1u << 9,
    SMALLEST_CONFIG_VARIANT = 1u << 10,
    REDUCED_STAGE_THREADS = 1u << 14,
    SIX_THREAD_CONFIG_MEDIUM = 1u << 15,
    SIX_THREAD_CONFIG_SMALL = 1u << 16,
    SIX_THREAD_CONFIG_LARGE = 1u << 17,
    NEEDS_INDIRECT_READ_FOLLOW_UP = 1u << 19,
    NEEDS_FENCE_RESPONSE = 1u << 20,
};

/// Bits of _STarnAdapterInfo::extraFlags. Each turns on the workaround of the same name.
enum class ADAPTER_EXTRA_FLAG : uint32_t
{
    REPORT_COMPARE_SAMPLED_RESOURCES = 1u << 0, ///< LoomC and later.
    FORBID_REFACTORING_BY_DEFAULT = 1u << 1,
};

/// The configuration of the installed part.
struct _STarnAdapterInfo
{
    uint32_t flags;               ///< ADAPTER_FLAG bits.
    uint32_t executionUnitCount;  ///< 0 when not reported.
    uint32_t hardwareThreadCount; ///< 0 when not reported.
    uint32_t isSubsliceCountValid;
    uint32_t subsliceCount; ///< 0 when not reported.
    uint32_t reserved[8];
    uint32_t extraFlags; ///< ADAPTER_EXTRA_FLAG bits.
};
static_assert(sizeof(_STarnAdapterInfo) == 14 * sizeof(uint32_t));

/// A client's debug state; the library never looks inside.
struct SCompilerDebugState;

} // namespace TARN
