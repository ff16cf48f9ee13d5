// The vec4 memory messages that return data: loads, counters and atomics with a result. Destination 0 is the result and
// destination 1 the payload.
#pragma once

#include "ir/kinds/vec4_memory/vec4_memory_instruction.h"

#include <tarn/shader_type.h>

namespace TARN
{

enum class DATA_PORT_READ : uint8_t;

class CIRVec4MemoryAccessInstruction : public CIRVec4MemoryInstruction
{
public:
    CIRVec4MemoryAccessInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool hasDynamicIndex, SHADER_TYPE stage,
                                   bool hasHeaderSource)
        : CIRVec4MemoryInstruction(pool, IR_KIND::VEC4_MEMORY_ACCESS, opcode, width, false, hasDynamicIndex, hasHeaderSource),
          m_stage(stage)
    {
    }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    bool HasSameAttributes(const CIRInstruction& other) const final;

    /// Makes the instruction address the hidden counter of its view. The range index then names the counter.
    void SetCounterFlag() { m_accessesCounter = true; }

protected:
    ErrorCode EmitMessage(const CVec4MessageLowering& lower) const override;
    ErrorCode EmitReadSend(const CVec4MessageLowering& lower, uint32_t length, DATA_PORT_READ message, uint32_t control,
                           SResolvedBinding binding) const;

private:
    ErrorCode EmitUntypedRead(const CVec4MessageLowering& lower) const;
    ErrorCode EmitTypedRead(const CVec4MessageLowering& lower) const;
    ErrorCode EmitCounterUpdate(const CVec4MessageLowering& lower) const;
    ErrorCode ResolveUrbCounter(CNativeKernel& kernel, uint32_t& offset) const;

    SHADER_TYPE m_stage;
};

/// Adds 64-bit addresses; it serves LoomD too.
class CIRVec4MemoryAccessInstructionLoomC final : public CIRVec4MemoryAccessInstruction
{
public:
    using CIRVec4MemoryAccessInstruction::CIRVec4MemoryAccessInstruction;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    bool IsExtendedOpcode() const override { return Operation().IsWide(); }

private:
    ErrorCode EmitMessage(const CVec4MessageLowering& lower) const override;
};

/// Status 2 for an opcode that the generation's class doesn't have.
ErrorCode CreateVec4MemoryAccessInstruction(CRefPtr<CIRVec4MemoryAccessInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                            const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                            bool hasDynamicIndex, SHADER_TYPE stage, bool hasHeaderSource);

} // namespace TARN
