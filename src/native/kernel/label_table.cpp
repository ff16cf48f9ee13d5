/*
 * Keeps label offsets in one hash map, which lookups, the search for unused short ids and the
 * shifting of offsets after code edits all share.
 */
#include "native/kernel/label_table.h"

#include "native/kernel/code_edit_list.h"

namespace TARN
{

bool CLabelTable::Define(uint32_t id, uint32_t offset)
{
    return m_offsets.Set(id, offset);
}

std::optional<uint32_t> CLabelTable::Find(uint32_t id) const
{
    const uint32_t* offset = m_offsets.Find(id);
    return offset ? std::optional(*offset) : std::nullopt;
}

std::optional<uint32_t> CLabelTable::TakeShortId()
{
    // Ids start at 1 and stop at 0xFFFE, which keeps 0xFFFF back.
    while (m_lastShortId + 1 < g_cLastWordLabelId)
    {
        if (!m_offsets.Contains(++m_lastShortId))
            return m_lastShortId;
    }
    return std::nullopt;
}

void CLabelTable::Move(const CCodeEditList& edits)
{
    for (auto& label : m_offsets)
        label.value = edits.AdjustOffset(label.value);
}

} // namespace TARN
