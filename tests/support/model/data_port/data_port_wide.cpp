/*
 * Carries out the data-port messages that address memory by 64-bit addresses: untyped reads and
 * writes, atomics, scattered dword reads and block reads. Each handler first holds the descriptor,
 * header and register counts against the layouts it knows and refuses a mismatch, and only then
 * touches payload or memory. The address comes from a lane's payload, or for a block from the
 * header, and AddressedBytes turns it into bytes of a surface, so SetSurfaceAddress must have
 * placed the surface before the message arrives. An access that finds no such bytes is refused,
 * for writes as for reads; none is dropped or answered with 0.
 */
#include "tests/support/model/data_port/data_port_lanes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace TARN
{

// Searches the placed surfaces for the one that holds the first byte, then leaves it to Bytes to
// judge whether the whole access fits. An access is never joined across two surfaces, even where
// one ends at the address at which the next begins.
std::optional<std::span<uint8_t>> CDataPortUnit::AddressedBytes(uint64_t address, uint32_t size)
{
    // The map runs in order of binding-table index, so where two placed surfaces overlap, the one
    // with the lower index answers.
    for (const auto& [index, base] : m_surfaceAddresses)
    {
        // The order of the tests matters: the first keeps the subtraction from wrapping below
        // zero, and HasSurface comes before Surface because an address can be set for an index
        // that has no surface. Comparing the distance with the size, rather than the address with
        // base plus size, cannot overflow for a surface near the top of the address space.
        if (address >= base && HasSurface(index) && address - base < Surface(index).size())
            return Bytes(index, address - base, size);
    }
    return std::nullopt;
}

namespace
{

/// The messages at 64-bit addresses name no surface: they go through the stateless binding-table index.
constexpr uint32_t g_cAddressedIndex = 0xFF;

/// The 64-bit address of a lane: the first two dwords of its half of the register, or its quadword of the two registers from
/// `first` for eight lanes.
uint64_t WideLaneAddress(const SModelMessage& message, uint32_t first, uint32_t lane, bool isPairs)
{
    // Lane 1 of a pair reads from byte 16, the start of the upper half; lane 5 of eight reads from
    // byte 40, which is byte 8 of the second register. Quadwords start at multiples of 8, so none
    // straddles two registers.
    const uint32_t byte = isPairs ? lane * g_cHalfChannels * 4 : lane * 8;
    uint64_t address = 0;
    std::memcpy(&address, message.payload[first + byte / g_cModelRegisterSize].data() + byte % g_cModelRegisterSize,
                sizeof(address));
    return address;
}

/// Where dword `slot` of a lane lies, in bytes from the start of its first register: channel `slot` of its half, or its dword
/// of register `slot`.
uint32_t WideLaneByte(uint32_t lane, uint32_t slot, bool isPairs)
{
    // Slot 2 of lane 1 lies at byte 24 for a pair, and at byte 68 for eight lanes, which is dword
    // 1 of the third register. Callers split the result into register and byte, and add the
    // registers that come before the data themselves.
    return isPairs ? (lane * g_cHalfChannels + slot) * 4 : slot * g_cModelRegisterSize + lane * 4;
}

std::string AddressText(uint64_t address)
{
    return HexText(static_cast<uint32_t>(address >> 32)) + ":" + HexText(static_cast<uint32_t>(address));
}

} // namespace

// The descriptor's SIMD mode chooses the form here, whereas the atomics learn theirs from the
// caller. Both forms run through one loop over lanes and components and differ only in where
// address and data lie.
SModelResponse CDataPortUnit::WideUntyped(const SModelMessage& message, bool isWrite)
{
    const std::string name = isWrite ? "an untyped write at 64-bit addresses" : "an untyped read at 64-bit addresses";
    const uint32_t mode = DESCRIPTOR::SIMD_MODE.Of(message.descriptor);
    const bool isPairs = mode == static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD4X2);
    if (!isPairs && mode != static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD8))
        return Refuse(name + " with SIMD mode " + std::to_string(mode) + ", which has no meaning");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    // The index is compared with 0xFF and not with StatelessIndex, which gives 0xFD from LoomC on;
    // using that function here would refuse the messages that this handler accepts.
    if (index != g_cAddressedIndex || message.hasHeader)
        return Refuse(name + " through binding-table index " + std::to_string(index) +
                      (message.hasHeader ? " with a header" : "") + ", for which the model knows no meaning");
    const uint32_t disabled = DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor);
    // A set bit leaves a component out, so the count is of clear bits: a mask of 8 leaves x, y and
    // z, three components.
    const uint32_t components = 4 - static_cast<uint32_t>(std::popcount(disabled));
    // Two lanes: one address register, one register of data in their channels; eight lanes: two address registers and one
    // register for each component.
    const uint32_t addressRegisters = isPairs ? 1 : 2;
    const uint32_t dataRegisters = isPairs ? 1 : components;
    const uint32_t expectedLength = addressRegisters + (isWrite ? dataRegisters : 0);
    const uint32_t expectedResponse = isWrite ? 0 : dataRegisters;
    // With x, y and z, an eight-lane write takes 2 + 3 = 5 payload registers and a two-lane write
    // 1 + 1 = 2. The loop below indexes payload and response without checks of its own and relies
    // on this one.
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(name + " of " + std::to_string(components) + " components of " + (isPairs ? "two" : "eight") +
                      " lanes takes " + std::to_string(expectedLength) + " payload and " + std::to_string(expectedResponse) +
                      " response registers, not " + std::to_string(message.messageLength) + " and " +
                      std::to_string(message.responseLength));
    const uint32_t lanes = isPairs ? g_cPairLanes : 8;
    if (!isPairs && message.execSize > lanes)
        return Refuse(name + " of eight lanes sent at execution size " + std::to_string(message.execSize));
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        // A lane of a pair is left out only when none of its channels is enabled. One that takes
        // part moves each component that the descriptor keeps, since the channel mask is not
        // looked at again.
        if (isPairs ? HalfChannels(message.channelMask, lane) == 0 : (message.channelMask >> lane & 1) == 0)
            continue;
        const uint64_t start = WideLaneAddress(message, 0, lane, isPairs);
        uint32_t slot = 0;
        for (uint32_t component = 0; component < 4; ++component)
        {
            // Skipping here also leaves the slot counter alone, which is what packs the data of
            // eight lanes. With x and z disabled, y takes slot 0 and w slot 1, while their
            // addresses stay at 4 and 12 bytes past the start.
            if ((disabled >> component & 1) != 0)
                continue;
            // A lane of a pair keeps each component in its own channel; eight lanes pack the components that they move.
            const uint32_t byte = WideLaneByte(lane, isPairs ? component : slot++, isPairs);
            const uint64_t address = start + 4 * component;
            // Each dword is looked up by itself, so the components of one lane need not all lie in
            // the same surface.
            const auto bytes = address % 4 == 0 ? AddressedBytes(address, 4) : std::nullopt;
            if (!bytes)
                return Refuse(name + " of lane " + std::to_string(lane) + " at " + AddressText(address) +
                              ", where no surface lies, or not at a multiple of 4");
            const uint32_t reg = byte / g_cModelRegisterSize, within = byte % g_cModelRegisterSize;
            if (isWrite)
                std::memcpy(bytes->data(), message.payload[addressRegisters + reg].data() + within, 4);
            else
                std::memcpy(response.registers[reg].data() + within, bytes->data(), 4);
        }
    }
    return response;
}

