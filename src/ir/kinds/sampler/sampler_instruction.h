// Texture accesses of the SIMD path.
//
//     sources:       parameters | surface index | sampler index | header
//     destinations:  response | payload | scratch
//
// The index sources exist on request, and the scratch destination for the filter functions that unpack their result. The
// lowering goes through the payload's parameters and fills each slot from the source that carries the same one, or with zero.
#pragma once

#include "ir/kinds/sampler/sampler_forms.h"
#include "ir/message_instruction.h"

#include <tarn/il_register_type.h>
#include <tarn/shader_type.h>

namespace TARN
{

class CMessageLowering;

/// What is fixed when a sampler instruction is created.
struct SSamplerRequest
{
    IR_OPCODE opcode = IR_OPCODE::NONE;
    uint32_t coordinateCount = 0; ///< the array index included
    bool hasLodParameter = false; ///< a last parameter gives the lowest level of detail
    bool isArray = false;         ///< the last coordinate is an array index, which has no derivatives
    uint32_t width = 8;
    uint32_t registerCount = 1; ///< of one parameter, or one channel of the response
    bool hasSurfaceSource = false;
    bool hasSamplerSource = false; ///< its value is already shifted to the descriptor's sampler field
    STexelOffsets offsets = {};
    uint8_t requestFlags = g_cAllChannels; ///< the creator's write mask; the channel mask starts full regardless
    std::optional<SHADER_TYPE> shaderStage = {};
    bool hasGatherComponent = false;
    uint32_t gatherComponent = 0;
    bool returnsStatus = false; ///< LoomD: a status register follows the response
    bool returnsStatusOnly = false;
};

class CIRSamplerInstruction : public CIRMessageInstruction
{
public:
    virtual ErrorCode Initialize(uint32_t registerCount) = 0;

    // ---- The request

    const SSamplerRequest& Request() const { return m_request; }
    bool HasSurfaceSource() const { return m_request.hasSurfaceSource; }
    bool HasSamplerSource() const { return m_request.hasSamplerSource; }
    bool HasGatherComponent() const { return m_request.hasGatherComponent; }
    uint32_t GetGatherComponent() const { return m_request.gatherComponent; }
    bool HasLodParameter() const { return m_request.hasLodParameter; }
    void SetHasLodParameter(bool hasIt) { m_request.hasLodParameter = hasIt; }

    // ---- Resource and sampler

    /// For the loads of a render target, `rangeIndex` is its number.
    void SetResource(uint32_t index, uint32_t rangeIndex);
    uint32_t GetResourceIndex() const override { return m_resourceIndex; }
    uint32_t GetResourceRangeIndex() const override { return m_resourceRangeIndex; }
    /// Ignores a register file that can't be sampled.
    void SetResourceKind(IL_REGISTER_TYPE kind);
    IL_REGISTER_TYPE GetResourceKind() const override { return m_resourceKind; }
    /// The binding is that of a view instead of a resource.
    void SetUseAlternateResource(bool isView) { m_useAlternateResource = isView; }
    bool GetUseAlternateResource() const { return m_useAlternateResource; }
    /// The shader's sampler register, and the index that goes into the descriptor.
    void SetSampler(uint32_t samplerRegister, uint32_t index);
    uint32_t GetSamplerRegister() const { return m_samplerRegister; }
    uint32_t GetSamplerIndex() const { return m_samplerIndex; }
    uint32_t GetFixedRegisterVersion() const override { return m_resourceVersion; }
    void SetFixedRegisterVersion(uint32_t version) override { m_resourceVersion = version; }
    /// The 22-bit selection of a filter function; LoomC and later.
    virtual void SetFunctionSelection(uint32_t) {}

    // ---- Parameters

    /// For every parameter but the reference value.
    SParameterModifiers GetCoordinateModifiers() const { return m_coordinateModifiers; }
    void SetCoordinateModifiers(SParameterModifiers modifiers) { m_coordinateModifiers = modifiers; }
    SParameterModifiers GetReferenceModifiers() const { return m_referenceModifiers; }
    void SetReferenceModifiers(SParameterModifiers modifiers) { m_referenceModifiers = modifiers; }

