#include "tests/support/model/alu/model_alu.h"
#include "tests/support/model/execution/instruction_run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace TARN
{

namespace
{

using enum NATIVE_OPCODE;

/// A zero, or a denormal of the value's own precision where the control register flushes them: a single denormal is a
/// normal double.
bool IsZeroLike(const SModelValue& value, bool keepsDenormals)
{
    if (value.kind == VALUE_KIND::FLOAT)
        return value.single == 0.0f || (!keepsDenormals && std::fpclassify(value.single) == FP_SUBNORMAL);
    return value.wide == 0.0 || (!keepsDenormals && std::fpclassify(value.wide) == FP_SUBNORMAL);
}

/// Maximum and minimum as the hardware chooses them: a NaN loses to a number; zeros, and the denormals that the control
/// register flushes, of either sign count as equal, except that between two true zeros +0 is the larger; a tie goes to the
/// first operand for the maximum and to the second for the minimum. A denormal that the control register keeps is compared
/// as the value it is.
SModelValue MinMax(SModelValue a, SModelValue b, bool isMaximum, bool keepsDenormals)
{
    const double x = a.AsDouble(), y = b.AsDouble();
    if (std::isnan(x))
        return b;
    if (std::isnan(y))
        return a;
    const bool isZeroA = IsZeroLike(a, keepsDenormals), isZeroB = IsZeroLike(b, keepsDenormals);
    if (isZeroA && isZeroB)
    {
        if (x == 0.0 && y == 0.0 && std::signbit(x) != std::signbit(y))
            return std::signbit(x) == isMaximum ? b : a;
        return isMaximum ? a : b;
    }
    const double fx = isZeroA ? 0.0 : x, fy = isZeroB ? 0.0 : y;
    if (isMaximum)
        return fx >= fy ? a : b;
    return fx < fy ? a : b;
}

uint32_t ReverseBits(uint32_t value)
{
    uint32_t reversed = 0;
    for (uint32_t bit = 0; bit < 32; ++bit)
        reversed |= (value >> bit & 1) << (31 - bit);
    return reversed;
}

/// The width of the integer type that the result has, for shift counts and bit counts.
uint32_t IntegerBits(NATIVE_TYPE type)
{
    return 8 * RegisterFormat(type).size;
}

/// The math functions of float sources whose meaning the descriptions give.
bool IsFloatFunction(MATH_FUNCTION function)
{
    using enum MATH_FUNCTION;
    constexpr MATH_FUNCTION known[] = {RECIPROCAL, LOG, EXP, SQRT, RECIPROCAL_SQRT, SIN, COS, DIVIDE, POWER};
    return std::find(std::begin(known), std::end(known), function) != std::end(known);
}

} // namespace

std::optional<SModelValue> CInstructionRun::Compute(uint32_t i, const SModelValue* sources, uint32_t sourceCount)
{
    const SModelValue& a = sources[0];
    const SModelValue& b = sources[1];
    const SModelValue& c = sources[2];
    VALUE_KIND kind = VALUE_KIND::INTEGER;
    bool isSigned = false;
    for (uint32_t source = 0; source < sourceCount; ++source)
    {
        if (source > 0 && sources[source].IsFloat() != sources[0].IsFloat() && m_opcode != MOVE)
            return Stop("mixes float and integer sources, and the model knows no rule for that"), std::nullopt;
        if (sources[source].kind == VALUE_KIND::DOUBLE)
            kind = VALUE_KIND::DOUBLE;
        else if (sources[source].kind == VALUE_KIND::FLOAT && kind == VALUE_KIND::INTEGER)
            kind = VALUE_KIND::FLOAT;
        isSigned |= sources[source].isSigned;
    }
    auto number = [&](double single, double wide) {
        return kind == VALUE_KIND::DOUBLE ? SModelValue::Double(wide) : SModelValue::Single(static_cast<float>(single));
    };
    auto integer = [&](uint64_t value) {
        SModelValue result = SModelValue::Unsigned(value);
        result.isSigned = isSigned;
        return result;
    };
    auto needsIntegers = [&]() {
        if (kind != VALUE_KIND::INTEGER)
            Stop("works on integers only, and has float sources");
        return kind == VALUE_KIND::INTEGER;
    };
    auto needsFloats = [&]() {
        if (kind == VALUE_KIND::INTEGER)
            Stop("works on floats only, and has integer sources");
        return kind != VALUE_KIND::INTEGER;
    };
    // Each step of a float operation rounds its exact result once, in the rounding mode of the control register; the
    // last step rounds for the destination.
    const MODEL_ROUNDING rounding = RoundingMode();
    auto step = [&](ROUNDED_USE use, ROUNDED_OPERATION operation, const SModelValue& x, const SModelValue& y = {},
                    const SModelValue& z = {}) {
        if (kind == VALUE_KIND::DOUBLE)
            return SModelValue::Double(RoundedOperation(operation, rounding, use, x.AsDouble(), y.AsDouble(), z.AsDouble()));
        return SModelValue::Single(RoundedOperation(operation, rounding, use, x.single, y.single, z.single));
    };
    auto rounded = [&](ROUNDED_OPERATION operation, const SModelValue& x, const SModelValue& y = {}, const SModelValue& z = {}) {
        return step(FinalUse(kind), operation, x, y, z);
    };
    auto intermediate = [&](ROUNDED_OPERATION operation, const SModelValue& x, const SModelValue& y) {
        return step(ROUNDED_USE::KEPT, operation, x, y);
    };
    auto negated = [&](const SModelValue& x) {
        return kind == VALUE_KIND::DOUBLE ? SModelValue::Double(-x.AsDouble()) : SModelValue::Single(-x.single);
    };
    const SModelValue one = kind == VALUE_KIND::DOUBLE ? SModelValue::Double(1.0) : SModelValue::Single(1.0f);
    const uint32_t bits = IntegerBits(m_sources[0].file == NATIVE_FILE::IMMEDIATE ? m_destination.type : m_sources[0].type);
    const uint64_t widthMask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;

    switch (m_opcode)
    {
    case MOVE: return a;
    case SELECT: {
        const CONDITIONAL_MODIFIER condition = m_decoder.GetConditionalModifier();
        if (condition == CONDITIONAL_MODIFIER::NONE)
            return a; // an unpredicated select without condition takes source 0
        if (a.IsFloat() && (condition == CONDITIONAL_MODIFIER::GREATER_EQUAL || condition == CONDITIONAL_MODIFIER::LESS))
            return MinMax(a, b, condition == CONDITIONAL_MODIFIER::GREATER_EQUAL, KeepsDenormals(m_destination.type));
        const std::optional<bool> takesFirst = Compare(condition, a, b);
        if (!takesFirst)
            return std::nullopt;
        return *takesFirst ? a : b;
    }
    case NOT: return needsIntegers() ? std::optional(integer(~a.integer)) : std::nullopt;
    case AND: return needsIntegers() ? std::optional(integer(a.integer & b.integer)) : std::nullopt;
    case OR: return needsIntegers() ? std::optional(integer(a.integer | b.integer)) : std::nullopt;
    case XOR: return needsIntegers() ? std::optional(integer(a.integer ^ b.integer)) : std::nullopt;
    case SHIFT_LEFT:
    case SHIFT_RIGHT:
    case SHIFT_RIGHT_ARITHMETIC: {
        if (!needsIntegers())
            return std::nullopt;
        // The count is taken modulo the width of source 0's type.
        const uint32_t count = static_cast<uint32_t>(b.integer) & (bits - 1);
        const uint64_t value = a.integer & widthMask;
        if (m_opcode == SHIFT_LEFT)
            return integer(value << count);
        if (m_opcode == SHIFT_RIGHT)
        {
            SModelValue result = SModelValue::Unsigned(value >> count);
            return result;
        }
        const uint32_t unused = 64 - bits;
        return SModelValue::Signed((static_cast<int64_t>(value << unused) >> unused) >> count);
    }
    case SELECT_BY_ZERO_COMPARE: {
        const SModelValue zero = c.IsFloat() ? SModelValue::Double(0.0) : SModelValue::Signed(0);
        const std::optional<bool> takesFirst = Compare(m_decoder.GetConditionalModifier(), c, zero);
        if (!takesFirst)
            return std::nullopt;
        return *takesFirst ? a : b;
    }
    case F32_TO_F16: {
        // The half's bits go into the low word of the destination, the high word cleared, whatever the destination's
        // type: LoomA and LoomB call both sides floats.
        if (!needsFloats())
            return std::nullopt;
        const uint16_t half = FloatToHalf(a.single, RoundingMode());
        if (RegisterFormat(m_destination.type).kind == VALUE_KIND::FLOAT)
            return SModelValue::Single(std::bit_cast<float>(static_cast<uint32_t>(half)));
        return SModelValue::Unsigned(half);
    }
    case F16_TO_F32: {
        // The low word of the source is a half's bits, whether the source is typed as a float or an integer.
        if (a.kind == VALUE_KIND::DOUBLE)
            return Stop("converts a half from a double source"), std::nullopt;
        const uint32_t raw = a.kind == VALUE_KIND::FLOAT ? std::bit_cast<uint32_t>(a.single) : static_cast<uint32_t>(a.integer);
        return HalfToSingle(static_cast<uint16_t>(raw));
    }
    case REVERSE_BITS:
        return needsIntegers() ? std::optional(SModelValue::Unsigned(ReverseBits(static_cast<uint32_t>(a.integer))))
                               : std::nullopt;
    case BITFIELD_EXTRACT: {
        // Width in source 0, offset in source 1, the value in source 2; a signed type extends the field's sign.
        if (!needsIntegers())
            return std::nullopt;
        const uint32_t width = static_cast<uint32_t>(a.integer) & 31;
        const uint32_t offset = static_cast<uint32_t>(b.integer) & 31;
        const uint32_t value = static_cast<uint32_t>(c.integer);
        if (width == 0)
            return SModelValue::Unsigned(0);
        if (width + offset >= 32)
            return m_destination.type == NATIVE_TYPE::D ? SModelValue::Signed(static_cast<int32_t>(value) >> offset)
                                                        : SModelValue::Unsigned(value >> offset);
        const uint32_t field = value << (32 - width - offset);
        return m_destination.type == NATIVE_TYPE::D ? SModelValue::Signed(static_cast<int32_t>(field) >> (32 - width))
                                                    : SModelValue::Unsigned(field >> (32 - width));
    }
    case BITFIELD_MASK: {
        if (!needsIntegers())
            return std::nullopt;
        const uint32_t width = static_cast<uint32_t>(a.integer) & 31;
        const uint32_t offset = static_cast<uint32_t>(b.integer) & 31;
        return SModelValue::Unsigned(static_cast<uint32_t>(((uint64_t{1} << width) - 1) << offset));
    }
    case BITFIELD_MERGE: {
        // The mask in source 0 takes the bits of source 1, moved up to the mask's lowest bit, and keeps source 2 elsewhere.
        if (!needsIntegers())
            return std::nullopt;
        const uint32_t mask = static_cast<uint32_t>(a.integer);
        const uint32_t shift = mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask));
        return SModelValue::Unsigned(((static_cast<uint32_t>(b.integer) << shift) & mask) |
                                     (static_cast<uint32_t>(c.integer) & ~mask));
    }
    case MATH: return ComputeMath(sources);
    case ADD:
        if (kind == VALUE_KIND::INTEGER)
            return integer(a.integer + b.integer);
        return rounded(ROUNDED_OPERATION::ADD, a, b);
    case MULTIPLY:
        if (kind == VALUE_KIND::INTEGER)
            return integer(a.integer * b.integer);
        return rounded(ROUNDED_OPERATION::MULTIPLY, a, b);
    case AVERAGE: {
        if (!needsIntegers())
            return std::nullopt;
        // Rounded up, computed wide enough that the sum cannot overflow.
        if (isSigned)
            return SModelValue::Signed((a.AsSigned() + b.AsSigned() + 1) >> 1);
        return SModelValue::Unsigned((a.integer + b.integer + 1) >> 1);
    }
    case FRACTION:
        // The floor is exact; the difference rounds.
        if (!needsFloats())
            return std::nullopt;
        return rounded(ROUNDED_OPERATION::ADD, a, number(-std::floor(a.single), -std::floor(a.wide)));
    case ROUND_UP:
    case ROUND_DOWN:
    case ROUND_NEAREST_EVEN:
    case ROUND_TO_ZERO: {
        if (!needsFloats())
            return std::nullopt;
        if (m_decoder.GetConditionalModifier() != CONDITIONAL_MODIFIER::NONE)
            return Stop("a rounding instruction with a conditional modifier has no meaning that the model knows"), std::nullopt;
        const double value = kind == VALUE_KIND::DOUBLE ? a.wide : a.single;
        double whole = 0.0;
        switch (m_opcode)
        {
        case ROUND_UP: whole = std::ceil(value); break;
        case ROUND_DOWN: whole = std::floor(value); break;
        case ROUND_NEAREST_EVEN: whole = std::nearbyint(value); break;
        default: whole = std::trunc(value); break;
        }
        return number(whole, whole);
    }
    case MULTIPLY_ACCUMULATE: {
        // The accumulator holds the running sum in the destination's type.
        const uint32_t size = RegisterFormat(m_destination.type).size;
        const uint8_t* bytes =
            Locate(NATIVE_FILE::ARCHITECTURE, static_cast<uint32_t>(ARCHITECTURE_REGISTER::ACCUMULATOR), i * size, size, false);
        if (!bytes)
            return std::nullopt;
        const SModelValue accumulator = ReadElement(bytes, m_destination.type);
        if (kind == VALUE_KIND::INTEGER)
            return integer(a.integer * b.integer + accumulator.integer);
        const SModelValue sum = number(static_cast<float>(accumulator.AsDouble()), accumulator.AsDouble());
        return rounded(ROUNDED_OPERATION::ADD, intermediate(ROUNDED_OPERATION::MULTIPLY, a, b), sum);
    }
    case COUNT_LEADING_ZEROS:
        return needsIntegers() ? std::optional(SModelValue::Unsigned(std::countl_zero(static_cast<uint32_t>(a.integer))))
                               : std::nullopt;
    case FIRST_BIT_HIGH: {
        // Counted from the top; of a signed value the first bit that differs from the sign. None found: all ones.
        if (!needsIntegers())
            return std::nullopt;
        uint32_t value = static_cast<uint32_t>(a.integer);
        if (m_sources[0].type == NATIVE_TYPE::D && static_cast<int32_t>(value) < 0)
            value = ~value;
        return SModelValue::Unsigned(value == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::countl_zero(value)));
    }
    case FIRST_BIT_LOW: {
        if (!needsIntegers())
            return std::nullopt;
        const uint32_t value = static_cast<uint32_t>(a.integer);
        return SModelValue::Unsigned(value == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::countr_zero(value)));
    }
    case COUNT_BITS:
        return needsIntegers() ? std::optional(SModelValue::Unsigned(std::popcount(a.integer & widthMask))) : std::nullopt;
    case MULTIPLY_ADD:
        // The addend is source 0; the result is rounded once.
        if (!needsFloats())
            return std::nullopt;
        return rounded(ROUNDED_OPERATION::MULTIPLY_ADD, b, c, a);
    case LINEAR_INTERPOLATE:
        // Source 0 weighs source 1 against source 2; each product and the weight of source 2 round on their own.
        if (!needsFloats())
            return std::nullopt;
        return rounded(ROUNDED_OPERATION::ADD, intermediate(ROUNDED_OPERATION::MULTIPLY, a, b),
                       intermediate(ROUNDED_OPERATION::MULTIPLY, intermediate(ROUNDED_OPERATION::ADD, one, negated(a)), c));
    default: return Stop("the model has no meaning for it"), std::nullopt;
    }
}

