// Platform records, adapter information and binding layouts as a driver would supply them, for each generation.
#pragma once

#include "compiler/target/target.h"

#include <gtest/gtest.h>

namespace TARN
{

inline constexpr RENDER_CORE_FAMILY g_cTestGenerations[] = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B,
                                                            RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D};

constexpr const char* GetGenerationName(RENDER_CORE_FAMILY family)
{
    switch (family)
    {
    case RENDER_CORE_FAMILY::LOOM_A: return "LoomA";
    case RENDER_CORE_FAMILY::LOOM_B: return "LoomB";
    case RENDER_CORE_FAMILY::LOOM_C: return "LoomC";
    case RENDER_CORE_FAMILY::LOOM_D: return "LoomD";
    case RENDER_CORE_FAMILY::NEWEST: return "Newest";
    default: return "Unknown";
    }
}

constexpr PLATFORM_STR MakePlatform(RENDER_CORE_FAMILY family, PRODUCT_FAMILY product, uint16_t revision)
{
    PLATFORM_STR platform = {};
    platform.productFamily = product;
    platform.renderCoreFamily = family;
    platform.revision = revision;
    return platform;
}

/// A production stepping of the generation's main product, so the workarounds of early steppings are off.
constexpr PLATFORM_STR MakePlatform(RENDER_CORE_FAMILY family)
{
    switch (family)
    {
    case RENDER_CORE_FAMILY::LOOM_A: return MakePlatform(family, PRODUCT_FAMILY::RESERVED_13, 9);
    case RENDER_CORE_FAMILY::LOOM_B: return MakePlatform(family, PRODUCT_FAMILY::QOR, 6);
    case RENDER_CORE_FAMILY::LOOM_C: return MakePlatform(family, PRODUCT_FAMILY::RIQ, 9);
    case RENDER_CORE_FAMILY::LOOM_D: return MakePlatform(family, PRODUCT_FAMILY::WYN, 7);
    default: return MakePlatform(family, PRODUCT_FAMILY::NEWEST, 9);
    }
}

/// The medium configuration. From LoomC on the adapter also reports its units: three subslices of eight.
constexpr _STarnAdapterInfo MakeAdapterInfo(RENDER_CORE_FAMILY family)
{
    _STarnAdapterInfo adapter = {};
    adapter.flags = static_cast<uint32_t>(ADAPTER_FLAG::CONFIG_MEDIUM);
    if (family >= RENDER_CORE_FAMILY::LOOM_C)
    {
        adapter.executionUnitCount = 24;
        adapter.hardwareThreadCount = 24 * 7;
        adapter.isSubsliceCountValid = 1;
        adapter.subsliceCount = 3;
    }
    return adapter;
}

/// No two ranges overlap, and only the render targets start at 0, so a missing or wrong base index shows.
constexpr SStageBindingTableLayout MakeStageLayout()
{
    SStageBindingTableLayout stage = {};
    stage.renderTargets = {0, 7};
    stage.nullRenderTargetIndex = 8;
    stage.systemRoutineIndex = 9;
    stage.instrumentationBufferIndex = 10;
    stage.instrumentationCounterIndex = 11;
    stage.driverSurfaces = {12, 15};
    stage.constantBuffers = {16, 31};
    stage.constantBufferCount = 16;
    stage.immediateConstantBufferOffset = 14;
    stage.interfaceConstantBufferOffset = 15;
    stage.views = {32, 63};
    stage.viewCounters = {64, 95};
    stage.resources = {96, 223};
    stage.resourceCount = 128;
    stage.highestIndex = 223;
    stage.sharedMemoryIndex = 254;
    return stage;
}

constexpr SBindingTableLayout MakeBindingTableLayout()
{
    SBindingTableLayout layout = {};
    for (SStageBindingTableLayout& stage : layout.stages)
        stage = MakeStageLayout();
    return layout;
}

constexpr SBindingTableLayoutRecord MakeLayoutRecord()
{
    return {true, MakeBindingTableLayout()};
}

/// A target without a compiler context, whose workarounds and capabilities a test may change.
class CTestTarget : public CTarget
{
public:
    explicit CTestTarget(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C, CLIENT client = CLIENT::D3D10)
        : CTestTarget(MakePlatform(family), MakeAdapterInfo(family), client)
    {
    }

    CTestTarget(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter, CLIENT client = CLIENT::D3D10)
        : CTarget(client, platform, MakeLayoutRecord())
    {
        const auto build =
            platform.renderCoreFamily < RENDER_CORE_FAMILY::LOOM_C ? BuildWorkaroundsLoomAB : BuildWorkaroundsLoomCD;
        EXPECT_TRUE(build(platform, adapter, m_workarounds));
        EXPECT_TRUE(BuildCapabilities(platform, adapter, m_workarounds, m_capabilities));
    }

    void Set(WORKAROUND workaround, bool isOn = true) { m_workarounds.Set(workaround, isOn); }
    void ClearWorkarounds() { m_workarounds = {}; }
    void Set(CONTEXT_OPTION option, bool isOn = true)
    {
        const auto bit = static_cast<uint8_t>(option);
        m_options = static_cast<uint8_t>(isOn ? m_options | bit : m_options & ~bit);
    }
    SHardwareCapabilities& Capabilities() { return m_capabilities; }
};

} // namespace TARN
