#include "support/containers/hash_map.h"

#include <algorithm>
#include <iterator>

namespace TARN
{

namespace
{

/// Primes, each about twice the one before and far from the powers of two.
constexpr uint32_t g_cBucketCounts[] = {53,        97,        193,       389,       769,       1543,     3079,
                                        6151,      12289,     24593,     49157,     98317,     196613,   393241,
                                        786433,    1572869,   3145739,   6291469,   12582917,  25165843, 50331653,
                                        100663319, 201326611, 402653189, 805306457, 1610612741};
/// A hint picks no more than this many: a larger map reaches its size by growing.
constexpr size_t HINTED_BUCKET_COUNTS = 8;

} // namespace

uint32_t PickHashBucketCount(uint32_t sizeHint)
{
    const uint32_t* hintedEnd = std::begin(g_cBucketCounts) + HINTED_BUCKET_COUNTS;
    const uint32_t* above = std::upper_bound(std::begin(g_cBucketCounts), hintedEnd, sizeHint);
    return above == std::begin(g_cBucketCounts) ? *above : above[-1];
}

uint32_t GrowHashBucketCount(uint32_t bucketCount)
{
    const uint32_t* next = std::upper_bound(std::begin(g_cBucketCounts), std::end(g_cBucketCounts), bucketCount);
    if (next == std::end(g_cBucketCounts))
        return bucketCount;
    return next + 1 == std::end(g_cBucketCounts) ? *next : next[1];
}

} // namespace TARN
