#include "tests/support/model/instruction_run.h"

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

/// How the model runs an opcode that computes channel by channel.
enum class ALU_FORM : uint8_t
{
    PER_CHANNEL, ///< Compute() of the sources, one channel at a time.
    NO_OPERATION,
    DOT4,
    DOT3,
    DOT2,
    DOT_HOMOGENEOUS,
    MULTIPLY_HIGH,
    CARRY,
    LOAD_64,
    WAIT,
    PLANE,
};

/// Which generations have an opcode.
enum class GENERATIONS : uint8_t
{
    ALL,
    BEFORE_LOOM_C,
    FROM_LOOM_B,
    FROM_LOOM_C,
};

struct SAluOpcode
{
    NATIVE_OPCODE opcode;
    uint32_t sourceCount;
    ALU_FORM form;
    GENERATIONS generations = GENERATIONS::ALL;
    bool flushesDenormals = true; ///< Arithmetic on singles; moves and selects keep the bits.
};

constexpr SAluOpcode g_cAluOpcodes[] = {
    {MOVE, 1, ALU_FORM::PER_CHANNEL, GENERATIONS::ALL, false},
    {SELECT, 2, ALU_FORM::PER_CHANNEL, GENERATIONS::ALL, false},
    {NOT, 1, ALU_FORM::PER_CHANNEL},
    {AND, 2, ALU_FORM::PER_CHANNEL},
    {OR, 2, ALU_FORM::PER_CHANNEL},
    {XOR, 2, ALU_FORM::PER_CHANNEL},
    {SHIFT_RIGHT, 2, ALU_FORM::PER_CHANNEL},
    {SHIFT_LEFT, 2, ALU_FORM::PER_CHANNEL},
    {SPECIAL_MOVE, 2, ALU_FORM::LOAD_64, GENERATIONS::FROM_LOOM_B, false},
    {SHIFT_RIGHT_ARITHMETIC, 2, ALU_FORM::PER_CHANNEL},
    {COMPARE, 2, ALU_FORM::PER_CHANNEL, GENERATIONS::ALL, false},
    {SELECT_BY_ZERO_COMPARE, 3, ALU_FORM::PER_CHANNEL, GENERATIONS::FROM_LOOM_C, false},
    {F32_TO_F16, 1, ALU_FORM::PER_CHANNEL, GENERATIONS::BEFORE_LOOM_C, false},
    {F16_TO_F32, 1, ALU_FORM::PER_CHANNEL, GENERATIONS::BEFORE_LOOM_C, false},
    {REVERSE_BITS, 1, ALU_FORM::PER_CHANNEL},
    {BITFIELD_EXTRACT, 3, ALU_FORM::PER_CHANNEL},
    {BITFIELD_MASK, 2, ALU_FORM::PER_CHANNEL},
    {BITFIELD_MERGE, 3, ALU_FORM::PER_CHANNEL},
    {WAIT, 1, ALU_FORM::WAIT},
    {MATH, 2, ALU_FORM::PER_CHANNEL},
    {ADD, 2, ALU_FORM::PER_CHANNEL},
    {MULTIPLY, 2, ALU_FORM::PER_CHANNEL},
    {AVERAGE, 2, ALU_FORM::PER_CHANNEL},
    {FRACTION, 1, ALU_FORM::PER_CHANNEL},
    {ROUND_UP, 1, ALU_FORM::PER_CHANNEL},
    {ROUND_DOWN, 1, ALU_FORM::PER_CHANNEL},
    {ROUND_NEAREST_EVEN, 1, ALU_FORM::PER_CHANNEL},
    {ROUND_TO_ZERO, 1, ALU_FORM::PER_CHANNEL},
    {MULTIPLY_ACCUMULATE, 2, ALU_FORM::PER_CHANNEL},
    {MULTIPLY_ACCUMULATE_HIGH, 2, ALU_FORM::MULTIPLY_HIGH},
    {COUNT_LEADING_ZEROS, 1, ALU_FORM::PER_CHANNEL},
    {FIRST_BIT_HIGH, 1, ALU_FORM::PER_CHANNEL},
    {FIRST_BIT_LOW, 1, ALU_FORM::PER_CHANNEL},
    {COUNT_BITS, 1, ALU_FORM::PER_CHANNEL},
    {ADD_WITH_CARRY, 2, ALU_FORM::CARRY},
    {SUBTRACT_WITH_BORROW, 2, ALU_FORM::CARRY},
    {DOT4, 2, ALU_FORM::DOT4},
    {DOT_HOMOGENEOUS, 2, ALU_FORM::DOT_HOMOGENEOUS},
    {DOT3, 2, ALU_FORM::DOT3},
    {DOT2, 2, ALU_FORM::DOT2},
    {MULTIPLY_ADD, 3, ALU_FORM::PER_CHANNEL},
    {LINEAR_INTERPOLATE, 3, ALU_FORM::PER_CHANNEL},
    {PLANE_EQUATION, 2, ALU_FORM::PLANE},
    {NOP, 0, ALU_FORM::NO_OPERATION},
};

