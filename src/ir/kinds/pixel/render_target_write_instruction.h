// Sends a pixel shader's results to a render target.
//
//     sources:  source alpha | sample mask | colour | depth | stencil | two header registers | sample index (LoomD)
//     flag:     the live pixels, in a shader that may discard
//
// The opcode says which of the data sources exist. The one destination is the payload, which has the header in front.
// Without a header the live pixels predicate the write. With one the render target takes its pixels from the header's pixel
// mask, so they go there instead: a predicate would leave the discarded pixels in the copy of the payload's mask.
#pragma once

#include "ir/kinds/pixel/render_target_write_forms.h"
#include "ir/message_instruction.h"

#include <tarn/shader_enums.h>

namespace TARN
{

class CMessageLowering;

class CIRRenderTargetWriteInstruction : public CIRMessageInstruction
{
public:
    /// `registerCount` is the size of one component.
    ErrorCode Initialize(uint32_t registerCount);

    // ---- What the opcode carries

    SRenderTargetWriteContents Contents() const { return *GetRenderTargetWriteContents(Opcode()); }
    bool HasSourceAlpha() const { return Contents().hasSourceAlpha; }
    bool HasSampleMask() const override { return Contents().hasSampleMask; }
    bool HasColor() const { return Contents().hasColor; }
    bool IsReplicatedColor() const { return Contents().IsReplicated(); }
    bool HasSecondColor() const { return Contents().IsDualSource(); }
    bool HasSourceDepth() const { return Contents().hasDepth; }
    bool HasStencil() const { return Contents().hasStencil; }
    /// 4 for a write of nothing but one colour, else 0.
    uint32_t GetPayloadSourceCount() const;
    /// The first of the two header sources.
    uint32_t GetHeaderSourceIndex() const { return Contents().SourceCount(); }
    /// Whether the colour has 16 bits a component.
    bool IsSourceSelectorOne() const;

    // ---- Settings

    uint32_t GetRenderTargetIndex() const { return m_renderTargetIndex; }
    void SetRenderTargetIndex(uint32_t index) { m_renderTargetIndex = index; }
    /// The message goes to the null target instead.
    void SetDedicatedEntry() { m_usesDedicatedEntry = true; }
    bool UsesDedicatedEntry() const { return m_usesDedicatedEntry; }
    bool IsLastRenderTarget() const { return m_isLastRenderTarget; }
    void SetLastRenderTarget() { m_isLastRenderTarget = true; }
    bool EndsThread() const override { return m_endsThread; }
    void SetEndOfThread() { m_endsThread = true; }
    /// The pixels are the second sixteen of the thread.
    void SetUpperSlotGroup() { m_isUpperSlotGroup = true; }
    bool IsUpperSlotGroup() const { return m_isUpperSlotGroup; }
    /// The write of the branch that is taken when every pixel has been discarded.
    bool IsEarlyOut() const { return m_isEarlyOut; }
    void SetEarlyOut(bool isEarlyOut) { m_isEarlyOut = isEarlyOut; }
    void SetColorClamp(bool clamps) { m_clampsColor = clamps; }
    bool ClampsColor() const { return m_clampsColor; }
    void SetDepthClamp(bool clamps) { m_clampsDepth = clamps; }

    /// The phase that the write ends. In the sample phase the extra source goes into the header and names the sample.
    virtual void SetWriteMode(TARN_SHADING_RATE) {}
    virtual TARN_SHADING_RATE GetWriteMode() const { return TARN_SHADING_RATE::DEFAULT; }
    virtual uint32_t GetExtraSourceCount() const { return 0; }
    /// A count that each generation fixes: 6 before LoomD, 1 from LoomD on. No pass reads it yet.
    virtual uint32_t QueryPerGenerationCount() const { return 6; }
    uint32_t GetExtraSourceIndex() const { return GetExtraSourceCount() != 0 ? GetSourceCount() - 1 : 0; }
    bool UsesExtraSource() const { return GetWriteMode() == TARN_SHADING_RATE::SAMPLE; }
    uint32_t GetMessageControl() const;

    // ---- As any instruction

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    /// Eight lanes become sixteen, and the low half of a dual-source write the high one.
    ErrorCode AdaptToExecutionWidth(uint32_t width) override;
    bool IsWidenable() const override;
    bool HasSideEffects() const override { return true; }
    bool AcceptsScalarSources() const override { return false; }

    bool IsPredicated() const override { return m_takesLivePixels && !m_hasHeader; }
    bool IsPredicateInverted() const override { return m_isPredicateInverted; }
    void SetPredicateInverted(bool isOn) override { m_isPredicateInverted = isOn; }

