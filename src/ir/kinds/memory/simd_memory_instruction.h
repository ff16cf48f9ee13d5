// What the SIMD memory accesses and memory writes share. The payload is the last destination: the header if there is one, then
// the address, then the data.
#pragma once

#include "ir/kinds/memory/surface_access_instruction.h"

#include <tarn/shader_type.h>

namespace TARN
{

class CMessageLowering;
class CNativeEmitter;
class CNativeOperand;

struct SSendTarget;

/// The instructions that let one lane perform an atomic add for the whole thread. They go in front of the atomic in the order
/// of the members, except for `recombine`, which follows it. Any may be null; without `prefixSum` nothing was rewritten.
struct SSingleChannelRewrite
{
    // Pixel shaders only
    CIRInstructionRef firstLane;
    CIRInstructionRef addresses[3]; ///< read each address operand in that lane
    CIRInstructionRef laneIds;

    CIRInstructionRef prefixSum;
    CIRInstructionRef recombine; ///< gives each lane the value that an atomic of its own would have returned

    SIROperand originalData;
};

class CIRSimdMemoryInstruction : public CIRSurfaceAccessInstruction
{
public:
    SHADER_TYPE GetShaderStage() const { return m_stage; }
    /// The message waits for earlier threads that cover the same pixels.
    bool GetAlternateSendFlag() const { return m_usesAlternateSend; }
    void SetAlternateSendFlag(bool isOn) { m_usesAlternateSend = isOn; }
    bool IsSingleChannel() const { return m_isSingleChannel; }
    void SetSingleChannelFlag(bool isOn) { m_isSingleChannel = isOn; }

    /// The address is 64 bits wide, and takes twice the registers.
    bool HasWideAddress() const { return Operation().IsWide(); }
    /// Such a message has no header, so a pixel shader gives it the live pixels as its flag source.
    bool HasPredicatedSend() const { return HasWideAddress() && IsPixelStage() && !Operation().IsLoad(); }
    /// The immediate source that holds the element size of a scaled access.
    uint32_t GetStrideSourceIndex() const { return Operation().IsScaled() ? GetLastOperandSourceIndex() : 0; }
    /// The lanes that the first register of destination 0 covers; accesses over other lanes never merge with this one.
    LANE_GROUP GetAccessLanes() const { return GetExecutionGroupCode(0, 0); }
    /// Never merged with another access: a run-time index can take two of one binding-table entry to different surfaces.
    bool IsExcludedFromMerging() const { return GetDynamicIndexFlag(); }

    bool HasMessageHeader() const override;
    bool HeaderFromSource() const override { return HasMessageHeader() && (IsPixelStage() || HasHeaderSource()); }
    uint32_t GetPayloadPartRegister(uint32_t part) const override;
    uint32_t GetPayloadBaseRegister() const final { return GetPayloadPartRegister(0); }
    bool HasTiedOperands() const final { return !m_isSingleChannel; }
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const final;
    bool IsHoistable() const final { return !Operation().IsAtomic() && CIRInstruction::IsHoistable(); }
    ErrorCode AdaptToExecutionWidth(uint32_t width) final;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) final;

    // ---- One atomic for the whole thread

    /// The data source of an atomic add, which is also the number of its address sources; 0 for anything else.
    virtual uint32_t GetAtomicDataIndex() const;
    /// Succeeds without building anything when the opcode has no such form. A failure leaves the atomic as it was.
    ErrorCode PrepareSingleChannelAtomic(const PLATFORM_STR& platform, CRegisterNumbering& numbering,
                                         SSingleChannelRewrite& rewrite);
    /// Restores the data and the result; the addresses stay rewritten.
    void UndoSingleChannelAtomic(const SSingleChannelRewrite& rewrite);

    // ---- What the generations do differently

    /// The control of a typed read or write.
    virtual uint32_t GetMessageControl(uint32_t channelMask) const;
    /// The unit that takes writes and atomics.
    virtual SHARED_FUNCTION GetMessageTarget() const;
    /// The port that their descriptors name.
    virtual DATA_PORT GetAtomicExtraWord() const { return DATA_PORT::NONE; }

protected:
    /// In sources, and in 32-bit parameters.
    struct SMessageLayout
    {
        uint32_t addressSources = 0;
        uint32_t dataSources = 0;
        uint32_t payloadParameters = 0;
        uint32_t responseParameters = 0;
    };

