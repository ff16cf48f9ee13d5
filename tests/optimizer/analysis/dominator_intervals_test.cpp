#include "optimizer/analysis/flow_graph/dominator_intervals.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/random_ir_program.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

/// Every pair of blocks from the two graphs, asked of the numbers of `numbered` and of the walk up the dominators.
void ExpectTheWalksAnswers(const CDominatorIntervals& intervals, const CFlowGraph& numbered, const CFlowGraph& other)
{
    for (const CFlowGraph* first : {&numbered, &other})
    {
        for (const CFlowGraph* second : {&numbered, &other})
        {
            for (const CRefPtr<CBasicBlock>& dominator : first->Blocks())
            {
                for (const CRefPtr<CBasicBlock>& block : second->Blocks())
                {
                    EXPECT_EQ(intervals.Dominates(*dominator, *block), CFlowGraph::Dominates(*dominator, *block))
                        << "B" << dominator->Id() << " over B" << block->Id() << (first == second ? "" : " of another graph");
                }
            }
        }
    }
}

class DominatorIntervals : public testing::TestWithParam<uint32_t>
{
};

// Before the dominators are computed every block stands alone; after, the numbers answer as the walk does, for blocks of the
// graph and of a second function alike.
TEST_P(DominatorIntervals, AnswerAsTheWalkUpTheImmediateDominators)
{
    const std::string text = CRandomIRProgram(GetParam(), 6).Generate();
    SCOPED_TRACE(text);
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction(text).GetFlowGraph();
    CFlowGraph& other = *program.AddFunction(CRandomIRProgram(GetParam() + 1000, 6).Generate(), 1).GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    ASSERT_TRUE(other.ComputeDominators().Succeeded());

    CDominatorIntervals intervals;
    ASSERT_TRUE(intervals.Compute(graph).Succeeded());
    ExpectTheWalksAnswers(intervals, graph, other);
    ASSERT_TRUE(graph.ComputeDominators().Succeeded());
    ASSERT_TRUE(intervals.Compute(graph).Succeeded());
    ExpectTheWalksAnswers(intervals, graph, other);
    intervals.Clear();
    ExpectTheWalksAnswers(intervals, graph, other);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DominatorIntervals, testing::Range(1u, 41u));

} // namespace
} // namespace TARN
