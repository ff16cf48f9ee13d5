#include "support/memory.h"

#include "platform/platform.h"
#include "support/allocation_cap.h"
#include "support/pools/large_regions.h"
#include "support/pools/page_allocator.h"
#include "support/pools/region_heap.h"
#include "support/pools/thread_cells.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace TARN
{
namespace
{

constinit std::atomic<size_t> g_largestPermittedBlock = SIZE_MAX;
constinit std::atomic<bool> g_wasCapExceeded = false;

// A child forked while another thread of its parent held a lock of the pools would wait on it at its next block. So the
// forking thread takes them all first, in an order that no path of the pools takes two of them against (a thread's cells
// before the page blocks, a heap record before the region map), and both processes let go of them after.
void HoldPoolLocks()
{
    HoldThreadCellLocks();
    CPageAllocator::HoldLock();
    HoldRegionHeapLocks();
    HoldKeptRegionsLock();
}

void ReleasePoolLocks()
{
    ReleaseKeptRegionsLock();
    ReleaseRegionHeapLocks();
    CPageAllocator::ReleaseLock();
    ReleaseThreadCellLocks();
}

/// Made as the library is loaded, before any thread of it can hold a lock.
[[maybe_unused]] const bool g_arePoolLocksHeldAcrossFork = RunAroundFork(HoldPoolLocks, ReleasePoolLocks);

} // namespace

CAllocationCap::CAllocationCap(size_t largestBlock)
{
    g_wasCapExceeded = false;
    g_largestPermittedBlock = largestBlock;
}

CAllocationCap::~CAllocationCap()
{
    g_largestPermittedBlock = SIZE_MAX;
}

bool CAllocationCap::WasExceeded() const
{
    return g_wasCapExceeded;
}

bool CAllocationCap::Permits(size_t bytes)
{
    if (bytes <= g_largestPermittedBlock.load(std::memory_order_relaxed))
        return true;
    g_wasCapExceeded = true;
    return false;
}

void* AllocateMemory(size_t bytes)
{
    if (bytes > PTRDIFF_MAX || !CAllocationCap::Permits(bytes) || !CAllocationHook::Permits())
        return nullptr;
    void* block = AllocateRegionBlock(bytes);
    if (!block)
        block = std::malloc(bytes ? bytes : 1);
    if (block)
        CAllocationHook::Report(+1);
    return block;
}

void FreeMemory(void* block)
{
    if (!block)
        return;
    CAllocationHook::Report(-1);
    if (!FreeRegionBlock(block))
        std::free(block);
}

void* AllocateElements(size_t count, size_t elementBytes)
{
    if (elementBytes != 0 && count > SIZE_MAX / elementBytes)
        return nullptr;
    return AllocateMemory(count * elementBytes);
}

// The address of the underlying heap block is kept just before the aligned one.
void* AllocateAligned(size_t bytes, size_t alignment)
{
    if (alignment == 0)
        alignment = alignof(std::max_align_t);
    const size_t overhead = alignment + sizeof(void*);
    if (overhead < alignment || bytes > SIZE_MAX - overhead)
        return nullptr;
    auto* raw = static_cast<std::byte*>(AllocateMemory(bytes + overhead));
    if (!raw)
        return nullptr;

    std::byte* block = raw + sizeof(raw);
    block += (alignment - reinterpret_cast<uintptr_t>(block) % alignment) % alignment;
    std::memcpy(block - sizeof(raw), &raw, sizeof(raw));
    return std::memset(block, 0, bytes);
}

void FreeAligned(const void* block)
{
    if (!block)
        return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<const std::byte*>(block) - sizeof(raw), sizeof(raw));
    FreeMemory(raw);
}

bool CopyMemoryChecked(void* destination, size_t capacity, const void* source, size_t count)
{
    if (count == 0)
        return true;
    if (!destination || !source || count > capacity)
        return false;
    std::memcpy(destination, source, count);
    return true;
}

} // namespace TARN
