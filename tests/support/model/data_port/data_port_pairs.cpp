// The data-port messages of two lanes of four channels, which the vec4 path sends: each half of a register belongs to one
// lane (one vertex), whose components keep their own channels of it, and a lane takes part where its half of the channel
// mask has a channel set.
#include "tests/support/model/data_port/data_port_lanes.h"

#include <cstring>
#include <iterator>

namespace TARN
{

namespace
{

/// The register that follows the header, where a message has one.
uint32_t FirstAfterHeader(const SModelMessage& message)
{
    return message.hasHeader ? 1 : 0;
}

std::string LengthsText(const std::string& name, uint32_t length, uint32_t response, const SModelMessage& message)
{
    return name + " takes " + std::to_string(length) + " payload and " + std::to_string(response) + " response registers, not " +
           std::to_string(message.messageLength) + " and " + std::to_string(message.responseLength);
}

/// Whether the texel at `at` lies past the surface's size in any of its coordinates.
bool IsOutside(const STypedSurface& shape, const uint32_t (&at)[3])
{
    return at[0] >= shape.width || at[1] >= shape.height || at[2] >= shape.depth;
}

} // namespace

std::optional<uint64_t> CDataPortUnit::PairAddress(const SModelMessage& message, const STypedSurface* shape, uint32_t lane,
                                                   std::string& refusal) const
{
    const Register& from = message.payload[FirstAfterHeader(message)];
    if (shape)
        return PairTexel(*shape, from, lane, refusal);
    // A structured surface is reached by element index in x and byte offset in y; the message is the same as the one by
    // byte offset, so only the surface tells them apart.
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    const auto stride = m_structureStrides.find(index);
    const bool isStructured = stride != m_structureStrides.end() && stride->second != 0;
    const uint64_t start =
        isStructured ? uint64_t{PairDword(from, lane, 0)} * stride->second + PairDword(from, lane, 1) : PairDword(from, lane, 0);
    return DwordAddress(index, lane, start, refusal);
}

void CDataPortUnit::PairTexelAt(const STypedSurface& shape, const Register& from, uint32_t lane, uint32_t (&at)[3])
{
    for (uint32_t channel = 0; channel < std::size(at); ++channel)
        at[channel] = channel < shape.dimensions ? PairDword(from, lane, channel) : 0;
}

bool CDataPortUnit::IsPairTexelOutside(const STypedSurface& shape, const Register& from, uint32_t lane)
{
    uint32_t at[3] = {0, 0, 0};
    PairTexelAt(shape, from, lane, at);
    return IsOutside(shape, at);
}

std::optional<uint64_t> CDataPortUnit::PairTexel(const STypedSurface& shape, const Register& from, uint32_t lane,
                                                 std::string& refusal)
{
    uint32_t at[3] = {0, 0, 0};
    for (uint32_t channel = 0; channel < g_cHalfChannels; ++channel)
    {
        const uint32_t value = PairDword(from, lane, channel);
        if (channel < shape.dimensions)
            at[channel] = value;
        else if (value != 0)
        {
            refusal = std::to_string(value) + " in channel " + std::to_string(channel) + " of lane " + std::to_string(lane) +
                      ", past the coordinates of its surface, whose meaning the model does not know";
            return std::nullopt;
        }
    }
    if (IsOutside(shape, at))
    {
        refusal = "outside its surface: lane " + std::to_string(lane) + " at (" + std::to_string(at[0]) + ", " +
                  std::to_string(at[1]) + ", " + std::to_string(at[2]) + ")";
        return std::nullopt;
    }
    return TexelOffset(shape, at[0], at[1], at[2], 0);
}

SModelResponse CDataPortUnit::PairDwords(CModelThread& thread, const SModelMessage& message, bool isWrite, bool isTyped)
{
    // After the header (which a typed message has, and whose lane mask it does not read), one register of addresses or
    // coordinates and, for a write, one of the components, each in its own channel; a read answers them in the same places.
    const std::string name = std::string("a two-lane ") + (isTyped ? "typed" : "untyped") + (isWrite ? " write" : " read");
    const uint32_t addresses = FirstAfterHeader(message);
    const uint32_t expectedLength = addresses + (isWrite ? 2 : 1), expectedResponse = isWrite ? 0 : 1;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(LengthsText(name, expectedLength, expectedResponse, message));
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    const STypedSurface* shape = isTyped ? TypedSurface(index) : nullptr;
    const uint32_t disabled = DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor);
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    for (uint32_t lane = 0; lane < g_cPairLanes; ++lane)
    {
        if (HalfChannels(message.channelMask, lane) == 0)
            continue;
        std::string refusal;
        // The surface's bounds check drops a typed write to a texel outside it, lane by lane, and answers a read there
        // with 0 in every component, or with the marks of the texel.
        if (isTyped && IsPairTexelOutside(*shape, message.payload[addresses], lane))
        {
            uint32_t at[3] = {0, 0, 0};
            PairTexelAt(*shape, message.payload[addresses], lane, at);
            for (uint32_t component = 0; !isWrite && component < g_cHalfChannels; ++component)
            {
                if ((disabled >> component & 1) == 0)
                    SetPairDword(response.registers[0], lane, component, OutsideTexelComponent(index, at, component));
            }
            continue;
        }
        const std::optional<uint64_t> start = PairAddress(message, shape, lane, refusal);
        if (!start)
            return Refuse(name + ": " + refusal);
        for (uint32_t component = 0; component < g_cHalfChannels; ++component)
        {
            if ((disabled >> component & 1) != 0)
                continue;
            if (isTyped && component >= shape->components)
                return Refuse(name + " of component " + std::to_string(component) + " of a surface with " +
                              std::to_string(shape->components));
            const uint64_t offset = *start + 4 * component;
            const auto outside = [&] {
                return Refuse(name + " outside its surface: lane " + std::to_string(lane) + ", " + AtText(thread, index, offset));
            };
            uint32_t value = 0;
            if (isWrite)
            {
                // An untyped write outside a surface is dropped a dword at a time, as the one-lane messages drop it.
                value = PairDword(message.payload[addresses + 1], lane, component);
                uint8_t data[sizeof(value)] = {};
                std::memcpy(data, &value, sizeof(value));
                const auto bytes = isTyped ? Bytes(index, offset, 4) : std::nullopt;
                if (bytes)
                    std::memcpy(bytes->data(), data, sizeof(data));
                else if (isTyped || !WriteDwords(thread, index, offset, data))
                    return outside();
                continue;
            }
            uint8_t data[sizeof(value)] = {};
            if (const auto bytes = isTyped ? Bytes(index, offset, 4) : std::nullopt)
                std::memcpy(data, bytes->data(), sizeof(data));
            else if (isTyped || !ReadDwords(thread, index, offset, data))
                return outside();
            std::memcpy(&value, data, sizeof(value));
            SetPairDword(response.registers[0], lane, component, value);
        }
    }
    return response;
}

