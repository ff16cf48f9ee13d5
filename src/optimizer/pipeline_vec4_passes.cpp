// The steps that run the passes of the vec4 path only.
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/read_merging/vec4_load_gathering.h"
#include "optimizer/passes/values/partial_write_chains.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{

/// The mode: 0 in the first half, 1 in the second.
ErrorCode CPipelineRun::ShortenPartialWriteChains(std::span<const uint32_t> arguments)
{
    return RunPass<CPartialWriteChainPass>(m_optimizer, [&](CPartialWriteChainPass& pass) { return pass.Run(arguments[0]); });
}

ErrorCode CPipelineRun::GatherVec4Loads(std::span<const uint32_t>)
{
    // A gathered load would leave the compile without a kernel while no generation lowers the merged message.
    if (!g_cLowersMergedTexelLoads)
        return ErrorCode::Ok();
    return RunWholePass<CVec4LoadGatheringPass>(m_optimizer);
}

} // namespace TARN
