// The SIMD memory messages without a response: stores, and atomics whose result is not needed. The only destination is the
// payload. The later generations derive from the LoomA class.
#pragma once

#include "ir/kinds/memory/simd_memory_instruction.h"

namespace TARN
{

class CIRMemoryWriteInstructionLoomA : public CIRSimdMemoryInstruction
{
public:
    CIRMemoryWriteInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool hasDynamicIndex, SHADER_TYPE stage,
                                   bool hasHeaderRequest)
        : CIRSimdMemoryInstruction(pool, IR_KIND::MEMORY_WRITE, opcode, width, hasDynamicIndex, stage, hasHeaderRequest)
    {
    }

    ErrorCode Initialize(uint32_t registerCount, uint32_t dataCount);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasSideEffects() const final { return true; }
    bool IsPlainInstruction() const final { return false; }
    bool IsDedicatedDestination(uint32_t) const final { return true; }
    IR_TYPE GetSourceDataType(uint32_t source) const final;

protected:
    /// Whether the generation has the opcode.
    virtual bool IsSupported() const;
    bool AcceptsKnownValue(uint32_t source) const final;

    /// Fails for a channel mask that has a gap, or more channels than there are data sources.
    ErrorCode AppendStoredData(CMessageLowering& lower, const CNativeEmitter& lanes, NATIVE_TYPE type = NATIVE_TYPE::UD) const;

private:
    ErrorCode EmitLinearWrite(CNativeKernel& kernel) const;
    ErrorCode EmitCoordinateWrite(CNativeKernel& kernel) const;
    ErrorCode EmitLinearAtomic(CNativeKernel& kernel) const;
    ErrorCode EmitCoordinateAtomic(CNativeKernel& kernel) const;
    ErrorCode AppendCoordinateHeader(CMessageLowering& lower) const;
    ErrorCode SendCoordinateMessage(const CMessageLowering& lower, const CNativeEmitter& send,
                                    const CNativeOperand& descriptor) const;
};

/// `registerCount` is that of one 32-bit value, and `dataCount` the number of channels of a store; an atomic ignores it. Null for
/// an opcode or a generation without a class.
ErrorCode CreateMemoryWriteInstruction(CRefPtr<CIRMemoryWriteInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool hasDynamicIndex,
                                       SHADER_TYPE stage, uint32_t dataCount, bool hasHeaderRequest);

} // namespace TARN
