#include "support/pools/large_regions.h"

#include "support/pools/sanitizer.h"
#include "support/pools/spin_lock.h"

#include <new>
#include <utility>

namespace TARN
{
namespace
{

/// Lies at the start of a kept region.
struct SKeptRegion
{
    SKeptRegion* next;
};

constinit CSpinLock g_lock;
constinit SKeptRegion* g_kept = nullptr;
constinit size_t g_keptCount = 0;

} // namespace

void* TakeLargeRegion()
{
    void* region = nullptr;
    {
        const CLockGuard guard(g_lock);
        if (g_kept)
        {
            --g_keptCount;
            region = std::exchange(g_kept, g_kept->next);
        }
    }
    if (!region)
        region = AllocateLargeRegion();
    if (region)
        PoisonMemory(region, g_cLargeRegionBytes);
    return region;
}

void GiveBackLargeRegion(void* region)
{
    if (!region)
        return;
    // What the last taker left in use is off limits again, so that a stale pointer into a kept region is caught as one
    // into freed memory would be.
    PoisonMemory(region, g_cLargeRegionBytes);
    UnpoisonMemory(region, sizeof(SKeptRegion));
    {
        const CLockGuard guard(g_lock);
        if (g_keptCount < g_cKeptLargeRegions)
        {
            ++g_keptCount;
            g_kept = ::new (region) SKeptRegion{g_kept};
            return;
        }
    }
    UnpoisonMemory(region, g_cLargeRegionBytes);
    FreeLargeRegion(region);
}

} // namespace TARN
