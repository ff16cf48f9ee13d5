#include "drivers/register_set.h"

namespace TARN
{

void CRegisterSet::Add(uint32_t number)
{
    // The position table has no room for more; the pad register of a payload is placed all the same.
    if (number >= g_cCapacity || m_positions[number] != g_cEmpty)
        return;
    if (m_count == g_cCapacity)
        Compact();
    m_positions[number] = m_count;
    m_members[m_count++] = number;
    m_isDirty = true;
}

void CRegisterSet::Compact()
{
    uint32_t kept = 0;
    for (uint32_t index = 0; index < m_count; ++index)
    {
        const uint32_t number = m_members[index];
        if (number >= g_cCapacity)
            continue;
        m_positions[number] = kept;
        m_members[kept++] = number;
    }
    m_count = kept;
    m_lowCursor = m_highCursor = kept == 0 ? 0 : kept - 1;
    m_isDirty = false;
}

void CRegisterSet::Clear()
{
    for (uint32_t index = 0; index < m_count; ++index)
    {
        if (m_members[index] < g_cCapacity)
            m_positions[m_members[index]] = g_cEmpty;
    }
    m_lowCursor = m_highCursor = 0;
    m_count = 0;
    m_isDirty = false;
}

} // namespace TARN
