// The vec4 memory messages without a response: stores, and atomics whose result is not needed. The only destination is the
// payload.
#pragma once

#include "ir/kinds/vec4_memory/vec4_memory_instruction.h"

namespace TARN
{

class CIRVec4MemoryWriteInstruction : public CIRVec4MemoryInstruction
{
public:
    CIRVec4MemoryWriteInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool isPredicated, bool hasDynamicIndex,
                                  bool hasHeaderSource)
        : CIRVec4MemoryInstruction(pool, IR_KIND::VEC4_MEMORY_WRITE, opcode, width, isPredicated, hasDynamicIndex,
                                   hasHeaderSource)
    {
    }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }

protected:
    ErrorCode EmitMessage(const CVec4MessageLowering& lower) const override;
    /// Moves the data of an untyped store to a payload register.
    ErrorCode EmitStoredData(const CVec4MessageLowering& lower, uint32_t offset) const;

private:
    ErrorCode EmitUntypedWrite(const CVec4MessageLowering& lower) const;
    ErrorCode EmitTypedWrite(const CVec4MessageLowering& lower) const;
};

/// Adds 64-bit addresses; it serves LoomD too.
class CIRVec4MemoryWriteInstructionLoomC final : public CIRVec4MemoryWriteInstruction
{
public:
    using CIRVec4MemoryWriteInstruction::CIRVec4MemoryWriteInstruction;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    bool IsExtendedOpcode() const override { return Operation().IsWide(); }
    bool HasIndirectDescriptor() const override { return GetDynamicIndexFlag() && Opcode() != IR_OPCODE::VEC4_STORE_ADDR64; }

private:
    ErrorCode EmitMessage(const CVec4MessageLowering& lower) const override;
};

/// With `isPredicated` the send follows the flag source. Null for an opcode that the generation's class doesn't have.
ErrorCode CreateVec4MemoryWriteInstruction(CRefPtr<CIRVec4MemoryWriteInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                           bool isPredicated, bool hasDynamicIndex, bool hasHeaderSource);

} // namespace TARN
