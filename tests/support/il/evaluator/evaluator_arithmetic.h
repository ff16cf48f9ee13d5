// The part of the IL evaluator that maps source values to result values.
#pragma once

#include "tests/support/il/evaluator/evaluator.h"

#include <bit>
#include <cmath>
#include <optional>
#include <span>

namespace TARN
{

/// The NaN that the machine's float arithmetic gives, whatever NaNs went in.
constexpr uint32_t g_cNaN = 0x7FFFFFFF;

/// The NaN that the evaluator's double arithmetic gives, and the one that a float NaN widens to, in a double's words: low
/// first, then high. No rule of the IL says which NaN a float NaN widens to; the machine's conversion keeps its payload.
constexpr uint64_t g_cDoubleNaN = 0x7FFFFFFFFFFFFFFF;
constexpr uint32_t g_cDoubleNaNLow = static_cast<uint32_t>(g_cDoubleNaN);
constexpr uint32_t g_cDoubleNaNHigh = static_cast<uint32_t>(g_cDoubleNaN >> 32);

/// The bits of a float result, a NaN as the machine gives it.
inline uint32_t FloatBits(float value)
{
    return std::isnan(value) ? g_cNaN : std::bit_cast<uint32_t>(value);
}

struct SArithmeticResult
{
    /// What saturation makes of the values.
    enum FORMAT
    {
        INTEGERS,
        FLOATS,
        DOUBLES,
    };

    FORMAT format = INTEGERS;
    SILValue values[2]; ///< by destination
};

/// How the float arithmetic rounds, where the IL allows more than one way.
struct SArithmeticMode
{
    /// Float arithmetic reads and gives single denormals as zeros of their sign.
    bool flushesDenormals = false;
    /// A float multiply-add that is not marked precise rounds once, and so does each product after the first of a dot product.
    bool roundsMultiplyAddOnce = false;
    /// With the above: a dot product still rounds each product and each sum.
    bool keepsDotProductsRounded = false;
    /// A float quotient that is not marked precise multiplies by the rounded reciprocal of the divisor.
    bool dividesByReciprocal = false;
    /// The natural exponential and logarithm go through base two with the constants rounded to single.
    bool exponentiatesInBaseTwo = false;
    /// A bit-field extract or insert of a width of 32 or more takes every bit from the offset up, as an OpenGL program's
    /// does; otherwise the width, like the offset, counts modulo 32.
    bool takesWideBitFieldsWhole = false;
    /// A float power reads the magnitude of its base.
    bool takesPowerBaseMagnitudes = false;
    /// A float interpolation weighs its ends apart, w * a + (1 - w) * b, each product and 1 - w rounded.
    bool interpolatesByWeights = false;
    /// With `interpolatesByWeights`: an interpolation whose two ends hold the same bits gives that end.
    bool interpolatesEqualEndsExactly = false;
    /// With `flushesDenormals`: each product and partial sum of a dot product flushes as a result of its own.
    bool flushesDotProductSteps = false;
    /// A float normalization multiplies by the rounded reciprocal root of a dot product that rounds at every step.
    bool normalizesByReciprocalRoot = false;
    /// The float sine, cosine, power and base-two exponential and logarithm round once from the exact value.
    bool roundsFunctionsExactly = false;
};

/// The source values of one instruction. As many as an instruction holds in place lie in place here too, so that the evaluation
/// of a step allocates nothing; an instruction with more keeps them on the heap.
class CILSources
{
public:
    explicit CILSources(size_t count) : m_count(count)
    {
        if (count > m_held.size())
            m_more.resize(count);
    }

    SILValue& operator[](size_t index) { return Values()[index]; }
    std::span<SILValue> Values() { return m_more.empty() ? std::span(m_held).first(m_count) : std::span(m_more); }

private:
    std::array<SILValue, CShaderInstruction::InlineSources> m_held = {};
    std::vector<SILValue> m_more;
    size_t m_count;
};

/// Each channel rounded to the nearest half float, ties to even, and widened again.
SILValue RoundedToHalves(SILValue value);

/// What a saturated destination holds of a float result: each single, or each double, clamped to [0, 1], where -0 and NaN
/// become +0.
SILValue SaturatedFloats(const SILValue& value, bool isDouble);

/// Each channel that is a single denormal becomes a zero of its sign.
SILValue FlushedSingles(SILValue value);

/// The factor by which a normalization of the first `count` channels of `value` multiplies each channel, as its translation
/// computes it: the reciprocal square root of a dot product fused at each step, or, where `keepsDotsRounded`, rounded at
/// each product and sum.
float NormalizationScale(const SILValue& value, uint32_t count, bool keepsDotsRounded);

/// For a result that rounds nothing of its own (a move, a select, an extreme, a bitwise operation, a float rounded to an
/// integer, a conversion of an integer that the float holds), the sources whose bits or rounding channel `channel` of
/// destination `destination` carries, a bit for each source by number: 0 where it is exact whatever they hold. Empty for
/// every other opcode, whose float results round (sums, products, math functions, conversions of integers too wide for
/// the float) and whose integer results carry no float's bits.
std::optional<uint32_t> CarriedSources(SShaderOpcodeToken header, std::span<const SILValue> sources, uint32_t destination,
                                       uint32_t channel);

/// A minimum, maximum or clamp of singles.
bool IsFloatExtreme(IL_OPCODE opcode);

/// The float functions that `roundsFunctionsExactly` takes in double precision: sine, cosine, both together, power and the
/// base-two exponential and logarithm.
bool IsExactlyRoundableFunction(IL_OPCODE opcode);

/// A conversion that takes a 64-bit number or gives one, between integers of any width and floats of either: an integer
/// wraps to a narrower width, a float converts toward zero to the nearest end of the integer range past it (a NaN to 0),
/// to an integer narrower than 32 bits through the 32-bit one of its signedness, whose low bits it keeps, and an integer
/// rounds to the nearest float. Empty for any other opcode.
std::optional<SArithmeticResult> EvaluateWideConversion(IL_OPCODE opcode, std::span<const SILValue> sources, SHADER_MASK mask);

/// `sources` are swizzled and modified already; `mask` is that of destination 0. Empty for an opcode that is no known arithmetic.
std::optional<SArithmeticResult> EvaluateArithmetic(SShaderOpcodeToken header, std::span<const SILValue> sources,
                                                    SHADER_MASK mask, SArithmeticMode mode);

template <typename Number>
bool ComparisonHolds(IL_COMPARISON comparison, Number left, Number right)
{
    switch (comparison)
    {
    case IL_COMPARISON::GREATER: return left > right;
    case IL_COMPARISON::EQUAL: return left == right;
    case IL_COMPARISON::GREATER_EQUAL: return left >= right;
    case IL_COMPARISON::LESS: return left < right;
    case IL_COMPARISON::LESS_EQUAL: return left <= right;
    default: return left != right;
    }
}

inline bool TestHolds(IL_ZERO_TEST test, uint32_t value)
{
    return (value == 0) == (test == IL_ZERO_TEST::ZERO);
}

} // namespace TARN
