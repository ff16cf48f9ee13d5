/*
 * Works out which resources an instruction touches and how long others have to wait for it.
 * Analyze combines the decoder's fields with a table of opcode properties for the generation: the
 * table says which operands exist, and LocateOperand turns each of them into a resource range.
 * Whatever cannot be pinned down, such as an indirect operand or a send without a known message,
 * marks the instruction as opaque. Latency and IssueCost build on these results, so Analyze has to
 * succeed before they are called.
 */
#include "native/scheduler/schedule_instruction.h"

#include "support/status.h"

#include <algorithm>

namespace TARN
{

using enum NATIVE_OPCODE;

namespace
{

/// The one shared function whose messages the scheduler knows nothing about.
constexpr auto g_cUnknownSharedFunction = static_cast<SHARED_FUNCTION>(14);

// Flag resources are counted in bytes, one for each group of eight channels, so a register holds
// four groups and a subregister two.
constexpr uint32_t g_cFlagRegisterBytes = 4;
constexpr uint32_t g_cFlagSubregisterBytes = 2;

// The table below initializes this by position, so the order of the members matters. An opcode
// that is not listed keeps the defaults and is analyzed without operands.
struct SOpcodeProperties
{
    uint8_t sourceCount = 0;
    bool hasDestination = false;
    bool mayWriteAccumulator = false;
    bool readsAccumulator = false;
};

using OpcodeTable = std::array<SOpcodeProperties, 128>;

constexpr OpcodeTable FillOpcodeTable(RENDER_CORE_FAMILY family)
{
    OpcodeTable table;
    const auto set = [&table](SOpcodeProperties properties, std::initializer_list<NATIVE_OPCODE> opcodes) {
        for (const NATIVE_OPCODE opcode : opcodes)
            table[static_cast<uint32_t>(opcode)] = properties;
    };
    set({1, true}, {MOVE, NOT, F32_TO_F16, F16_TO_F32, REVERSE_BITS, FIRST_BIT_HIGH, FIRST_BIT_LOW, COUNT_BITS});
    set({2, true}, {SELECT, AND, OR, XOR, SHIFT_RIGHT, SHIFT_LEFT, SHIFT_RIGHT_ARITHMETIC, COMPARE, COMPARE_NAN_AWARE,
                    BITFIELD_MASK, SEND, SEND_CONDITIONAL, MATH});
    set({3, true}, {BITFIELD_EXTRACT, BITFIELD_MERGE});
    set({2, false}, {JUMP});
    set({1, false}, {BRANCH_DIVERGING, BRANCH_CONVERGING, RETURN, WAIT});
    set({0, true}, {IF, ELSE, END_IF, END_LOOP, BREAK, CONTINUE, HALT, CALL});
    set({1, true, true}, {FRACTION, ROUND_UP, ROUND_DOWN, ROUND_NEAREST_EVEN, ROUND_TO_ZERO, COUNT_LEADING_ZEROS});
    set({2, true, true}, {ADD, MULTIPLY, AVERAGE, ADD_WITH_CARRY, SUBTRACT_WITH_BORROW, UNUSED_ARITHMETIC_A, UNUSED_ARITHMETIC_B,
                          DOT4, DOT_HOMOGENEOUS, DOT3, DOT2, UNUSED_ARITHMETIC_C, PLANE_EQUATION});
    set({2, true, true, true}, {MULTIPLY_ACCUMULATE, MULTIPLY_ACCUMULATE_HIGH});
    set({3, true, true}, {MULTIPLY_ADD, LINEAR_INTERPOLATE});
    if (family >= RENDER_CORE_FAMILY::LOOM_B)
        set({0, true}, {SPECIAL_MOVE, UNUSED_DESTINATION_ONLY});
    // Runs after the LoomB step on purpose: SPECIAL_MOVE has no source there, and this entry
    // replaces it with one that has a source.
    if (family >= RENDER_CORE_FAMILY::LOOM_C)
    {
        set({1, true}, {SPECIAL_MOVE});
        set({3, true}, {SELECT_BY_ZERO_COMPARE, MULTIPLY_ADD_REFINE});
        set({0, true}, {JUMP_CHANNELS, REJOIN_CHANNELS});
    }
    if (family >= RENDER_CORE_FAMILY::LOOM_D)
        set({2, true}, {SEND_SPLIT, SEND_SPLIT_CONDITIONAL});
    return table;
}

// Indexed by the distance from LOOM_A, so the entries have to follow the order of the enumeration.
constexpr OpcodeTable g_cNativeOpcodeProperties[] = {
    FillOpcodeTable(RENDER_CORE_FAMILY::LOOM_A), FillOpcodeTable(RENDER_CORE_FAMILY::LOOM_B),
    FillOpcodeTable(RENDER_CORE_FAMILY::LOOM_C), FillOpcodeTable(RENDER_CORE_FAMILY::LOOM_D)};

SOpcodeProperties PropertiesOf(const CNativeDecoder& decoder)
{
    const uint32_t generation =
        static_cast<uint32_t>(decoder.Layout().family) - static_cast<uint32_t>(RENDER_CORE_FAMILY::LOOM_A);
    return g_cNativeOpcodeProperties[generation][static_cast<uint32_t>(decoder.GetOpcode())];
}

bool IssuesAtHalfRate(NATIVE_OPCODE opcode)
{
    switch (opcode)
    {
    case REVERSE_BITS:
    case BITFIELD_EXTRACT:
    case BITFIELD_MASK:
    case BITFIELD_MERGE:
    case MULTIPLY_ACCUMULATE:
    case MULTIPLY_ACCUMULATE_HIGH:
    case FIRST_BIT_HIGH:
    case FIRST_BIT_LOW:
    case COUNT_BITS:
    case DOT4:
    case DOT_HOMOGENEOUS:
    case DOT3:
    case DOT2:
    case PLANE_EQUATION:
    case LINEAR_INTERPOLATE: return true;
    default: return false;
    }
}

// Start and count are cut to eight bits, so callers have to pass values up to 255.
SResourceRange MakeRange(RESOURCE_CLASS resourceClass, uint32_t start, uint32_t count)
{
    return {resourceClass, static_cast<uint8_t>(start), static_cast<uint8_t>(count)};
}

} // namespace

ErrorCode CScheduleInstruction::Analyze(const SLatencyModel& latency)
{
    // A wider instruction fails here, before any member is filled.
    TARN_REQUIRE(decoder.GetExecSize() <= 32);
    isSend = IsPlainSend(Opcode()) || decoder.IsSplitSend();
    isPredicated = decoder.IsPredicated();
    writesFlag = !isSend && Opcode() != MATH && decoder.GetConditionalModifier() != CONDITIONAL_MODIFIER::NONE;
    // Filled in whether or not the instruction uses a flag; isPredicated and writesFlag tell
    // whether the range is read or written.
    implicitFlag = ImplicitFlagRange();
    if (isSend)
    {
        message = CMessageInfo::Create(decoder);
        // This assignment has to come before the operands are analyzed. LocateOperand sets
        // isOpaque for an indirect operand, and a later assignment would erase that.
        isOpaque = !message.isValid || message.targetFunction == g_cUnknownSharedFunction;
    }

    const SOpcodeProperties properties = PropertiesOf(decoder);
    for (uint32_t slot = 0; slot < properties.sourceCount; ++slot)
        AnalyzeSource(slot, latency);
    if (properties.hasDestination)
        AnalyzeDestination(latency);
    // Needs both: an opcode that is able to write the accumulator, and the control bit in the
    // instruction.
    writesAccumulatorImplicitly = properties.mayWriteAccumulator && decoder.GetAccumulatorWriteControl();
    readsAccumulatorImplicitly = properties.readsAccumulator;
    return ErrorCode::Ok();
}

// In align16 mode a source channel counts only if the write mask enables the destination channel
// that it feeds, and it then sets four bits. A write mask of 0b0011 with swizzle 0x0E selects
// channels 2 and 3, which gives 0xFF00. For a destination the identity swizzle leaves just the
// write mask, widened in the same way.
uint32_t CScheduleInstruction::ChannelMask(uint32_t swizzle) const
{
    if (!decoder.IsAlign16())
        return decoder.GetExecSize() == 16 ? 0xFFFFFFFF : 0xFFFF;
    uint32_t mask = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if (decoder.GetDestinationWriteMask() >> channel & 1)
            mask |= 0xFu << 4 * (swizzle >> 2 * channel & 3);
    }
    return mask;
}

