// The steps that run the passes which move instructions inside and between blocks to shorten the lives of values.
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/passes/interpolation_sinking.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{

/// Whether the derivative readers of a block that every lane reaches let an evaluation move.
ErrorCode CPipelineRun::SinkInterpolation(std::span<const uint32_t> arguments)
{
    return RunPass<CInterpolationSinkingPass>(m_optimizer,
                                              [&](CInterpolationSinkingPass& pass) { return pass.Run(arguments[0] != 0); });
}

} // namespace TARN
