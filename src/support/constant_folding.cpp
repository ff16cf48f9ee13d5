#include "support/constant_folding.h"

#include <bit>
#include <cfloat>
#include <cmath>

static_assert(FLT_EVAL_METHOD == 0, "folding needs arithmetic without extended precision");

namespace TARN
{
namespace
{

constexpr size_t g_cClassCount = static_cast<size_t>(FLOAT_CLASS::NOT_A_NUMBER) + 1;

/// The bits of a result that the operands' classes alone decide.
enum SPECIAL_RESULT : uint32_t
{
    P_ZERO = 0,
    N_ZERO = g_cFloatSignBit,
    P_INF = g_cFloatExponentMask,
    N_INF = g_cFloatSignBit | g_cFloatExponentMask,
    NO_NUM = g_cGpuFloatNaN,
    /// Not decided: the host computes it.
    HOST = 1,
};

// Rows are the left operand's class and columns the right one's.
// clang-format off
constexpr SPECIAL_RESULT g_cSums[g_cClassCount][g_cClassCount] = {
    // -inf  -normal -denorm -0      +0      +denorm +normal +inf    NaN
    {N_INF,  N_INF,  N_INF,  N_INF,  N_INF,  N_INF,  N_INF,  NO_NUM, NO_NUM}, // -inf
    {N_INF,  HOST,   HOST,   HOST,   HOST,   HOST,   HOST,   P_INF,  NO_NUM}, // -normal
    {N_INF,  HOST,   N_ZERO, N_ZERO, P_ZERO, P_ZERO, HOST,   P_INF,  NO_NUM}, // -denorm
    {N_INF,  HOST,   N_ZERO, N_ZERO, P_ZERO, P_ZERO, HOST,   P_INF,  NO_NUM}, // -0
    {N_INF,  HOST,   P_ZERO, P_ZERO, P_ZERO, P_ZERO, HOST,   P_INF,  NO_NUM}, // +0
    {N_INF,  HOST,   P_ZERO, P_ZERO, P_ZERO, P_ZERO, HOST,   P_INF,  NO_NUM}, // +denorm
    {N_INF,  HOST,   HOST,   HOST,   HOST,   HOST,   HOST,   P_INF,  NO_NUM}, // +normal
    {NO_NUM, P_INF,  P_INF,  P_INF,  P_INF,  P_INF,  P_INF,  P_INF,  NO_NUM}, // +inf
    {NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM}, // NaN
};

constexpr SPECIAL_RESULT g_cQuotients[g_cClassCount][g_cClassCount] = {
    // -inf  -normal -denorm -0      +0      +denorm +normal +inf    NaN
    {NO_NUM, P_INF,  P_INF,  P_INF,  N_INF,  N_INF,  N_INF,  NO_NUM, NO_NUM}, // -inf
    {P_ZERO, HOST,   P_INF,  P_INF,  N_INF,  N_INF,  HOST,   N_ZERO, NO_NUM}, // -normal
    {P_ZERO, P_ZERO, NO_NUM, NO_NUM, NO_NUM, NO_NUM, N_ZERO, N_ZERO, NO_NUM}, // -denorm
    {P_ZERO, P_ZERO, NO_NUM, NO_NUM, NO_NUM, NO_NUM, N_ZERO, N_ZERO, NO_NUM}, // -0
    {N_ZERO, N_ZERO, NO_NUM, NO_NUM, NO_NUM, NO_NUM, P_ZERO, P_ZERO, NO_NUM}, // +0
    {N_ZERO, N_ZERO, NO_NUM, NO_NUM, NO_NUM, NO_NUM, P_ZERO, P_ZERO, NO_NUM}, // +denorm
    {N_ZERO, HOST,   N_INF,  N_INF,  P_INF,  P_INF,  HOST,   P_ZERO, NO_NUM}, // +normal
    {NO_NUM, N_INF,  N_INF,  N_INF,  P_INF,  P_INF,  P_INF,  NO_NUM, NO_NUM}, // +inf
    {NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM, NO_NUM}, // NaN
};

constexpr SPECIAL_RESULT g_cReciprocalRoots[g_cClassCount] =
    {NO_NUM, NO_NUM, N_INF,  N_INF,  P_INF,  P_INF,  HOST,   P_ZERO, NO_NUM};

// 1 where the left operand is the maximum; the minimum is read from it too. Two normal numbers are compared instead.
constexpr bool g_cLeftIsMaximum[g_cClassCount][g_cClassCount] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 1}, // -inf
    {1, 0, 0, 0, 0, 0, 0, 0, 1}, // -normal
    {1, 1, 1, 1, 1, 1, 0, 0, 1}, // -denorm
    {1, 1, 1, 1, 0, 1, 0, 0, 1}, // -0
    {1, 1, 1, 1, 1, 1, 0, 0, 1}, // +0
    {1, 1, 1, 1, 1, 1, 0, 0, 1}, // +denorm
    {1, 1, 1, 1, 1, 1, 0, 0, 1}, // +normal
    {1, 1, 1, 1, 1, 1, 1, 1, 1}, // +inf
    {0, 0, 0, 0, 0, 0, 0, 0, 0}, // NaN
};
// clang-format on

