// What the vec4 memory accesses and memory writes share. The payload is the last destination: the header if there is one, a
// register with the address, and one with the data. LoomA has none of these messages.
#pragma once

#include "ir/kinds/memory/surface_access_instruction.h"

namespace TARN
{

class CVec4MessageLowering;
enum class DATA_PORT_WRITE : uint8_t;

class CIRVec4MemoryInstruction : public CIRSurfaceAccessInstruction
{
public:
    /// `registerCount` is that of one register of the payload, and of the result.
    ErrorCode Initialize(uint32_t registerCount);
    ErrorCode EmitNative(CNativeKernel& kernel) const final;

    /// The send follows the flag source.
    bool IsSendPredicated() const { return m_isSendPredicated; }
    /// The atomic addresses the hidden counter of its view.
    bool AccessesCounter() const { return m_accessesCounter; }
    /// Whether the opcode has a 64-bit address, and the class can serve it.
    virtual bool IsExtendedOpcode() const { return false; }

    bool HasSideEffects() const final { return !Operation().IsLoad(); }
    bool IsPlainInstruction() const final { return Operation().IsLoad() && !Operation().IsWide(); }
    bool IsDedicatedDestination(uint32_t destination) const final { return !ReturnsData() || destination == 1; }
    bool HasMessageHeader() const final;
    bool HeaderFromSource() const final;
    uint32_t GetPayloadBaseRegister() const final { return LastDestination().Register(); }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const final;

protected:
    CIRVec4MemoryInstruction(CObjectPool& pool, IR_KIND kind, IR_OPCODE opcode, uint32_t width, bool isPredicated,
                             bool hasDynamicIndex, bool hasHeaderSource)
        : CIRSurfaceAccessInstruction(pool, kind, opcode, width, hasDynamicIndex, hasHeaderSource),
          m_isSendPredicated(isPredicated)
    {
    }

    virtual ErrorCode EmitMessage(const CVec4MessageLowering& lower) const = 0;

    /// The header if there is one, and the address; `length` becomes the number of registers filled.
    ErrorCode EmitUntypedAddress(const CVec4MessageLowering& lower, uint32_t& length) const;
    /// An empty header, cleared with `headerWidth` channels, and the coordinates: two registers.
    ErrorCode EmitCoordinates(const CVec4MessageLowering& lower, uint32_t headerWidth) const;
    ErrorCode EmitWideAddress(const CVec4MessageLowering& lower) const;
    /// Adds the register with the operands of the atomic, if it has any.
    ErrorCode EmitAtomicData(const CVec4MessageLowering& lower, uint32_t& length) const;

    ErrorCode EmitUntypedAtomic(const CVec4MessageLowering& lower) const;
    ErrorCode EmitTypedAtomic(const CVec4MessageLowering& lower) const;
    ErrorCode EmitWideAtomic(const CVec4MessageLowering& lower) const;

    ErrorCode ResolveViewBinding(const CNativeKernel& kernel, SResolvedBinding& binding, bool dropsBound = false) const;
    /// Whether the payload destination has room for so many registers.
    bool FitsPayload(uint32_t length) const { return length * m_access.registerCount <= LastDestination().RegisterCount(); }
    /// Sends a write or an atomic, which has a response if the kind does.
    ErrorCode EmitWriteSend(const CVec4MessageLowering& lower, uint32_t length, DATA_PORT_WRITE message, uint32_t control,
                            SResolvedBinding binding) const;

    /// The atomic addresses the hidden counter of its view, not the contents.
    bool m_accessesCounter = false;

private:
    bool IsSupported() const { return HasOwnOpcode() && Operation().IsWide() == IsExtendedOpcode(); }
    uint32_t GetPayloadSize() const;

    bool m_isSendPredicated;
};

} // namespace TARN