const SAluOpcode* FindAluOpcode(NATIVE_OPCODE opcode)
{
    for (const SAluOpcode& entry : g_cAluOpcodes)
    {
        if (entry.opcode == opcode)
            return &entry;
    }
    return nullptr;
}

/// The bitwise instructions, on which no description says what a negate or an absolute modifier does to a source: negate the
/// number, or complement its bits.
bool IsBitwiseLogic(NATIVE_OPCODE opcode)
{
    return opcode == NOT || opcode == AND || opcode == OR || opcode == XOR;
}

bool HasOpcode(GENERATIONS generations, RENDER_CORE_FAMILY family)
{
    switch (generations)
    {
    case GENERATIONS::BEFORE_LOOM_C: return family < RENDER_CORE_FAMILY::LOOM_C;
    case GENERATIONS::FROM_LOOM_B: return family >= RENDER_CORE_FAMILY::LOOM_B;
    case GENERATIONS::FROM_LOOM_C: return family >= RENDER_CORE_FAMILY::LOOM_C;
    default: return true;
    }
}

/// The canonical NaN of single results.
constexpr uint32_t g_cResultNan = 0x7FFFFFFF;

float CanonicalNan(float value)
{
    return std::isnan(value) ? std::bit_cast<float>(g_cResultNan) : value;
}

/// Control register bits that keep the denormals of halves, singles and doubles; a clear bit flushes them to zero.
constexpr uint32_t g_cKeepHalfDenormals = 0x400;
constexpr uint32_t g_cKeepSingleDenormals = 0x80;
constexpr uint32_t g_cKeepDoubleDenormals = 0x40;
/// Where the control register keeps its rounding field, two bits.
constexpr uint32_t g_cRoundingShift = 4;

/// The smallest normal half.
constexpr float g_cSmallestNormalHalf = 1.0f / 16384.0f;

/// A zero or a denormal of the value's own precision: a single denormal is a normal double.
bool IsZeroLike(const SModelValue& value)
{
    if (value.kind == VALUE_KIND::FLOAT)
        return value.single == 0.0f || std::fpclassify(value.single) == FP_SUBNORMAL;
    return value.wide == 0.0 || std::fpclassify(value.wide) == FP_SUBNORMAL;
}

