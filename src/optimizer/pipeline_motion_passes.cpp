// The steps that run the passes which move instructions inside and between blocks to shorten the lives of values.
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/scheduling/instruction_sinking.h"
#include "optimizer/passes/scheduling/interpolation_sinking.h"
#include "optimizer/passes/scheduling/loop_hoisting.h"
#include "optimizer/passes/scheduling/register_headroom.h"
#include "optimizer/passes/scheduling/sampler_hoisting.h"
#include "optimizer/pipeline_run.h"

#include <utility>

namespace TARN
{

/// Whether the derivative readers of a block that every lane reaches let an evaluation move.
ErrorCode CPipelineRun::SinkInterpolation(std::span<const uint32_t> arguments)
{
    return RunPass<CInterpolationSinkingPass>(m_optimizer,
                                              [&](CInterpolationSinkingPass& pass) { return pass.Run(arguments[0] != 0); });
}

/// Whether the messages of a send group move together, and the pressure budget. A move is reported, so that a retry can
/// switch the pass off.
ErrorCode CPipelineRun::HoistSamplerMessages(std::span<const uint32_t> arguments)
{
    bool moved = false;
    TARN_TRY(RunPass<CSamplerHoistPass>(
        m_optimizer,
        [&](CSamplerHoistPass& pass) {
            const ErrorCode status = pass.Run();
            moved = status.Succeeded() && pass.HasChanged();
            return status;
        },
        arguments[0] != 0, arguments[1]));
    if (moved)
        Report(m_result.samplerHoistReported);
    return ErrorCode::Ok();
}

/// The register budget, and whether loops around call regions stay as they are. A move calls for the demand to be measured
/// again and is reported, so that a retry can switch the pass off.
ErrorCode CPipelineRun::HoistLoopInvariants(std::span<const uint32_t> arguments)
{
    bool moved = false;
    TARN_TRY(RunPass<CLoopHoistingPass>(
        m_optimizer,
        [&](CLoopHoistingPass& pass) {
            pass.GiveDefinitionCounts(std::move(m_sinkingDefinitionCounts));
            const ErrorCode status = pass.Run(m_fixedRegisterVersions.Span());
            moved = status.Succeeded() && pass.HasChanged();
            return status;
        },
        arguments[0], arguments[1] != 0));
    if (moved)
    {
        Set(CONDITION::CHANGED_SINCE_DEMAND);
        Report(m_result.hoistingRaisedDemand);
    }
    return ErrorCode::Ok();
}

/// Moves instructions down to the conditional blocks that read them. A move calls for the demand to be measured again and is
/// reported, so that a retry can switch the pass off.
ErrorCode CPipelineRun::SinkInstructions(std::span<const uint32_t>)
{
    bool moved = false;
    TARN_TRY(RunPass<CLiveComponentCountPass>(m_optimizer, [&](CLiveComponentCountPass& pass) {
        const ErrorCode status = pass.Run(m_fixedRegisterVersions.Span());
        moved = status.Succeeded() && pass.HasChanged();
        if (status.Succeeded())
            m_sinkingDefinitionCounts = pass.TakeDefinitionCounts();
        return status;
    }));
    Set(CONDITION::CHANGED_SINCE_DEMAND, moved);
    if (moved)
        Report(m_result.sinkingRaisedDemand);
    return ErrorCode::Ok();
}

/// The headroom and the width. When the pipeline reports, the demand is measured before and after, and a rise is reported,
/// so that a retry can switch the pass off.
ErrorCode CPipelineRun::ScheduleForPressure(std::span<const uint32_t> arguments)
{
    uint32_t before = 0;
    if (m_isReporting)
        TARN_TRY(Measure(before));
    bool changed = false;
    TARN_TRY(RunPass<CRegisterHeadroomPass>(
        m_optimizer, [&](CRegisterHeadroomPass& pass) { return pass.Run(changed); }, arguments[0], arguments[1],
        m_arguments.allocatorParameter));
    if (!m_isReporting)
        return ErrorCode::Ok();
    uint32_t after = 0;
    TARN_TRY(Measure(after));
    if (after > before)
        Report(m_result.headroomRaisedDemand);
    return ErrorCode::Ok();
}

} // namespace TARN
