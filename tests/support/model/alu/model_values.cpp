#include "tests/support/model/alu/model_values.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

namespace TARN
{

double SModelValue::AsDouble() const
{
    switch (kind)
    {
    case VALUE_KIND::FLOAT: return single;
    case VALUE_KIND::DOUBLE: return wide;
    default: return isSigned ? static_cast<double>(AsSigned()) : static_cast<double>(integer);
    }
}

SElementFormat RegisterFormat(NATIVE_TYPE type)
{
    using enum NATIVE_TYPE;
    switch (type)
    {
    case UD: return {4, VALUE_KIND::INTEGER, false};
    case D: return {4, VALUE_KIND::INTEGER, true};
    case UW: return {2, VALUE_KIND::INTEGER, false};
    case W: return {2, VALUE_KIND::INTEGER, true};
    case UB: return {1, VALUE_KIND::INTEGER, false};
    case B: return {1, VALUE_KIND::INTEGER, true};
    case DF: return {8, VALUE_KIND::DOUBLE, true};
    case F: return {4, VALUE_KIND::FLOAT, true};
    case UQ: return {8, VALUE_KIND::INTEGER, false};
    case Q: return {8, VALUE_KIND::INTEGER, true};
    case HF: return {2, VALUE_KIND::FLOAT, true};
    default: return {};
    }
}

const char* TypeName(NATIVE_TYPE type)
{
    static const char* const names[] = {"UD", "D", "UW", "W", "UB", "B", "DF", "F", "UQ", "Q", "HF"};
    const auto code = static_cast<uint32_t>(type);
    return code < std::size(names) ? names[code] : "an unknown type";
}

float FlushDenormal(float value)
{
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
}

double FlushDenormal(double value)
{
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0, value) : value;
}

uint16_t FloatToHalf(float value, MODEL_ROUNDING rounding)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = bits >> 16 & 0x8000;
    const uint32_t exponent = bits >> 23 & 0xFF;
    uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF)
        return static_cast<uint16_t>(sign | 0x7C00 | (mantissa != 0 ? 0x200 | mantissa >> 13 : 0));
    if (exponent == 0 && mantissa == 0)
        return static_cast<uint16_t>(sign);

    // Whether a value between two halves goes to the one of larger magnitude, given whether it lies above the middle
    // (or on it) and whether the smaller is odd.
    const bool isNegative = sign != 0;
    const auto roundsAway = [&](bool isInexact, bool isAboveHalf, bool isOnHalf, bool isOdd) {
        switch (rounding)
        {
        case MODEL_ROUNDING::NEAREST_EVEN: return isAboveHalf || (isOnHalf && isOdd);
        case MODEL_ROUNDING::UP: return isInexact && !isNegative;
        case MODEL_ROUNDING::DOWN: return isInexact && isNegative;
        default: return false;
        }
    };
    const int32_t halfExponent = static_cast<int32_t>(exponent) - 127 + 15;
    if (halfExponent >= 31)
        return static_cast<uint16_t>(sign | (roundsAway(true, true, false, false) ? 0x7C00 : 0x7BFF));
    if (halfExponent < -10)
        return static_cast<uint16_t>(sign | (roundsAway(true, false, false, false) ? 1 : 0));
    // The denormal range is handled by a wider shift.
    uint32_t shift = 13;
    uint32_t base = static_cast<uint32_t>(halfExponent) << 10;
    if (halfExponent <= 0)
    {
        mantissa |= 0x800000;
        shift = static_cast<uint32_t>(14 - halfExponent);
        base = 0;
    }
    uint32_t half = base + (mantissa >> shift);
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    if (roundsAway(rest != 0, rest > halfway, rest == halfway, (half & 1) != 0))
        ++half; // a carry into the exponent is still the right number, up to infinity
    return static_cast<uint16_t>(sign | half);
}

SModelValue HalfToSingle(uint16_t bits)
{
    const float sign = bits & 0x8000 ? -1.0f : 1.0f;
    const uint32_t exponent = bits >> 10 & 0x1F;
    const uint32_t mantissa = bits & 0x3FF;
    if (exponent == 0x1F)
    {
        if (mantissa == 0)
            return SModelValue::Single(sign * std::numeric_limits<float>::infinity());
        return SModelValue::Single(std::bit_cast<float>((bits & 0x8000u) << 16 | 0x7F800000u | mantissa << 13));
    }
    if (exponent == 0)
        return SModelValue::Single(sign * std::ldexp(static_cast<float>(mantissa), -24));
    return SModelValue::Single(sign * std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25));
}

