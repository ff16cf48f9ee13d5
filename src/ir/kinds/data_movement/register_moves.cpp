// Copies between general registers: whole, broadcast, or one byte or word of each lane.
#include "ir/kinds/data_movement/register_moves.h"

#include <algorithm>

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

/// Copies from and to one of the registers of the two operands.
ErrorCode EmitCopyAt(const CLowering& lower, const CNativeEmitter& emit, uint32_t offset, NATIVE_TYPE type = UD)
{
    const SIROperand& destination = lower.Instruction().Destination(0);
    const SIROperand& source = lower.Instruction().Source(0);
    CNativeOperand value = InView(lower.Register(source.Register() + offset, source.Element()).As(type), source.View());
    if (source.IsReplicated())
        value = value.ScaledRegion({0, 4, 1});
    else if (source.IsScalar())
        value = value.Scalar();
    else if (Is64BitType(type))
        value = value.ScaledRegion({4, 4, 1});
    return emit.Mov(InView(lower.Base(destination, offset).As(type), destination.View()), value);
}

/// One byte or word of each lane of the source, for the eight lanes of `half`.
CNativeOperand SubElementOf(const CLowering& half, const SIROperand& source, NATIVE_TYPE type, uint32_t element)
{
    const uint32_t perLane = GetLaneStride(type);
    if (source.IsImmediate())
    {
        const uint32_t bits = 32 / perLane;
        const uint32_t value = source.Immediate() >> (element % perLane * bits) & ((1u << bits) - 1);
        return Imm(value, source.Selector() == OPERAND_SELECTOR::BITS16 ? UW : UD);
    }
    if (source.IsScalar())
        return half.Base(source).As(type, source.Element() * perLane + element).Scalar();
    return half.Base(source, half.PieceIndex()).As(type, element).Stride(perLane);
}

/// The bits of an element in the view that `selector` gives.
uint32_t ElementBits(OPERAND_SELECTOR selector)
{
    return selector == OPERAND_SELECTOR::FULL ? 32 : selector == OPERAND_SELECTOR::BITS16 ? 16 : 8;
}

/// A copy moves raw dwords, and one that widens a value from a narrower view extends it with zeros; a signed integer
/// destination takes the sign of the narrow value instead.
NATIVE_TYPE CopyType(const CIRInstruction& copy)
{
    const SIROperand& destination = copy.Destination(0);
    const bool widens = ElementBits(copy.Source(0).Selector()) < ElementBits(destination.Selector());
    return widens && GetDataTypeKind(destination.DataType()) == IR_TYPE_KIND::SIGNED ? D : UD;
}

} // namespace

ErrorCode EmitRegisterCopy(const CLowering& lower)
{
    const CIRInstruction& copy = lower.Instruction();
    if (copy.Source(0).IsImmediate())
        return lower.Lanes().Mov(lower.Destination(0, UD), lower.Source(0, UD));
    // A copy onto its own register moves nothing, unless it reads the register through another view: then it widens or
    // narrows the value in place.
    if (copy.Destination(0).Register() == copy.Source(0).Register() && copy.Destination(0).View() == copy.Source(0).View())
        return ErrorCode::Ok();

    const uint32_t width = copy.Width();
    const uint32_t registers = copy.Source(0).RegisterCount();
    const NATIVE_TYPE type = CopyType(copy);
    const uint32_t registerLanes = lower.Kernel().GetLanesPerRegister();
    const bool isSimd = IsAnyOf(width, 8u, 16u);
    if (width == registerLanes * registers || (isSimd && registers == 1 && copy.Destination(0).IsPacked()))
        return EmitCopyAt(lower, lower.Lanes(), 0, type);

    // Each half of the registers holds eight lanes of its own, and moves under those lanes alone: a 16-lane move of a pair
    // would take the second register's dwords from the upper lanes. Upwards the rows go last first, so that none is written
    // before it is read.
    if (static_cast<const CIRDataMovementInstruction&>(copy).IsLaidOutPerHalf() && width == 2 * registerLanes &&
        registers % 2 == 0)
    {
        const bool isUpwards = copy.Destination(0).Register() > copy.Source(0).Register();
        for (uint32_t step = 0; step < registers; ++step)
        {
            const uint32_t row = isUpwards ? registers - 1 - step : step;
            TARN_TRY(EmitCopyAt(lower, lower.Lanes(registerLanes, 2 * row / registers), row, type));
        }
        return ErrorCode::Ok();
    }
    if (isSimd && copy.IsSixtyFourBit() && IsAnyOf(registers, 2u, 4u) && 2 * width == registerLanes * registers)
    {
        for (const CLowering& half : lower.Halves())
            TARN_TRY(EmitCopyAt(lower, half.Lanes(), 2 * half.PieceIndex(), DF));
        return ErrorCode::Ok();
    }
    if (width == registerLanes)
    {
        for (uint32_t offset = registers; offset-- != 0;)
            TARN_TRY(EmitCopyAt(lower, lower.Lanes(), offset, type));
        return ErrorCode::Ok();
    }

    TARN_REQUIRE(isSimd || width == 4);
    for (uint32_t offset = 0; offset < registers;)
    {
        const uint32_t step = std::clamp(width / registerLanes, 1u, registers - offset);
        TARN_TRY(EmitCopyAt(lower, lower.Lanes(std::bit_floor(step) * registerLanes), offset, type));
        offset += std::bit_floor(step);
    }
    return ErrorCode::Ok();
}

