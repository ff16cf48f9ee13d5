// Arc sine, arc cosine and arc tangent: a range reduction, a rational approximation in the square of the reduced argument, and
// a correction of quadrant and sign. All four channels are written, whatever the write mask says.
#include "ir/kinds/vec4_alu/vec4_alu_instruction_common.h"

#include "ir/kinds/vec4_alu/vec4_lowering.h"

#include <numbers>

namespace TARN
{
namespace
{

using enum CONDITIONAL_MODIFIER;

constexpr float g_cPi = std::numbers::pi_v<float>;
constexpr float g_cHalfPi = g_cPi / 2;

// Highest power first; the denominators begin with an implied 1.
constexpr float g_cArcTangentNumerator[] = {-0.823362947f, -5.67486715f, -6.5655551f};
constexpr float g_cArcTangentDenominator[] = {11.3353882f, 28.8424683f, 19.6966705f};
constexpr float g_cArcSineNumerator[] = {-0.501162291f, 0.915201485f};
constexpr float g_cArcSineDenominator[] = {-5.47865438f, 5.49123049f};
/// Above this the arc sine is computed from the half angle.
constexpr float g_cArcSineRange = 0.575f;

struct SExpansion
{
    explicit SExpansion(const CVec4Lowering& lower)
        : flag(lower.Instruction().FlagDestination().Register()), always(lower.Lanes(lower.Width()).NoMask(false).Align16()),
          ifSet(always.Predicate(flag)), ifClear(always.Predicate(flag, true)), argument(lower.Vec4Source(0, NATIVE_TYPE::F)),
          magnitude(argument.Negate(false).Abs()), result(lower.DestinationBase(0).F()), reduced(lower.DestinationBase(1, 1).F()),
          square(lower.DestinationBase(1, 2).F()), denominator(lower.DestinationBase(1, 4).F())
    {
    }

    ErrorCode Compare(const CNativeOperand& value, CONDITIONAL_MODIFIER condition, float limit) const
    {
        return always.Condition(condition, flag).Cmp(Null().F(), value, Imm(limit));
    }

    static ErrorCode Apply(const CNativeEmitter& emit, MATH_FUNCTION function, const CNativeOperand& value)
    {
        return emit.Align16(false).Math(function, value, value, Null().F());
    }

    /// result = reduced + reduced * square * top(square) / bottom(square), with the two polynomials interleaved.
    ErrorCode Approximate(std::span<const float> top, std::span<const float> bottom) const
    {
        TARN_TRY(always.Mul(square, reduced, reduced));
        TARN_TRY(always.Mul(result, square, Imm(top[0])));
        TARN_TRY(always.Add(denominator, square, Imm(bottom[0])));
        for (size_t term = 1; term < top.size(); ++term)
        {
            TARN_TRY(always.Add(result, result, Imm(top[term])));
            TARN_TRY(always.Mul(denominator, square, denominator));
            TARN_TRY(always.Mul(result, square, result));
            TARN_TRY(always.Add(denominator, denominator, Imm(bottom[term])));
        }
        TARN_TRY(always.Mul(result, reduced, result));
        TARN_TRY(Apply(always, MATH_FUNCTION::RECIPROCAL, denominator));
        TARN_TRY(always.Mul(result, denominator, result));
        return always.Add(result, reduced, result);
    }

    uint32_t flag;
    CNativeEmitter always, ifSet, ifClear;
    CNativeOperand argument, magnitude, result, reduced, square, denominator;
};

} // namespace

// The sequences need the flag for themselves, so they can't run under a predicate.
ErrorCode CIRVec4AluInstructionCommon::EmitInverseTrigonometry(const CVec4Lowering& lower) const
{
    TARN_REQUIRE(Source(0).IsPresent() && !IsPredicated());
    TARN_TRY(Opcode() == IR_OPCODE::VEC4_ATAN_F32 ? EmitArcTangent(lower) : EmitArcSineOrCosine(lower));

    // The last step is skipped in some channels, so it can't be the one that saturates.
    const CNativeOperand result = lower.DestinationBase(0).F();
    if (Destination(0).IsSaturated())
        TARN_TRY(lower.MaskedVectors().Saturate().Mov(result, result));
    return lower.CopyOldValuesAfter();
}

// atan(x) = pi/2 - atan(1/x)
ErrorCode CIRVec4AluInstructionCommon::EmitArcTangent(const CVec4Lowering& lower) const
{
    const SExpansion code(lower);
    TARN_TRY(code.always.Mov(code.reduced, code.magnitude));
    TARN_TRY(code.Compare(code.reduced, GREATER, 1.0f));
    TARN_TRY(code.Apply(code.ifSet, MATH_FUNCTION::RECIPROCAL, code.reduced));
    TARN_TRY(code.Approximate(g_cArcTangentNumerator, g_cArcTangentDenominator));
    TARN_TRY(code.ifSet.Add(code.result, -code.result, Imm(g_cHalfPi)));
    TARN_TRY(code.Compare(code.argument, LESS, 0.0f));
    return code.ifSet.Mov(code.result, -code.result);
}

// acos(x) = 2 asin(sqrt((1 - x) / 2))
ErrorCode CIRVec4AluInstructionCommon::EmitArcSineOrCosine(const CVec4Lowering& lower) const
{
    const SExpansion code(lower);
    TARN_TRY(code.always.Add(code.reduced, -code.magnitude, Imm(1.0f)));
    TARN_TRY(code.always.Mul(code.reduced, code.reduced, Imm(0.5f)));
    TARN_TRY(code.Compare(code.magnitude, GREATER, g_cArcSineRange));
    TARN_TRY(code.Apply(code.ifSet, MATH_FUNCTION::SQRT, code.reduced));
    TARN_TRY(code.ifClear.Mov(code.reduced, code.magnitude));
    TARN_TRY(code.Approximate(g_cArcSineNumerator, g_cArcSineDenominator));

    if (Opcode() == IR_OPCODE::VEC4_ACOS_F32)
    {
        TARN_TRY(code.ifSet.Mul(code.result, code.result, Imm(2.0f)));
        TARN_TRY(code.ifClear.Add(code.result, -code.result, Imm(g_cHalfPi)));
        TARN_TRY(code.Compare(code.argument, GREATER_EQUAL, 0.0f));
        return code.ifClear.Add(code.result, -code.result, Imm(g_cPi));
    }
    TARN_TRY(code.ifSet.Mul(code.result, code.result, Imm(-2.0f)));
    TARN_TRY(code.ifSet.Add(code.result, code.result, Imm(g_cHalfPi)));
    TARN_TRY(code.Compare(code.argument, GREATER_EQUAL, 0.0f));
    return code.ifClear.Mov(code.result, -code.result.Abs());
}

} // namespace TARN
