// A branch target. Source 0 is its id, as an immediate; it has no code of its own.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CIRLabelInstruction final : public CIRInstruction
{
public:
    explicit CIRLabelInstruction(CObjectPool& pool) : CIRInstruction(pool, IR_KIND::LABEL, 0, IR_OPCODE::LABEL) {}
    ErrorCode Initialize() { return AllocateOperands({.sources = 1}); }
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    uint32_t GetLabelId() const { return Source(0).Immediate(); }
    void SetLabelId(uint32_t id) { SetSourceImmediate(0, id); }
    /// The function that starts here; 0 for an ordinary label.
    uint32_t GetFunctionId() const { return m_functionId; }
    void SetFunctionId(uint32_t id) { m_functionId = id; }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool IsFlowBoundary() const override { return true; }

private:
    uint32_t m_functionId = 0;
};

ErrorCode CreateLabelInstruction(CRefPtr<CIRLabelInstruction>& made, CObjectPool& pool, const PLATFORM_STR& platform);

} // namespace TARN
