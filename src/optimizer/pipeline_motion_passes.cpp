// The steps that run the passes which move instructions inside and between blocks to shorten the lives of values.
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/passes/interpolation_sinking.h"
#include "optimizer/passes/sampler_hoisting.h"
#include "optimizer/pipeline_run.h"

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

} // namespace TARN
