#include "support/pools/large_regions.h"

#include "support/pools/sanitizer.h"
#include "support/pools/spin_lock.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

namespace TARN
{
namespace
{

/// What each living thread that carves heap blocks adds: a compile's pools give back a few regions at its end, which the
/// next compile takes again.
constexpr size_t g_cKeptRegionsPerThread = 2;
/// The most that stay mapped with nothing in them, whatever the count of threads.
constexpr size_t g_cMostKeptRegions = 16;

/// Lies at the start of a kept region.
struct SKeptRegion
{
    SKeptRegion* next;
};

constinit CSpinLock g_lock;
constinit SKeptRegion* g_kept = nullptr;
constinit size_t g_keptCount = 0;
constinit std::atomic<int> g_threadsUsingRegions = 0;

size_t KeptRegionsWanted()
{
    const auto threads = static_cast<size_t>(std::max(g_threadsUsingRegions.load(std::memory_order_relaxed), 0));
    return std::min(g_cKeptLargeRegions + g_cKeptRegionsPerThread * threads, g_cMostKeptRegions);
}

void FreeRegion(void* region)
{
    UnpoisonMemory(region, g_cLargeRegionBytes);
    FreeLargeRegion(region, g_cLargeRegionBytes);
}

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
        region = AllocateLargeRegion(g_cLargeRegionBytes);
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
        if (g_keptCount < KeptRegionsWanted())
        {
            ++g_keptCount;
            g_kept = ::new (region) SKeptRegion{g_kept};
            return;
        }
    }
    FreeRegion(region);
}

void GiveBackOrdinaryRegion(void* region)
{
    if (region)
        FreeRegion(region);
}

void CountThreadUsingRegions(int change)
{
    g_threadsUsingRegions.fetch_add(change, std::memory_order_relaxed);
}

void TrimKeptLargeRegions()
{
    SKeptRegion* beyond = nullptr;
    {
        const CLockGuard guard(g_lock);
        for (const size_t wanted = KeptRegionsWanted(); g_keptCount > wanted; --g_keptCount)
        {
            SKeptRegion* region = std::exchange(g_kept, g_kept->next);
            region->next = beyond;
            beyond = region;
        }
    }
    // The system calls are made outside the lock.
    while (beyond)
        FreeRegion(std::exchange(beyond, beyond->next));
}

void HoldKeptRegionsLock()
{
    g_lock.Enter();
}

void ReleaseKeptRegionsLock()
{
    g_lock.Leave();
}

} // namespace TARN
