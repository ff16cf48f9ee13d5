#include "tests/support/il/evaluator/evaluator_arithmetic.h"

#include "il/opcode_properties.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using Result = std::optional<SArithmeticResult>;
using Sources = std::span<const SILValue>;

constexpr uint32_t g_cTrue = 0xFFFFFFFF;
constexpr uint32_t g_cNotFound = 0xFFFFFFFF;

/// Going through memory rounds a value that a 32-bit host holds with excess precision.
float Rounded(float value)
{
    const volatile float stored = value;
    return stored;
}

/// A NaN gives way to the other operand, so that of two NaNs the second is the result, and -0 lies below +0.
template <typename Real>
Real Minimum(Real left, Real right)
{
    return !std::isnan(left) && (std::isnan(right) || left < right || (left == right && std::signbit(left))) ? left : right;
}

template <typename Real>
Real Maximum(Real left, Real right)
{
    return -Minimum(-left, -right);
}

/// The maximum or minimum of two singles as the machine's select computes it: a NaN gives way to the other operand, so
/// that of two NaNs the second is the result; denormals count as zeros where they are flushed, which leaves open which of
/// two operands that flush alike is the result; -0 lies below +0; and of two operands that count as equal the maximum
/// keeps the first, the minimum the second. The result is one of the operands, bits and all, so that a NaN keeps its
/// payload: the bits go in and out as words, since a 32-bit x86 build would return a float on its floating-point stack,
/// which quiets a signalling NaN.
uint32_t SingleExtreme(uint32_t firstBits, uint32_t secondBits, bool isMaximum, bool flushesDenormals)
{
    const float first = std::bit_cast<float>(firstBits), second = std::bit_cast<float>(secondBits);
    if (std::isnan(first))
        return secondBits;
    if (std::isnan(second))
        return firstBits;
    if (first == 0 && second == 0 && std::signbit(first) != std::signbit(second))
        return std::signbit(first) == isMaximum ? secondBits : firstBits;
    const auto counted = [&](float value) { return flushesDenormals && std::fpclassify(value) == FP_SUBNORMAL ? 0.0f : value; };
    const float a = counted(first), b = counted(second);
    return isMaximum ? (a >= b ? firstBits : secondBits) : (b <= a ? secondBits : firstBits);
}

template <typename Real>
Real Sign(Real value)
{
    return static_cast<Real>((value > 0) - (value < 0));
}

template <typename Integer>
uint32_t ToInteger(double value)
{
    using Limits = std::numeric_limits<Integer>;
    return std::isnan(value)
               ? 0
               : static_cast<uint32_t>(static_cast<Integer>(std::clamp<double>(value, Limits::min(), Limits::max())));
}

float FromHalf(uint32_t half)
{
    const int exponent = half >> 10 & 31;
    const auto mantissa = static_cast<float>(half & 1023);
    const float magnitude = exponent == 31  ? (mantissa != 0 ? NAN : INFINITY)
                            : exponent == 0 ? std::ldexp(mantissa, -24)
                                            : std::ldexp(mantissa + 1024, exponent - 25);
    return half & 0x8000 ? -magnitude : magnitude;
}

/// The bits of a half widened to a float: a NaN keeps its sign and its payload, moved up to the float's mantissa.
uint32_t WidenHalf(uint32_t half)
{
    constexpr uint32_t exponent = 0x7C00, mantissa = 0x03FF, floatExponent = 0x7F800000;
    constexpr uint32_t signShift = 16, mantissaShift = 13;
    if ((half & exponent) == exponent && (half & mantissa) != 0)
        return (half & 0x8000) << signShift | floatExponent | (half & mantissa) << mantissaShift;
    return FloatBits(FromHalf(half));
}

uint32_t ToHalf(float value, IL_OPCODE rounding)
{
    constexpr uint32_t infinity = 0x7C00;
    const uint32_t sign = std::signbit(value) ? 0x8000 : 0;
    if (!std::isfinite(value))
        return std::isnan(value) ? 0x7FFF : sign | infinity;

    const bool awayFromZero = rounding == (sign ? F32_TO_F16_RTN : F32_TO_F16_RTP);
    const int exponent = std::max(value == 0 ? -14 : std::ilogb(value), -14);
    const double units = std::ldexp(std::fabs(double{value}), 10 - exponent);
    const double whole = rounding == F32_TO_F16 ? std::nearbyint(units) : awayFromZero ? std::ceil(units) : std::floor(units);
    const uint32_t half = static_cast<uint32_t>(exponent + 14) * 1024 + static_cast<uint32_t>(whole);
    return sign | std::min(half, rounding == F32_TO_F16 || awayFromZero ? infinity : infinity - 1);
}

std::optional<float> FloatChannel(IL_OPCODE opcode, float first, float second, float third)
{
    switch (opcode)
    {
    case ADD_F32: return first + second;
    case MUL_F32: return first * second;
    case MAD_F32: return Rounded(first * second) + third;
    case DIV_F32:
    case DIV_IEEE_F32: return first / second;
    case LERP_F32: return Rounded(first * Rounded(second - third)) + third;
    case MIN_F32: return Minimum(first, second);
    case MAX_F32: return Maximum(first, second);
    case CLAMP_F32: return Minimum(Maximum(first, second), third);
    case RCP_F32: return 1 / first;
    case RSQ_F32: return static_cast<float>(1 / std::sqrt(double{first}));
    case SQRT_F32:
    case SQRT_IEEE_F32: return std::sqrt(first);
    case EXP2_F32: return std::exp2(first);
    case EXP_E_F32: return std::exp(first);
    case LOG2_F32: return std::log2(first);
    case LOG_E_F32: return std::log(first);
    case POW_F32: return std::pow(first, second);
    case SIN_F32: return std::sin(first);
    case COS_F32: return std::cos(first);
    case TAN_F32: return std::tan(first);
    case ASIN_F32: return std::asin(first);
    case ACOS_F32: return std::acos(first);
    case ATAN_F32: return std::atan(first);
    case FRACT_F32: return first - std::floor(first);
    case ROUND_EVEN_F32: return std::nearbyint(first);
    case FLOOR_F32: return std::floor(first);
    case CEIL_F32: return std::ceil(first);
    case TRUNC_F32: return std::trunc(first);
    case SIGN_F32: return Sign(first);
    // A lone invocation has neighbours just like itself.
    case DERIV_X:
    case DERIV_Y:
    case DERIV_X_COARSE:
    case DERIV_X_FINE:
    case DERIV_Y_COARSE:
    case DERIV_Y_FINE: return 0.0f;
    default: return {};
    }
}

