#include "support/pools/region_heap.h"

#include "support/pools/large_regions.h"
#include "support/pools/sanitizer.h"
#include "support/pools/spin_lock.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

namespace TARN
{
namespace
{

constexpr size_t g_cRunBytes = g_cSmallestRegionBlock;
constexpr unsigned g_cRunsPerRegion = g_cLargeRegionBytes / g_cRunBytes;
static_assert(g_cRunsPerRegion == 32, "a region's runs are tracked in one 32-bit mask");

/// Room for this many regions at once (a few gigabytes); beyond them blocks come from the general heap.
constexpr size_t g_cRegionSlots = 4096;
constexpr uintptr_t g_cEmptySlot = 0;
constexpr uintptr_t g_cVacatedSlot = 1;

/// What the heap knows of one of its regions. Kept apart from the region, so that a block may fill whole runs.
struct SRegion
{
    uint32_t usedRuns = 0;
    /// For the first run of each block: how many runs the block has.
    uint8_t blockRuns[g_cRunsPerRegion] = {};
};

// A slot's address is written under the lock and read without it: a block being freed keeps its region's slot in
// place, and an address that isn't a live region's is never found.
constinit std::atomic<uintptr_t> g_slotAddresses[g_cRegionSlots] = {};
SRegion g_regions[g_cRegionSlots];
constinit CSpinLock g_lock;
/// The slots that hold a live region, in no order, so that a search for room passes over these alone.
constinit uint16_t g_liveSlots[g_cRegionSlots] = {};
constinit size_t g_regionCount = 0;

size_t FirstSlot(uintptr_t region)
{
    return static_cast<size_t>(((region / g_cLargeRegionBytes) * 0x9E3779B97F4A7C15ULL) >> 52) % g_cRegionSlots;
}

size_t FindSlot(uintptr_t region)
{
    for (size_t probe = 0, slot = FirstSlot(region); probe < g_cRegionSlots; ++probe, slot = (slot + 1) % g_cRegionSlots)
    {
        const uintptr_t address = g_slotAddresses[slot].load(std::memory_order_acquire);
        if (address == region)
            return slot;
        if (address == g_cEmptySlot)
            break;
    }
    return g_cRegionSlots;
}

/// A mask of `count` runs from run 0.
uint32_t RunMask(unsigned count)
{
    return count >= 32 ? UINT32_MAX : (uint32_t{1} << count) - 1;
}

/// The first run at which `count` free runs follow one another, or g_cRunsPerRegion.
unsigned FindFreeRuns(uint32_t usedRuns, unsigned count)
{
    const uint32_t mask = RunMask(count);
    for (unsigned first = 0; first + count <= g_cRunsPerRegion; ++first)
    {
        if ((usedRuns & (mask << first)) == 0)
            return first;
        // Skip past the used run that is in the way.
        const uint32_t inTheWay = usedRuns & (mask << first);
        first = static_cast<unsigned>(31 - std::countl_zero(inTheWay));
    }
    return g_cRunsPerRegion;
}

void* TakeRuns(size_t slot, unsigned first, unsigned count)
{
    SRegion& region = g_regions[slot];
    region.usedRuns |= RunMask(count) << first;
    region.blockRuns[first] = static_cast<uint8_t>(count);
    auto* block = reinterpret_cast<std::byte*>(g_slotAddresses[slot].load(std::memory_order_relaxed)) + first * g_cRunBytes;
    return block;
}

/// Enters a fresh region in a free slot, under the lock; g_cRegionSlots when every slot is taken.
size_t EnterRegion(uintptr_t region)
{
    if (g_regionCount == g_cRegionSlots)
        return g_cRegionSlots;
    size_t slot = FirstSlot(region);
    while (g_slotAddresses[slot].load(std::memory_order_relaxed) > g_cVacatedSlot)
        slot = (slot + 1) % g_cRegionSlots;
    g_regions[slot] = SRegion{};
    g_slotAddresses[slot].store(region, std::memory_order_release);
    g_liveSlots[g_regionCount++] = static_cast<uint16_t>(slot);
    return slot;
}

/// The runs of `bytes`, or null when no region can be had.
void* AllocateRuns(size_t bytes)
{
    const auto count = static_cast<unsigned>((bytes + g_cRunBytes - 1) / g_cRunBytes);
    void* block = nullptr;
    {
        const CLockGuard guard(g_lock);
        // The fullest fitting region would pack better; the first is enough while regions are few.
        for (size_t live = 0; live < g_regionCount && !block; ++live)
        {
            const size_t slot = g_liveSlots[live];
            const unsigned first = FindFreeRuns(g_regions[slot].usedRuns, count);
            if (first < g_cRunsPerRegion)
                block = TakeRuns(slot, first, count);
        }
    }
    if (!block)
    {
        void* region = TakeLargeRegion();
        if (!region)
            return nullptr;
        const CLockGuard guard(g_lock);
        const size_t slot = EnterRegion(reinterpret_cast<uintptr_t>(region));
        if (slot == g_cRegionSlots)
        {
            GiveBackLargeRegion(region);
            return nullptr;
        }
        block = TakeRuns(slot, 0, count);
    }
    UnpoisonMemory(block, bytes);
    return block;
}

/// Frees the block of runs at `block`, whose region lies in `slot`.
void FreeRuns(void* block, size_t slot)
{
    const auto address = reinterpret_cast<uintptr_t>(block);
    const uintptr_t regionAddress = address & ~(g_cLargeRegionBytes - 1);
    const auto first = static_cast<unsigned>((address - regionAddress) / g_cRunBytes);
    bool isEmpty = false;
    {
        const CLockGuard guard(g_lock);
        SRegion& region = g_regions[slot];
        const unsigned count = region.blockRuns[first];
        PoisonMemory(block, count * g_cRunBytes);
        region.blockRuns[first] = 0;
        region.usedRuns &= ~(RunMask(count) << first);
        if (region.usedRuns == 0)
        {
            isEmpty = true;
            g_slotAddresses[slot].store(g_cVacatedSlot, std::memory_order_release);
            size_t live = 0;
            while (g_liveSlots[live] != slot)
                ++live;
            g_liveSlots[live] = g_liveSlots[--g_regionCount];
        }
    }
    if (isEmpty)
        GiveBackLargeRegion(reinterpret_cast<void*>(regionAddress));
}

// Small blocks are cells of a few sizes, each run holding cells of one size after a header. A thread takes cells from
// runs of its own, as the thread cells do; a cell may come back on any thread.

constexpr size_t g_cCellAlignment = alignof(std::max_align_t);

/// The cell size that serves `bytes`: steps of 16 bytes up to 256, then four steps in each doubling.
size_t CellBytesFor(size_t bytes)
{
    if (bytes <= 256)
        return bytes <= g_cCellAlignment ? g_cCellAlignment : (bytes + g_cCellAlignment - 1) & ~(g_cCellAlignment - 1);
    const unsigned power = static_cast<unsigned>(std::bit_width(bytes - 1)) - 1;
    const size_t step = size_t{1} << (power - 2);
    return (bytes + step - 1) & ~(step - 1);
}

size_t CellClassOf(size_t cellBytes)
{
    if (cellBytes <= 256)
        return cellBytes / g_cCellAlignment - 1;
    const unsigned power = static_cast<unsigned>(std::bit_width(cellBytes - 1)) - 1;
    const size_t step = size_t{1} << (power - 2);
    return 16 + (power - 8) * 4 + (cellBytes - (size_t{1} << power)) / step - 1;
}

constexpr size_t g_cCellClasses = 32;
static_assert(g_cLargestHeapCell == 4096, "the classes end at 4 KB");

class CHeapCellRun;

struct alignas(64) SThreadCellRuns
{
    CSpinLock lock;
    CHeapCellRun* current[g_cCellClasses] = {};
};

constexpr uint32_t g_cRunRecords = 64;
constinit SThreadCellRuns g_runRecords[g_cRunRecords];
constinit std::atomic<uint32_t> g_threadsSeen = 0;

SThreadCellRuns& RunsOfThisThread()
{
    static thread_local SThreadCellRuns* runs = nullptr;
    if (!runs)
        runs = &g_runRecords[g_threadsSeen.fetch_add(1, std::memory_order_relaxed) % g_cRunRecords];
    return *runs;
}

/// The header of a run of cells; guarded by the lock of its owner. Cells never start at a run's first byte, which tells
/// them from blocks of runs.
class alignas(g_cCellAlignment) CHeapCellRun
{
public:
    CHeapCellRun(SThreadCellRuns& owner, size_t cellBytes)
        : m_owner(owner), m_cellBytes(static_cast<uint32_t>(cellBytes)),
          m_cellCount(static_cast<uint32_t>((g_cRunBytes - sizeof(*this)) / cellBytes))
    {
    }

