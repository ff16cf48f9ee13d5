// The memory of one compile's IR. Requests are sorted into size classes, served from large chunks, and all given back
// at once when the pool dies. A pool is used by one thread.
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

    /// Constructs a CPooledObject from `args` (the pool is not added to them). Empty when out of memory.
    template <class T, class... Args>
    [[nodiscard]] CRefPtr<T> Create(Args&&... args)
    {
        static_assert(alignof(T) <= ALIGNMENT);
        void* cell = Allocate(sizeof(T));
        return cell ? ::new (cell) T(std::forward<Args>(args)...) : nullptr;
    }

private:
    struct SPoolSizeClass;
    struct SLargeBlock;

    void* AllocateLarge(size_t bytes);
    void FreeLarge(SLargeBlock& block);

    SPoolSizeClass* m_classes = nullptr;
    SLargeBlock* m_largeBlocks = nullptr;
};

/// Base of reference-counted objects in a pool. A new object, and a copy of one, has no references yet.
class CPooledObject
{
public:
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