/// One channel of up to four sources.
struct SChannel
{
    int32_t Int(uint32_t source) const { return static_cast<int32_t>(bits[source]); }
    float Float(uint32_t source) const { return std::bit_cast<float>(bits[source]); }

    uint32_t bits[4] = {};
};

/// The source that a select gives in a channel; empty for any other opcode.
std::optional<uint32_t> SelectedSource(SShaderOpcodeToken header, const SChannel& in)
{
    switch (header.opcode)
    {
    case SELECT: return TestHolds(header.zeroTest, in.bits[0]) ? 1 : 2;
    case SELECT_CMP_F32: return ComparisonHolds(header.comparison, in.Float(0), in.Float(1)) ? 2 : 3;
    case SELECT_CMP_I32: return ComparisonHolds(header.comparison, in.Int(0), in.Int(1)) ? 2 : 3;
    case SELECT_CMP_U32: return ComparisonHolds(header.comparison, in.bits[0], in.bits[1]) ? 2 : 3;
    default: return {};
    }
}

/// The opcodes whose result is a float, or is moved as if it were one.
std::optional<uint32_t> FloatBitsChannel(SShaderOpcodeToken header, const SChannel& in)
{
    if (const std::optional<uint32_t> selected = SelectedSource(header, in))
        return in.bits[*selected];
    switch (header.opcode)
    {
    case MOV:
    case MOV_F32:
    case BITCAST_F32: return in.bits[0];
    case I32_TO_F32: return FloatBits(static_cast<float>(in.Int(0)));
    case U32_TO_F32: return FloatBits(static_cast<float>(in.bits[0]));
    case F16_TO_F32: return WidenHalf(in.bits[0]);
    default: break;
    }
    const std::optional<float> value = FloatChannel(header.opcode, in.Float(0), in.Float(1), in.Float(2));
    return value ? std::optional(FloatBits(*value)) : std::nullopt;
}

template <typename Integer>
uint32_t ExtractField(uint32_t width, uint32_t offset, uint32_t value)
{
    if (width == 0)
        return 0;
    const uint32_t above = width + offset < 32 ? 32 - width - offset : 0;
    return static_cast<uint32_t>(static_cast<Integer>(value << above) >> (above + offset));
}

uint32_t Reversed(uint32_t value)
{
    uint32_t reversed = 0;
    for (uint32_t bit = 0; bit < 32; ++bit)
        reversed |= (value >> bit & 1) << (31 - bit);
    return reversed;
}

uint32_t MaskedDifferenceSum(uint32_t reference, uint32_t source, uint32_t sum)
{
    for (; reference != 0; reference >>= 8, source >>= 8)
    {
        if (reference & 0xFF)
            sum += std::max(reference & 0xFF, source & 0xFF) - std::min(reference & 0xFF, source & 0xFF);
    }
    return sum;
}

std::optional<uint32_t> IntegerChannel(SShaderOpcodeToken header, const SChannel& in, SArithmeticMode mode)
{
    const auto& [first, second, third, fourth] = in.bits;
    // A whole field of 32 bits reaches the top bit from the offset on.
    const uint32_t fieldWidth = mode.takesWideBitFieldsWhole && first >= 32 ? 32 : first % 32;
    const uint32_t fieldMask = fieldWidth == 32 ? ~0u : (1u << fieldWidth) - 1;
    const auto fromTop = [](uint32_t value) { return value ? static_cast<uint32_t>(std::countl_zero(value)) : g_cNotFound; };
    switch (header.opcode)
    {
    case MOV_I32:
    case MOV_U32:
    case BITCAST_I32:
    case BITCAST_U32:
    case I32_TO_U32:
    case U32_TO_I32: return first;
    case ADD_I32:
    case ADD_U32: return first + second;
    case SUB_U32: return first - second;
    case NEG_I32: return 0 - first;
    case MAD_I32:
    case MAD_U32: return first * second + third;
    case MIN_I32: return std::min(in.Int(0), in.Int(1));
    case MAX_I32: return std::max(in.Int(0), in.Int(1));
    case CLAMP_I32: return std::min(std::max(in.Int(0), in.Int(1)), in.Int(2));
    case MIN_U32: return std::min(first, second);
    case MAX_U32: return std::max(first, second);
    case CLAMP_U32: return std::min(std::max(first, second), third);
    case AND: return first & second;
    case OR: return first | second;
    case XOR: return first ^ second;
    case NOT: return ~first;
    case SHL:
    case SHL_I32: return first << second % 32;
    case SHR: return first >> second % 32;
    case ASR:
    case ASR_I32: return in.Int(0) >> second % 32;
    case FIRST_BIT_HIGH_U32: return fromTop(first);
    case FIRST_BIT_HIGH_I32: return fromTop(in.Int(0) < 0 ? ~first : first);
    case FIRST_BIT_LOW: return fromTop(Reversed(first));
    case COUNT_LEADING_ZEROS: return std::countl_zero(first);
    case COUNT_TRAILING_ZEROS: return std::countr_zero(first);
    case COUNT_BITS: return std::popcount(first);
    case REVERSE_BITS: return Reversed(first);
    case BITFIELD_EXTRACT_U32: return ExtractField<uint32_t>(fieldWidth, second % 32, third);
    case BITFIELD_EXTRACT_I32: return ExtractField<int32_t>(fieldWidth, second % 32, third);
    case BITFIELD_INSERT: return fourth ^ ((fourth ^ third << second % 32) & fieldMask << second % 32);
    case MASKED_SAD: return MaskedDifferenceSum(first, second, third);
    case CMP_F32: return g_cTrue * ComparisonHolds(header.comparison, in.Float(0), in.Float(1));
    case CMP_I32: return g_cTrue * ComparisonHolds(header.comparison, in.Int(0), in.Int(1));
    case CMP_U32: return g_cTrue * ComparisonHolds(header.comparison, first, second);
    case F32_TO_I32: return ToInteger<int32_t>(in.Float(0));
    case F32_TO_U32: return ToInteger<uint32_t>(in.Float(0));
    case F32_TO_F16:
    case F32_TO_F16_RTZ:
    case F32_TO_F16_RTP:
    case F32_TO_F16_RTN: return ToHalf(in.Float(0), header.opcode);
    default: return {};
    }
}

using WordPair = std::array<uint32_t, 2>;

