/*
 * Fills the table of hardware limits in layers, each overwriting the one before: the generation's
 * defaults, then the values for the size that the adapter flags name, then, for some products, the
 * counts that the adapter reports. Control enters at BuildCapabilities at the end, which picks one
 * adjusting function for each generation. The helpers share no state but the record passed to them
 * by reference, so the order of their calls decides which value stays. The adapter flags are read
 * from the workarounds, which must therefore be complete before this runs.
 */
#include "compiler/target/capabilities.h"

#include "compiler/target/workarounds.h"

#include <span>

namespace TARN
{
namespace
{

using enum WORKAROUND;

SHardwareCapabilities GetDefaults(RENDER_CORE_FAMILY family)
{
    // All four arguments of a call need the same type, because the return type is deduced from
    // every branch. The u suffixes also matter: a signed result would be a narrowing conversion
    // inside the braces below.
    const auto pick = [family](auto loomA, auto loomB, auto loomC, auto loomD) {
        switch (family)
        {
        case RENDER_CORE_FAMILY::LOOM_A: return loomA;
        case RENDER_CORE_FAMILY::LOOM_B: return loomB;
        case RENDER_CORE_FAMILY::LOOM_D: return loomD;
        // LOOM_C, NEWEST and unknown families all take the third column.
        default: return loomC;
        }
    };
    // Designated initializers must follow the member order of the struct, and a member left out
    // here would silently become 0.
    return {
        .vertexMinThreads = 1,
        .vertexMaxThreads = pick(128u, 280u, 504u, 336u),
        .hullMinThreads = 1,
        .hullMaxThreads = pick(128u, 256u, 504u, 336u),
        .domainMinThreads = 1,
        .domainMaxThreads = pick(128u, 280u, 504u, 336u),
        .geometryMinThreads = pick(1u, 1u, 2u, 2u),
        .geometryMaxThreads = pick(128u, 256u, 504u, 336u),
        .pixelMinThreads = pick(8u, 8u, 2u, 2u),
        .pixelMaxThreads = pick(172u, 204u, 64u, 64u),
        .pixelScratchMinThreads = pick(8u, 8u, 2u, 2u),
        .pixelScratchMaxThreads = pick(128u, 204u, 64u, 64u),
        .minHardwareThreads = 0,
        .hardwareThreads = pick(128u, 140u, 329u, 329u),
        .minGroupRegisterPool = 0,
        .groupRegisterPool = 1984,
        .samplersPerGroup = 4,
        .registerBytes = 32,
        .sharedMemoryGranularity = pick(4096u, 4096u, 4096u, 1024u),
        .computeScratchPoolBytes = pick(1572864u, 2097152u, 2097152u, 2097152u),
        .stageScratchPoolBytes = 4194304,
        .d3d9FloatConstantCount = 256,
        .d3d9IntConstantCount = pick(16u, 16u, 32u, 32u),
        .d3d9BoolConstantCount = 16,
        .maxUserClipPlanes = 8,
        .generalRegisterCount = 128,
        .flagRegisterCount = 4,
        .executionUnitCount = pick(16u, 20u, 47u, 47u),
        .minUnitsPerSubslice = pick(8u, 10u, 7u, 7u),
        .maxUnitsPerSubslice = pick(8u, 10u, 8u, 8u),
        .subsliceCount = pick(2u, 2u, 6u, 6u),
        .saveAreaUnitCount = pick(16u, 64u, 64u, 64u),
        .threadsPerUnit = pick(8u, 7u, 7u, 7u),
        .pooledUnitCount = 0,
        .systemRoutineRegister = 0,
        .systemRoutineDword = 4,
        .minJumpDistance = pick(-32768, -32768, -2147483647, -2147483647),
        .maxJumpDistance = pick(32767, 32767, 2147483647, 2147483647),
        .minScratchBytes = 1024,
        .maxScratchBytes = 2097152,
        .unrollCodeBudgetBytes = pick(32768u, 49152u, 49152u, 49152u),
        .simd32ThreadStorageLimit = pick(8192u, 16384u, 16384u, 16384u),
        .kernelAlignment = 64,
        .maxBindingTableIndex = pick(253u, 249u, 252u, 239u),
        .directReadSizeCount = 3,
        .directReadSizeSmall = 2,
        .directReadSizeMedium = 4,
        .directReadSizeLarge = 8,
        .indirectReadSizeCount = 2,
        .indirectReadSizeSmall = 1,
        .indirectReadSizeLarge = 4,
        .hasFlagSaveRegister = pick(0u, 0u, 1u, 1u),
    };
}

/// The thread limit of the four stages before the rasterizer.
void SetGeometryPipelineThreads(SHardwareCapabilities& caps, uint32_t threads)
{
    caps.vertexMaxThreads = caps.hullMaxThreads = caps.domainMaxThreads = caps.geometryMaxThreads = threads;
}

void SetPixelThreads(SHardwareCapabilities& caps, uint32_t minimum, uint32_t maximum, uint32_t maximumWithScratch)
{
    caps.pixelMinThreads = caps.pixelScratchMinThreads = minimum;
    caps.pixelMaxThreads = maximum;
    caps.pixelScratchMaxThreads = maximumWithScratch;
}

// Filled by position, so two swapped numbers still compile. In {23, 7, 8, 3, 161}, 23 units lie on
// 3 subslices as 8 + 8 + 7, and 23 units with 7 threads each give 161.
struct SUnitCounts
{
    uint32_t units;
    uint32_t minPerSubslice;
    uint32_t maxPerSubslice;
    uint32_t subslices;
    uint32_t threads;
};

// Leaves threadsPerUnit alone; a caller whose units run another number of threads sets it
// separately.
void SetUnits(SHardwareCapabilities& caps, const SUnitCounts& counts)
{
    caps.executionUnitCount = counts.units;
    caps.minUnitsPerSubslice = counts.minPerSubslice;
    caps.maxUnitsPerSubslice = counts.maxPerSubslice;
    caps.subsliceCount = counts.subslices;
    caps.hardwareThreads = counts.threads;
}

/// A size in which a LoomC or LoomD product is built.
struct SConfiguration
{
    WORKAROUND adapterFlag;
    SUnitCounts counts;
    uint32_t geometryPipelineThreads = 0; ///< Six-thread configurations only.
    uint32_t pooledUnitCount = 0;         ///< Six-thread configurations only.
};

// ADAPTER_CONFIG_LARGE has no row, so such a part keeps the defaults of 47 units and 329 threads.
constexpr SConfiguration g_cLoomCConfigurations[] = {
    {ADAPTER_CONFIG_SMALLEST, {12, 6, 6, 2, 84}},
    {ADAPTER_CONFIG_SMALL, {18, 6, 6, 3, 126}},
    {ADAPTER_CONFIG_MEDIUM, {23, 7, 8, 3, 161}},
};

constexpr SConfiguration g_cZulConfigurations[] = {
    {ADAPTER_CONFIG_SMALLEST, {8, 4, 4, 2, 56}},
    {ADAPTER_CONFIG_MEDIUM, {12, 6, 6, 2, 84}},
};

// The last three rows count six threads to a unit, as in 18 * 6 = 108; the others count seven, as
// in 71 * 7 = 497.
constexpr SConfiguration g_cLoomDConfigurations[] = {
    {ADAPTER_CONFIG_SMALLEST, {12, 6, 6, 2, 84}},
    {ADAPTER_CONFIG_SMALL, {18, 6, 6, 3, 126}},
    {ADAPTER_CONFIG_MEDIUM, {23, 7, 8, 3, 161}},
    {ADAPTER_CONFIG_LARGE, {47, 7, 8, 6, 329}},
    {ADAPTER_CONFIG_LARGEST, {71, 7, 8, 9, 497}},
    {ADAPTER_SIX_THREAD_CONFIG_MEDIUM, {18, 6, 6, 3, 108}, 112, 9},
    {ADAPTER_SIX_THREAD_CONFIG_SMALL, {12, 6, 6, 2, 72}, 56, 12},
    {ADAPTER_SIX_THREAD_CONFIG_LARGE, {24, 8, 8, 3, 144}, 112, 12},
};

/// Applies the first configuration that the adapter names.
void ApplyConfiguration(SHardwareCapabilities& caps, std::span<const SConfiguration> configurations,
                        const SHardwareWorkarounds& workarounds)
{
    // If several flags are set, the earlier row wins. If none matches, the record stays as it was.
    for (const SConfiguration& configuration : configurations)
    {
        if (!workarounds.Has(configuration.adapterFlag))
            continue;
        SetUnits(caps, configuration.counts);
        // The pooled count marks a six-thread row, so such a row must fill both optional fields.
        // Other rows leave the stage limits and threadsPerUnit untouched.
        if (configuration.pooledUnitCount != 0)
        {
            SetGeometryPipelineThreads(caps, configuration.geometryPipelineThreads);
            caps.threadsPerUnit = 6;
            caps.pooledUnitCount = configuration.pooledUnitCount;
        }
        return;
    }
}

bool ReportsUnitCounts(const _STarnAdapterInfo& adapter)
{
    // A zero in either count means that neither is used.
    return adapter.executionUnitCount != 0 && adapter.hardwareThreadCount != 0;
}

void SetReportedUnits(SHardwareCapabilities& caps, const _STarnAdapterInfo& adapter, uint32_t subslices)
{
    // The division drops the remainder, and subslices must not be 0. 23 units on 3 subslices give
    // 7 as both the smaller and the larger value; AdjustLoomD corrects this for odd totals.
    const uint32_t perSubslice = adapter.executionUnitCount / subslices;
    SetUnits(caps, {adapter.executionUnitCount, perSubslice, perSubslice, subslices, adapter.hardwareThreadCount});
}

// The steps may overlap and the later one wins: a register pool of 1008 from the smallest
// configuration becomes 480 with packed ids, and RESERVED_15 replaces either with 992.
void AdjustLoomA(SHardwareCapabilities& caps, PRODUCT_FAMILY product, const SHardwareWorkarounds& workarounds)
{
    if (workarounds.Has(ADAPTER_CONFIG_SMALLEST))
    {
        SetGeometryPipelineThreads(caps, 36);
        SetPixelThreads(caps, 4, 48, 36);
        SetUnits(caps, {6, 6, 6, 1, 36});
        caps.groupRegisterPool = 1008;
        caps.threadsPerUnit = 6;
    }
    if (workarounds.Has(PACKED_LOCAL_IDS))
        caps.groupRegisterPool = 480;
    if (workarounds.Has(RESCALE_COMPUTE_SCRATCH_OFFSET))
        caps.computeScratchPoolBytes = 0x200000;
    if (product == PRODUCT_FAMILY::RESERVED_15)
    {
        SetGeometryPipelineThreads(caps, 36);
        SetPixelThreads(caps, 4, 48, 32);
        SetUnits(caps, {4, 4, 4, 1, 32});
        caps.groupRegisterPool = 992;
        caps.saveAreaUnitCount = 4;
        // Set again because the smallest configuration above may have left 6; 4 units with 8
        // threads give the 32 threads.
        caps.threadsPerUnit = 8;
    }
    // Comes last so that it also lowers the limits set above. Hull and domain limits are not
    // touched.
    if (workarounds.Has(ADAPTER_REDUCED_STAGE_THREADS))
        caps.vertexMaxThreads = caps.geometryMaxThreads = caps.pixelMaxThreads = caps.pixelScratchMaxThreads = 30;
}

void AdjustLoomB(SHardwareCapabilities& caps, const SHardwareWorkarounds& workarounds)
{
    if (workarounds.Has(ADAPTER_CONFIG_SMALLEST))
    {
        SetGeometryPipelineThreads(caps, 70);
        SetPixelThreads(caps, 4, 102, 60);
        SetUnits(caps, {10, 10, 10, 1, 70});
    }
    if (workarounds.Has(ADAPTER_CONFIG_SMALL))
        SetUnits(caps, {12, 6, 6, 2, 84});
    if (workarounds.Has(ADAPTER_CONFIG_LARGE))
    {
        SetPixelThreads(caps, 16, 408, 280);
        // The units per subslice are kept: 40 units on 4 subslices are the default 10 each.
        SetUnits(caps, {40, caps.minUnitsPerSubslice, caps.maxUnitsPerSubslice, 4, 280});
    }
}

void AdjustZul(SHardwareCapabilities& caps, const _STarnAdapterInfo& adapter, const SHardwareWorkarounds& workarounds)
{
    // Replaces the larger LoomC defaults before the table is searched, so a part without a
    // matching row has 16 units. The limit of 80 stage threads holds for every row, as none has a
    // pooled count.
    SetUnits(caps, {16, 8, 8, 2, 112});
    SetGeometryPipelineThreads(caps, 80);
    ApplyConfiguration(caps, g_cZulConfigurations, workarounds);
    if (ReportsUnitCounts(adapter))
        SetReportedUnits(caps, adapter, caps.subsliceCount);
}

void AdjustLoomC(SHardwareCapabilities& caps, PRODUCT_FAMILY product, const _STarnAdapterInfo& adapter,
                 const SHardwareWorkarounds& workarounds)
{
    if (product == PRODUCT_FAMILY::ZUL)
        AdjustZul(caps, adapter, workarounds);
    else
        ApplyConfiguration(caps, g_cLoomCConfigurations, workarounds);

    if (workarounds.Has(NO_FLAG_SAVE_REGISTER))
        caps.hasFlagSaveRegister = 0;
    if (workarounds.Has(RAISE_GEOMETRY_MIN_THREADS))
        caps.geometryMinThreads = 8;

    if (product == PRODUCT_FAMILY::RIQ && ReportsUnitCounts(adapter))
    {
        // The reported subslice count is taken only under this flag and only up to the known
        // count. With 6 known, 40 units reported on 5 subslices give 8 each; a report of 7
        // subslices is ignored and the 6 are used.
        const bool hasFewerSubslices =
            workarounds.Has(ADAPTER_CONFIG_LARGE) && adapter.subsliceCount != 0 && adapter.subsliceCount <= caps.subsliceCount;
        SetReportedUnits(caps, adapter, hasFewerSubslices ? adapter.subsliceCount : caps.subsliceCount);
    }
}

void AdjustLoomD(SHardwareCapabilities& caps, const _STarnAdapterInfo& adapter, const SHardwareWorkarounds& workarounds)
{
    // Must precede the reported counts, which fall back on the subslice count of the chosen row.
    // The thread count per unit and the pooled count from that row stay in force afterwards.
    ApplyConfiguration(caps, g_cLoomDConfigurations, workarounds);
    if (ReportsUnitCounts(adapter))
    {
        const bool reportsSubslices = adapter.isSubsliceCountValid != 0 && adapter.subsliceCount != 0;
        SetReportedUnits(caps, adapter, reportsSubslices ? adapter.subsliceCount : caps.subsliceCount);
        if (adapter.executionUnitCount % 2 != 0)
        {
            // One subslice has a unit switched off.
            caps.maxUnitsPerSubslice = (adapter.executionUnitCount + 1) / caps.subsliceCount;
            // Relies on the larger value just computed: for 23 units on 3 subslices that is 24 / 3
            // = 8, which makes this 7.
            caps.minUnitsPerSubslice = caps.maxUnitsPerSubslice - 1;
        }
    }
    if (workarounds.Has(RAISE_GEOMETRY_MIN_THREADS))
        caps.geometryMinThreads = 8;
}

} // namespace

bool BuildCapabilities(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter, const SHardwareWorkarounds& workarounds,
                       SHardwareCapabilities& capabilities)
{
    // The output is overwritten even when the result is false; it then holds the LoomC defaults.
    capabilities = GetDefaults(platform.renderCoreFamily);
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A: AdjustLoomA(capabilities, platform.productFamily, workarounds); return true;
    case RENDER_CORE_FAMILY::LOOM_B: AdjustLoomB(capabilities, workarounds); return true;
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::NEWEST: AdjustLoomC(capabilities, platform.productFamily, adapter, workarounds); return true;
    case RENDER_CORE_FAMILY::LOOM_D: AdjustLoomD(capabilities, adapter, workarounds); return true;
    default: return false;
    }
}

} // namespace TARN