    SAMPLER_PARAMETER GetSourceParameter(uint32_t source) const { return m_layout.sources[source]; }
    void SetSourceParameter(uint32_t source, SAMPLER_PARAMETER parameter) { m_layout.sources[source] = parameter; }
    SAMPLER_PARAMETER GetPayloadParameter(uint32_t slot) const { return m_layout.payload[slot]; }
    void SetPayloadParameter(uint32_t slot, SAMPLER_PARAMETER parameter) { m_layout.payload[slot] = parameter; }

    uint32_t GetParameterSourceCount() const { return m_layout.sourceCount; }
    uint32_t GetSurfaceSourceIndex() const { return m_layout.sourceCount; }
    uint32_t GetSamplerSourceIndex() const { return GetSurfaceSourceIndex() + HasSurfaceSource(); }
    uint32_t GetHeaderSourceIndex() const { return GetSamplerSourceIndex() + HasSamplerSource(); }
    /// The explicit level of a texel load or a sample; 0 for the forms without one.
    uint32_t GetLodSourceIndex() const;
    /// The last slot that has to be sent, since the sampler takes missing parameters as zero; `count` - 1 if all are zero.
    uint32_t GetLastPayloadIndex(uint32_t count) const;
    /// The registers that are sent after the header.
    uint32_t GetParameterLength() const;

    // ---- Header and response

    bool HasMessageHeader() const override { return m_hasHeader; }
    /// Every message starts out with a header; one that doesn't need it may lose it.
    void SetHasHeader(bool hasHeader) { m_hasHeader = hasHeader; }
    bool HadHeaderAtInit() const { return m_hadHeaderAtInit; }
    void SetForceHeader(bool isForced) { m_forceHeader = isForced; }
    virtual bool NeedsMessageHeader() const;

    uint32_t GetChannelMask() const { return m_channelMask; }
    void SetChannelMask(uint32_t mask) { m_channelMask = static_cast<uint8_t>(mask & g_cAllChannels); }
    /// Whether it takes a header to ask for just these channels.
    virtual bool HasPartialChannelMask(uint32_t mask) const { return mask != g_cAllChannels; }
    /// The response is not laid out by channel, so none can be left out.
    bool IsTrimExcluded() const;
    /// Whether a response of one register run per channel leaves out the channels that the mask disables, so that the
    /// response may shrink with the mask.
    bool DropsDisabledChannels(const SHardwareWorkarounds& workarounds) const
    {
        return (Destination(0).IsPacked() || GetMessageWidth() == Width()) && SkipsDisabledChannels(workarounds);
    }
    /// A response register that follows the channels: the discard mask, or the status.
    bool HasExtraResponseRegister() const { return Opcode() == IR_OPCODE::SAMPLE_EXTRA_RESPONSE || ReturnsStatusRegister(); }
    uint32_t GetRegistersPerChannel() const { return Destination(0).IsPacked() ? 1 : Width() / 8; }
    virtual bool IsStatusRegister(uint32_t /*group*/, uint32_t /*offset*/) const { return false; }

    /// From LoomC on the sampler can pass its result straight to the render target, and end the thread with that.
    virtual void SetNoResponse(bool) {}
    virtual bool GetNoResponse() const { return false; }
    virtual void SetDescriptorHighFlag(bool /*endsThread*/) {}

    // ---- As any instruction

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    bool HasSideEffects() const override { return false; }
    bool IsPlainInstructionFor(bool allowsFlagDestination) const override;
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool IsHoistCandidate() const override { return !EndsThread(); }
    bool IsWidenable() const override;
    bool AcceptsScalarSources() const override { return false; }
    bool UsesImplicitDerivatives() const override;
    bool IsSamplerMessage() const override { return true; }

    void SetPredicated(bool isOn) override { StorePredicated(isOn); }
    bool IsPredicateInverted() const override { return m_isPredicateInverted; }
    void SetPredicateInverted(bool isOn) override { m_isPredicateInverted = isOn; }

