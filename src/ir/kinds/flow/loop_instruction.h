// Flow control within a function. Targets are label ids, as immediates, which the kernel later turns into distances. A branch
// with two of them goes to `jump` when no lane stays behind, and parks the lanes that leave at `update`.
//
//     IF, CONTINUE_IF, BREAK_IF, GOTO_IF   = jump, update, flag
//     CONTINUE, BREAK, HALT, GOTO          = jump, update
//     END_LOOP_IF                          = jump, flag
//     ELSE, END_IF, END_LOOP, JOIN         = jump
//     LABEL_ROUTINE                        = key
//     CALL_ROUTINE                         = label, call id, return-address register
#pragma once

#include "ir/instruction.h"
#include "ir/opcode_table.h"

namespace TARN
{

class CNativeEmitter;
class CNativeOperand;
enum class IL_COMPARISON : uint32_t;
enum class NATIVE_OPCODE : uint8_t;

class CIRLoopInstruction : public CIRInstruction
{
public:
    virtual ErrorCode Initialize() = 0;

    bool IsConditionalBegin() const { return Opcode() == IR_OPCODE::IF; }
    bool IsConditionalElse() const { return Opcode() == IR_OPCODE::ELSE; }
    bool IsConditionalEnd() const { return Opcode() == IR_OPCODE::END_IF; }
    bool IsLoopBegin() const { return Opcode() == IR_OPCODE::LOOP; }
    bool IsLoopEnd() const { return HasOpcodeTrait(Opcode(), SIROpcodeRow::LOOP_END); }
    bool IsBreak() const { return HasOpcodeTrait(Opcode(), SIROpcodeRow::LEAVES_LOOP); }
    bool IsContinue() const { return HasOpcodeTrait(Opcode(), SIROpcodeRow::NEXT_ITERATION); }
    bool IsReservedFlow() const { return Opcode() == IR_OPCODE::FLOW_RESERVED; }
    bool IsHalt() const { return Opcode() == IR_OPCODE::HALT; }
    /// GOTO_IF, GOTO or JOIN.
    virtual bool IsLateJumpOpcode() const { return false; }
    /// JOIN.
    virtual bool IsSingleTargetJump() const { return false; }

    /// Whether the flow graph has an edge to the next instruction.
    bool FallsThrough() const;
    /// The labels to which the flow graph has edges.
    virtual uint32_t GetJumpTargetCount() const;
    virtual uint32_t GetJumpTargetLabel(uint32_t index) const;

    /// Ties the jumps of one loop together: the flow-graph builder copies a loop's tag to its continues and its end, and a
    /// tagged break leaves no exit in the control tree.
    uint8_t GetLoopTag() const { return m_loopTag; }
    void SetLoopTag(uint8_t tag) { m_loopTag = tag; }

    /// A LOOP of the vec4 path that the IL marks as leaving through a break in its first pass. Nothing in the lowering
    /// depends on it.
    bool IsSinglePass() const { return m_isSinglePass; }
    void SetSinglePass(bool isOn) { m_isSinglePass = isOn; }

    /// All lanes go the same way: an IF or END_LOOP_IF is decided by the flag bits of the whole group.
    bool HasGroupPredicate() const { return m_hasGroupPredicate; }
    void SetGroupPredicate(bool isOn) { m_hasGroupPredicate = isOn; }
    /// Only the SIMD path's conditionals and loop ends encode it.
    void SetCondition(IL_COMPARISON condition) { m_condition = condition; }
    /// Gives a conditional or loop end the branch-control bit, on the generations that have one.
    virtual void SetLoweringMark() {}
    virtual bool HasLoweringMark() const { return false; }
    /// The same bit for GOTO and GOTO_IF.
    virtual void SetJumpControl(bool) {}
    virtual bool GetJumpControl() const { return false; }

    bool HasSideEffects() const override { return false; }
    bool IsLoopInstruction() const override { return true; }
    bool AcceptsInvertedFlag() const override { return true; }
    bool IsPredicateInverted() const override { return m_isPredicateInverted; }
    void SetPredicateInverted(bool isInverted) override { m_isPredicateInverted = isInverted; }

protected:
    CIRLoopInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool isVec4)
        : CIRInstruction(pool, IR_KIND::FLOW_CONTROL, width, opcode), m_isVec4(isVec4)
    {
    }

    ErrorCode AllocateTargets(uint32_t labelCount, bool hasFlag = false);
    uint32_t Label(uint32_t source) const { return Source(source).Immediate(); }

    bool m_isVec4;
    bool m_isPredicateInverted = false;
    bool m_hasGroupPredicate = false;
    bool m_isSinglePass = false;
    uint8_t m_loopTag = 0;
    IL_COMPARISON m_condition = {};
};

/// Lowers the branches that leave a loop body or the program.
class CIRLoopInstructionCommon : public CIRLoopInstruction
{
public:
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

protected:
    using CIRLoopInstruction::CIRLoopInstruction;

    /// The controls of a branch, with the plain predicate if the instruction has a flag.
    CNativeEmitter BeginBranch(CNativeKernel& kernel) const;

private:
    ErrorCode EmitLeavingBranch(const CNativeEmitter& emit, NATIVE_OPCODE opcode, const CNativeOperand& destination) const;
};

/// Also serves the vec4 path of every generation.
class CIRLoopInstructionLoomA : public CIRLoopInstructionCommon
{
public:
    CIRLoopInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool isVec4)
        : CIRLoopInstructionCommon(pool, opcode, width, isVec4)
    {
    }
    ErrorCode Initialize() override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool IsLocalCallOrEntry() const override { return HasOpcodeTrait(Opcode(), SIROpcodeRow::LOCAL_CALL_OR_ENTRY); }

private:
    ErrorCode EmitStructuredBranch(CNativeKernel& kernel, NATIVE_OPCODE opcode) const;
    ErrorCode EmitCall(CNativeKernel& kernel) const;
};

/// Adds the unstructured per-lane jumps.
class CIRLoopInstructionLoomC final : public CIRLoopInstructionLoomA
{
public:
    using CIRLoopInstructionLoomA::CIRLoopInstructionLoomA;
    ErrorCode Initialize() override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool IsLateJumpOpcode() const override { return HasOpcodeTrait(Opcode(), SIROpcodeRow::LATE_JUMP); }
    bool IsSingleTargetJump() const override { return Opcode() == IR_OPCODE::JOIN; }
    uint32_t GetJumpTargetCount() const override;
    uint32_t GetJumpTargetLabel(uint32_t index) const override;

    void SetLoweringMark() override { m_hasLoweringMark = true; }
    bool HasLoweringMark() const override { return m_hasLoweringMark; }
    void SetJumpControl(bool isOn) override { m_jumpControl = isOn; }
    bool GetJumpControl() const override { return m_jumpControl; }

private:
    bool m_jumpControl = false;
    bool m_hasLoweringMark = false;
};

ErrorCode CreateLoopInstruction(CRefPtr<CIRLoopInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                const PLATFORM_STR& platform, uint32_t width);
ErrorCode CreateLoopInstructionVec4(CRefPtr<CIRLoopInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                    const PLATFORM_STR& platform, uint32_t width);

/// The instruction as a structured flow instruction, or null for none or for one of another kind.
inline const CIRLoopInstruction* AsLoopInstruction(const CIRInstruction* instruction)
{
    return instruction && instruction->IsLoopInstruction() ? static_cast<const CIRLoopInstruction*>(instruction) : nullptr;
}

} // namespace TARN
