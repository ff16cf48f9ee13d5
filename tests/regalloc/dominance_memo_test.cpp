#include "regalloc/dominance_memo.h"

#include "optimizer/analysis/flow_graph.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <random>

namespace TARN::Test
{
namespace
{

// Each dominator's questions come in an order of their own, some asked twice, so that walks stop both at blocks that an
// earlier walk found dominated and at ones it found not dominated; the answers are those of the plain walk up the tree.
TEST(DominanceMemo, AnswersAsTheWalkUpTheTreeInRandomPrograms)
{
    uint32_t compared = 0;
    for (uint32_t index = 0; index < 60; ++index)
    {
        const SRandomProgramShape shape{.seed = index * 11 + 5,
                                        .statements = 10 + index % 50,
                                        .liveValues = 2 + index % 7,
                                        .hasBranches = index % 4 != 0,
                                        .hasLoops = index % 3 == 1,
                                        .hasCalls = index % 5 == 0};
        SCOPED_TRACE(testing::Message() << "program " << index);
        const CRandomAllocationProgram random(shape);
        CIRProgram ir;
        CFlowGraph& graph = *ir.AddFunction(random.MainText()).GetFlowGraph();
        ASSERT_TRUE(ir.status.Succeeded());
        ASSERT_TRUE(graph.ComputeDominators().Succeeded());
        const uint32_t count = graph.GetBlockCount();
        std::mt19937 order(index);
        CDominanceMemo memo;
        for (uint32_t dominator = 0; dominator < count; ++dominator)
        {
            const CBasicBlock& above = *graph.GetBlock(dominator);
            memo.Start(above, count);
            for (uint32_t question = 0; question < 2 * count; ++question)
            {
                const CBasicBlock& block = *graph.GetBlock(order() % count);
                ASSERT_EQ(memo.Dominates(block), CFlowGraph::Dominates(above, block))
                    << "B" << above.Id() << " over B" << block.Id();
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10000u);
}

} // namespace
} // namespace TARN::Test