WordPair HighAndLow(uint64_t value)
{
    return {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
}

template <typename Integer>
WordPair Divide(Integer dividend, Integer divisor)
{
    if (divisor == 0)
        return {g_cTrue, g_cTrue};
    return {static_cast<uint32_t>(int64_t{dividend} / divisor), static_cast<uint32_t>(int64_t{dividend} % divisor)};
}

std::optional<WordPair> TwoResultChannel(IL_OPCODE opcode, const SChannel& in)
{
    const auto& [first, second, third, fourth] = in.bits;
    switch (opcode)
    {
    case SINCOS_F32: return WordPair{FloatBits(std::sin(in.Float(0))), FloatBits(std::cos(in.Float(0)))};
    case SWAP_IF: return first ? WordPair{third, second} : WordPair{second, third};
    case DIVREM_I32: return Divide(in.Int(0), in.Int(1));
    case DIVREM_U32: return Divide(first, second);
    case MUL_WIDE_I32: return HighAndLow(static_cast<uint64_t>(int64_t{in.Int(0)} * in.Int(1)));
    case MUL_WIDE_U32: return HighAndLow(uint64_t{first} * second);
    case ADD_CARRY_U32: return WordPair{first + second, first + second < first};
    case SUB_BORROW_U32: return WordPair{first - second, first < second};
    default: return {};
    }
}

Result EvaluateByChannel(SShaderOpcodeToken header, Sources sources, SArithmeticMode mode)
{
    SArithmeticResult result;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        SChannel in;
        for (size_t source = 0; source < sources.size() && source < std::size(in.bits); ++source)
            in.bits[source] = sources[source].bits[channel];

        if (const auto integer = IntegerChannel(header, in, mode))
        {
            result.values[0].bits[channel] = *integer;
        }
        else if (const auto real = FloatBitsChannel(header, in))
        {
            result.format = SArithmeticResult::FLOATS;
            result.values[0].bits[channel] = *real;
        }
        else if (const auto pair = TwoResultChannel(header.opcode, in))
        {
            if (header.opcode == SINCOS_F32 || header.opcode == SWAP_IF)
                result.format = SArithmeticResult::FLOATS;
            result.values[0].bits[channel] = (*pair)[0];
            result.values[1].bits[channel] = (*pair)[1];
        }
        else
        {
            return {};
        }
    }
    return result;
}

float Dot(const SILValue& left, const SILValue& right, uint32_t channels)
{
    float sum = Rounded(left.Float(0) * right.Float(0));
    for (uint32_t channel = 1; channel < channels; ++channel)
        sum = Rounded(sum + Rounded(left.Float(channel) * right.Float(channel)));
    return sum;
}

/// The float opcodes in which a channel of the result depends on other channels.
Result EvaluateAcrossChannels(IL_OPCODE opcode, Sources in)
{
    const auto each = [](auto compute) {
        SArithmeticResult result;
        result.format = SArithmeticResult::FLOATS;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            result.values[0].bits[channel] = FloatBits(compute(channel));
        return result;
    };
    const auto dot = [&](uint32_t count) { return each([&](uint32_t) { return Dot(in[0], in[1], count); }); };
    const auto normalize = [&](uint32_t count) {
        return each([&](uint32_t channel) { return in[0].Float(channel) / std::sqrt(Dot(in[0], in[0], count)); });
    };
    const auto transform = [&](uint32_t count) {
        return each([&](uint32_t row) { return row + 1 < in.size() ? Dot(in[0], in[row + 1], count) : 0; });
    };
    switch (opcode)
    {
    case DOT2_F32: return dot(2);
    case DOT3_F32: return dot(3);
    case DOT4_F32: return dot(4);
    case DOT_HOMOGENEOUS_F32: return each([&](uint32_t) { return Dot(in[0], in[1], 3) + in[1].Float(3); });
    case NORMALIZE2_F32: return normalize(2);
    case NORMALIZE3_F32: return normalize(3);
    case NORMALIZE4_F32: return normalize(4);
    case MUL_MATRIX_3X2_F32:
    case MUL_MATRIX_3X3_F32:
    case MUL_MATRIX_3X4_F32: return transform(3);
    case MUL_MATRIX_4X3_F32:
    case MUL_MATRIX_4X4_F32: return transform(4);
    // The cosine and the sine of the one angle in x, then 0 and 1.
    case COS_SIN_F32: {
        const float angle = in[0].Float(0);
        const float results[g_cChannelCount] = {std::cos(angle), std::sin(angle), 0.0f, 1.0f};
        return each([&](uint32_t channel) { return results[channel]; });
    }
    case CROSS_F32:
        return each([&](uint32_t channel) {
            const uint32_t next = (channel + 1) % 3;
            const uint32_t last = (channel + 2) % 3;
            return channel == 3 ? 1
                                : Rounded(in[0].Float(next) * in[1].Float(last)) - Rounded(in[0].Float(last) * in[1].Float(next));
        });
    case ADD_I64:
    case ADD_U64:
    case SUB_U64:
    case AND_I64:
    case OR_I64:
    case XOR_I64:
    case NOT_I64:
    case MAX_I64:
    case MIN_I64:
    case MAX_U64:
    case MIN_U64:
    case SHL_I64:
    case SHR_I64:
    case ASR_I64: {
        using Pairs = std::array<uint64_t, 2>;
        const auto left = std::bit_cast<Pairs>(in[0]);
        const auto right = in.size() > 1 ? std::bit_cast<Pairs>(in[1]) : Pairs{};
        const auto compute = [&](uint64_t a, uint64_t b) -> uint64_t {
            const auto signedOf = [](uint64_t value) { return static_cast<int64_t>(value); };
            // The count of a 64-bit shift is taken modulo 64.
            const uint64_t count = b & 63;
            switch (opcode)
            {
            case SUB_U64: return a - b;
            case AND_I64: return a & b;
            case OR_I64: return a | b;
            case XOR_I64: return a ^ b;
            case NOT_I64: return ~a;
            case MAX_I64: return signedOf(a) > signedOf(b) ? a : b;
            case MIN_I64: return signedOf(a) < signedOf(b) ? a : b;
            case MAX_U64: return std::max(a, b);
            case MIN_U64: return std::min(a, b);
            case SHL_I64: return a << count;
            case SHR_I64: return a >> count;
            case ASR_I64: return static_cast<uint64_t>(signedOf(a) >> count);
            default: return a + b;
            }
        };
        return SArithmeticResult{SArithmeticResult::INTEGERS,
                                 {std::bit_cast<SILValue>(Pairs{compute(left[0], right[0]), compute(left[1], right[1])}), {}}};
    }
    case BUILD_VECTOR:
        return SArithmeticResult{SArithmeticResult::FLOATS,
                                 {SILValue::Bits(in[0].bits[0], in[1].bits[1], in[2].bits[2], in[3].bits[3]), {}}};
    default: return {};
    }
}

