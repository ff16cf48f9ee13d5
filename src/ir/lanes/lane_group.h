// Which lanes of the thread a destination register holds. Registers of disjoint groups may overlap in allocation.
#pragma once

#include <cstdint>

namespace TARN
{

/// The lanes of one channel group: the quarter groups below, and an instruction's channel group, step by this many.
constexpr uint32_t g_cLanesPerGroup = 8;

/// Only the first code of each run is named; the functions below give the others.
enum class LANE_GROUP : uint8_t
{
    NONE = 0, ///< unconstrained
    ALL = 1,  ///< written regardless of the lane mask
    FIRST_QUARTER = 2,
    FIRST_PACKED_QUARTER = 6,
    FIRST_PACKED_HALF = 10,
    FIRST_EIGHTH = 12,
};

/// Lanes 8 * `quarter` on, eight to the register: codes 2 to 5.
constexpr LANE_GROUP QuarterLanes(uint32_t quarter)
{
    return static_cast<LANE_GROUP>(static_cast<uint32_t>(LANE_GROUP::FIRST_QUARTER) + quarter);
}

/// Lanes 8 * `quarter` on, packed: codes 6 to 9.
constexpr LANE_GROUP PackedQuarterLanes(uint32_t quarter)
{
    return static_cast<LANE_GROUP>(static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_QUARTER) + quarter);
}

/// Lanes 16 * `half` on, packed: codes 10 and 11.
constexpr LANE_GROUP PackedHalfLanes(uint32_t half)
{
    return static_cast<LANE_GROUP>(static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_HALF) + half);
}

/// Lanes 4 * `eighth` on, of 64 bits each: codes 12 to 19.
constexpr LANE_GROUP EighthLanes(uint32_t eighth)
{
    return static_cast<LANE_GROUP>(static_cast<uint32_t>(LANE_GROUP::FIRST_EIGHTH) + eighth);
}

/// Register `part` of a message's data, whose values each span the `width` lanes from channel group `group` on.
constexpr LANE_GROUP LanesOfMessageRegister(uint32_t width, uint32_t group, bool isPacked, uint32_t part)
{
    if (width == 8 && group <= 3)
        return isPacked ? PackedQuarterLanes(group) : QuarterLanes(group);
    if (width == 16 && (group == 0 || group == 2))
        return isPacked ? PackedHalfLanes(group / 2) : QuarterLanes(group + part % 2);
    return LANE_GROUP::ALL;
}

} // namespace TARN
