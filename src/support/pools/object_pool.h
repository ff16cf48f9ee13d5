// The memory of one compile's IR. Requests are sorted into size classes and served from chunks of cells, and all given
// back at once when the pool dies. The chunks are carved, in the order they are asked for, from large regions of the
// pool's own, so that one compile's IR lies together. A pool is used by one thread. Once its owner says that the pool is
// about to die, the holders of its objects may let them go with it unvisited, where none of them ever owned memory
// outside it.
#pragma once

#include "support/ref_counted.h"

namespace TARN
{

class CObjectPool
{
public:
    static constexpr size_t ALIGNMENT = 8;
    /// Larger blocks come from the heap one by one.
    static constexpr size_t LARGEST_CELL = 1024;

    CObjectPool() = default;
    CObjectPool(const CObjectPool&) = delete;
    CObjectPool& operator=(const CObjectPool&) = delete;
    ~CObjectPool() { Destroy(); }

    /// Builds the size classes; until then nothing can be allocated. False when out of memory.
    [[nodiscard]] bool Initialize();
    bool IsInitialized() const { return m_classes != nullptr; }
    /// Frees all memory. Objects still alive in it are not destroyed.
    void Destroy();

    /// Uninitialised bytes, or null.
    [[nodiscard]] void* Allocate(size_t bytes);
    /// Runs no destructor. Null is ignored.
    void Free(void* block);

    /// Marks that the pool's objects set and nothing clears, so that the pool's owner can ask at once whether any object
    /// ever had some property, without a walk over them. What each bit means is the objects' own.
    void AddMarks(uint32_t marks) { m_marks |= marks; }
    bool HasMark(uint32_t mark) const { return (m_marks & mark) != 0; }

    /// Constructs a CPooledObject from `args` (the pool is not added to them). Empty when out of memory.
    template <class T, class... Args>
    [[nodiscard]] CRefPtr<T> Create(Args&&... args)
    {
        static_assert(alignof(T) <= ALIGNMENT);
        void* cell = Allocate(sizeof(T));
        if (!cell)
            return nullptr;
        if constexpr (T::g_cOwnsOutsideMemory)
            m_hasHeldOwners = true;
        return ::new (cell) T(std::forward<Args>(args)...);
    }

    /// Says that the pool dies next, with every object in it: whatever still holds one of them dies before the pool.
    void BeginTeardown() { m_isTearingDown = true; }
    /// Whether the holders of the pool's objects may drop them without releasing them, so that the pool gives their
    /// memory back unvisited: once the teardown has begun, if no object of the pool ever owned memory outside it.
    bool MayDropObjects() const { return m_isTearingDown && !m_hasHeldOwners; }

private:
    struct SPoolSizeClass;
    struct SLargeBlock;
    struct SRegion;

    /// Room for a chunk: the rest of the newest region, or else a new region. Null when out of memory.
    void* CarveChunk(size_t bytes);
    void* AllocateLarge(size_t bytes);
    void FreeLarge(SLargeBlock& block);

    SPoolSizeClass* m_classes = nullptr;
    SLargeBlock* m_largeBlocks = nullptr;
    SRegion* m_regions = nullptr;
    /// The part of the newest region that no chunk has yet.
    std::byte* m_uncarved = nullptr;
    std::byte* m_uncarvedEnd = nullptr;
    size_t m_chunkCount = 0;
    uint32_t m_marks = 0;
    /// Whether an object of a class that owns memory outside the pool was ever made in it.
    bool m_hasHeldOwners = false;
    bool m_isTearingDown = false;
};

/// Base of reference-counted objects in a pool. A new object, and a copy of one, has no references yet.
class CPooledObject
{
public:
    /// A class whose objects own memory outside their pool (a heap block, a reference to a heap object) sets this, so that
    /// the pool knows that its objects have to be destroyed one by one.
    static constexpr bool g_cOwnsOutsideMemory = false;

    CObjectPool& Pool() const { return *m_pool; }

    uint32_t AddRef() const { return ++m_referenceCount; }
    /// Returns the references left; at 0 the object is destroyed and its cell is back in the pool.
    uint32_t Release() const;
    uint32_t ReferenceCount() const { return m_referenceCount; }

    CPooledObject& operator=(const CPooledObject&) = delete;

protected:
    explicit CPooledObject(CObjectPool& pool) : m_pool(&pool) {}
    CPooledObject(const CPooledObject& other) : m_pool(other.m_pool) {}
    virtual ~CPooledObject() = default;

private:
    CObjectPool* m_pool;
    mutable uint32_t m_referenceCount = 0;
};

} // namespace TARN
