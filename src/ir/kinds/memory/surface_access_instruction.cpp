#include "ir/kinds/memory/surface_access_instruction.h"

#include "ir/lowering/message_lowering.h"

namespace TARN
{

void CIRSurfaceAccessInstruction::SetResourceKind(IL_REGISTER_TYPE kind)
{
    const bool isSimd = IsAnyOf(Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE);
    if (IsAnyOf(kind, IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::UAV) ||
        (kind == IL_REGISTER_TYPE::CONSTANT_BUFFER && ReturnsData()) || (kind == IL_REGISTER_TYPE::SHARED_MEMORY && isSimd))
        m_access.resourceKind = kind;
}

uint32_t CIRSurfaceAccessInstruction::GetSurfaceIndexLimit() const
{
    constexpr uint32_t anyIndex = 255, wideLimit = 252, surfaceLimit = 127, sharedLimit = 1;

    if (!HasOwnOpcode())
        return 0;
    if (Kind() == IR_KIND::VEC4_MEMORY_ACCESS || Operation().action == MEMORY_ACTION::LANE_BYTES)
        return anyIndex;
    if (IsAnyOf(Operation().addressing, MEMORY_ADDRESSING::SHARED, MEMORY_ADDRESSING::SCALED))
        return sharedLimit;
    return Operation().IsWide() ? wideLimit : surfaceLimit;
}

uint32_t CIRSurfaceAccessInstruction::SetSurfaceIndex(uint32_t index)
{
    const uint32_t limit = GetSurfaceIndexLimit();
    if (index <= limit)
        m_access.resourceIndex = index;
    return limit;
}

void CIRSurfaceAccessInstruction::SetDataType(SHADER_RESOURCE_RETURN_TYPE type)
{
    if (type >= SHADER_RESOURCE_RETURN_TYPE::FLOAT && type <= SHADER_RESOURCE_RETURN_TYPE::STRUCTURED)
        m_access.dataType = type;
}

ErrorCode CIRSurfaceAccessInstruction::EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor,
                                                                  uint32_t bound) const
{
    TARN_REQUIRE(!m_access.hasDynamicIndex || HasSurfaceIndexSource());
    const SIROperand* index = m_access.hasDynamicIndex ? &Source(GetLastOperandSourceIndex()) : nullptr;
    return EmitIndirectDescriptor(CLowering(*this, kernel), descriptor, {.surface = index, .bound = bound});
}

} // namespace TARN
