#include "ir/kinds/alu/sequences/sequences.h"

#include "native/encoding/native_encoder.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

struct SMathOperands
{
    CNativeOperand result, first, second;
};

CNativeOperand Align16Source(const CLowering& piece, const SIROperand& source, NATIVE_TYPE type)
{
    if (source.IsImmediate())
        return ImmediateOf(source, type);

    NarrowDataType(type, ToElementView(source.View()));
    const SRegisterPosition position =
        AdvanceRegisterOffset({source.Register(), source.Element()}, source.IsScalar() ? 0 : piece.FirstLane(), source.View());
    const CNativeOperand operand = WithModifiersOf(piece.Register(position.number).As(type, position.element), source);
    return source.IsScalar() ? operand.Scalar().Broadcast(source.Element()) : operand;
}

/// The math unit takes narrow operands only in align16.
SMathOperands Align16Operands(const CLowering& piece, NATIVE_TYPE type, bool hasTwoSources)
{
    const CIRInstruction& instruction = piece.Instruction();
    const SIROperand& result = instruction.Destination(0);
    const SRegisterPosition position = AdvanceRegisterOffset({result.Register(), 0}, piece.FirstLane(), result.View());
    const CNativeOperand start = piece.Register(position.number);
    const NATIVE_TYPE resultType = type == F ? FloatTypeOf(result) : start.As(type).Narrowed(ToElementView(result.View())).Type();
    return {start.As(resultType, position.element), Align16Source(piece, instruction.Source(0), type),
            hasTwoSources ? Align16Source(piece, instruction.Source(1), type) : Null().As(FloatTypeOf(instruction.Source(0)))};
}

SMathOperands Align1Operands(const CLowering& piece, NATIVE_TYPE type, bool hasTwoSources)
{
    return {piece.Destination(0, type), piece.Source(0, type), hasTwoSources ? piece.Source(1, type) : Null().As(type)};
}

/// The immediate takes the place of the null source, of which only the file and the type remain.
ErrorCode EmitFunctionOfImmediate(const CNativeEmitter& emit, MATH_FUNCTION function, const SMathOperands& operands)
{
    TARN_REQUIRE(emit.HasTypesOf({operands.result, operands.first}));
    CNativeEncoder& encoder = emit.Encode(NATIVE_OPCODE::MATH, operands.result, operands.first);
    encoder.SetMathFunction(function);
    encoder.SetSourceRegisterFile(1, NATIVE_FILE::ARCHITECTURE);
    encoder.SetSourceType(1, operands.second.Type());
    return emit.Append(encoder);
}

} // namespace

ErrorCode EmitFunctionInstruction(const CLowering& lower, MATH_FUNCTION function, NATIVE_TYPE type, bool hasTwoSources)
{
    const CIRInstruction& instruction = lower.Instruction();
    const bool isOfImmediate = instruction.Source(0).IsImmediate();
    TARN_REQUIRE(lower.IsSimd8Or16() && !(hasTwoSources && isOfImmediate));
    TARN_TRY(instruction.EmitDestinationMoves(lower.Kernel()));

    const bool isAlign16 = instruction.HasOperandSelector();
    for (const CLowering& piece : lower.Halves(lower.MustSplit()))
    {
        const CNativeEmitter emit = piece.Predicated().Saturate(instruction.Destination(0).IsSaturated()).Align16(isAlign16);
        const SMathOperands operands = (isAlign16 ? Align16Operands : Align1Operands)(piece, type, hasTwoSources);
        TARN_TRY(isOfImmediate ? EmitFunctionOfImmediate(emit, function, operands)
                               : emit.Math(function, operands.result, operands.first, operands.second));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