SModelResponse CDataPortUnit::WideAtomic(const SModelMessage& message, bool isPairs)
{
    const std::string name = std::string("an untyped atomic at 64-bit addresses of ") + (isPairs ? "two" : "eight") + " lanes";
    const uint32_t code = DESCRIPTOR::ATOMIC_OPERATION.Of(message.descriptor);
    // AtomicResult is called with zeros only to learn whether the operation code is known; its
    // value is not used. The SIMD8 bit must be clear because the message type, passed in as
    // isPairs, already tells the two forms apart.
    if (!AtomicResult(code, 0, 0, 0) || DESCRIPTOR::ATOMIC_SIMD8.Of(message.descriptor) != 0)
        return Refuse(name + " with message control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) +
                      ", which has no meaning");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    if (index != g_cAddressedIndex || message.hasHeader)
        return Refuse(name + " through binding-table index " + std::to_string(index) +
                      (message.hasHeader ? " with a header" : "") + ", for which the model knows no meaning");
    const bool returns = DESCRIPTOR::ATOMIC_RETURNS.Of(message.descriptor) != 0;
    const uint32_t operands = AtomicOperands(code);
    // Two lanes send both operands in one register, x and y of their halves; eight lanes a register for each.
    const uint32_t addressRegisters = isPairs ? 1 : 2;
    // An operation with two operands takes 2 + 2 = 4 registers for eight lanes but 1 + 1 = 2 for a
    // pair; one without operands sends its address registers alone.
    const uint32_t expectedLength = addressRegisters + (isPairs ? (operands > 0 ? 1 : 0) : operands);
    const uint32_t expectedResponse = returns ? 1 : 0;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(name + " of operation code " + std::to_string(code) + " takes " + std::to_string(expectedLength) +
                      " payload and " + std::to_string(expectedResponse) + " response registers, not " +
                      std::to_string(message.messageLength) + " and " + std::to_string(message.responseLength));
    const uint32_t lanes = isPairs ? g_cPairLanes : 8;
    if (!isPairs && message.execSize > lanes)
        return Refuse(name + " sent at execution size " + std::to_string(message.execSize));
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    // The lanes take their turns in order, each seeing what the ones before it left.
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        if (isPairs ? HalfChannels(message.channelMask, lane) == 0 : (message.channelMask >> lane & 1) == 0)
            continue;
        const uint64_t address = WideLaneAddress(message, 0, lane, isPairs);
        const auto bytes = address % 4 == 0 ? AddressedBytes(address, 4) : std::nullopt;
        if (!bytes)
            return Refuse(name + ": lane " + std::to_string(lane) + " at " + AddressText(address) +
                          ", where no surface lies, or not at a multiple of 4");
        // An operand that the operation does not take reads as 0. The test against the operand
        // count keeps the lookup inside the payload, which has no register for a missing operand.
        const auto operand = [&](uint32_t number) {
            uint32_t value = 0;
            const uint32_t byte = WideLaneByte(lane, number, isPairs);
            if (number < operands)
                std::memcpy(&value,
                            message.payload[addressRegisters + byte / g_cModelRegisterSize].data() + byte % g_cModelRegisterSize,
                            sizeof(value));
            return value;
        };
        // Memory is updated whether or not the message asks for a result; the return bit decides
        // only whether the value goes into the response.
        const uint32_t returned = ApplyAtomic(*bytes, code, operand(0), operand(1));
        if (returns)
            std::memcpy(response.registers[0].data() + WideLaneByte(lane, 0, isPairs), &returned, sizeof(returned));
    }
    return response;
}

