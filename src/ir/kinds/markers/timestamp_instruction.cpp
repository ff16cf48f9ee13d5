#include "ir/kinds/markers/timestamp_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/lowering.h"

#include <algorithm>

namespace TARN
{

ErrorCode CreateTimestampInstruction(CRefPtr<CIRTimestampInstruction>& made, CObjectPool& pool, uint32_t width,
                                     uint32_t registerCount)
{
    return Initialized(made, NewInstruction<CIRTimestampInstruction>(pool, width), registerCount);
}

ErrorCode CIRTimestampInstruction::Initialize(uint32_t registerCount)
{
    SetNoMask();
    return AllocateOperands({.destinations = 1}, registerCount);
}

ErrorCode CIRTimestampInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Opcode() == IR_OPCODE::READ_TIMESTAMP);
    TARN_TRY(EmitTiedSourceCopy(kernel, 0, true));

    const CLowering lower(*this, kernel);
    return lower.Emit()
        .Align16()
        .NoMask()
        .Width(std::min(Width(), 8u))
        .Mov(lower.Vec4Destination(0, NATIVE_TYPE::UD), Arf(ARCHITECTURE_REGISTER::TIMESTAMP).Swizzle(m_swizzle).Scalar());
}

} // namespace TARN
