// The SIMD memory accesses of LoomB and later.
#pragma once

#include "ir/kinds/memory/memory_access_instruction.h"

namespace TARN
{

/// One unit serves all surfaces, and counters have a message of their own.
class CIRMemoryAccessInstructionLoomB : public CIRMemoryAccessInstructionLoomA
{
public:
    using CIRMemoryAccessInstructionLoomA::CIRMemoryAccessInstructionLoomA;

    // The operand layouts differ per generation, so Initialize is virtual and has to run on the
    // final class before anything reads the operands.
    ErrorCode Initialize(uint32_t registerCount) override;
    // Each class here repeats this override because *this has the static type of the class that
    // writes it; an inherited Clone would hand CloneOf the base type.
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    // A counter message carries no address and no data, so the header is its whole payload and has
    // to be there even where the base class would send none.
    bool HasMessageHeader() const final { return Operation().IsCounter() || CIRSimdMemoryInstruction::HasMessageHeader(); }
    bool HeaderFromSource() const final;
    uint32_t GetPayloadPartRegister(uint32_t part) const final;
    bool PayloadNeedsCopy(uint32_t first, uint32_t count) const final;

    uint32_t GetMessageControl(uint32_t channelMask) const final { return GetMessageControlLoomB(channelMask); }
    SHARED_FUNCTION GetMessageTarget() const final { return SHARED_FUNCTION::SURFACE_PORT; }
    // With no operands, a counter that lacks the resource flag fails the requirement in
    // EmitLinearAtomicReturn, since it would need an address. Counters on this class therefore
    // need SetResourceFlag(true).
    uint32_t GetCounterOperandCount() const final { return 0; }
    DATA_PORT_WRITE GetAtomicMessageIndex() const final;
    DATA_PORT GetPortRow() const override { return DATA_PORT::SURFACE; }

private:
    bool HasSingleChannelForm() const final;

    ErrorCode EmitUrbCounterAdd(CNativeKernel& kernel) const;
    ErrorCode EmitSurfaceQuery(CNativeKernel& kernel) const;
    ErrorCode EmitByteCompareUpdate(CNativeKernel& kernel) const;
    ErrorCode EmitByteComparison(const CMessageLowering& lower) const;
};

/// Adds 64-bit addresses.
class CIRMemoryAccessInstructionLoomC : public CIRMemoryAccessInstructionLoomB
{
public:
    using CIRMemoryAccessInstructionLoomB::CIRMemoryAccessInstructionLoomB;

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    DATA_PORT GetAtomicExtraWord() const final { return DATA_PORT::SURFACE; }

private:
    ErrorCode EmitWideAccess(CNativeKernel& kernel) const;
};

/// Adds scaled loads of shared memory and the loads of marked images. It has no 64-bit addresses.
class CIRMemoryAccessInstructionLoomD final : public CIRMemoryAccessInstructionLoomC
{
public:
    using CIRMemoryAccessInstructionLoomC::CIRMemoryAccessInstructionLoomC;

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    // EmitLinearRead uses this value both as the target of the send and for the descriptor, so the
    // two cannot disagree about a scaled load.
    DATA_PORT GetPortRow() const override { return Operation().IsScaled() ? DATA_PORT::SCALED : DATA_PORT::SURFACE; }
};

} // namespace TARN