std::optional<double> DoublePair(IL_OPCODE opcode, Sources in, uint32_t pair)
{
    const auto operand = [&](size_t source) { return source < in.size() ? in[source].Double(pair) : 0; };
    const double first = operand(0), second = operand(1), third = operand(2);
    switch (opcode)
    {
    case ADD_F64: return first + second;
    case MUL_F64: return first * second;
    case MAD_F64: return std::fma(first, second, third);
    case DIV_F64: return first / second;
    case RCP_F64: return 1 / first;
    case MIN_F64: return Minimum(first, second);
    case MAX_F64: return Maximum(first, second);
    case CLAMP_F64: return Minimum(Maximum(first, second), third);
    case FRACT_F64: return first - std::floor(first);
    case SQRT_F64: return std::sqrt(first);
    case RSQ_F64: return 1 / std::sqrt(first);
    case ROUND_EVEN_F64: return std::nearbyint(first);
    case FLOOR_F64: return std::floor(first);
    case CEIL_F64: return std::ceil(first);
    case TRUNC_F64: return std::trunc(first);
    case SIGN_F64: return Sign(first);
    case F32_TO_F64: return in[0].Float(pair);
    default: return {};
    }
}

/// The source that a move or select of doubles gives in a channel: a select tests the pair's word of its condition.
uint32_t MovedDoubleSource(IL_OPCODE opcode, Sources in, uint32_t channel)
{
    return opcode == MOV_F64 || opcode == MOV_I64 ? 0 : in[0].bits[channel / 2] != 0 ? 1 : 2;
}

Result EvaluateToDoubles(IL_OPCODE opcode, Sources in)
{
    SArithmeticResult result;
    result.format = SArithmeticResult::DOUBLES;
    if (opcode == MOV_I64 || opcode == SELECT_I64)
        result.format = SArithmeticResult::INTEGERS;
    if (opcode == MOV_F64 || opcode == SELECT_F64 || opcode == MOV_I64 || opcode == SELECT_I64)
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            result.values[0].bits[channel] = in[MovedDoubleSource(opcode, in, channel)].bits[channel];
        return result;
    }
    const std::optional<double> low = DoublePair(opcode, in, 0);
    if (!low)
        return {};
    // A minimum or maximum gives one of its operands, bits and all, and so a NaN of two keeps its payload; any other NaN
    // comes out in one form.
    const bool keepsOperandBits = opcode == MIN_F64 || opcode == MAX_F64;
    const auto canonical = [&](double value) {
        return std::isnan(value) && !keepsOperandBits ? std::bit_cast<double>(g_cDoubleNaN) : value;
    };
    result.values[0] = SILValue::Doubles(canonical(*low), canonical(*DoublePair(opcode, in, 1)));
    return result;
}

/// The first written channel takes the result of the first pair, the second that of the second.
Result EvaluateFromDoubles(SShaderOpcodeToken header, Sources in, SHADER_MASK mask)
{
    SArithmeticResult result;
    uint32_t pair = 0;
    for (const SHADER_CHANNEL channel : ChannelsOf(mask == SHADER_MASK::NONE ? SHADER_MASK::X : mask))
    {
        uint32_t& word = result.values[0].bits[ChannelIndex(channel)];
        switch (header.opcode)
        {
        case CMP_F64: word = g_cTrue * ComparisonHolds(header.comparison, in[0].Double(pair), in[1].Double(pair)); break;
        case CMP_I64:
        case CMP_U64: {
            result.format = SArithmeticResult::INTEGERS;
            const auto wide = [&](size_t source) {
                return static_cast<uint64_t>(in[source].bits[2 * pair + 1]) << 32 | in[source].bits[2 * pair];
            };
            const bool holds = header.opcode == CMP_I64 ? ComparisonHolds(header.comparison, static_cast<int64_t>(wide(0)),
                                                                          static_cast<int64_t>(wide(1)))
                                                        : ComparisonHolds(header.comparison, wide(0), wide(1));
            word = g_cTrue * holds;
            break;
        }
        case F64_TO_F32:
            word = FloatBits(static_cast<float>(in[0].Double(pair)));
            result.format = SArithmeticResult::FLOATS;
            break;
        default: return {};
        }
        pair ^= 1;
    }
    return result;
}

/// By channel, across channels, to doubles or from them: the first form that knows the opcode.
Result EvaluateEachForm(SShaderOpcodeToken header, Sources sources, SHADER_MASK mask, SArithmeticMode mode)
{
    if (Result result = EvaluateByChannel(header, sources, mode))
        return result;
    if (Result result = EvaluateAcrossChannels(header.opcode, sources))
        return result;
    if (Result result = EvaluateToDoubles(header.opcode, sources))
        return result;
    if (Result result = EvaluateWideConversion(header.opcode, sources, mask))
        return result;
    return EvaluateFromDoubles(header, sources, mask);
}

/// Float results that carry a source's bits or an exact conversion, which no denormal mode changes.
bool KeepsFloatBits(IL_OPCODE opcode)
{
    constexpr IL_OPCODE keeping[] = {
        MOV,        MOV_F32,    BITCAST_F32,  SELECT,  SELECT_CMP_F32, SELECT_CMP_I32, SELECT_CMP_U32, I32_TO_F32,
        U32_TO_F32, F16_TO_F32, BUILD_VECTOR, SWAP_IF, MIN_F32,        MAX_F32,        CLAMP_F32};
    return std::ranges::count(keeping, opcode) != 0;
}

/// Every channel of a float multiply-add, rounded once.
SArithmeticResult FusedMultiplyAdd(Sources in)
{
    SArithmeticResult result;
    result.format = SArithmeticResult::FLOATS;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        result.values[0].bits[channel] = FloatBits(std::fma(in[0].Float(channel), in[1].Float(channel), in[2].Float(channel)));
    return result;
}

/// A dot product of `channels` as a multiply and a chain of multiply-adds compute it: the first product rounded and each
/// later one added to the sum with a single rounding where it `fuses`, or rounded and then added; the homogeneous form then
/// adds w of its second source. Where it `flushes`, each product and each partial sum flushes as a result of its own.
SArithmeticResult StepwiseDot(Sources in, uint32_t channels, bool addsW, bool fuses, bool flushes)
{
    const auto step = [flushes](float value) {
        return flushes && std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
    };
    float sum = step(Rounded(in[0].Float(0) * in[1].Float(0)));
    for (uint32_t channel = 1; channel < channels; ++channel)
        sum = step(fuses ? std::fma(in[0].Float(channel), in[1].Float(channel), sum)
                         : Rounded(sum + step(Rounded(in[0].Float(channel) * in[1].Float(channel)))));
    if (addsW)
        sum = step(Rounded(sum + in[1].Float(3)));
    SArithmeticResult result;
    result.format = SArithmeticResult::FLOATS;
    for (uint32_t& bits : result.values[0].bits)
        bits = FloatBits(sum);
    return result;
}

