#include "ir/kinds/vec4_alu/folding/vec4_evaluation.h"

#include "ir/kinds/alu/folding/alu_evaluation.h"
#include "ir/kinds/vec4_alu/vec4_opcodes.h"
#include "support/constant_folding.h"
#include "support/float_formats.h"

#include <bit>
#include <cmath>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

uint32_t Interpolate(bool keepsDenormals, uint32_t weight, uint32_t first, uint32_t second)
{
    const float rest = FoldFloatAdd(keepsDenormals, -std::bit_cast<float>(weight), 1.0f);
    const uint32_t firstShare = FoldFloatMultiply(keepsDenormals, first, weight);
    const uint32_t secondShare = FoldFloatMultiply(keepsDenormals, std::bit_cast<uint32_t>(rest), second);
    return std::bit_cast<uint32_t>(
        FoldFloatAdd(keepsDenormals, std::bit_cast<float>(firstShare), std::bit_cast<float>(secondShare)));
}

std::optional<uint32_t> EvaluateLikeSimd(const SVec4Operation& operation, const std::array<uint32_t, 4>& sources,
                                         bool isSaturated, bool keepsDenormals)
{
    if (operation.foldsLike == NONE)
        return {};
    // A minimum or maximum is a select, which orders its operands as the mode counts denormals and passes the one that it
    // picks on as it stands.
    const bool isSelect = IsAnyOf(operation.opcode, VEC4_MAX_F32, VEC4_MIN_F32);
    // The machine flushes the denormal float operands and results of arithmetic, the roundings and the functions included,
    // wherever the mode does not keep denormals.
    const bool flushesResult = !keepsDenormals && IsFloatType(operation.resultType) && !isSelect;
    std::optional<uint32_t> result;
    if (operation.sources == 2)
    {
        result = EvaluateBinary(operation.foldsLike, sources[0], sources[1], isSaturated, keepsDenormals);
    }
    else
    {
        const SKnownConstant source = {sources[0], IsFloatType(operation.sourceType), OPERAND_SELECTOR::FULL};
        result = EvaluateUnary(operation.foldsLike, source, SIROperand::MakeDestination(), keepsDenormals);
    }
    return result && flushesResult ? std::optional(FlushDenormalBits(*result)) : result;
}

/// The one opcode serves every rounding of the IL's conversions: the rounding brackets around it say which.
std::optional<uint32_t> EvaluateHalfConversion(uint32_t value, FLOAT_ROUNDING rounding)
{
    if (rounding == FLOAT_ROUNDING::TOWARD_ZERO)
        return FloatToHalfBitsTowardZero(value);
    if (rounding != FLOAT_ROUNDING::NEAREST_EVEN)
        return {};
    // A denormal or NaN result is left to the machine, whose modes decide its bits.
    constexpr uint32_t exponentMask = 0x7C00;
    constexpr uint32_t mantissaMask = 0x03FF;
    const uint16_t half = FloatToHalfBitsNearestEven(value);
    const uint32_t exponent = half & exponentMask;
    if ((half & mantissaMask) != 0 && (exponent == 0 || exponent == exponentMask))
        return {};
    return half;
}

} // namespace

std::optional<uint32_t> EvaluateVec4Channel(IR_OPCODE opcode, const std::array<uint32_t, 4>& sources,
                                            const SIROperand& destination, bool keepsDenormals, FLOAT_ROUNDING rounding)
{
    const auto floats = std::bit_cast<std::array<float, 4>>(sources);
    // Where denormals are not kept, the machine flushes the operands and the result of float arithmetic, the steps of the
    // sequences included.
    const auto flushed = [&](uint32_t bits) { return keepsDenormals ? bits : FlushDenormalBits(bits); };
    const double value = std::bit_cast<float>(flushed(sources[0]));
    // Outside its domain a function is left unfolded, and so is an inverse trigonometric function of a NaN: the machine
    // computes those as sequences, whose steps decide the sign and payload of the NaN that comes out.
    if ((IsAnyOf(opcode, VEC4_LOG2_F32, VEC4_SQRT_F32) && !(value > 0)) ||
        (IsAnyOf(opcode, VEC4_ACOS_F32, VEC4_ASIN_F32) && !(std::fabs(value) <= 1)) ||
        (opcode == VEC4_ATAN_F32 && std::isnan(value)))
        return {};
    // The move of a half float's bits could not saturate them.
    if (opcode == VEC4_F32_TO_F16 && destination.IsSaturated())
        return {};

    switch (opcode)
    {
    case VEC4_MOV: return sources[0];
    case VEC4_F32_TO_F16: return EvaluateHalfConversion(sources[0], rounding);
    case VEC4_ACOS_F32: return RoundToGpuFloat(std::acos(value));
    case VEC4_ASIN_F32: return RoundToGpuFloat(std::asin(value));
    case VEC4_ATAN_F32: return RoundToGpuFloat(std::atan(value));
    case VEC4_RSQ_F32: return std::bit_cast<uint32_t>(FoldFloatRsq(keepsDenormals, floats[0]));
    case VEC4_LERP_F32: return Interpolate(keepsDenormals, sources[0], sources[1], sources[2]);
    case VEC4_BITFIELD_INSERT: return InsertBitField(sources[0], sources[1], sources[2], sources[3]);
    case VEC4_MAD_F32: {
        const auto operand = [&](uint32_t source) { return std::bit_cast<float>(flushed(sources[source])); };
        return flushed(std::bit_cast<uint32_t>(FoldFloatMad(operand(0), operand(1), operand(2))));
    }
    default: return EvaluateLikeSimd(GetVec4Operation(opcode), sources, destination.IsSaturated(), keepsDenormals);
    }
}

} // namespace TARN
