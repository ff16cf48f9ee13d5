/*
 * Checks CDominatorNumbers against CFlowGraph::Dominates on sixty generated programs. For each one
 * the dominators are computed, the numbers are prepared from the graph, and both answers are
 * compared for every ordered pair of blocks, a block with itself included.
 */
#include "regalloc/pressure/dominator_numbers.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

// Every pair of blocks, in programs with and without branches, loops and calls, gets the answer of the plain walk up the
// tree.
TEST(DominatorNumbers, AnswersAsTheWalkUpTheTreeInRandomPrograms)
{
    uint32_t compared = 0;
    for (uint32_t index = 0; index < 60; ++index)
    {
        // The flags repeat every 4, 3 and 5 programs, so sixty programs meet each combination of
        // them. Index 4, for example, has loops but neither branches nor calls.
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
        CDominatorNumbers numbers;
        numbers.Prepare(graph);
        // Prepare's outcome is read here through a flag, before any answer is used.
        EXPECT_FALSE(numbers.IsOutOfMemory());
        const uint32_t count = graph.GetBlockCount();
        for (uint32_t dominator = 0; dominator < count; ++dominator)
        {
            for (uint32_t block = 0; block < count; ++block)
            {
                const CBasicBlock& above = *graph.GetBlock(dominator);
                const CBasicBlock& below = *graph.GetBlock(block);
                ASSERT_EQ(numbers.Dominates(above, below), CFlowGraph::Dominates(above, below))
                    << "B" << above.Id() << " over B" << below.Id();
                ++compared;
            }
        }
    }
    // A program of n blocks adds n * n pairs; this total fails if the generator yields mostly tiny
    // graphs, which would prove little.
    EXPECT_GT(compared, 10000u);
}

} // namespace
} // namespace TARN::Test
