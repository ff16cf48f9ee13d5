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

/// Control register bits that keep the denormals of halves, singles and doubles; a clear bit flushes them to zero.
constexpr uint32_t g_cKeepHalfDenormals = 0x400;
constexpr uint32_t g_cKeepSingleDenormals = 0x80;
constexpr uint32_t g_cKeepDoubleDenormals = 0x40;
/// Where the control register keeps its rounding field, two bits.
constexpr uint32_t g_cRoundingShift = 4;

/// The smallest normal half.
constexpr float g_cSmallestNormalHalf = 1.0f / 16384.0f;

/// A zero or a denormal of the value's own precision: a single denormal is a normal double.

/// Whether two sources read the same integer elements alike: no NaN can make such a compare differ from channel to channel.
bool IsSameIntegerOperand(const SModelOperand& a, const SModelOperand& b)
{
    return RegisterFormat(a.type).kind == VALUE_KIND::INTEGER && a.file == NATIVE_FILE::GENERAL && a.file == b.file &&
           a.type == b.type && a.number == b.number && a.subregister == b.subregister && !a.isIndirect && !b.isIndirect &&
           a.region == b.region && a.swizzle == b.swizzle && a.abs == b.abs && a.negate == b.negate && a.replicate == b.replicate;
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
        EndChannelReads(i);
        SChannelResult& result = results[i];
        result.isEnabled = true;
        if (isPredicatedSelect)
        {
            bool isUnknown = false;
            const std::optional<bool> predicate = PredicateOf(i, &isUnknown);
            if (!predicate)
                return false;
            // Which source a predicate of unknown value picks is not known either.
            if (isUnknown)
                m_unknownPredicates |= 1u << i;
            result.value = *predicate ? sources[0] : sources[1];
            continue;
        }
        if (m_opcode == COMPARE)
        {
            // An integer compare of an operand with itself answers the same whatever the operand holds: kernels clear
            // and set the flags of their enabled channels so.
            if (IsSameIntegerOperand(m_sources[0], m_sources[1]))
                m_unknownChannels &= ~(1u << i);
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
        if (flushes && result.value.kind == VALUE_KIND::DOUBLE)
            result.value.wide = CanonicalNan(result.value.wide);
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
                const uint32_t size = RegisterFormat(m_destination.type).size;
                std::memcpy(bytes, &bits, size);
                if (!MarkWritten(bytes, size, IsUnknownChannel(i), m_destination.number))
                    return false;
            }
            // An align16 write mask selects the channels that are compared: the others keep their flag bits.
            if (IsWritten(i))
                SetFlagBit(m_decoder.GetFlagRegister(), Channel(i), result.flag, IsUnknownChannel(i));
            if (!m_stop.empty())
                return false;
            continue;
        }
        if (!WriteResult(i, result.value, saturate) || (writesFlags && !ApplyCondition(i, result.value)))
            return false;
    }
    return m_stop.empty();
}

} // namespace TARN
