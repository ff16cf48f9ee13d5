#include "tests/support/model/messages/urb_unit.h"

#include <cstring>

namespace TARN
{
namespace
{

bool IsUnknownDword(const SModelMessage& message, uint32_t reg, uint32_t dword)
{
    return reg < message.unknownPayload.size() && (message.unknownPayload[reg] >> dword & 1) != 0;
}

void MarkUnknownResponse(SModelResponse& response, uint32_t reg, uint32_t dword)
{
    response.unknownDwords.resize(response.registers.size());
    response.unknownDwords[reg] |= static_cast<uint8_t>(1u << dword);
}

uint32_t PayloadDword(const SModelMessage& message, uint32_t reg, uint32_t dword)
{
    uint32_t value = 0;
    std::memcpy(&value, message.payload[reg].data() + dword * sizeof(uint32_t), sizeof(value));
    return value;
}

void SetResponseDword(SModelResponse& response, uint32_t reg, uint32_t dword, uint32_t value)
{
    std::memcpy(response.registers[reg].data() + dword * sizeof(uint32_t), &value, sizeof(value));
}

constexpr uint32_t g_cSlotChannels = 4;
constexpr uint32_t g_cLanes = 8;
constexpr uint32_t g_cPairVertices = 2;
/// The bits of a lane's channel-mask dword that enable the channels of its first two slots.
constexpr uint32_t g_cChannelMaskShift = 16;
constexpr uint32_t g_cMaskedChannels = 8;
/// The dwords of the two-vertex header that hold the handles of a read's slots and the per-slot offsets.
constexpr uint32_t g_cPairHandleDword = 0;
constexpr uint32_t g_cPairSlotOffsetDword = 3;
/// The dword of the header of a thread's last two-vertex write that holds the vertex counts, 16 bits a vertex.
constexpr uint32_t g_cPairCountDword = 2;
constexpr uint32_t g_cCountBits = 16;
/// A two-row message: the entry's handle in the low bits of header dword 0, the enables of the eight dwords of each data
/// register in bits 8 to 15 of header dword 5, and in bit 16 the half of a read's register that takes its slot.
constexpr uint32_t g_cEntryHandleMask = 0xFFFF;
constexpr uint32_t g_cEntryEnableDword = 5;
constexpr uint32_t g_cEntryEnableShift = 8;
constexpr uint32_t g_cEntryEnableMask = 0xFF;
constexpr uint32_t g_cEntryUpperHalfBit = 16;
/// The enables of a read of one slot.
constexpr uint32_t g_cSlotEnables = 0xF;

/// The invocation atomics lay their descriptor out as LoomA's two-vertex messages do, on every generation.
constexpr const SUrbPairFields& g_cUrbAtomicFields = g_cUrbPairFieldsLoomA;

/// Marks unknown the four dwords of a two-vertex read's response that belong to one vertex.
void MarkUnknownHalf(SModelResponse& response, uint32_t vertex)
{
    response.unknownDwords.resize(response.registers.size());
    response.unknownDwords[0] |= static_cast<uint8_t>(g_cSlotEnables << (vertex * g_cSlotChannels));
}

/// Leaves the half of one vertex out of what a two-vertex read's response writes.
void KeepHalf(SModelResponse& response, uint32_t vertex)
{
    response.writtenDwords.resize(response.registers.size(), 0xFF);
    response.writtenDwords[0] &= static_cast<uint8_t>(~(g_cSlotEnables << (vertex * g_cSlotChannels)));
}

std::string DescriptorText(const SModelMessage& message)
{
    return ": descriptor " + HexText(message.descriptor);
}

/// The fields of a two-vertex or two-row message; none for an 8-lane one. From LoomC on the operation code tells the vec4
/// path's messages from the 8-lane ones.
const SUrbPairFields* PairFieldsOf(const SModelMessage& message, RENDER_CORE_FAMILY family)
{
    if (family < RENDER_CORE_FAMILY::LOOM_C)
        return &g_cUrbPairFieldsLoomA;
    if (DESCRIPTOR::URB_OPERATION.Of(message.descriptor) < static_cast<uint32_t>(URB_OPERATION::SIMD8_WRITE))
        return &g_cUrbPairFieldsLoomC;
    return nullptr;
}

/// The dwords of each data register that a two-row message enables, from its header.
uint32_t EntryEnables(const SModelMessage& message)
{
    return PayloadDword(message, 0, g_cEntryEnableDword) >> g_cEntryEnableShift & g_cEntryEnableMask;
}

} // namespace

bool CUrbUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::URB;
}

