/*
 * Decodes the output writes of vertex-pipeline threads and stores their data in a map of entries
 * that the caller reads back after the run. Handle checks the message's shape and picks one of two
 * decoders by hardware family; both add to the same map, so successive writes of a thread build up
 * one entry and a later write to a slot replaces its channels. A form that the decoders do not
 * cover comes back as a refusal before anything is stored.
 */
#include "tests/support/model/urb_unit.h"

#include <cstring>

namespace TARN
{
namespace
{

SModelResponse Refuse(std::string reason)
{
    SModelResponse response;
    response.refusal = std::move(reason);
    return response;
}

// Copies the bytes out, so the payload needs no dword alignment; dword 5 starts at byte 20 of its
// register. The caller keeps both indices within the message.
uint32_t PayloadDword(const SModelMessage& message, uint32_t reg, uint32_t dword)
{
    uint32_t value = 0;
    std::memcpy(&value, message.payload[reg].data() + dword * sizeof(uint32_t), sizeof(value));
    return value;
}

constexpr uint32_t g_cSlotChannels = 4;
constexpr uint32_t g_cLanes = 8;
constexpr uint32_t g_cPairVertices = 2;

} // namespace

bool CUrbUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::URB;
}

// Looks up without inserting, so asking for an unwritten handle leaves the map as it was; the
// static empty entry keeps the returned reference valid.
const CUrbUnit::Entry& CUrbUnit::EntryOf(uint32_t handle) const
{
    static const Entry empty;
    const auto found = m_entries.find(handle);
    return found == m_entries.end() ? empty : found->second;
}

SModelResponse CUrbUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    // Both decoders count data registers as the message length less one, which holds only with a
    // header in front.
    if (!message.hasHeader)
        return Refuse("a URB message without its header: descriptor " + HexText(message.descriptor));
    if (message.responseLength != 0)
        return Refuse("a URB message with a response, which the model does not serve: descriptor " + HexText(message.descriptor));
    if (thread.Group().Family() >= RENDER_CORE_FAMILY::LOOM_C)
        return WriteLanes(message);
    return WritePairs(message);
}

SModelResponse CUrbUnit::WriteLanes(const SModelMessage& message)
{
    const uint32_t operation = DESCRIPTOR::URB_OPERATION.Of(message.descriptor);
    if (operation != static_cast<uint32_t>(URB_OPERATION::SIMD8_WRITE))
        return Refuse("the URB message of operation code " + std::to_string(operation) +
                      ", which the model does not serve: descriptor " + HexText(message.descriptor));
    if (DESCRIPTOR::URB_CHANNEL_MASK_PART.Of(message.descriptor) != 0 ||
        DESCRIPTOR::URB_SLOT_OFFSET_PART.Of(message.descriptor) != 0)
        return Refuse("a URB write with a channel-mask or per-slot offset part, whose layout the model does not know: "
                      "descriptor " +
                      HexText(message.descriptor));
    if (message.execSize != g_cLanes)
        return Refuse("a URB write of " + std::to_string(message.execSize) + " lanes");
    const uint32_t offset = DESCRIPTOR::URB_OFFSET.Of(message.descriptor);
    // The data registers after the header: one channel of one slot each.
    const uint32_t data = message.messageLength - 1;
    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
    {
        // A disabled lane is passed over before its handle is read, so it creates no entry.
        if ((message.channelMask >> lane & 1) == 0)
            continue;
        Entry& entry = m_entries[PayloadDword(message, 0, lane)];
        // With offset 2, data register 5 is payload register 6 and lands in slot 3, channel 1. A
        // new slot starts zeroed, so channels that a short last group leaves out read as 0.
        for (uint32_t reg = 0; reg < data; ++reg)
            entry[offset + reg / g_cSlotChannels][reg % g_cSlotChannels] = PayloadDword(message, 1 + reg, lane);
    }
    return {};
}

SModelResponse CUrbUnit::WritePairs(const SModelMessage& message)
{
    const uint32_t operation = DESCRIPTOR::URB_PAIR_OPERATION.Of(message.descriptor);
    if (operation != static_cast<uint32_t>(URB_OPERATION::WRITE))
        return Refuse("the URB message of operation code " + std::to_string(operation) +
                      ", which the model does not serve: descriptor " + HexText(message.descriptor));
    if (DESCRIPTOR::URB_PAIR_SINGLE_ROW.Of(message.descriptor) == 0)
        return Refuse("a URB write with descriptor bit 14 clear, whose data layout the model does not know: descriptor " +
                      HexText(message.descriptor));
    if (DESCRIPTOR::URB_PAIR_FLAG_A.Of(message.descriptor) != 0)
        return Refuse("a URB write with descriptor bit 16 set, whose meaning the model does not know: descriptor " +
                      HexText(message.descriptor));
    // The offset counts pairs of slots.
    const uint32_t first = DESCRIPTOR::URB_PAIR_OFFSET.Of(message.descriptor) * 2;
    const uint32_t data = message.messageLength - 1;
    for (uint32_t vertex = 0; vertex < g_cPairVertices; ++vertex)
    {
        // Vertex 1 is tested by mask bits 4 to 7. One set bit is enough to store all four channels
        // of each slot.
        if ((message.channelMask >> (vertex * g_cSlotChannels) & 0xF) == 0)
            continue;
        Entry& entry = m_entries[vertex];
        for (uint32_t reg = 0; reg < data; ++reg)
        {
            // For vertex 1, channel 2 comes from dword 6 of the register.
            for (uint32_t channel = 0; channel < g_cSlotChannels; ++channel)
                entry[first + reg][channel] = PayloadDword(message, 1 + reg, vertex * g_cSlotChannels + channel);
        }
    }
    return {};
}

} // namespace TARN
