#include "translate/stages/stage_flow_records.h"

#include <algorithm>

namespace TARN
{

ErrorCode CStageFlowRecords::PushLoopLabels()
{
    const uint32_t head = AllocateLabelNumber();
    const uint32_t latch = AllocateLabelNumber();
    const uint32_t exit = AllocateLabelNumber();
    TARN_TRY(CheckLabelLimit());
    TARN_TRY_ALLOC(m_headLabels.Push(head));
    TARN_TRY_ALLOC(m_latchLabels.Push(latch));
    return ErrorCode::Allocated(m_exitLabels.Push(exit));
}

ErrorCode CStageFlowRecords::PopLoopLabels()
{
    TARN_REQUIRE(!m_headLabels.IsEmpty() && !m_latchLabels.IsEmpty() && !m_exitLabels.IsEmpty());
    m_headLabels.Pop();
    m_latchLabels.Pop();
    m_exitLabels.Pop();
    return ErrorCode::Ok();
}

ErrorCode CStageFlowRecords::PushNewLabel(CSmallStack<uint32_t>& stack)
{
    uint32_t label = 0;
    TARN_TRY(AllocateLabel(label));
    return ErrorCode::Allocated(stack.Push(label));
}

ErrorCode CStageFlowRecords::PopLabel(CSmallStack<uint32_t>& stack)
{
    TARN_REQUIRE(!stack.IsEmpty());
    stack.Pop();
    return ErrorCode::Ok();
}

ErrorCode CStageFlowRecords::GetKeyedLabel(uint32_t key, uint32_t& label)
{
    if (m_labels.Find(key, label))
        return ErrorCode::Ok();
    TARN_TRY(AllocateLabel(label));
    return ErrorCode::Allocated(m_labels.Insert(key, label));
}

void CStageFlowTranslator::RecordConditionalDepth(uint32_t depth)
{
    m_flow.maxConditionalDepth = std::max(m_flow.maxConditionalDepth, depth);
}

void CStageFlowTranslator::RecordLoopDepth(uint32_t depth)
{
    m_flow.maxLoopDepth = std::max(m_flow.maxLoopDepth, depth);
}

ErrorCode CStageFlowTranslator::BeginOtherArm(const CIRBuilder& ir)
{
    const uint32_t otherArm = GetBranchLabel();
    TARN_TRY(PopBranchLabel());
    TARN_TRY(PushBranchLabel());
    TARN_TRY(ir.Else(GetBranchLabel()));
    return ir.Label(otherArm);
}

ErrorCode CStageFlowTranslator::JoinConditional(const CIRBuilder& ir)
{
    const bool isOutermost = IsBranchLabelStackEmpty();
    if (isOutermost)
        TARN_TRY(PushBranchLabel());
    TARN_TRY(ir.EndIf(GetBranchLabel()));
    if (!isOutermost)
        return ErrorCode::Ok();
    TARN_TRY(ir.Label(GetBranchLabel()));
    return PopBranchLabel();
}

} // namespace TARN