bool CInstructionRun::IsIntegerDivide()
{
    if (m_opcode != MATH)
        return false;
    const MATH_FUNCTION function = m_decoder.GetMathFunction();
    return function == MATH_FUNCTION::INTEGER_QUOTIENT || function == MATH_FUNCTION::INTEGER_REMAINDER;
}

std::optional<SModelValue> CInstructionRun::ComputeMath(const SModelValue* sources)
{
    using enum MATH_FUNCTION;
    const SModelValue& a = sources[0];
    const SModelValue& b = sources[1];
    const MATH_FUNCTION function = m_decoder.GetMathFunction();
    if (IsIntegerDivide())
    {
        if (a.IsFloat() || b.IsFloat())
            return Stop("an integer divide of float sources has no meaning"), std::nullopt;
        if (a.isSigned || b.isSigned)
        {
            // A zero divisor saturates both results toward the dividend's sign.
            if (b.integer == 0)
                return SModelValue::Signed(static_cast<int32_t>(a.integer) < 0 ? std::numeric_limits<int32_t>::min()
                                                                               : std::numeric_limits<int32_t>::max());
            // The quotient wraps for the one case that overflows.
            const int64_t x = static_cast<int32_t>(a.integer), y = static_cast<int32_t>(b.integer);
            const int64_t quotient = x / y;
            return SModelValue::Signed(function == INTEGER_QUOTIENT ? static_cast<int32_t>(static_cast<uint32_t>(quotient))
                                                                    : x - quotient * y);
        }
        const uint32_t x = static_cast<uint32_t>(a.integer), y = static_cast<uint32_t>(b.integer);
        // A zero divisor gives all ones, quotient and remainder alike.
        if (y == 0)
            return SModelValue::Unsigned(std::numeric_limits<uint32_t>::max());
        return SModelValue::Unsigned(function == INTEGER_QUOTIENT ? x / y : x % y);
    }
    // A function that no description gives is named as such, whatever its sources.
    if (!IsFloatFunction(function))
        return Stop("math function " + std::to_string(static_cast<uint32_t>(function)) +
                    " has no result layout or meaning that the model knows"),
               std::nullopt;
    if (!a.IsFloat() || a.kind == VALUE_KIND::DOUBLE)
        return Stop("math function " + std::to_string(static_cast<uint32_t>(function)) + " works on singles and halves only"),
               std::nullopt;
    // The hardware's precision is not given, so the model computes each function as IEEE arithmetic would: the reciprocal,
    // the square root and the divide round once in the mode of the control register; the other functions are known only
    // rounded to the nearest.
    const float x = a.single;
    const auto rounded = [&](ROUNDED_OPERATION operation, float left, float right) {
        return SModelValue::Single(RoundedOperation(operation, RoundingMode(), FinalUse(VALUE_KIND::FLOAT), left, right));
    };
    if (function != RECIPROCAL && function != SQRT && function != DIVIDE && !RoundsToNearest("a math function"))
        return std::nullopt;
    switch (function)
    {
    case RECIPROCAL: return rounded(ROUNDED_OPERATION::DIVIDE, 1.0f, x);
    case LOG: return SModelValue::Single(std::log2(x));
    case EXP: return SModelValue::Single(std::exp2(x));
    case SQRT: return rounded(ROUNDED_OPERATION::SQUARE_ROOT, x, 0.0f);
    case RECIPROCAL_SQRT: return SModelValue::Single(static_cast<float>(1.0 / std::sqrt(static_cast<double>(x))));
    case SIN: return SModelValue::Single(std::sin(x));
    case COS: return SModelValue::Single(std::cos(x));
    case DIVIDE:
        if (!b.IsFloat())
            return Stop("a float divide by an integer has no meaning"), std::nullopt;
        return rounded(ROUNDED_OPERATION::DIVIDE, x, b.single);
    case POWER:
        if (!b.IsFloat())
            return Stop("a power of an integer exponent has no meaning"), std::nullopt;
        return SModelValue::Single(std::pow(x, b.single));
    default:
        return Stop("math function " + std::to_string(static_cast<uint32_t>(function)) +
                    " has no result layout or meaning that the model knows"),
               std::nullopt;
    }
}

} // namespace TARN
