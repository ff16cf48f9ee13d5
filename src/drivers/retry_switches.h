// The retry of a compile run: the optimizer reports which of its passes raised the register demand past the budget, and the
// driver runs translation and optimization again with those passes off.
#pragma once

#include "optimizer/optimizer.h"

namespace TARN
{

/// Whether the run asks for another with more passes off, and then the switches of that run. A report that asks for nothing
/// that is not off already ends the retries, so that they cannot go on for ever.
inline bool TakeRetryRequest(const SOptimizerResult& result, SPassDisableSwitches& switches)
{
    const SPassDisableSwitches requested = {
        result.sinkingRaisedDemand,  result.hoistingRaisedDemand,  result.samplerHoistReported, result.splitClusteringReported,
        result.headroomRaisedDemand, result.uniformValuesReported, result.privateMemoryReported};
    const SPassDisableSwitches joined = {.sinking = requested.sinking || switches.sinking,
                                         .loopHoisting = requested.loopHoisting || switches.loopHoisting,
                                         .samplerHoisting = requested.samplerHoisting || switches.samplerHoisting,
                                         .splitClustering = requested.splitClustering || switches.splitClustering,
                                         .pressureScheduling = requested.pressureScheduling || switches.pressureScheduling,
                                         .divergentUniforms = requested.divergentUniforms || switches.divergentUniforms,
                                         .privateMemory = requested.privateMemory || switches.privateMemory};
    const bool isChange =
        joined.sinking != switches.sinking || joined.loopHoisting != switches.loopHoisting ||
        joined.samplerHoisting != switches.samplerHoisting || joined.splitClustering != switches.splitClustering ||
        joined.pressureScheduling != switches.pressureScheduling || joined.divergentUniforms != switches.divergentUniforms ||
        joined.privateMemory != switches.privateMemory;
    if (!result.isOverBudget || !result.HasAnyReport() || !isChange)
        return false;
    switches = joined;
    return true;
}

} // namespace TARN
