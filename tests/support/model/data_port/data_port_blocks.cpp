/*
 * Moves runs of bytes or scattered dwords between message registers and a surface, for three
 * message shapes: one contiguous block, two independent half-register blocks, and one dword a
 * lane. Each method checks the descriptor's control bits and the message lengths before it touches
 * a register, then turns the offsets in the payload into 64-bit byte addresses. Reads fill a
 * zeroed response and writes answer with no registers. An access that the surface lookup turns
 * down ends the message with a refusal that names the place.
 */
#include "tests/support/model/data_port/data_port_lanes.h"

#include <bit>
#include <cstring>

namespace TARN
{

// Handles the aligned and unaligned reads and the write of one contiguous block. The data passes
// through a buffer of exactly the block's size, so surface access happens in one call whatever
// number of registers the block spans. The channel mask is not consulted.
SModelResponse CDataPortUnit::Block(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind)
{
    const bool isWrite = kind == BLOCK_WRITE;
    const char* const name = isWrite ? "a block write" : "a block read";
    // Size codes: one 16-byte unit in the low half of a register, then two, four and eight units.
    const uint32_t code = DESCRIPTOR::BLOCK_SIZE.Of(message.descriptor);
    // A 0 marks a size code without meaning, which the next check refuses.
    static constexpr uint32_t units[] = {1, 0, 2, 4, 8, 0, 0, 0};
    if (units[code] == 0 || DESCRIPTOR::BLOCK_RESERVED.Of(message.descriptor) != 0)
        return Refuse(std::string(name) + " with message control " +
                      HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) + ", which has no meaning");
    const uint32_t bytes = units[code] * g_cBlockUnit;
    // Rounds up, since a single 16-byte unit still takes a whole 32-byte register; eight units,
    // 128 bytes, take four.
    const uint32_t registers = (bytes + g_cModelRegisterSize - 1) / g_cModelRegisterSize;
    if (!message.hasHeader || message.messageLength != 1 + (isWrite ? registers : 0) ||
        message.responseLength != (isWrite ? 0 : registers))
        return Refuse(std::string(name) + " of " + std::to_string(bytes) + " bytes takes a header" +
                      (isWrite ? " and " + std::to_string(registers) + " data registers" : std::string()) +
                      (isWrite ? "" : " and answers " + std::to_string(registers) + " registers"));
    uint32_t offset = 0;
    std::memcpy(&offset, message.payload[0].data() + g_cBlockOffsetDword * 4, sizeof(offset));
    // The unaligned read gives its offset in bytes, the other kinds in 16-byte units: an offset of
    // 3 means byte 3 or byte 48. Widening before the multiplication keeps a large unit offset from
    // wrapping at 32 bits.
    const uint64_t start = kind == UNALIGNED_BLOCK_READ ? uint64_t{offset} : uint64_t{offset} * g_cBlockUnit;
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    const auto refuseOutside = [&] {
        return Refuse(std::string(name) + " of " + std::to_string(bytes) +
                      " bytes outside its surface: " + AtText(thread, index, start));
    };
    SModelResponse response;
    if (isWrite)
    {
        // The data registers follow the header, the block's bytes in order.
        std::vector<uint8_t> data(bytes);
        // Goes unit by unit because a block may end in the middle of a register. The unit at byte
        // 48 comes from byte 16 of payload register 2, the second one after the header.
        for (uint32_t at = 0; at < bytes; at += g_cBlockUnit)
            std::memcpy(data.data() + at, message.payload[1 + at / g_cModelRegisterSize].data() + at % g_cModelRegisterSize,
                        g_cBlockUnit);
        return WriteDwords(thread, index, start, data) ? response : refuseOutside();
    }
    std::vector<uint8_t> data(bytes);
    if (!ReadDwords(thread, index, start, data))
        return refuseOutside();
    // Zeroed first, so the high half of the register stays 0 when the block is a single unit.
    response.registers.resize(registers, Register{});
    for (uint32_t at = 0; at < bytes; at += g_cBlockUnit)
        std::memcpy(response.registers[at / g_cModelRegisterSize].data() + at % g_cModelRegisterSize, data.data() + at,
                    g_cBlockUnit);
    return response;
}

