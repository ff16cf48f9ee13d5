// Moves that name their register by number, by index or by architecture.
#include "ir/kinds/alu/sequences/sequences.h"

#include "ir/lowering/raw_moves.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

/// Fills the address register with the byte offsets in `offsets` plus the address of source 0.
ErrorCode EmitAddresses(const CLowering& lower, uint32_t width, const CNativeOperand& offsets)
{
    const uint32_t base = lower.Instruction().Source(0).Register() * g_cNativeRegisterSize;
    return lower.Emit().Width(width).NoMask().Add(AddressRegister().UW(), offsets, Imm(base, UW));
}

CNativeOperand IndirectElement(const SIROperand& model)
{
    return Indirect().Narrowed(ToElementView(model.View()));
}

/// Each lane of the piece reads, as elements like those of `model`, at its own offset.
ErrorCode EmitGather(const CLowering& piece, const CNativeEmitter& read, const SIROperand& model)
{
    TARN_TRY(EmitAddresses(piece, piece.Width(), piece.SourceBase(1, piece.PieceIndex()).UW().Region(16, 8, 2)));
    return read.Mov(piece.Destination(0, UD), IndirectElement(model).AddressPerRow());
}

} // namespace

ErrorCode EmitWordsToDwordsMove(const CLowering& lower)
{
    const CNativeOperand words = lower.SourceBase(0).UW(lower.Instruction().Source(0).Element());
    return lower.Emit().Width(16).NoMask().Mov(lower.DestinationBase(0), words);
}

ErrorCode EmitImmediateElements(const CLowering& lower)
{
    const CIRInstruction& instruction = lower.Instruction();
    const uint32_t count = instruction.CountImmediateSources();
    TARN_REQUIRE(count <= g_cDwordsPerRegister);
    for (uint32_t element = 0; element < count; ++element)
        TARN_TRY(lower.Single().Mov(lower.DestinationBase(0).UD(element), ImmediateOf(instruction.Source(element))));
    return ErrorCode::Ok();
}

ErrorCode EmitElementInsert(const CLowering& lower)
{
    TARN_REQUIRE(lower.Width() == 8);
    const CIRInstruction& instruction = lower.Instruction();
    const SIROperand &result = instruction.Destination(0), &original = instruction.Source(0), &value = instruction.Source(2);
    if (!original.IsRegister(result.Register()))
        TARN_TRY(lower.Lanes().NoMask().Mov(lower.Base(result),
                                            original.IsImmediate() ? ImmediateOf(original) : lower.Base(original)));

    const NATIVE_TYPE type = DataTypeToHardwareType(result.DataType());
    return lower.Single().Mov(lower.Base(result).As(type, instruction.Source(1).Immediate()),
                              value.IsImmediate() ? ImmediateOf(value) : lower.Base(value).As(type, value.Element()));
}

ErrorCode EmitNumberedRegisterRead(const CLowering& lower)
{
    const SIROperand& number = lower.Instruction().Source(0);
    TARN_REQUIRE(number.IsImmediate());
    return lower.Lanes().Mov(lower.Destination(0, UD), Grf(number.Immediate()).Narrowed(ToElementView(number.View())));
}

ErrorCode EmitFlagElementRead(const CLowering& lower)
{
    const SIROperand& flag = lower.Instruction().Source(0);
    TARN_REQUIRE(flag.IsImmediate());
    return lower.Lanes().Mov(lower.Destination(0, UD), FlagRegister(flag.Immediate()).Scalar());
}

ErrorCode EmitControlElementRead(const CLowering& lower)
{
    const SIROperand& element = lower.Instruction().Source(0);
    TARN_REQUIRE(element.IsImmediate() && element.Immediate() < g_cDwordsPerRegister);
    return lower.Lanes().Mov(lower.Destination(0, UD), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(element.Immediate()).Scalar());
}

ErrorCode EmitThreadHeaderIdRead(const CLowering& lower)
{
    return lower.Lanes().Quarter(0).And(lower.DestinationBase(0), lower.Plain(0).Scalar(), Imm(g_cThreadHeaderId.Place(~0u)));
}

ErrorCode EmitStateFieldRead(const CLowering& lower)
{
    return lower.Lanes().And(lower.Destination(0, UD), Arf(ARCHITECTURE_REGISTER::STATE).Scalar(),
                             ImmediateOf(lower.Instruction().Source(0)));
}

ErrorCode EmitFixedRegisterWrite(const CLowering& lower)
{
    const SIROperand& target = lower.Instruction().Source(0);
    const CNativeOperand element = lower.Register(target.Register(), target.Element());
    lower.Kernel().SetFixedRegisterWrite(element.Number());
    return lower.Lanes(1).Mov(element, lower.Plain(1));
}

ErrorCode EmitIndexedRegisterRead(const CLowering& lower, uint32_t addressLanes)
{
    const SIROperand &array = lower.Instruction().Source(0), &offset = lower.Instruction().Source(1);
    const CNativeOperand result = lower.Destination(0, UD);
    if (array.IsImmediate())
        return lower.Lanes().Mov(result, ImmediateOf(array));

    if (offset.IsImmediate())
    {
        const uint32_t dword = array.Register() * g_cDwordsPerRegister + offset.Immediate() / 4;
        const CNativeOperand element = lower.Register(dword / g_cDwordsPerRegister, dword % g_cDwordsPerRegister);
        return lower.Lanes().Mov(result, element.Narrowed(ToElementView(array.View())).Scalar());
    }
    if (offset.IsScalar())
    {
        TARN_TRY(EmitAddresses(lower, 2, lower.Plain(offset, UW)));
        return lower.Lanes().Mov(result, IndirectElement(array).Scalar());
    }

    TARN_REQUIRE(lower.IsSimd8Or16());
    for (const CLowering& piece : lower.Pieces(addressLanes))
        TARN_TRY(EmitGather(piece, piece.Lanes(), array));
    return ErrorCode::Ok();
}

ErrorCode EmitPerLaneIndexedRegisterRead(const CLowering& lower, uint32_t addressLanes)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    for (const CLowering& piece : lower.Pieces(addressLanes))
        TARN_TRY(EmitGather(piece, piece.Lanes().Quarter(piece.PieceIndex()), lower.Instruction().Destination(0)));
    return ErrorCode::Ok();
}

} // namespace TARN