/// The float opcodes whose translation multiplies and then adds with a single rounding: a cross product as a product and a
/// multiply-add of the other, an interpolation as a difference and a multiply-add, a normalization as the reciprocal
/// square root of a fused dot product times each channel; where `keepsDotsRounded`, that dot product rounds each product
/// and each sum, as the machine's dot instruction that the vec4 path normalizes with.
Result FusedAcrossChannels(IL_OPCODE opcode, Sources in, bool keepsDotsRounded)
{
    SArithmeticResult result;
    result.format = SArithmeticResult::FLOATS;
    const auto normalize = [&](uint32_t count) {
        const float scale = NormalizationScale(in[0], count, keepsDotsRounded);
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            result.values[0].bits[channel] = FloatBits(in[0].Float(channel) * scale);
        return result;
    };
    switch (opcode)
    {
    case CROSS_F32:
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const uint32_t next = (channel + 1) % 3;
            const uint32_t last = (channel + 2) % 3;
            result.values[0].bits[channel] = FloatBits(
                channel == 3 ? 1.0f
                             : std::fma(in[0].Float(next), in[1].Float(last), -Rounded(in[0].Float(last) * in[1].Float(next))));
        }
        return result;
    case LERP_F32:
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            result.values[0].bits[channel] = FloatBits(
                std::fma(in[0].Float(channel), Rounded(in[1].Float(channel) - in[2].Float(channel)), in[2].Float(channel)));
        return result;
    case NORMALIZE2_F32: return normalize(2);
    case NORMALIZE3_F32: return normalize(3);
    case NORMALIZE4_F32: return normalize(4);
    default: return {};
    }
}

/// The sine, cosine, power and base-two exponential and logarithm of every channel, taken in double precision and rounded once;
/// no result for other opcodes.
Result ExactlyRoundedFunction(IL_OPCODE opcode, Sources in)
{
    if (!IsExactlyRoundableFunction(opcode))
        return {};
    const auto exact = [&](uint32_t channel) -> std::optional<double> {
        const double x = in[0].Float(channel);
        switch (opcode)
        {
        case SIN_F32: return std::sin(x);
        case COS_F32: return std::cos(x);
        case EXP2_F32: return std::exp2(x);
        case LOG2_F32: return std::log2(x);
        case POW_F32: return in.size() == 2 ? std::optional(std::pow(x, double{in[1].Float(channel)})) : std::nullopt;
        default: return {};
        }
    };
    SArithmeticResult result;
    result.format = SArithmeticResult::FLOATS;
    const double angle = in.empty() ? 0 : in[0].Float(0);
    switch (opcode)
    {
    // The cosine and the sine of the angle in x, then 0 and 1.
    case COS_SIN_F32:
        result.values[0] = SILValue::Floats(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0, 1);
        return result;
    case SINCOS_F32:
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const double x = in[0].Float(channel);
            result.values[0].bits[channel] = FloatBits(static_cast<float>(std::sin(x)));
            result.values[1].bits[channel] = FloatBits(static_cast<float>(std::cos(x)));
        }
        return result;
    default:
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const std::optional<double> value = exact(channel);
            if (!value)
                return {};
            result.values[0].bits[channel] = FloatBits(static_cast<float>(*value));
        }
        return result;
    }
}

Result EvaluateWithDenormals(SShaderOpcodeToken header, Sources sources, SHADER_MASK mask, SArithmeticMode mode)
{
    if (mode.dividesByReciprocal && !header.precise && header.opcode == DIV_F32 && sources.size() == 2)
    {
        // The reciprocal is an instruction of its own: where the machine flushes denormals, a divisor past 2^126 has a
        // reciprocal of zero, and so has the quotient.
        SILValue reciprocals;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            reciprocals.bits[channel] = std::bit_cast<uint32_t>(Rounded(1 / sources[1].Float(channel)));
        if (mode.flushesDenormals)
            reciprocals = FlushedSingles(reciprocals);
        SArithmeticResult result;
        result.format = SArithmeticResult::FLOATS;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            result.values[0].bits[channel] = FloatBits(sources[0].Float(channel) * reciprocals.Float(channel));
        return result;
    }
    if (mode.exponentiatesInBaseTwo && (header.opcode == EXP_E_F32 || header.opcode == LOG_E_F32) && sources.size() == 1)
    {
        const auto log2e = static_cast<float>(std::numbers::log2e);
        const auto ln2 = static_cast<float>(std::numbers::ln2);
        SArithmeticResult result;
        result.format = SArithmeticResult::FLOATS;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const float value = sources[0].Float(channel);
            result.values[0].bits[channel] =
                FloatBits(header.opcode == EXP_E_F32 ? std::exp2(Rounded(value * log2e)) : Rounded(std::log2(value)) * ln2);
        }
        return result;
    }
    if (mode.interpolatesByWeights && !header.precise && header.opcode == LERP_F32 && sources.size() == 3)
    {
        SArithmeticResult result;
        result.format = SArithmeticResult::FLOATS;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const float weight = sources[0].Float(channel);
            result.values[0].bits[channel] =
                mode.interpolatesEqualEndsExactly && sources[1].bits[channel] == sources[2].bits[channel]
                    ? sources[2].bits[channel]
                    : FloatBits(Rounded(weight * sources[1].Float(channel)) +
                                Rounded(Rounded(1 - weight) * sources[2].Float(channel)));
        }
        return result;
    }
    if (mode.roundsFunctionsExactly)
    {
        if (Result result = ExactlyRoundedFunction(header.opcode, sources))
            return result;
    }
    if (mode.normalizesByReciprocalRoot && !header.precise && IsNormalizeOpcode(header.opcode))
        return FusedAcrossChannels(header.opcode, sources, true);
    if (mode.roundsMultiplyAddOnce && !header.precise)
    {
        if (header.opcode == MAD_F32 && sources.size() == 3)
            return FusedMultiplyAdd(sources);
        if (Result result = FusedAcrossChannels(header.opcode, sources, mode.keepsDotProductsRounded))
            return result;
    }
    const bool fusesDots = mode.roundsMultiplyAddOnce && !header.precise && !mode.keepsDotProductsRounded;
    const bool flushesDotSteps = mode.flushesDenormals && mode.flushesDotProductSteps;
    if (sources.size() == 2 && (fusesDots || flushesDotSteps))
    {
        switch (header.opcode)
        {
        case DOT2_F32: return StepwiseDot(sources, 2, false, fusesDots, flushesDotSteps);
        case DOT3_F32: return StepwiseDot(sources, 3, false, fusesDots, flushesDotSteps);
        case DOT4_F32: return StepwiseDot(sources, 4, false, fusesDots, flushesDotSteps);
        case DOT_HOMOGENEOUS_F32: return StepwiseDot(sources, 3, true, fusesDots, flushesDotSteps);
        default: break;
        }
    }
    if (mode.flushesDenormals && header.opcode == MAD_F32 && sources.size() == 3)
    {
        // Rounded apart from the sum, the product is a result of its own, and flushes as one: a machine that multiplies and
        // then adds gives that.
        SArithmeticResult result;
        result.format = SArithmeticResult::FLOATS;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            float product = Rounded(sources[0].Float(channel) * sources[1].Float(channel));
            if (std::fpclassify(product) == FP_SUBNORMAL)
                product = std::copysign(0.0f, product);
            result.values[0].bits[channel] = FloatBits(product + sources[2].Float(channel));
        }
        return result;
    }
    return EvaluateEachForm(header, sources, mask, mode);
}

} // namespace

