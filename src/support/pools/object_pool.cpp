#include "support/pools/object_pool.h"

#include "support/pools/large_regions.h"
#include "support/pools/sanitizer.h"

#include <array>
#include <cassert>

namespace TARN
{
namespace
{

// Beside the general steps, the sizes of the most common instruction kinds, so that the many instructions of a long program
// take no more bytes than they need.
constexpr std::array<uint16_t, 28> g_cClassSizes = {16,  24,  36,  48,  60,  68,  76,  84,  88,  100, 104, 112, 120, 124,
                                                    128, 136, 144, 150, 176, 184, 190, 240, 272, 300, 328, 380, 420, 1024};
static_assert(g_cClassSizes.back() == CObjectPool::LARGEST_CELL);

/// For each object size, the first class that holds it.
constexpr auto g_cClassOfSize = [] {
    std::array<uint8_t, CObjectPool::LARGEST_CELL + 1> classOf{};
    uint8_t sizeClass = 0;
    for (size_t size = 0; size < classOf.size(); ++size)
    {
        if (size > g_cClassSizes[sizeClass])
            ++sizeClass;
        classOf[size] = sizeClass;
    }
    return classOf;
}();

constexpr size_t g_cCellsPerChunk = 128;
constexpr uint16_t g_cLiveMark = 0xABCD;
constexpr uint16_t g_cLargeBlockSize = 0xFFFF;

/// Precedes every block that is handed out.
struct alignas(CObjectPool::ALIGNMENT) SCellHeader
{
    uint16_t size;
    uint16_t mark = g_cLiveMark;
};

/// Takes the header's place while a cell is free.
struct SFreeCell
{
    SFreeCell* next;
};

} // namespace

/// The start of every region, before its first chunk.
struct alignas(CObjectPool::ALIGNMENT) CObjectPool::SRegion
{
    SRegion* older;
};

struct CObjectPool::SPoolSizeClass
{
    size_t cellBytes;
    SFreeCell* freeCells = nullptr;
    /// The never-used cells of the newest chunk.
    std::byte* fresh = nullptr;
    std::byte* freshEnd = nullptr;

    void* Allocate(CObjectPool& pool, uint16_t size)
    {
        if (!freeCells && fresh == freshEnd && !OpenChunk(pool))
            return nullptr;

        void* cell = freeCells ? static_cast<void*>(freeCells) : fresh;
        UnpoisonMemory(cell, sizeof(SCellHeader) + size);
        if (freeCells)
            freeCells = freeCells->next;
        else
            fresh += cellBytes;
        return ::new (cell) SCellHeader{size} + 1;
    }

    void Free(void* cell)
    {
        freeCells = ::new (cell) SFreeCell{freeCells};
        PoisonMemory(cell, cellBytes);
    }

    bool OpenChunk(CObjectPool& pool)
    {
        const size_t areaBytes = g_cCellsPerChunk * cellBytes;
        void* memory = pool.CarveChunk(areaBytes);
        if (!memory)
            return false;
        fresh = static_cast<std::byte*>(memory);
        freshEnd = fresh + areaBytes;
        return true;
    }
};

/// Precedes the header of a block too large for any class. These are listed so that they too die with the pool.
struct alignas(CObjectPool::ALIGNMENT) CObjectPool::SLargeBlock
{
    SLargeBlock* next;
    SLargeBlock* previous;
};

bool CObjectPool::Initialize()
{
    if (m_classes)
        return true;
    m_classes = static_cast<SPoolSizeClass*>(AllocateElements(g_cClassSizes.size(), sizeof(SPoolSizeClass)));
    if (!m_classes)
        return false;
    for (size_t index = 0; index < g_cClassSizes.size(); ++index)
        ::new (m_classes + index) SPoolSizeClass{RoundUp(sizeof(SCellHeader) + g_cClassSizes[index], ALIGNMENT)};
    return true;
}

void CObjectPool::Destroy()
{
    if (!m_classes)
        return;
    while (m_largeBlocks)
        FreeLarge(*m_largeBlocks);
    for (; m_chunkCount != 0; --m_chunkCount)
        CAllocationHook::Report(-1);
    while (m_regions)
    {
        SRegion* region = std::exchange(m_regions, m_regions->older);
        GiveBackLargeRegion(region);
    }
    m_uncarved = m_uncarvedEnd = nullptr;
    m_hasHeldOwners = m_isTearingDown = false;
    FreeMemory(std::exchange(m_classes, nullptr));
}

void* CObjectPool::Allocate(size_t bytes)
{
    if (!m_classes)
        return nullptr;
    if (bytes > LARGEST_CELL)
        return AllocateLarge(bytes);
    if (!CAllocationHook::Permits())
        return nullptr;
    return m_classes[g_cClassOfSize[bytes]].Allocate(*this, static_cast<uint16_t>(bytes));
}

void CObjectPool::Free(void* block)
{
    if (!block || !m_classes)
        return;
    SCellHeader* header = static_cast<SCellHeader*>(block) - 1;
    assert(header->mark == g_cLiveMark);
    if (header->size > LARGEST_CELL)
        FreeLarge(reinterpret_cast<SLargeBlock*>(header)[-1]);
    else
        m_classes[g_cClassOfSize[header->size]].Free(header);
}

// A chunk is asked of the allocation hook like a heap block, and counted like one, so that a test can refuse each in
// turn. The part of a region too small for the chunk asked for stays unused.
void* CObjectPool::CarveChunk(size_t bytes)
{
    static_assert(sizeof(SRegion) + g_cCellsPerChunk * (sizeof(SCellHeader) + LARGEST_CELL) <= g_cLargeRegionBytes);
    if (!CAllocationHook::Permits())
        return nullptr;
    if (static_cast<size_t>(m_uncarvedEnd - m_uncarved) < bytes)
    {
        void* memory = TakeLargeRegion();
        if (!memory)
            return nullptr;
        UnpoisonMemory(memory, sizeof(SRegion));
        m_regions = ::new (memory) SRegion{m_regions};
        m_uncarved = reinterpret_cast<std::byte*>(m_regions + 1);
        m_uncarvedEnd = static_cast<std::byte*>(memory) + g_cLargeRegionBytes;
    }
    ++m_chunkCount;
    CAllocationHook::Report(+1);
    return std::exchange(m_uncarved, m_uncarved + bytes);
}

void* CObjectPool::AllocateLarge(size_t bytes)
{
    constexpr size_t OVERHEAD = sizeof(SLargeBlock) + sizeof(SCellHeader);
    void* memory = bytes <= SIZE_MAX - OVERHEAD ? AllocateMemory(OVERHEAD + bytes) : nullptr;
    if (!memory)
        return nullptr;

    auto* block = ::new (memory) SLargeBlock{m_largeBlocks, nullptr};
    if (block->next)
        block->next->previous = block;
    m_largeBlocks = block;
    return ::new (static_cast<void*>(block + 1)) SCellHeader{g_cLargeBlockSize} + 1;
}

void CObjectPool::FreeLarge(SLargeBlock& block)
{
    (block.previous ? block.previous->next : m_largeBlocks) = block.next;
    if (block.next)
        block.next->previous = block.previous;
    FreeMemory(&block);
}

uint32_t CPooledObject::Release() const
{
    if (--m_referenceCount != 0)
        return m_referenceCount;

    CObjectPool& pool = *m_pool;
    void* cell = const_cast<void*>(dynamic_cast<const void*>(this));
    this->~CPooledObject();
    pool.Free(cell);
    return 0;
}

} // namespace TARN
