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
    /// Drops the numbers, so that the next `Prepare` numbers the graph again even where it has as many blocks as before.
    void Forget() { m_graph = nullptr; }
    /// Whether the numbers stand for the whole tree and `block` has them: only then do the three below hold.
    bool HasNumbersFor(const CBasicBlock& block) const { return m_hasNumbers && IsNumbered(block); }
    /// Where the walk of the tree entered the block, and the last number given below it: a block dominates another
    /// exactly where the other's entry lies within its own two numbers.
    uint32_t EntryOf(const CBasicBlock& block) const { return m_entries[block.Id()]; }
    uint32_t ExitOf(const CBasicBlock& block) const { return m_exits[block.Id()]; }
    /// The block at the top of the block's tree: the entry, a block that dominates itself, or one without a dominator.
    const CBasicBlock& HeadOf(const CBasicBlock& block) const { return *m_heads[block.Id()]; }

private:
    [[nodiscard]] bool Number(const CFlowGraph& graph);
    bool IsNumbered(const CBasicBlock& block) const;

    const CFlowGraph* m_graph = nullptr;
    uint32_t m_blockCount = 0;
    bool m_hasNumbers = false;
    bool m_isOutOfMemory = false;
    /// By block id: the block numbered, where its walk of the tree entered it, the last number given below it, and the
    /// head of its tree.
    CArray<const CBasicBlock*> m_blocks;
    CArray<uint32_t> m_entries;
    CArray<uint32_t> m_exits;
    CArray<const CBasicBlock*> m_heads;
    /// The children of each block in the tree, by id, as spans of one list.
    CArray<uint32_t> m_childStarts;
    CArray<const CBasicBlock*> m_children;
    CArray<std::pair<const CBasicBlock*, uint32_t>> m_stack;
};

} // namespace TARN