/// Maximum and minimum as the hardware chooses them: a NaN loses to a number; zeros and denormals of either sign count as
/// equal, except that between two true zeros +0 is the larger; a tie goes to the first operand for the maximum and to the
/// second for the minimum.
SModelValue MinMax(SModelValue a, SModelValue b, bool isMaximum)
{
    const double x = a.AsDouble(), y = b.AsDouble();
    if (std::isnan(x))
        return b;
    if (std::isnan(y))
        return a;
    if (IsZeroLike(a) && IsZeroLike(b))
    {
        if (x == 0.0 && y == 0.0 && std::signbit(x) != std::signbit(y))
            return std::signbit(x) == isMaximum ? b : a;
        return isMaximum ? a : b;
    }
    const double fx = IsZeroLike(a) ? 0.0 : x, fy = IsZeroLike(b) ? 0.0 : y;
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

bool CInstructionRun::KeepsDenormals(NATIVE_TYPE type)
{
    // LoomA and LoomB have only the double bit and flush singles; LoomC has no half bit and keeps halves.
    const uint8_t* control =
        Locate(NATIVE_FILE::ARCHITECTURE, static_cast<uint32_t>(ARCHITECTURE_REGISTER::CONTROL), 0, 4, false);
    uint32_t bits = 0;
    if (control)
        std::memcpy(&bits, control, sizeof(bits));
    switch (type)
    {
    case NATIVE_TYPE::F: return m_family >= RENDER_CORE_FAMILY::LOOM_C && (bits & g_cKeepSingleDenormals) != 0;
    case NATIVE_TYPE::DF: return (bits & g_cKeepDoubleDenormals) != 0;
    case NATIVE_TYPE::HF: return m_family < RENDER_CORE_FAMILY::LOOM_D || (bits & g_cKeepHalfDenormals) != 0;
    default: return true;
    }
}

MODEL_ROUNDING CInstructionRun::RoundingMode()
{
    const uint8_t* control =
        Locate(NATIVE_FILE::ARCHITECTURE, static_cast<uint32_t>(ARCHITECTURE_REGISTER::CONTROL), 0, 4, false);
    uint32_t bits = 0;
    if (control)
        std::memcpy(&bits, control, sizeof(bits));
    return static_cast<MODEL_ROUNDING>(bits >> g_cRoundingShift & 3);
}

bool CInstructionRun::RoundsToNearest(const char* what)
{
    if (RoundingMode() == MODEL_ROUNDING::NEAREST_EVEN)
        return true;
    return Stop(std::string(what) + " under a rounding mode other than to nearest even: no description gives its result");
}

ROUNDED_USE CInstructionRun::FinalUse(VALUE_KIND kind)
{
    // A result that the destination narrows rounds to odd first, so that it is rounded once in all.
    const VALUE_KIND destination = RegisterFormat(m_destination.type).kind;
    const bool isNarrowed = m_destination.type == NATIVE_TYPE::HF
                                ? kind != VALUE_KIND::INTEGER
                                : kind == VALUE_KIND::DOUBLE && destination == VALUE_KIND::FLOAT;
    return isNarrowed ? ROUNDED_USE::NARROWED : ROUNDED_USE::KEPT;
}

SModelValue CInstructionRun::Flushed(SModelValue value, NATIVE_TYPE type)
{
    if (!value.IsFloat() || KeepsDenormals(type))
        return value;
    if (type == NATIVE_TYPE::HF && std::fabs(value.single) < g_cSmallestNormalHalf)
        value.single = std::copysign(0.0f, value.single);
    else if (value.kind == VALUE_KIND::FLOAT)
        value.single = FlushDenormal(value.single);
    else
        value.wide = FlushDenormal(value.wide);
    return value;
}

bool CInstructionRun::ExecuteAlu()
{
    const SAluOpcode* entry = FindAluOpcode(m_opcode);
    if (!entry || !HasOpcode(entry->generations, m_family))
        return Stop("the model knows no such instruction on this generation");
    if (entry->form == ALU_FORM::NO_OPERATION)
        return true;
    if (entry->form == ALU_FORM::WAIT)
        return ExecuteWait();
    if (m_decoder.GetSaturate() && m_decoder.GetConditionalModifier() != CONDITIONAL_MODIFIER::NONE && m_opcode == COMPARE)
        return Stop("a saturated compare has no meaning");
    // The 64-bit immediate of LoomB's special move fills both source words.
    const bool isWideLoad = entry->form == ALU_FORM::LOAD_64 && m_family == RENDER_CORE_FAMILY::LOOM_B;
    if (!ReadOperands(isWideLoad ? 1 : entry->sourceCount))
        return false;
    for (uint32_t source = 0; source < entry->sourceCount && IsBitwiseLogic(m_opcode); ++source)
    {
        const SModelOperand& operand = m_sources[source];
        if (operand.file != NATIVE_FILE::IMMEDIATE && (operand.negate || operand.abs))
            return Stop("source " + std::to_string(source) + " has the " + (operand.negate ? "negate" : "absolute-value") +
                        " modifier, whose meaning on a bitwise instruction no description gives");
    }
    switch (entry->form)
    {
    case ALU_FORM::DOT4: return ExecuteDotProduct(4);
    case ALU_FORM::DOT3: return ExecuteDotProduct(3);
    case ALU_FORM::DOT2: return ExecuteDotProduct(2);
    case ALU_FORM::DOT_HOMOGENEOUS: return ExecuteDotProduct(0);
    case ALU_FORM::MULTIPLY_HIGH: return ExecuteMultiplyHigh();
    case ALU_FORM::CARRY: return ExecuteCarry();
    case ALU_FORM::LOAD_64: return ExecuteLoad64();
    case ALU_FORM::PLANE: return ExecutePlane();
    default: break;
    }

    // Every channel computes from the sources before any result is written, as the hardware reads before it writes.
    struct SChannelResult
    {
        bool isEnabled = false;
        SModelValue value;
        bool hasFlag = false;
        bool flag = false;
    };
    SChannelResult results[g_cModelChannels];
    const bool flushes = entry->flushesDenormals;
    const uint32_t sourceCount =
        m_opcode == MATH && m_sources[1].file == NATIVE_FILE::ARCHITECTURE &&
                (m_sources[1].number & 0xF0) == static_cast<uint32_t>(ARCHITECTURE_REGISTER::NULL_REGISTER)
            ? 1
            : entry->sourceCount;
    for (uint32_t i = 0; i < m_execSize; i += m_pairsChannels ? 2 : 1)
    {
        // A predicated select picks a source by the predicate instead of masking the channel.
        const bool isPredicatedSelect = m_opcode == SELECT && m_decoder.IsPredicated();
        if (isPredicatedSelect ? (!m_noMask && !IsRunning(Channel(i))) : !IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        // A math instruction writes no flags, so a channel outside a vector destination's mask leaves no trace: what an
        // integer divide there would divide by is whatever the unused channel of the register held.
        if (IsIntegerDivide() && !IsWritten(i))
            continue;
        SModelValue sources[3];
        for (uint32_t source = 0; source < sourceCount; ++source)
        {
            const std::optional<SModelValue> value = ReadSource(source, i);
            if (!value)
                return false;
            sources[source] = *value;
            if (flushes)
                sources[source] = Flushed(sources[source], m_sources[source].type);
        }
        SChannelResult& result = results[i];
        result.isEnabled = true;
        if (isPredicatedSelect)
        {
            const std::optional<bool> predicate = PredicateOf(i);
            if (!predicate)
                return false;
            result.value = *predicate ? sources[0] : sources[1];
            continue;
        }
        if (m_opcode == COMPARE)
        {
            const std::optional<bool> value = Compare(m_decoder.GetConditionalModifier(), sources[0], sources[1]);
            if (!value)
                return false;
            result.hasFlag = true;
            result.flag = *value;
            // True is every bit of the destination's element set.
            result.value = SModelValue::Unsigned(*value ? ~uint64_t{0} : 0);
            continue;
        }
        const std::optional<SModelValue> value = Compute(i, sources, sourceCount);
        if (!value)
            return false;
        result.value = *value;
        if (flushes)
            result.value = Flushed(result.value, m_destination.type);
        if (flushes && result.value.kind == VALUE_KIND::FLOAT)
            result.value.single = CanonicalNan(result.value.single);
    }

    const bool saturate = m_decoder.GetSaturate();
    const bool writesFlags = m_opcode != SELECT && m_opcode != SELECT_BY_ZERO_COMPARE;
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        const SChannelResult& result = results[i];
        if (!result.isEnabled)
            continue;
        if (m_opcode == COMPARE)
        {
            // The destination of a compare takes the raw bits, whatever its type.
            if (IsWritten(i))
            {
                uint8_t* bytes = DestinationElement(i, m_destination.type);
                if (!bytes)
                    return false;
                const uint64_t bits = result.value.integer;
                std::memcpy(bytes, &bits, RegisterFormat(m_destination.type).size);
            }
            // An align16 write mask selects the channels that are compared: the others keep their flag bits.
            if (IsWritten(i))
                SetFlagBit(m_decoder.GetFlagRegister(), Channel(i), result.flag);
            if (!m_stop.empty())
                return false;
            continue;
        }
        if (!WriteResult(i, result.value, saturate) || (writesFlags && !ApplyCondition(i, result.value)))
            return false;
    }
    return m_stop.empty();
}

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
            return MinMax(a, b, condition == CONDITIONAL_MODIFIER::GREATER_EQUAL);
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
        return SModelValue::Single(HalfToFloat(static_cast<uint16_t>(raw)));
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

bool CInstructionRun::ExecuteDotProduct(uint32_t components)
{
    // Each group of four channels is one vector; every enabled channel of the group receives the product. Every channel
    // reads its sources before any result is written.
    std::optional<float> sums[g_cModelChannels];
    const MODEL_ROUNDING rounding = RoundingMode();
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        const uint32_t first = i / 4 * 4;
        const uint32_t count = components == 0 ? 4 : components;
        float sum = 0.0f;
        for (uint32_t k = 0; k < count; ++k)
        {
            const std::optional<SModelValue> x = ReadSource(0, first + k);
            const std::optional<SModelValue> y = ReadSource(1, first + k);
            if (!x || !y)
                return false;
            if (x->kind != VALUE_KIND::FLOAT || y->kind != VALUE_KIND::FLOAT)
                return Stop("a dot product works on singles only");
            // The homogeneous product takes source 0's w as 1.
            const float left = components == 0 && k == 3 ? 1.0f : Flushed(*x, m_sources[0].type).single;
            // Each product and each partial sum round on their own.
            const float product = RoundedOperation(ROUNDED_OPERATION::MULTIPLY, rounding, ROUNDED_USE::KEPT, left,
                                                   Flushed(*y, m_sources[1].type).single);
            sum = CanonicalNan(
                Flushed(SModelValue::Single(RoundedOperation(ROUNDED_OPERATION::ADD, rounding, ROUNDED_USE::KEPT, sum, product)),
                        NATIVE_TYPE::F)
                    .single);
        }
        sums[i] = sum;
    }
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!sums[i])
            continue;
        const SModelValue sum = SModelValue::Single(*sums[i]);
        if (!WriteResult(i, sum, m_decoder.GetSaturate()) || !ApplyCondition(i, sum))
            return false;
    }
    return true;
}