// The simplest of the lane messages: one dword for each enabled lane, with the addresses laid out
// as for eight lanes elsewhere. Lanes that are not enabled keep the initial value of the response
// register.
SModelResponse CDataPortUnit::WideScatteredRead(const SModelMessage& message)
{
    const std::string name = "a scattered read at 64-bit addresses";
    // The one control that the model knows: a dword for each of eight lanes.
    constexpr uint32_t dwordControl = 1;
    constexpr uint32_t lanes = 8, addressRegisters = 2;
    const uint32_t control = DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor);
    if (control != dwordControl)
        return Refuse(name + " with message control " + HexText(control) + ", which the model does not know");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    if (index != g_cAddressedIndex || message.hasHeader)
        return Refuse(name + " through binding-table index " + std::to_string(index) +
                      (message.hasHeader ? " with a header" : "") + ", for which the model knows no meaning");
    if (message.messageLength != addressRegisters || message.responseLength != 1 || message.execSize > lanes)
        return Refuse(name + " of eight dwords takes two payload registers and answers one, not " +
                      std::to_string(message.messageLength) + " and " + std::to_string(message.responseLength));
    SModelResponse response;
    response.registers.resize(1, Register{});
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        if ((message.channelMask >> lane & 1) == 0)
            continue;
        const uint64_t address = WideLaneAddress(message, 0, lane, false);
        const auto bytes = address % 4 == 0 ? AddressedBytes(address, 4) : std::nullopt;
        if (!bytes)
            return Refuse(name + " of lane " + std::to_string(lane) + " at " + AddressText(address) +
                          ", where no surface lies, or not at a multiple of 4");
        std::memcpy(response.registers[0].data() + lane * 4, bytes->data(), 4);
    }
    return response;
}

