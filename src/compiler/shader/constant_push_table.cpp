/*
 * Records which constant-buffer channel each slot of a constant register receives, and finds the
 * register and swizzle that replace a read of a constant-buffer row. AddMapping fills the table
 * and keeps its run lengths current; Lookup searches it for each channel of an operand, so it sees
 * only mappings added before it. The gathered buffer numbers are kept apart and affect neither.
 */
#include "compiler/shader/constant_push_table.h"

#include "support/status.h"

namespace TARN
{
namespace
{

struct SSlotPosition
{
    uint32_t constantRegister = 0;
    SHADER_CHANNEL slot = SHADER_CHANNEL::X;
};

/// Finds the last slot that receives the channel.
bool FindSlot(std::span<const SPushEntry> entries, const SConstantRow& source, SHADER_CHANNEL channel, SSlotPosition& position)
{
    for (auto constantRegister = static_cast<uint32_t>(entries.size()); constantRegister-- > 0;)
    {
        if (!entries[constantRegister].isUsed)
            continue;
        for (uint32_t index = g_cChannelCount; index-- > 0;)
        {
            const SPushSlot& slot = entries[constantRegister].slots[index];
            if (slot.IsAssigned() && slot.source == source && slot.channel == ChannelIndex(channel))
            {
                position = {constantRegister, g_cChannels[index]};
                return true;
            }
        }
    }
    return false;
}

} // namespace

ErrorCode CConstantPushTable::AddMapping(const SConstantRow& source, uint32_t firstChannel, uint32_t constantRegister,
                                         uint32_t firstSlot, uint32_t slotCount)
{
    // The sum is taken in 64 bits, so a huge firstSlot cannot wrap around and pass the check.
    TARN_REQUIRE(uint64_t{firstSlot} + slotCount <= g_cChannelCount && constantRegister < g_cConstantRegisterCount);
    // The table reaches as far as the highest register mapped, not over the whole register file: most shaders push a few.
    if (constantRegister >= m_entries.Size())
        TARN_TRY_ALLOC(m_entries.Resize(constantRegister + 1));

    SPushEntry& entry = m_entries[constantRegister];
    entry.isUsed = true;
    // Runs count down to the last slot: three slots from slot 1 get the runs 3, 2 and 1.
    for (uint32_t index = 0; index < slotCount; ++index)
        entry.slots[firstSlot + index] = {slotCount - index, source, firstChannel + index};

    // Joins neighbours that came from separate calls. Going from right to left lets a longer run
    // carry on: with x in slot 0 (run 1) and y, z just added in slots 1 and 2 (runs 2 and 1), slot
    // 0 ends with run 3.
    for (uint32_t index = g_cChannelCount - 1; index > 0; --index)
    {
        SPushSlot& before = entry.slots[index - 1];
        const SPushSlot& slot = entry.slots[index];
        if (before.IsAssigned() && slot.IsAssigned() && before.source == slot.source && before.channel + 1 == slot.channel)
            before.run = slot.run + 1;
    }
    return ErrorCode::Ok();
}

bool CConstantPushTable::Lookup(const SConstantRow& source, SShaderSwizzle swizzle, uint32_t& constantRegister,
                                SShaderSwizzle& registerSwizzle) const
{
    SSlotPosition positions[g_cChannelCount];
    for (SHADER_CHANNEL channel : g_cChannels)
    {
        SSlotPosition& position = positions[ChannelIndex(channel)];
        // All four channels must lie in the register found for the first, as one operand reads one
        // register. On failure the output parameters are left untouched.
        if (!FindSlot(Entries(), source, swizzle.Select(channel), position) ||
            position.constantRegister != positions[0].constantRegister)
            return false;
    }
    constantRegister = positions[0].constantRegister;
    registerSwizzle = SShaderSwizzle::Of(positions[0].slot, positions[1].slot, positions[2].slot, positions[3].slot);
    return true;
}

void CConstantPushTable::NoteGatheredBuffer(uint32_t buffer, uint32_t bound)
{
    // Buffers past the array are not noted, and GetGatheredBuffer returns their own number.
    if (buffer < m_gatheredBuffers.size())
        m_gatheredBuffers[buffer] = bound;
}

uint32_t CConstantPushTable::GetGatheredBuffer(uint32_t buffer) const
{
    return buffer < m_gatheredBuffers.size() ? m_gatheredBuffers[buffer].value_or(buffer) : buffer;
}

} // namespace TARN
