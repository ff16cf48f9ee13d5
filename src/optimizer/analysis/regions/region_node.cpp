#include "optimizer/analysis/regions/region_node.h"

#include "ir/basic_block.h"

namespace TARN
{

CRegionNode::CRegionNode(CBasicBlock& block, uint32_t id, CSparseBitSet* setOwner)
    : liveIn(setOwner), context(setOwner), spare(setOwner), m_block(&block), m_kind(REGION_KIND::LEAF), m_id(id)
{
}

CRegionNode::CRegionNode(REGION_KIND kind, uint32_t id, CSparseBitSet* setOwner)
    : liveIn(setOwner), context(setOwner), spare(setOwner), m_kind(kind), m_id(id)
{
}

ErrorCode CRegionNode::ConvertExitToEdge()
{
    CRegionNode* target = exitTarget;
    if (!target)
        return ErrorCode::Ok();
    if (!successors.Contains(target))
        TARN_TRY_ALLOC(successors.Append(target));
    if (!target->predecessors.Contains(this))
        TARN_TRY_ALLOC(target->predecessors.Append(this));
    TARN_TRY(target->RemoveExitSource(this));
    exitTarget = nullptr;
    return ErrorCode::Ok();
}

ErrorCode CRegionNode::RemoveExitSource(const CRegionNode* source)
{
    if (exitSources.IsEmpty())
        return ErrorCode::Ok();
    // Dropping another node's entry would leave a stale source that a later reduction redirects.
    uint32_t index = exitSources.IndexOf(source);
    if (index == CNodeArray::NOT_FOUND)
        index = 0;
    exitSources[index] = exitSources.Back();
    exitSources.PopBack();
    return ErrorCode::Ok();
}

void CRegionNode::CopyFirstChildSet()
{
    if (!m_children.IsEmpty())
        liveIn.Assign(m_children[0]->liveIn);
}

bool FindInNodeArray(const CNodeArray& nodes, const CRegionNode* node, uint32_t& index)
{
    for (uint32_t each = nodes.Size(); each-- > 0;)
    {
        if (nodes[each] == node)
        {
            index = each;
            return true;
        }
    }
    return false;
}

void ReplaceInNodeArray(CNodeArray& nodes, const CRegionNode* old, CRegionNode* replacement)
{
    uint32_t index = 0;
    if (!FindInNodeArray(nodes, old, index))
        return;
    if (!nodes.Contains(replacement))
    {
        nodes[index] = replacement;
        return;
    }
    nodes[index] = nodes.Back();
    nodes.PopBack();
}

CBasicBlock* GetLastSuccessorBlock(const CBasicBlock& block)
{
    switch (block.GetSuccessorCount())
    {
    case 1: return block.GetSuccessor(0);
    case 2: return block.GetSuccessor(1);
    default: return nullptr;
    }
}

} // namespace TARN
