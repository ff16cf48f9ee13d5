// The URB writes and reads of the SIMD path, from LoomC on. Every part of the payload is one register.
#pragma once

#include "ir/kinds/urb/urb_message.h"

namespace TARN
{

class CMessageLowering;

struct SOutputMessageSettings
{
    uint32_t offset = 0;
    bool hasOffsetPart = false; ///< The register after the header holds an offset for each lane.
    bool hasMaskPart = false;   ///< The next one holds channel masks.
    bool endsThread = false;
    bool endsPhase = false; ///< The last write of a hull phase. The code is the same.

    friend constexpr bool operator==(const SOutputMessageSettings&, const SOutputMessageSettings&) = default;
};

class CIROutputWriteInstruction final : public CIRUrbMessageInstruction
{
public:
    CIROutputWriteInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, const SOutputMessageSettings& settings)
        : CIRUrbMessageInstruction(pool, IR_KIND::OUTPUT_MESSAGE, width, opcode), m_settings(settings)
    {
    }
    ErrorCode Initialize(uint32_t sourceCount, uint32_t responseCount);

    const SOutputMessageSettings& Settings() const { return m_settings; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    bool HasSideEffects() const override { return IsWrite(); }
    bool EndsThread() const override { return m_settings.endsThread; }
    bool IsPlainInstruction() const override { return !IsWrite(); }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    uint32_t GetPayloadPartRegister(uint32_t part) const override
    {
        return part == 0 ? GetPayloadBaseRegister() : g_cNoPayloadRegister;
    }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

private:
    bool IsWrite() const { return Opcode() == IR_OPCODE::OUTPUT_WRITE; }
    uint32_t PaddedLength(uint32_t parts) const;
    bool MovesAsPair(uint32_t part) const;
    ErrorCode EmitPayload(const CMessageLowering& lower) const;

    SOutputMessageSettings m_settings;
};

/// Status 2 before LoomC.
ErrorCode CreateOutputWriteInstruction(CRefPtr<CIROutputWriteInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t width, uint32_t sourceCount, uint32_t responseCount,
                                       const SOutputMessageSettings& settings);

} // namespace TARN
