#include "support/pools/large_regions.h"

#include "support/pools/sanitizer.h"
#include "support/pools/spin_lock.h"

#include <new>
#include <utility>

namespace TARN
{
namespace
{

/// Enough for the pools of a few threads compiling side by side; the memory of the rest goes back at once.
constexpr size_t g_cKeptRegions = 4;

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
    UnpoisonMemory(region, sizeof(SKeptRegion));
    {
        const CLockGuard guard(g_lock);
        if (g_keptCount < g_cKeptRegions)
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
