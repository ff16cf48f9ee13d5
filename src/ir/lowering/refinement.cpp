/*
 * Holds the multiply-add chains for 64-bit division, reciprocal and square root as tables, and
 * emits them for the lanes that need them. The tables name operands by index, and EmitRefinement
 * looks these up in the caller's registers. The caller has to save the control register before
 * EmitRoundToNearest changes it, and the estimate must have written destination 0, special
 * accumulator 0 and the flag before the refinement runs.
 */
#include "ir/lowering/refinement.h"

#include "support/status.h"

namespace TARN
{

namespace
{

constexpr CNativeOperand g_cControl = Arf(ARCHITECTURE_REGISTER::CONTROL);

constexpr SRefinementOperand Input(uint8_t source)
{
    return {true, source};
}

/// A destination, whose extra precision lies in a special accumulator.
constexpr SRefinementOperand Work(uint8_t destination, uint8_t accumulator)
{
    return {false, destination, accumulator};
}

// The result and the estimate share destination 0. The result names no special accumulator, so the
// last step delivers a plain value without extra precision.
constexpr SRefinementOperand g_cResult = {false, 0};
constexpr SRefinementOperand g_cEstimate = Work(0, 0);

namespace Divide
{

constexpr SRefinementOperand dividend = Input(0), divisor = Input(1), zero = Input(2), one = Input(3);

// Steps run left to right, then down, and reuse registers, so their order is fixed: Work(0, 6)
// overwrites the estimate, which no later step reads. For 3 / 2 with an estimate of 0.4, the first
// quotient is 1.2, its remainder 0.6 and the better reciprocal 0.48; the next quotient is 1.488,
// and the last step gives about 1.499996.
constexpr SRefinementStep g_cQuotient[] = {
    {Work(1, 1), zero, dividend, g_cEstimate},        {Work(2, 2), one, -divisor, g_cEstimate},
    {Work(3, 3), dividend, -divisor, Work(1, 1)},     {Work(4, 4), g_cEstimate, Work(2, 2), g_cEstimate},
    {Work(5, 5), one, -divisor, Work(4, 4)},          {Work(0, 6), g_cEstimate, Work(2, 2), Work(4, 4)},
    {Work(1, 7), Work(1, 1), Work(3, 3), Work(4, 4)}, {Work(4, 0), Work(4, 4), Work(0, 6), Work(5, 5)},
    {Work(3, 1), dividend, -divisor, Work(1, 7)},     {g_cResult, Work(1, 7), Work(3, 1), Work(4, 0)},
};

// The quotient's steps for the reciprocal alone, so the dividend is never read. For a divisor of 2
// and an estimate of 0.4, it goes through 0.48 to 0.49984.
constexpr SRefinementStep g_cReciprocal[] = {
    {Work(2, 2), one, -divisor, g_cEstimate},        {Work(4, 4), g_cEstimate, Work(2, 2), g_cEstimate},
    {Work(5, 5), one, -divisor, Work(4, 4)},         {Work(0, 6), g_cEstimate, Work(2, 2), Work(4, 4)},
    {g_cResult, Work(4, 4), Work(0, 6), Work(5, 5)},
};

} // namespace Divide

namespace SquareRoot
{

constexpr SRefinementOperand radicand = Input(0), zero = Input(1), one = Input(2), half = Input(3);

// The estimate is of the reciprocal root. For a radicand of 4 and an estimate of 0.4, half the
// estimate is 0.2, the first root 1.6 and the error term 0.5 - 1.6 * 0.2 = 0.18. These lead to a
// root of 1.96576, which the last step corrects to about 1.9991. Work(1, 4) is the constant 1.5,
// built from the sources.
constexpr SRefinementStep g_cRoot[] = {
    {Work(2, 1), zero, half, g_cEstimate},
    {Work(4, 2), zero, radicand, g_cEstimate},
    {Work(3, 3), half, -Work(4, 2), Work(2, 1)},
    {Work(1, 4), one, half, one},
    {Work(1, 5), one, Work(1, 4), Work(3, 3)},
    {Work(0, 6), zero, Work(3, 3), Work(4, 2)},
    {Work(3, 7), zero, Work(3, 3), Work(2, 1)},
    {Work(0, 6), Work(4, 2), Work(1, 5), Work(0, 6)},
    {Work(1, 5), Work(2, 1), Work(1, 5), Work(3, 7)},
    {Work(2, 1), radicand, -Work(0, 6), Work(0, 6)},
    {g_cResult, Work(0, 6), Work(2, 1), Work(1, 5)},
};

} // namespace SquareRoot

} // namespace

SRefinementChain GetRefinementChain(MACRO_VARIANT variant)
{
    switch (variant)
    {
    case MACRO_VARIANT::DIVIDE: return {MATH_FUNCTION::DIVIDE_SEED, Divide::g_cQuotient};
    case MACRO_VARIANT::RECIPROCAL: return {MATH_FUNCTION::DIVIDE_SEED, Divide::g_cReciprocal};
    case MACRO_VARIANT::SQUARE_ROOT: return {MATH_FUNCTION::SQRT_SEED, SquareRoot::g_cRoot};
    }
    // A caller must rule out this empty chain before EmitRefinement, which takes the last step
    // unconditionally.
    return {};
}

ErrorCode EmitEstimate(const CNativeEmitter& emit, MATH_FUNCTION function, const CNativeOperand& result,
                       const CNativeOperand& value, const CNativeOperand& divisor)
{
    const CNativeOperand second = function == MATH_FUNCTION::DIVIDE_SEED ? divisor.Special(SPECIAL_ACCUMULATOR::NONE) : Null();
    return emit.Align16().Math(function, result.Special(g_cEstimate.accumulator), value.Special(SPECIAL_ACCUMULATOR::NONE),
                               second);
}

ErrorCode EmitRoundToNearest(const CNativeEmitter& emit)
{
    // Only the kernel is taken from `emit`; a fresh emitter keeps its predicate and other controls
    // off this write. The mask leaves the other control bits as they are.
    return CNativeEmitter(emit.Kernel()).Single().And(g_cControl, g_cControl, Imm(~CONTROL_FIELD::ROUNDING_MODE.Place(~0u)));
}

ErrorCode EmitRefinement(const CNativeEmitter& lanes, uint32_t flag, const SRefinementChain& chain,
                         const SRefinementRegisters& registers)
{
    const auto operand = [&](SRefinementOperand named) {
        const CNativeOperand value = (named.isSource ? registers.sources : registers.destinations)[named.index];
        return (named.isNegated ? -value : value).Special(named.accumulator);
    };
    const auto emitStep = [&](const SRefinementStep& step) {
        return lanes.MadRefine(operand(step.result), operand(step.addend), operand(step.left), operand(step.right));
    };
    const CNativeEmitter single = CNativeEmitter(lanes.Kernel()).Single();
    const CNativeEmitter opening = lanes.Width(8).SecondNibble(false), branch = opening.Align16(false);
    const uint32_t exactLabel = branch.NewLabel(), endLabel = branch.NewLabel(), afterLabel = branch.NewLabel();

    TARN_TRY(opening.Predicate(flag, true).If(exactLabel, endLabel));
    for (const SRefinementStep& step : chain.steps.first(chain.steps.size() - 1))
        TARN_TRY(emitStep(step));
    // The saved mode returns just before the last step, so that the final rounding alone follows
    // it.
    TARN_TRY(single.Mov(g_cControl, registers.savedControl));
    TARN_TRY(emitStep(chain.steps.back()));

    TARN_TRY(branch.Else(endLabel));
    TARN_TRY(branch.Label(exactLabel));
    // If no lane needs refinement, the restore above is jumped over, so this branch needs its own.
    TARN_TRY(single.Mov(g_cControl, registers.savedControl));
    TARN_TRY(branch.Label(endLabel));
    TARN_TRY(branch.EndIf(afterLabel));
    return branch.Label(afterLabel);
}

} // namespace TARN
