#include "ir/kinds/memory/block_message_generations.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

ErrorCode CIRBlockMessageInstructionLoomC::Initialize(uint32_t registersPerValue, uint32_t dataRegisters)
{
    if (!HasWideAddress())
        return CIRBlockMessageInstructionLoomB::Initialize(registersPerValue, dataRegisters);

    TARN_TRY(LayOutOperands(registersPerValue, dataRegisters));
    Source(OFFSET).SetRegisterCount(2 * registersPerValue);
    return ErrorCode::Ok();
}

DATA_PORT CIRBlockMessageInstructionLoomC::GetPortSelector() const
{
    // These reads go to the surface unit of the data port; the others to its memory unit.
    return IsAnyOf(Opcode(), IR_OPCODE::LOAD_BLOCK_RECT, IR_OPCODE::LOAD_BLOCK_ADDR64) ? DATA_PORT::SURFACE : DATA_PORT::MEMORY;
}

ErrorCode CIRBlockMessageInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    if (!HasWideAddress())
        return CIRBlockMessageInstructionLoomB::EmitNative(kernel);

    TARN_REQUIRE(Source(SURFACE).IsImmediate() && (!IsWrite() || CanWriteBlocks()));
    const CMessageLowering lower(*this, kernel);
    const CNativeOperand address = lower.Payload().UQ();
    TARN_TRY(EmitLinearHeader(lower, NATIVE_TYPE::F, address, NATIVE_TYPE::UD));
    return IsWrite() ? WriteBlocks(lower, DATA_PORT_WRITE::WIDE_BLOCK, address, g_cNativeRegisterSize)
                     : ReadBlocks(lower, DATA_PORT_READ::WIDE_BLOCK, address, g_cNativeRegisterSize);
}

} // namespace TARN
