// The labels, counters and nesting records that every stage layer keeps for the path translator it owns, and the answers
// that it gives that translator from them.
#pragma once

#include "ir/builder.h"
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
    [[nodiscard]] ErrorCode CheckLabelLimit() const
    {
        return m_nextLabel < g_cLabelLimit ? ErrorCode::Ok() : TARN_FAIL("the program needs more labels than a kernel can have");
    }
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

/// A stage's translator that keeps, for the path translator it owns, the labels, memory-write counters and nesting records
/// of structured flow, and answers the path translator's questions about them.
class CStageFlowTranslator : public CInstructionTranslator
{
public:
    // ---- Labels, below g_cLabelLimit

    uint32_t AllocateLabelNumber() override { return m_flow.AllocateLabelNumber(); }
    [[nodiscard]] ErrorCode CheckLabelLimit() override { return m_flow.CheckLabelLimit(); }
    [[nodiscard]] ErrorCode AllocateLabel(uint32_t& label) override { return m_flow.AllocateLabel(label); }
    /// A head, a latch and an exit label.
    [[nodiscard]] ErrorCode PushLoopLabels() override { return m_flow.PushLoopLabels(); }
    /// Fails, changing nothing, unless all three loop stacks hold a label.
    [[nodiscard]] ErrorCode PopLoopLabels() override { return m_flow.PopLoopLabels(); }
    [[nodiscard]] ErrorCode PushBranchLabel() override { return m_flow.PushBranchLabel(); }
    [[nodiscard]] ErrorCode PopBranchLabel() override { return m_flow.PopBranchLabel(); }
    [[nodiscard]] ErrorCode PushExitLabel() override { return m_flow.PushExitLabel(); }
    [[nodiscard]] ErrorCode PopExitLabel() override { return m_flow.PopExitLabel(); }
    /// The label of a function's entry: a fresh one at the first call or entry, the same one afterwards.
    [[nodiscard]] ErrorCode GetFunctionLabel(uint32_t function, uint32_t& label) override
    {
        return m_flow.GetKeyedLabel(function, label);
    }
    uint32_t GetLoopHeadLabel() const override { return m_flow.GetLoopHeadLabel(); }
    uint32_t GetLoopLatchLabel() const override { return m_flow.GetLoopLatchLabel(); }
    uint32_t GetExitLabel() const override { return m_flow.GetExitLabel(); }
    uint32_t GetBranchLabel() const override { return m_flow.GetBranchLabel(); }
    bool IsBranchLabelStackEmpty() const override { return m_flow.IsBranchLabelStackEmpty(); }

    // ---- Counters and nesting records

    uint32_t GetIndexedTemporaryWriteCount() const override { return m_flow.temporaryWrites; }
    uint32_t GetIndexedOutputWriteCount() const override { return m_flow.outputWrites; }
    uint32_t GetScratchAccessCount() const override { return m_flow.scratchAccesses; }
    void CountIndexedTemporaryWrite() override { ++m_flow.temporaryWrites; }
    void CountIndexedOutputWrite() override { ++m_flow.outputWrites; }
    void CountScratchAccess() override { ++m_flow.scratchAccesses; }
    uint32_t GetMaxConditionalDepth() const override { return m_flow.maxConditionalDepth; }
    uint32_t GetMaxLoopDepth() const override { return m_flow.maxLoopDepth; }
    void RecordConditionalDepth(uint32_t depth) override;
    void RecordLoopDepth(uint32_t depth) override;

protected:
    CStageFlowTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                         CRegisterMap& registerMap, uint32_t firstLabel)
        : CInstructionTranslator(workarounds, platform, executionWidth, registerMap), m_flow(firstLabel)
    {
    }

    /// The other arm of the conditional on top of the branch-label stack: a jump from the end of the first arm to a new
    /// label, which takes the old one's place on the stack, then the old label, where the other arm starts.
    [[nodiscard]] ErrorCode BeginOtherArm(const CIRBuilder& ir);
    /// The end of a conditional whose own labels are placed and popped: the join goes on to the enclosing conditional's
    /// label; at the outermost level to a label of its own right after it.
    [[nodiscard]] ErrorCode JoinConditional(const CIRBuilder& ir);

private:
    CStageFlowRecords m_flow;
};

} // namespace TARN