SModelValue ReadElement(const uint8_t* bytes, NATIVE_TYPE type)
{
    const SElementFormat format = RegisterFormat(type);
    uint64_t raw = 0;
    std::memcpy(&raw, bytes, format.size); // little-endian, as the registers are
    if (type == NATIVE_TYPE::F)
        return SModelValue::Single(std::bit_cast<float>(static_cast<uint32_t>(raw)));
    if (type == NATIVE_TYPE::HF)
        return HalfToSingle(static_cast<uint16_t>(raw));
    if (type == NATIVE_TYPE::DF)
        return SModelValue::Double(std::bit_cast<double>(raw));
    if (format.isSigned && format.size < 8)
    {
        const uint32_t unused = 64 - 8 * format.size;
        return SModelValue::Signed(static_cast<int64_t>(raw << unused) >> unused);
    }
    return format.isSigned ? SModelValue::Signed(static_cast<int64_t>(raw)) : SModelValue::Unsigned(raw);
}

namespace
{

/// A float as an integer of `size` bytes: toward zero and clamped; NaN is 0.
uint64_t FloatToInteger(double value, uint32_t size, bool isSigned)
{
    if (std::isnan(value))
        return 0;
    const uint32_t bits = 8 * size;
    const double low = isSigned ? -std::ldexp(1.0, static_cast<int>(bits) - 1) : 0.0;
    const double high = isSigned ? std::ldexp(1.0, static_cast<int>(bits) - 1) : std::ldexp(1.0, static_cast<int>(bits));
    const double truncated = std::trunc(value);
    if (truncated < low)
        return isSigned ? uint64_t{0} - (uint64_t{1} << (bits - 1)) : 0; // the most negative number, sign-extended
    if (truncated >= high)
        return isSigned ? (uint64_t{1} << (bits - 1)) - 1 : (bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1);
    return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(truncated)) : static_cast<uint64_t>(truncated);
}

uint64_t ClampInteger(const SModelValue& value, uint32_t size, bool isSigned)
{
    const uint32_t bits = 8 * size;
    if (isSigned)
    {
        const int64_t high = bits == 64 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << (bits - 1)) - 1;
        const int64_t low = -high - 1;
        if (!value.isSigned)
            return value.integer > static_cast<uint64_t>(high) ? static_cast<uint64_t>(high) : value.integer;
        return static_cast<uint64_t>(std::min(std::max(value.AsSigned(), low), high));
    }
    const uint64_t high = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    if (value.isSigned && value.AsSigned() < 0)
        return 0;
    return std::min(value.integer, high);
}

} // namespace

namespace
{

/// The float that `rounding` picks for an exact value, given `nearest`, the float nearest to it, and `side`, on which side
/// of the exact value `nearest` lies: below it when negative, above when positive, on it when 0.
template <typename Float>
Float PickNeighbour(Float nearest, int side, MODEL_ROUNDING rounding, ROUNDED_USE use)
{
    if (side == 0)
        return nearest;
    constexpr Float infinity = std::numeric_limits<Float>::infinity();
    // The float on the other side of the exact value.
    const Float other = std::nextafter(nearest, side > 0 ? -infinity : infinity);
    if (use == ROUNDED_USE::NARROWED)
    {
        using Bits = std::conditional_t<sizeof(Float) == 4, uint32_t, uint64_t>;
        return (std::bit_cast<Bits>(nearest) & 1) != 0 ? nearest : other;
    }
    switch (rounding)
    {
    case MODEL_ROUNDING::UP: return side > 0 ? nearest : other;
    case MODEL_ROUNDING::DOWN: return side < 0 ? nearest : other;
    case MODEL_ROUNDING::TO_ZERO: return std::fabs(other) < std::fabs(nearest) ? other : nearest;
    default: return nearest;
    }
}

template <typename Number>
int SideOf(Number nearest, Number exact)
{
    return nearest < exact ? -1 : (nearest > exact ? 1 : 0);
}

/// An integer rounded once to a float.
template <typename Float>
Float RoundInteger(const SModelValue& value, MODEL_ROUNDING rounding, ROUNDED_USE use)
{
    // The host's conversion rounds to the nearest; the side is found by taking the float back to an integer, which is
    // exact where it is in range. The conversion goes through a volatile object, so that a host whose registers are wider
    // than the type cannot keep the exact integer where the rounded value belongs.
    if (value.isSigned)
    {
        const int64_t exact = value.AsSigned();
        const volatile Float converted = static_cast<Float>(exact);
        const Float nearest = converted;
        const int side = nearest >= 0x1p63 ? 1 : SideOf(static_cast<int64_t>(nearest), exact);
        return PickNeighbour(nearest, side, rounding, use);
    }
    const volatile Float converted = static_cast<Float>(value.integer);
    const Float nearest = converted;
    const int side = nearest >= 0x1p64 ? 1 : SideOf(static_cast<uint64_t>(nearest), value.integer);
    return PickNeighbour(nearest, side, rounding, use);
}

} // namespace

