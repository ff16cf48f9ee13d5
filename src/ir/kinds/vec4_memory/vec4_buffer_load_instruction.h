// The vec4 load from a raw or structured read-only resource that LoomA's translator uses. The sources are the address, the byte
// offset of a structured load, and the run-time surface index; destination 0 is the result and destination 1 the payload.
#pragma once

#include "ir/message_instruction.h"

namespace TARN
{

class CIRVec4BufferLoadInstruction final : public CIRMessageInstruction
{
public:
    CIRVec4BufferLoadInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool hasSurfaceSource)
        : CIRMessageInstruction(pool, IR_KIND::VEC4_BUFFER_LOAD, width, opcode), m_hasSurfaceSource(hasSurfaceSource)
    {
    }

    ErrorCode Initialize(uint32_t registerCount);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    uint32_t GetResourceIndex() const override { return m_resourceIndex; }
    void SetSurfaceIndex(uint32_t index) { m_resourceIndex = index; }
    uint32_t GetResourceRangeIndex() const override { return m_rangeIndex; }
    void SetResourceRangeIndex(uint32_t index) { m_rangeIndex = index; }

    bool HasIndirectDescriptor() const override { return m_hasSurfaceSource; }
    uint32_t GetSurfaceSourceIndex() const { return GetSourceCount() - 1; }
    ErrorCode EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor, uint32_t bound) const override;

    bool IsDedicatedDestination(uint32_t destination) const override { return destination == 1; }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    uint32_t GetPayloadBaseRegister() const override { return Destination(1).Register(); }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

private:
    /// 0 for an opcode of another kind.
    uint32_t GetAddressCount() const;

    uint32_t m_resourceIndex = 0;
    uint32_t m_rangeIndex = 0;
    bool m_hasSurfaceSource;
};

ErrorCode CreateVec4BufferLoadInstruction(CRefPtr<CIRVec4BufferLoadInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                          uint32_t width, uint32_t registerCount, bool hasSurfaceSource);

} // namespace TARN
