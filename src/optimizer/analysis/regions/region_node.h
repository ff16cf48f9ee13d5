// A node of the region graph that the structural analysis reduces: first one for each basic block, then one for each region
// found, which keeps the nodes it replaced as its children. The last node left is the root of the control tree.
//
// Back edges are kept apart as the header's latch. A block that ends with a break has its jump as an exit link (exit target on
// the jumping node, exit source on the target) instead of an edge; a continue's jump leaves no trace.
#pragma once

#include "ir/short_lists.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "support/containers/array.h"
#include "support/ref_counted.h"
#include "support/status.h"

namespace TARN
{

class CBasicBlock;

enum class REGION_KIND : uint32_t
{
    LEAF = 0,             ///< a block node
    SEQUENCE = 1,         ///< a chain of nodes, each entered only from the one before
    IF_THEN = 2,          ///< a two-way node and one arm that leads to the other successor
    IF_THEN_ELSE = 3,     ///< a two-way node and two arms with the same successor
    COMPOUND_IF = 4,      ///< a two-way node, a second test and an arm that both lead to the same node
    IF_EXIT = 5,          ///< a two-way node whose arms leave by exit jumps
    SELF_LOOP = 6,        ///< a node that is its own latch
    TOP_TEST_LOOP = 7,    ///< header with the exit, and a body
    BOTTOM_TEST_LOOP = 8, ///< the last node has the exit
    ENDLESS_LOOP = 9,     ///< two nodes without a test
    SWITCH = 10,          ///< three or more arms that all lead to the same node
};

constexpr bool IsLoopRegion(REGION_KIND kind)
{
    return kind >= REGION_KIND::SELF_LOOP && kind <= REGION_KIND::ENDLESS_LOOP;
}

using CNodeArray = CArray<class CRegionNode*>;

class CRegionNode : public CRefCounted
{
public:
    /// A block node. The sets share `setOwner`'s free list.
    CRegionNode(CBasicBlock& block, uint32_t id, CSparseBitSet* setOwner);
    /// A region node; AssignChildren gives it its members.
    CRegionNode(REGION_KIND kind, uint32_t id, CSparseBitSet* setOwner);

    ErrorCode AssignChildren(std::span<CRegionNode* const> members)
    {
        return ErrorCode::Allocated(ReserveExactly(m_children, static_cast<uint32_t>(members.size())) &&
                                    m_children.Assign(members));
    }

    REGION_KIND Kind() const { return m_kind; }
    uint32_t Id() const { return m_id; }
    bool IsLeaf() const { return m_block != nullptr; }
    /// Null for a region node.
    CBasicBlock* Block() const { return m_block; }
    /// The members in member order; empty for a block node.
    const CNodeArray& Children() const { return m_children; }

    /// Bounds-checked: null beyond the end.
    CRegionNode* GetSuccessor(uint32_t index) const { return successors.GetAt(index); }
    CRegionNode* GetPredecessor(uint32_t index) const { return predecessors.GetAt(index); }
    uint32_t SuccessorCount() const { return successors.Size(); }
    uint32_t PredecessorCount() const { return predecessors.Size(); }

    /// The exit link becomes an ordinary edge.
    ErrorCode ConvertExitToEdge();
    /// Drops `source` from the exit sources; the first entry when it is not there.
    ErrorCode RemoveExitSource(const CRegionNode* source);
    /// The first liveness set becomes a copy of the first child's.
    void CopyFirstChildSet();

    CNodeArray predecessors;
    CNodeArray successors;
    CNodeArray exitSources;
    CRegionNode* exitTarget = nullptr;
    CRegionNode* latch = nullptr;
    uint32_t loopDepth = 0;
    bool isAbsorbed = false;
    bool hasExitJump = false;
    bool isExitIgnored = false;
    bool hasSkipJump = false;
    /// Holds the loop's exit test, or leaves the loop.
    bool hasLoopCondition = false;

    // For liveness over the control tree.
    CSparseBitSet liveIn;
    /// The union of the live-in sets of what follows the node inside its parent, at the last visit.
    CSparseBitSet context;
    CSparseBitSet spare;
    bool isVisited = false;
    bool isForced = false;
    uint32_t visitCount = 0;

private:
    CBasicBlock* m_block = nullptr;
    REGION_KIND m_kind;
    uint32_t m_id;
    CNodeArray m_children;
};

/// Whether the node is in the array, with the index of its last occurrence.
bool FindInNodeArray(const CNodeArray& nodes, const CRegionNode* node, uint32_t& index);
/// The last occurrence of `old` becomes `replacement`, or goes when the replacement is there already.
void ReplaceInNodeArray(CNodeArray& nodes, const CRegionNode* old, CRegionNode* replacement);
/// The block that a flow-control jump at the end of `block` goes to: successor 1 of two, the only one of one, else null.
CBasicBlock* GetLastSuccessorBlock(const CBasicBlock& block);

} // namespace TARN