bool CUrbUnit::TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const
{
    if (message.responseLength != 0)
        return false;
    // The header steers every write; the 8-lane writes also take their slot offsets and channel masks from the registers
    // after it.
    const SUrbPairFields* pairFields = PairFieldsOf(message, family);
    uint32_t steering = 1;
    if (!pairFields)
        steering +=
            DESCRIPTOR::URB_SLOT_OFFSET_PART.Of(message.descriptor) + DESCRIPTOR::URB_CHANNEL_MASK_PART.Of(message.descriptor);
    if (message.HasUnknownIn(0, steering))
        return false;
    if (m_keepsUnknownData)
        return true;
    // Elsewhere only data that no entry takes may be unknown, which the write passes by: the dwords of a vertex of a
    // two-vertex write, or of a lane of an 8-lane one, whose channels the send leaves out, and those of either vec4 write
    // that its header disables. The atomics read their data otherwise.
    const uint32_t operation = g_cUrbAtomicFields.operation.Of(message.descriptor);
    if (operation == static_cast<uint32_t>(URB_OPERATION::ATOMIC) ||
        operation == static_cast<uint32_t>(URB_OPERATION::ATOMIC_RETURN))
        return false;
    const bool isTwoRow = pairFields && pairFields->singleRow.Of(message.descriptor) == 0;
    const uint32_t enables = EntryEnables(message);
    for (uint32_t reg = steering; reg < message.unknownPayload.size(); ++reg)
    {
        for (uint32_t dword = 0; dword < g_cLanes; ++dword)
        {
            const uint32_t vertex = dword / g_cSlotChannels;
            const bool runs = (message.channelMask >> (vertex * g_cSlotChannels) & g_cSlotEnables) != 0;
            const bool isTaken = pairFields ? (enables >> dword & 1) != 0 && (isTwoRow || runs) : runs;
            if ((message.unknownPayload[reg] >> dword & 1) != 0 && isTaken)
                return false;
        }
    }
    return true;
}

uint8_t CUrbUnit::UnknownChannels(uint32_t handle, uint32_t slot) const
{
    const auto entry = m_unknownChannels.find(handle);
    if (entry == m_unknownChannels.end())
        return 0;
    const auto found = entry->second.find(slot);
    return found == entry->second.end() ? 0 : found->second;
}

void CUrbUnit::MarkWritten(uint32_t handle, uint32_t slot, uint32_t channel, bool isUnknown)
{
    if (!isUnknown && !m_unknownChannels.contains(handle))
        return;
    uint8_t& channels = m_unknownChannels[handle][slot];
    channels = static_cast<uint8_t>(isUnknown ? channels | 1u << channel : channels & ~(1u << channel));
}

void CUrbUnit::WriteChannel(uint32_t handle, uint32_t slot, uint32_t channel, uint32_t value, bool isUnknown)
{
    const auto [found, isNew] = m_entries[handle].try_emplace(slot);
    if (isNew)
        m_unknownChannels[handle][slot] = static_cast<uint8_t>(g_cSlotEnables);
    found->second[channel] = value;
    MarkWritten(handle, slot, channel, isUnknown);
}

std::optional<uint32_t> CUrbUnit::FinalCount(uint32_t vertex) const
{
    if (!m_finalCounts)
        return std::nullopt;
    return *m_finalCounts >> (vertex * g_cCountBits) & ((1u << g_cCountBits) - 1);
}

std::optional<SModelResponse> CUrbUnit::Release(uint32_t handle)
{
    if (!m_releasedHandles.insert(handle).second)
        return Refuse("a URB read that hands back entry " + std::to_string(handle) + " a second time");
    return std::nullopt;
}

std::optional<SModelResponse> CUrbUnit::CheckNotReleased(uint32_t handle) const
{
    if (m_releasedHandles.contains(handle))
        return Refuse("a URB read of entry " + std::to_string(handle) + ", which a read handed back before");
    return std::nullopt;
}

const CUrbUnit::Entry& CUrbUnit::EntryOf(uint32_t handle) const
{
    static const Entry empty;
    const auto found = m_entries.find(handle);
    return found == m_entries.end() ? empty : found->second;
}

