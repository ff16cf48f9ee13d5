// A geometry thread keeps a cut bit, or a two-bit stream id, for each vertex that it emits. These instructions OR one such
// field, at a run-time vertex index, into the registers that hold them.
#pragma once

#include "ir/instruction.h"
#include "ir/lanes/vec4_dispatch.h"

namespace TARN
{

class CLowering;
class CNativeOperand;

/// Sources: the fields, the vertex index, then for a cut bit a table of the eight one-bit masks, and for a stream id a scratch
/// register and the id as an immediate. Destinations: the fields; in dual dispatch the channel enables; a scratch register
/// where one is needed. In single dispatch the update is in place: destination 0 has to hold the fields already.
class CIRVec4ControlDataInstruction final : public CIRInstruction
{
public:
    /// `isWide`: the fields of one object take more than half a register.
    CIRVec4ControlDataInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, VEC4_DISPATCH dispatch, bool isWide)
        : CIRInstruction(pool, IR_KIND::VEC4_CONTROL_DATA, width, opcode), m_dispatch(dispatch), m_isWide(isWide)
    {
    }
    ErrorCode Initialize(uint32_t registerCount);

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool IsDedicatedDestination(uint32_t destination) const override { return destination > 0; }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

private:
    bool IsDual() const { return m_dispatch != VEC4_DISPATCH::SINGLE; }
    ErrorCode EmitCutBit(const CLowering& lower, uint32_t half) const;
    ErrorCode EmitStreamId(const CLowering& lower, uint32_t half) const;
    ErrorCode EmitWideCorrection(const CLowering& lower, uint32_t half, uint32_t fieldsPerHalf) const;
    ErrorCode EmitUpdate(const CLowering& lower, uint32_t half, const CNativeOperand& bits) const;

    VEC4_DISPATCH m_dispatch;
    bool m_isWide;
    uint32_t m_registerCount = 0;
};

/// The SIMD form, in which each lane has one dword of every register. Sources: the fields, the vertex index, the byte offset
/// of the lane's dword, the value as an immediate. Destinations: the fields and two scratch registers.
class CIRControlDataInstruction final : public CIRInstruction
{
public:
    CIRControlDataInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t registerCount)
        : CIRInstruction(pool, IR_KIND::CONTROL_DATA, width, opcode), m_registerCount(registerCount)
    {
    }
    ErrorCode Initialize();

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool IsDedicatedDestination(uint32_t destination) const override { return destination > 0; }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t, uint32_t) const override { return QuarterLanes(0); }

private:
    ErrorCode EmitAddressesAndBits(const CLowering& lower) const;

    uint32_t m_registerCount;
};

ErrorCode CreateVec4ControlDataInstruction(CRefPtr<CIRVec4ControlDataInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           uint32_t width, uint32_t registerCount, VEC4_DISPATCH dispatch, bool isWide);
ErrorCode CreateControlDataInstruction(CRefPtr<CIRControlDataInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       uint32_t registerCount, uint32_t width);

} // namespace TARN