SILValue RoundedToHalves(SILValue value)
{
    for (uint32_t& bits : value.bits)
        bits = FloatBits(FromHalf(ToHalf(std::bit_cast<float>(bits), F32_TO_F16)));
    return value;
}

float NormalizationScale(const SILValue& value, uint32_t count, bool keepsDotsRounded)
{
    float sum = Rounded(value.Float(0) * value.Float(0));
    for (uint32_t channel = 1; channel < count; ++channel)
        sum = keepsDotsRounded ? Rounded(sum + Rounded(value.Float(channel) * value.Float(channel)))
                               : std::fma(value.Float(channel), value.Float(channel), sum);
    return static_cast<float>(1 / std::sqrt(double{sum}));
}

SILValue FlushedSingles(SILValue value)
{
    for (uint32_t& bits : value.bits)
    {
        if ((bits & 0x7F800000) == 0)
            bits &= 0x80000000;
    }
    return value;
}

namespace
{

/// Float minimum, maximum and clamp of every channel.
Result EvaluateSingleExtremes(IL_OPCODE opcode, Sources in, bool flushesDenormals)
{
    SArithmeticResult result;
    result.format = SArithmeticResult::FLOATS;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        uint32_t value = SingleExtreme(in[0].bits[channel], in[1].bits[channel], opcode != MIN_F32, flushesDenormals);
        if (opcode == CLAMP_F32)
            value = SingleExtreme(value, in[2].bits[channel], false, flushesDenormals);
        result.values[0].bits[channel] = value;
    }
    return result;
}

/// How a narrow integer operand is held in its full-width register: its low `bits`, extended by its signedness.
struct SIntegerWidth
{
    uint32_t bits = 32;
    bool isSigned = false;

    uint32_t Cut(uint32_t value) const
    {
        if (bits >= 32)
            return value;
        const uint32_t above = 32 - bits;
        return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(value << above) >> above) : value << above >> above;
    }
};

constexpr SIntegerWidth g_cFullWidth = {};
constexpr SIntegerWidth g_cSigned8 = {8, true};
constexpr SIntegerWidth g_cUnsigned8 = {8, false};
constexpr SIntegerWidth g_cSigned16 = {16, true};
constexpr SIntegerWidth g_cUnsigned16 = {16, false};

/// A narrow opcode computes what its full-width opcode computes of its sources cut to their width, and its result is cut to
/// the result's width: narrow arithmetic wraps around at its width.
struct SNarrowForm
{
    IL_OPCODE narrow;
    IL_OPCODE full;
    SIntegerWidth sources;
    SIntegerWidth result;
};

