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
    // A thread id of 16 lanes comes as dwords in two registers, lanes 0 to 7 in the first, at whatever register the payload
    // puts it; in 32 lanes each instance has its own. Ids of 16-bit values take one register.
    const bool isThreadId = m_item.usage == PAYLOAD_USAGE::FLAT_THREAD_ID || m_item.usage == PAYLOAD_USAGE::LOCAL_THREAD_ID;
    if (isThreadId && Destination(destination).RegisterCount() == 2)
    {
        const uint32_t instance = m_item.parameters[m_item.usage == PAYLOAD_USAGE::FLAT_THREAD_ID ? 0 : 1];
        return quarterWithinHalf(instance != 0, part);
    }
    return CIRInstruction::GetExecutionGroupCode(destination, part);
}

} // namespace TARN