void CScheduleInstruction::AnalyzeSource(uint32_t slot, const SLatencyModel& latency)
{
    SScheduleOperand& source = sources[slot];
    source.isPresent = true;
    source.file = decoder.GetSourceRegisterFile(slot);
    // An immediate occupies no resource, so its range keeps the class NONE.
    if (source.file == NATIVE_FILE::IMMEDIATE)
        return;
    source.isIndirect = decoder.GetSourceAddressingMode(slot);
    source.number = static_cast<uint8_t>(decoder.GetSourceRegister(slot));
    source.channelMask = ChannelMask(decoder.GetSourceSwizzle(slot));
    LocateOperand(source, decoder.GetSourceSubregister(slot), decoder.GetSourceElementSize(slot),
                  decoder.GetSourceRegisterCount(slot), latency);
}

void CScheduleInstruction::AnalyzeDestination(const SLatencyModel& latency)
{
    destination.isPresent = true;
    destination.file = decoder.GetDestinationRegisterFile();
    destination.isIndirect = decoder.IsDestinationIndirect();
    // An architecture register keeps the whole 8-bit field, since LocateOperand needs both halves:
    // the upper one for the kind of register, the lower one for its index.
    destination.number = destination.IsGeneral() ? static_cast<uint8_t>(decoder.GetDestinationRegister())
                                                 : decoder.Word().Get<uint8_t>(NATIVE_FIELD::DESTINATION_REGISTER);
    destination.channelMask = ChannelMask(g_cNativeIdentitySwizzle);
    LocateOperand(destination, decoder.GetDestinationSubregister(), decoder.GetDestinationElementSize(),
                  decoder.GetDestinationRegisterCount(), latency);
}