SModelResponse CUrbUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    if (!message.hasHeader)
        return Refuse("a URB message without its header" + DescriptorText(message));
    if (const uint32_t operation = g_cUrbAtomicFields.operation.Of(message.descriptor);
        operation == static_cast<uint32_t>(URB_OPERATION::ATOMIC) ||
        operation == static_cast<uint32_t>(URB_OPERATION::ATOMIC_RETURN))
        return ServeAtomic(message);
    if (const SUrbPairFields* pairFields = PairFieldsOf(message, thread.Group().Family()))
        return ServePairs(message, *pairFields);
    return ServeLanes(message);
}

SModelResponse CUrbUnit::ServeLanes(const SModelMessage& message)
{
    const uint32_t operation = DESCRIPTOR::URB_OPERATION.Of(message.descriptor);
    const bool isWrite = operation == static_cast<uint32_t>(URB_OPERATION::SIMD8_WRITE);
    if (!isWrite && operation != static_cast<uint32_t>(URB_OPERATION::SIMD8_READ))
        return Refuse("the URB message of operation code " + std::to_string(operation) + ", which the model does not serve" +
                      DescriptorText(message));
    if (message.execSize != g_cLanes)
        return Refuse("a URB message of " + std::to_string(message.execSize) + " lanes");
    if (isWrite != (message.responseLength == 0))
        return Refuse("a URB message whose response length does not fit its operation" + DescriptorText(message));
    const bool hasSlotOffsets = DESCRIPTOR::URB_SLOT_OFFSET_PART.Of(message.descriptor) != 0;
    const bool hasChannelMasks = DESCRIPTOR::URB_CHANNEL_MASK_PART.Of(message.descriptor) != 0;
    // The header, then the per-slot offsets and the channel masks, in that order.
    const uint32_t slotOffsetRegister = 1;
    const uint32_t channelMaskRegister = slotOffsetRegister + (hasSlotOffsets ? 1 : 0);
    const uint32_t firstData = channelMaskRegister + (hasChannelMasks ? 1 : 0);
    if (message.messageLength < firstData)
        return Refuse("a URB message shorter than its parts" + DescriptorText(message));
    const uint32_t offset = DESCRIPTOR::URB_OFFSET.Of(message.descriptor);
    // One channel of one slot a register.
    const uint32_t rows = isWrite ? message.messageLength - firstData : message.responseLength;
    SModelResponse response;
    response.registers.resize(isWrite ? 0 : rows);
    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
    {
        if ((message.channelMask >> lane & 1) == 0)
            continue;
        const uint32_t handle = PayloadDword(message, 0, lane);
        const uint32_t first = offset + (hasSlotOffsets ? PayloadDword(message, slotOffsetRegister, lane) : 0);
        const uint32_t enabled = hasChannelMasks ? PayloadDword(message, channelMaskRegister, lane) >> g_cChannelMaskShift : ~0u;
        for (uint32_t row = 0; row < rows; ++row)
        {
            const uint32_t slot = first + row / g_cSlotChannels;
            const uint32_t channel = row % g_cSlotChannels;
            if (isWrite)
            {
                if (row >= g_cMaskedChannels || (enabled >> row & 1) != 0)
                {
                    WriteChannel(handle, slot, channel, PayloadDword(message, firstData + row, lane),
                                 IsUnknownDword(message, firstData + row, lane));
                }
                continue;
            }
            const Entry& entry = EntryOf(handle);
            const auto found = entry.find(slot);
            if (found == entry.end())
                return Refuse("a URB read of slot " + std::to_string(slot) + " of entry " + std::to_string(handle) +
                              ", which holds nothing");
            SetResponseDword(response, row, lane, found->second[channel]);
            if ((UnknownChannels(handle, slot) >> channel & 1) != 0)
                MarkUnknownResponse(response, row, lane);
        }
    }
    return response;
}

