/*
 * Runs one untyped or counter atomic message against memory and builds its answer. The descriptor
 * is decoded first and its lengths checked against what the operation code needs, so the lane loop
 * can index payload and response registers without further checks. Each enabled lane then gets an
 * address, looks up its four bytes through Memory and has ApplyAtomic change them in place. A
 * counter atomic takes the same path, with the surface swapped for the one that holds the counter
 * and the address fixed at 0.
 */
#include "tests/support/model/data_port/data_port_lanes.h"

#include <bit>
#include <cstring>

namespace TARN
{

SModelResponse CDataPortUnit::Atomic(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind)
{
    const bool isCounter = kind == COUNTER_ATOMIC;
    const std::string name = isCounter ? "a counter atomic" : "an untyped atomic";
    const uint32_t code = DESCRIPTOR::ATOMIC_OPERATION.Of(message.descriptor);
    // Probes the code with dummy operands. ApplyAtomic dereferences AtomicResult unchecked, so a
    // code without a result has to be turned away before the loop.
    if (!AtomicResult(code, 0, 0, 0))
        return Refuse(name + " of operation code " + std::to_string(code) + ", which has no meaning");
    const uint32_t lanes = DESCRIPTOR::ATOMIC_SIMD8.Of(message.descriptor) != 0 ? 8 : 16;
    const uint32_t rows = lanes / 8;
    const bool returns = DESCRIPTOR::ATOMIC_RETURNS.Of(message.descriptor) != 0;
    const uint32_t header = message.hasHeader ? 1 : 0;
    const uint32_t operands = AtomicOperands(code);
    if (isCounter && !message.hasHeader)
        return Refuse("a counter atomic without the header that names its lanes");
    // One address a lane, or two for an element of a structured surface; a counter has none.
    const bool isStructured = !isCounter && message.messageLength == header + rows * (2 + operands);
    const uint32_t addressRegisters = isCounter ? 0 : isStructured ? 2 * rows : rows;
    // A compare-exchange at SIMD16 with a header takes 1 + 2 + 2 * 2 = 7 registers, or 1 + 4 + 4 =
    // 9 with an element index.
    const uint32_t expectedLength = header + addressRegisters + rows * operands;
    const uint32_t expectedResponse = returns ? rows : 0;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(
            name + " of operation code " + std::to_string(code) + " at SIMD" + std::to_string(lanes) + " takes " +
            std::to_string(expectedLength) +
            (isCounter ? std::string() : " (or with an element index " + std::to_string(header + rows * (2 + operands)) + ")") +
            " payload and " + std::to_string(expectedResponse) + " response registers, not " +
            std::to_string(message.messageLength) + " and " + std::to_string(message.responseLength));
    // Keeps lane / 8 below `rows`, the number of registers that each operand and the answer have.
    if (message.execSize > lanes)
        return Refuse(name + " at SIMD" + std::to_string(lanes) + " sent at execution size " + std::to_string(message.execSize));
    uint32_t laneMask = message.channelMask;
    if (isCounter)
        laneMask &= LaneDword(message, 0, g_cLaneMaskDword);

    uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    if (isCounter)
    {
        const auto counter = m_viewCounters.find(index);
        if (counter == m_viewCounters.end())
            return Refuse("a counter atomic to binding-table index " + std::to_string(index) +
                          ", which holds no view with a counter");
        // From here on the index names the counter's surface, for the memory access and the
        // refusal texts alike.
        index = counter->second;
    }
    SModelResponse response;
    // Zero-filled, so a lane that is switched off answers 0.
    response.registers.resize(expectedResponse, Register{});
    // The lanes take their turns in channel order, each seeing what the ones before it left.
    for (uint32_t lane = 0; lane < message.execSize; ++lane)
    {
        if ((laneMask >> lane & 1) == 0)
            continue;
        std::string refusal;
        // The 0 of a counter becomes an optional that holds address 0, not an empty one.
        const std::optional<uint64_t> address = isCounter ? 0 : LaneAddress(message, header, rows, isStructured, lane, refusal);
        if (!address)
            return Refuse(name + ": " + refusal);
        const auto bytes = Memory(thread, index, *address, 4, false);
        // The surface's bounds check drops an atomic outside it, whose lane answers 0, or the mark of the place.
        if (!bytes && IsBoundsChecked(thread, index))
        {
            if (returns)
                SetLaneDword(response.registers, 0, lane, OutsideDword(index, *address));
            continue;
        }
        if (!bytes)
            return Refuse(name + " outside its surface: lane " + std::to_string(lane) + ", " + AtText(thread, index, *address));
        // At SIMD16 with a header and an element index, the data starts at register 5 and the
        // comparison at 7, so lane 9 finds them at byte 4 of registers 6 and 8.
        const uint32_t data = operands > 0 ? LaneDword(message, header + addressRegisters, lane) : 0;
        const uint32_t comparison = operands > 1 ? LaneDword(message, header + addressRegisters + rows, lane) : 0;
        const uint32_t returned = ApplyAtomic(*bytes, code, data, comparison);
        if (returns)
            SetLaneDword(response.registers, 0, lane, returned);
    }
    return response;
}

} // namespace TARN
