/*
 * Follows old byte offsets to new ones by a binary search over stretch starts, so Close must have
 * sorted them first.
 */
#include "native/kernel/code_edit_list.h"

#include <algorithm>

namespace TARN
{

bool CCodeEditList::AddStretch(uint32_t oldOffset, uint32_t size, uint32_t newOffset)
{
    return size == 0 || m_stretches.Append({oldOffset, newOffset});
}

bool CCodeEditList::Close(uint32_t oldSize, uint32_t newSize)
{
    std::sort(m_stretches.begin(), m_stretches.end(), [](SStretch a, SStretch b) { return a.oldOffset < b.oldOffset; });
    // Appended after the sort, as no stretch starts beyond the old end.
    return m_stretches.Append({oldSize, newSize});
}

uint32_t CCodeEditList::AdjustOffset(uint32_t oldOffset) const
{
    const SStretch* after = std::partition_point(m_stretches.begin(), m_stretches.end(),
                                                 [&](SStretch stretch) { return stretch.oldOffset <= oldOffset; });
    if (after == m_stretches.begin())
        return oldOffset;
    // With a stretch from 32 to 48, old offset 40 gives 48 + 8 = 56.
    return after[-1].newOffset + (oldOffset - after[-1].oldOffset);
}

} // namespace TARN
