#include "drivers/optimizer_retry.h"

#include "optimizer/analysis/flow_graph.h"

namespace TARN
{

bool TakeRetrySwitches(const SOptimizerResult& result, SPassDisableSwitches& switches)
{
    const SPassDisableSwitches requested = {
        result.sinkingRaisedDemand,  result.hoistingRaisedDemand,  result.samplerHoistReported, result.splitClusteringReported,
        result.headroomRaisedDemand, result.uniformValuesReported, result.privateMemoryReported};
    const bool isChange =
        (requested.sinking && !switches.sinking) || (requested.loopHoisting && !switches.loopHoisting) ||
        (requested.samplerHoisting && !switches.samplerHoisting) || (requested.splitClustering && !switches.splitClustering) ||
        (requested.pressureScheduling && !switches.pressureScheduling) ||
        (requested.divergentUniforms && !switches.divergentUniforms) || (requested.privateMemory && !switches.privateMemory);
    // A report that asks for nothing new ends the loop, so that it cannot go on for ever.
    if (!result.isOverBudget || !result.HasAnyReport() || !isChange)
        return false;
    switches = {.sinking = requested.sinking || switches.sinking,
                .loopHoisting = requested.loopHoisting || switches.loopHoisting,
                .samplerHoisting = requested.samplerHoisting || switches.samplerHoisting,
                .splitClustering = requested.splitClustering || switches.splitClustering,
                .pressureScheduling = requested.pressureScheduling || switches.pressureScheduling,
                .divergentUniforms = requested.divergentUniforms || switches.divergentUniforms,
                .privateMemory = requested.privateMemory || switches.privateMemory};
    return true;
}

SPipelineArguments MakeStagePipelineArguments(const SHardwareCapabilities& capabilities, SHADER_TYPE stage,
                                              const SPassDisableSwitches& switches, const uint32_t (&parameters)[2])
{
    return {.mode = PIPELINE_MODE::ALLOCATE_ANYWAY,
            .switches = switches,
            .allocationParameters = parameters,
            .budget = capabilities.generalRegisterCount,
            .allocatorParameter = capabilities.flagRegisterCount,
            .stage = stage,
            .simdWidth = 0};
}

} // namespace TARN
