// The base of the kinds that lower to a send. Destination 0 receives the response; the last destination, or the last two of
// a split payload, are the registers that the lowering fills and sends.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CShader;
struct SRegisterReference;

/// The binding-table index of memory that is addressed without a table entry, before LoomC and from it on.
inline constexpr uint32_t g_cStatelessBindingIndex = 0xFF;
inline constexpr uint32_t g_cStatelessBindingIndexLoomC = 0xFD;

/// The register number of a binding record that names no binding.
inline constexpr uint32_t g_cNoBindingRecord = 0xFFFFFFFF;

/// What GetPayloadPartRegister answers for a part that the message doesn't have.
inline constexpr uint32_t g_cNoPayloadRegister = 0x400;

/// Where a message finds the address of its surface. The default says "nowhere".
struct SRegisterLocator
{
    enum class KIND : uint32_t
    {
        UNSET = 1,
        REGISTER = 3,
    };

    KIND kind = KIND::UNSET;
    uint32_t number = 0xBAADF00D;
    uint32_t element = 0xDEADBEEF;

    friend constexpr bool operator==(const SRegisterLocator&, const SRegisterLocator&) = default;
};

struct SResolvedBinding
{
    uint32_t index = 0; ///< in the binding table
    uint32_t bound = 0; ///< the most that may be added to it at run time
};

class CIRMessageInstruction : public CIRInstruction
{
public:
    using CIRInstruction::AsMessage;
    CIRMessageInstruction* AsMessage() final { return this; }
    bool IsMessage() const override { return true; }
    bool IsSamplerOrRenderTarget() const override;

    // ---- The payload

    /// The registers of the message payload that the instruction builds in its last destination; 0 without one.
    uint32_t MessageLength() const { return m_messageLength; }
    void SetMessageLength(uint32_t length) { m_messageLength = static_cast<uint8_t>(length); }
    /// How many of `total` payload registers lie in part 0 or part 1.
    virtual uint32_t GetPayloadLength(uint32_t part, uint32_t total) const;
    /// The register at an offset that runs through both parts.
    virtual uint32_t GetPayloadRegister(uint32_t offset) const;
    /// False only when allocation has put each of these payload registers on the source that feeds it.
    virtual bool PayloadNeedsCopy(uint32_t first, uint32_t count) const;
    /// The index of the destination that holds part 0.
    uint32_t GetPayloadDestinationIndex() const { return GetDestinationCount() - (UsesSplitPayload() ? 2 : 1); }

    /// Whether the header, or the surface address in it, comes from a source.
    virtual bool HasHeaderSource() const { return false; }
    /// The index of that source.
    virtual uint32_t GetMessageSourceIndex() const { return 0; }
    /// The payload element that holds the address of the surface.
    virtual ErrorCode GetMessageSourceRegister(const CDefUseChains& chains, SRegisterLocator& locator) const;

    // ---- The descriptor

    /// The binding-table index is only known at run time, so the send reads its descriptor from the address register.
    virtual bool HasIndirectDescriptor() const { return false; }
    /// Loads that register with the descriptor plus the index, which is clamped to `bound`.
    virtual ErrorCode EmitDescriptorAddressSetup(CNativeKernel&, uint32_t /*descriptor*/, uint32_t /*bound*/) const
    {
        return TARN_FAIL("no descriptor address set-up on this generation");
    }

    /// Neighbouring sends with the same non-zero tag are issued as a group.
    virtual uint32_t GetGroupTag() const { return 0; }
    /// Sets that tag.
    virtual void SetGroupTag(uint32_t) {}
    /// Sets the control bit that GetSendControlFlag answers.
    virtual void SetSendControlFlag(bool) {}
    /// Never issued in a group, whatever its tag.
    virtual bool IsGroupExcluded() const { return false; }

    // ---- The binding

    /// Where a declaration is a range of registers: the one accessed. GetResourceIndex names the declaration.
    virtual uint32_t GetResourceRangeIndex() const { return 0; }
    /// The binding of a typed access.
    virtual ErrorCode ResolveMessageBinding(const CNativeKernel& kernel, SResolvedBinding& binding) const;
    /// Leaves `binding` alone on failure. With `dropsViewBound` a view gets a bound of 0.
    ErrorCode ResolveBindingTableIndex(const CNativeKernel& kernel, IL_REGISTER_TYPE resourceKind, SResolvedBinding& binding,
                                       bool dropsViewBound = false) const;
    /// The bound of a constant buffer or view, counted from the entry that `binding` names instead of the first one.
    uint32_t GetResourceSurfaceOffset(const CNativeKernel& kernel, SResolvedBinding binding) const;
    /// The shader register that the instruction accesses.
    ErrorCode BuildBindingRequest(const CShader& shader, IL_REGISTER_TYPE resourceKind, SRegisterReference& request) const;
    /// The lowest and highest shader register that it may access.
    ErrorCode GetBindingRange(const CShader& shader, IL_REGISTER_TYPE resourceKind, SRegisterReference& low,
                              SRegisterReference& high) const;
    /// The shader register that the instruction accesses, as the translator maps it to its binding; without a shader object
    /// the declaration's own number. A record whose number is g_cNoBindingRecord has no binding.
    ErrorCode GetBindingRecord(const CShader* shader, IL_REGISTER_TYPE resourceKind, SRegisterReference& record) const;
    /// For the kinds that UsesBindingRecordPair names: the highest register of the range that may be accessed, and the lowest.
    ErrorCode GetBindingRecordPair(const CShader* shader, IL_REGISTER_TYPE resourceKind, SRegisterReference& second,
                                   SRegisterReference& first) const;
    /// The message reaches its memory without a binding-table entry.
    virtual bool SkipsBindingTable() const { return false; }
    virtual void SetSkipsBindingTable(bool) {}

protected:
    using CIRInstruction::CIRInstruction;

private:
    uint8_t m_messageLength = 0;
};

} // namespace TARN
