// The conversions that take a 64-bit number or give one, apart from those between the two float widths. What an opcode reads
// is the type of its source in the opcode table; what it gives is the column below.
#include "il/opcode_properties.h"
#include "tests/support/il/evaluator/evaluator_arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using TYPE = IL_OPERAND_TYPE;

struct SWideConversion
{
    IL_OPCODE opcode;
    TYPE result;
};

constexpr SWideConversion g_cWideConversions[] = {
    {F64_TO_I32, TYPE::I32}, {F64_TO_U32, TYPE::U32}, {F64_TO_I16, TYPE::I16}, {F64_TO_U16, TYPE::U16}, {F64_TO_I8, TYPE::I8},
    {F64_TO_U8, TYPE::U8},   {F64_TO_I64, TYPE::I64}, {F64_TO_U64, TYPE::U64}, {I32_TO_F64, TYPE::F64}, {U32_TO_F64, TYPE::F64},
    {I16_TO_F64, TYPE::F64}, {U16_TO_F64, TYPE::F64}, {I8_TO_F64, TYPE::F64},  {U8_TO_F64, TYPE::F64},  {I64_TO_F64, TYPE::F64},
    {U64_TO_F64, TYPE::F64}, {I32_TO_I64, TYPE::I64}, {U32_TO_I64, TYPE::I64}, {I16_TO_I64, TYPE::I64}, {U16_TO_I64, TYPE::I64},
    {I8_TO_I64, TYPE::I64},  {U8_TO_I64, TYPE::I64},  {U64_TO_I64, TYPE::I64}, {F32_TO_I64, TYPE::I64}, {I32_TO_U64, TYPE::U64},
    {U32_TO_U64, TYPE::U64}, {I16_TO_U64, TYPE::U64}, {U16_TO_U64, TYPE::U64}, {I8_TO_U64, TYPE::U64},  {U8_TO_U64, TYPE::U64},
    {I64_TO_U64, TYPE::U64}, {F32_TO_U64, TYPE::U64}, {I64_TO_I32, TYPE::I32}, {I64_TO_U32, TYPE::U32}, {I64_TO_I16, TYPE::I16},
    {I64_TO_U16, TYPE::U16}, {I64_TO_I8, TYPE::I8},   {I64_TO_U8, TYPE::U8},   {I64_TO_F32, TYPE::F32}, {U64_TO_F32, TYPE::F32},
    {U64_TO_I32, TYPE::I32}, {U64_TO_U32, TYPE::U32}, {U64_TO_I16, TYPE::I16}, {U64_TO_U16, TYPE::U16}, {U64_TO_I8, TYPE::I8},
    {U64_TO_U8, TYPE::U8},
};

bool IsFloat(TYPE type)
{
    return type == TYPE::F32 || type == TYPE::F64;
}

bool IsWide(TYPE type)
{
    return type == TYPE::F64 || type == TYPE::I64 || type == TYPE::U64;
}

bool IsSigned(TYPE type)
{
    return type == TYPE::I64 || type == TYPE::I32 || type == TYPE::I16 || type == TYPE::I8;
}

uint32_t BitsOf(TYPE type)
{
    switch (type)
    {
    case TYPE::I8:
    case TYPE::U8: return 8;
    case TYPE::I16:
    case TYPE::U16: return 16;
    case TYPE::I64:
    case TYPE::U64:
    case TYPE::F64: return 64;
    default: return 32;
    }
}

/// The low `bits` of `value`, extended by the signedness of `type` to 64 bits.
uint64_t Extended(uint64_t value, uint32_t bits, TYPE type)
{
    if (bits >= 64)
        return value;
    const uint32_t above = 64 - bits;
    return IsSigned(type) ? static_cast<uint64_t>(static_cast<int64_t>(value << above) >> above) : value << above >> above;
}

/// A float toward zero, to the nearest end of the range of `type` past it; a NaN is 0.
uint64_t FloatToInteger(double value, TYPE type)
{
    const uint32_t bits = BitsOf(type);
    const bool isSigned = IsSigned(type);
    // The ends are powers of two, which a double holds exactly: the lowest value and the first value past the highest.
    const double low = isSigned ? -std::ldexp(1.0, static_cast<int>(bits) - 1) : 0.0;
    const double end = std::ldexp(1.0, static_cast<int>(bits - isSigned));
    const uint64_t highest = (bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1) >> isSigned;
    const double truncated = std::trunc(value);
    if (std::isnan(value))
        return 0;
    if (truncated >= end)
        return highest;
    if (truncated <= low)
        return isSigned ? ~highest : 0;
    return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(truncated)) : static_cast<uint64_t>(truncated);
}