    CIRSimdMemoryInstruction(CObjectPool& pool, IR_KIND kind, IR_OPCODE opcode, uint32_t width, bool hasDynamicIndex,
                             SHADER_TYPE stage, bool hasHeaderRequest)
        : CIRSurfaceAccessInstruction(pool, kind, opcode, width, hasDynamicIndex, hasHeaderRequest), m_stage(stage)
    {
    }

    bool IsPixelStage() const { return m_stage == SHADER_TYPE::PIXEL; }
    bool IsOddChannelGroup() const { return IsAnyOf(ChannelGroup(), 1u, 3u); }
    /// The lanes belong to the upper byte of the pixel mask.
    bool UsesUpperPixelMask() const { return IsPixelStage() && IsOddChannelGroup(); }
    /// From LoomB on a typed message names either half of the mask.
    uint32_t GetMessageControlLoomB(uint32_t channelMask) const;

    /// The layout that follows from the opcode, with `storedChannels` data sources if it is a store.
    SMessageLayout GetMessageLayout(uint32_t storedChannels = 0) const;
    ErrorCode LayOutOperands(uint32_t registerCount, const SMessageLayout& layout);
    virtual bool AcceptsKnownValue(uint32_t source) const = 0;
    virtual bool HasSingleChannelForm() const;

    // ---- Lowering

    /// Fills the header with nothing but the lanes that take part.
    ErrorCode EmitHeaderLanes(const CMessageLowering& lower, uint32_t lanes) const;
    /// Starts the payload with the header source if `isCopied`, else with a header that enables all `width` lanes.
    ErrorCode AppendHeader(CMessageLowering& lower, bool isCopied, uint32_t width = 8) const;
    ErrorCode AppendSources(CMessageLowering& lower, const CNativeEmitter& lanes, uint32_t first, uint32_t count,
                            NATIVE_TYPE type = NATIVE_TYPE::UD) const;
    ErrorCode AppendAddress(CMessageLowering& lower, const CNativeEmitter& lanes) const;
    ErrorCode AppendAtomicData(CMessageLowering& lower, const CNativeEmitter& lanes, uint32_t count) const;

    /// Adds the stride and the offset of a scaled access to the control and to the send; nothing for other opcodes.
    ErrorCode AddScaling(uint32_t& control, CNativeEmitter& send) const;
    /// Starts an untyped message of eight or sixteen lanes: gives its control for the channel mask and makes `send`, the
    /// message's lanes, follow the alternate flag, both with the scaling of a scaled access.
    ErrorCode PrepareUntypedSend(const CMessageLowering& lower, uint32_t& control, CNativeEmitter& send) const;
    /// The send of an atomic over `lanes`, or of one lane for a single-channel atomic, following the alternate flag.
    CNativeEmitter GetAtomicSend(const CMessageLowering& lower, const CNativeEmitter& lanes) const;
    /// The binding, with the bound of a run-time index counted from the entry that the instruction names.
    ErrorCode ResolveIndexedBinding(const CNativeKernel& kernel, SResolvedBinding& binding) const;
    /// The same for untyped writes and atomics, which reach only views and shared memory.
    ErrorCode ResolveWritableBinding(const CNativeKernel& kernel, SResolvedBinding& binding) const;
    /// Both give the descriptor operand for the payload filled so far, after adding the run-time index if there is one.
    ErrorCode PrepareReadDescriptor(const CMessageLowering& lower, DATA_PORT port, DATA_PORT_READ message, uint32_t control,
                                    uint32_t responseLength, SResolvedBinding binding, CNativeOperand& operand) const;
    ErrorCode PrepareWriteDescriptor(const CMessageLowering& lower, DATA_PORT_WRITE message, uint32_t control,
                                     uint32_t responseLength, SResolvedBinding binding, CNativeOperand& operand) const;
    ErrorCode Send(const CMessageLowering& lower, const CNativeEmitter& emit, SSendTarget target, const CNativeOperand& response,
                   const CNativeOperand& descriptor) const;
    /// The type of the response and the payload of a send of `width` lanes.
    NATIVE_TYPE GetSendType(uint32_t width) const;
    /// The lanes of a message with a 64-bit address, predicate included.
    CNativeEmitter GetWideSendLanes(const CMessageLowering& lower) const;

private:
    ErrorCode PrepareDescriptor(CNativeKernel& kernel, SMessageDescriptor descriptor, uint32_t bound,
                                CNativeOperand& operand) const;

    SHADER_TYPE m_stage;
    bool m_isSingleChannel = false;
    bool m_usesAlternateSend = false;
};

} // namespace TARN
