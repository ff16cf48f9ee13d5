// The steps that run the passes which spend registers on values that the program would otherwise load again and again,
// and the one that gives a uniform value a single register.
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/lanes/uniform_values.h"
#include "optimizer/passes/values/immediate_pooling.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{

/// Whether the pool is to live in pushed constant registers, and whether immediate operands are pooled too. A change
/// calls for the demand to be measured again.
ErrorCode CPipelineRun::PoolImmediates(std::span<const uint32_t> arguments)
{
    bool changed = false;
    TARN_TRY(RunPass<CImmediatePoolingPass>(m_optimizer, [&](CImmediatePoolingPass& pass) {
        const ErrorCode status = pass.Run(arguments[0] != 0, arguments[1] != 0);
        changed = status.Succeeded() && pass.HasChanged();
        return status;
    }));
    if (changed)
        Set(CONDITION::CHANGED_SINCE_DEMAND);
    return ErrorCode::Ok();
}

/// Computes uniform values once for all lanes; the pipeline's result reports whether one of them carries a block stamp.
ErrorCode CPipelineRun::ScalarizeUniformValues(std::span<const uint32_t> /*arguments*/)
{
    bool stamped = false;
    TARN_TRY(RunPass<CUniformValuePass>(m_optimizer, [&](CUniformValuePass& pass) {
        const ErrorCode status = pass.Run();
        stamped = status.Succeeded() && pass.HasStampedUniform();
        return status;
    }));
    if (m_isReporting)
        m_result.uniformValuesReported = stamped;
    return ErrorCode::Ok();
}

} // namespace TARN