// Indirect operands get no range, because their register is only known at run time. Accumulators
// share one start whatever their number, so two of them conflict. The null register gets a count
// of 0 and therefore conflicts with nothing.
void CScheduleInstruction::LocateOperand(SScheduleOperand& operand, uint32_t byteOffset, uint32_t elementSize,
                                         uint32_t registerCount, const SLatencyModel& latency)
{
    if (operand.isIndirect)
    {
        isOpaque = true;
        return;
    }
    operand.subregister = static_cast<uint8_t>(byteOffset / elementSize);

    if (operand.IsGeneral())
    {
        // Cuts a range off at the end of the register file: four registers from 126 become two
        // when there are 128. A number outside the file is left as it is, which also covers a
        // registerCount of 0.
        if (operand.number < latency.registerCount)
            registerCount = std::min(registerCount, latency.registerCount - operand.number);
        operand.range = MakeRange(RESOURCE_CLASS::GENERAL, operand.number, registerCount);
    }
    else if (operand.Is(ARCHITECTURE_REGISTER::FLAG))
    {
        // A byte of a flag register is a group of eight channels, so a 32-bit operand covers both subregisters.
        const uint32_t start = operand.number % 16 * g_cFlagRegisterBytes + byteOffset - byteOffset % g_cFlagSubregisterBytes;
        // Register 1 at byte 2 with 2-byte elements starts at 4 + 2 = 6 and covers groups 6 and 7.
        operand.range = MakeRange(RESOURCE_CLASS::FLAG, start, std::max(registerCount, elementSize));
    }
    else if (operand.Is(ARCHITECTURE_REGISTER::ACCUMULATOR))
        operand.range = MakeRange(RESOURCE_CLASS::ACCUMULATOR, g_cAccumulatorRange.start, registerCount);
    else if (operand.file == NATIVE_FILE::ARCHITECTURE)
        operand.range = MakeRange(RESOURCE_CLASS::OTHER, operand.number / 16, !operand.Is(ARCHITECTURE_REGISTER::NULL_REGISTER));
}

// The decoder's flag register counts subregisters, so number 1 starts at group 2. Up to eight
// channels use the one group that the quarter selects: quarter 1 gives group 3. Sixteen channels
// use two groups, moved up by two for quarter 2, and wider instructions use four.
SResourceRange CScheduleInstruction::ImplicitFlagRange() const
{
    const uint32_t start = decoder.GetFlagRegister() * g_cFlagSubregisterBytes;
    const uint32_t quarter = decoder.GetQuarterControl();
    if (decoder.GetExecSize() <= 8)
        return MakeRange(RESOURCE_CLASS::FLAG, start + quarter, 1);
    if (decoder.GetExecSize() == 16)
        return MakeRange(RESOURCE_CLASS::FLAG, quarter == 2 ? start + quarter : start, 2);
    return MakeRange(RESOURCE_CLASS::FLAG, start, 4);
}