constexpr SNarrowForm g_cNarrowForms[] = {
    {COUNT_LEADING_ZEROS_U16, COUNT_LEADING_ZEROS, g_cUnsigned16, g_cFullWidth},
    {COUNT_LEADING_ZEROS_U8, COUNT_LEADING_ZEROS, g_cUnsigned8, g_cFullWidth},
    {COUNT_TRAILING_ZEROS_U16, COUNT_TRAILING_ZEROS, g_cUnsigned16, g_cFullWidth},
    {COUNT_TRAILING_ZEROS_U8, COUNT_TRAILING_ZEROS, g_cUnsigned8, g_cFullWidth},
    {COUNT_BITS_U8, COUNT_BITS, g_cUnsigned8, g_cFullWidth},
    {COUNT_BITS_U16, COUNT_BITS, g_cUnsigned16, g_cFullWidth},
    {ADD_I8, ADD_I32, g_cSigned8, g_cSigned8},
    {DIVREM_I8, DIVREM_I32, g_cSigned8, g_cSigned8},
    {MAD_I8, MAD_I32, g_cSigned8, g_cSigned8},
    {MAX_I8, MAX_I32, g_cSigned8, g_cSigned8},
    {MIN_I8, MIN_I32, g_cSigned8, g_cSigned8},
    {MUL_I8, MUL_WIDE_I32, g_cSigned8, g_cSigned8},
    {NEG_I8, NEG_I32, g_cSigned8, g_cSigned8},
    {ADD_U8, ADD_U32, g_cUnsigned8, g_cUnsigned8},
    {SUB_U8, SUB_U32, g_cUnsigned8, g_cUnsigned8},
    {DIVREM_U8, DIVREM_U32, g_cUnsigned8, g_cUnsigned8},
    {MAD_U8, MAD_U32, g_cUnsigned8, g_cUnsigned8},
    {MAX_U8, MAX_U32, g_cUnsigned8, g_cUnsigned8},
    {MIN_U8, MIN_U32, g_cUnsigned8, g_cUnsigned8},
    {MUL_U8, MUL_WIDE_U32, g_cUnsigned8, g_cUnsigned8},
    {ADD_I16, ADD_I32, g_cSigned16, g_cSigned16},
    {DIVREM_I16, DIVREM_I32, g_cSigned16, g_cSigned16},
    {MAD_I16, MAD_I32, g_cSigned16, g_cSigned16},
    {MAX_I16, MAX_I32, g_cSigned16, g_cSigned16},
    {MIN_I16, MIN_I32, g_cSigned16, g_cSigned16},
    {MUL_I16, MUL_WIDE_I32, g_cSigned16, g_cSigned16},
    {NEG_I16, NEG_I32, g_cSigned16, g_cSigned16},
    {ADD_U16, ADD_U32, g_cUnsigned16, g_cUnsigned16},
    {SUB_U16, SUB_U32, g_cUnsigned16, g_cUnsigned16},
    {DIVREM_U16, DIVREM_U32, g_cUnsigned16, g_cUnsigned16},
    {MAD_U16, MAD_U32, g_cUnsigned16, g_cUnsigned16},
    {MAX_U16, MAX_U32, g_cUnsigned16, g_cUnsigned16},
    {MIN_U16, MIN_U32, g_cUnsigned16, g_cUnsigned16},
    {MUL_U16, MUL_WIDE_U32, g_cUnsigned16, g_cUnsigned16},
    {F32_TO_I16, F32_TO_I32, g_cFullWidth, g_cSigned16},
    {F32_TO_U16, F32_TO_U32, g_cFullWidth, g_cUnsigned16},
    {F32_TO_I8, F32_TO_I32, g_cFullWidth, g_cSigned8},
    {F32_TO_U8, F32_TO_U32, g_cFullWidth, g_cUnsigned8},
    {I32_TO_I16, MOV_I32, g_cFullWidth, g_cSigned16},
    {I32_TO_U16, I32_TO_U32, g_cFullWidth, g_cUnsigned16},
    {I32_TO_I8, MOV_I32, g_cFullWidth, g_cSigned8},
    {I32_TO_U8, I32_TO_U32, g_cFullWidth, g_cUnsigned8},
    {U32_TO_I16, U32_TO_I32, g_cFullWidth, g_cSigned16},
    {U32_TO_U16, MOV_U32, g_cFullWidth, g_cUnsigned16},
    {U32_TO_I8, U32_TO_I32, g_cFullWidth, g_cSigned8},
    {U32_TO_U8, MOV_U32, g_cFullWidth, g_cUnsigned8},
    {I16_TO_F32, I32_TO_F32, g_cSigned16, g_cFullWidth},
    {I16_TO_I32, MOV_I32, g_cSigned16, g_cFullWidth},
    {I16_TO_U32, I32_TO_U32, g_cSigned16, g_cFullWidth},
    {I16_TO_U16, I32_TO_U32, g_cSigned16, g_cUnsigned16},
    {I16_TO_I8, MOV_I32, g_cSigned16, g_cSigned8},
    {I16_TO_U8, I32_TO_U32, g_cSigned16, g_cUnsigned8},
    {U16_TO_F32, U32_TO_F32, g_cUnsigned16, g_cFullWidth},
    {U16_TO_I32, U32_TO_I32, g_cUnsigned16, g_cFullWidth},
    {U16_TO_U32, MOV_U32, g_cUnsigned16, g_cFullWidth},
    {U16_TO_I16, U32_TO_I32, g_cUnsigned16, g_cSigned16},
    {U16_TO_I8, U32_TO_I32, g_cUnsigned16, g_cSigned8},
    {U16_TO_U8, MOV_U32, g_cUnsigned16, g_cUnsigned8},
    {I8_TO_F32, I32_TO_F32, g_cSigned8, g_cFullWidth},
    {I8_TO_I32, MOV_I32, g_cSigned8, g_cFullWidth},
    {I8_TO_U32, I32_TO_U32, g_cSigned8, g_cFullWidth},
    {I8_TO_I16, MOV_I32, g_cSigned8, g_cSigned16},
    {I8_TO_U16, I32_TO_U32, g_cSigned8, g_cUnsigned16},
    {I8_TO_U8, I32_TO_U32, g_cSigned8, g_cUnsigned8},
    {U8_TO_F32, U32_TO_F32, g_cUnsigned8, g_cFullWidth},
    {U8_TO_I32, U32_TO_I32, g_cUnsigned8, g_cFullWidth},
    {U8_TO_U32, MOV_U32, g_cUnsigned8, g_cFullWidth},
    {U8_TO_I16, U32_TO_I32, g_cUnsigned8, g_cSigned16},
    {U8_TO_U16, MOV_U32, g_cUnsigned8, g_cUnsigned16},
    {U8_TO_I8, U32_TO_I32, g_cUnsigned8, g_cSigned8},
    {CMP_I16, CMP_I32, g_cSigned16, g_cFullWidth},
    {CMP_I8, CMP_I32, g_cSigned8, g_cFullWidth},
    {CMP_U16, CMP_U32, g_cUnsigned16, g_cFullWidth},
    {CMP_U8, CMP_U32, g_cUnsigned8, g_cFullWidth},
};

/// A narrow integer opcode: empty for any other.
Result EvaluateNarrow(SShaderOpcodeToken header, Sources sources, SHADER_MASK mask, SArithmeticMode mode)
{
    const auto form = std::ranges::find(g_cNarrowForms, header.opcode, &SNarrowForm::narrow);
    if (form == std::end(g_cNarrowForms))
        return {};
    CILSources cut(sources.size());
    for (size_t index = 0; index < sources.size(); ++index)
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            cut[index].bits[channel] = form->sources.Cut(sources[index].bits[channel]);
    }
    // A float converts toward zero to the nearest value of the width, the ends of its range standing for what lies beyond.
    if (form->full == F32_TO_I32 || form->full == F32_TO_U32)
    {
        const double high = std::ldexp(1.0, static_cast<int>(form->result.bits - form->result.isSigned)) - 1;
        const double low = form->result.isSigned ? -high - 1 : 0;
        SArithmeticResult result;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const double value = sources[0].Float(channel);
            const double clamped = std::isnan(value) ? 0 : std::clamp(std::trunc(value), low, high);
            result.values[0].bits[channel] = form->result.Cut(static_cast<uint32_t>(static_cast<int32_t>(clamped)));
        }
        return result;
    }
    SShaderOpcodeToken full = header;
    full.opcode = form->full;
    Result result = EvaluateWithDenormals(full, cut.Values(), mask, mode);
    if (!result)
        return result;
    // The low half of the wide product is the product.
    if (form->full == MUL_WIDE_I32 || form->full == MUL_WIDE_U32)
        result->values[0] = result->values[1];
    // Zeros above the value do not count, and the count of a zero stops at its width.
    for (uint32_t& count : result->values[0].bits)
    {
        if (form->full == COUNT_LEADING_ZEROS)
            count -= 32 - form->sources.bits;
        else if (form->full == COUNT_TRAILING_ZEROS)
            count = std::min(count, form->sources.bits);
    }
    for (SILValue& value : result->values)
    {
        for (uint32_t& bits : value.bits)
            bits = form->result.Cut(bits);
    }
    return result;
}

} // namespace