    static CHeapCellRun& Of(void* cell)
    {
        return *reinterpret_cast<CHeapCellRun*>(reinterpret_cast<uintptr_t>(cell) & ~(g_cRunBytes - 1));
    }

    SThreadCellRuns& Owner() const { return m_owner; }
    size_t CellBytes() const { return m_cellBytes; }
    bool IsExhausted() const { return m_usedCount == m_cellCount; }
    bool IsUnused() const { return m_usedCount == 0; }

    void* Take()
    {
        void* cell = m_freed ? static_cast<void*>(m_freed) : Cells() + size_t{m_carvedCount++} * m_cellBytes;
        UnpoisonMemory(cell, m_cellBytes);
        if (m_freed)
            m_freed = m_freed->next;
        ++m_usedCount;
        return cell;
    }

    void GiveBack(void* cell)
    {
        m_freed = ::new (cell) SFreedCell{m_freed};
        PoisonMemory(cell, m_cellBytes);
        --m_usedCount;
    }

private:
    struct SFreedCell
    {
        SFreedCell* next;
    };

    std::byte* Cells() { return reinterpret_cast<std::byte*>(this + 1); }

    SThreadCellRuns& m_owner;
    SFreedCell* m_freed = nullptr;
    uint32_t m_cellBytes;
    uint32_t m_cellCount;
    uint32_t m_carvedCount = 0;
    uint32_t m_usedCount = 0;
};

void* AllocateCell(size_t bytes)
{
    const size_t cellBytes = CellBytesFor(bytes);
    SThreadCellRuns& runs = RunsOfThisThread();
    const CLockGuard guard(runs.lock);
    CHeapCellRun*& current = runs.current[CellClassOf(cellBytes)];
    if (!current)
    {
        void* run = AllocateRuns(g_cRunBytes);
        if (!run)
            return nullptr;
        UnpoisonMemory(run, sizeof(CHeapCellRun));
        PoisonMemory(static_cast<std::byte*>(run) + sizeof(CHeapCellRun), g_cRunBytes - sizeof(CHeapCellRun));
        current = ::new (run) CHeapCellRun(runs, cellBytes);
    }
    void* cell = current->Take();
    // An exhausted run is let go; it lives on until its last cell comes back.
    if (current->IsExhausted())
        current = nullptr;
    return cell;
}

void FreeCell(void* cell, size_t slot)
{
    CHeapCellRun& run = CHeapCellRun::Of(cell);
    bool isUnused = false;
    {
        const CLockGuard guard(run.Owner().lock);
        run.GiveBack(cell);
        if (run.IsUnused())
        {
            isUnused = true;
            CHeapCellRun*& current = run.Owner().current[CellClassOf(run.CellBytes())];
            if (current == &run)
                current = nullptr;
        }
    }
    if (isUnused)
        FreeRuns(&run, slot);
}

} // namespace

void* AllocateRegionBlock(size_t bytes)
{
    if (bytes <= g_cLargestHeapCell)
        return AllocateCell(bytes);
    if (bytes >= g_cSmallestRegionBlock && bytes <= g_cLargestRegionBlock)
        return AllocateRuns(bytes);
    return nullptr;
}

bool FreeRegionBlock(void* block)
{
    const auto address = reinterpret_cast<uintptr_t>(block);
    const size_t slot = FindSlot(address & ~(g_cLargeRegionBytes - 1));
    if (slot == g_cRegionSlots)
        return false;
    if (address % g_cRunBytes == 0)
        FreeRuns(block, slot);
    else
        FreeCell(block, slot);
    return true;
}

} // namespace TARN
