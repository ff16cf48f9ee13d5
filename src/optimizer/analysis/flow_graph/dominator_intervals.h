// The dominator tree of a flow graph numbered depth first, so that whether one block dominates another takes two comparisons
// instead of a walk up the chain of immediate dominators, which in a program of one piece after another is as long as the
// program.
#pragma once

#include "support/containers/array.h"
#include "support/status.h"

namespace TARN
{

class CBasicBlock;
class CFlowGraph;

/// The numbers hold until the graph's dominators change; compute them again then, or clear them.
class CDominatorIntervals
{
public:
    /// Numbers the tree of the graph's immediate dominators as they stand. A graph whose tree can't be numbered (a block whose
    /// id is not its index, a dominator in another graph, a loop of dominators) gets no numbers, and every query walks.
    [[nodiscard]] ErrorCode Compute(const CFlowGraph& graph);
    void Clear();

    /// As `CFlowGraph::Dominates`; a block of another graph than the numbered one, or none numbered, takes the walk.
    bool Dominates(const CBasicBlock& dominator, const CBasicBlock& block) const;

private:
    bool IsNumbered(const CBasicBlock& block) const;

    const CFlowGraph* m_graph = nullptr;
    /// By block index, the clock on entering the block and on leaving it: they enclose those of every block it dominates.
    CWordArray m_entries;
    CWordArray m_exits;
};

} // namespace TARN