// Serves two lanes that share a register, each with its own offset in 16-byte units and its own
// half of the data. The halves run in order, so when the second one is refused, a write by the
// first has already reached memory.
SModelResponse CDataPortUnit::DualBlock(CModelThread& thread, const SModelMessage& message, bool isWrite)
{
    const std::string name = isWrite ? "a dual block write" : "a dual block read";
    if (DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor) != 0)
        return Refuse(name + " with message control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) +
                      ", which has no meaning");
    // A read's header is optional and the offsets follow it; a write always has its header, then the offsets, then the
    // register whose halves it writes.
    constexpr uint32_t writeRegisters = 3;
    if (isWrite && (!message.hasHeader || message.messageLength != writeRegisters || message.responseLength != 0))
        return Refuse("a dual block write takes a header, an offset register and a data register, and answers nothing");
    // Both the number of header registers and the position of the offset register, which is 1
    // after a header and 0 without one.
    const uint32_t offsets = message.hasHeader ? 1 : 0;
    if (!isWrite && (message.messageLength != offsets + 1 || message.responseLength != 1))
        return Refuse("a dual block read takes its header, when it has one, and an offset register, and answers one register");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    SModelResponse response;
    response.registers.resize(isWrite ? 0 : 1, Register{});
    // Each half is four channels, and the channel that leads it holds its offset.
    constexpr uint32_t halfChannels = 0xF;
    for (uint32_t half = 0; half < std::size(g_cDualOffsetDwords); ++half)
    {
        // A half whose channels are all off moves nothing: its offset is whatever the register held before, which a
        // branch that this half did not take may have left there.
        const uint32_t channels = message.channelMask >> g_cDualOffsetDwords[half] & halfChannels;
        if (channels == 0)
            continue;
        uint32_t offset = 0;
        std::memcpy(&offset, message.payload[offsets].data() + g_cDualOffsetDwords[half] * 4, sizeof(offset));
        const uint64_t start = uint64_t{offset} * g_cBlockUnit;
        if (!isWrite)
        {
            // One enabled channel is enough to fetch all 16 bytes of the half, so channels that
            // are off also receive data here, unlike in a write. Half 1 lands in bytes 16 to 31 of
            // the register.
            if (!ReadDwords(thread, index, start, std::span(response.registers[0]).subspan(half * g_cBlockUnit, g_cBlockUnit)))
                return Refuse(name + " outside its surface: " + AtText(thread, index, start));
            continue;
        }
        // A write keeps to the enabled channels of the half, a dword each.
        for (uint32_t dword = 0; dword < g_cBlockUnit / sizeof(uint32_t); ++dword)
        {
            const std::span<const uint8_t> data(
                message.payload[offsets + 1].data() + half * g_cBlockUnit + dword * sizeof(uint32_t), sizeof(uint32_t));
            // The mask is tested first, so a dword whose channel is off is neither written nor
            // checked against the surface.
            if ((channels >> dword & 1) != 0 && !WriteDwords(thread, index, start + dword * sizeof(uint32_t), data))
                return Refuse(name + " outside its surface: " + AtText(thread, index, start));
        }
    }
    return response;
}

// Gives each enabled lane its own dword offset, added to a global one from the header. The address
// is worked out here and MoveLaneDword does the transfer in either direction.
SModelResponse CDataPortUnit::Scattered(CModelThread& thread, const SModelMessage& message, bool isWrite)
{
    const char* const name = isWrite ? "a dword scattered write" : "a dword scattered read";
    // Size codes 2 and 3: eight and sixteen lanes.
    const uint32_t code = DESCRIPTOR::SCATTERED_BLOCK_SIZE.Of(message.descriptor);
    if (code < 2 || DESCRIPTOR::SCATTERED_RESERVED.Of(message.descriptor) != 0)
        return Refuse(std::string(name) + " with message control " +
                      HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) + ", which has no meaning");
    const uint32_t lanes = code == 2 ? 8 : 16;
    const uint32_t rows = lanes / 8;
    const uint32_t header = message.hasHeader ? 1 : 0;
    // Sixteen lanes with a header take 1 + 2 * 2 = 5 registers to write and 1 + 2 = 3 to read, the
    // read answering two. The execution size limit keeps the lane loop inside those registers.
    if (message.messageLength != header + rows * (isWrite ? 2 : 1) || message.responseLength != (isWrite ? 0 : rows) ||
        message.execSize > lanes)
        return Refuse(std::string(name) + " of " + std::to_string(lanes) + " lanes with message length " +
                      std::to_string(message.messageLength) + ", response length " + std::to_string(message.responseLength) +
                      " at execution size " + std::to_string(message.execSize));
    // Stays 0 without a header, which leaves the lanes' offsets counted from the start of the
    // surface.
    uint32_t globalOffset = 0;
    if (message.hasHeader)
    {
        std::memcpy(&globalOffset, message.payload[0].data() + g_cScatteredOffsetDword * 4, sizeof(globalOffset));
    }
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    SModelResponse response;
    response.registers.resize(isWrite ? 0 : rows, Register{});
    for (uint32_t lane = 0; lane < message.execSize; ++lane)
    {
        if ((message.channelMask >> lane & 1) == 0)
            continue;
        // Both offsets count dwords, so a global 16 and a lane's 3 give byte 76. The sum is made
        // in 64 bits and cannot wrap back to a low address. A write's data follows the `rows`
        // registers of offsets.
        const SLaneDword dword{.offset = 4 * (uint64_t{globalOffset} + LaneDword(message, header, lane)),
                               .lane = lane,
                               .payloadRegister = header + rows,
                               .responseRegister = 0};
        // An empty text means that the lane's dword was dealt with; otherwise it is the rest of
        // the refusal, joined straight onto the message's name.
        if (const std::string outside = MoveLaneDword(thread, message, index, dword, isWrite, response); !outside.empty())
            return Refuse(std::string(name) + outside);
    }
    return response;
}

} // namespace TARN