    bool IsDedicatedDestination(uint32_t) const override { return true; }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool HasTiedOperands() const override { return !IsNoMask() && GetSourceCount() != 0; }
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;

    bool HasMessageHeader() const override { return m_hasHeader; }
    /// The flag source is the header's pixel mask, not a predicate.
    bool MasksHeaderPixels() const { return m_takesLivePixels && m_hasHeader; }
    uint32_t GetPayloadPartRegister(uint32_t part) const override;
    uint32_t GetPayloadBaseRegister() const override { return GetDestinationCount() != 0 ? Destination(0).Register() : 0; }
    uint32_t GetGroupTag() const override { return m_groupTag; }
    void SetGroupTag(uint32_t tag) override { m_groupTag = tag; }
    bool GetSendControlFlag() const override { return m_sendControlFlag; }
    void SetSendControlFlag(bool isOn) override { m_sendControlFlag = isOn; }

protected:
    /// `takesLivePixels`: the write has a flag source, the pixels still alive.
    CIRRenderTargetWriteInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t renderTargetIndex,
                                    bool takesLivePixels, bool hasHeader);

private:
    static constexpr uint32_t HEADER_REGISTERS = 2;

    enum class ITEM : uint8_t
    {
        SOURCE_ALPHA,
        SAMPLE_MASK,
        COLOR,
        DEPTH,
        STENCIL,
    };

    /// Where a data source goes.
    struct SPlacement
    {
        ITEM item;
        uint32_t offset;
        uint32_t registerCount;
        bool isUpperHalf; ///< of a register that the two 16-bit colours share
    };

    struct SPayloadLayout
    {
        static constexpr uint32_t MAX_SOURCES = 11;

        SPlacement sources[MAX_SOURCES];
        uint32_t sourceCount;
        uint32_t length; ///< the header included
    };

    SPayloadLayout LayOutPayload() const;
    /// The channel group of the moves, `width` lanes wide, that fill the payload.
    uint32_t GetItemChannelGroup(uint32_t width) const;
    /// Whether the payload holds the source's registers as they are.
    bool IsPlainCopyOf(uint32_t source, const SPlacement& placement) const;

    ErrorCode EmitItem(const CMessageLowering& lower, uint32_t source, const SPlacement& placement) const;
    ErrorCode EmitReplicatedColor(const CMessageLowering& lower, uint32_t source, uint32_t offset) const;
    ErrorCode EmitHeader(const CMessageLowering& lower) const;
    ErrorCode EmitSend(const CMessageLowering& lower, uint32_t length) const;

    uint32_t m_renderTargetIndex;
    uint32_t m_groupTag = 0;
    bool m_hasHeader;
    bool m_takesLivePixels;
    bool m_isPredicateInverted = false;
    bool m_usesDedicatedEntry = false;
    bool m_isLastRenderTarget = false;
    bool m_endsThread = false;
    bool m_isEarlyOut = false;
    bool m_clampsColor = false;
    bool m_clampsDepth = false;
    bool m_isUpperSlotGroup = false;
    bool m_sendControlFlag = false;
};

/// Serves every generation before LoomD.
class CIRRenderTargetWriteInstructionLoomA : public CIRRenderTargetWriteInstruction
{
public:
    CIRRenderTargetWriteInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t renderTargetIndex,
                                         bool takesLivePixels, bool hasHeader)
        : CIRRenderTargetWriteInstruction(pool, opcode, width, renderTargetIndex, takesLivePixels, hasHeader)
    {
    }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
};

/// Can write a single sample.
class CIRRenderTargetWriteInstructionLoomD : public CIRRenderTargetWriteInstructionLoomA
{
public:
    using CIRRenderTargetWriteInstructionLoomA::CIRRenderTargetWriteInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    void SetWriteMode(TARN_SHADING_RATE mode) override { m_writeMode = mode; }
    TARN_SHADING_RATE GetWriteMode() const override { return m_writeMode; }
    uint32_t GetExtraSourceCount() const override { return 1; }
    uint32_t QueryPerGenerationCount() const override { return 1; }

private:
    TARN_SHADING_RATE m_writeMode = TARN_SHADING_RATE::DEFAULT;
};

ErrorCode CreateRenderTargetWriteInstruction(CRefPtr<CIRRenderTargetWriteInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                             const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                             uint32_t renderTargetIndex, bool takesLivePixels, bool hasHeader);

} // namespace TARN
