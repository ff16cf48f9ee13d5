// The message with which a compute thread ends.
//
//     END_THREAD   payload = thread header
#pragma once

#include "ir/message_instruction.h"

namespace TARN
{

// Source 0 is the thread header. The sole destination is no result but the register in which the
// payload is built.
class CIRThreadSpawnerInstruction final : public CIRMessageInstruction
{
public:
    CIRThreadSpawnerInstruction(CObjectPool& pool, uint32_t width)
        : CIRMessageInstruction(pool, IR_KIND::THREAD_SPAWNER, width, IR_OPCODE::END_THREAD)
    {
    }
    ErrorCode Initialize() { return AllocateOperands({.sources = 1, .destinations = 1}, 1); }
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    // No result is there to show that the message is needed, so the side effect has to.
    bool HasSideEffects() const override { return true; }
    bool EndsThread() const override { return true; }
    // Holds for whatever index is asked, because the payload is the one destination there is.
    bool IsDedicatedDestination(uint32_t) const override { return true; }
    uint32_t GetPayloadBaseRegister() const override { return Destination(0).Register(); }
};

ErrorCode CreateThreadSpawnerInstruction(CRefPtr<CIRThreadSpawnerInstruction>& made, CObjectPool& pool, uint32_t width);

} // namespace TARN