/// The channels whose coordinates a plane reads from one pair of registers.
constexpr uint32_t g_cPlaneHalfChannels = 8;

bool CInstructionRun::ExecutePlane()
{
    // Source 0 is one half of an attribute's set-up register: the slopes along the two coordinates in its elements 0 and 1
    // and the constant term in element 3, which is also what a flat attribute reads. Source 1 spans twice the registers of
    // the destination, as the pixel payload delivers coordinates: for each eight channels a register of their first
    // coordinate and then one of their second.
    if (m_sources[0].file != NATIVE_FILE::GENERAL || m_sources[0].isIndirect)
        return Stop("a plane's coefficients come from a general register");
    if (m_sources[0].type != NATIVE_TYPE::F || m_sources[1].type != NATIVE_TYPE::F)
        return Stop("a plane works on singles only");
    const SModelOperand coefficients = m_sources[0];
    const auto coefficient = [&](uint32_t element) -> std::optional<float> {
        m_sources[0] = coefficients;
        m_sources[0].subregister += element * static_cast<uint32_t>(sizeof(float));
        m_sources[0].region = {0, 1, 0};
        const std::optional<SModelValue> value = ReadSource(0, 0);
        m_sources[0] = coefficients;
        if (!value)
            return std::nullopt;
        return Flushed(*value, NATIVE_TYPE::F).single;
    };
    const std::optional<float> slopeU = coefficient(0);
    const std::optional<float> slopeV = coefficient(1);
    const std::optional<float> constant = coefficient(3);
    if (!slopeU || !slopeV || !constant)
        return false;
    float results[g_cModelChannels] = {};
    bool isEnabled[g_cModelChannels] = {};
    const MODEL_ROUNDING rounding = RoundingMode();
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        const uint32_t half = std::min(m_execSize, g_cPlaneHalfChannels);
        const uint32_t first = i / half * 2 * half + i % half;
        const std::optional<SModelValue> u = ReadSource(1, first);
        const std::optional<SModelValue> v = ReadSource(1, first + half);
        if (!u || !v)
            return false;
        // Each product and each sum round on their own, in the mode of the control register.
        const auto step = [&](ROUNDED_OPERATION operation, float left, float right) {
            return RoundedOperation(operation, rounding, ROUNDED_USE::KEPT, left, right);
        };
        const float sum = step(ROUNDED_OPERATION::ADD,
                               step(ROUNDED_OPERATION::MULTIPLY, *slopeU, Flushed(*u, NATIVE_TYPE::F).single), *constant);
        const float plane =
            step(ROUNDED_OPERATION::ADD, step(ROUNDED_OPERATION::MULTIPLY, *slopeV, Flushed(*v, NATIVE_TYPE::F).single), sum);
        results[i] = CanonicalNan(Flushed(SModelValue::Single(plane), NATIVE_TYPE::F).single);
        isEnabled[i] = true;
    }
    // Every channel reads its coordinates before any result is written.
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (isEnabled[i] && (!WriteResult(i, SModelValue::Single(results[i]), m_decoder.GetSaturate()) ||
                             !ApplyCondition(i, SModelValue::Single(results[i]))))
            return false;
    }
    return true;
}

