// The steps that run the passes which spend registers on values that the program would otherwise load again and again.
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/passes/immediate_pooling.h"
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

} // namespace TARN
