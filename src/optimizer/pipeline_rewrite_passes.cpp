// The steps that run the passes which rewrite single instructions and short runs of them where what they compute allows a
// cheaper form: each makes its pass, runs it and drops it, which publishes its change.
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/lanes/alu_halving.h"
#include "optimizer/passes/messages/dword_alignment.h"
#include "optimizer/passes/scheduling/accumulator_chaining.h"
#include "optimizer/passes/views/integer_narrowing.h"
#include "optimizer/passes/views/view_folding.h"
#include "optimizer/pipeline_run.h"

namespace TARN
{

ErrorCode CPipelineRun::MarkAlignedAccesses(std::span<const uint32_t>)
{
    return RunWholePass<CDwordAlignmentPass>(m_optimizer);
}

ErrorCode CPipelineRun::ChainAccumulator(std::span<const uint32_t>)
{
    return RunWholePass<CAccumulatorChainingPass>(m_optimizer);
}

// The arguments: the stage, whether the 64-bit steps may run, whether this is the first run, and whether the byte step may.
ErrorCode CPipelineRun::NarrowIntegers(std::span<const uint32_t> arguments)
{
    TARN_REQUIRE(arguments.size() >= 4);
    return RunPass<CIntegerNarrowingPass>(
        m_optimizer,
        [](CIntegerNarrowingPass& pass) -> ErrorCode {
            TARN_TRY(pass.Initialize());
            return pass.Run();
        },
        arguments[1] != 0, arguments[2] != 0, arguments[3] != 0);
}

ErrorCode CPipelineRun::FoldViews(std::span<const uint32_t>)
{
    return RunPass<CViewFoldingPass>(m_optimizer, [](CViewFoldingPass& pass) -> ErrorCode {
        TARN_TRY(pass.Initialize());
        return pass.Run();
    });
}

ErrorCode CPipelineRun::HalveWideAlu(std::span<const uint32_t>)
{
    return RunWholePass<CAluHalvingPass>(m_optimizer);
}

} // namespace TARN