bool CInstructionRun::ExecuteMultiplyHigh()
{
    // The full product of two 32-bit integers: its high half to the destination, its low half to the accumulator.
    return ExecuteWithAccumulator([this](SModelValue a, SModelValue b) -> std::optional<SAccumulatedResult> {
        if (a.IsFloat() || b.IsFloat())
            return Stop("works on integers only"), std::nullopt;
        if (a.isSigned || b.isSigned)
        {
            const int64_t product = int64_t{static_cast<int32_t>(a.integer)} * static_cast<int32_t>(b.integer);
            return SAccumulatedResult{SModelValue::Signed(product >> 32), static_cast<uint32_t>(product)};
        }
        const uint64_t product = (a.integer & 0xFFFFFFFF) * (b.integer & 0xFFFFFFFF);
        return SAccumulatedResult{SModelValue::Unsigned(product >> 32), static_cast<uint32_t>(product)};
    });
}

bool CInstructionRun::ExecuteCarry()
{
    // The carry of the unsigned add, or the borrow of the unsigned subtract, goes to the accumulator as 0 or 1.
    const bool isAdd = m_opcode == ADD_WITH_CARRY;
    return ExecuteWithAccumulator([this, isAdd](SModelValue a, SModelValue b) -> std::optional<SAccumulatedResult> {
        if (a.IsFloat() || b.IsFloat() || m_destination.type != NATIVE_TYPE::UD)
            return Stop("works on unsigned doublewords only"), std::nullopt;
        const uint64_t x = a.integer & 0xFFFFFFFF, y = b.integer & 0xFFFFFFFF;
        const uint64_t result = isAdd ? x + y : x - y;
        return SAccumulatedResult{SModelValue::Unsigned(result & 0xFFFFFFFF),
                                  isAdd ? static_cast<uint32_t>(result >> 32) : static_cast<uint32_t>(x < y)};
    });
}