float RoundToSingle(double value, MODEL_ROUNDING rounding, ROUNDED_USE use)
{
    const volatile float converted = static_cast<float>(value);
    const float nearest = converted;
    if (std::isnan(value))
        return nearest;
    return PickNeighbour(nearest, SideOf(static_cast<double>(nearest), value), rounding, use);
}

namespace
{

/// Puts the host's own rounding direction to `rounding` for the life of the object: the host's arithmetic is IEEE
/// arithmetic, which rounds each basic operation once in its current direction.
class CHostRounding
{
public:
    explicit CHostRounding(MODEL_ROUNDING rounding) : m_saved(std::fegetround())
    {
        switch (rounding)
        {
        case MODEL_ROUNDING::UP: m_direction = FE_UPWARD; break;
        case MODEL_ROUNDING::DOWN: m_direction = FE_DOWNWARD; break;
        case MODEL_ROUNDING::TO_ZERO: m_direction = FE_TOWARDZERO; break;
        default: m_direction = FE_TONEAREST; break;
        }
        if (m_direction != m_saved)
            std::fesetround(m_direction);
    }
    ~CHostRounding()
    {
        if (m_direction != m_saved)
            std::fesetround(m_saved);
    }
    CHostRounding(const CHostRounding&) = delete;
    CHostRounding& operator=(const CHostRounding&) = delete;

private:
    int m_saved;
    int m_direction = FE_TONEAREST;
};

template <typename Number>
Number Rounded(ROUNDED_OPERATION operation, MODEL_ROUNDING rounding, ROUNDED_USE use, Number a, Number b, Number c)
{
    // Rounding to odd is truncation with the lowest bit set where anything was cut off.
    const bool isToOdd = use == ROUNDED_USE::NARROWED;
    const CHostRounding direction(isToOdd ? MODEL_ROUNDING::TO_ZERO : rounding);
    if (isToOdd)
        std::feclearexcept(FE_INEXACT);
    // Operands read and the result written through volatile objects keep the arithmetic between the two changes of the
    // host's direction, where the compiler could otherwise move it.
    const volatile Number x = a, y = b, z = c;
    volatile Number result = 0;
    switch (operation)
    {
    case ROUNDED_OPERATION::ADD: result = x + y; break;
    case ROUNDED_OPERATION::MULTIPLY: result = x * y; break;
    case ROUNDED_OPERATION::MULTIPLY_ADD: result = std::fma(Number{x}, Number{y}, Number{z}); break;
    case ROUNDED_OPERATION::DIVIDE: result = x / y; break;
    case ROUNDED_OPERATION::SQUARE_ROOT: result = std::sqrt(Number{x}); break;
    }
    const Number value = result;
    if (!isToOdd || !std::fetestexcept(FE_INEXACT))
        return value;
    using Bits = std::conditional_t<sizeof(Number) == 4, uint32_t, uint64_t>;
    return std::bit_cast<Number>(static_cast<Bits>(std::bit_cast<Bits>(value) | 1));
}

} // namespace

float RoundedOperation(ROUNDED_OPERATION operation, MODEL_ROUNDING rounding, ROUNDED_USE use, float a, float b, float c)
{
    return Rounded(operation, rounding, use, a, b, c);
}

double RoundedOperation(ROUNDED_OPERATION operation, MODEL_ROUNDING rounding, ROUNDED_USE use, double a, double b, double c)
{
    return Rounded(operation, rounding, use, a, b, c);
}

