// Texture accesses of the vec4 path, where a register holds one vector for each of two vertices.
//
//     sources:       coordinates | further parameters | resource index | sampler index | header
//     destinations:  response | payload
//
// The further parameters, in order:
//
//     VEC4_SAMPLE_LOD, VEC4_SAMPLE_PROJ_LOD                  level
//     VEC4_SAMPLE_CMP_LOD_ZERO, VEC4_GATHER4_CMP             reference
//     VEC4_SAMPLE_CMP_LOD, VEC4_SAMPLE_PROJ_CMP_LOD          reference, level
//     VEC4_SAMPLE_GRAD                                       derivatives along x, along y
//     VEC4_SAMPLE_GRAD_CMP                                   derivatives along x, along y, reference
//     VEC4_GATHER4_OFFSET                                    offsets
//     VEC4_GATHER4_OFFSET_CMP                                offsets, reference
//     VEC4_LOAD_TEXEL_MS                                     sample index, control word
//
// VEC4_SAMPLE_COUNT has no coordinates. The index sources exist on request.
#pragma once

#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/message_instruction.h"

#include <tarn/il_register_type.h>

namespace TARN
{

class CMessageLowering;
struct SVec4SamplerForm;

/// By itself it only holds operands, for VEC4_LOAD_TEXEL_MERGED, and can't be lowered.
class CIRVec4SamplerInstruction : public CIRMessageInstruction
{
public:
    CIRVec4SamplerInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRMessageInstruction(pool, IR_KIND::VEC4_SAMPLER, width, opcode)
    {
    }

    virtual ErrorCode Initialize(uint32_t registerCount);

    void SetResource(uint32_t index, uint32_t rangeIndex);
    uint32_t GetResourceIndex() const override { return m_attributes.resourceIndex; }
    uint32_t GetResourceRangeIndex() const override { return m_attributes.resourceRangeIndex; }
    /// The shader's sampler register, and the index that goes into the descriptor.
    void SetSampler(uint32_t samplerRegister, uint32_t index);
    uint32_t GetSamplerRegister() const { return m_attributes.samplerRegister; }
    uint32_t GetSamplerIndex() const { return m_attributes.samplerIndex; }

    SParameterModifiers GetCoordinateModifiers() const { return m_attributes.coordinateModifiers; }
    void SetCoordinateModifiers(SParameterModifiers modifiers) { m_attributes.coordinateModifiers = modifiers; }
    /// For the reference value and the offsets of a gather.
    SParameterModifiers GetReferenceModifiers() const { return m_attributes.referenceModifiers; }
    void SetReferenceModifiers(SParameterModifiers modifiers) { m_attributes.referenceModifiers = modifiers; }
    STexelOffsets GetTexelOffsets() const { return m_attributes.offsets; }
    void SetTexelOffsets(STexelOffsets offsets) { m_attributes.offsets = offsets; }
    uint32_t GetChannelMask() const { return m_attributes.channelMask; }
    void SetChannelMask(uint32_t mask) { m_attributes.channelMask = mask; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool IsSamplerMessage() const override { return true; }
    bool IsVec4Load() const override { return Opcode() == IR_OPCODE::VEC4_LOAD_TEXEL; }
    bool HasMessageHeader() const override { return true; }

private:
    struct SAttributes
    {
        SParameterModifiers coordinateModifiers;
        SParameterModifiers referenceModifiers;
        uint32_t resourceIndex = 0;
        uint32_t resourceRangeIndex = 0;
        uint32_t samplerRegister = 0;
        uint32_t samplerIndex = 0;
        STexelOffsets offsets;
        uint32_t channelMask = g_cAllChannels;

        friend constexpr bool operator==(const SAttributes&, const SAttributes&) = default;
    };

    SAttributes m_attributes;
};

/// The operands and the lowering, which all generations share.
class CIRVec4SamplerInstructionCommon : public CIRVec4SamplerInstruction
{
public:
    ErrorCode Initialize(uint32_t registerCount) override;

    bool HasDynamicResourceIndex() const { return m_hasResourceSource; }
    /// Never for a message that uses no sampler state.
    bool HasDynamicSamplerIndex() const { return m_hasSamplerSource; }
    uint32_t GetResourceSourceIndex() const { return GetSamplerSourceIndex() - m_hasResourceSource; }
    uint32_t GetSamplerSourceIndex() const { return GetHeaderSourceIndex() - m_hasSamplerSource; }
    uint32_t GetHeaderSourceIndex() const { return GetSourceCount() - 1; }