size_t ClassIndex(uint32_t bits)
{
    return static_cast<size_t>(ClassifyFloatBits(bits));
}

size_t ClassIndex(float value)
{
    return ClassIndex(std::bit_cast<uint32_t>(value));
}

bool IsDenormal(float value)
{
    const auto bits = std::bit_cast<uint32_t>(value);
    return FlushDenormalBits(bits) != bits;
}

float GpuFloat(double result)
{
    return std::bit_cast<float>(RoundToGpuFloat(result));
}

/// What the host computed, as the machine writes it: where denormals are not kept, a denormal result is flushed as a
/// denormal operand is, and a NaN is the machine's own.
float FlushedUnless(bool keepDenormals, float result)
{
    const uint32_t bits = RoundToGpuFloat(result);
    return std::bit_cast<float>(keepDenormals ? bits : FlushDenormalBits(bits));
}

bool NeedsHost(SPECIAL_RESULT special, bool keepDenormals, float left, float right)
{
    return special == HOST || (keepDenormals && (IsDenormal(left) || IsDenormal(right)));
}

/// Whether a minimum or maximum orders the two as numbers, not by the tables of classes: two normal numbers, or a denormal
/// that is kept and any other operand but a NaN, which the tables put aside. A kept denormal is the value it is: below +0
/// and above -0 when positive, and apart from a denormal of the other sign.
bool ComparesAsValues(bool keepDenormals, float left, float right)
{
    if (std::isnormal(left) && std::isnormal(right))
        return true;
    return keepDenormals && (IsDenormal(left) || IsDenormal(right)) && !std::isnan(left) && !std::isnan(right);
}

/// The product of two floats is exact in a double. Their sum is rounded to odd there, so that its last bit records
/// whether anything was lost and the final rounding to single precision is the only one that counts.
float FusedMultiplyAdd(double left, double right, double addend)
{
    const double product = left * right;
    const double sum = product + addend;
    const double addendShare = sum - product;
    const double lost = (product - (sum - addendShare)) + (addend - addendShare);

    auto bits = std::bit_cast<uint64_t>(sum);
    if (lost != 0 && bits % 2 == 0)
        bits = (lost < 0) == (sum < 0) ? bits + 1 : bits - 1;
    return static_cast<float>(std::bit_cast<double>(bits));
}

template <class T>
bool Compare(T left, T right, FOLD_COMPARISON comparison)
{
    switch (comparison)
    {
    case FOLD_COMPARISON::GREATER: return left > right;
    case FOLD_COMPARISON::EQUAL: return left == right;
    case FOLD_COMPARISON::GREATER_EQUAL: return left >= right;
    case FOLD_COMPARISON::LESS: return left < right;
    case FOLD_COMPARISON::NOT_EQUAL: return left != right;
    case FOLD_COMPARISON::LESS_EQUAL: return left <= right;
    }
    return false;
}

} // namespace

