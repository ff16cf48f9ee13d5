// Answers whether one block dominates another, as the walk up the dominator tree does, from numbers that a walk of the tree
// gives each block: a block dominates exactly the blocks numbered within its own stretch of the numbers.
#pragma once

#include "ir/basic_block.h"
#include "support/containers/array.h"

#include <cstdint>

namespace TARN
{

class CFlowGraph;

class CDominatorNumbers
{
public:
    /// Numbers the blocks of `graph` again where it is another graph or has gained or lost blocks since; where the
    /// tree is not one that the numbers can stand for, the questions walk the tree.
    void Prepare(const CFlowGraph& graph);
    /// Whether `dominator` dominates `block`, the answer of `CFlowGraph::Dominates`.
    bool Dominates(const CBasicBlock& dominator, const CBasicBlock& block) const;
    /// Whether numbering found no room: the answers are right all the same, but its user fails as out of memory.
    bool IsOutOfMemory() const { return m_isOutOfMemory; }

private:
    [[nodiscard]] bool Number(const CFlowGraph& graph);
    bool IsNumbered(const CBasicBlock& block) const;

    const CFlowGraph* m_graph = nullptr;
    uint32_t m_blockCount = 0;
    bool m_hasNumbers = false;
    bool m_isOutOfMemory = false;
    /// By block id: the block numbered, where its walk of the tree entered it, and the last number given below it.
    CArray<const CBasicBlock*> m_blocks;
    CArray<uint32_t> m_entries;
    CArray<uint32_t> m_exits;
    /// The children of each block in the tree, by id, as spans of one list.
    CArray<uint32_t> m_childStarts;
    CArray<const CBasicBlock*> m_children;
    CArray<std::pair<const CBasicBlock*, uint32_t>> m_stack;
};

} // namespace TARN
