#include "support/pools/large_regions.h"

#include "support/pools/sanitizer.h"
#include "support/pools/spin_lock.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <span>
#include <utility>

namespace TARN
{
namespace
{

/// What each living thread that carves heap blocks adds: a compile's pools give back a few regions at its end, which the
/// next compile takes again.
constexpr size_t g_cKeptRegionsPerThread = 2;
/// The most that stay resident with nothing in them, whatever the count of threads.
constexpr size_t g_cMostKeptRegions = 16;

/// Lies at the start of a kept region.
struct SKeptRegion
{
    SKeptRegion* next;
};

constinit CSpinLock g_lock;
constinit SKeptRegion* g_kept = nullptr;
constinit size_t g_keptCount = 0;

/// Regions on ordinary pages that ended threads carved their first blocks from, kept for the first blocks of the next
/// threads as pages that the system may take back: until it does, the pages that the last taker touched cost the next one
/// no fault, and the region no system call.
constinit SKeptRegion* g_keptOrdinary = nullptr;
constinit size_t g_keptOrdinaryCount = 0;
constinit std::atomic<int> g_threadsUsingRegions = 0;

/// The regions kept beyond g_kept, whose pages the system may take back. Listed here and not in the regions themselves:
/// a write to one would keep its page from the system. The newest is last, and taken first, as the likeliest to be whole.
constinit void* g_reclaimable[g_cMostReclaimableRegions] = {};
constinit size_t g_reclaimableCount = 0;

/// Blocks of TakeLargeMapping given back, whose pages the system may take back, the oldest first.
struct SKeptMapping
{
    void* start;
    size_t bytes;
};
constinit SKeptMapping g_keptMappings[g_cMostKeptMappings] = {};
constinit size_t g_keptMappingCount = 0;
constinit size_t g_keptMappingBytes = 0;

constinit std::atomic<size_t> g_freshlyMapped = 0;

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

/// Lets the system take back the pages of a region, poisoned whole, and then lists it with `list` under the lock while
/// `hasRoom` holds, or else gives it back to the system. The advice is given outside the lock, since it is a system call,
/// and before the region is listed, so that no taker writes to it first.
void KeepAsReclaimable(void* region, const auto& hasRoom, const auto& list)
{
    bool hadRoom = false;
    {
        const CLockGuard guard(g_lock);
        hadRoom = hasRoom();
    }
    if (hadRoom && LetSystemReclaimRegion(region, g_cLargeRegionBytes))
    {
        const CLockGuard guard(g_lock);
        if (hasRoom())
        {
            list();
            return;
        }
    }
    FreeRegion(region);
}

/// Keeps a region, poisoned whole, among those whose pages the system may take back, or else gives it back to the system.
void KeepReclaimable(void* region)
{
    KeepAsReclaimable(
        region, [] { return g_reclaimableCount < g_cMostReclaimableRegions; },
        [region] { g_reclaimable[g_reclaimableCount++] = region; });
}

/// Takes the kept block at `index` out of the list, which stays oldest first.
SKeptMapping TakeKeptMapping(size_t index)
{
    const SKeptMapping taken = g_keptMappings[index];
    std::shift_left(g_keptMappings + index, g_keptMappings + g_keptMappingCount, 1);
    --g_keptMappingCount;
    g_keptMappingBytes -= taken.bytes;
    return taken;
}

/// A kept region that stays resident, else one that the system may have taken pages of when `mayBeReclaimable`, else a
/// fresh one; null when none can be had.
void* TakeRegion(bool mayBeReclaimable)
{
    void* region = nullptr;
    {
        const CLockGuard guard(g_lock);
        if (g_kept)
        {
            --g_keptCount;
            region = std::exchange(g_kept, g_kept->next);
        }
        else if (mayBeReclaimable && g_reclaimableCount != 0)
        {
            region = g_reclaimable[--g_reclaimableCount];
        }
    }
    if (!region)
    {
        region = AllocateLargeRegion(g_cLargeRegionBytes);
        if (region)
            g_freshlyMapped.fetch_add(1, std::memory_order_relaxed);
    }
    if (region)
        PoisonMemory(region, g_cLargeRegionBytes);
    return region;
}

} // namespace

void* TakeLargeRegion()
{
    return TakeRegion(true);
}

void* TakeRegionForOrdinaryPages()
{
    {
        const CLockGuard guard(g_lock);
        if (g_keptOrdinary)
        {
            --g_keptOrdinaryCount;
            void* region = std::exchange(g_keptOrdinary, g_keptOrdinary->next);
            PoisonMemory(region, sizeof(SKeptRegion));
            return region;
        }
    }
    void* region = TakeRegion(false);
    if (region)
        AdviseOrdinaryPages(region);
    return region;
}

void GiveBackLargeRegion(void* region)
{
    if (!region)
        return;
    // What the last taker left in use is off limits again, so that a stale pointer into a kept region is caught as one
    // into freed memory would be.
    PoisonMemory(region, g_cLargeRegionBytes);
    {
        const CLockGuard guard(g_lock);
        if (g_keptCount < KeptRegionsWanted())
        {
            UnpoisonMemory(region, sizeof(SKeptRegion));
            ++g_keptCount;
            g_kept = ::new (region) SKeptRegion{g_kept};
            return;
        }
    }
    KeepReclaimable(region);
}

void GiveBackOrdinaryRegion(void* region)
{
    if (!region)
        return;
    PoisonMemory(region, g_cLargeRegionBytes);
    // The link, written after the advice, keeps only the region's first page from the system.
    KeepAsReclaimable(
        region, [] { return g_keptOrdinaryCount < g_cKeptOrdinaryRegions; },
        [region] {
            UnpoisonMemory(region, sizeof(SKeptRegion));
            ++g_keptOrdinaryCount;
            g_keptOrdinary = ::new (region) SKeptRegion{g_keptOrdinary};
        });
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
    {
        SKeptRegion* region = std::exchange(beyond, beyond->next);
        PoisonMemory(region, sizeof(SKeptRegion));
        KeepReclaimable(region);
    }
}

void* TakeLargeMapping(size_t bytes, size_t& mappedBytes)
{
    {
        const CLockGuard guard(g_lock);
        // Of the smallest that fit, the newest: the likeliest to have kept its pages.
        const SKeptMapping* best = nullptr;
        for (const SKeptMapping& mapping : std::span(g_keptMappings, g_keptMappingCount))
        {
            if (mapping.bytes >= bytes && mapping.bytes / 2 < bytes && (!best || mapping.bytes <= best->bytes))
                best = &mapping;
        }
        if (best)
        {
            const SKeptMapping taken = TakeKeptMapping(static_cast<size_t>(best - g_keptMappings));
            mappedBytes = taken.bytes;
            return taken.start;
        }
    }
    void* start = AllocateLargeRegion(bytes);
    if (start)
        g_freshlyMapped.fetch_add(bytes / g_cLargeRegionBytes, std::memory_order_relaxed);
    mappedBytes = bytes;
    return start;
}

// The newest block is kept before the oldest ones, whose pages the system is likelier to have taken, and whose sizes a
// run of compiles may no longer ask for: kept in its place, they would never be used again.
void GiveBackLargeMapping(void* start, size_t mappedBytes)
{
    if (mappedBytes > g_cMostKeptMappingBytes || !LetSystemReclaimRegion(start, mappedBytes))
    {
        FreeLargeRegion(start, mappedBytes);
        return;
    }
    // As in KeepAsReclaimable, the advice comes before the block is listed.
    SKeptMapping oldest[g_cMostKeptMappings] = {};
    size_t oldestCount = 0;
    {
        const CLockGuard guard(g_lock);
        while (g_keptMappingCount == g_cMostKeptMappings || g_keptMappingBytes + mappedBytes > g_cMostKeptMappingBytes)
            oldest[oldestCount++] = TakeKeptMapping(0);
        g_keptMappings[g_keptMappingCount++] = SKeptMapping{start, mappedBytes};
        g_keptMappingBytes += mappedBytes;
    }
    // The system calls are made outside the lock.
    for (const SKeptMapping& mapping : std::span(oldest, oldestCount))
        FreeLargeRegion(mapping.start, mapping.bytes);
}

size_t CountFreshlyMappedRegions()
{
    return g_freshlyMapped.load(std::memory_order_relaxed);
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