float FoldFloatAdd(bool keepDenormals, float left, float right)
{
    const SPECIAL_RESULT special = g_cSums[ClassIndex(left)][ClassIndex(right)];
    return NeedsHost(special, keepDenormals, left, right) ? FlushedUnless(keepDenormals, left + right)
                                                          : std::bit_cast<float>(special);
}

uint32_t FoldFloatMultiply(bool keepDenormals, uint32_t left, uint32_t right)
{
    const auto widen = [&](uint32_t bits) -> double {
        return std::bit_cast<float>(keepDenormals ? bits : FlushDenormalBits(bits));
    };
    // The product of two floats is exact as a double, so it is rounded only once.
    const auto product = std::bit_cast<uint32_t>(FlushedUnless(keepDenormals, static_cast<float>(widen(left) * widen(right))));
    return ClassifyFloatBits(product) == FLOAT_CLASS::NOT_A_NUMBER ? g_cGpuFloatNaN : product;
}

float FoldFloatDiv(bool keepDenormals, float dividend, float divisor)
{
    const SPECIAL_RESULT special = g_cQuotients[ClassIndex(dividend)][ClassIndex(divisor)];
    return NeedsHost(special, keepDenormals, dividend, divisor) ? FlushedUnless(keepDenormals, dividend / divisor)
                                                                : std::bit_cast<float>(special);
}

float FoldFloatRsq(bool keepDenormals, float value)
{
    const SPECIAL_RESULT special = g_cReciprocalRoots[ClassIndex(value)];
    if (!NeedsHost(special, keepDenormals, value, value))
        return std::bit_cast<float>(special);
    // A kept negative denormal has no root either.
    return GpuFloat(1.0 / std::sqrt(double{value}));
}

uint32_t FoldFloatMax(bool keepDenormals, uint32_t left, uint32_t right)
{
    const float a = std::bit_cast<float>(left), b = std::bit_cast<float>(right);
    if (ComparesAsValues(keepDenormals, a, b))
        return a >= b ? left : right;
    return g_cLeftIsMaximum[ClassIndex(left)][ClassIndex(right)] ? left : right;
}

uint32_t FoldFloatMin(bool keepDenormals, uint32_t left, uint32_t right)
{
    const float a = std::bit_cast<float>(left), b = std::bit_cast<float>(right);
    if (ComparesAsValues(keepDenormals, a, b))
        return a < b ? left : right;
    // The minimum keeps the operand that the maximum drops, except that both pass over a NaN for the other operand.
    const bool isLeftMaximum = g_cLeftIsMaximum[ClassIndex(left)][ClassIndex(right)];
    const bool hasNaN = std::isnan(a) || std::isnan(b);
    return hasNaN == isLeftMaximum ? left : right;
}

float FoldFloatMad(float left, float right, float addend)
{
    // The machine's multiply-add gives its one NaN, whatever NaNs go in and whatever invalid operation makes one.
    if (std::isnan(left) || std::isnan(right) || std::isnan(addend))
        return std::bit_cast<float>(g_cGpuFloatNaN);

    if (std::isinf(left) || std::isinf(right) || addend == 0)
        return GpuFloat(left * right + addend);
    // A finite product, however large, can't cancel an infinity.
    return std::isinf(addend) ? addend : FusedMultiplyAdd(left, right, addend);
}

uint32_t RoundToGpuFloat(double result)
{
    return std::isnan(result) ? g_cGpuFloatNaN : std::bit_cast<uint32_t>(static_cast<float>(result));
}

bool CompareFloatValues(float left, float right, FOLD_COMPARISON comparison)
{
    return Compare(left, right, comparison);
}

bool CompareSignedValues(int32_t left, int32_t right, FOLD_COMPARISON comparison)
{
    return Compare(left, right, comparison);
}

bool CompareUnsignedValues(uint32_t left, uint32_t right, FOLD_COMPARISON comparison)
{
    return Compare(left, right, comparison);
}

uint32_t ReverseBits32(uint32_t word)
{
    uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit, word >>= 1)
        reversed = reversed << 1 | (word & 1);
    return reversed;
}

} // namespace TARN