bool IsFloatExtreme(IL_OPCODE opcode)
{
    return opcode == MIN_F32 || opcode == MAX_F32 || opcode == CLAMP_F32;
}

bool IsExactlyRoundableFunction(IL_OPCODE opcode)
{
    constexpr IL_OPCODE functions[] = {SIN_F32, COS_F32, COS_SIN_F32, SINCOS_F32, POW_F32, EXP2_F32, LOG2_F32};
    return std::ranges::count(functions, opcode) != 0;
}

Result EvaluateArithmetic(SShaderOpcodeToken header, Sources sources, SHADER_MASK mask, SArithmeticMode mode)
{
    if (mode.takesPowerBaseMagnitudes && header.opcode == POW_F32 && !sources.empty())
    {
        constexpr uint32_t signBit = 0x80000000;
        CILSources magnitudes(sources.size());
        std::ranges::copy(sources, magnitudes.Values().begin());
        for (uint32_t& bits : magnitudes[0].bits)
            bits &= ~signBit;
        mode.takesPowerBaseMagnitudes = false;
        return EvaluateArithmetic(header, magnitudes.Values(), mask, mode);
    }
    if (Result narrow = EvaluateNarrow(header, sources, mask, mode))
        return narrow;
    if (IsFloatExtreme(header.opcode) && sources.size() == (header.opcode == CLAMP_F32 ? 3u : 2u))
        return EvaluateSingleExtremes(header.opcode, sources, mode.flushesDenormals);
    Result result = EvaluateWithDenormals(header, sources, mask, mode);
    if (!mode.flushesDenormals || !result || result->format != SArithmeticResult::FLOATS || KeepsFloatBits(header.opcode))
        return result;
    CILSources flushed(sources.size());
    bool flushesASource = false;
    for (size_t index = 0; index < sources.size(); ++index)
    {
        // A double's low word is no single, and its denormals are its own.
        const IL_OPERAND_TYPE type = GetOpcodeOperandType(header.opcode, static_cast<uint32_t>(index));
        const bool isWide = type == IL_OPERAND_TYPE::F64 || type == IL_OPERAND_TYPE::I64 || type == IL_OPERAND_TYPE::U64;
        flushed[index] = isWide ? sources[index] : FlushedSingles(sources[index]);
        flushesASource |= flushed[index] != sources[index];
    }
    // Sources without a denormal give what they gave already.
    if (flushesASource)
        result = EvaluateWithDenormals(header, flushed.Values(), mask, mode);
    for (SILValue& value : result->values)
        value = FlushedSingles(value);
    return result;
}

std::optional<uint32_t> CarriedSources(SShaderOpcodeToken header, std::span<const SILValue> sources, uint32_t destination,
                                       uint32_t channel)
{
    SChannel in;
    for (size_t source = 0; source < sources.size() && source < std::size(in.bits); ++source)
        in.bits[source] = sources[source].bits[channel];
    if (const std::optional<uint32_t> selected = SelectedSource(header, in))
        return 1u << *selected;
    constexpr uint32_t first = 1, second = 2, firstTwo = 3, firstThree = 7;
    switch (header.opcode)
    {
    case MOV:
    case MOV_F32:
    case MOV_I32:
    case MOV_U32:
    case BITCAST_F32:
    case BITCAST_I32:
    case BITCAST_U32:
    case I32_TO_U32:
    case U32_TO_I32:
    case F16_TO_F32:
    case NOT:
    case NOT_I64:
    // A float rounded to an integer is exact; a source a unit away may still give a result a unit away, where the
    // float is too large to have a fraction.
    case FLOOR_F32:
    case CEIL_F32:
    case TRUNC_F32:
    case ROUND_EVEN_F32:
    case FLOOR_F64:
    case CEIL_F64:
    case TRUNC_F64:
    case ROUND_EVEN_F64: return first;
    // An extreme gives one of the values that it compares, and which one follows their rounding (an integer extreme
    // orders floats of one sign as their values do); a bitwise operation keeps the place of every bit, as an absolute
    // value or a negation made of one does.
    case MIN_F32:
    case MAX_F32:
    case MIN_F64:
    case MAX_F64:
    case MIN_I32:
    case MAX_I32:
    case MIN_U32:
    case MAX_U32:
    case XOR:
    case AND_I64:
    case OR_I64:
    case XOR_I64: return firstTwo;
    // An and with zero or an or with all ones gives the same bits whatever the other source holds: that source carries
    // nothing into the result.
    case AND:
    case OR: {
        const uint32_t overriding = header.opcode == AND ? 0 : UINT32_MAX;
        const bool firstOverrides = in.bits[0] == overriding, secondOverrides = in.bits[1] == overriding;
        if (firstOverrides != secondOverrides)
            return firstOverrides ? first : second;
        return firstTwo;
    }
    case CLAMP_F32:
    case CLAMP_F64:
    case CLAMP_I32:
    case CLAMP_U32: return firstThree;
    case MOV_F64:
    case SELECT_F64:
        return sources.size() > (header.opcode == MOV_F64 ? 0 : 2)
                   ? std::optional(1u << MovedDoubleSource(header.opcode, sources, channel))
                   : std::nullopt;
    case SWAP_IF: return 1u << ((in.bits[0] != 0) == (destination == 0) ? 2 : 1);
    case BUILD_VECTOR: return 1u << channel;
    // A sign is -1, 0 or 1 whatever rounded its source.
    case SIGN_F32:
    case SIGN_F64: return 0;
    // An integer that the float's mantissa holds (below 2^24 in magnitude, or with as many low bits zero as it has more)
    // converts exactly; any other rounds. A narrow integer always fits.
    case I32_TO_F32:
        return static_cast<double>(static_cast<float>(in.Int(0))) == static_cast<double>(in.Int(0)) ? std::optional(first)
                                                                                                    : std::nullopt;
    case U32_TO_F32:
        return static_cast<double>(static_cast<float>(in.bits[0])) == static_cast<double>(in.bits[0]) ? std::optional(first)
                                                                                                      : std::nullopt;
    case I16_TO_F32:
    case U16_TO_F32:
    case I8_TO_F32:
    case U8_TO_F32: return first;
    default: return {};
    }
}

} // namespace TARN
