// Spills registers to the thread's scratch space and fills them from it. The space is counted in slots of one register.
//
//     LOAD_SCRATCH               result [, buffer]         = header, slot
//     LOAD_SCRATCH_WITH_HEADER   result, payload [, buffer] = header, base, slot
//     STORE_SCRATCH              [payload]                 = header, value, slot
//     STORE_SCRATCH_WITH_HEADER  payload                   = header, value, base, slot
//
// Scratch holds one dword for each lane, so that a write follows the lane mask: 16-bit values are spread out, and 64-bit values
// take a slot of low halves and then one of high halves, even if they fill only one register.
#pragma once

#include "ir/message_instruction.h"

namespace TARN
{

class CLowering;
class CNativeOperand;
enum class DATA_PORT : uint8_t;

/// The slots that the offset field of a scratch message descriptor can name: no value may be spilled past them.
constexpr uint32_t g_cAddressableScratchSlots = 1u << 12;

class CIRScratchInstructionLoomA : public CIRMessageInstruction
{
public:
    CIRScratchInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, IR_TYPE_SIZE dataSize)
        : CIRMessageInstruction(pool, IR_KIND::SCRATCH, width, opcode), m_dataSize(dataSize)
    {
    }
    /// With `hasNoPayload` a STORE_SCRATCH borrows the register in front of its value, unless that has 64 bits or sixteen
    /// 16-bit lanes. `headerWidth` is the width of the program, which at 4 keeps the header in two half registers.
    ErrorCode Initialize(uint32_t registerCount, bool hasNoPayload, uint32_t headerWidth);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    /// A spill store's message has its header and then its data each in a native register of their own. Where IR registers are
    /// half registers, a store of eight lanes or more counts twice the IR registers for them; four lanes count them so
    /// already.
    void SpreadPayloadOverHalfRegisters();

    IR_TYPE_SIZE GetDataSize() const { return m_dataSize; }
    /// The port that the descriptor of a block write is packed for.
    virtual DATA_PORT GetWriteMessageVariant() const;

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode RemoveFromDefUse(CDefUseChains& chains) override;

    bool IsScratchWrite() const override;
    bool IsScratchRead() const override;
    bool HasSideEffects() const override { return IsScratchWrite(); }
    bool AcceptsUniformOperand() const override { return !IsPredicated(); }
    bool IsPlainInstruction() const override { return false; }
    bool IsPlainInstructionFor(bool) const override { return false; }
    bool IsHoistable() const override { return false; }

    bool IsSixtyFourBit() const override { return m_dataSize == IR_TYPE_SIZE::BITS64; }
    IR_TYPE GetSourceDataType(uint32_t source) const override;
    IR_TYPE GetDefaultDestinationType(uint32_t destination) const override;
    bool IsDedicatedDestination(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    /// A header built in a destination is written before the sources are read.
    bool NeedsSeparateOperands(const PLATFORM_STR& platform) const override;
    bool HasTiedOperands() const override { return false; }
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;

    bool HasMessageHeader() const override { return true; }
    uint32_t GetPayloadPartRegister(uint32_t part) const override;
    uint32_t GetPayloadBaseRegister() const override;

private:
    bool IsSixteenBit() const { return m_dataSize == IR_TYPE_SIZE::BITS16; }
    /// The lanes of one write message.
    uint32_t GetWriteWidth() const { return IsSixtyFourBit() ? 8 : Width(); }
    /// The slots that one write message covers, and the registers of the value that it takes them from.
    uint32_t GetSlotsPerWrite() const { return GetWriteWidth() == 16 ? 2 : 1; }
    uint32_t GetRegistersPerWrite() const { return IsSixteenBit() ? 1 : GetSlotsPerWrite(); }
    /// The registers of a value, in whole pairs if it has 64 bits.
    uint32_t GetStoredRegisters(const SIROperand& value) const;

    ErrorCode InitializeLoad(uint32_t registerCount);
    ErrorCode InitializeLoadWithHeader(uint32_t registerCount);
    ErrorCode InitializeStore(uint32_t registerCount, bool hasNoPayload);

    ErrorCode EmitLoad(const CLowering& lower) const;
    ErrorCode EmitBufferedLoad(const CLowering& lower) const;
    ErrorCode EmitLoadWithHeader(const CLowering& lower) const;
    ErrorCode EmitStore(const CLowering& lower) const;
    ErrorCode EmitStoreInPlace(const CLowering& lower) const;
    ErrorCode EmitStoreWithHeader(const CLowering& lower) const;

    CNativeOperand Header(const CLowering& lower) const;
    ErrorCode EmitHeaderCopy(const CLowering& lower) const;
    ErrorCode EmitHeaderOffset(const CLowering& lower, uint32_t baseSource, uint32_t slotOffset) const;
    ErrorCode EmitPayloadMove(const CLowering& lower, uint32_t offset) const;
    ErrorCode EmitScratchRead(const CLowering& lower, const CNativeOperand& response, uint32_t slot, uint32_t registers) const;
    ErrorCode EmitScratchWrite(const CLowering& lower, const CNativeOperand& payload, uint32_t offset) const;
    ErrorCode RearrangeScratchData(const CLowering& lower, uint32_t to, uint32_t from) const;

    IR_TYPE_SIZE m_dataSize;
};

class CIRScratchInstructionLoomD : public CIRScratchInstructionLoomA
{
public:
    using CIRScratchInstructionLoomA::CIRScratchInstructionLoomA;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    DATA_PORT GetWriteMessageVariant() const override;
};

ErrorCode CreateScratchInstruction(CRefPtr<CIRScratchInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                   const PLATFORM_STR& platform, uint32_t width, uint32_t headerWidth, uint32_t registerCount,
                                   IR_TYPE_SIZE dataSize, bool hasNoPayload);

} // namespace TARN