bool CInstructionRun::ExecuteWithAccumulator(
    const std::function<std::optional<SAccumulatedResult>(SModelValue, SModelValue)>& compute)
{
    // Every channel reads its sources before any result is written.
    std::optional<SAccumulatedResult> results[g_cModelChannels];
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        const std::optional<SModelValue> a = ReadSource(0, i);
        const std::optional<SModelValue> b = ReadSource(1, i);
        if (!a || !b)
            return false;
        results[i] = compute(*a, *b);
        if (!results[i])
            return false;
    }
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!results[i] || !IsWritten(i))
            continue;
        uint8_t* accumulator =
            Locate(NATIVE_FILE::ARCHITECTURE, static_cast<uint32_t>(ARCHITECTURE_REGISTER::ACCUMULATOR), i * 4, 4, true);
        uint8_t* bytes = DestinationElement(i, m_destination.type);
        if (!accumulator || !bytes)
            return false;
        WriteElement(accumulator, NATIVE_TYPE::UD, SModelValue::Unsigned(results[i]->accumulator), false);
        WriteElement(bytes, m_destination.type, results[i]->value, m_decoder.GetSaturate());
        if (!ApplyCondition(i, results[i]->value))
            return false;
    }
    return true;
}

bool CInstructionRun::ExecuteLoad64()
{
    if (m_family == RENDER_CORE_FAMILY::LOOM_B)
    {
        // LoomB: the 64-bit immediate of D2 and D3 into every enabled channel of a 64-bit destination.
        if (RegisterFormat(m_destination.type).size != 8)
            return Stop("loads a 64-bit immediate into a destination of type " + std::string(TypeName(m_destination.type)));
        const uint64_t bits = uint64_t{m_word.dwords[3]} << 32 | m_word.dwords[2];
        for (uint32_t i = 0; i < m_execSize; ++i)
        {
            if (!IsEnabled(i))
            {
                if (!m_stop.empty())
                    return false;
                continue;
            }
            if (!IsWritten(i))
                continue;
            uint8_t* bytes = DestinationElement(i, m_destination.type);
            if (!bytes)
                return false;
            std::memcpy(bytes, &bits, sizeof(bits));
        }
        return true;
    }
    // LoomC and later: source 0 moves into the channels whose bit in source 1 is set. Every channel reads its sources
    // before any result is written.
    std::optional<SModelValue> values[g_cModelChannels];
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        const std::optional<SModelValue> mask = ReadSource(1, i);
        if (!mask)
            return false;
        if (mask->IsFloat())
            return Stop("takes its channel mask from a float");
        if ((mask->integer >> (m_firstChannel + i) & 1) == 0)
            continue;
        values[i] = ReadSource(0, i);
        if (!values[i])
            return false;
    }
    for (uint32_t i = 0; i < m_execSize; ++i)
        if (values[i] && !WriteResult(i, *values[i], m_decoder.GetSaturate()))
            return false;
    return true;
}

bool CInstructionRun::ExecuteWait()
{
    // A wait takes one notification, or holds the thread at this word until a unit sends one.
    if (m_thread.m_notifications == 0)
    {
        m_thread.m_isWaiting = true;
        m_thread.m_offset = m_offset;
        return true;
    }
    --m_thread.m_notifications;
    m_thread.m_isWaiting = false;
    m_thread.m_offset = m_next;
    return true;
}

} // namespace TARN
