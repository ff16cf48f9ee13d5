#include "tests/support/model/execution/instruction_run.h"

#include "native/encoding/native_layout.h"
#include "tests/support/enumerator_names.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

namespace TARN
{

namespace
{

constexpr uint32_t g_cGeneralBytes = g_cModelRegisterCount * g_cModelRegisterSize;

/// The vertical stride code by which each row of an indirect source takes the next address subregister.
constexpr uint32_t g_cPerRowStrideCode = 15;

/// The address immediate of an indirect operand is a signed field of ten bits, in bytes; align16 keeps only its bits from
/// 4 up, in units of 16 bytes.
constexpr uint32_t g_cAddressImmediateBits = 10;
constexpr uint32_t g_cAlign16AddressUnit = 16;

int32_t SignedAddressOffset(uint32_t bytes)
{
    constexpr uint32_t unused = 32 - g_cAddressImmediateBits;
    return static_cast<int32_t>(bytes << unused) >> unused;
}

bool IsKnownArchitectureClass(uint32_t registerClass)
{
    using enum ARCHITECTURE_REGISTER;
    switch (static_cast<ARCHITECTURE_REGISTER>(registerClass))
    {
    case NULL_REGISTER:
    case ADDRESS:
    case ACCUMULATOR:
    case FLAG:
    case CHANNEL_ENABLE:
    case STATE:
    case CONTROL:
    case NOTIFICATION:
    case INSTRUCTION_POINTER:
    case TIMESTAMP: return true;
    default: return false;
    }
}

} // namespace

const char* ArchitectureRegisterName(uint32_t registerClass)
{
    using enum ARCHITECTURE_REGISTER;
    switch (static_cast<ARCHITECTURE_REGISTER>(registerClass & 0xF0))
    {
    case NULL_REGISTER: return "the null register";
    case ADDRESS: return "the address register";
    case ACCUMULATOR: return "the accumulator";
    case FLAG: return "a flag register";
    case CHANNEL_ENABLE: return "the channel enable register";
    case MESSAGE_CONTROL: return "the message control register";
    case STACK_POINTER: return "the stack pointer";
    case STATE: return "the state register";
    case CONTROL: return "the control register";
    case NOTIFICATION: return "the notification register";
    case INSTRUCTION_POINTER: return "the instruction pointer";
    case THREAD_DEPENDENCY: return "the thread dependency register";
    case TIMESTAMP: return "the timestamp register";
    case FLOW_STATE: return "the flow state register";
    case DEBUG_STATE: return "the debug register";
    default: return "an architecture register of no known class";
    }
}

CInstructionRun::CInstructionRun(CThreadGroupModel& group, CModelThread& thread, const SNativeWord& word, uint32_t offset,
                                 uint32_t size)
    : m_group(group), m_thread(thread), m_word(word), m_decoder(*CreateNativeDecoder(group.Platform())), m_offset(offset),
      m_next(offset + size), m_family(group.Family())
{
    m_opcode = m_decoder.Load(m_word);
    m_execSize = m_decoder.GetExecSize();
    m_isAlign16 = m_decoder.IsAlign16();
    m_isThreeSource = m_decoder.IsThreeSource();
    m_noMask = m_decoder.GetMaskControl();
    // The channel group counts eight channels; the nibble control moves on by four more.
    m_firstChannel = m_decoder.GetQuarterControl() * 8 + (m_decoder.GetNibbleControl() ? 4 : 0);
}

std::string CInstructionRun::OpcodeName() const
{
    static const std::vector<std::string> names = Test::NamesUpTo<NATIVE_OPCODE::NOP>();
    const auto code = static_cast<uint32_t>(m_opcode);
    // A number without an enumerator comes out of the signature as a cast.
    if (code < names.size() && names[code].find(')') == std::string::npos)
        return names[code];
    return "opcode " + std::to_string(code);
}

bool CInstructionRun::Stop(const std::string& message)
{
    if (m_stop.empty())
        m_stop = OpcodeName() + ": " + message;
    return false;
}

bool CInstructionRun::StopPastTheThread(uint32_t lastChannel)
{
    return Stop("channels " + std::to_string(m_firstChannel) + " to " + std::to_string(lastChannel) +
                " lie past the 32 channels of a thread");
}

std::string CInstructionRun::Execute()
{
    // Dependency and thread controls only order the work of the hardware; the model reads and ignores them.
    (void)m_decoder.GetDependencyControl();
    (void)m_decoder.GetThreadControl();

    // Channels that wait at this word join again before it runs.
    Rejoin();
    if (m_word.Get<bool>(NATIVE_FIELD::BREAKPOINT))
        Stop("the model has no debugger for the breakpoint bit");
    else if (m_decoder.GetExecSizeCode() > 5)
        Stop("execution size code " + std::to_string(m_decoder.GetExecSizeCode()) + " has no meaning");
    // The channels of an instruction of arithmetic are known once its operands are: LoomA's doubles pair them.
    else if ((IsFlowOpcode() || m_decoder.IsSend()) && m_firstChannel + m_execSize > g_cModelChannels)
        StopPastTheThread(m_firstChannel + m_execSize - 1);
    else if (IsFlowOpcode())
    {
        // Where a channel goes is never left to a value that the model does not know.
        if (ExecuteFlow() && m_readUnknown)
            Stop("a jump or a call whose target or condition comes from " + std::string(g_cUnknownValue));
    }
    else if (m_decoder.IsSend())
        ExecuteSend();
    else
    {
        m_thread.m_offset = m_next;
        ExecuteAlu();
    }
    return m_stop;
}

// ---- Channels

/// A vector instruction with doubles spreads its channels over dword pairs, which can reach past the thread's channels:
/// those channels were never dispatched.
bool CInstructionRun::IsRunning(uint32_t channel) const
{
    return channel < g_cModelChannels && (m_thread.m_dispatchMask >> channel & 1) != 0 && m_thread.m_waits[channel] == g_cRunning;
}

bool CInstructionRun::FlagBit(uint32_t flag, uint32_t bit, bool* isUnknown)
{
    // A flag subregister holds 16 channels; the upper one continues the lower one's register.
    const uint32_t index = flag % 2 * 16 + bit;
    if (index >= 32)
        return Stop("channel " + std::to_string(bit) + " has no bit in flag subregister f" + std::to_string(flag / 2) + "." +
                    std::to_string(flag % 2));
    if (m_thread.HoldsUnknown() && m_thread.IsFlagUnknown(flag / 2, index))
    {
        if (!isUnknown)
            return Stop("channel " + std::to_string(bit) + " is steered by its bit of flag subregister f" +
                        std::to_string(flag / 2) + "." + std::to_string(flag % 2) + ", computed from " +
                        std::string(g_cUnknownValue));
        *isUnknown = true;
    }
    return (m_thread.FlagRegister(flag / 2) >> index & 1) != 0;
}

void CInstructionRun::SetFlagBit(uint32_t flag, uint32_t bit, bool value, bool isUnknown)
{
    const uint32_t index = flag % 2 * 16 + bit;
    if (index >= 32)
    {
        Stop("channel " + std::to_string(bit) + " has no bit in flag subregister f" + std::to_string(flag / 2) + "." +
             std::to_string(flag % 2));
        return;
    }
    uint32_t flags = m_thread.FlagRegister(flag / 2);
    flags = (flags & ~(1u << index)) | static_cast<uint32_t>(value) << index;
    m_thread.SetFlagWord(flag / 2 * 2, static_cast<uint16_t>(flags));
    m_thread.SetFlagWord(flag / 2 * 2 + 1, static_cast<uint16_t>(flags >> 16));
    if (isUnknown || m_thread.HoldsUnknown())
        m_thread.MarkFlagUnknown(flag / 2, index, isUnknown);
}

std::optional<bool> CInstructionRun::PredicateOf(uint32_t i, bool* isUnknown)
{
    using enum PREDICATE_CONTROL;
    const PREDICATE_CONTROL control = m_decoder.GetPredicateControl();
    const bool isInverse = m_decoder.GetPredicateInverse();
    const uint32_t flag = m_decoder.GetFlagRegister();
    const uint32_t channel = Channel(i);
    bool readsUnknown = false;
    bool* const unknown = isUnknown ? &readsUnknown : nullptr;
    auto group = [&](uint32_t size, bool all) -> std::optional<bool> {
        const uint32_t first = channel / size * size;
        bool any = false, every = true;
        for (uint32_t bit = first; bit < first + size; ++bit)
        {
            const bool value = FlagBit(flag, bit, unknown);
            any |= value;
            every &= value;
        }
        if (!m_stop.empty())
            return std::nullopt;
        // Where the group agrees, any and all are one. Where it does not, "any of four channels" has its meaning given, and
        // so has an inverted "any" of a larger group: the conditional around the early-out writes, inverted over the
        // live-pixel mask, is taken when no lane is left alive. Of the others only the group size is known.
        const bool isAnyKnown =
            control == ANY_OF_4 || (isInverse && (control == ANY_OF_8 || control == ANY_OF_16 || control == ANY_OF_32));
        if (any != every && !isAnyKnown && !readsUnknown)
        {
            Stop("the predicate control " + std::to_string(static_cast<uint32_t>(control)) + (isInverse ? ", inverted," : "") +
                 " over " + std::to_string(size) +
                 " channels whose flags differ: no description says whether it asks for any or all");
            return std::nullopt;
        }
        return all ? every : any;
    };
    std::optional<bool> value;
    switch (control)
    {
    case NONE: return true;
    case NORMAL: value = FlagBit(flag, channel, unknown); break;
    case CHANNEL_X:
    case CHANNEL_Y:
    case CHANNEL_Z:
    case CHANNEL_W:
        if (!m_isAlign16 && !m_isThreeSource)
        {
            Stop("the predicate control " + std::to_string(static_cast<uint32_t>(control)) +
                 " replicates a vector channel, which align1 has not");
            return std::nullopt;
        }
        value = FlagBit(flag, channel / 4 * 4 + (static_cast<uint32_t>(control) - static_cast<uint32_t>(CHANNEL_X)), unknown);
        break;
    case ANY_OF_4: value = group(4, false); break;
    case ALL_OF_4: value = group(4, true); break;
    case ANY_OF_8: value = group(8, false); break;
    case ALL_OF_8: value = group(8, true); break;
    case ANY_OF_16: value = group(16, false); break;
    case ALL_OF_16: value = group(16, true); break;
    case ANY_OF_32: value = group(32, false); break;
    case ALL_OF_32: value = group(32, true); break;
    default:
        Stop("the predicate control " + std::to_string(static_cast<uint32_t>(control)) + " has no known meaning");
        return std::nullopt;
    }
    if (!m_stop.empty() || !value)
        return std::nullopt;
    if (isUnknown)
        *isUnknown = readsUnknown;
    return *value != isInverse;
}

bool CInstructionRun::IsEnabled(uint32_t i, bool mayBeUnknown)
{
    if (!m_noMask && !IsRunning(Channel(i)))
        return false;
    bool isUnknown = false;
    const std::optional<bool> predicate = PredicateOf(i, mayBeUnknown ? &isUnknown : nullptr);
    if (!predicate)
        return false;
    // The channel may write its results or keep what its destination held: either way they are unknown.
    if (isUnknown)
    {
        m_unknownPredicates |= 1u << i;
        return true;
    }
    return *predicate;
}

// ---- Operands

SModelOperand CInstructionRun::DecodeSource(uint32_t source) const
{
    SModelOperand operand;
    operand.file = m_decoder.GetSourceRegisterFile(source);
    operand.type = m_decoder.GetSourceType(source);
    operand.number = m_decoder.GetSourceRegister(source);
    operand.subregister = m_decoder.GetSourceSubregister(source);
    operand.abs = m_decoder.GetSourceAbs(source);
    operand.negate = m_decoder.GetSourceNegate(source);
    operand.swizzle = m_decoder.GetSourceSwizzle(source);
    if (m_isThreeSource)
    {
        operand.replicate = m_decoder.GetSourceReplicate(source);
        return operand;
    }
    operand.isIndirect = m_decoder.GetSourceAddressingMode(source);
    operand.region = m_decoder.GetSourceRegion(source);
    if (operand.isIndirect)
    {
        // The subregister bits hold the address immediate instead.
        operand.subregister = 0;
        operand.isAddressPerRow = !m_isAlign16 && m_decoder.GetSourceVerticalStrideCode(source) == g_cPerRowStrideCode;
        operand.addressSubregister = m_decoder.GetSourceAddressSubregister(source);
        uint32_t immediate = m_decoder.GetSourceAddressImmediate(source);
        if (m_isAlign16)
        {
            // The decoder gives the units of the align16 field, and after them, at the bit where the ten-bit field has
            // it, the sign bit that LoomC and LoomD keep apart; on LoomA and LoomB the units end with the sign bit.
            const SOperandLayout& fields = FindNativeLayout(m_family)->sources[source];
            const uint32_t units = immediate & fields.addressImmediateAlign16.ValueMask();
            const SSplitField field = fields.addressImmediate;
            const uint32_t signBit = field.high.Exists() ? immediate >> field.low.width & 1 : 0;
            immediate = units * g_cAlign16AddressUnit | signBit << (g_cAddressImmediateBits - 1);
        }
        operand.addressOffset = SignedAddressOffset(immediate);
    }
    return operand;
}

SModelOperand CInstructionRun::DecodeDestination() const
{
    SModelOperand operand;
    operand.file = m_decoder.GetDestinationRegisterFile();
    operand.type = m_decoder.GetDestinationType();
    operand.number = m_isThreeSource ? m_decoder.GetDestinationRegister() : m_word.Get(NATIVE_FIELD::DESTINATION_REGISTER);
    operand.subregister = m_decoder.GetDestinationSubregister();
    operand.horizontalStride = HorizontalStrideFromCode(m_decoder.GetDestinationHorizontalStrideCode());
    operand.writeMask = m_decoder.GetDestinationWriteMask();
    operand.isIndirect = m_decoder.IsDestinationIndirect();
    if (operand.isIndirect)
    {
        operand.subregister = 0;
        operand.addressSubregister = m_decoder.GetDestinationAddressSubregister();
        uint32_t immediate = m_decoder.GetDestinationAddressImmediate();
        // Of an align16 destination the decoder gives the bytes of the align16 field only: LoomC and LoomD keep the sign
        // bit apart, and the model reads it from the word.
        const SSplitField field = FindNativeLayout(m_family)->destination.addressImmediate;
        if (m_isAlign16 && !m_isThreeSource && field.high.Exists())
            immediate |= m_word.Get(field.high) << field.low.width;
        operand.addressOffset = SignedAddressOffset(immediate);
    }
    return operand;
}

bool CInstructionRun::ReadOperands(uint32_t sourceCount)
{
    m_sourceCount = sourceCount;
    m_destination = DecodeDestination();
    m_pairsChannels = m_family == RENDER_CORE_FAMILY::LOOM_A && m_destination.type == NATIVE_TYPE::DF;
    for (uint32_t source = 0; source < sourceCount; ++source)
    {
        m_sources[source] = DecodeSource(source);
        m_pairsChannels |= m_family == RENDER_CORE_FAMILY::LOOM_A && m_sources[source].type == NATIVE_TYPE::DF &&
                           m_sources[source].file != NATIVE_FILE::IMMEDIATE;
    }
    const auto isDouble = [](const SModelOperand& operand) {
        return operand.file != NATIVE_FILE::IMMEDIATE && RegisterFormat(operand.type).size == 8;
    };
    const bool hasDoubles = isDouble(m_destination) || std::ranges::any_of(std::span(m_sources, sourceCount), isDouble);
    m_hasVectorDoubles = m_isAlign16 && !m_isThreeSource && hasDoubles;
    m_stepsDwordPairs = (m_isAlign16 || m_isThreeSource) && hasDoubles && !m_pairsChannels;
    // LoomA counts the channels of a double in dwords: eight of them from channel 28 are the thread's last four. An align16
    // double's pairs that spread past the thread's channels were never dispatched, as long as its channels lie within them.
    const uint32_t lastChannel = m_hasVectorDoubles ? m_firstChannel + m_execSize - 1 : Channel(m_execSize - 1);
    if (lastChannel >= g_cModelChannels)
        return StopPastTheThread(lastChannel);
    const bool hasWideTypes = m_family >= RENDER_CORE_FAMILY::LOOM_C;
    auto check = [&](const SModelOperand& operand, const char* role) {
        if (operand.file == NATIVE_FILE::IMMEDIATE)
            return true;
        if (operand.file != NATIVE_FILE::GENERAL && operand.file != NATIVE_FILE::ARCHITECTURE)
            return Stop(std::string(role) + " is in register file 2, which has no meaning");
        const SElementFormat format = RegisterFormat(operand.type);
        if (format.size == 0 || (!hasWideTypes && (operand.type == NATIVE_TYPE::HF || operand.type == NATIVE_TYPE::UQ ||
                                                   operand.type == NATIVE_TYPE::Q)))
            return Stop(std::string(role) + " has type code " + std::to_string(static_cast<uint32_t>(operand.type)) +
                        ", which this generation has not");
        if (operand.file == NATIVE_FILE::ARCHITECTURE && !IsKnownArchitectureClass(operand.number & 0xF0))
            return Stop(std::string(role) + " is " + ArchitectureRegisterName(operand.number) +
                        ", which the model does not hold");
        return true;
    };
    static const char* const roles[] = {"source 0", "source 1", "source 2"};
    if (!check(m_destination, "the destination"))
        return false;
    for (uint32_t source = 0; source < sourceCount; ++source)
    {
        if (!check(m_sources[source], roles[source]))
            return false;
        // The codes past the stride of 256 mean nothing, but for the one by which each row of an indirect source takes its
        // own address.
        const uint32_t strideCode = m_isThreeSource ? 0 : m_decoder.GetSourceVerticalStrideCode(source);
        if (m_sources[source].file != NATIVE_FILE::IMMEDIATE && strideCode != 0 && StrideFromCode(strideCode) == 0 &&
            !m_sources[source].isAddressPerRow)
            return Stop(std::string(roles[source]) + " has vertical stride code " + std::to_string(strideCode) +
                        ", which has no meaning");
        if (m_sources[source].file == NATIVE_FILE::IMMEDIATE && source + 1 < sourceCount &&
            m_sources[source + 1].file != NATIVE_FILE::IMMEDIATE && source == 0)
            return Stop("source 0 is an immediate while source 1 is not, and only the last source can be one");
    }
    if (m_destination.file == NATIVE_FILE::IMMEDIATE)
        return Stop("the destination is an immediate");
    return true;
}

std::optional<uint32_t> CInstructionRun::AddressRegister(uint32_t subregister)
{
    if (subregister >= 16)
    {
        Stop("address subregister " + std::to_string(subregister) + " does not exist");
        return std::nullopt;
    }
    const uint8_t* bytes = m_thread.ArchitectureRegister(static_cast<uint32_t>(ARCHITECTURE_REGISTER::ADDRESS)) + 2 * subregister;
    // Whatever an address of unknown value reaches is unknown to what reads it.
    if (m_thread.HoldsUnknown() && m_thread.IsUnknown(bytes, 2))
        m_readUnknown = true;
    uint16_t value = 0;
    std::memcpy(&value, bytes, 2);
    return value;
}

uint8_t* CInstructionRun::Locate(NATIVE_FILE file, uint32_t number, uint32_t byteOffset, uint32_t size, bool isWrite)
{
    if (file == NATIVE_FILE::GENERAL)
    {
        const uint64_t address = uint64_t{number} * g_cModelRegisterSize + byteOffset;
        if (address + size > g_cGeneralBytes)
        {
            Stop("the operand reaches past r" + std::to_string(g_cModelRegisterCount - 1));
            return nullptr;
        }
        return m_thread.m_general.data() + address;
    }
    const uint32_t registerClass = number & 0xF0;
    // Two accumulators follow each other; the null register swallows any width, its numbers holding the bytes.
    uint32_t registers = 1;
    if (registerClass == static_cast<uint32_t>(ARCHITECTURE_REGISTER::ACCUMULATOR))
        registers = 2;
    else if (registerClass == static_cast<uint32_t>(ARCHITECTURE_REGISTER::NULL_REGISTER))
        registers = 16 - (number & 0xF);
    if (uint64_t{byteOffset} + size > uint64_t{g_cModelRegisterSize} * registers)
    {
        Stop(std::string("the operand reaches past the end of ") + ArchitectureRegisterName(number));
        return nullptr;
    }
    if (isWrite && registerClass == static_cast<uint32_t>(ARCHITECTURE_REGISTER::TIMESTAMP))
    {
        Stop("writes the timestamp register, which only the hardware sets");
        return nullptr;
    }
    uint8_t* bytes = m_thread.ArchitectureRegister(number) + byteOffset;
    if (registerClass == static_cast<uint32_t>(ARCHITECTURE_REGISTER::NULL_REGISTER) && !isWrite)
        std::memset(bytes, 0, size); // reads as zero, whatever was written
    else if (registerClass == static_cast<uint32_t>(ARCHITECTURE_REGISTER::INSTRUCTION_POINTER) && !isWrite)
        std::memcpy(m_thread.ArchitectureRegister(number), &m_offset, sizeof(m_offset));
    else if (registerClass == static_cast<uint32_t>(ARCHITECTURE_REGISTER::TIMESTAMP) && !isWrite)
        std::memcpy(m_thread.ArchitectureRegister(number), &m_thread.m_steps, sizeof(m_thread.m_steps));
    else if (registerClass == static_cast<uint32_t>(ARCHITECTURE_REGISTER::CHANNEL_ENABLE) && !isWrite)
        std::memcpy(m_thread.ArchitectureRegister(number), &m_thread.m_dispatchMask, sizeof(m_thread.m_dispatchMask));
    return bytes;
}

std::optional<uint32_t> CInstructionRun::SourceByteOffset(const SModelOperand& operand, uint32_t i)
{
    const uint32_t size = m_pairsChannels && operand.type == NATIVE_TYPE::DF ? 4 : RegisterFormat(operand.type).size;
    if (m_isThreeSource || m_isAlign16)
    {
        if (m_isThreeSource && operand.replicate)
            return operand.subregister;
        // Swizzles and vertical strides count dwords: a 64-bit element takes the dword that the swizzle gives its first
        // dword channel and the one after it.
        const uint32_t dword = VectorDword(i);
        const uint32_t component = operand.swizzle >> (2 * (dword % 4)) & 3;
        const uint32_t verticalStride = m_isThreeSource ? 4 : operand.region.verticalStride;
        return operand.subregister + (dword / 4 * verticalStride + component) * VectorUnit(size);
    }
    const SRegion region = operand.region;
    if (region.width == 0)
    {
        Stop("a source region has a width code that means nothing");
        return std::nullopt;
    }
    const uint32_t row = i / region.width;
    const uint32_t column = i % region.width;
    if (operand.isAddressPerRow)
        return column * region.horizontalStride * size; // the row's own address subregister gives the start
    return operand.subregister + (row * region.verticalStride + column * region.horizontalStride) * size;
}

std::optional<SModelValue> CInstructionRun::ReadSource(uint32_t source, uint32_t i, bool applyModifiers)
{
    const SModelOperand& operand = m_sources[source];
    std::optional<SModelValue> value;
    if (operand.file == NATIVE_FILE::IMMEDIATE)
    {
        const uint32_t typeCode = static_cast<uint32_t>(operand.type);
        value = ImmediateElement(typeCode, m_word.dwords[3], m_word.dwords[2], i, m_family >= RENDER_CORE_FAMILY::LOOM_C);
        if (!value)
        {
            Stop("immediate type code " + std::to_string(typeCode) + " has no meaning on this generation");
            return std::nullopt;
        }
        return value; // immediates carry no modifiers
    }
    const uint32_t size = RegisterFormat(operand.type).size;
    const std::optional<uint32_t> offset = SourceByteOffset(operand, i);
    if (!offset)
        return std::nullopt;
    const uint8_t* bytes = nullptr;
    if (operand.isIndirect)
    {
        const uint32_t row = operand.isAddressPerRow ? i / operand.region.width : 0;
        const std::optional<uint32_t> address = AddressRegister(operand.addressSubregister + row);
        if (!address)
            return std::nullopt;
        const int64_t start = static_cast<int64_t>(*address) + operand.addressOffset + *offset;
        if (operand.file != NATIVE_FILE::GENERAL)
            return Stop("an indirect source in the architecture file has no meaning"), std::nullopt;
        if (start < 0)
            return Stop("an indirect source's address lies before r0"), std::nullopt;
        bytes = Locate(NATIVE_FILE::GENERAL, 0, static_cast<uint32_t>(start), size, false);
    }
    else
        bytes = Locate(operand.file, operand.number, *offset, size, false);
    if (!bytes)
        return std::nullopt;
    if (m_thread.HoldsUnknown() && m_thread.IsUnknown(bytes, size))
        m_readUnknown = true;
    value = ReadElement(bytes, operand.type);
    if (!applyModifiers)
        return value;
    if (operand.abs || operand.negate)
    {
        switch (value->kind)
        {
        case VALUE_KIND::FLOAT:
            value->single = operand.abs ? std::fabs(value->single) : value->single;
            value->single = operand.negate ? -value->single : value->single;
            break;
        case VALUE_KIND::DOUBLE:
            value->wide = operand.abs ? std::fabs(value->wide) : value->wide;
            value->wide = operand.negate ? -value->wide : value->wide;
            break;
        case VALUE_KIND::INTEGER:
            // An integer modifier works in two's complement on 32 bits, or on 64 for the quadword types, as the compile's
            // folds take it: a narrower source is widened first, so that its negation is exact (and signed); one of 32 or
            // 64 bits wraps in its own type, so that the most negative number negates to itself.
            if (operand.abs && value->isSigned && value->AsSigned() < 0)
                value->integer = 0 - value->integer;
            if (operand.negate)
            {
                value->integer = 0 - value->integer;
                value->isSigned = true;
            }
            if ((operand.abs || operand.negate) && RegisterFormat(operand.type).size >= sizeof(uint32_t))
            {
                uint8_t wrapped[sizeof(uint64_t)] = {};
                WriteElement(wrapped, operand.type, *value, false);
                value = ReadElement(wrapped, operand.type);
            }
            break;
        }
    }
    return value;
}

uint8_t* CInstructionRun::DestinationElement(uint32_t i, NATIVE_TYPE type)
{
    const SModelOperand& operand = m_destination;
    const uint32_t size = RegisterFormat(type).size;
    const uint32_t step = m_pairsChannels && type == NATIVE_TYPE::DF ? 4 : size;
    uint32_t offset = 0;
    if (m_isThreeSource || m_isAlign16)
        offset = operand.subregister + VectorDword(i) * VectorUnit(size);
    else
    {
        if (operand.horizontalStride == 0 && m_execSize > 1)
        {
            Stop("a destination of stride 0 has no meaning for more than one channel");
            return nullptr;
        }
        offset = operand.subregister + i * operand.horizontalStride * step;
    }
    if (operand.isIndirect)
    {
        const bool hadReadUnknown = m_readUnknown;
        m_readUnknown = false;
        const std::optional<uint32_t> address = AddressRegister(operand.addressSubregister);
        if (!address)
            return nullptr;
        if (m_readUnknown)
            return Stop("an indirect destination whose address the model does not know"), nullptr;
        m_readUnknown = hadReadUnknown;
        const int64_t start = static_cast<int64_t>(*address) + operand.addressOffset + offset;
        if (operand.file != NATIVE_FILE::GENERAL || start < 0)
            return Stop("an indirect destination lies outside the general registers"), nullptr;
        return Locate(NATIVE_FILE::GENERAL, 0, static_cast<uint32_t>(start), size, true);
    }
    return Locate(operand.file, operand.number, offset, size, true);
}

uint8_t* CInstructionRun::ImplicitAccumulatorElement(uint32_t i, uint32_t size)
{
    // The accumulator holds channel i at element i. On LoomA and LoomB a vector instruction's accumulator keeps its
    // destination's place in the register: four channels written to the upper half leave their second results in the
    // accumulator's upper half, where the lowering of those generations reads them back.
    uint32_t offset = i * size;
    if (m_isAlign16 && !m_isThreeSource && m_family <= RENDER_CORE_FAMILY::LOOM_B)
        offset += m_destination.subregister;
    return Locate(NATIVE_FILE::ARCHITECTURE, static_cast<uint32_t>(ARCHITECTURE_REGISTER::ACCUMULATOR), offset, size, true);
}

bool CInstructionRun::WriteResult(uint32_t i, SModelValue value, bool saturate)
{
    if (!IsWritten(i))
        return true;
    uint8_t* bytes = DestinationElement(i, m_destination.type);
    if (!bytes)
        return false;
    const uint32_t size = RegisterFormat(m_destination.type).size;
    // A value narrowed to a smaller float rounds as the control register says; saturation comes first.
    const uint64_t bits = ConvertToBits(m_destination.type, value, saturate, RoundingMode());
    std::memcpy(bytes, &bits, size);
    if (!MarkWritten(bytes, size, IsUnknownChannel(i), m_destination.number))
        return false;
    if (m_decoder.GetAccumulatorWriteControl() && !m_isThreeSource)
    {
        const auto accumulatorNumber = static_cast<uint32_t>(ARCHITECTURE_REGISTER::ACCUMULATOR);
        uint8_t* accumulator = ImplicitAccumulatorElement(i, size);
        if (!accumulator || !MarkWritten(accumulator, size, IsUnknownChannel(i), accumulatorNumber))
            return false;
        std::memcpy(accumulator, &bits, size);
    }
    return true;
}

bool CInstructionRun::MarkWritten(const uint8_t* bytes, uint32_t size, bool isUnknown, uint32_t architectureNumber)
{
    if (!isUnknown && !m_thread.HoldsUnknown())
        return true;
    if (!m_thread.MarkUnknown(bytes, size, isUnknown))
        return Stop(std::string(g_cUnknownValue) + " reaches " + ArchitectureRegisterName(architectureNumber));
    return true;
}

std::optional<bool> CInstructionRun::Compare(CONDITIONAL_MODIFIER condition, SModelValue a, SModelValue b)
{
    using enum CONDITIONAL_MODIFIER;
    int order = 0; // -1 less, 0 equal, 1 greater, 2 unordered
    if (a.IsFloat() || b.IsFloat())
    {
        const double x = a.AsDouble(), y = b.AsDouble();
        order = std::isnan(x) || std::isnan(y) ? 2 : (x < y ? -1 : (x > y ? 1 : 0));
    }
    else if (a.isSigned || b.isSigned)
        order = a.AsSigned() < b.AsSigned() ? -1 : (a.AsSigned() > b.AsSigned() ? 1 : 0);
    else
        order = a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    switch (condition)
    {
    case EQUAL: return order == 0;
    case NOT_EQUAL: return order != 0;
    case GREATER: return order == 1;
    case GREATER_EQUAL: return order == 1 || order == 0;
    case LESS: return order == -1;
    case LESS_EQUAL: return order == -1 || order == 0;
    default:
        Stop("the conditional modifier " + std::to_string(static_cast<uint32_t>(condition)) +
             " has no meaning that the model knows");
        return std::nullopt;
    }
}

bool CInstructionRun::ApplyCondition(uint32_t i, SModelValue result)
{
    // The field holds the function of a math instruction.
    const CONDITIONAL_MODIFIER condition = m_decoder.GetConditionalModifier();
    if (condition == CONDITIONAL_MODIFIER::NONE || m_opcode == NATIVE_OPCODE::MATH)
        return true;
    // A channel outside a vector destination's write mask is not computed, and keeps its flag bit.
    if (!IsWritten(i))
        return true;
    // The flag tells how the result, as the destination holds it, compares with zero.
    uint8_t bytes[8] = {};
    WriteElement(bytes, m_destination.type, result, m_decoder.GetSaturate());
    const SModelValue stored = ReadElement(bytes, m_destination.type);
    const SModelValue zero = stored.IsFloat() ? SModelValue::Double(0.0) : SModelValue::Signed(0);
    const std::optional<bool> value = Compare(condition, stored, zero);
    if (!value)
        return false;
    SetFlagBit(m_decoder.GetFlagRegister(), Channel(i), *value, IsUnknownChannel(i));
    return m_stop.empty();
}

} // namespace TARN
