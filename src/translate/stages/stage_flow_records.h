// The labels, counters and nesting records that every SIMD-path stage layer keeps for the path translator it owns.
#pragma once

#include "support/containers/hash_map.h"
#include "support/containers/small_stack.h"
#include "translate/translator.h"

namespace TARN
{

/// The labels, counters and nesting records that the SIMD path asks its stage layer for while it translates structured
/// flow. Labels are handed out from `firstLabel` (1 on the SIMD path, 0 on the vec4 path) and stay below g_cLabelLimit.
class CStageFlowRecords
{
public:
    explicit CStageFlowRecords(uint32_t firstLabel = 1) : m_labels(53), m_nextLabel(firstLabel) {}

    uint32_t AllocateLabelNumber() { return m_nextLabel++; }
    [[nodiscard]] ErrorCode CheckLabelLimit() const { return TARN_CHECK(m_nextLabel < g_cLabelLimit); }
    /// A new label, then the limit's verdict.
    [[nodiscard]] ErrorCode AllocateLabel(uint32_t& label)
    {
        label = AllocateLabelNumber();
        return CheckLabelLimit();
    }
    [[nodiscard]] ErrorCode PushLoopLabels();
    [[nodiscard]] ErrorCode PopLoopLabels();
    [[nodiscard]] ErrorCode PushBranchLabel() { return PushNewLabel(m_branchLabels); }
    [[nodiscard]] ErrorCode PopBranchLabel() { return PopLabel(m_branchLabels); }
    [[nodiscard]] ErrorCode PushExitLabel() { return PushNewLabel(m_exitLabels); }
    [[nodiscard]] ErrorCode PopExitLabel() { return PopLabel(m_exitLabels); }
    /// The label kept for the key; a new one the first time.
    [[nodiscard]] ErrorCode GetKeyedLabel(uint32_t key, uint32_t& label);
    uint32_t GetLoopHeadLabel() const { return Top(m_headLabels); }
    uint32_t GetLoopLatchLabel() const { return Top(m_latchLabels); }
    uint32_t GetExitLabel() const { return Top(m_exitLabels); }
    uint32_t GetBranchLabel() const { return Top(m_branchLabels); }
    bool IsBranchLabelStackEmpty() const { return m_branchLabels.IsEmpty(); }

    uint32_t temporaryWrites = 0;
    uint32_t outputWrites = 0;
    uint32_t scratchAccesses = 0;
    uint32_t maxConditionalDepth = 0;
    uint32_t maxLoopDepth = 0;

private:
    ErrorCode PushNewLabel(CSmallStack<uint32_t>& stack);
    static ErrorCode PopLabel(CSmallStack<uint32_t>& stack);
    static uint32_t Top(const CSmallStack<uint32_t>& stack) { return stack.IsEmpty() ? 0 : stack.Top(); }

    CSmallStack<uint32_t> m_headLabels;
    CSmallStack<uint32_t> m_latchLabels;
    /// Loops push their exit here too, so that a break finds the innermost structure.
    CSmallStack<uint32_t> m_exitLabels;
    CSmallStack<uint32_t> m_branchLabels;
    CHashMap<uint32_t, uint32_t> m_labels;
    uint32_t m_nextLabel;
};

} // namespace TARN
