// Which groups of eight lanes the values that take a register hold there. A write under the mask of one group into a
// register leaves the other lanes' places alone, so it is harmless there only where no other value holds other groups in
// that register. Without knowing when each value waits in its register, every value that ever takes it counts.
#pragma once

#include "support/containers/array.h"

namespace TARN
{

class CLaneGroupHolders
{
public:
    /// Lanes 0 to 7 are group 0, lanes 8 to 15 group 1, up to lanes 24 to 31, group 3; a set of groups is a bit each.
    static constexpr uint32_t GROUP_COUNT = 4;

    /// Counts one value's row in register `number`, where it holds the set `groups`. Each value counts each of its registers
    /// once. False when the table could not grow.
    [[nodiscard]] bool Add(uint32_t number, uint32_t groups)
    {
        const uint32_t first = number * GROUP_COUNT;
        if (first >= m_counts.Size() && !m_counts.Resize(first + GROUP_COUNT))
            return false;
        for (uint32_t group = 0; group < GROUP_COUNT; ++group)
            m_counts[first + group] += (groups >> group) & 1;
        return true;
    }

    /// Whether a write of `group` into register `number`, by a counted value whose row there holds `ownGroups`, reaches
    /// another group that some other counted value holds there.
    bool MeetsOtherLanes(uint32_t number, uint32_t group, uint32_t ownGroups) const
    {
        const uint32_t first = number * GROUP_COUNT;
        if (first >= m_counts.Size())
            return false;
        for (uint32_t other = 0; other < GROUP_COUNT; ++other)
        {
            if (other != group && m_counts[first + other] - ((ownGroups >> other) & 1) != 0)
                return true;
        }
        return false;
    }

private:
    /// GROUP_COUNT counts for each register.
    CWordArray m_counts;
};

} // namespace TARN
