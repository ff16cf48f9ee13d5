// Room for the short lists that a large program keeps one of for each block, edge or region: a block's edges and dominator
// children, a region node's edges and members. Most hold one or two entries, but an array's first growth makes room for a
// whole granule, so that such lists, made by the ten thousand, would each take lines and pages that stay almost empty and
// spread what the walks over the blocks read.
#pragma once

#include "support/containers/array.h"

namespace TARN
{

/// Gives the array room for exactly `capacity` elements, unless it has that much already; the elements stay.
template <class T>
[[nodiscard]] bool ReserveExactly(CArray<T>& array, uint32_t capacity)
{
    if (capacity <= array.Capacity())
        return true;
    const uint32_t size = array.Size();
    if (!array.ReallocateExact(capacity))
        return false;
    array.Truncate(size);
    return true;
}

/// Room for two entries in a list that has no storage yet, the common count of a block's edges; a list that outgrows them
/// doubles as any array does.
template <class T>
[[nodiscard]] bool ReserveShortList(CArray<T>& array)
{
    constexpr uint32_t cFirstCapacity = 2;
    return array.Capacity() != 0 || ReserveExactly(array, cFirstCapacity);
}

} // namespace TARN
