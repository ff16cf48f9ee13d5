// The SIMD memory messages that return data: loads, counters and atomics with a result. Destination 0 is the response and
// destination 1 the payload. The later generations derive from the LoomA class.
#pragma once

#include "ir/kinds/memory/simd_memory_instruction.h"

namespace TARN
{

/// How CMP_UPDATE_LANE_BYTES compares its reference value with the byte of each lane.
enum class LANE_BYTE_COMPARISON : uint32_t
{
    ALWAYS = 0,
    NEVER = 1,
    LESS = 2,
    EQUAL = 3,
    LESS_EQUAL = 4,
    GREATER = 5,
    NOT_EQUAL = 6,
    GREATER_EQUAL = 7,
};

class CIRMemoryAccessInstructionLoomA : public CIRSimdMemoryInstruction
{
public:
    CIRMemoryAccessInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool hasDynamicIndex, SHADER_TYPE stage,
                                    bool hasHeaderRequest)
        : CIRSimdMemoryInstruction(pool, IR_KIND::MEMORY_ACCESS, opcode, width, hasDynamicIndex, stage, hasHeaderRequest)
    {
    }

    virtual ErrorCode Initialize(uint32_t registerCount);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    /// The instruction addresses the hidden counter of its view, not the contents.
    bool GetResourceFlag() const { return m_accessesCounter; }
    void SetResourceFlag(bool isOn) { m_accessesCounter = isOn; }
    /// A load is followed by a move that stalls the thread until the response has arrived.
    void SetWaitForResponse(bool isOn) { m_waitsForResponse = isOn; }
    bool WaitsForResponse() const { return m_waitsForResponse; }
    /// For CMP_UPDATE_LANE_BYTES. It updates when the comparison fails, or with `isInverted` when it holds.
    void SetComparison(LANE_BYTE_COMPARISON comparison) { m_comparison = comparison; }
    void SetComparisonInverted(bool isInverted) { m_isComparisonInverted = isInverted; }

    bool HasSideEffects() const final { return Operation().IsAtomic() || Opcode() == IR_OPCODE::CMP_UPDATE_LANE_BYTES; }
    /// The loads of LoomA only: value numbering may not reuse the scaled, marked and 64-bit loads of later generations.
    bool IsPlainInstruction() const final;
    bool IsReturningMemoryAccess() const final { return true; }
    bool IsDedicatedDestination(uint32_t destination) const final;
    bool HasSameAttributes(const CIRInstruction& other) const final;
    /// Whether the two access the same way, whichever channels each reads.
    bool HasSameAttributesBesidesChannels(const CIRMemoryAccessInstructionLoomA& other) const;
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const final;
    uint32_t GetAtomicDataIndex() const final;

    /// The sources of a counter besides the header: the address, and for an increment room for the data.
    virtual uint32_t GetCounterOperandCount() const;
    /// The message that steps a counter.
    virtual DATA_PORT_WRITE GetAtomicMessageIndex() const;
    /// The port of the loads.
    virtual DATA_PORT GetPortRow() const
    {
        return Operation().IsLoad() && Operation().IsTyped() ? DATA_PORT::RENDER : DATA_PORT::MEMORY;
    }

protected:
    bool AcceptsKnownValue(uint32_t source) const final;

    ErrorCode EmitLinearRead(CNativeKernel& kernel) const;
    ErrorCode EmitCoordinateRead(CNativeKernel& kernel) const;

    LANE_BYTE_COMPARISON m_comparison = LANE_BYTE_COMPARISON::ALWAYS;
    bool m_isComparisonInverted = false;

private:
    static SResolvedBinding CounterBinding(const CNativeKernel& kernel, SResolvedBinding view);
    ErrorCode EmitLinearAtomicReturn(CNativeKernel& kernel) const;
    ErrorCode EmitCoordinateAtomicReturn(CNativeKernel& kernel) const;
    ErrorCode EmitHeaderShift(const CMessageLowering& lower) const;
    ErrorCode EmitResponseWait(const CMessageLowering& lower) const;
    CNativeEmitter GetAtomicLanes(const CMessageLowering& lower) const;

    bool m_accessesCounter = false;
    bool m_waitsForResponse = false;
};

/// `registerCount` is that of one 32-bit value. Null for an opcode or a generation without a class.
ErrorCode CreateMemoryAccessInstruction(CRefPtr<CIRMemoryAccessInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                        const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                        bool hasDynamicIndex, SHADER_TYPE stage, bool hasHeaderRequest);

} // namespace TARN
