/*
 * Computes ALU results at compile time from constant operands. ReadOperandConstant turns a source
 * into the word the operation sees, and that word goes to EvaluateUnary or EvaluateBinary, which
 * return a 32-bit word or nothing when the operation has to stay. Integer work passes through
 * SIntegerFormat, which widens a value to 64 bits and then wraps or saturates it on the way back.
 * Float work is done in double or by the shared folding helpers, with denormals flushed unless the
 * caller says that they are kept.
 */
#include "ir/kinds/alu/folding/alu_evaluation.h"

#include "ir/instruction.h"
#include "ir/kinds/alu/alu_opcodes.h"
#include "ir/opcode_set.h"
#include "support/constant_folding.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// The answer of the bit searches for a word without a matching bit.
constexpr uint32_t g_cNoBitFound = 0xFFFFFFFF;
// Shift counts use their low 5 bits, so a count of 33 shifts by 1. The mask also keeps the C++
// shifts below within their defined range.
constexpr uint32_t g_cShiftCountMask = 31;

float AsFloat(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

uint32_t BitsOf(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Returns a double so that the function applied next is rounded to single precision only once, in
// RoundToFloat.
double ReadFloat(uint32_t bits, bool keepsDenormals)
{
    return AsFloat(keepsDenormals ? bits : FlushDenormalBits(bits));
}

/// Rounded to a float; where denormals are not kept, a denormal result is flushed as an operand would be.
uint32_t RoundToFloat(double value, bool keepsDenormals)
{
    const uint32_t single = RoundToGpuFloat(value);
    return keepsDenormals ? single : FlushDenormalBits(single);
}

/// An integer type of up to 32 bits. Values are kept in a word, extended by their signedness.
struct SIntegerFormat
{
    /// A selector narrows only the 32-bit types.
    explicit SIntegerFormat(IR_TYPE type, OPERAND_SELECTOR selector = OPERAND_SELECTOR::FULL)
        : bits(std::min(8 * GetDataTypeBytes(type), 32u)), isSigned(GetDataTypeKind(type) == IR_TYPE_KIND::SIGNED)
    {
        // The selector's numeric value is the number of times the width is halved. ANY names no
        // width and leaves all 32 bits.
        if (bits == 32 && selector != OPERAND_SELECTOR::ANY)
            bits >>= static_cast<uint32_t>(selector);
    }

    // An 8-bit format spans -128 to 127 when signed and 0 to 255 when unsigned. The 64-bit type is
    // needed for the upper end of U32, which doesn't fit in int32_t.
    int64_t Lowest() const { return isSigned ? -(int64_t{1} << (bits - 1)) : 0; }
    int64_t Highest() const { return (int64_t{1} << (bits - isSigned)) - 1; }
    int64_t Read(uint32_t word) const
    {
        // Moves the value to the top of the word and back, so that the right shift fills the upper
        // bits with the sign or with zeros: 0xFF reads as -1 for I8 and as 255 for U8.
        const uint32_t spare = 32 - bits;
        return isSigned ? int64_t{static_cast<int32_t>(word << spare) >> spare} : int64_t{word << spare >> spare};
    }
    uint32_t Write(int64_t value, bool isSaturated = false) const
    {
        // Without saturation the value wraps: 300 written as U8 gives 44, with saturation 255. A
        // signed result comes back sign-extended to the whole word.
        return static_cast<uint32_t>(isSaturated ? std::clamp(value, Lowest(), Highest()) : Read(static_cast<uint32_t>(value)));
    }

    uint32_t bits;
    bool isSigned;
};

// Truncates toward zero, and gives 0 for a NaN.
uint32_t ConvertFloatToInteger(uint32_t bits, IR_TYPE type, const SIROperand& destination)
{
    const SIntegerFormat format(type, destination.Selector());
    const float value = AsFloat(bits);
    // The clamp comes before the cast because casting an infinity or a huge float to int64_t is
    // undefined. Its range covers both I32 and U32, so Write still has to cut to the real type:
    // 3e9 passes the clamp and ends as 0x7FFFFFFF for I32.
    const auto truncated = std::isnan(value) ? 0 : static_cast<int64_t>(std::clamp<double>(value, INT32_MIN, UINT32_MAX));
    // The conversion to 32 bits saturates by itself.
    const bool alwaysSaturates = format.bits == 32 || (type == IR_TYPE::U32 && format.bits == 16);
    return format.Write(truncated, alwaysSaturates || destination.IsSaturated());
}

std::optional<uint32_t> EvaluateConversion(IR_OPCODE opcode, SKnownConstant source, const SIROperand& destination)
{
    const SAluTypes types = GetAluTypes(opcode);
    // Conversions with a directed rounding are left unfolded.
    if (HasOpcodeTrait(opcode, SIROpcodeRow::DIRECTED_ROUNDING))
        return {};
    if (types.source == IR_TYPE::F32)
        return ConvertFloatToInteger(source.value, types.destination, destination);

    const int64_t value = SIntegerFormat(types.source, source.selector).Read(source.value);
    // Every integer of up to 32 bits is exact in a double, so the only rounding is the one to
    // single precision.
    if (types.destination == IR_TYPE::F32)
        return RoundToGpuFloat(static_cast<double>(value));
    const SIntegerFormat format(types.destination);
    // Between narrow types of one width the word passes unchanged, upper bits included: 0xFFFFFFFF
    // stays as it is for I8_TO_U8, and a reader takes the low 8 bits.
    if (format.bits < 32 && format.bits == SIntegerFormat(types.source).bits && !destination.IsSaturated())
        return source.value;
    return format.Write(value, destination.IsSaturated());
}

std::optional<uint32_t> EvaluateFloatFunction(IR_OPCODE opcode, uint32_t bits, bool keepsDenormals)
{
    // Where denormals aren't kept, a denormal operand is already zero here, so a logarithm of it
    // fails the domain test below and stays unfolded.
    const double value = ReadFloat(bits, keepsDenormals);
    // Outside its domain a function is left unfolded.
    if (IsAnyOf(opcode, LOG2_F32, RSQ_F32, SQRT_F32) && value <= 0)
        return {};
    const auto rounded = [&](double result) { return RoundToFloat(result, keepsDenormals); };
    switch (opcode)
    {
    case COS_F32: return rounded(std::cos(value));
    case SIN_F32: return rounded(std::sin(value));
    case EXP2_F32: return rounded(std::exp2(value));
    case LOG2_F32: return rounded(std::log(value) / std::log(2.0));
    case SQRT_F32: return rounded(std::sqrt(value));
    case FRACT_F32: return rounded(value - std::floor(value));
    case FLOOR_F32: return rounded(std::floor(value));
    case CEIL_F32: return rounded(std::ceil(value));
    case TRUNC_F32: return rounded(std::trunc(value));
    // The reciprocal and the reciprocal square root pass the original bits and the denormal
    // setting on to the shared helpers, instead of using the value read above.
    case RCP_F32: return BitsOf(FoldFloatDiv(keepsDenormals, 1.0f, AsFloat(bits)));
    case RSQ_F32: return BitsOf(FoldFloatRsq(keepsDenormals, AsFloat(bits)));
    default: return {};
    }
}

// Counts from the top: 0x00010000 gives 15. Zero needs its own case because std::countl_zero would
// return 32 for it.
uint32_t FindFirstBitFromTop(uint32_t value)
{
    return value == 0 ? g_cNoBitFound : static_cast<uint32_t>(std::countl_zero(value));
}

std::optional<uint32_t> EvaluateDivision(IR_OPCODE opcode, const SIntegerFormat& format, int64_t dividend, int64_t divisor)
{
    // Stands before the choice of quotient or remainder, so both give the same end of the range:
    // with I32, 7 by 0 gives 0x7FFFFFFF and -7 by 0 gives 0x80000000. For U32 the answer is all
    // ones.
    if (divisor == 0)
        return format.Write(dividend < 0 ? format.Lowest() : format.Highest());
    // The quotient, 2 to the power 31, doesn't fit in I32, so this pair isn't folded for either
    // operation. Unsigned operands never match, as they are read as non-negative values.
    if (dividend == INT32_MIN && divisor == -1)
        return {};
    // The integer divisions; the others of this rule are remainders.
    return format.Write(IsAnyOf(opcode, DIV_I32, DIV_U32) ? dividend / divisor : dividend % divisor);
}

// Both words are read in the source type of the opcode and combined in 64 bits, so the exact
// result is known before it is cut: 0x7FFFFFFF plus 1 as I32 gives 0x7FFFFFFF when saturated and
// 0x80000000 otherwise.
std::optional<uint32_t> EvaluateIntegerArithmetic(IR_OPCODE opcode, uint32_t leftWord, uint32_t rightWord, bool isSaturated)
{
    const SIntegerFormat format(GetAluTypes(opcode).source);
    const int64_t left = format.Read(leftWord), right = format.Read(rightWord);
    // A narrow result is cut by whatever reads it.
    const auto finish = [&](int64_t exact) { return isSaturated ? format.Write(exact, true) : static_cast<uint32_t>(exact); };
    if (IsIntegerAddOpcode(opcode))
        return finish(left + right);
    if (IsNarrowMultiplyOpcode(opcode))
        return finish(left * right);
    // Rounds halves up: 3 and 4 average to 4, and -3 and -4 to -3.
    if (HasOpcodeTrait(opcode, SIROpcodeRow::AVERAGE))
        return finish((left + right + 1) >> 1);
    // The result is one of the operands, so it already fits the format and needs no saturation.
    if (IsMinMaxOpcode(opcode))
        return format.Write(IsMaximumOpcode(opcode) ? std::max(left, right) : std::min(left, right));
    return IsIntegerDivideOpcode(opcode) ? EvaluateDivision(opcode, format, left, right) : std::nullopt;
}

} // namespace

std::optional<SKnownConstant> ReadOperandConstant(const CIRInstruction& instruction, uint32_t index,
                                                  const CKnownConstantMap& constants)
{
    const SIROperand& source = instruction.Source(index);
    IR_TYPE type = instruction.GetSourceDataType(index);
    // A raw move applies modifiers as a float move does.
    if (instruction.Opcode() == MOV && GetDataTypeKind(type) == IR_TYPE_KIND::RAW && source.HasModifier())
        type = IR_TYPE::F32;
    std::optional<SKnownConstant> constant = instruction.GetConstantSourceValue(index, type, false, false, constants);
    // An immediate returns before the view, half-float and modifier steps, which apply only to
    // values found through a register.
    if (!constant || source.IsImmediate())
        return constant;
    // A narrow view or a negated unsigned source is treated as unknown.
    if (source.HasNarrowView() || (source.IsNegated() && IsAnyOf(type, IR_TYPE::U32, IR_TYPE::U64)))
        return {};

    // A 16-bit float is kept widened while it is known as a float, and as its own bits otherwise.
    const bool isFloat = IsFloatType(type);
    // Changes the encoding when the constant was recorded as one kind and is read as the other:
    // 1.0 is 0x3C00 as half bits and 0x3F800000 widened.
    if (constant->selector == OPERAND_SELECTOR::BITS16 && constant->isFloat != isFloat)
        constant->value = isFloat ? HalfToFloatBits(static_cast<uint16_t>(constant->value)) : FloatToHalfBits(constant->value);
    constant->isFloat = isFloat;
    // Sign-extends narrow integers before the modifiers act on the whole word, so that 0xFF in an
    // I8 is taken as -1 and not as 255.
    if (source.HasModifier() && IsAnyOf(type, IR_TYPE::I8, IR_TYPE::I16))
        constant->value = SIntegerFormat(type).Write(constant->value);
    constant->value = ApplySourceModifiers(constant->value, type, source.IsAbsolute(), source.IsNegated());
    return constant;
}

void MakeSourceImmediate(CIRInstruction& instruction, uint32_t source, SKnownConstant constant, CDefUseChains& chains)
{
    if (instruction.Source(source).IsImmediate())
        return;
    instruction.ReplaceSourceWithImmediate(source, constant.value, &chains);
    // The replacement above receives only the value, so the selector has to be carried over
    // afterwards.
    instruction.Source(source).SetSelector(constant.selector);
}

// Conversions are sorted out first, and an opcode not handled in the switch falls through to the
// float functions, which return nothing for those they don't know.
std::optional<uint32_t> EvaluateUnary(IR_OPCODE opcode, SKnownConstant source, const SIROperand& destination, bool keepsDenormals)
{
    if (IsConversionOpcode(opcode))
        return EvaluateConversion(opcode, source, destination);

    const uint32_t value = source.value;
    const SIntegerFormat element(IR_TYPE::U32, source.selector);
    switch (opcode)
    {
    case MOV:
        // Sign-extends from the width of the source before cutting to the destination: a 16-bit
        // 0xFFFF becomes 0xFFFFFFFF in an I32, while a U32 destination keeps 0x0000FFFF.
        if (GetDataTypeKind(destination.DataType()) == IR_TYPE_KIND::SIGNED)
            return SIntegerFormat(destination.DataType()).Write(SIntegerFormat(IR_TYPE::I32, source.selector).Read(value));
        return IsFloatType(destination.DataType()) ? value : SIntegerFormat(destination.DataType()).Write(value);
    case NOT: return ~value;
    // A constant has the same value in neighbouring pixels, so their difference is 0.
    case DERIV_X_COARSE:
    case DERIV_Y_COARSE: return 0;
    case F32_TO_F16_RTZ: return FloatToHalfBitsTowardZero(value);
    case F16_TO_F32: return HalfToFloatBits(static_cast<uint16_t>(value));
    // The machine counts the element widened to the whole register, so the bits above a narrow one count as zeros.
    case COUNT_LEADING_ZEROS: return static_cast<uint32_t>(std::countl_zero(element.Write(value)));
    case COUNT_BITS: return static_cast<uint32_t>(std::popcount(element.Write(value)));
    case FIRST_BIT_HIGH_U32: return FindFirstBitFromTop(value);
    // Inverting a negative value makes the search find the highest bit that differs from the sign:
    // -2 gives 31, and both 0 and -1 give no bit.
    case FIRST_BIT_HIGH_I32: return FindFirstBitFromTop(static_cast<int32_t>(value) < 0 ? ~value : value);
    case FIRST_BIT_LOW: return value == 0 ? g_cNoBitFound : static_cast<uint32_t>(std::countr_zero(value));
    case REVERSE_BITS: return ReverseBits32(value);
    default: return EvaluateFloatFunction(opcode, value, keepsDenormals);
    }
}

// Takes plain words, with the modifiers already applied by ReadOperandConstant. The integer
// operations not listed here go to EvaluateIntegerArithmetic, which alone uses the saturation
// flag.
std::optional<uint32_t> EvaluateBinary(IR_OPCODE opcode, uint32_t left, uint32_t right, bool isSaturated, bool keepsDenormals)
{
    switch (opcode)
    {
    case AND: return left & right;
    case OR: return left | right;
    case XOR: return left ^ right;
    case SHL:
    case SHL_I32: return left << (right & g_cShiftCountMask);
    case ASR:
    case ASR_I32: return static_cast<uint32_t>(static_cast<int32_t>(left) >> (right & g_cShiftCountMask));
    case SHR: return left >> (right & g_cShiftCountMask);
    // Only the low 32 bits of the product are returned, and these are the same for signed and
    // unsigned factors.
    case MUL_WIDE_I32:
    case MUL_WIDE_U32: return left * right;
    // The predicate isn't known here, so a selection folds only when both choices are the same.
    case SELECT: return left == right ? std::optional(left) : std::nullopt;
    case ADD_F32: return BitsOf(FoldFloatAdd(keepsDenormals, AsFloat(left), AsFloat(right)));
    case MUL_F32: return FoldFloatMultiply(keepsDenormals, left, right);
    case DIV_F32: return BitsOf(FoldFloatDiv(keepsDenormals, AsFloat(left), AsFloat(right)));
    case MAX_F32: return FoldFloatMax(keepsDenormals, left, right);
    case MIN_F32: return FoldFloatMin(keepsDenormals, left, right);
    case POW_F32:
        // Which NaNs the power passes over is the machine's to say: the host's power of 1 is 1 even to a NaN.
        if (IsFloatNaN(left) || IsFloatNaN(right))
            return {};
        return RoundToFloat(std::pow(ReadFloat(left, keepsDenormals), ReadFloat(right, keepsDenormals)), keepsDenormals);
    default: return EvaluateIntegerArithmetic(opcode, left, right, isSaturated);
    }
}

// Width 8 and offset 4 give the mask 0xFF0; field 0xAB over a base of all ones then gives
// 0xFFFFFABF. Field bits outside the mask are dropped.
uint32_t InsertBitField(uint32_t width, uint32_t offset, uint32_t field, uint32_t base)
{
    const uint32_t shift = offset & g_cShiftCountMask;
    // Only the low 5 bits of the width count, so a width of 32 acts as 0 and returns the base
    // unchanged.
    const uint32_t mask = ((1u << (width & g_cShiftCountMask)) - 1) << shift;
    return (field << shift & mask) | (base & ~mask);
}

} // namespace TARN
