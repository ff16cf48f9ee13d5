#include "drivers/optimizer_retry.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"

namespace TARN
{

bool TakeRetrySwitches(const SOptimizerResult& result, SPassDisableSwitches& switches)
{
    const SPassDisableSwitches requested = result.RequestedSwitches();
    // A report that asks for nothing new ends the loop, so that it cannot go on for ever.
    if (!result.isOverBudget || !result.HasAnyReport() || !requested.AddsTo(switches))
        return false;
    switches = switches.JoinedWith(requested);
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

ErrorCode RunStageOptimizer(CShader* shader, CTranslatorServices& services, const PLATFORM_STR& platform, CRegisterMap& map,
                            const SHardwareCapabilities& capabilities, SHADER_TYPE stage, SPassDisableSwitches& switches,
                            CRefPtr<COptimizer>& optimizer, bool& isRetry)
{
    isRetry = false;
    // The allocators read the register budget from the second word.
    const uint32_t parameters[2] = {0, capabilities.generalRegisterCount};
    TARN_TRY(COptimizer::Create(shader, services, platform, map, optimizer));
    SOptimizerResult result;
    const ErrorCode status = optimizer->Run(MakeStagePipelineArguments(capabilities, stage, switches, parameters), result);
    // The program is translated again without the passes that raised its demand.
    isRetry = TakeRetrySwitches(result, switches);
    return isRetry ? ErrorCode::Ok() : status;
}

} // namespace TARN
