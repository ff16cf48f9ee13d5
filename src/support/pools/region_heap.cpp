#include "support/pools/region_heap.h"

#include "platform/platform.h"
#include "support/memory.h"
#include "support/pools/large_regions.h"
#include "support/pools/spin_lock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace TARN
{
namespace
{

constexpr size_t g_cRunBytes = size_t{16} << 10;
constexpr unsigned g_cRunsPerRegion = g_cLargeRegionBytes / g_cRunBytes;
static_assert(g_cSmallestRegionBlock % g_cRunBytes == 0 && g_cLargestRegionBlock <= g_cLargeRegionBytes);
static_assert(g_cRunsPerRegion <= UINT8_MAX, "a block's count of runs is kept in a byte");

/// Which runs of a region are in use, a bit a run.
class CRunMask
{
public:
    void Mark(unsigned first, unsigned count, bool isUsed)
    {
        for (unsigned index = first / g_cWordBits; index * g_cWordBits < first + count; ++index)
        {
            const uint64_t bits = BitsIn(index, first, count);
            m_words[index] = isUsed ? m_words[index] | bits : m_words[index] & ~bits;
        }
    }

    /// The first run from which `count` free runs follow one another, or g_cRunsPerRegion.
    unsigned FindFree(unsigned count) const
    {
        for (unsigned first = FirstFreeFrom(0); first + count <= g_cRunsPerRegion;)
        {
            const unsigned lastUsed = LastUsed(first, count);
            if (lastUsed == g_cNoRun)
                return first;
            // No stretch of free runs that begins before the used one can be long enough.
            first = FirstFreeFrom(lastUsed + 1);
        }
        return g_cRunsPerRegion;
    }

private:
    static constexpr unsigned g_cWordBits = 64;
    static constexpr unsigned g_cNoRun = UINT_MAX;

    /// The bits of runs first to first + count - 1 that lie in word `index`.
    static uint64_t BitsIn(unsigned index, unsigned first, unsigned count)
    {
        const unsigned wordStart = index * g_cWordBits;
        const unsigned low = std::max(first, wordStart) - wordStart;
        const unsigned high = std::min(first + count, wordStart + g_cWordBits) - wordStart;
        if (high <= low)
            return 0;
        const uint64_t width = high - low == g_cWordBits ? UINT64_MAX : (uint64_t{1} << (high - low)) - 1;
        return width << low;
    }

    /// The first free run from `from` on, or g_cRunsPerRegion.
    unsigned FirstFreeFrom(unsigned from) const
    {
        for (unsigned index = from / g_cWordBits; index * g_cWordBits < g_cRunsPerRegion; ++index)
        {
            uint64_t free = ~m_words[index];
            if (index == from / g_cWordBits)
                free &= UINT64_MAX << (from % g_cWordBits);
            if (free)
                return std::min(index * g_cWordBits + static_cast<unsigned>(std::countr_zero(free)), g_cRunsPerRegion);
        }
        return g_cRunsPerRegion;
    }

    /// The last used run among first to first + count - 1, or g_cNoRun.
    unsigned LastUsed(unsigned first, unsigned count) const
    {
        for (unsigned index = (first + count - 1) / g_cWordBits + 1; index-- > first / g_cWordBits;)
        {
            if (const uint64_t used = m_words[index] & BitsIn(index, first, count))
                return index * g_cWordBits + g_cWordBits - 1 - static_cast<unsigned>(std::countl_zero(used));
        }
        return g_cNoRun;
    }

    std::array<uint64_t, (g_cRunsPerRegion + g_cWordBits - 1) / g_cWordBits> m_words = {};
};

struct SHeapRecord;

/// What the heap knows of one of its regions. Kept apart from the region, so that a block may fill all its runs.
struct SRegion
{
    std::byte* start = nullptr;
    /// The record whose thread carves the region. It doesn't change while the region is the heap's. Null for a block
    /// larger than a region, which no thread carves.
    SHeapRecord* owner = nullptr;
    /// For a block larger than a region: the bytes of its mapping, which starts at `start`. Only its first region is in
    /// the map, since the block is only ever freed from its start.
    size_t largeBlockBytes = 0;
    /// The owner's next region, or the next unused record.
    SRegion* next = nullptr;
    CRunMask usedRuns;
    /// How many runs are not in use, so that a search passes over a region without room at once.
    unsigned freeRuns = g_cRunsPerRegion;
    /// For the first run of each block: how many runs the block has.
    uint8_t blockRuns[g_cRunsPerRegion] = {};
    /// Advised to lie on ordinary pages, as a record's first region is.
    bool hasOrdinaryPages = false;
};

/// Gives a region back that the heap has let go of, or never entered.
void GiveBackRegion(void* start, bool hasOrdinaryPages)
{
    if (hasOrdinaryPages)
        GiveBackOrdinaryRegion(start);
    else
        GiveBackLargeRegion(start);
}

// The records of regions, and the map from an address to the record of the region that holds it. Both change under
// the map lock only; the map is read without it. That is safe because a block being freed keeps its region in the map,
// and the address of a block that isn't the heap's never lies in a region of the map.

/// Room for this many regions at once (a few gigabytes); beyond them blocks come from the general heap.
constexpr size_t g_cMostRegions = 2048;
SRegion g_regions[g_cMostRegions];
constinit size_t g_regionsEverUsed = 0;
constinit SRegion* g_unusedRegions = nullptr;
constinit CSpinLock g_mapLock;

/// The map is a tree of two levels over the region number of an address: a leaf is one system page of entries.
constexpr unsigned g_cAddressBits = sizeof(void*) == 8 ? 48 : 32;
constexpr unsigned g_cRegionShift = std::countr_zero(g_cLargeRegionBytes);
constexpr size_t g_cLeafEntries = g_cSystemPageBytes / sizeof(std::atomic<SRegion*>);
constexpr unsigned g_cLeafShift = std::countr_zero(g_cLeafEntries);
constexpr unsigned g_cRootShift = std::max(g_cAddressBits - g_cRegionShift, g_cLeafShift) - g_cLeafShift;
constexpr size_t g_cRootEntries = size_t{1} << g_cRootShift;

struct SRegionLeaf
{
    std::atomic<SRegion*> regions[g_cLeafEntries];
};
static_assert(sizeof(SRegionLeaf) <= g_cSystemPageBytes);

constinit std::atomic<SRegionLeaf*> g_mapRoot[g_cRootEntries] = {};

/// The region that holds `address`, or null.
SRegion* FindRegion(uintptr_t address)
{
    const uintptr_t number = address >> g_cRegionShift;
    if (number >> (g_cLeafShift + g_cRootShift) != 0)
        return nullptr;
    const SRegionLeaf* leaf = g_mapRoot[number >> g_cLeafShift].load(std::memory_order_acquire);
    return leaf ? leaf->regions[number % g_cLeafEntries].load(std::memory_order_acquire) : nullptr;
}

/// The map's entry for the region at `start`, with its leaf made if need be; null when that can't be had.
std::atomic<SRegion*>* MapEntryFor(uintptr_t start)
{
    const uintptr_t number = start >> g_cRegionShift;
    if (number >> (g_cLeafShift + g_cRootShift) != 0)
        return nullptr;
    std::atomic<SRegionLeaf*>& root = g_mapRoot[number >> g_cLeafShift];
    SRegionLeaf* leaf = root.load(std::memory_order_relaxed);
    if (!leaf)
    {
        // Leaves are never given back: each one maps a wide stretch of the address space.
        void* page = AllocateSystemPage();
        if (!page)
            return nullptr;
        leaf = ::new (page) SRegionLeaf{};
        root.store(leaf, std::memory_order_release);
    }
    return &leaf->regions[number % g_cLeafEntries];
}

/// A record for the fresh region at `start`, entered in the map; null when no record or leaf can be had.
SRegion* EnterRegion(void* start, SHeapRecord* owner, bool hasOrdinaryPages)
{
    const CLockGuard guard(g_mapLock);
    std::atomic<SRegion*>* entry = MapEntryFor(reinterpret_cast<uintptr_t>(start));
    if (!entry || (!g_unusedRegions && g_regionsEverUsed == g_cMostRegions))
        return nullptr;
    SRegion* region = g_unusedRegions ? std::exchange(g_unusedRegions, g_unusedRegions->next) : &g_regions[g_regionsEverUsed++];
    *region = SRegion{};
    region->start = static_cast<std::byte*>(start);
    region->owner = owner;
    region->hasOrdinaryPages = hasOrdinaryPages;
    entry->store(region, std::memory_order_release);
    return region;
}

/// Takes the region out of the map; its record is free for another.
void RemoveRegion(SRegion& region)
{
    const CLockGuard guard(g_mapLock);
    MapEntryFor(reinterpret_cast<uintptr_t>(region.start))->store(nullptr, std::memory_order_release);
    region.next = std::exchange(g_unusedRegions, &region);
}

// Small blocks are cells of a few sizes, each run holding cells of one size after a header. Cells never start at a run's
// first byte, which tells them from blocks of runs.

/// Cells grow in steps of this many bytes, which also aligns them, up to g_cLastEvenStepCell; then by a quarter of each
/// doubling. The step is fixed, whatever the alignment of the platform, so that the classes keep apart.
constexpr size_t g_cCellStep = 16;
constexpr size_t g_cLastEvenStepCell = 256;
constexpr unsigned g_cStepsPerDoubling = 4;
static_assert(g_cCellStep % alignof(std::max_align_t) == 0);

constexpr size_t g_cEvenStepClasses = g_cLastEvenStepCell / g_cCellStep;
constexpr unsigned g_cEvenStepPower = std::countr_zero(g_cLastEvenStepCell);
constexpr unsigned g_cStepPowerBelowDoubling = std::countr_zero(g_cStepsPerDoubling);

/// For more than g_cLastEvenStepCell bytes: the exponent of the power of two below them.
unsigned PowerBelow(size_t bytes)
{
    return static_cast<unsigned>(std::bit_width(bytes - 1)) - 1;
}

/// The cell size that serves `bytes`.
size_t CellBytesFor(size_t bytes)
{
    if (bytes <= g_cLastEvenStepCell)
        return bytes <= g_cCellStep ? g_cCellStep : RoundUp(bytes, g_cCellStep);
    return RoundUp(bytes, size_t{1} << (PowerBelow(bytes) - g_cStepPowerBelowDoubling));
}

size_t CellClassOf(size_t cellBytes)
{
    if (cellBytes <= g_cLastEvenStepCell)
        return cellBytes / g_cCellStep - 1;
    const unsigned power = PowerBelow(cellBytes);
    const size_t step = size_t{1} << (power - g_cStepPowerBelowDoubling);
    return g_cEvenStepClasses + (power - g_cEvenStepPower) * g_cStepsPerDoubling + (cellBytes - (size_t{1} << power)) / step - 1;
}

constexpr size_t g_cCellClasses =
    g_cEvenStepClasses + (std::countr_zero(g_cLargestHeapCell) - g_cEvenStepPower) * g_cStepsPerDoubling;
static_assert(std::has_single_bit(g_cLargestHeapCell));

class CHeapCellRun;

/// What one thread carves from, guarded by the record's lock: its regions, and for each cell size the runs that have a
/// free cell.
///
/// A thread's record can't live in its thread-local storage: a block can be freed by another thread after its taker has
/// ended, and the library gets no notice of that end. So the records are static, and a thread keeps only its choice
/// among them. The lock is uncontended unless blocks cross threads or threads outnumber the records.
struct alignas(64) SHeapRecord
{
    CSpinLock lock;
    /// In the order they were taken, so that carving fills the older regions first.
    SRegion* regions = nullptr;
    /// Regions with no run in use that the record keeps for its next blocks.
    unsigned emptyRegions = 0;
    /// Blocks handed out and not yet freed.
    size_t liveBlocks = 0;
    /// The living threads that carve from the record.
    unsigned threads = 0;
    /// The run first in each list is the one that cells are taken from.
    CHeapCellRun* runsWithRoom[g_cCellClasses] = {};
};

/// While its thread lives, or while it holds blocks, a record keeps one empty region, so that a block that comes and goes
/// at a region's edge, or a thread's next compile, doesn't take a region each time; any others go back.
constexpr unsigned g_cEmptyRegionsPerRecord = 1;

constexpr uint32_t g_cHeapRecords = 64;
constinit SHeapRecord g_records[g_cHeapRecords];
constinit std::atomic<uint32_t> g_threadsSeen = 0;

bool KeepsEmptyRegion(const SHeapRecord& record)
{
    return (record.liveBlocks != 0 || record.threads != 0) && record.emptyRegions < g_cEmptyRegionsPerRecord;
}

/// A thread's hold on its record, for the thread's life. At the thread's end the record keeps nothing once it holds no
/// block, and the empty regions kept for the thread's sake go back.
class CThreadClaim
{
public:
    explicit CThreadClaim(SHeapRecord& record) : m_record(record)
    {
        {
            const CLockGuard guard(record.lock);
            ++record.threads;
        }
        CountThreadUsingRegions(+1);
    }
    CThreadClaim(const CThreadClaim&) = delete;
    CThreadClaim& operator=(const CThreadClaim&) = delete;
    ~CThreadClaim();

private:
    SHeapRecord& m_record;
};

SHeapRecord& RecordOfThisThread()
{
    static thread_local SHeapRecord* record = nullptr;
    if (!record)
    {
        SHeapRecord& chosen = g_records[g_threadsSeen.fetch_add(1, std::memory_order_relaxed) % g_cHeapRecords];
        static thread_local const CThreadClaim claim(chosen);
        record = &chosen;
    }
    return *record;
}

/// `count` free runs of one of the record's regions, marked as one block; null when none has room.
void* CarveRuns(SHeapRecord& record, unsigned count)
{
    for (SRegion* region = record.regions; region; region = region->next)
    {
        if (region->freeRuns < count)
            continue;
        const unsigned first = region->usedRuns.FindFree(count);
        if (first == g_cRunsPerRegion)
            continue;
        if (region->freeRuns == g_cRunsPerRegion)
            --record.emptyRegions;
        region->freeRuns -= count;
        region->usedRuns.Mark(first, count, true);
        region->blockRuns[first] = static_cast<uint8_t>(count);
        return region->start + first * g_cRunBytes;
    }
    return nullptr;
}

/// The regions that frees leave empty, out of the map already, to be given back once the record's lock is let go. They
/// are chained through their own first bytes.
class CEmptiedRegions
{
public:
    void Add(std::byte* region, bool hasOrdinaryPages) { m_first = ::new (region) SEmptied{m_first, hasOrdinaryPages}; }
    void GiveBack()
    {
        while (m_first)
        {
            const bool hasOrdinaryPages = m_first->hasOrdinaryPages;
            GiveBackRegion(std::exchange(m_first, m_first->next), hasOrdinaryPages);
        }
    }

private:
    struct SEmptied
    {
        SEmptied* next;
        bool hasOrdinaryPages;
    };

    SEmptied* m_first = nullptr;
};

/// Takes the region from the record and out of the map.
void LetGoOfRegion(SHeapRecord& record, SRegion& region, CEmptiedRegions& emptied)
{
    SRegion** link = &record.regions;
    while (*link != &region)
        link = &(*link)->next;
    *link = region.next;
    std::byte* start = region.start;
    const bool hasOrdinaryPages = region.hasOrdinaryPages;
    RemoveRegion(region);
    emptied.Add(start, hasOrdinaryPages);
}

/// Frees the block of runs at `block`. A region that is left empty goes to `emptied`, unless the record keeps it.
void FreeRuns(SHeapRecord& record, SRegion& region, void* block, CEmptiedRegions& emptied)
{
    const auto first = static_cast<unsigned>((static_cast<std::byte*>(block) - region.start) / g_cRunBytes);
    const unsigned count = std::exchange(region.blockRuns[first], uint8_t{0});
    region.usedRuns.Mark(first, count, false);
    region.freeRuns += count;
    if (region.freeRuns != g_cRunsPerRegion)
        return;
    if (KeepsEmptyRegion(record))
        ++record.emptyRegions;
    else
        LetGoOfRegion(record, region, emptied);
}

/// The header of a run of cells; guarded by the lock of its owner.
class alignas(g_cCellStep) CHeapCellRun
{
public:
    CHeapCellRun(SRegion& region, size_t cellBytes)
        : m_region(region), m_cellClass(static_cast<uint32_t>(CellClassOf(cellBytes))),
          m_cellBytes(static_cast<uint32_t>(cellBytes)),
          m_cellCount(static_cast<uint32_t>((g_cRunBytes - sizeof(*this)) / cellBytes))
    {
    }

    static CHeapCellRun& Of(void* cell)
    {
        return *reinterpret_cast<CHeapCellRun*>(reinterpret_cast<uintptr_t>(cell) & ~(g_cRunBytes - 1));
    }

    SRegion& Region() const { return m_region; }
    bool IsExhausted() const { return m_usedCount == m_cellCount; }
    bool IsUnused() const { return m_usedCount == 0; }

    /// The cell given back last, or else a fresh one.
    void* Take()
    {
        void* cell =
            m_freed ? static_cast<void*>(std::exchange(m_freed, m_freed->next)) : Cells() + size_t{m_carvedCount++} * m_cellBytes;
        ++m_usedCount;
        return cell;
    }

    void GiveBack(void* cell)
    {
        m_freed = ::new (cell) SFreedCell{m_freed};
        --m_usedCount;
    }

    /// Puts the run first among the runs of its size with room.
    void JoinRunsWithRoom(SHeapRecord& record)
    {
        CHeapCellRun*& first = record.runsWithRoom[m_cellClass];
        m_previous = nullptr;
        m_next = std::exchange(first, this);
        if (m_next)
            m_next->m_previous = this;
    }

    void LeaveRunsWithRoom(SHeapRecord& record)
    {
        (m_previous ? m_previous->m_next : record.runsWithRoom[m_cellClass]) = m_next;
        if (m_next)
            m_next->m_previous = m_previous;
        m_previous = m_next = nullptr;
    }

    /// Whether no other run of its size has room: then the record keeps it, even unused.
    bool IsOnlyRunWithRoom(const SHeapRecord& record) const { return record.runsWithRoom[m_cellClass] == this && !m_next; }

private:
    struct SFreedCell
    {
        SFreedCell* next;
    };

    std::byte* Cells() { return reinterpret_cast<std::byte*>(this + 1); }

    SRegion& m_region;
    CHeapCellRun* m_previous = nullptr;
    CHeapCellRun* m_next = nullptr;
    SFreedCell* m_freed = nullptr;
    uint32_t m_cellClass;
    uint32_t m_cellBytes;
    uint32_t m_cellCount;
    uint32_t m_carvedCount = 0;
    uint32_t m_usedCount = 0;
};

/// A cell of the record's; null when its regions have no run to spare.
void* TakeCell(SHeapRecord& record, size_t bytes)
{
    const size_t cellBytes = CellBytesFor(bytes);
    CHeapCellRun* run = record.runsWithRoom[CellClassOf(cellBytes)];
    if (!run)
    {
        auto* place = static_cast<std::byte*>(CarveRuns(record, 1));
        if (!place)
            return nullptr;
        SRegion* region = FindRegion(reinterpret_cast<uintptr_t>(place));
        run = ::new (place) CHeapCellRun(*region, cellBytes);
        run->JoinRunsWithRoom(record);
    }
    void* cell = run->Take();
    // An exhausted run rejoins the list when a cell of it comes back.
    if (run->IsExhausted())
        run->LeaveRunsWithRoom(record);
    return cell;
}

/// Frees a cell; a region that this leaves empty goes to `emptied`, as in FreeRuns.
void FreeCell(SHeapRecord& record, void* cell, CEmptiedRegions& emptied)
{
    CHeapCellRun& run = CHeapCellRun::Of(cell);
    if (run.IsExhausted())
        run.JoinRunsWithRoom(record);
    run.GiveBack(cell);
    if (!run.IsUnused() || run.IsOnlyRunWithRoom(record))
        return;
    run.LeaveRunsWithRoom(record);
    FreeRuns(record, run.Region(), &run, emptied);
}

/// Once the record holds no block, frees the unused runs that it keeps for cells and lets go of its regions: all of them
/// once no thread carves from it (one that has ended keeps nothing), else all but one empty region for the thread's next
/// blocks.
void LetGoOfIdleRoom(SHeapRecord& record, CEmptiedRegions& emptied)
{
    for (CHeapCellRun* run : record.runsWithRoom)
    {
        if (!run)
            continue;
        run->LeaveRunsWithRoom(record);
        FreeRuns(record, run->Region(), run, emptied);
    }
    // Each region is empty now, and FreeRuns has let go of all those that the record doesn't keep but one.
    while (record.regions && (record.regions->next || record.threads == 0))
        LetGoOfRegion(record, *record.regions, emptied);
    record.emptyRegions = record.regions ? 1 : 0;
}

CThreadClaim::~CThreadClaim()
{
    CEmptiedRegions emptied;
    {
        const CLockGuard guard(m_record.lock);
        --m_record.threads;
        if (m_record.liveBlocks == 0)
            LetGoOfIdleRoom(m_record, emptied);
    }
    emptied.GiveBack();
    CountThreadUsingRegions(-1);
    TrimKeptLargeRegions();
}

// A block larger than a region would lie on ordinary pages in the general heap; a large compile's biggest tables are such
// blocks. So each has a mapping of its own, of whole regions advised to lie on large pages, which is kept for the next
// such block when freed, as long as the system doesn't need its pages.

/// A block of more than a region; null when no mapping or record can be had.
void* AllocateLargeBlock(size_t bytes)
{
    // Rounded up to whole regions, a size this near the top would wrap round to a mapping of nothing.
    if (bytes > SIZE_MAX - (g_cLargeRegionBytes - 1))
        return nullptr;
    size_t mappedBytes = 0;
    void* start = TakeLargeMapping(RoundUp(bytes, g_cLargeRegionBytes), mappedBytes);
    if (!start)
        return nullptr;
    if (SRegion* region = EnterRegion(start, nullptr, false))
    {
        region->largeBlockBytes = mappedBytes;
        return start;
    }
    GiveBackLargeMapping(start, mappedBytes);
    return nullptr;
}

void FreeLargeBlock(SRegion& region)
{
    std::byte* start = region.start;
    const size_t mappedBytes = region.largeBlockBytes;
    RemoveRegion(region);
    GiveBackLargeMapping(start, mappedBytes);
}

constinit std::atomic<REGION_HEAP_CHOICE> g_regionHeapChoice = REGION_HEAP_CHOICE::UNDECIDED;

} // namespace

bool IsRegionHeapOn()
{
    if constexpr (!g_cHasRegionHeap)
        return false;
    REGION_HEAP_CHOICE choice = g_regionHeapChoice.load(std::memory_order_relaxed);
    if (choice == REGION_HEAP_CHOICE::UNDECIDED) [[unlikely]]
    {
        // On ordinary pages, carving blocks from regions makes a large compile slower than the general heap does.
        const REGION_HEAP_CHOICE made = AreLargePagesGranted() ? REGION_HEAP_CHOICE::ON : REGION_HEAP_CHOICE::OFF;
        choice = g_regionHeapChoice.compare_exchange_strong(choice, made, std::memory_order_relaxed) ? made : choice;
    }
    return choice == REGION_HEAP_CHOICE::ON;
}

CRegionHeapChoice::CRegionHeapChoice(bool isOn)
    : m_previous(g_regionHeapChoice.exchange(isOn ? REGION_HEAP_CHOICE::ON : REGION_HEAP_CHOICE::OFF))
{
}

CRegionHeapChoice::~CRegionHeapChoice()
{
    g_regionHeapChoice = m_previous;
}

void* AllocateRegionBlock(size_t bytes)
{
    if (!IsRegionHeapOn())
        return nullptr;
    if (bytes > g_cLargestRegionBlock)
        return AllocateLargeBlock(bytes);
    const bool isCell = bytes <= g_cLargestHeapCell;
    if (!isCell && bytes < g_cSmallestRegionBlock)
        return nullptr;

    SHeapRecord& record = RecordOfThisThread();
    for (;;)
    {
        bool isFirstRegion = false;
        {
            const CLockGuard guard(record.lock);
            void* block =
                isCell ? TakeCell(record, bytes) : CarveRuns(record, static_cast<unsigned>(DivideRoundingUp(bytes, g_cRunBytes)));
            if (block)
            {
                ++record.liveBlocks;
                return block;
            }
            isFirstRegion = !record.regions;
        }
        // The region is had without the lock, since that may ask the system; another thread that shares the record may
        // take its room meanwhile, and then the search begins again. The first lies on ordinary pages, so that a thread
        // that holds only a few small blocks keeps only the pages that they lie on.
        void* start = isFirstRegion ? TakeRegionForOrdinaryPages() : TakeLargeRegion();
        if (!start)
            return nullptr;
        UnpoisonMemory(start, g_cLargeRegionBytes);
        {
            const CLockGuard guard(record.lock);
            if (SRegion* region = EnterRegion(start, &record, isFirstRegion))
            {
                SRegion** last = &record.regions;
                while (*last)
                    last = &(*last)->next;
                *last = region;
                ++record.emptyRegions;
                continue;
            }
        }
        GiveBackRegion(start, isFirstRegion);
        return nullptr;
    }
}

bool FreeRegionBlock(void* block)
{
    if constexpr (!g_cHasRegionHeap)
        return false;
    const auto address = reinterpret_cast<uintptr_t>(block);
    SRegion* region = FindRegion(address);
    if (!region)
        return false;
    if (!region->owner)
    {
        FreeLargeBlock(*region);
        return true;
    }

    SHeapRecord& record = *region->owner;
    CEmptiedRegions emptied;
    {
        const CLockGuard guard(record.lock);
        const bool isLast = --record.liveBlocks == 0;
        if (address % g_cRunBytes == 0)
            FreeRuns(record, *region, block, emptied);
        else
            FreeCell(record, block, emptied);
        if (isLast)
            LetGoOfIdleRoom(record, emptied);
    }
    emptied.GiveBack();
    return true;
}

// A record's lock is taken before the map's.
void HoldRegionHeapLocks()
{
    for (SHeapRecord& record : g_records)
        record.lock.Enter();
    g_mapLock.Enter();
}

void ReleaseRegionHeapLocks()
{
    g_mapLock.Leave();
    for (SHeapRecord& record : g_records)
        record.lock.Leave();
}

} // namespace TARN