// Differs from the lane messages in that the header is required, because it carries the one
// address. Neither the channel mask nor the execution size is consulted: the whole block is read.
SModelResponse CDataPortUnit::WideBlockRead(const SModelMessage& message)
{
    const std::string name = "a block read at a 64-bit address";
    // The size codes of the block reads: one 16-byte unit in the low half of a register, then two, four and eight units.
    const uint32_t code = DESCRIPTOR::BLOCK_SIZE.Of(message.descriptor);
    // The size field has three bits, so the eight entries cover each code it can hold; a 0 marks a
    // code that is refused.
    static constexpr uint32_t units[] = {1, 0, 2, 4, 8, 0, 0, 0};
    if (units[code] == 0 || DESCRIPTOR::BLOCK_RESERVED.Of(message.descriptor) != 0)
        return Refuse(name + " with message control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) +
                      ", which the model does not know");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    if (index != g_cAddressedIndex)
        return Refuse(name + " through binding-table index " + std::to_string(index) + ", for which the model knows no meaning");
    const uint32_t bytes = units[code] * g_cBlockUnit;
    // Rounds up, so that the 16-byte block still answers a whole register; code 3 gives 4 units,
    // 64 bytes and two registers.
    const uint32_t registers = (bytes + g_cModelRegisterSize - 1) / g_cModelRegisterSize;
    if (!message.hasHeader || message.messageLength != 1 || message.responseLength != registers)
        return Refuse(name + " of " + std::to_string(bytes) + " bytes takes a header alone and answers " +
                      std::to_string(registers) + " registers");
    uint64_t address = 0;
    std::memcpy(&address, message.payload[0].data(), sizeof(address));
    // The block is looked up as one piece, so it must lie wholly inside a single surface, and its
    // address must be a multiple of 16, not merely of 4.
    const auto memory = address % g_cBlockUnit == 0 ? AddressedBytes(address, bytes) : std::nullopt;
    if (!memory)
        return Refuse(name + " of " + std::to_string(bytes) + " bytes at " + AddressText(address) +
                      ", where no surface lies, past its surface's end, or not at a multiple of 16");
    SModelResponse response;
    response.registers.resize(registers, Register{});
    // Copies a unit at a time, since the registers are separate arrays: the unit at byte 48 goes
    // to byte 16 of the second register. A block of one unit leaves the upper half of its register
    // at the initial value.
    for (uint32_t at = 0; at < bytes; at += g_cBlockUnit)
        std::memcpy(response.registers[at / g_cModelRegisterSize].data() + at % g_cModelRegisterSize, memory->data() + at,
                    g_cBlockUnit);
    return response;
}

} // namespace TARN
