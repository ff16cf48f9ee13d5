// The SIMD memory writes of LoomB and later.
#pragma once

#include "ir/kinds/memory/memory_write_instruction.h"

namespace TARN
{

/// One unit serves all surfaces.
class CIRMemoryWriteInstructionLoomB : public CIRMemoryWriteInstructionLoomA
{
public:
    using CIRMemoryWriteInstructionLoomA::CIRMemoryWriteInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    uint32_t GetMessageControl(uint32_t channelMask) const final { return GetMessageControlLoomB(channelMask); }
    SHARED_FUNCTION GetMessageTarget() const override { return SHARED_FUNCTION::SURFACE_PORT; }
};

/// Adds 64-bit addresses.
class CIRMemoryWriteInstructionLoomC : public CIRMemoryWriteInstructionLoomB
{
public:
    using CIRMemoryWriteInstructionLoomB::CIRMemoryWriteInstructionLoomB;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const final;
    DATA_PORT GetAtomicExtraWord() const override { return DATA_PORT::SURFACE; }

protected:
    bool IsSupported() const override;

private:
    ErrorCode EmitWideWrite(CNativeKernel& kernel) const;
};

/// Adds scaled stores to shared memory, the stores to marked images, and floating-point atomics.
class CIRMemoryWriteInstructionLoomD final : public CIRMemoryWriteInstructionLoomC
{
public:
    using CIRMemoryWriteInstructionLoomC::CIRMemoryWriteInstructionLoomC;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    SHARED_FUNCTION GetMessageTarget() const override
    {
        return Operation().IsScaled() ? SHARED_FUNCTION::SAMPLER_PORT : SHARED_FUNCTION::SURFACE_PORT;
    }
    DATA_PORT GetAtomicExtraWord() const override { return Operation().IsScaled() ? DATA_PORT::SCALED : DATA_PORT::SURFACE; }

private:
    bool IsSupported() const override { return HasOwnOpcode(); }
};

} // namespace TARN
