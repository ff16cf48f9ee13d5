#include "regalloc/pressure/dominator_numbers.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"

#include <utility>

namespace TARN
{

namespace
{

/// The block above in the tree, or none for a block that heads its own tree.
const CBasicBlock* ParentOf(const CBasicBlock& block)
{
    const CBasicBlock* dominator = block.Links().immediateDominator;
    return dominator == &block ? nullptr : dominator;
}

} // namespace

void CDominatorNumbers::Prepare(const CFlowGraph& graph)
{
    if (m_graph == &graph && m_blockCount == graph.GetBlockCount())
        return;
    m_graph = &graph;
    m_blockCount = graph.GetBlockCount();
    m_hasNumbers = Number(graph);
}

bool CDominatorNumbers::Number(const CFlowGraph& graph)
{
    uint32_t ids = 0;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (!block)
            return false;
        ids = std::max(ids, block->Id() + 1);
    }
    if (!m_blocks.Assign(ids, nullptr) || !m_entries.Assign(ids, 0) || !m_exits.Assign(ids, 0) || !m_heads.Assign(ids, nullptr) ||
        !m_childStarts.Assign(ids + 1, 0) || !m_children.Assign(graph.GetBlockCount(), nullptr) ||
        !m_stack.Reserve(graph.GetBlockCount()))
    {
        m_isOutOfMemory = true;
        return false;
    }
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        // Two blocks of one id could not both be told apart by it.
        if (m_blocks[block->Id()])
            return false;
        m_blocks[block->Id()] = block.Get();
    }
    // A walk that leaves the graph's blocks on its way up can't be answered from the graph's tree.
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        const CBasicBlock* parent = ParentOf(*block);
        if (parent && !IsNumbered(*parent))
            return false;
        if (parent)
            ++m_childStarts[parent->Id() + 1];
    }
    for (uint32_t id = 0; id < ids; ++id)
        m_childStarts[id + 1] += m_childStarts[id];
    CArray<uint32_t>& filled = m_entries;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (const CBasicBlock* parent = ParentOf(*block))
            m_children[m_childStarts[parent->Id()] + filled[parent->Id()]++] = block.Get();
    }
    // Each tree from its head, children before the block's stretch closes; a block on a circle of the tree is never
    // reached from a head and leaves the numbers unused.
    uint32_t next = 0;
    uint32_t reached = 0;
    for (const CRefPtr<CBasicBlock>& head : graph.Blocks())
    {
        if (ParentOf(*head))
            continue;
        m_stack.Clear();
        static_cast<void>(m_stack.Append({head.Get(), 0}));
        m_entries[head->Id()] = next++;
        m_heads[head->Id()] = head.Get();
        ++reached;
        while (!m_stack.IsEmpty())
        {
            auto& [block, child] = m_stack.Back();
            const uint32_t id = block->Id();
            if (m_childStarts[id] + child == m_childStarts[id + 1])
            {
                m_exits[id] = next - 1;
                m_stack.Truncate(m_stack.Size() - 1);
                continue;
            }
            const CBasicBlock* below = m_children[m_childStarts[id] + child++];
            m_entries[below->Id()] = next++;
            m_heads[below->Id()] = m_heads[id];
            ++reached;
            // The stack was reserved for every block, and each stands on it once.
            static_cast<void>(m_stack.Append({below, 0}));
        }
    }
    return reached == graph.GetBlockCount();
}

bool CDominatorNumbers::IsNumbered(const CBasicBlock& block) const
{
    return block.Id() < m_blocks.Size() && m_blocks[block.Id()] == &block;
}

bool CDominatorNumbers::Dominates(const CBasicBlock& dominator, const CBasicBlock& block) const
{
    if (!m_hasNumbers || !IsNumbered(dominator) || !IsNumbered(block))
        return CFlowGraph::Dominates(dominator, block);
    return m_entries[dominator.Id()] <= m_entries[block.Id()] && m_exits[block.Id()] <= m_exits[dominator.Id()];
}

} // namespace TARN
