// The region graph: one node for each block with the block edges copied, back edges kept as latches and break jumps as exit
// links, and the replacement of a region's members by the region node.
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/short_lists.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/regions/structural_analysis.h"

#include <algorithm>
#include <bit>

namespace TARN
{

namespace
{

ErrorCode AppendUnique(CNodeArray& nodes, CRegionNode& node)
{
    return ErrorCode::Allocated(nodes.Contains(&node) || nodes.Append(&node));
}

/// How the last instruction of a block leaves it, for the region graph.
void ClassifyJump(const CBasicBlock& block, CRegionNode& node)
{
    const CIRInstruction* last = block.GetLastInstruction();
    if (!last || !last->IsLoopInstruction())
        return;
    const auto& flow = static_cast<const CIRLoopInstruction&>(*last);
    if (flow.IsBreak())
    {
        node.hasExitJump = true;
        node.isExitIgnored = flow.GetLoopTag() != 0;
    }
    else if (flow.IsContinue())
        node.hasSkipJump = true;
}

} // namespace

ErrorCode CStructuralAnalysis::BuildRegionGraph(CFlowGraph& graph)
{
    CNodeArray nodeOfId;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        TARN_REQUIRE(block);
        const uint32_t id = m_nextId++;
        CRefPtr<CRegionNode> node = MakeRef<CRegionNode>(*block, id, m_setOwner);
        TARN_TRY_ALLOC(node);
        block->Links().regionNode = node.Get();
        ClassifyJump(*block, *node);
        CRegionNode* made = node.Get();
        TARN_TRY_ALLOC(m_nodes.Append(std::move(node)));
        TARN_TRY_ALLOC(m_order.Set(static_cast<uint32_t>(block->Links().postDominatorOrder - 1), made));
        TARN_TRY_ALLOC(nodeOfId.Set(block->Id(), made));
    }
    const auto nodeOf = [&](const CBasicBlock* block) { return block ? nodeOfId.GetAt(block->Id()) : nullptr; };

    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        CRegionNode* node = nodeOf(block.Get());
        TARN_REQUIRE(node);
        // A node has at most as many edges as its block.
        TARN_TRY_ALLOC(ReserveExactly(node->predecessors, block->Links().predecessors.Size()) &&
                       ReserveExactly(node->successors, block->Links().successors.Size()));
        for (CBasicBlock* predecessor : block->Links().predecessors)
        {
            CRegionNode* from = nodeOf(predecessor);
            TARN_REQUIRE(from);
            if ((from->hasExitJump || from->hasSkipJump) && GetLastSuccessorBlock(*predecessor) == block.Get())
            {
                if (from->hasExitJump && !from->isExitIgnored)
                    TARN_TRY_ALLOC(node->exitSources.Append(from));
                continue;
            }
            const bool isBackEdge = block->Links().dominatorOrder <= predecessor->Links().dominatorOrder &&
                                    CFlowGraph::Dominates(*block, *predecessor);
            if (isBackEdge)
                node->latch = from;
            TARN_TRY_ALLOC(node->predecessors.Append(from));
        }
        for (CBasicBlock* successor : block->Links().successors)
        {
            CRegionNode* to = nodeOf(successor);
            TARN_REQUIRE(to);
            if ((node->hasExitJump || node->hasSkipJump) && GetLastSuccessorBlock(*block) == successor)
            {
                if (node->hasExitJump && !node->isExitIgnored)
                    node->exitTarget = to;
                continue;
            }
            TARN_TRY_ALLOC(node->successors.Append(to));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::UpdateNodeOrder(CRegionNode& region)
{
    // The absorbed nodes that still hold a slot are the region's members: no other node is absorbed between reductions.
    uint32_t last = CNodeArray::NOT_FOUND;
    for (const CRegionNode* member : region.Children())
    {
        const uint32_t slot = m_slotOfNode.GetAt(member->Id());
        if (slot < m_slots.Size() && m_slots[slot] == member && (last == CNodeArray::NOT_FOUND || slot > last))
            last = slot;
    }
    TARN_REQUIRE(last != CNodeArray::NOT_FOUND);
    for (const CRegionNode* member : region.Children())
    {
        const uint32_t slot = m_slotOfNode.GetAt(member->Id());
        if (slot != last && slot < m_slots.Size() && m_slots[slot] == member)
            ClearSlot(slot);
    }
    // The region takes the place of the member that came last in processing order.
    m_slots[last] = &region;
    TARN_TRY_ALLOC(m_slotOfNode.Set(region.Id(), last));
    return ErrorCode::Ok();
}

void CStructuralAnalysis::ClearSlot(uint32_t slot)
{
    m_slots[slot] = nullptr;
    --m_unreducedCount;
    for (uint32_t entry = slot + 1; entry <= m_slotCounts.Size(); entry += entry & (0 - entry))
        --m_slotCounts[entry - 1];
}

uint32_t CStructuralAnalysis::FindSlot(uint32_t index) const
{
    // Descends the count tree to the last slot before which `index` unreduced nodes lie; the node at that index holds the
    // next slot.
    uint32_t slot = 0;
    uint32_t remaining = index;
    for (uint32_t step = std::bit_floor(m_slotCounts.Size()); step > 0; step >>= 1)
    {
        if (slot + step <= m_slotCounts.Size() && m_slotCounts[slot + step - 1] <= remaining)
        {
            slot += step;
            remaining -= m_slotCounts[slot - 1];
        }
    }
    return slot;
}

ErrorCode CStructuralAnalysis::ReplaceMembers(CRegionNode& region, const CMembers& members)
{
    TARN_TRY(UpdateNodeOrder(region));
    // The region's edges are at most the outside edges of its members.
    const auto countOutside = [](const CNodeArray& nodes) {
        return static_cast<uint32_t>(
            std::ranges::count_if(nodes, [](const CRegionNode* node) { return !node || !node->isAbsorbed; }));
    };
    uint32_t predecessorCount = 0;
    uint32_t exitSourceCount = 0;
    uint32_t successorCount = 0;
    for (const CRegionNode* member : members)
    {
        predecessorCount += countOutside(member->predecessors);
        exitSourceCount += countOutside(member->exitSources);
        successorCount += countOutside(member->successors);
    }
    TARN_TRY_ALLOC(ReserveExactly(region.predecessors, predecessorCount) && ReserveExactly(region.exitSources, exitSourceCount) &&
                   ReserveExactly(region.successors, successorCount));
    for (CRegionNode* member : members)
    {
        for (CRegionNode* predecessor : member->predecessors)
        {
            TARN_REQUIRE(predecessor);
            if (predecessor->isAbsorbed)
                continue;
            ReplaceInNodeArray(predecessor->successors, member, &region);
            TARN_TRY(AppendUnique(region.predecessors, *predecessor));
        }
        for (CRegionNode* source : member->exitSources)
        {
            TARN_REQUIRE(source);
            if (source->isAbsorbed)
                continue;
            source->exitTarget = &region;
            TARN_TRY(AppendUnique(region.exitSources, *source));
        }
        for (CRegionNode* successor : member->successors)
        {
            TARN_REQUIRE(successor);
            if (successor->isAbsorbed)
                continue;
            if (successor->latch == member)
                successor->latch = &region;
            ReplaceInNodeArray(successor->predecessors, member, &region);
            TARN_TRY(AppendUnique(region.successors, *successor));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
