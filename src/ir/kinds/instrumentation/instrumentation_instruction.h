// Probes that measure a shader while it runs. A begin probe opens a record in general registers and draws its number from a
// counter, slot probes fill it in, and an end probe writes it to the record buffer.
//
//     PROBE_BEGIN_ONE      record, scratch, flag                =
//     PROBE_END_ONE        payload, flag                        = record
//     PROBE_BEGIN_TWO      second, header, unused, scratch, flag =
//     PROBE_END_TWO        payload, scratch, flag               = second, header, SIMD width, unused
//     PROBE_BEGIN_THREE    header, second, third, scratch, flag =
//     PROBE_END_THREE      payload, scratch, flag               = header, second, SIMD width, third
//     PROBE_KERNEL_BEGIN   number, record, scratch, flag        = thread header
//     PROBE_KERNEL_END     payload, scratch, flag               = number, record, scratch, unused
//
// The sources of a slot probe are the first three destinations of its begin probe, after the thread header for the group ids.
// PROBE_STORE_LANE_MASK has a scratch destination.
#pragma once

#include "compiler/target/instrumentation_block.h"
#include "ir/message_instruction.h"

namespace TARN
{

class CNativeOperand;
class CRecordWriter;
enum class DATA_PORT : uint8_t;
enum class DATA_PORT_WRITE : uint8_t;
enum class NATIVE_TYPE : uint8_t;
enum class SHARED_FUNCTION : uint8_t;
struct SMessageDescriptor;

struct SProbeOptions
{
    CLIENT client = {};
    /// Whether the flag destination is the translation context's flag rather than its owner's.
    bool usesContextFlag = false;
    /// The begin and time probes keep the record in the last registers of the file instead of in their operands.
    bool usesTopRegisters = false;
};

class CIRInstrumentationInstructionLoomA : public CIRMessageInstruction
{
public:
    CIRInstrumentationInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, const SProbeOptions& options);
    ErrorCode Initialize();
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    const SProbeOptions& GetOptions() const { return m_options; }
    uint32_t SetSlotIndex(uint32_t slot) { return m_slotIndex = slot; }
    uint32_t GetSlotIndex() const { return m_slotIndex; }
    void SetSettings(const SInstrumentationBlock& settings) { m_settings = settings; }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasSideEffects() const override { return true; }
    bool UsesConditionalSend() const override { return true; }
    bool IsOrdered() const override { return true; }
    bool IsDedicatedDestination(uint32_t destination) const override;
    uint32_t GetPayloadBaseRegister() const override { return GetDestinationCount() != 0 ? Destination(0).Register() : 0; }

protected:
    using Operand = const CNativeOperand&;

    virtual DATA_PORT_WRITE GetCounterMessageKind() const;
    virtual SHARED_FUNCTION GetMessageUnit() const;
    /// The port that descriptors are packed for.
    virtual DATA_PORT GetWriteMessageVariant() const;
    /// Increments the record counter; its old value arrives in dword 0 of `number`.
    virtual ErrorCode EmitCounterMessage(CNativeKernel& kernel, Operand number, Operand payload) const;

    SMessageDescriptor CounterDescriptor(const CNativeKernel& kernel, bool hasHeader, uint32_t bindingIndex) const;
    ErrorCode EmitCounterSend(CNativeKernel& kernel, SHARED_FUNCTION unit, Operand number, Operand payload,
                              SMessageDescriptor descriptor) const;

private:
    // Opening and closing records
    CNativeOperand DestinationOrTop(const CRecordWriter& writer, uint32_t destination, uint32_t depth) const;
    ErrorCode EmitThreadTests(const CRecordWriter& writer, Operand work) const;
    ErrorCode EmitTimestampBegin(const CRecordWriter& writer) const;
    ErrorCode EmitTimestampBeginPair(const CRecordWriter& writer) const;
    ErrorCode EmitTimestampBeginTriple(const CRecordWriter& writer) const;
    ErrorCode EmitRecordStart(const CRecordWriter& writer) const;
    ErrorCode EmitRecordWriteOne(const CRecordWriter& writer) const;
    ErrorCode EmitRecordWriteTwo(const CRecordWriter& writer) const;
    ErrorCode EmitRecordWriteThree(const CRecordWriter& writer) const;
    ErrorCode EmitRecordWrite(const CRecordWriter& writer) const;

    // Filling slots
    NATIVE_TYPE GetSlotType() const;
    ErrorCode FindSlot(std::span<const CNativeOperand> registers, NATIVE_TYPE type, CNativeOperand& slot) const;
    ErrorCode FindSlotInSources(const CRecordWriter& writer, uint32_t firstSource, CNativeOperand& slot) const;
    CNativeOperand SourceOrTop(const CRecordWriter& writer, uint32_t source, uint32_t depth) const;
    ErrorCode EmitTimestampWordStore(const CRecordWriter& writer, uint32_t timeDword) const;
    ErrorCode EmitTimestampAccumulate(const CRecordWriter& writer, uint32_t timeDword, uint32_t stampDword) const;
    ErrorCode EmitHeaderFieldStore(const CRecordWriter& writer, uint32_t axis) const;
    ErrorCode EmitChannelMaskStore(const CRecordWriter& writer) const;
    ErrorCode EmitSlotIncrement(const CRecordWriter& writer) const;

    SProbeOptions m_options;
    uint32_t m_slotIndex = 0;
    SInstrumentationBlock m_settings;
};

/// Also serves LoomC. Direct3D's counter is that of the record buffer's surface, and OpenGL has none.
class CIRInstrumentationInstructionLoomB : public CIRInstrumentationInstructionLoomA
{
public:
    using CIRInstrumentationInstructionLoomA::CIRInstrumentationInstructionLoomA;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    /// The counter message for a Direct3D counter that is kept in the URB.
    ErrorCode EmitUrbCounterMessage(CNativeKernel& kernel, Operand number, Operand payload) const;

protected:
    DATA_PORT_WRITE GetCounterMessageKind() const override;
    SHARED_FUNCTION GetMessageUnit() const override;
    ErrorCode EmitCounterMessage(CNativeKernel& kernel, Operand number, Operand payload) const override;

private:
    ErrorCode EmitHeaderCounterMessage(CNativeKernel& kernel, Operand number, Operand payload) const;
};

class CIRInstrumentationInstructionLoomD final : public CIRInstrumentationInstructionLoomB
{
public:
    using CIRInstrumentationInstructionLoomB::CIRInstrumentationInstructionLoomB;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

private:
    DATA_PORT GetWriteMessageVariant() const override;
};

ErrorCode CreateInstrumentationInstruction(CRefPtr<CIRInstrumentationInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           const PLATFORM_STR& platform, uint32_t width, const SProbeOptions& options);

} // namespace TARN
