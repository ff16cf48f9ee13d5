// The lanes of a data port message's registers and the atomics that the data port unit runs on memory, for the sources
// of the unit.
#pragma once

#include "tests/support/model/data_port/data_port_unit.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace TARN
{
namespace
{

using enum DATA_PORT_MESSAGE;
using enum SHARED_FUNCTION;
using Register = std::array<uint8_t, g_cModelRegisterSize>;

/// Where a message of `lanes` channels has the 32-bit value of lane `lane` in the registers from `first`.
inline uint32_t LaneDword(const SModelMessage& message, uint32_t first, uint32_t lane)
{
    uint32_t value = 0;
    std::memcpy(&value, message.payload[first + lane / 8].data() + lane % 8 * 4, sizeof(value));
    return value;
}

inline void SetLaneDword(std::vector<Register>& registers, uint32_t first, uint32_t lane, uint32_t value)
{
    std::memcpy(registers[first + lane / 8].data() + lane % 8 * 4, &value, sizeof(value));
}

/// Two lanes of four channels, each half of a register one lane's, as the vec4 path sends its messages.
constexpr uint32_t g_cPairLanes = 2, g_cHalfChannels = 4;

/// The channel mask's bits of half `half`: the half's lane takes part where any of them is set.
inline uint32_t HalfChannels(uint32_t channelMask, uint32_t half)
{
    return channelMask >> (half * g_cHalfChannels) & 0xF;
}

/// Channel `channel` of the half of lane `lane` of a register.
inline uint32_t PairDword(const Register& from, uint32_t lane, uint32_t channel)
{
    uint32_t value = 0;
    std::memcpy(&value, from.data() + (lane * g_cHalfChannels + channel) * 4, sizeof(value));
    return value;
}

inline void SetPairDword(Register& to, uint32_t lane, uint32_t channel, uint32_t value)
{
    std::memcpy(to.data() + (lane * g_cHalfChannels + channel) * 4, &value, sizeof(value));
}

/// A lane's byte address in the surface at `index`, where it is a whole dword's: the messages move whole dwords, and which
/// bytes one reaches at an address between two the model does not know. Nothing otherwise, with the reason.
inline std::optional<uint64_t> DwordAddress(uint32_t index, uint32_t lane, uint64_t address, std::string& refusal)
{
    if (address % sizeof(uint32_t) == 0)
        return address;
    refusal = "lane " + std::to_string(lane) + " at byte " + std::to_string(address) + " of binding-table index " +
              std::to_string(index) + ", which is not a multiple of 4: which bytes it reaches the model does not know";
    return std::nullopt;
}

/// The value that an atomic leaves in memory, or nothing for a code without meaning.
inline std::optional<uint32_t> AtomicResult(uint32_t code, uint32_t old, uint32_t data, uint32_t comparison)
{
    using enum MODEL_ATOMIC;
    const auto asSigned = [](uint32_t value) { return static_cast<int32_t>(value); };
    switch (static_cast<MODEL_ATOMIC>(code))
    {
    case AND: return old & data;
    case OR: return old | data;
    case XOR: return old ^ data;
    case MOVE: return data;
    case INCREMENT: return old + 1;
    case DECREMENT:
    case PRE_DECREMENT: return old - 1;
    case ADD: return old + data;
    case SUBTRACT: return old - data;
    case MAX_SIGNED: return asSigned(data) > asSigned(old) ? data : old;
    case MIN_SIGNED: return asSigned(data) < asSigned(old) ? data : old;
    case MAX_UNSIGNED: return data > old ? data : old;
    case MIN_UNSIGNED: return data < old ? data : old;
    case COMPARE_EXCHANGE: return old == comparison ? data : old;
    }
    return std::nullopt;
}

/// Applies the atomic of `code` to the dword at `bytes` and gives what the message returns: the old value, or the new one
/// for the decrement that returns it. The code must have a meaning.
inline uint32_t ApplyAtomic(std::span<uint8_t> bytes, uint32_t code, uint32_t data, uint32_t comparison)
{
    uint32_t old = 0;
    std::memcpy(&old, bytes.data(), sizeof(old));
    const uint32_t result = *AtomicResult(code, old, data, comparison);
    std::memcpy(bytes.data(), &result, sizeof(result));
    return code == static_cast<uint32_t>(MODEL_ATOMIC::PRE_DECREMENT) ? result : old;
}

/// Data registers that an atomic sends after its addresses: none for the counters, two for the exchange.
inline uint32_t AtomicOperands(uint32_t code)
{
    using enum MODEL_ATOMIC;
    switch (static_cast<MODEL_ATOMIC>(code))
    {
    case INCREMENT:
    case DECREMENT:
    case PRE_DECREMENT: return 0;
    case COMPARE_EXCHANGE: return 2;
    default: return 1;
    }
}

} // namespace
} // namespace TARN
