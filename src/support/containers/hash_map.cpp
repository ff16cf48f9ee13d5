#include "support/containers/hash_map.h"

#include <initializer_list>

namespace TARN
{

uint32_t PickHashBucketCount(uint32_t sizeHint)
{
    constexpr uint32_t FEWEST_BUCKETS = 53;
    for (const uint32_t prime : {6151, 3079, 1543, 769, 389, 193, 97})
    {
        if (sizeHint >= prime)
            return prime;
    }
    return FEWEST_BUCKETS;
}

} // namespace TARN
