// Reduces the region graph of one function step by step: wherever a known acyclic or cyclic shape is found, its nodes are
// replaced by one region node, until one node is left (the function is fully structured, and that node roots its control
// tree) or nothing matches any more.
#pragma once

#include "optimizer/analysis/regions/region_node.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CFlowGraph;

class CStructuralAnalysis : public CRefCounted
{
public:
    static ErrorCode Create(CRefPtr<CStructuralAnalysis>& analysis);

    /// A graph with a block that a walk did not number is not an error: the run succeeds without reducing.
    ErrorCode Run(CFlowGraph& graph);
    /// The last run left at most one node.
    bool IsFullyReduced() const { return m_isFullyReduced; }
    /// The root of the control tree, or null when there is none.
    CRegionNode* GetRoot() const { return m_isFullyReduced ? m_order.GetAt(0) : nullptr; }
    /// The nodes not yet reduced, in processing order.
    const CNodeArray& NodeOrder() const { return m_order; }
    /// Every node made, in the order made.
    const CArray<CRefPtr<CRegionNode>>& Nodes() const { return m_nodes; }
    /// Gives back the region graph and the control tree, leaving the analysis as it was before its first run. The blocks'
    /// links to their nodes are the flow graph's to clear.
    void ReleaseRegionGraph();

private:
    using CMembers = CNodeArray;

    ErrorCode BuildRegionGraph(CFlowGraph& graph);
    ErrorCode ComputeLoopDepths();
    ErrorCode DropSameDepthExits();
    ErrorCode CollectLoopBody(CRegionNode& header, CMembers& members, bool withExitSources);
    ErrorCode FindAcyclicRegion(CRegionNode& node, REGION_KIND& kind, CMembers& members);
    ErrorCode FindSequence(CRegionNode& node, CMembers& members, bool& isSequence);
    ErrorCode FindConditional(CRegionNode& node, REGION_KIND& kind, CMembers& members);
    ErrorCode FindCyclicRegion(CRegionNode& header, REGION_KIND& kind, CMembers& members);
    ErrorCode Reduce(REGION_KIND kind, const CMembers& members);
    ErrorCode ReplaceMembers(CRegionNode& region, const CMembers& members);
    ErrorCode UpdateNodeOrder(CRegionNode& region);
    /// The reductions proper, over the slots; `changed` tells whether the last round reduced anything.
    ErrorCode ReduceAll(bool& changed);
    /// The slot of the node at `index` of the processing order, the unreduced nodes counted from the first slot.
    uint32_t FindSlot(uint32_t index) const;
    void ClearSlot(uint32_t slot);

    ErrorCode AddToRegion(CRegionNode& node, CMembers& members, bool atEnd);
    static bool HasSingleExitTarget(const CMembers& members);
    static ErrorCode ExitsAgree(const CMembers& members, bool& agree);
    static ErrorCode FixLoopExits(const CMembers& members);
    static void MarkAbsorbed(const CMembers& members);

    CArray<CRefPtr<CRegionNode>> m_nodes;
    CNodeArray m_order;
    /// While the reductions run, the processing order lives in slots that never move: a region takes the slot of its member
    /// that came last, the other members' slots are emptied, and a count tree over the slots (each entry the number of
    /// unreduced nodes in a span of slots that ends at it) finds the node at an index of the order. The order array is
    /// rebuilt from the slots when the reductions end. So a reduction costs the logarithm of the function's length, where
    /// compacting the order array after each one made the whole run quadratic.
    CNodeArray m_slots;
    CArray<uint32_t> m_slotOfNode; ///< By node id; meaningful while the node holds that slot.
    CArray<uint32_t> m_slotCounts;
    uint32_t m_unreducedCount = 0;
    CBitVector m_visited;
    CSparseBitSet* m_setOwner = nullptr;
    uint32_t m_nextId = 0;
    bool m_isFullyReduced = false;
};

} // namespace TARN
