// Half-float arithmetic of LoomC and later that no single instruction of the same width does.
#include "ir/kinds/alu/sequences/sequences.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

/// The elements of a plane: value = origin + x * slopeX + y * slopeY.
constexpr uint32_t g_cPlaneSlopeX = 0, g_cPlaneSlopeY = 1, g_cPlaneOrigin = 3;

/// Eight lanes of two halves are sixteen channels, to which the execution mask does not apply.
CNativeEmitter BothHalves(const CLowering& row)
{
    return row.Emit().Width(16).NoMask();
}

CNativeOperand HalfPairs(const CLowering& row, uint32_t source)
{
    return row.Plain(source, HF, row.PieceIndex());
}

/// Unpacked, a register of x and one of y follow for every eight lanes; packed, one of each holds all lanes.
CNativeOperand Coordinate(const CLowering& piece, uint32_t axis)
{
    const SIROperand& coordinates = piece.Instruction().Source(1);
    if (coordinates.IsPacked())
        return piece.Base(coordinates, axis).As(FloatTypeOf(coordinates), piece.FirstLane());
    return piece.Base(coordinates, 2 * piece.PieceIndex() + axis).As(FloatTypeOf(coordinates));
}

} // namespace

ErrorCode EmitPackedHalfBinary(const CLowering& lower, NATIVE_OPCODE opcode)
{
    TARN_REQUIRE(lower.IsSimd8Or16() && lower.Instruction().CountImmediateSources() == 0);
    for (const CLowering& row : lower.Halves())
    {
        const auto pairs = [&](uint32_t index) {
            const SIROperand& source = row.Instruction().Source(index);
            const CNativeOperand operand = WithModifiersOf(HalfPairs(row, index), source);
            return source.IsScalar() ? operand.Region(0, 2, 1) : operand;
        };
        TARN_TRY(BothHalves(row).Op(opcode, row.DestinationBase(0, row.PieceIndex()).HF(), pairs(0), pairs(1)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitPackedHalfTernary(const CLowering& lower)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    for (const CLowering& row : lower.Halves())
    {
        TARN_TRY(BothHalves(row).Mad(row.DestinationBase(0, row.PieceIndex()).HF(), HalfPairs(row, 2), HalfPairs(row, 0),
                                     HalfPairs(row, 1)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitPairedTernarySequence(const CLowering& lower, IL_COMPARISON condition)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CIRInstruction& instruction = lower.Instruction();
    const SIROperand &result = instruction.Destination(0), &plane = instruction.Source(0);
    const auto coefficient = [&](uint32_t element) {
        const CNativeOperand start = lower.Register(plane.Register(), plane.Element() + element);
        return start.As(FloatTypeOf(plane)).Scalar();
    };

    const bool isAllHalves = instruction.Source(1).IsPacked() && result.HasSelector();
    for (const CLowering& piece : lower.Halves(!isAllHalves))
    {
        const SRegisterPosition position = AdvanceRegisterOffset({result.Register(), 0}, piece.FirstLane(), result.View());
        const CNativeOperand value = piece.Register(position.number, position.element).As(FloatTypeOf(result));
        TARN_TRY(piece.Lanes().Mad(value, coefficient(g_cPlaneOrigin), coefficient(g_cPlaneSlopeX), Coordinate(piece, 0)));
        TARN_TRY(piece.Operation(condition).Mad(value, value, coefficient(g_cPlaneSlopeY), Coordinate(piece, 1)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
