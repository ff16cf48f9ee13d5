// Copies a run of registers out of a block of them:
//
//     COPY_BLOCK   run = offset, block [, unread]
//
// The offset has to be an immediate by the time the instruction is lowered.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

struct SBlockCopyShape
{
    uint32_t blockRegisters = 0;
    uint32_t runRegisters = 0;
    uint32_t offsetUnit = 1; ///< The offset that stands for one register.
    bool hasThirdSource = false;
};

class CIRBlockCopyInstruction final : public CIRInstruction
{
public:
    CIRBlockCopyInstruction(CObjectPool& pool, uint32_t width, const SBlockCopyShape& shape)
        : CIRInstruction(pool, IR_KIND::BLOCK_COPY, width, IR_OPCODE::COPY_BLOCK), m_shape(shape)
    {
    }
    /// `registerCount` is that of the sources other than the block.
    ErrorCode Initialize(uint32_t registerCount);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool AcceptsUniformOperand() const override { return !IsPredicated(); }
    bool HasSameAttributes(const CIRInstruction& other) const override { return IsPredicated() == other.IsPredicated(); }
    bool HasTiedOperands() const override { return Source(0).IsImmediate(); }
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;
    bool IsHoistable() const override { return false; }

private:
    uint32_t GetRunOffset() const { return Source(0).Immediate() / m_shape.offsetUnit; }

    SBlockCopyShape m_shape;
};

ErrorCode CreateBlockCopyInstruction(CRefPtr<CIRBlockCopyInstruction>& made, CObjectPool& pool, uint32_t width,
                                     uint32_t registerCount, const SBlockCopyShape& shape);

} // namespace TARN
