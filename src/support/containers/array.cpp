#include "support/containers/array.h"

namespace TARN
{

uint32_t GrownArrayCapacity(uint32_t capacity, uint32_t needed)
{
    constexpr uint64_t GRANULE = 32;
    const uint64_t doubled = uint64_t{capacity} * 2;
    const uint64_t grown = needed <= doubled ? doubled : RoundUp(uint64_t{needed}, GRANULE);
    return grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
}

} // namespace TARN
