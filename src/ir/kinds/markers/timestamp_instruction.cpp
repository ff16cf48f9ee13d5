#include "ir/kinds/markers/timestamp_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/lowering.h"

#include <algorithm>

namespace TARN
{

CRefPtr<CIRTimestampInstruction> CreateTimestampInstruction(CObjectPool& pool, uint32_t width, uint32_t registerCount)
{
    return Initialized(NewInstruction<CIRTimestampInstruction>(pool, width), registerCount);
}

ErrorCode CIRTimestampInstruction::Initialize(uint32_t registerCount)
{
    SetNoMask();
    return AllocateOperands({.destinations = 1}, registerCount);
}

ErrorCode CIRTimestampInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Opcode() == IR_OPCODE::READ_TIMESTAMP);
    const CLowering lower(*this, kernel);
    const CNativeEmitter emit = lower.Emit().Align16().NoMask();

    if (GetTiedSourceCount() != 0 && TiedSource(0).IsPresent() && TiedSource(0).Register() != Destination(0).Register())
    {
        const SIROperand& old = TiedSource(0);
        TARN_TRY(emit.Width(old.RegisterCount() == 2 ? 8 : Width())
                     .Mov(lower.DestinationBase(0).Mask(old.WriteMask()), lower.Base(old)));
    }
    return emit.Width(std::min(Width(), 8u))
        .Mov(lower.Vec4Destination(0, NATIVE_TYPE::UD), Arf(ARCHITECTURE_REGISTER::TIMESTAMP).Swizzle(m_swizzle).Scalar());
}

} // namespace TARN
