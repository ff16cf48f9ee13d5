#include "optimizer/analysis/regions/structural_analysis.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

#include <algorithm>

namespace TARN
{

ErrorCode CStructuralAnalysis::Create(CRefPtr<CStructuralAnalysis>& analysis)
{
    CRefPtr<CStructuralAnalysis> made = MakeRef<CStructuralAnalysis>();
    TARN_TRY_ALLOC(made);
    analysis = std::move(made);
    return ErrorCode::Ok();
}

void CStructuralAnalysis::ReleaseRegionGraph()
{
    m_order.FreeStorage();
    m_slots.FreeStorage();
    m_slotOfNode.FreeStorage();
    m_slotCounts.FreeStorage();
    m_visited.FreeStorage();
    // The nodes point at each other only through plain pointers: they go together.
    m_nodes.FreeStorage();
    m_unreducedCount = 0;
    m_nextId = 0;
    m_isFullyReduced = false;
}

ErrorCode CStructuralAnalysis::Run(CFlowGraph& graph)
{
    m_nextId = 0;
    m_isFullyReduced = false;
    m_order.Clear();
    m_setOwner = &graph.Program().SetOwner();
    // A block keeps no link into an earlier run's graph, whose nodes may be gone with the analysis that made them.
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (block)
            block->Links().regionNode = nullptr;
    }
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        TARN_REQUIRE(block);
        // An unreached block leaves the function without a control tree.
        if (block->Links().dominatorOrder == SBlockLinks::UNNUMBERED ||
            block->Links().postDominatorOrder == SBlockLinks::UNNUMBERED)
            return ErrorCode::Ok();
    }
    TARN_TRY(BuildRegionGraph(graph));
    TARN_TRY(ComputeLoopDepths());
    TARN_TRY(DropSameDepthExits());

    bool changed = true;
    const ErrorCode status = ReduceAll(changed);
    // The unreduced nodes, in processing order, whether or not the reductions ran to the end.
    if (!m_slots.IsEmpty())
    {
        m_order.Clear();
        for (CRegionNode* node : m_slots)
        {
            if (node)
                TARN_TRY_ALLOC(m_order.Append(node));
        }
    }
    m_slots.Clear();
    m_slotOfNode.Clear();
    m_slotCounts.Clear();
    TARN_TRY(status);
    m_isFullyReduced = changed;
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::ReduceAll(bool& changed)
{
    TARN_TRY_ALLOC(m_slots.Assign(m_order.Span()));
    const uint32_t slotCount = m_slots.Size();
    m_unreducedCount = slotCount;
    TARN_TRY_ALLOC(m_slotOfNode.Assign(m_nextId, CNodeArray::NOT_FOUND) && m_slotCounts.Assign(slotCount, 0));
    for (uint32_t slot = 0; slot < slotCount; ++slot)
    {
        TARN_REQUIRE(m_slots[slot]);
        m_slotOfNode[m_slots[slot]->Id()] = slot;
        // Each entry counts the slots of its span; a span ending at entry e is (e & -e) slots long, counted from 1.
        const uint32_t entry = slot + 1;
        m_slotCounts[slot] = entry & (0 - entry);
    }

    changed = true;
    while (changed && m_unreducedCount >= 2)
    {
        changed = false;
        for (uint32_t index = 0; m_unreducedCount >= 2 && index < m_unreducedCount;)
        {
            CRegionNode& node = *m_slots[FindSlot(index)];
            REGION_KIND kind = REGION_KIND::LEAF;
            CMembers members;
            TARN_TRY(FindAcyclicRegion(node, kind, members));
            if (kind != REGION_KIND::LEAF)
            {
                TARN_TRY(Reduce(kind, members));
                changed = true;
                continue;
            }
            if (node.latch)
            {
                members.Clear();
                TARN_TRY(CollectLoopBody(node, members, false));
                TARN_TRY(FindCyclicRegion(node, kind, members));
                if (kind != REGION_KIND::LEAF)
                {
                    TARN_TRY(Reduce(kind, members));
                    changed = true;
                }
            }
            ++index;
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::ComputeLoopDepths()
{
    for (uint32_t index = m_order.Size(); index-- > 0;)
    {
        CRegionNode* node = m_order[index];
        TARN_REQUIRE(node);
        if (!node->latch)
            continue;
        CMembers body;
        TARN_TRY(CollectLoopBody(*node, body, true));
        for (CRegionNode* member : body)
            ++member->loopDepth;
    }
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::DropSameDepthExits()
{
    // Such a jump leaves no loop, so it is not tracked.
    for (uint32_t index = m_order.Size(); index-- > 0;)
    {
        CRegionNode& node = *m_order[index];
        if (node.exitTarget && node.exitTarget->loopDepth == node.loopDepth)
        {
            TARN_TRY(node.exitTarget->RemoveExitSource(&node));
            node.exitTarget = nullptr;
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::CollectLoopBody(CRegionNode& header, CMembers& members, bool withExitSources)
{
    m_visited.ClearAll();
    TARN_TRY_ALLOC(m_visited.Set(header.Id()));
    CSmallStack<CRegionNode*> work;
    const auto discover = [&](CRegionNode* node) {
        TARN_REQUIRE(node);
        if (m_visited.Test(node->Id()))
            return ErrorCode::Ok();
        TARN_TRY_ALLOC(m_visited.Set(node->Id()));
        TARN_TRY_ALLOC(members.InsertAt(0, node));
        return ErrorCode::Allocated(work.Push(node));
    };
    if (header.latch != &header)
        TARN_TRY(discover(header.latch));
    while (!work.IsEmpty())
    {
        CRegionNode* node = work.Pop();
        for (CRegionNode* predecessor : node->predecessors)
            TARN_TRY(discover(predecessor));
        if (withExitSources)
        {
            for (CRegionNode* source : node->exitSources)
                TARN_TRY(discover(source));
        }
    }
    return ErrorCode::Allocated(members.InsertAt(0, &header));
}

ErrorCode CStructuralAnalysis::AddToRegion(CRegionNode& node, CMembers& members, bool atEnd)
{
    if (m_visited.Test(node.Id()))
        return ErrorCode::Ok();
    TARN_TRY_ALLOC(m_visited.Set(node.Id()));
    return ErrorCode::Allocated(atEnd ? members.Append(&node) : members.InsertAt(0, &node));
}

bool CStructuralAnalysis::HasSingleExitTarget(const CMembers& members)
{
    const CRegionNode* target = nullptr;
    for (const CRegionNode* member : members)
    {
        if (member->exitTarget)
            target = member->exitTarget;
    }
    for (const CRegionNode* member : members)
    {
        if (member->exitTarget && member->exitTarget != target)
            return false;
    }
    return true;
}

ErrorCode CStructuralAnalysis::ExitsAgree(const CMembers& members, bool& agree)
{
    uint32_t count = 0;
    const CRegionNode* target = nullptr;
    for (const CRegionNode* member : members)
    {
        if (member->exitTarget)
        {
            target = target ? target : member->exitTarget;
            ++count;
        }
    }
    agree = target && target->exitSources.Size() == count && members[0]->loopDepth <= target->loopDepth;
    if (!agree)
        return ErrorCode::Ok();
    for (CRegionNode* member : members)
        TARN_TRY(member->ConvertExitToEdge());
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::FixLoopExits(const CMembers& members)
{
    for (CRegionNode* member : members)
    {
        CRegionNode* target = member->exitTarget;
        if (!target)
            continue;
        member->hasLoopCondition = true;
        if (member->loopDepth == target->loopDepth + 1)
            TARN_TRY(member->ConvertExitToEdge());
        else if (member->loopDepth > target->loopDepth + 1)
        {
            // The jump leaves more than one loop; it is no longer tracked.
            TARN_TRY(target->RemoveExitSource(member));
            member->exitTarget = nullptr;
        }
    }
    return ErrorCode::Ok();
}

void CStructuralAnalysis::MarkAbsorbed(const CMembers& members)
{
    for (CRegionNode* member : members)
        member->isAbsorbed = true;
}

ErrorCode CStructuralAnalysis::FindSequence(CRegionNode& node, CMembers& members, bool& isSequence)
{
    isSequence = false;
    const CRegionNode* target = nullptr;
    bool agree = true;
    const auto examine = [&](const CRegionNode& each) {
        if (each.exitTarget && target)
            agree = each.exitTarget == target;
    };
    const auto add = [&](CRegionNode& each, bool atEnd) {
        if (each.exitTarget && !target)
            target = each.exitTarget;
        return AddToRegion(each, members, atEnd);
    };

    m_visited.ClearAll();
    for (CRegionNode* current = &node;;)
    {
        const bool isFirst = current == &node;
        const bool isSingleEntry = isFirst ? current->PredecessorCount() <= 1 : current->PredecessorCount() == 1;
        const bool isSingleExit = current->SuccessorCount() == 1;
        // A chain that comes back around is a loop, not a sequence.
        if (!isFirst && m_visited.Test(current->Id()))
            break;
        examine(*current);
        if (isSingleEntry && isSingleExit && agree)
        {
            TARN_TRY(add(*current, true));
            current = current->GetSuccessor(0);
            TARN_REQUIRE(current);
            continue;
        }
        if (isSingleEntry && agree)
            TARN_TRY(add(*current, true));
        break;
    }
    if (!m_visited.Test(node.Id()))
        return ErrorCode::Ok();

    CRegionNode* current = &node;
    bool endsAtHead = true;
    for (bool isFirst = true;; isFirst = false)
    {
        const bool isSingleEntry = current->PredecessorCount() == 1;
        const bool isSingleExit = isFirst ? current->SuccessorCount() <= 1 : current->SuccessorCount() == 1;
        if (!isSingleEntry)
            break;
        if (!isSingleExit || (!isFirst && m_visited.Test(current->Id())))
        {
            endsAtHead = false;
            break;
        }
        examine(*current);
        if (!agree)
            break;
        TARN_TRY(add(*current, false));
        current = current->GetPredecessor(0);
        TARN_REQUIRE(current);
    }
    if (endsAtHead && current->SuccessorCount() == 1 && agree && !current->latch)
        TARN_TRY(add(*current, false));

    if (members.Size() < 2)
        return ErrorCode::Ok();
    isSequence = HasSingleExitTarget(members);
    if (isSequence)
    {
        MarkAbsorbed(members);
        bool ignored = false;
        TARN_TRY(ExitsAgree(members, ignored));
    }
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::FindConditional(CRegionNode& node, REGION_KIND& kind, CMembers& members)
{
    kind = REGION_KIND::LEAF;
    members.Clear();
    m_visited.ClearAll();
    const auto take = [&](REGION_KIND found, std::initializer_list<CRegionNode*> nodes) {
        for (CRegionNode* each : nodes)
            TARN_TRY(AddToRegion(*each, members, true));
        MarkAbsorbed(members);
        kind = found;
        return ErrorCode::Ok();
    };
    const auto isSuccessorOf = [](const CRegionNode* successor, const CRegionNode& of) {
        return of.successors.Contains(successor);
    };

    if (node.SuccessorCount() == 2)
    {
        CRegionNode& a = *node.GetSuccessor(0);
        CRegionNode& b = *node.GetSuccessor(1);
        const uint32_t aIn = a.PredecessorCount(), aOut = a.SuccessorCount();
        const uint32_t bIn = b.PredecessorCount(), bOut = b.SuccessorCount();
        if (aOut == 1 && bOut == 2 && aIn == 2 && bIn == 1 && isSuccessorOf(a.GetSuccessor(0), b))
            return take(REGION_KIND::COMPOUND_IF, {&node, &b, &a});
        if (aOut == 2 && bOut == 1 && aIn == 1 && bIn == 2 && isSuccessorOf(b.GetSuccessor(0), a) && isSuccessorOf(&b, a))
            return take(REGION_KIND::COMPOUND_IF, {&node, &a, &b});
        if (aOut == 1 && bOut == 1 && a.GetSuccessor(0) == b.GetSuccessor(0) && aIn == 1 && bIn == 1)
            return take(REGION_KIND::IF_THEN_ELSE, {&node, &a, &b});
        if (aOut == 1 && aIn == 1 && a.GetSuccessor(0) == &b)
            return take(REGION_KIND::IF_THEN, {&node, &a});
        if (bOut == 1 && bIn == 1 && b.GetSuccessor(0) == &a)
            return take(REGION_KIND::IF_THEN, {&node, &b});
        if (!node.latch && !a.latch && !b.latch && (aOut == 0 || bOut == 0) && (a.exitTarget || b.exitTarget))
        {
            TARN_TRY(AddToRegion(node, members, true));
            if (a.exitTarget == &b)
                TARN_TRY(AddToRegion(a, members, true));
            if (b.exitTarget == &a)
                TARN_TRY(AddToRegion(b, members, true));
            bool agree = false;
            TARN_TRY(ExitsAgree(members, agree));
            if (agree)
            {
                MarkAbsorbed(members);
                kind = REGION_KIND::IF_EXIT;
            }
            else
                members.Clear();
        }
        return ErrorCode::Ok();
    }
    if (node.SuccessorCount() > 2)
    {
        const CRegionNode* join = node.GetSuccessor(0)->SuccessorCount() == 1 ? node.GetSuccessor(0)->GetSuccessor(0) : nullptr;
        const auto isArm = [&](const CRegionNode* arm) {
            return arm->PredecessorCount() == 1 && arm->SuccessorCount() == 1 && arm->GetSuccessor(0) == join;
        };
        if (join && std::ranges::all_of(node.successors, isArm))
        {
            TARN_TRY(AddToRegion(node, members, true));
            for (CRegionNode* arm : node.successors)
                TARN_TRY(AddToRegion(*arm, members, true));
            MarkAbsorbed(members);
            kind = REGION_KIND::SWITCH;
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::FindAcyclicRegion(CRegionNode& node, REGION_KIND& kind, CMembers& members)
{
    kind = REGION_KIND::LEAF;
    bool isSequence = false;
    TARN_TRY(FindSequence(node, members, isSequence));
    if (isSequence)
    {
        kind = REGION_KIND::SEQUENCE;
        return ErrorCode::Ok();
    }
    // A chain with several exit targets is not tried as a conditional either.
    if (members.Size() >= 2)
    {
        members.Clear();
        return ErrorCode::Ok();
    }
    return FindConditional(node, kind, members);
}

ErrorCode CStructuralAnalysis::FindCyclicRegion(CRegionNode& header, REGION_KIND& kind, CMembers& members)
{
    kind = REGION_KIND::LEAF;
    const auto close = [&](REGION_KIND found) {
        MarkAbsorbed(members);
        TARN_TRY(FixLoopExits(members));
        header.latch = nullptr;
        kind = found;
        return ErrorCode::Ok();
    };
    if (members.Size() == 1)
    {
        TARN_TRY(close(REGION_KIND::SELF_LOOP));
        if (header.PredecessorCount() == 2 && header.SuccessorCount() == 2)
            header.hasLoopCondition = true;
        return ErrorCode::Ok();
    }
    if (header.PredecessorCount() != 2)
        return ErrorCode::Ok();
    if (members.Size() == 2)
    {
        CRegionNode& body = *(members[0] == &header ? members[1] : members[0]);
        if (body.PredecessorCount() != 1)
            return ErrorCode::Ok();
        if (header.SuccessorCount() == 2 && body.SuccessorCount() == 1)
        {
            header.hasLoopCondition = true;
            return close(REGION_KIND::TOP_TEST_LOOP);
        }
        if (header.SuccessorCount() == 1 && body.SuccessorCount() == 2)
        {
            body.hasLoopCondition = true;
            return close(REGION_KIND::BOTTOM_TEST_LOOP);
        }
        if (header.SuccessorCount() == 1 && body.SuccessorCount() == 1)
            return close(REGION_KIND::ENDLESS_LOOP);
        return ErrorCode::Ok();
    }
    if (members.Size() == 3 && header.SuccessorCount() == 1)
    {
        CRegionNode* middle = header.GetSuccessor(0);
        CRegionNode* latch = middle && middle->SuccessorCount() == 1 ? middle->GetSuccessor(0) : nullptr;
        if (latch && latch->SuccessorCount() == 2 && latch->successors.Contains(&header) && members.Contains(middle) &&
            members.Contains(latch))
        {
            latch->hasLoopCondition = true;
            return close(REGION_KIND::BOTTOM_TEST_LOOP);
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CStructuralAnalysis::Reduce(REGION_KIND kind, const CMembers& members)
{
    CRefPtr<CRegionNode> made = MakeRef<CRegionNode>(kind, m_nextId++, m_setOwner);
    TARN_TRY_ALLOC(made);
    CRegionNode& region = *made;
    TARN_TRY(region.AssignChildren(members.Span()));
    TARN_TRY_ALLOC(m_nodes.Append(std::move(made)));
    TARN_TRY(ReplaceMembers(region, members));

    const uint32_t depth = members[0]->loopDepth;
    region.loopDepth = IsLoopRegion(kind) && depth > 0 ? depth - 1 : depth;

    CRegionNode* target = nullptr;
    for (const CRegionNode* member : members)
        target = member->exitTarget ? member->exitTarget : target;
    if (target)
    {
        for (CRegionNode* member : members)
        {
            if (member->exitTarget)
                ReplaceInNodeArray(target->exitSources, member, &region);
        }
        region.exitTarget = target;
    }
    for (const CRegionNode* member : members)
        region.latch = member->latch ? member->latch : region.latch;
    return ErrorCode::Ok();
}

} // namespace TARN
