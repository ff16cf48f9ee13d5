// The block reads and writes of compute shaders, which move whole registers between the thread and a surface. The last
// destination is the header; in a write the data follow it.
//
//     linear      sources: surface index, offset or 64-bit address, header template, values to write
//     rectangle   sources: surface index, x, y, header template, extent (width - 1 | height - 1 << 16), values to write
#pragma once

#include "ir/message_instruction.h"
#include "native/encoding/field_codes.h"

namespace TARN
{

class CMessageLowering;
class CNativeOperand;
enum class DATA_PORT_READ : uint8_t;
enum class DATA_PORT_WRITE : uint8_t;

class CIRBlockMessageInstructionLoomA : public CIRMessageInstruction
{
public:
    CIRBlockMessageInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t fixedLength)
        : CIRMessageInstruction(pool, IR_KIND::BLOCK_MESSAGE, width, opcode), m_fixedLength(fixedLength)
    {
    }

    virtual ErrorCode Initialize(uint32_t registersPerValue, uint32_t dataRegisters);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    /// Makes a rectangle read go through the sampler's cache.
    void SetPortFlag(bool isOn) { m_usesSamplerPort = isOn; }

    bool HasSideEffects() const final { return IsWrite(); }
    bool IsPlainInstruction() const final { return false; }
    bool IsDedicatedDestination(uint32_t destination) const final;
    bool HasMessageHeader() const final { return true; }
    uint32_t GetPayloadBaseRegister() const final { return LastDestination().Register(); }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const final;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) final;

    /// The port of the reads.
    virtual DATA_PORT GetPortSelector() const;
    /// The port that the descriptor of a write names, and the unit that takes it.
    virtual DATA_PORT GetWriteDescriptorArgument() const { return DATA_PORT::NONE; }
    virtual SHARED_FUNCTION GetWriteTargetCode() const;

protected:
    static constexpr uint32_t SURFACE = 0, OFFSET = 1, LINEAR_TEMPLATE = 2, FIRST_LINEAR_VALUE = 3;
    static constexpr uint32_t ORIGIN_X = 1, ORIGIN_Y = 2, RECTANGLE_TEMPLATE = 3, EXTENT = 4, FIRST_RECTANGLE_VALUE = 5;

    bool IsWrite() const;
    // The two block messages that address a rectangle.
    bool IsRectangle() const { return IsAnyOf(Opcode(), IR_OPCODE::LOAD_BLOCK_RECT, IR_OPCODE::STORE_BLOCK_RECT); }
    ErrorCode LayOutOperands(uint32_t registersPerValue, uint32_t dataRegisters);

    /// Copies the template to the header, and the offset source into its field `offset`.
    ErrorCode EmitLinearHeader(const CMessageLowering& lower, NATIVE_TYPE templateType, const CNativeOperand& offset,
                               NATIVE_TYPE immediateType) const;
    /// Both cut the transfer into blocks. Between them `offset` grows by `stepPerRegister` for each register moved.
    ErrorCode ReadBlocks(const CMessageLowering& lower, DATA_PORT_READ message, const CNativeOperand& offset,
                         uint32_t stepPerRegister) const;
    ErrorCode WriteBlocks(const CMessageLowering& lower, DATA_PORT_WRITE message, const CNativeOperand& offset,
                          uint32_t stepPerRegister) const;
    /// Whether the values of a linear write fill whole blocks.
    bool CanWriteBlocks() const;

private:
    ErrorCode EmitBlockRead(const CMessageLowering& lower) const;
    ErrorCode EmitBlockWrite(const CMessageLowering& lower) const;
    ErrorCode EmitBlockRead2D(const CMessageLowering& lower) const;
    ErrorCode EmitBlockWrite2D(const CMessageLowering& lower) const;
    ErrorCode EmitRectangleHeader(const CMessageLowering& lower, NATIVE_TYPE type, bool clearsControl) const;

    /// Puts `count` values side by side after the header.
    ErrorCode PackNarrowSources(const CMessageLowering& lower, uint32_t firstSource, uint32_t count) const;
    /// Narrow elements arrive side by side; this gives them the layout of the destination.
    ErrorCode SpreadNarrowDestination(const CMessageLowering& lower) const;
    /// The bytes that one value of a linear write takes in the payload.
    uint32_t GetLinearValueSize() const;

    uint32_t m_registersPerValue = 0;
    uint32_t m_fixedLength;
    bool m_usesSamplerPort = false;
};

/// `dataRegisters` counts the registers read, or those of all values written. A `fixedLength` other than 0 is the number of data
/// registers in a rectangle message. Null for an opcode or a generation without a class.
ErrorCode CreateBlockMessageInstruction(CRefPtr<CIRBlockMessageInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                        const PLATFORM_STR& platform, uint32_t width, uint32_t registersPerValue,
                                        uint32_t dataRegisters, uint32_t fixedLength = 0);

} // namespace TARN
