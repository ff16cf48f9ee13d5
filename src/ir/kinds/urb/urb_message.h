// What the messages to the URB, where the geometry stages keep their inputs and outputs, have in common on both paths.
#pragma once

#include "ir/message_instruction.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

/// The sources are the payload's parts in order, header first; the last destination is the payload itself.
class CIRUrbMessageInstruction : public CIRMessageInstruction
{
public:
    /// The marks of the sources may lie on the heap.
    static constexpr bool g_cOwnsOutsideMemory = true;

    /// Lets the passes tell a source that holds output data from the other parts.
    ErrorCode MarkSource(uint32_t source) { return ErrorCode::Allocated(m_markedSources.Set(source)); }
    bool IsElementEnabled(uint32_t source) const override { return m_markedSources.Test(source); }

    ErrorCode ReinitializeAfterCopy(const CIRInstruction& original) override;
    bool AcceptsScalarSources() const override { return false; }
    bool HasTiedOperands() const override { return true; }
    bool IsDedicatedDestination(uint32_t destination) const override { return destination + 1 >= GetDestinationCount(); }
    uint32_t GetPayloadBaseRegister() const override { return LastDestination().Register(); }
    uint32_t GetFixedRegisterVersion() const override { return m_version; }
    void SetFixedRegisterVersion(uint32_t version) override { m_version = version; }

protected:
    /// The most that the length field of a descriptor holds.
    static constexpr uint32_t g_cMaxMessageLength = 15;

    using CIRMessageInstruction::CIRMessageInstruction;
    CIRUrbMessageInstruction(const CIRUrbMessageInstruction& other) : CIRMessageInstruction(other), m_version(other.m_version) {}

private:
    CBitVector m_markedSources;
    uint32_t m_version = 0;
};

} // namespace TARN
