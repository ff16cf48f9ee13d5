// The reruns that a driver makes when the optimizer reports that a pass raised the register demand over the budget: each
// rerun turns the reported passes off, and a report that would turn no new pass off ends the reruns, so that they cannot go
// on for ever.
#pragma once

#include "optimizer/optimizer.h"

namespace TARN
{

class CPassRetries
{
public:
    /// The passes that the next run turns off.
    const SPassDisableSwitches& Switches() const { return m_switches; }

    /// Whether the result asks for a rerun that turns a further pass off; if so, the next run turns it off too.
    bool TakeRequest(const SOptimizerResult& result)
    {
        if (!result.isOverBudget || !result.HasAnyReport())
            return false;
        const SPassDisableSwitches joined = {.sinking = m_switches.sinking || result.sinkingRaisedDemand,
                                             .loopHoisting = m_switches.loopHoisting || result.hoistingRaisedDemand,
                                             .samplerHoisting = m_switches.samplerHoisting || result.samplerHoistReported,
                                             .splitClustering = m_switches.splitClustering || result.splitClusteringReported,
                                             .pressureScheduling = m_switches.pressureScheduling || result.headroomRaisedDemand,
                                             .divergentUniforms = m_switches.divergentUniforms || result.uniformValuesReported,
                                             .privateMemory = m_switches.privateMemory || result.privateMemoryReported};
        const bool isChange =
            joined.sinking != m_switches.sinking || joined.loopHoisting != m_switches.loopHoisting ||
            joined.samplerHoisting != m_switches.samplerHoisting || joined.splitClustering != m_switches.splitClustering ||
            joined.pressureScheduling != m_switches.pressureScheduling ||
            joined.divergentUniforms != m_switches.divergentUniforms || joined.privateMemory != m_switches.privateMemory;
        m_switches = joined;
        return isChange;
    }

private:
    SPassDisableSwitches m_switches;
};

} // namespace TARN
