// Reads and writes of a register array at a run-time index on the vec4 path, through the address register.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CLowering;

/// At width 8 each half of a register is an instance with an index of its own.
///
///     reads       element = array, index, constant offset (READ_BYTE has no offset)
///     writes      array, scratch (at width 8) = array, index, value, constant offset
class CIRRegisterArrayInstruction final : public CIRInstruction
{
public:
    CIRRegisterArrayInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t tag, uint32_t width)
        : CIRInstruction(pool, IR_KIND::VEC4_REGISTER_ARRAY, width, opcode), m_tag(tag)
    {
    }
    ErrorCode Initialize(uint32_t arrayRows);

    /// What the creator says of the array; the instruction itself doesn't look at it.
    uint32_t GetTag() const { return m_tag; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool IsDedicatedDestination(uint32_t destination) const override { return destination == 1; }
    bool HasTiedOperands() const override { return IsWrite(); }
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

private:
    // The two array writes, of one instance or of both.
    bool IsWrite() const { return IsAnyOf(Opcode(), IR_OPCODE::VEC4_ARRAY_WRITE, IR_OPCODE::VEC4_ARRAY_WRITE_BOTH); }
    uint32_t InstanceCount() const { return Width() == 8 ? 2 : 1; }

    ErrorCode BuildArrayAddress(const CLowering& lower) const;
    ErrorCode EmitArrayCopy(const CLowering& lower) const;
    ErrorCode EmitArrayRead(const CLowering& lower) const;
    ErrorCode EmitArrayByteRead(const CLowering& lower) const;
    ErrorCode EmitArrayWrite(const CLowering& lower) const;

    uint32_t m_tag;
};

ErrorCode CreateRegisterArrayInstruction(CRefPtr<CIRRegisterArrayInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                         uint32_t tag, uint32_t width, uint32_t arrayRows);

} // namespace TARN
