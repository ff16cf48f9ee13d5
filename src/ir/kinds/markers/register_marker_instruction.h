// Defines a register without computing it: an undefined value, or a part of the thread payload.
#pragma once

#include "ir/instruction.h"
#include "ir/kinds/markers/payload_usage.h"

namespace TARN
{

/// UNDEF, UNDEF_FLAG and UNDEF_AT_BLOCK_ENTRY. The one operand is a destination, of UNDEF_FLAG a flag destination.
class CIRRegisterMarkerInstruction : public CIRInstruction
{
public:
    CIRRegisterMarkerInstruction(CObjectPool& pool, IR_OPCODE opcode) : CIRInstruction(pool, IR_KIND::REGISTER_MARKER, 0, opcode)
    {
    }
    ErrorCode Initialize(uint32_t registerCount);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    ErrorCode EmitNative(CNativeKernel&) const override { return ErrorCode::Ok(); }
    LANE_GROUP GetExecutionGroupCode(uint32_t, uint32_t) const override { return LANE_GROUP::NONE; }
    ErrorCode PropagateNonMultiple(uint32_t, CBitVector&, bool&) const override { return ErrorCode::Ok(); }
};

/// Names one item of the thread payload. The usage says what the parameters count.
struct SPayloadItem
{
    PAYLOAD_USAGE usage = PAYLOAD_USAGE::UNSET;
    uint32_t parameters[3] = {};

    friend constexpr bool operator==(const SPayloadItem&, const SPayloadItem&) = default;
};

/// DECLARE_PAYLOAD.
class CIRPayloadDeclarationInstruction final : public CIRRegisterMarkerInstruction
{
public:
    using CIRRegisterMarkerInstruction::CIRRegisterMarkerInstruction;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    const SPayloadItem& Item() const { return m_item; }
    void SetItem(const SPayloadItem& item) { m_item = item; }

    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    CIRPayloadDeclarationInstruction* AsPayloadDeclaration() override { return this; }

private:
    SPayloadItem m_item;
};

ErrorCode CreateRegisterMarkerInstruction(CRefPtr<CIRRegisterMarkerInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                          uint32_t registerCount);

} // namespace TARN