bool CScheduleInstruction::IsFlowControl() const
{
    // Before LoomC these two opcodes do not count as flow control; the property table, too, lists
    // them only from LoomC on.
    if (Opcode() == JUMP_CHANNELS || Opcode() == REJOIN_CHANNELS)
        return decoder.Layout().IsAtLeast(RENDER_CORE_FAMILY::LOOM_C);
    return IsBranch(Opcode()) && Opcode() != UNUSED_BRANCH;
}

bool CScheduleInstruction::ReadsAccumulator() const
{
    return readsAccumulatorImplicitly || sources[0].Is(ARCHITECTURE_REGISTER::ACCUMULATOR) ||
           sources[1].Is(ARCHITECTURE_REGISTER::ACCUMULATOR);
}

uint32_t CScheduleInstruction::Latency(const SLatencyModel& latency, DEPENDENCY_KIND kind, RESOURCE_CLASS resourceClass) const
{
    if (kind == DEPENDENCY_KIND::ORDERING)
        return 0;
    // Comes before the cases for sends and math, because here the wait is for the sources to be
    // read and not for a result.
    if (kind == DEPENDENCY_KIND::WRITE_AFTER_READ)
        return isSend ? latency.sendReadLatency : latency.readLatency;

    // Keys past the end of a table, such as RESOURCE_CLASS::NONE with its value of 4, get the
    // default latency.
    const auto lookUp = [&latency](const auto& table, auto key) {
        return static_cast<size_t>(key) < table.size() ? table[static_cast<size_t>(key)] : latency.defaultLatency;
    };
    // The sum is a floor for small table entries: on LoomA an entry of 2 becomes 16 + 4 = 20,
    // while 300 stays.
    if (isSend)
        return std::max(latency.sendResultBase + latency.sendResultExtra, lookUp(latency.sendLatency, message.targetFunction));
    if (Opcode() == MATH)
        return decoder.IsSlowMath() ? latency.slowMathLatency : latency.mathLatency;
    return lookUp(latency.classLatency, resourceClass);
}

/// Sixteen half floats, all of them side by side or the same, go through in one pass.
bool CScheduleInstruction::IsPackedHalfFloat() const
{
    if (decoder.GetExecSize() != 16 || !destination.IsGeneral() || decoder.GetDestinationType() != NATIVE_TYPE::HF)
        return false;
    for (uint32_t slot = 0; slot < sources.size() && sources[slot].isPresent; ++slot)
    {
        if (!sources[slot].IsGeneral() || decoder.GetSourceType(slot) != NATIVE_TYPE::HF)
            return false;
        const SRegion region = decoder.GetSourceRegion(slot);
        // Three-source instructions are judged by type alone; neither their regions nor the
        // destination stride below are looked at.
        if (!decoder.IsThreeSource() && region != SRegion{8, 8, 1} && region != g_cScalarRegion)
            return false;
    }
    return decoder.IsThreeSource() || decoder.GetDestinationHorizontalStrideCode() == HorizontalStrideToCode(1);
}

// Each eight channels take one pass, and narrower instructions still take one. With 2 issue
// cycles, sixteen channels cost 4, at half rate 8, and as packed half floats from LoomC on 2. Math
// does not use issueCycles: a slow function on sixteen channels costs 2 * 4 = 8, and from LoomC on
// 16.
uint32_t CScheduleInstruction::IssueCost(const SLatencyModel& latency) const
{
    const bool isLoomCOrLater = decoder.Layout().IsAtLeast(RENDER_CORE_FAMILY::LOOM_C);
    const uint32_t passes = isLoomCOrLater && IsPackedHalfFloat() ? 1 : std::max(decoder.GetExecSize() / 8, 1u);
    if (Opcode() == MATH)
        return passes * (decoder.IsSlowMath() ? 4 : 2) * (isLoomCOrLater ? 2 : 1);
    return passes * latency.issueCycles * (IssuesAtHalfRate(Opcode()) ? 2 : 1);
}

} // namespace TARN