SModelResponse CDataPortUnit::AtomicPairs(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind)
{
    const bool isTyped = kind == TYPED_ATOMIC_PAIRS, isCounter = kind == COUNTER_ATOMIC_PAIRS;
    const std::string name = std::string("a two-lane ") + (isTyped ? "typed" : isCounter ? "counter" : "untyped") + " atomic";
    const uint32_t code = DESCRIPTOR::ATOMIC_OPERATION.Of(message.descriptor);
    if (!AtomicResult(code, 0, 0, 0) || DESCRIPTOR::ATOMIC_SIMD8.Of(message.descriptor) != 0)
        return Refuse(name + " with message control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) +
                      ", which has no meaning");
    if ((isTyped || isCounter) && !message.hasHeader)
        return Refuse(name + " without a header");
    // After the header, the addresses or coordinates and then, where the operation takes any, the operands; a counter sends
    // neither.
    const uint32_t operands = AtomicOperands(code);
    const uint32_t addresses = FirstAfterHeader(message);
    const uint32_t expectedLength = addresses + (isCounter ? 0 : 1 + (operands > 0 ? 1 : 0));
    const uint32_t expectedResponse = DESCRIPTOR::ATOMIC_RETURNS.Of(message.descriptor) != 0 ? 1 : 0;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(
            LengthsText(name + " of operation code " + std::to_string(code), expectedLength, expectedResponse, message));

    uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    const STypedSurface* shape = isTyped ? TypedSurface(index) : nullptr;
    if (isTyped && !shape)
        return Refuse(name + " of binding-table index " + std::to_string(index) + ", which holds no typed surface");
    if (isCounter)
    {
        const auto counter = m_viewCounters.find(index);
        if (counter == m_viewCounters.end())
            return Refuse(name + " to binding-table index " + std::to_string(index) + ", which holds no view with a counter");
        index = counter->second;
    }
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    // The lanes take their turns in order, each seeing what the one before it left.
    for (uint32_t lane = 0; lane < g_cPairLanes; ++lane)
    {
        if (HalfChannels(message.channelMask, lane) == 0)
            continue;
        // The surface's bounds check drops an atomic outside it, whose lane answers 0, or the mark of the place.
        if (isTyped && IsPairTexelOutside(*shape, message.payload[addresses], lane))
        {
            uint32_t at[3] = {0, 0, 0};
            PairTexelAt(*shape, message.payload[addresses], lane, at);
            if (expectedResponse != 0)
                SetPairDword(response.registers[0], lane, 0, OutsideTexelComponent(index, at, 0));
            continue;
        }
        std::string refusal;
        const std::optional<uint64_t> offset = isCounter ? 0 : PairAddress(message, shape, lane, refusal);
        if (!offset)
            return Refuse(name + ": " + refusal);
        const auto bytes = isTyped ? Bytes(index, *offset, 4) : Memory(thread, index, *offset, 4, false);
        if (!bytes && !isTyped && IsBoundsChecked(thread, index))
        {
            if (expectedResponse != 0)
                SetPairDword(response.registers[0], lane, 0, OutsideDword(index, *offset));
            continue;
        }
        if (!bytes)
            return Refuse(name + " outside its surface: lane " + std::to_string(lane) + ", " + AtText(thread, index, *offset));
        const auto operand = [&](uint32_t number) {
            return number < operands ? PairDword(message.payload[addresses + 1], lane, number) : 0;
        };
        const uint32_t returned = ApplyAtomic(*bytes, code, operand(0), operand(1));
        if (expectedResponse != 0)
            SetPairDword(response.registers[0], lane, 0, returned);
    }
    return response;
}

} // namespace TARN
