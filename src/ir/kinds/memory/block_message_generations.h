// The block messages of LoomB and later.
#pragma once

#include "ir/kinds/memory/block_message_instruction.h"

namespace TARN
{

/// Rectangles are written through the surface unit.
class CIRBlockMessageInstructionLoomB : public CIRBlockMessageInstructionLoomA
{
public:
    using CIRBlockMessageInstructionLoomA::CIRBlockMessageInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    SHARED_FUNCTION GetWriteTargetCode() const final
    {
        // These writes go to the surface port; the others to the data port.
        const bool usesSurfacePort = IsAnyOf(Opcode(), IR_OPCODE::STORE_BLOCK_RECT, IR_OPCODE::STORE_BLOCK_ADDR64);
        return usesSurfacePort ? SHARED_FUNCTION::SURFACE_PORT : SHARED_FUNCTION::MEMORY_PORT;
    }
};

/// Adds 64-bit addresses, and reads rectangles through the surface unit too.
class CIRBlockMessageInstructionLoomC : public CIRBlockMessageInstructionLoomB
{
public:
    using CIRBlockMessageInstructionLoomB::CIRBlockMessageInstructionLoomB;

    ErrorCode Initialize(uint32_t registersPerValue, uint32_t dataRegisters) final;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const final;
    DATA_PORT GetPortSelector() const final;

private:
    // The two block messages at 64-bit addresses.
    bool HasWideAddress() const { return IsAnyOf(Opcode(), IR_OPCODE::LOAD_BLOCK_ADDR64, IR_OPCODE::STORE_BLOCK_ADDR64); }
};

/// The descriptor of a write depends on its port.
class CIRBlockMessageInstructionLoomD final : public CIRBlockMessageInstructionLoomC
{
public:
    using CIRBlockMessageInstructionLoomC::CIRBlockMessageInstructionLoomC;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    DATA_PORT GetWriteDescriptorArgument() const override
    {
        return !IsWrite() ? DATA_PORT::NONE : Opcode() == IR_OPCODE::STORE_BLOCK ? DATA_PORT::MEMORY : DATA_PORT::SURFACE;
    }
};

} // namespace TARN
