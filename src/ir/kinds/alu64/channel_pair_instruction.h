// Between 64-bit lanes and their halves: PAIR_JOIN makes them from a low and a high source, PAIR_SPLIT takes them apart.
#pragma once

#include "ir/instruction.h"

#include <tarn/platform.h>

namespace TARN
{

class CLowering;

/// Interleaves the halves in a scratch destination, whatever the lane mask, and copies the enabled lanes from there.
class CIRChannelPairMoveInstructionLoomA : public CIRInstruction
{
public:
    CIRChannelPairMoveInstructionLoomA(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width)
        : CIRInstruction(pool, IR_KIND::PAIR_JOIN, width, opcode), m_platform(platform)
    {
    }

    ErrorCode Initialize(uint32_t sourceRegisterCount, uint32_t destinationRegisterCount);
    /// Joins uniform halves once, for eight lanes.
    void MakeUniform();

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;

    bool IsSixtyFourBit() const override { return true; }
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
    bool IsDedicatedDestination(uint32_t destination) const override { return destination == 1; }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    IR_TYPE GetSourceDataType(uint32_t) const override { return IR_TYPE::RAW32; }
    IR_TYPE GetDefaultDestinationType(uint32_t) const override { return IR_TYPE::RAW64; }

protected:
    const PLATFORM_STR& Platform() const { return m_platform; }
    virtual bool UsesFourLaneHalves() const { return false; }
    virtual bool NeedsScratch() const { return true; }
    /// For a group of eight lanes.
    virtual ErrorCode EmitChannelPairJoin(const CLowering& group) const;

private:
    PLATFORM_STR m_platform;
};

/// Constant halves become a 64-bit immediate.
class CIRChannelPairMoveInstructionLoomB : public CIRChannelPairMoveInstructionLoomA
{
public:
    using CIRChannelPairMoveInstructionLoomA::CIRChannelPairMoveInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;

protected:
    bool UsesFourLaneHalves() const override { return true; }
};

/// Writes the halves straight into the result. Serves LoomD and the newest core too.
class CIRChannelPairMoveInstructionLoomC : public CIRChannelPairMoveInstructionLoomB
{
public:
    using CIRChannelPairMoveInstructionLoomB::CIRChannelPairMoveInstructionLoomB;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    bool IsPlainTransfer() const override { return true; }
    bool AcceptsUniformOperand() const override { return true; }

protected:
    bool NeedsScratch() const override { return false; }
    ErrorCode EmitChannelPairJoin(const CLowering& group) const override;
};

/// Destination 0 gets the low halves and destination 1 the high ones.
class CIRChannelPairInstruction : public CIRInstruction
{
public:
    CIRChannelPairInstruction(CObjectPool& pool, uint32_t width)
        : CIRInstruction(pool, IR_KIND::PAIR_SPLIT, width, IR_OPCODE::PAIR_SPLIT)
    {
    }

    ErrorCode Initialize(uint32_t sourceRegisterCount, uint32_t destinationRegisterCount);
    /// Splits a uniform value once, for eight lanes.
    void ConvertToScalar();

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;

    bool IsSixtyFourBit() const override { return true; }
    bool IsPlainTransfer() const override { return true; }
    bool AcceptsUniformOperand() const override { return true; }
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    IR_TYPE GetSourceDataType(uint32_t) const override { return IR_TYPE::RAW64; }
    IR_TYPE GetDefaultDestinationType(uint32_t) const override { return IR_TYPE::RAW32; }
};

/// Both give status 2 for a generation without a class, the first also for any opcode but PAIR_JOIN.
ErrorCode CreateChannelPairMoveInstruction(CRefPtr<CIRChannelPairMoveInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           const PLATFORM_STR& platform, uint32_t width, uint32_t sourceRegisterCount,
                                           uint32_t destinationRegisterCount);
ErrorCode CreateChannelPairInstruction(CRefPtr<CIRChannelPairInstruction>& made, CObjectPool& pool, const PLATFORM_STR& platform,
                                       uint32_t width, uint32_t sourceRegisterCount, uint32_t destinationRegisterCount);

} // namespace TARN
