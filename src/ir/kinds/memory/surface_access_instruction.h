// What the memory kinds of both paths know about the resource that they access.
#pragma once

#include "ir/kinds/memory/memory_opcodes.h"
#include "ir/message_instruction.h"

#include <tarn/il_register_type.h>

namespace TARN
{

struct SSurfaceAccess
{
    IL_REGISTER_TYPE resourceKind = {};
    uint32_t resourceIndex = 0;
    uint32_t rangeIndex = 0;
    SHADER_RESOURCE_RETURN_TYPE dataType = SHADER_RESOURCE_RETURN_TYPE::NONE;
    uint32_t channelMask = g_cAllChannels;
    uint32_t version = 0;
    uint32_t registerCount = 0;
    bool hasDynamicIndex = false;

    friend constexpr bool operator==(const SSurfaceAccess&, const SSurfaceAccess&) = default;
};

/// The sources are, in this order: address, data, the run-time surface index, the header. A setter leaves its field alone when
/// the value is one that the instruction can't have.
class CIRSurfaceAccessInstruction : public CIRMessageInstruction
{
public:
    const SMemoryOperation& Operation() const { return DescribeMemoryOpcode(Opcode()); }

    IL_REGISTER_TYPE GetResourceKind() const final { return m_access.resourceKind; }
    void SetResourceKind(IL_REGISTER_TYPE kind);
    uint32_t GetResourceIndex() const final { return m_access.resourceIndex; }
    /// Takes an index up to GetSurfaceIndexLimit, and returns that limit.
    uint32_t SetSurfaceIndex(uint32_t index);
    uint32_t GetSurfaceIndexLimit() const;
    uint32_t GetResourceRangeIndex() const final { return m_access.rangeIndex; }
    void SetResourceRangeIndex(uint32_t index) { m_access.rangeIndex = index; }
    /// The format of a typed view.
    SHADER_RESOURCE_RETURN_TYPE GetDataType() const { return m_access.dataType; }
    void SetDataType(SHADER_RESOURCE_RETURN_TYPE type);
    /// The channels read or written. A vec4 read follows the write mask of its destination instead.
    uint32_t GetChannelMask() const { return m_access.channelMask; }
    void SetChannelMask(uint32_t mask) { m_access.channelMask = mask; }
    uint32_t GetFixedRegisterVersion() const final { return m_access.version; }
    void SetFixedRegisterVersion(uint32_t version) final { m_access.version = version; }

    /// The registers of one 32-bit parameter of the payload.
    uint32_t GetOperandRegisterCount() const { return m_access.registerCount; }

    bool GetDynamicIndexFlag() const { return m_access.hasDynamicIndex; }
    /// Not every opcode has a source for the index, even when the flag is set.
    bool HasSurfaceIndexSource() const { return m_access.hasDynamicIndex && Operation().takesIndex; }
    bool HasIndirectDescriptor() const override { return m_access.hasDynamicIndex; }
    ErrorCode EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor, uint32_t bound) const final;

    /// Whether the creator asked for a header, which then describes the surface.
    bool HasHeaderSource() const final { return m_hasHeaderRequest; }
    /// Whether the last source is the header.
    virtual bool HeaderFromSource() const = 0;
    /// The last source in front of the header.
    uint32_t GetLastOperandSourceIndex() const { return GetSourceCount() - 1 - HeaderFromSource(); }

    bool SkipsBindingTable() const final { return m_skipsBindingTable; }
    void SetSkipsBindingTable(bool skips) final { m_skipsBindingTable = skips; }

    /// An atomic with a run-time index stays as it is, even when its result is unused.
    bool KeepsResult() const { return m_access.hasDynamicIndex; }
    /// Takes the resource, view and binding of another access of the same operand layout.
    void CopySurfaceAccess(const CIRSurfaceAccessInstruction& other)
    {
        m_access = other.m_access;
        m_skipsBindingTable = other.m_skipsBindingTable;
    }

protected:
    CIRSurfaceAccessInstruction(CObjectPool& pool, IR_KIND kind, IR_OPCODE opcode, uint32_t width, bool hasDynamicIndex,
                                bool hasHeaderRequest)
        : CIRMessageInstruction(pool, kind, width, opcode), m_access{.hasDynamicIndex = hasDynamicIndex},
          m_hasHeaderRequest(hasHeaderRequest)
    {
    }

    uint32_t CountChannels() const { return static_cast<uint32_t>(std::popcount(m_access.channelMask & g_cAllChannels)); }
    bool HasOwnOpcode() const { return Operation().action != MEMORY_ACTION::OTHER && Operation().kind == Kind(); }
    bool ReturnsData() const { return IsAnyOf(Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::VEC4_MEMORY_ACCESS); }

    SSurfaceAccess m_access;

private:
    bool m_hasHeaderRequest;
    bool m_skipsBindingTable = false;
};

} // namespace TARN
