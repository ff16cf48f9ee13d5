// Liveness along the control tree: sequences and conditionals are visited once from their last member to their first, loops
// are iterated where they stand, and a region is skipped when nothing that flows into it from behind has changed. The block
// transfer is the ordinary one, with the live-out taken from the flow graph's real successors; the tree only decides which
// blocks are visited and how often.
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/liveness_pass.h"

namespace TARN
{

namespace
{

bool IsConditionalRegion(REGION_KIND kind)
{
    return IsAnyOf(kind, REGION_KIND::IF_THEN, REGION_KIND::IF_THEN_ELSE, REGION_KIND::COMPOUND_IF, REGION_KIND::IF_EXIT,
                   REGION_KIND::SWITCH);
}

} // namespace

ErrorCode CLivenessPass::SolveControlTrees(uint32_t registerCount, bool hasRelatedBlocks)
{
    registerCount = CoverNamedRegisters(registerCount);
    CSparseBitSet live;
    TARN_TRY(StartSolve(registerCount, live));
    // A run that purges in the summaries' walk has the local summaries built on the way, and that walk then passes over the
    // blocks with nothing to purge.
    m_isSummarizedAlongTree = false;
    if (m_walkBuildsSummaries)
        TARN_TRY(StartTreeSummaries(registerCount));
    m_treeBuildsSummaries = m_walkBuildsSummaries;
    const ErrorCode status = SolveAllControlTrees(registerCount, hasRelatedBlocks, live);
    m_isSummarizedAlongTree = status.Succeeded() && m_treeBuildsSummaries;
    m_treeBuildsSummaries = false;
    TARN_TRY(status);
    if (m_coversInWalk)
        CoverUntransferredBlocks();
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::StartTreeSummaries(uint32_t registerCount)
{
    for (const CRefPtr<CFunctionRecord>& record : m_program.FunctionRecords())
    {
        if (record && record->GetFlowGraph())
            TARN_TRY(EmptyLocalSummaries(record->Summaries(), registerCount));
    }
    return ErrorCode::Ok();
}

bool CLivenessPass::IsSummarizedAlongTree(const CBasicBlock& block)
{
    const CBlockLiveness* liveness = FindBlockLiveness(block);
    return liveness && liveness->isTransferred && liveness->removedCount == 0;
}

ErrorCode CLivenessPass::SolveAllControlTrees(uint32_t registerCount, bool hasRelatedBlocks, CSparseBitSet& live)
{
    for (bool changed = true; changed;)
    {
        changed = false;
        for (const CRefPtr<CFunctionRecord>& record : m_program.FunctionRecords())
        {
            if (!record || !record->GetFlowGraph())
                continue;
            CFlowGraph& graph = *record->GetFlowGraph();
            CRegionNode* root = graph.StructuralAnalysis().NodeOrder().GetAt(0);
            TARN_REQUIRE(root);
            ResetRegionTree(*root);
            const SSolve solve = {*record, graph, live, registerCount, hasRelatedBlocks, record->IsMainFunction()};
            TARN_TRY(SolveControlTree(solve, *root, changed));
            if (!hasRelatedBlocks)
                continue;
            for (uint32_t index = graph.GetBlockCount(); index-- > 0;)
            {
                CBasicBlock& block = *graph.GetBlock(index);
                CBlockLiveness* liveness = nullptr;
                TARN_TRY(GetLiveness(block, liveness));
                TARN_TRY(UpdateRelatedSet(block, *liveness));
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::SolveControlTree(const SSolve& solve, CRegionNode& root, bool& changed)
{
    if (root.IsLeaf())
    {
        bool innerChanged = false;
        TARN_TRY(TransferBlock(solve, *root.Block(), innerChanged, changed));
        root.liveIn.Assign(FindBlockLiveness(*root.Block())->liveIn);
        return root.liveIn.Status();
    }
    bool regionChanged = false;
    const CNodeArray none;
    return VisitRegion(solve, root, 0, true, regionChanged, none, false);
}

ErrorCode CLivenessPass::VisitLeaf(const SSolve& solve, CRegionNode& node, bool force)
{
    bool innerChanged = false;
    bool outerChanged = false;
    const SSolve leaf = {solve.function, solve.graph, solve.live, solve.registerCount, solve.hasRelatedBlocks, true};
    TARN_TRY(TransferBlock(leaf, *node.Block(), innerChanged, outerChanged));
    node.liveIn.Assign(FindBlockLiveness(*node.Block())->liveIn);
    node.isForced = force;
    return node.liveIn.Status();
}

ErrorCode CLivenessPass::UpdateRegionContext(CRegionNode& member, const CSparseBitSet& live, const CNodeArray& successors,
                                             uint32_t registerCount, bool& changed)
{
    CSparseBitSet following(const_cast<CSparseBitSet*>(&live));
    for (const CRegionNode* successor : successors)
    {
        if (successor->isVisited)
            following.UnionWith(successor->liveIn);
    }
    TARN_TRY(following.Status());
    changed = false;
    if (member.isVisited && (successors.IsEmpty() || following == member.context))
        return ErrorCode::Ok();
    member.isVisited = true;
    following.CollapseUniform();
    member.context.Assign(following);
    if (successors.IsEmpty())
        member.context.Resize(registerCount);
    changed = true;
    return member.context.Status();
}

ErrorCode CLivenessPass::VisitRegion(const SSolve& solve, CRegionNode& node, uint32_t level, bool force, bool& changed,
                                     const CNodeArray& successors, bool flag)
{
    if (node.IsLeaf())
        return VisitLeaf(solve, node, force);
    if (node.Kind() == REGION_KIND::SEQUENCE)
        return VisitSequence(solve, node, level, force, changed, successors, flag);
    if (IsConditionalRegion(node.Kind()))
        return VisitConditional(solve, node, level, force, changed, successors, flag);
    return VisitLoop(solve, node, level, force, changed, successors, flag);
}

ErrorCode CLivenessPass::VisitMember(const SSolve& solve, CRegionNode& member, const CNodeArray& following, bool memberForce,
                                     bool memberFlag, uint32_t memberLevel, bool mayVisit, bool& anyChanged)
{
    bool contextChanged = false;
    TARN_TRY(UpdateRegionContext(member, solve.live, following, solve.registerCount, contextChanged));
    anyChanged = anyChanged || contextChanged;
    if (!mayVisit && !contextChanged)
        return ErrorCode::Ok();
    bool memberChanged = false;
    TARN_TRY(VisitRegion(solve, member, memberLevel, memberForce, memberChanged, following, memberFlag));
    anyChanged = anyChanged || memberChanged;
    return ErrorCode::Ok();
}

ErrorCode CLivenessPass::VisitSequence(const SSolve& solve, CRegionNode& node, uint32_t level, bool force, bool& changed,
                                       const CNodeArray& successors, bool flag)
{
    const CNodeArray& members = node.Children();
    CNodeArray following;
    changed = false;
    for (uint32_t index = members.Size(); index-- > 0;)
    {
        following.Clear();
        if (index + 1 == members.Size())
            TARN_TRY_ALLOC(following.CopyFrom(successors));
        else
            TARN_TRY_ALLOC(following.Append(members[index + 1]));
        TARN_TRY(VisitMember(solve, *members[index], following, force, flag, level, force || flag, changed));
    }
    node.CopyFirstChildSet();
    return node.liveIn.Status();
}

ErrorCode CLivenessPass::VisitConditional(const SSolve& solve, CRegionNode& node, uint32_t level, bool force, bool& changed,
                                          const CNodeArray& successors, bool flag)
{
    const CNodeArray& members = node.Children();
    CNodeArray following;
    changed = false;
    CNodeArray arms;
    for (uint32_t index = members.Size(); index-- > 0;)
    {
        following.Clear();
        if (index > 0)
        {
            TARN_TRY_ALLOC(following.CopyFrom(successors));
            TARN_TRY_ALLOC(arms.InsertAt(0, members[index]));
        }
        else if (node.Kind() == REGION_KIND::IF_THEN)
        {
            // The test also falls through to what follows the region.
            TARN_TRY_ALLOC(following.CopyFrom(successors));
            TARN_TRY_ALLOC(following.AppendRange(arms.Span()));
        }
        else
            TARN_TRY_ALLOC(following.CopyFrom(arms));
        TARN_TRY(VisitMember(solve, *members[index], following, force, flag, level, force || flag, changed));
    }
    node.CopyFirstChildSet();
    return node.liveIn.Status();
}

ErrorCode CLivenessPass::VisitLoop(const SSolve& solve, CRegionNode& node, uint32_t level, bool force, bool& changed,
                                   const CNodeArray& successors, bool flag)
{
    const CNodeArray& members = node.Children();
    CNodeArray following;
    // A loop: rounds until nothing changes, and for the outermost loop one more in which every member is visited.
    const bool isOutermost = level == 0;
    const bool memberFlag = flag || isOutermost;
    bool isLastRound = false;
    changed = true;
    for (;;)
    {
        if (!changed && !isLastRound)
            return ErrorCode::Ok();
        changed = false;
        bool seenExit = false;
        for (uint32_t index = members.Size(); index-- > 0;)
        {
            CRegionNode& member = *members[index];
            following.Clear();
            if (member.hasLoopCondition)
                TARN_TRY_ALLOC(following.CopyFrom(successors));
            TARN_TRY_ALLOC(following.Append(index + 1 == members.Size() ? members[0] : members[index + 1]));
            seenExit = seenExit || member.hasLoopCondition;
            // On the first visit the members behind the exit test wait for it.
            if (node.visitCount == 0 && !seenExit)
                continue;
            const bool memberForce = isLastRound || (force && !isOutermost);
            TARN_TRY(
                VisitMember(solve, member, following, memberForce, memberFlag, level + 1, memberForce || memberFlag, changed));
        }
        node.CopyFirstChildSet();
        TARN_TRY(node.liveIn.Status());
        ++node.visitCount;
        if (!seenExit || isLastRound)
            return ErrorCode::Ok();
        isLastRound = !changed;
        if (!isOutermost)
            return ErrorCode::Ok();
    }
}

void CLivenessPass::ResetRegionTree(CRegionNode& node)
{
    node.isVisited = false;
    node.liveIn.Resize(0);
    node.context.Resize(0);
    node.spare.Resize(0);
    node.visitCount = 0;
    for (CRegionNode* member : node.Children())
        ResetRegionTree(*member);
}

} // namespace TARN
