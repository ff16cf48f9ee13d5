// One native no-operation.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CIRNopInstruction final : public CIRInstruction
{
public:
    explicit CIRNopInstruction(CObjectPool& pool) : CIRInstruction(pool, IR_KIND::NOP, 0, IR_OPCODE::NOP) {}
    ErrorCode Initialize() { return AllocateOperands({}); }
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
};

ErrorCode CreateNopInstruction(CRefPtr<CIRNopInstruction>& made, CObjectPool& pool, const PLATFORM_STR& platform);

} // namespace TARN
