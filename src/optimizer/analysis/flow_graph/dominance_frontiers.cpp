/*
 * Computes dominance frontiers by climbing the dominator tree from the incoming edges of each
 * join, and hands them back by block index. One loop serves both directions: forward it reads
 * predecessors and immediate dominators, backward successors and immediate post-dominators. Those
 * links must be current before the call, since the climb simply follows them.
 */
#include "optimizer/analysis/flow_graph/dominance_frontiers.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"

#include <algorithm>

namespace TARN
{

ErrorCode ComputeDominanceFrontiers(const CFlowGraph& graph, bool isForward, CBlockFrontiers& frontiers)
{
    const uint32_t count = graph.GetBlockCount();
    frontiers.Clear();
    TARN_TRY_ALLOC(frontiers.Resize(count));
    for (uint32_t index = 0; index < count; ++index)
    {
        // In a diamond 0 to 1 and 2, both to 3, block 3 has dominator 0: the runners start at 1
        // and 2, each records 3 and stops at 0. A loop header can land in its own frontier,
        // because the runner from the back edge passes the header before it meets the header's
        // dominator.
        const CBasicBlock* join = graph.GetBlock(index);
        if (!join)
            continue;
        const SBlockLinks& links = join->Links();
        const CArray<CBasicBlock*>& incoming = isForward ? links.predecessors : links.successors;
        const CBasicBlock* joinDominator = isForward ? links.immediateDominator : links.immediatePostDominator;
        if (incoming.Size() < 2)
            continue;
        // Each runner from an incoming edge climbs the tree until it reaches the join's own dominator; every block on the
        // way has the join in its frontier.
        for (uint32_t edge = incoming.Size(); edge-- > 0;)
        {
            for (const CBasicBlock* runner = incoming[edge]; runner && runner != joinDominator;)
            {
                uint32_t runnerIndex = runner->Id();
                // Frontiers are kept by index, but a block's id may differ from its index after
                // insertions, so the id is used only when it leads back to this block.
                if (graph.GetBlock(runnerIndex) != runner)
                    runnerIndex = graph.IndexOf(*runner);
                if (runnerIndex == CFlowGraph::NOT_FOUND)
                    return TARN_FAIL("a block outside its graph");
                CArray<uint32_t>& frontier = frontiers[runnerIndex];
                // Runners from two edges can share the upper part of their climb and would record
                // the join twice there.
                if (!frontier.Contains(index))
                    TARN_TRY_ALLOC(frontier.Append(index));
                const CBasicBlock* next = isForward ? runner->Links().immediateDominator : runner->Links().immediatePostDominator;
                // A root is its own dominator.
                runner = next == runner ? nullptr : next;
            }
        }
    }
    for (CArray<uint32_t>& frontier : frontiers)
        std::sort(frontier.begin(), frontier.end());
    return ErrorCode::Ok();
}

} // namespace TARN