uint64_t ConvertToBits(NATIVE_TYPE type, SModelValue value, bool saturate, MODEL_ROUNDING rounding)
{
    const SElementFormat format = RegisterFormat(type);
    if (format.kind != VALUE_KIND::INTEGER)
    {
        double number = value.AsDouble();
        // Saturation leaves no negative zero: every zero, like NaN and every negative value, comes out as +0.
        if (saturate)
            number = std::isnan(number) || number <= 0.0 ? 0.0 : std::min(number, 1.0);
        // A saturated value is 0, 1 or a float of the value's own precision, which the double holds exactly.
        const bool isExactDouble = value.IsFloat() || saturate;
        if (type == NATIVE_TYPE::DF)
            return std::bit_cast<uint64_t>(isExactDouble ? number : RoundInteger<double>(value, rounding, ROUNDED_USE::KEPT));
        // A single keeps its own rounding; a double or an integer rounds once to the destination, to odd first on the
        // way to a half.
        const ROUNDED_USE use = type == NATIVE_TYPE::HF ? ROUNDED_USE::NARROWED : ROUNDED_USE::KEPT;
        float single = 0.0f;
        if (value.kind == VALUE_KIND::FLOAT && !saturate)
            single = value.single;
        else
            single = isExactDouble ? RoundToSingle(number, rounding, use) : RoundInteger<float>(value, rounding, use);
        return type == NATIVE_TYPE::F ? std::bit_cast<uint32_t>(single) : FloatToHalf(single, rounding);
    }
    if (value.IsFloat())
        return FloatToInteger(value.AsDouble(), format.size, format.isSigned);
    return saturate ? ClampInteger(value, format.size, format.isSigned) : value.integer;
}

void WriteElement(uint8_t* bytes, NATIVE_TYPE type, SModelValue value, bool saturate)
{
    const uint64_t bits = ConvertToBits(type, value, saturate);
    std::memcpy(bytes, &bits, RegisterFormat(type).size);
}

namespace
{

/// The 8-bit float of packed vector-float immediates: sign, three exponent bits biased by 3, four mantissa bits.
float UnpackVectorFloat(uint32_t byte)
{
    const float sign = byte & 0x80 ? -1.0f : 1.0f;
    const uint32_t exponent = byte >> 4 & 7;
    const uint32_t mantissa = byte & 0xF;
    if (exponent == 0 && mantissa == 0)
        return sign * 0.0f;
    return sign * std::ldexp(1.0f + static_cast<float>(mantissa) / 16.0f, static_cast<int>(exponent) - 3);
}

} // namespace

std::optional<SModelValue> ImmediateElement(uint32_t typeCode, uint32_t low, uint32_t high, uint32_t channel, bool hasWideTypes)
{
    using enum NATIVE_TYPE;
    // A 64-bit immediate keeps its low half in D2, which is `high` here, and its high half in D3.
    const uint64_t wide = uint64_t{low} << 32 | high;
    switch (static_cast<NATIVE_TYPE>(typeCode))
    {
    case UD: return SModelValue::Unsigned(low);
    case D: return SModelValue::Signed(static_cast<int32_t>(low));
    case UW: return SModelValue::Unsigned(low & 0xFFFF);
    case W: return SModelValue::Signed(static_cast<int16_t>(low));
    case IMMEDIATE_UV: return SModelValue::Unsigned(low >> (4 * (channel % 8)) & 0xF);
    case IMMEDIATE_VF: return SModelValue::Single(UnpackVectorFloat(low >> (8 * (channel % 4)) & 0xFF));
    case IMMEDIATE_V: return SModelValue::Signed(static_cast<int32_t>(low << (28 - 4 * (channel % 8))) >> 28);
    case F: return SModelValue::Single(std::bit_cast<float>(low));
    default: break;
    }
    if (!hasWideTypes)
        return std::nullopt;
    switch (static_cast<NATIVE_TYPE>(typeCode))
    {
    case UQ: return SModelValue::Unsigned(wide);
    case Q: return SModelValue::Signed(static_cast<int64_t>(wide));
    case IMMEDIATE_DF: return SModelValue::Double(std::bit_cast<double>(wide));
    case IMMEDIATE_HF: return HalfToSingle(static_cast<uint16_t>(low));
    default: return std::nullopt;
    }
}

const char* ImmediateTypeName(uint32_t typeCode)
{
    static const char* const names[] = {"UD", "D", "UW", "W", "UV", "VF", "V", "F", "UQ", "Q", "DF", "HF"};
    return typeCode < std::size(names) ? names[typeCode] : "an unknown immediate type";
}

} // namespace TARN
