// What a declared register of the thread payload holds.
#pragma once

#include <cstdint>

namespace TARN
{

enum class PAYLOAD_USAGE : uint32_t
{
    THREAD_HEADER = 0,

    // Two registers for every eight pixels
    FIRST_BARYCENTRICS = 2,
    LAST_BARYCENTRICS = 7,
    /// One register for every eight pixels; the first parameter picks the half of a 32-pixel thread.
    PIXEL_DEPTH = 8,

    UNSET = 100,
};

} // namespace TARN