    /// Whether the header names the channel that a gather fetches, and which.
    bool GetChannelSelectFlag() const { return m_hasChannelSelect; }
    void SetChannelSelectFlag(bool isOn) { m_hasChannelSelect = isOn; }
    uint32_t GetChannelSelect() const { return m_channelSelect; }
    void SetChannelSelect(uint32_t channel) { m_channelSelect = channel & 3; }
    /// The binding is that of a view instead of a resource.
    bool UsesViewBinding() const { return m_usesViewBinding; }
    void SetUsesViewBinding(bool isView) { m_usesViewBinding = isView; }
    IL_REGISTER_TYPE GetResourceKind() const override;

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool AcceptsScalarSources() const override;
    bool IsDedicatedDestination(uint32_t destination) const override { return destination == PAYLOAD; }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool HasTiedOperands() const override { return true; }
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    uint32_t GetPayloadBaseRegister() const override { return Destination(PAYLOAD).Register(); }
    bool HasIndirectDescriptor() const override { return m_hasResourceSource || m_hasSamplerSource; }
    ErrorCode EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor, uint32_t bound) const override;

protected:
    CIRVec4SamplerInstructionCommon(CObjectPool& pool, IR_OPCODE opcode, uint32_t coordinateCount, bool isArray, uint32_t width,
                                    bool hasResourceSource, bool hasSamplerSource);

    /// The control word of the header. Its source is a copy of the thread's header, whose control dword holds what the
    /// thread was given (a hull thread's instance and barrier), so the word is always written.
    virtual SSamplerControl GetHeaderControl() const;
    /// The words that say where the samples of a texel lie.
    virtual uint32_t GetControlWordCount() const { return 1; }

private:
    static constexpr uint32_t PAYLOAD = 1; ///< the destination

    /// The coordinates that have derivatives.
    uint32_t GetDimensionCount() const { return m_coordinateCount - (m_isArray && m_coordinateCount != 0); }
    ErrorCode EmitParameters(const CMessageLowering& lower) const;

    const SVec4SamplerForm* m_form = nullptr;
    uint32_t m_coordinateCount;
    uint32_t m_payloadLength = 0; ///< without the header
    uint32_t m_channelSelect = 0;
    bool m_isArray;
    bool m_hasResourceSource;
    bool m_hasSamplerSource;
    bool m_usesViewBinding = false;
    bool m_hasChannelSelect = false;
};

/// Serves every generation before LoomD.
class CIRVec4SamplerInstructionLoomA : public CIRVec4SamplerInstructionCommon
{
public:
    CIRVec4SamplerInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t coordinateCount, bool isArray, uint32_t width,
                                   bool hasResourceSource, bool hasSamplerSource)
        : CIRVec4SamplerInstructionCommon(pool, opcode, coordinateCount, isArray, width, hasResourceSource, hasSamplerSource)
    {
    }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
};

/// Has to say in every header that the message is one of two vectors.
class CIRVec4SamplerInstructionLoomD : public CIRVec4SamplerInstructionLoomA
{
public:
    using CIRVec4SamplerInstructionLoomA::CIRVec4SamplerInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }

protected:
    SSamplerControl GetHeaderControl() const override;
    uint32_t GetControlWordCount() const override { return 2; }
};

/// `coordinateCount` includes the array index.
ErrorCode CreateVec4SamplerInstruction(CRefPtr<CIRVec4SamplerInstructionCommon>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t coordinateCount, bool isArray, uint32_t width,
                                       uint32_t registerCount, bool hasResourceSource, bool hasSamplerSource);

/// Whether any generation turns a VEC4_LOAD_TEXEL_MERGED into machine code. None does: the generic class has no lowering,
/// and the generation classes refuse the opcode.
constexpr bool g_cLowersMergedTexelLoads = false;

/// VEC4_LOAD_TEXEL_MERGED: an address, a second register and four offsets give four results of `registerCount` registers.
ErrorCode CreateMergedTexelLoadInstruction(CRefPtr<CIRVec4SamplerInstruction>& made, CObjectPool& pool,
                                           const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount);

} // namespace TARN
