/*
 * Keeps constant tables of cycle counts and hands out a copy of the one that fits the platform.
 * LaterModel derives the newer tables from the LoomA one at compile time, and ModelOf picks by
 * generation. InitLatencyModel then fills in the two members that depend on the caller: the
 * platform and the register count.
 */
#include "native/scheduler/latency_model.h"

namespace TARN
{
namespace
{

constexpr SLatencyModel g_cLoomAModel = {
    .platform = {},
    .issueCycles = 2,
    .accumulatorChainLatency = 16,
    .sendLatency = {2, 75, 300, 200, 400, 2, 50, 50, 200, 60, 400, 50, 200, 200, 200},
    .defaultLatency = 2,
    .sendResultBase = 16,
    .sendResultExtra = 4,
    .mathLatency = 18,
    .slowMathLatency = 18,
    .classLatency = {16, 4, 16, 16},
    .readLatency = 2,
    .sendReadLatency = 40,
    .registerCount = 0,
    .otherKeyCount = 13,
    .flagKeyCount = 8,
};

/// The generations after LoomA differ only in the depth of their pipelines.
constexpr SLatencyModel LaterModel(uint32_t aluLatency, uint32_t mathLatency, uint32_t slowMathLatency, uint32_t sendReadLatency)
{
    SLatencyModel model = g_cLoomAModel;
    model.accumulatorChainLatency = aluLatency;
    // Entries 4, 9 and 10 differ from the copied table: they are 200 here instead of 400, 60 and
    // 400.
    model.sendLatency = {2, 75, 300, 200, 200, 2, 50, 50, 200, 200, 200, 50, 200, 200, 200};
    // With the inherited extra of 4, an aluLatency of 15 makes 19 cycles the least for a response.
    model.sendResultBase = aluLatency;
    model.mathLatency = mathLatency;
    model.slowMathLatency = slowMathLatency;
    // In the order of RESOURCE_CLASS; the accumulator keeps its 4 cycles.
    model.classLatency = {aluLatency, 4, aluLatency, aluLatency};
    model.sendReadLatency = sendReadLatency;
    model.otherKeyCount = 14;
    return model;
}

constexpr SLatencyModel g_cLoomBModel = LaterModel(15, 17, 17, 38);
constexpr SLatencyModel g_cLoomCModel = LaterModel(14, 22, 30, 36);

const SLatencyModel& ModelOf(RENDER_CORE_FAMILY family)
{
    switch (family)
    {
    case RENDER_CORE_FAMILY::LOOM_B: return g_cLoomBModel;
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST: return g_cLoomCModel;
    default: return g_cLoomAModel;
    }
}

} // namespace

SLatencyModel InitLatencyModel(const PLATFORM_STR& platform, uint32_t generalRegisterCount)
{
    SLatencyModel model = ModelOf(platform.renderCoreFamily);
    model.platform = platform;
    model.registerCount = generalRegisterCount;
    return model;
}

} // namespace TARN
