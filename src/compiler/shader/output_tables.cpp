// The two tables of an output record that are computed from the program data: how the hardware gathers pushed constants,
// and which typed views need a replacement format.
#include "compiler/shader/shader.h"

#include "il/declared_numbers.h"
#include "support/status.h"

#include <tarn/output_common.h>
#include <tarn/shader_binding_decl.h>

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

constexpr size_t g_cTableAlignment = 8;
constexpr uint32_t g_cRowBytes = 16;
/// What the offset field of a gather entry can reach.
constexpr uint32_t g_cGatherRowLimit = 256;

/// Consecutive channels of one row.
struct SChannelGroup
{
    uint32_t buffer;
    uint32_t row;
    uint32_t firstChannel;
    uint32_t count;
};

/// Writes gather entries into a zeroed array. An entry delivers its channels in ascending order, packed.
class CGatherWriter
{
public:
    CGatherWriter(SGatherConstantTable& table, const CConstantPushTable& pushTable, bool isD3D9)
        : m_table(table), m_pushTable(pushTable), m_isD3D9(isD3D9)
    {
    }

    void AddRegister(const SPushEntry& constantRegister);

private:
    SChannelGroup GroupAt(const SPushSlot& slot) const;
    void AddToEntry(const SChannelGroup& group);
    SGatherConstantEntry& Entry() const { return m_table.entries[m_table.entryCount]; }
    bool LiesAboveEntry(uint32_t channel) const
    {
        return channel >= static_cast<uint32_t>(std::bit_width(uint32_t{Entry().channelMask}));
    }

    SGatherConstantTable& m_table;
    const CConstantPushTable& m_pushTable;
    bool m_isD3D9;
};

/// Direct3D 9 has one long buffer, whose later rows the driver binds as the next buffer.
SChannelGroup CGatherWriter::GroupAt(const SPushSlot& slot) const
{
    const uint32_t buffer = m_pushTable.GetGatheredBuffer(slot.source.buffer);
    if (m_isD3D9 && slot.source.row >= g_cGatherRowLimit)
        return {buffer + 1, slot.source.row - g_cGatherRowLimit, slot.channel, slot.run};
    return {buffer, slot.source.row, slot.channel, slot.run};
}

void CGatherWriter::AddToEntry(const SChannelGroup& group)
{
    m_table.bufferMask = static_cast<uint16_t>(m_isD3D9 ? 1 : m_table.bufferMask | WrappedBit(group.buffer));
    SGatherConstantEntry& entry = Entry();
    entry.buffer = group.buffer & 0xF;
    entry.offset = group.row & 0xFF;
    if (group.firstChannel < g_cChannelCount)
        entry.channelMask |= (((1u << group.count) - 1) << group.firstChannel) & 0xF;
}

void CGatherWriter::AddRegister(const SPushEntry& constantRegister)
{
    if (!constantRegister.slots[0].IsAssigned())
    {
        // A gap is filled with a row that is known to be readable.
        Entry() = {m_table.entries[0].buffer, MaskBits(SHADER_MASK::XYZW), m_table.entries[0].offset};
        ++m_table.entryCount;
        return;
    }

    SChannelGroup group = GroupAt(constantRegister.slots[0]);
    AddToEntry(group);
    for (uint32_t filled = group.count; filled < g_cChannelCount; filled += group.count)
    {
        if (const SPushSlot& slot = constantRegister.slots[filled]; slot.IsAssigned())
            group = GroupAt(slot);
        else // The rest of the register is padded from the current row.
            group = {group.buffer, group.row, LiesAboveEntry(filled) ? filled : 0, g_cChannelCount - filled};

        if (group.buffer != Entry().buffer || group.row != Entry().offset || !LiesAboveEntry(group.firstChannel))
            ++m_table.entryCount;
        AddToEntry(group);
    }
    ++m_table.entryCount;
}

/// Surface formats, in the driver's numbering, that typed accesses cannot use, and the one that stands in for them.
struct SFormatReplacement
{
    uint8_t replacement;
    bool isWide;
    uint8_t formats[7];
};

constexpr SFormatReplacement g_cFormatReplacements[] = {
    {50, true, {9, 10, 11}},       {50, false, {26, 27, 28, 48, 49, 51, 52}},
    {66, false, {64, 65, 67, 68}}, {73, false, {71, 72, 74, 75}},
    {36, false, {78, 79, 81}},     {98, false, {97, 99, 101}},
    {118, false, {117, 119, 120}}, {124, false, {123, 125, 126}},
};

const SFormatReplacement* FindReplacement(SURFACE_FORMAT format)
{
    for (const SFormatReplacement& row : g_cFormatReplacements)
    {
        if (format != SURFACE_FORMAT::UNKNOWN && std::ranges::count(row.formats, static_cast<uint32_t>(format)) != 0)
            return &row;
    }
    return nullptr;
}

template <class Record>
Record* AllocateTable(size_t count)
{
    return static_cast<Record*>(AllocateAligned(count * sizeof(Record), g_cTableAlignment));
}

} // namespace

bool CShader::BuildGatherConstantTable(SGatherConstantTable& table) const
{
    table = {};
    std::span<const SPushEntry> registers = GetConstantBufferLayouts()->Entries();
    while (!registers.empty() && !registers.back().isUsed)
        registers = registers.first(registers.size() - 1);
    while (!registers.empty() && !registers.front().isUsed)
        registers = registers.subspan(1);
    if (registers.empty())
        return true;

    table.entries = AllocateTable<SGatherConstantEntry>(registers.size() * g_cChannelCount);
    if (!table.entries)
        return false;
    CGatherWriter writer(table, *GetConstantBufferLayouts(), GetClient() == CLIENT::D3D9);
    for (const SPushEntry& constantRegister : registers)
        writer.AddRegister(constantRegister);
    table.entryCount = RoundUp(table.entryCount, 2);
    table.registerCount =
        DivideRoundingUp(static_cast<uint32_t>(registers.size()) * g_cRowBytes, SPayloadLocation::g_cRegisterBytes);
    return true;
}

ErrorCode CShader::BuildTypedUAVFormatTable()
{
    m_typedUAVFormats.Clear();
    const CShaderResourceDecl& views = *GetViewDeclarations();
    if (views.GetCount() == 0)
        return ErrorCode::Ok();
    const uint32_t slotCount = views.GetMaxNumber() + 1;
    TARN_TRY_ALLOC(m_typedUAVFormats.Resize(slotCount));

    // The second bindings follow the declared slots, spaced like the views themselves.
    uint32_t firstReplaced = slotCount;
    for (uint32_t slot : DeclaredNumbers(&views))
    {
        const SFormatReplacement* row = FindReplacement(views.GetSurfaceFormat(slot));
        if (!row)
            continue;
        firstReplaced = std::min(firstReplaced, slot);
        m_typedUAVFormats[slot] = {true, row->isWide, 0, row->replacement, slotCount + (slot - firstReplaced)};
    }
    return ErrorCode::Ok();
}

std::span<const STypedUAVFormat> CShader::GetTypedUAVFormats() const
{
    return m_typedUAVFormats.Span();
}

bool CShader::CopyTypedUAVFormatTable(uint32_t& count, STypedUAVFormat*& records) const
{
    count = 0;
    records = nullptr;
    if (m_typedUAVFormats.IsEmpty())
        return true;
    records = AllocateTable<STypedUAVFormat>(m_typedUAVFormats.Size());
    if (!records)
        return false;
    count = m_typedUAVFormats.Size();
    std::ranges::copy(m_typedUAVFormats, records);
    return true;
}

} // namespace TARN