    bool IsDedicatedDestination(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool HasTiedOperands() const override { return !IsNoMask(); }
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    uint32_t GetPayloadPartRegister(uint32_t part) const override;
    uint32_t GetPayloadBaseRegister() const override;

    bool HasIndirectDescriptor() const override { return HasSurfaceSource() || HasSamplerSource(); }
    ErrorCode EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor, uint32_t bound) const override;
    uint32_t GetGroupTag() const override { return m_groupTag; }
    void SetGroupTag(uint32_t tag) override { m_groupTag = tag; }
    bool GetSendControlFlag() const override { return m_sendControlFlag; }
    void SetSendControlFlag(bool isOn) override { m_sendControlFlag = isOn; }

protected:
    static constexpr uint32_t PAYLOAD = 1; ///< the destination

    /// The workarounds have to outlive the instruction.
    CIRSamplerInstruction(CObjectPool& pool, const SHardwareWorkarounds& workarounds, const SSamplerRequest& request);

    /// Takes the parameters of `form`, which may be null.
    void SetForm(const SSamplerForm* form);
    /// For a message whose lowering places the sources by itself.
    void SetOpaqueLayout(uint32_t sourceCount, uint32_t slotCount);
    /// Lays out the operands for the parameters set before.
    ErrorCode InitMessageOperands(uint32_t registerCount, uint32_t channels, uint32_t scratchRegisters = 0);
    uint32_t GetPayloadCapacity(uint32_t registerCount) const { return m_layout.slotCount * registerCount + m_hasHeader; }
    virtual void SetStatusRegisterIndex(uint32_t) {}

    /// Whether the response leaves out the disabled channels, given the header that the mask needs.
    virtual bool SkipsDisabledChannels(const SHardwareWorkarounds& workarounds) const = 0;
    /// What remains of a full response of `length` registers.
    virtual uint32_t AdjustResponseLength(const CNativeKernel& kernel, uint32_t length) const = 0;
    /// `length`, less the channels that the mask leaves out.
    uint32_t WithoutDisabledChannels(uint32_t length) const;
    virtual uint32_t GetHeaderOffsetsWord(const CNativeKernel& kernel) const = 0;
    /// The offsets, the disabled channels and the gather component.
    SSamplerControl GetHeaderControl() const;
    ErrorCode ResolveSurface(const CNativeKernel& kernel, SResolvedBinding& binding) const;

private:
    std::optional<uint32_t> FindParameterSource(SAMPLER_PARAMETER parameter) const;
    SParameterModifiers GetModifiers(SAMPLER_PARAMETER parameter) const;
    uint32_t GetMessageWidth() const;
    bool HasHalfPayload() const;
    uint32_t GetRegistersPerSlot() const;
    uint32_t GetSentSlotCount() const;

    ErrorCode EmitSampleMessage(CMessageLowering& lower) const;
    ErrorCode EmitParameter(CMessageLowering& lower, SAMPLER_PARAMETER parameter) const;
    ErrorCode EmitResourceSizeQuery(CMessageLowering& lower) const;

    const SHardwareWorkarounds* m_workarounds;
    SSamplerRequest m_request;
    const SSamplerForm* m_form = nullptr; ///< null when the opcode or the coordinate count has none
    SSamplerLayout m_layout;
    SParameterModifiers m_coordinateModifiers;
    SParameterModifiers m_referenceModifiers;
    IL_REGISTER_TYPE m_resourceKind = IL_REGISTER_TYPE::NONE;
    uint32_t m_resourceIndex = 0;
    uint32_t m_resourceRangeIndex = 0;
    uint32_t m_resourceVersion = 0;
    uint32_t m_samplerRegister = 0;
    uint32_t m_samplerIndex = 0;
    uint32_t m_groupTag = 0;
    uint8_t m_channelMask = g_cAllChannels;
    bool m_hasHeader = true;
    bool m_hadHeaderAtInit = false;
    bool m_forceHeader = false;
    bool m_useAlternateResource = false;
    bool m_isPredicateInverted = false;
    bool m_sendControlFlag = false;
};

/// Status 2 for the newest core. A request that the generation has no message for still gets operands, and fails when it is
/// lowered.
ErrorCode CreateSamplerInstruction(CRefPtr<CIRSamplerInstruction>& made, CObjectPool& pool,
                                   const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                   const SSamplerRequest& request);

} // namespace TARN
