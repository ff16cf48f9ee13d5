#include "ir/kinds/markers/block_copy_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/lowering.h"

namespace TARN
{

ErrorCode CreateBlockCopyInstruction(CRefPtr<CIRBlockCopyInstruction>& made, CObjectPool& pool, uint32_t width,
                                     uint32_t registerCount, const SBlockCopyShape& shape)
{
    return Initialized(made, NewInstruction<CIRBlockCopyInstruction>(pool, width, shape), registerCount);
}

ErrorCode CIRBlockCopyInstruction::Initialize(uint32_t registerCount)
{
    TARN_REQUIRE(m_shape.offsetUnit != 0 && m_shape.blockRegisters <= UINT8_MAX && m_shape.runRegisters <= UINT8_MAX);
    TARN_TRY(AllocateOperands({.sources = 2u + m_shape.hasThirdSource, .destinations = 1}, registerCount));
    Source(1).SetRegisterCount(m_shape.blockRegisters);
    Destination(0).SetRegisterCount(m_shape.runRegisters);
    return ErrorCode::Ok();
}

SOperandTie CIRBlockCopyInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    if (destination != 0 || !Source(0).IsImmediate())
        return CIRInstruction::ClassifyOperandAccess(destination, offset);
    return {OPERAND_TIE::EXTRACTED, 1, GetRunOffset() + offset};
}

ErrorCode CIRBlockCopyInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Opcode() == IR_OPCODE::COPY_BLOCK && Source(0).IsImmediate());
    const uint32_t from = Source(1).Register() + GetRunOffset();
    const uint32_t to = Destination(0).Register();
    if (from == to)
        return ErrorCode::Ok();

    const uint32_t count = Destination(0).RegisterCount();
    const uint32_t step = Width() / 8;
    TARN_REQUIRE(step != 0 && count % step == 0);

    // The runs may overlap, so a copy upwards starts at the top.
    const CLowering lower(*this, kernel);
    for (uint32_t done = 0; done < count; done += step)
    {
        const uint32_t offset = from < to ? count - step - done : done;
        TARN_TRY(lower.Lanes().Mov(lower.Register(to + offset), lower.Register(from + offset)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
