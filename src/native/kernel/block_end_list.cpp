/*
 * Keeps block ends in step with words inserted into the code.
 */
#include "native/kernel/block_end_list.h"

namespace TARN
{

bool CBlockEndList::Split(uint32_t position, uint32_t count)
{
    // Reserved before any end is shifted, so that failure here changes nothing.
    if (!m_ends.Reserve(m_ends.Size() + 2))
        return false;

    uint32_t place = m_ends.Size();
    // Ends {4, 9} with position 5 and count 2 become {6, 11}, then {2, 4, 6, 11}.
    for (; place > 0 && m_ends[place - 1] + 1 >= position; --place)
        m_ends[place - 1] += count;
    if (position == 0)
        return true;

    const uint32_t previousWord = position - 1;
    const bool splitsEarlierWords = previousWord >= count && (place == 0 || m_ends[place - 1] < previousWord - count);
    return m_ends.InsertAt(place, previousWord) && (!splitsEarlierWords || m_ends.InsertAt(place, previousWord - count));
}

} // namespace TARN
