#include "support/pools/thread_cells.h"

#include "platform/platform.h"
#include "support/pools/page_allocator.h"
#include "support/pools/sanitizer.h"
#include "support/pools/spin_lock.h"

#include <atomic>

namespace TARN
{
namespace
{

class CCellBlock;

/// The blocks that cells are being taken from, one for each cell size.
///
/// A thread's record can't live in its thread-local storage: a block can be emptied by another thread after its taker
/// has ended, and the library gets no notice of that end. So the records are static, and a thread keeps only its
/// choice among them. The lock is uncontended unless cells cross threads or threads outnumber the records.
struct alignas(64) SThreadCellPools
{
    CSpinLock lock;
    CCellBlock* current[g_cLargestThreadCell / g_cThreadCellAlignment] = {};

    CCellBlock*& CurrentFor(size_t cellBytes) { return current[cellBytes / g_cThreadCellAlignment - 1]; }
};

constexpr uint32_t g_cPoolRecords = 64;
constinit SThreadCellPools g_pools[g_cPoolRecords];
constinit std::atomic<uint32_t> g_threadsSeen = 0;

SThreadCellPools& PoolsOfThisThread()
{
    static thread_local SThreadCellPools* pools = nullptr;
    if (!pools)
        pools = &g_pools[g_threadsSeen.fetch_add(1, std::memory_order_relaxed) % g_cPoolRecords];
    return *pools;
}

/// The header of a block; equal cells follow it. Guarded by the lock of its owner.
class alignas(g_cThreadCellAlignment) CCellBlock
{
public:
    CCellBlock(SThreadCellPools& owner, size_t cellBytes) : m_owner(owner), m_cellBytes(static_cast<uint16_t>(cellBytes))
    {
        const size_t areaBytes = CPageAllocator::UsableBytes(this) - sizeof(*this);
        m_cellCount = static_cast<uint16_t>(areaBytes / cellBytes);
        PoisonMemory(Cells(), areaBytes);
    }

    static CCellBlock& Of(void* cell)
    {
        const size_t offset = reinterpret_cast<uintptr_t>(cell) % CPageAllocator::BLOCK_BYTES;
        return *reinterpret_cast<CCellBlock*>(static_cast<std::byte*>(cell) - offset);
    }

    SThreadCellPools& Owner() const { return m_owner; }
    bool IsExhausted() const { return m_usedCount == m_cellCount; }
    bool IsUnused() const { return m_usedCount == 0; }

    /// The cell given back last, or else a fresh one.
    void* Take()
    {
        // With no freed cell waiting, the cells in use are exactly those handed out so far.
        void* cell = m_freed ? static_cast<void*>(m_freed) : Cells() + m_usedCount * m_cellBytes;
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

    SThreadCellPools& m_owner;
    SFreedCell* m_freed = nullptr;
    uint16_t m_cellBytes;
    uint16_t m_cellCount = 0;
    uint16_t m_usedCount = 0;
};

size_t CellBytesFor(size_t bytes)
{
    return RoundUp(bytes ? bytes : 1, g_cThreadCellAlignment);
}

} // namespace

void* AllocateThreadCell(size_t bytes)
{
    if (bytes > g_cLargestThreadCell)
        return AllocateMemory(bytes);
    if (!CAllocationHook::Permits())
        return nullptr;

    const size_t cellBytes = CellBytesFor(bytes);
    SThreadCellPools& pools = PoolsOfThisThread();
    const CLockGuard guard(pools.lock);
    CCellBlock*& current = pools.CurrentFor(cellBytes);
    if (!current)
    {
        void* block = CPageAllocator::AllocateBlock();
        if (!block)
            return nullptr;
        current = ::new (block) CCellBlock(pools, cellBytes);
    }

    void* cell = current->Take();
    // An exhausted block is let go; it lives on until its last cell comes back.
    if (current->IsExhausted())
        current = nullptr;
    CAllocationHook::Report(+1);
    return cell;
}

void FreeThreadCell(void* cell, size_t bytes)
{
    if (!cell)
        return;
    if (bytes > g_cLargestThreadCell)
    {
        FreeMemory(cell);
        return;
    }

    CAllocationHook::Report(-1);
    CCellBlock& block = CCellBlock::Of(cell);
    const CLockGuard guard(block.Owner().lock);
    block.GiveBack(cell);
    if (!block.IsUnused())
        return;

    // Blocks are not chained, so releasing one also lets go of the current block of that size, whichever it is. That
    // block lives on, like an exhausted one, until its last cell comes back.
    block.Owner().CurrentFor(CellBytesFor(bytes)) = nullptr;
    CPageAllocator::FreeBlock(&block);
}

void HoldThreadCellLocks()
{
    for (SThreadCellPools& pools : g_pools)
        pools.lock.Enter();
}

void ReleaseThreadCellLocks()
{
    for (SThreadCellPools& pools : g_pools)
        pools.lock.Leave();
}

} // namespace TARN