ErrorCode EmitBroadcast(const CLowering& lower)
{
    TARN_REQUIRE(IsAnyOf(lower.Width(), 8u, 16u));
    const SIROperand& destination = lower.Instruction().Destination(0);
    const SIROperand& source = lower.Instruction().Source(0);
    const RENDER_CORE_FAMILY family = lower.Kernel().GetRenderCoreFamily();

    NATIVE_TYPE type = destination.DataType() == IR_TYPE::F16 ? HF : UD;
    if (lower.Instruction().IsSixtyFourBit())
        type = GetQwordMoveType(family);
    const CNativeOperand value = InView(lower.Register(source.Register(), source.Element()).As(type), source.View()).Scalar();
    for (const CLowering& piece : lower.Halves(type == UQ && family == RENDER_CORE_FAMILY::LOOM_C))
        TARN_TRY(piece.Lanes().Mov(InView(lower.Base(destination, 2 * piece.PieceIndex()).As(type), destination.View()), value));
    return ErrorCode::Ok();
}

ErrorCode EmitQuadBroadcast(const CLowering& lower)
{
    TARN_REQUIRE(lower.Width() == 8);
    const SIROperand& source = lower.Instruction().Source(0);
    return lower.Lanes().Mov(lower.DestinationBase(0), lower.Register(source.Register(), source.Element()).Region(0, 4, 1));
}

/// The lane numbers 0 to 7 as a packed vector.
constexpr uint32_t g_cLaneNumbers = 0x76543210;

ErrorCode EmitLaneIds(const CLowering& lower)
{
    const CIRInstruction& instruction = lower.Instruction();
    const uint32_t registers = instruction.Destination(0).RegisterCount();
    TARN_REQUIRE(registers == 1 || registers == 2);

    // Each four bits of a packed vector are the value of one lane, lane 0 in the lowest. (The pair of immediates 0x77665544
    // and 0x33221100 would give the lanes 0, 0, 1, 1, 6, 6, 7, 7.)
    const auto emitZeroToSeven = [&](const CNativeOperand& lanes, uint32_t part) {
        return lower.Lanes(8, part).Mov(lanes, RawImm(g_cLaneNumbers, IMMEDIATE_V));
    };
    const CNativeOperand low = lower.DestinationBase(0);
    const bool writesLow = registers == 2 || instruction.ChannelGroup() % 2 == 0;
    if (writesLow)
        TARN_TRY(emitZeroToSeven(low, 0));
    if (writesLow && registers == 1)
        return ErrorCode::Ok();

    // Under a mask the low register lacks the lanes that are disabled there.
    const CNativeOperand high = low + (registers - 1);
    const bool startsFromLow = writesLow && instruction.IsNoMask();
    if (!startsFromLow)
        TARN_TRY(emitZeroToSeven(high, 1));
    return lower.Lanes(8, 1).Add(high, startsFromLow ? low : high, Imm(8u));
}

ErrorCode EmitExtract(const CLowering& lower, NATIVE_TYPE type, uint32_t element)
{
    TARN_REQUIRE(lower.Width() >= 8);
    for (const CLowering& half : lower.Halves())
        TARN_TRY(half.Lanes().Mov(half.Destination(0, UD), SubElementOf(half, lower.Instruction().Source(0), type, element)));
    return ErrorCode::Ok();
}

ErrorCode EmitPack(const CLowering& lower, NATIVE_TYPE type)
{
    TARN_REQUIRE(lower.Width() >= 8);
    const uint32_t perLane = GetLaneStride(type);
    for (uint32_t index = 0; index < perLane; ++index)
    {
        const SIROperand& source = lower.Instruction().Source(index);
        const SIROperand& pickedElement = lower.Instruction().Source(perLane + index);
        TARN_REQUIRE(pickedElement.IsImmediate());
        const bool isNarrowAlready = source.HasSelector() && !source.IsImmediate();
        for (const CLowering& half : lower.Halves())
        {
            const CNativeOperand value =
                isNarrowAlready ? half.Source(source, UD) : SubElementOf(half, source, type, pickedElement.Immediate());
            TARN_TRY(half.Lanes().Mov(lower.DestinationBase(0, half.PieceIndex()).As(type, index).Stride(perLane), value));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
