// Asks the pixel interpolator for the barycentric coordinates at some place in each pixel.
#pragma once

#include "ir/message_instruction.h"

namespace TARN
{

/// Destination 0 is the response. EVAL_AT_LANE_OFFSET has the x and y offsets as sources and its payload as destination 1.
class CIRInterpolatorMessageInstruction : public CIRMessageInstruction
{
public:
    CIRInterpolatorMessageInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool hasOffsetSource);

    ErrorCode Initialize(uint32_t registerCount, bool isSecondSlotGroup);

    /// EVAL_AT_SAMPLE has a source that is added to the descriptor: a sample index, shifted left by four.
    bool HasOffsetSource() const { return m_hasOffsetSource; }
    void SetSampleIndex(uint32_t sample) { m_sampleIndex = sample; }
    /// For EVAL_AT_OFFSET: signed sixteenths of a pixel, of which four bits count.
    void SetOffsetX(uint32_t offset) { m_offsetX = offset; }
    void SetOffsetY(uint32_t offset) { m_offsetY = offset; }
    /// The coordinates without the perspective correction, for an input that is interpolated without it.
    void SetNonPerspective(bool isNonPerspective) { m_isNonPerspective = isNonPerspective; }
    bool IsNonPerspective() const { return m_isNonPerspective; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode AdaptToExecutionWidth(uint32_t width) override;
    bool IsPlainInstruction() const override { return false; }
    bool IsDedicatedDestination(uint32_t destination) const override { return destination != 0; }
    LANE_GROUP GetExecutionGroupCode(uint32_t, uint32_t) const override { return LANE_GROUP::ALL; }
    bool HasTiedOperands() const override { return Opcode() == IR_OPCODE::EVAL_AT_LANE_OFFSET; }
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    uint32_t GetPayloadPartRegister(uint32_t part) const override;
    uint32_t GetPayloadBaseRegister() const override { return HasTiedOperands() ? Destination(1).Register() : 0; }

private:
    uint32_t m_sampleIndex = 0;
    uint32_t m_offsetX = 0;
    uint32_t m_offsetY = 0;
    uint32_t m_registersPerChannel = 0;
    bool m_isSecondSlotGroup = false;
    bool m_isNonPerspective = false;
    bool m_hasOffsetSource;
};

/// `isSecondSlotGroup` is the descriptor's mode bit.
ErrorCode CreateInterpolatorMessageInstruction(CRefPtr<CIRInterpolatorMessageInstruction>& made, CObjectPool& pool,
                                               IR_OPCODE opcode, const PLATFORM_STR& platform, uint32_t width,
                                               uint32_t registerCount, bool hasOffsetSource, bool isSecondSlotGroup);

} // namespace TARN
