#include "optimizer/analysis/flow_graph/dominator_intervals.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"

namespace TARN
{

ErrorCode CDominatorIntervals::Compute(const CFlowGraph& graph)
{
    Clear();
    const uint32_t count = graph.GetBlockCount();
    // The roots (blocks with no immediate dominator, or themselves as their own) hang from a made-up block `count`.
    const uint32_t root = count;
    CWordArray parents;
    TARN_TRY_ALLOC(parents.Assign(count, root));
    for (uint32_t index = 0; index < count; ++index)
    {
        const CBasicBlock* block = graph.GetBlock(index);
        if (!block || block->Id() != index)
            return ErrorCode::Ok();
        const CBasicBlock* dominator = block->Links().immediateDominator;
        if (!dominator || dominator == block)
            continue;
        // The walk up from here would leave the graph.
        if (graph.GetBlock(dominator->Id()) != dominator)
            return ErrorCode::Ok();
        parents[index] = dominator->Id();
    }

    // The children of block i stand in `children` from firsts[i] to firsts[i + 1], in index order.
    CWordArray firsts;
    TARN_TRY_ALLOC(firsts.Assign(count + 2, 0));
    for (const uint32_t parent : parents)
        ++firsts[parent + 1];
    for (uint32_t index = 0; index <= count; ++index)
        firsts[index + 1] += firsts[index];
    CWordArray cursors;
    CWordArray children;
    TARN_TRY_ALLOC(cursors.Assign(firsts.Span()) && children.Assign(count, 0));
    for (uint32_t index = 0; index < count; ++index)
        children[cursors[parents[index]]++] = index;

    CWordArray path;
    TARN_TRY_ALLOC(cursors.Assign(firsts.Span()) && path.Reserve(count + 1) && m_entries.Assign(count + 1, 0) &&
                   m_exits.Assign(count + 1, 0));
    static_cast<void>(path.Append(root));
    uint32_t clock = 1;
    while (!path.IsEmpty())
    {
        const uint32_t top = path.Back();
        if (cursors[top] < firsts[top + 1])
        {
            const uint32_t child = children[cursors[top]++];
            m_entries[child] = clock++;
            static_cast<void>(path.Append(child));
        }
        else
        {
            m_exits[top] = clock++;
            path.PopBack();
        }
    }
    // Blocks on a loop of dominators hang from no root and were never entered: the walk decides for them, as for everything
    // else in such a graph.
    if (clock == 2 * count + 2)
        m_graph = &graph;
    return ErrorCode::Ok();
}

void CDominatorIntervals::Clear()
{
    m_graph = nullptr;
    m_entries.Clear();
    m_exits.Clear();
}

bool CDominatorIntervals::IsNumbered(const CBasicBlock& block) const
{
    return m_graph && m_graph->GetBlock(block.Id()) == &block;
}

bool CDominatorIntervals::Dominates(const CBasicBlock& dominator, const CBasicBlock& block) const
{
    if (!IsNumbered(dominator) || !IsNumbered(block))
        return CFlowGraph::Dominates(dominator, block);
    return m_entries[dominator.Id()] <= m_entries[block.Id()] && m_exits[block.Id()] <= m_exits[dominator.Id()];
}

} // namespace TARN
