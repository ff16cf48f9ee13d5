#include "ir/lowering/refinement.h"

namespace TARN
{

namespace
{

constexpr SRefinementOperand Input(uint8_t source)
{
    return {true, source};
}

/// A destination, whose extra precision lies in a special accumulator.
constexpr SRefinementOperand Work(uint8_t destination, uint8_t accumulator)
{
    return {false, destination, accumulator};
}

constexpr SRefinementOperand g_cResult = {false, 0};
constexpr SRefinementOperand g_cEstimate = Work(0, 0);

namespace Divide
{

constexpr SRefinementOperand dividend = Input(0), divisor = Input(1), zero = Input(2), one = Input(3);

constexpr SRefinementStep g_cQuotient[] = {
    {Work(1, 1), zero, dividend, g_cEstimate},        {Work(2, 2), one, -divisor, g_cEstimate},
    {Work(3, 3), dividend, -divisor, Work(1, 1)},     {Work(4, 4), g_cEstimate, Work(2, 2), g_cEstimate},
    {Work(5, 5), one, -divisor, Work(4, 4)},          {Work(0, 6), g_cEstimate, Work(2, 2), Work(4, 4)},
    {Work(1, 7), Work(1, 1), Work(3, 3), Work(4, 4)}, {Work(4, 0), Work(4, 4), Work(0, 6), Work(5, 5)},
    {Work(3, 1), dividend, -divisor, Work(1, 7)},     {g_cResult, Work(1, 7), Work(3, 1), Work(4, 0)},
};

constexpr SRefinementStep g_cReciprocal[] = {
    {Work(2, 2), one, -divisor, g_cEstimate},        {Work(4, 4), g_cEstimate, Work(2, 2), g_cEstimate},
    {Work(5, 5), one, -divisor, Work(4, 4)},         {Work(0, 6), g_cEstimate, Work(2, 2), Work(4, 4)},
    {g_cResult, Work(4, 4), Work(0, 6), Work(5, 5)},
};

} // namespace Divide

namespace SquareRoot
{

constexpr SRefinementOperand radicand = Input(0), zero = Input(1), one = Input(2), half = Input(3);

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
    return {};
}

ErrorCode EmitEstimate(const CNativeEmitter& emit, MATH_FUNCTION function, const CNativeOperand& result,
                       const CNativeOperand& value, const CNativeOperand& divisor)
{
    const CNativeOperand second = function == MATH_FUNCTION::DIVIDE_SEED ? divisor.Special(SPECIAL_ACCUMULATOR::NONE) : Null();
    return emit.Align16().Math(function, result.Special(g_cEstimate.accumulator), value.Special(SPECIAL_ACCUMULATOR::NONE),
                               second);
}

} // namespace TARN