SModelResponse CUrbUnit::ServePairs(const SModelMessage& message, const SUrbPairFields& fields)
{
    const uint32_t operation = fields.operation.Of(message.descriptor);
    const bool isRead = operation == static_cast<uint32_t>(URB_OPERATION::READ_SINGLE);
    if (!isRead && operation != static_cast<uint32_t>(URB_OPERATION::WRITE) &&
        operation != static_cast<uint32_t>(URB_OPERATION::WRITE_SINGLE))
        return Refuse("the URB message of operation code " + std::to_string(operation) + ", which the model does not serve" +
                      DescriptorText(message));
    if (message.responseLength != (isRead ? 1u : 0u))
        return Refuse("a URB message whose response length does not fit its operation" + DescriptorText(message));
    if (fields.singleRow.Of(message.descriptor) == 0)
        return ServeEntry(message, fields);
    const bool releases = isRead && fields.release.Of(message.descriptor) != 0;
    const bool hasSlotOffsets = fields.slotOffsets.Of(message.descriptor) != 0;
    // A write of many rows counts its offset in pairs of slots; a write of one row and a read count slots.
    const uint32_t unit = operation == static_cast<uint32_t>(URB_OPERATION::WRITE) ? 2 : 1;
    const uint32_t offset = fields.offset.Of(message.descriptor);
    SModelResponse response;
    response.registers.resize(isRead ? 1 : 0);
    const uint32_t data = message.messageLength - 1;
    const uint32_t enables = EntryEnables(message);
    if (!isRead && message.endsThread)
        m_finalCounts = PayloadDword(message, 0, g_cPairCountDword);
    for (uint32_t vertex = 0; vertex < g_cPairVertices; ++vertex)
    {
        if ((message.channelMask >> (vertex * g_cSlotChannels) & g_cSlotEnables) == 0)
        {
            // The unit answers the halves of the vertices that run; the half of one that does not keeps what it held.
            if (isRead)
                KeepHalf(response, vertex);
            continue;
        }
        const uint32_t extra = hasSlotOffsets ? PayloadDword(message, 0, g_cPairSlotOffsetDword + vertex) : 0;
        const uint32_t first = (offset + extra) * unit;
        if (isRead)
        {
            const uint32_t handle = PayloadDword(message, 0, g_cPairHandleDword + vertex);
            if (std::optional<SModelResponse> refusal = CheckNotReleased(handle))
                return *refusal;
            if (std::optional<SModelResponse> refusal = releases ? Release(handle) : std::nullopt)
                return *refusal;
            if (m_unknownHandles.contains(handle))
            {
                MarkUnknownHalf(response, vertex);
                continue;
            }
            const Entry& entry = EntryOf(handle);
            const auto found = entry.find(first);
            if (found == entry.end())
                return Refuse("a URB read of slot " + std::to_string(first) + " of entry " + std::to_string(handle) +
                              ", which holds nothing");
            for (uint32_t channel = 0; channel < g_cSlotChannels; ++channel)
            {
                SetResponseDword(response, 0, vertex * g_cSlotChannels + channel, found->second[channel]);
                if ((UnknownChannels(handle, first) >> channel & 1) != 0)
                    MarkUnknownResponse(response, 0, vertex * g_cSlotChannels + channel);
            }
            continue;
        }
        const uint32_t handle = m_namesPairWritesByHeader ? PayloadDword(message, 0, g_cPairHandleDword + vertex) : vertex;
        for (uint32_t reg = 0; reg < data; ++reg)
        {
            for (uint32_t channel = 0; channel < g_cSlotChannels; ++channel)
            {
                const uint32_t dword = vertex * g_cSlotChannels + channel;
                if ((enables >> dword & 1) == 0)
                    continue;
                WriteChannel(handle, first + reg, channel, PayloadDword(message, 1 + reg, dword),
                             IsUnknownDword(message, 1 + reg, dword));
            }
        }
    }
    return response;
}