/// An integer rounded once to the nearest float of `Real`, ties to even. The rounding is done here, on the integer: a 32-bit
/// host converts a 64-bit integer through steps of its own, which may round twice.
template <typename Real>
Real IntegerToFloat(uint64_t value, bool isSigned)
{
    const bool isNegative = isSigned && static_cast<int64_t>(value) < 0;
    uint64_t magnitude = isNegative ? 0 - value : value;
    constexpr int digits = std::numeric_limits<Real>::digits;
    const int dropped = std::max(static_cast<int>(std::bit_width(magnitude)) - digits, 0);
    if (dropped > 0)
    {
        const uint64_t half = uint64_t{1} << (dropped - 1);
        const uint64_t rest = magnitude & ((uint64_t{1} << dropped) - 1);
        magnitude >>= dropped;
        if (rest > half || (rest == half && (magnitude & 1) != 0))
            ++magnitude;
    }
    // What is left has no more bits than the float holds, and so converts exactly.
    const Real rounded = std::ldexp(static_cast<Real>(magnitude), dropped);
    return isNegative ? -rounded : rounded;
}

/// Element `index` of a source of `type`: a channel of a 32-bit type, a pair of a 64-bit one, low word first.
uint64_t ElementOf(const SILValue& source, TYPE type, uint32_t index)
{
    if (IsWide(type))
        return uint64_t{source.bits[2 * index + 1]} << 32 | source.bits[2 * index];
    return source.bits[index];
}

/// One element converted, as the bits of the result: 64 of a wide type, the low 32 of any other, a narrow integer extended
/// by its signedness.
uint64_t Converted(uint64_t element, TYPE from, TYPE to)
{
    if (IsFloat(from))
    {
        const double value =
            from == TYPE::F64 ? std::bit_cast<double>(element) : double{std::bit_cast<float>(static_cast<uint32_t>(element))};
        // A double goes to a narrow integer through the 32-bit integer of its signedness, whose low bits it keeps.
        if (BitsOf(to) < 32)
            return Extended(FloatToInteger(value, IsSigned(to) ? TYPE::I32 : TYPE::U32), BitsOf(to), to);
        return FloatToInteger(value, to);
    }
    const uint64_t integer = Extended(element, BitsOf(from), from);
    if (to == TYPE::F64)
        return std::bit_cast<uint64_t>(IntegerToFloat<double>(integer, IsSigned(from)));
    if (to == TYPE::F32)
        return std::bit_cast<uint32_t>(IntegerToFloat<float>(integer, IsSigned(from)));
    return Extended(integer, BitsOf(to), to);
}

} // namespace

std::optional<SArithmeticResult> EvaluateWideConversion(IL_OPCODE opcode, std::span<const SILValue> sources, SHADER_MASK mask)
{
    const auto conversion = std::ranges::find(g_cWideConversions, opcode, &SWideConversion::opcode);
    if (conversion == std::end(g_cWideConversions) || sources.empty())
        return {};
    const TYPE from = GetOpcodeOperandType(opcode, 0);
    const TYPE to = conversion->result;
    SArithmeticResult result;
    result.format = to == TYPE::F64   ? SArithmeticResult::DOUBLES
                    : to == TYPE::F32 ? SArithmeticResult::FLOATS
                                      : SArithmeticResult::INTEGERS;
    SILValue& value = result.values[0];
    if (IsWide(to))
    {
        // Pair k takes element k of the source: channel k of a 32-bit source.
        for (uint32_t pair = 0; pair < 2; ++pair)
        {
            const uint64_t bits = Converted(ElementOf(sources[0], from, pair), from, to);
            value.bits[2 * pair] = static_cast<uint32_t>(bits);
            value.bits[2 * pair + 1] = static_cast<uint32_t>(bits >> 32);
        }
        return result;
    }
    // The first written channel takes the first pair, the second the second, and so on in turn.
    uint32_t pair = 0;
    for (const SHADER_CHANNEL channel : ChannelsOf(mask == SHADER_MASK::NONE ? SHADER_MASK::X : mask))
    {
        value.bits[ChannelIndex(channel)] = static_cast<uint32_t>(Converted(ElementOf(sources[0], from, pair), from, to));
        pair ^= 1;
    }
    return result;
}

} // namespace TARN
