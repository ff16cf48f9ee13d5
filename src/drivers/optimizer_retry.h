// The retry rule of the stage drivers' optimizer runs: a run over the register budget is translated again with the passes
// switched off that its report blames, as long as the report asks for a pass that is still on.
#pragma once

#include "compiler/target/capabilities.h"
#include "compiler/target/target.h"
#include "optimizer/optimizer.h"

namespace TARN
{

/// Adds the passes that `result` blames to `switches`; false when no retry is due.
bool TakeRetrySwitches(const SOptimizerResult& result, SPassDisableSwitches& switches);

/// The pipeline of a stage driver that allocates whatever the budget: the general registers are the budget, the flag
/// registers the allocator's parameter; `parameters` has to outlive the run.
SPipelineArguments MakeStagePipelineArguments(const SHardwareCapabilities& capabilities, SHADER_TYPE stage,
                                              const SPassDisableSwitches& switches, const uint32_t (&parameters)[2]);

/// The optimizer part of one run of a stage driver's retry loop, once the translator is made: creates the optimizer of
/// `services` and `map` and runs the stage pipeline under `switches`, with all the general registers for the allocators'
/// budget. `isRetry` tells that the program is to be translated again with the switches that the run added; the run's own
/// status counts only when it is not.
[[nodiscard]] ErrorCode RunStageOptimizer(CShader* shader, CTranslatorServices& services, const PLATFORM_STR& platform,
                                          CRegisterMap& map, const SHardwareCapabilities& capabilities, SHADER_TYPE stage,
                                          SPassDisableSwitches& switches, CRefPtr<COptimizer>& optimizer, bool& isRetry);

/// The whole retry loop of a stage driver whose runs differ only in how they are translated: `translate` makes `map` and
/// `translator` for one run, once the last run's optimizer and translator are released, and the optimizer then runs under
/// the switches that the earlier runs added; again for as long as a run asks for it.
template <class Map, class Translator, class Translate>
[[nodiscard]] ErrorCode TranslateAndRunOptimizer(CShader* shader, const CTarget& target, SHADER_TYPE stage,
                                                 const CRefPtr<Map>& map, CRefPtr<Translator>& translator,
                                                 CRefPtr<COptimizer>& optimizer, Translate translate)
{
    SPassDisableSwitches switches;
    for (bool isRetry = true; isRetry;)
    {
        optimizer = nullptr;
        translator = nullptr;
        TARN_TRY(translate());
        TARN_TRY(RunStageOptimizer(shader, *translator->GetOptimizerServices(), target.GetPlatform(), *map,
                                   target.GetCapabilities(), stage, switches, optimizer, isRetry));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