SModelResponse CUrbUnit::ServeEntry(const SModelMessage& message, const SUrbPairFields& fields)
{
    const uint32_t operation = fields.operation.Of(message.descriptor);
    const uint32_t handle = PayloadDword(message, 0, g_cPairHandleDword) & g_cEntryHandleMask;
    const uint32_t enables = EntryEnables(message);
    const bool isUpperHalf = (PayloadDword(message, 0, g_cEntryEnableDword) >> g_cEntryUpperHalfBit & 1) != 0;
    const bool hasSlotOffsets = fields.slotOffsets.Of(message.descriptor) != 0;
    const uint32_t offset =
        fields.offset.Of(message.descriptor) + (hasSlotOffsets ? PayloadDword(message, 0, g_cPairSlotOffsetDword) : 0);
    if (operation == static_cast<uint32_t>(URB_OPERATION::READ_SINGLE) && fields.release.Of(message.descriptor) != 0)
    {
        if (message.messageLength != 1)
            return Refuse("a two-row URB read of more than its header" + DescriptorText(message));
        if (std::optional<SModelResponse> refusal = Release(handle))
            return *refusal;
        SModelResponse response;
        response.registers.resize(1);
        response.unknownDwords = {static_cast<uint8_t>(0xFF)};
        return response;
    }
    if (operation == static_cast<uint32_t>(URB_OPERATION::READ_SINGLE))
    {
        if (std::optional<SModelResponse> refusal = CheckNotReleased(handle))
            return *refusal;
        // As in a write, dword d of the enables stands for channel d % 4 of slot offset + d / 4: one slot, or two that
        // fill the register. Bit 16 moves a read of one slot into the upper half. Of two slots one may lie past what the
        // entry holds: the unit leaves its half of the register as it was, so a kernel that used it would differ.
        if (message.messageLength != 1)
            return Refuse("a two-row URB read of more than its header" + DescriptorText(message));
        const bool isTwoSlots = enables == (g_cSlotEnables | g_cSlotEnables << g_cSlotChannels);
        if (enables != g_cSlotEnables && !(isTwoSlots && !isUpperHalf))
            return Refuse("a two-row URB read of other than one whole slot, or two into the whole register" +
                          DescriptorText(message));
        const Entry& entry = EntryOf(handle);
        SModelResponse response;
        response.registers.resize(1);
        const uint32_t half = isUpperHalf ? 1 : 0;
        uint32_t written = 0;
        for (uint32_t slot = 0; slot < (isTwoSlots ? g_cPairVertices : 1); ++slot)
        {
            const auto found = entry.find(offset + slot);
            if (found == entry.end())
                continue;
            // A channel that no write reached holds what the entry held before, which the model does not know.
            for (uint32_t channel = 0; channel < g_cSlotChannels; ++channel)
            {
                const uint32_t dword = (half + slot) * g_cSlotChannels + channel;
                SetResponseDword(response, 0, dword, found->second[channel]);
                if ((UnknownChannels(handle, offset + slot) >> channel & 1) != 0)
                    MarkUnknownResponse(response, 0, dword);
            }
            written |= g_cSlotEnables << ((half + slot) * g_cSlotChannels);
        }
        if (written == 0)
            return Refuse("a URB read of slot " + std::to_string(offset) + " of entry " + std::to_string(handle) +
                          ", which holds nothing");
        response.writtenDwords = {static_cast<uint8_t>(written)};
        return response;
    }
    if (isUpperHalf)
        return Refuse("a two-row URB write with bit 16 of header dword 5 set, whose meaning the model does not know" +
                      DescriptorText(message));
    // The geometry stage's thread of one primitive ends with a write that carries its vertex count as a pair's does.
    if (message.endsThread)
        m_finalCounts = PayloadDword(message, 0, g_cPairCountDword);
    // Each data register holds two slots of the entry, its dwords enabled one by one. Unknown data reaches here only in
    // a run that keeps it, or in dwords that the header disables.
    const uint32_t first = operation == static_cast<uint32_t>(URB_OPERATION::WRITE) ? offset * g_cPairVertices : offset;
    for (uint32_t reg = 1; reg < message.messageLength; ++reg)
    {
        for (uint32_t dword = 0; dword < g_cPairVertices * g_cSlotChannels; ++dword)
        {
            if ((enables >> dword & 1) != 0)
                WriteChannel(handle, first + (reg - 1) * g_cPairVertices + dword / g_cSlotChannels, dword % g_cSlotChannels,
                             PayloadDword(message, reg, dword), IsUnknownDword(message, reg, dword));
        }
    }
    return {};
}

SModelResponse CUrbUnit::ServeAtomic(const SModelMessage& message)
{
    const bool returns =
        g_cUrbAtomicFields.operation.Of(message.descriptor) == static_cast<uint32_t>(URB_OPERATION::ATOMIC_RETURN);
    const uint32_t counter = g_cUrbAtomicFields.offset.Of(message.descriptor);
    if (!m_counters)
        return Refuse("a URB atomic of a thread whose invocations count in no counter" + DescriptorText(message));
    if (message.messageLength != 1 || message.responseLength != (returns ? 1u : 0u))
        return Refuse("a URB atomic of other than its header, or whose response length does not fit its operation" +
                      DescriptorText(message));
    uint32_t& count = (*m_counters)[counter];
    if (!returns)
    {
        if (count < m_invocations)
            return Refuse("a URB atomic that closes counter " + std::to_string(counter) + " after " + std::to_string(count) +
                          " of its " + std::to_string(m_invocations) + " invocations");
        return {};
    }
    SModelResponse response;
    response.registers.resize(1);
    for (uint32_t half = 0; half < g_cPairVertices; ++half)
    {
        if ((message.channelMask >> (half * g_cSlotChannels) & 0xF) != 0)
            SetResponseDword(response, 0, half * g_cSlotChannels, count++);
    }
    return response;
}

} // namespace TARN
