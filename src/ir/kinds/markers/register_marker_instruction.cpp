#include "ir/kinds/markers/register_marker_instruction.h"

#include "ir/factory.h"

namespace TARN
{

using enum IR_OPCODE;

ErrorCode CreateRegisterMarkerInstruction(CRefPtr<CIRRegisterMarkerInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                          uint32_t registerCount)
{
    if (opcode == DECLARE_PAYLOAD)
        return Initialized(made, NewInstruction<CIRPayloadDeclarationInstruction>(pool, opcode), registerCount);
    return Initialized(made, NewInstruction<CIRRegisterMarkerInstruction>(pool, opcode), registerCount);
}

ErrorCode CIRRegisterMarkerInstruction::Initialize(uint32_t registerCount)
{
    // The markers of this class; the factory offers it no other.
    TARN_REQUIRE(IsAnyOf(Opcode(), UNDEF, UNDEF_FLAG, UNDEF_AT_BLOCK_ENTRY, DECLARE_PAYLOAD) && registerCount <= UINT8_MAX);
    const bool isFlag = Opcode() == UNDEF_FLAG;
    TARN_TRY(AllocateOperands({.destinations = !isFlag, .flagDestinations = isFlag}));
    Destination(0).SetRegisterCount(registerCount);
    return ErrorCode::Ok();
}

LANE_GROUP CIRPayloadDeclarationInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    const auto quarterWithinHalf = [](bool isSecondHalf, uint32_t quarter) {
        return quarter < 2 ? QuarterLanes(2 * isSecondHalf + quarter) : LANE_GROUP::ALL;
    };
    if (m_item.usage >= PAYLOAD_USAGE::FIRST_BARYCENTRICS && m_item.usage <= PAYLOAD_USAGE::LAST_BARYCENTRICS)
        return quarterWithinHalf(ChannelGroup() != 0, part / 2);
    if (m_item.usage == PAYLOAD_USAGE::PIXEL_DEPTH)
        return quarterWithinHalf(m_item.parameters[0] != 0, part);
    return CIRInstruction::GetExecutionGroupCode(destination, part);
}

} // namespace TARN
