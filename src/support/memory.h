// Heap memory. Everything the library allocates goes through AllocateMemory and FreeMemory, and running out of it is a
// null result, never an exception or an abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace TARN
{

/// Uninitialised bytes aligned for any ordinary type, or null.
[[nodiscard]] void* AllocateMemory(size_t bytes);
/// Null is ignored.
void FreeMemory(void* block);

/// Room for `count` elements; null also when the size doesn't fit the address space.
[[nodiscard]] void* AllocateElements(size_t count, size_t elementBytes);

/// Zero-filled bytes at a multiple of `alignment` (0: that of the heap), or null. Freed only by FreeAligned.
[[nodiscard]] void* AllocateAligned(size_t bytes, size_t alignment);
void FreeAligned(const void* block);

/// Copies `count` bytes, or nothing (false) when they don't fit in `capacity` or a pointer is null.
[[nodiscard]] bool CopyMemoryChecked(void* destination, size_t capacity, const void* source, size_t count);

/// Lets a test watch and refuse allocations: heap blocks, pages, and the cells of both pools.
class CAllocationHook
{
public:
    /// False makes the allocation fail.
    virtual bool MayAllocate() = 0;
    /// A heap block, a page-allocator block or a thread cell was handed out (+1) or given back (-1).
    virtual void CountBlocks(int change) = 0;

    /// Null removes the hook. No other thread may be allocating meanwhile.
    static void Install(CAllocationHook* hook) { s_installed = hook; }

    /// What the allocators call.
    static bool Permits() { return !s_installed || s_installed->MayAllocate(); }
    static void Report(int change)
    {
        if (s_installed)
            s_installed->CountBlocks(change);
    }

protected:
    ~CAllocationHook() = default;

private:
    static inline CAllocationHook* s_installed = nullptr;
};

/// Base of classes whose `new` yields null when memory runs out (the constructor then doesn't run).
class CHeapObject
{
public:
    static void* operator new(size_t bytes) noexcept { return AllocateMemory(bytes); }
    static void operator delete(void* object) noexcept { FreeMemory(object); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    static void* operator new[](size_t) = delete;
};

template <class T>
concept HasOwnAllocator = requires
{
    T::operator new(sizeof(T));
};

/// Constructs an object on the heap (or wherever its class's own `operator new` puts it); null when out of memory.
template <class T, class... Args>
[[nodiscard]] T* New(Args&&... args)
{
    if constexpr (HasOwnAllocator<T>)
    {
        return new T(std::forward<Args>(args)...);
    }
    else
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        void* place = AllocateMemory(sizeof(T));
        return place ? ::new (place) T(std::forward<Args>(args)...) : nullptr;
    }
}

/// Destroys an object made by New. Null is ignored.
template <class T>
void Delete(T* object)
{
    static_assert(sizeof(T) > 0, "the type must be complete");
    if constexpr (HasOwnAllocator<T>)
    {
        delete object;
    }
    else if (object)
    {
        const void* block = object;
        if constexpr (std::is_polymorphic_v<T>)
            block = dynamic_cast<const void*>(object);
        object->~T();
        FreeMemory(const_cast<void*>(block));
    }
}

/// Sole owner of an object made by New.
template <class T>
class COwnedPtr
{
public:
    COwnedPtr() = default;
    COwnedPtr(std::nullptr_t) {}
    explicit COwnedPtr(T* object) : m_object(object) {}
    COwnedPtr(COwnedPtr&& other) noexcept : m_object(other.Detach()) {}
    template <class Derived>
    requires std::is_convertible_v<Derived*, T*> COwnedPtr(COwnedPtr<Derived>&& other)
    noexcept : m_object(other.Detach()) {}
    ~COwnedPtr() { TARN::Delete(m_object); }

    COwnedPtr& operator=(COwnedPtr&& other) noexcept
    {
        Reset(other.Detach());
        return *this;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

    void Reset(T* object = nullptr) { TARN::Delete(std::exchange(m_object, object)); }
    /// Hands the object over to the caller.
    [[nodiscard]] T* Detach() { return std::exchange(m_object, nullptr); }

private:
    T* m_object = nullptr;
};

/// Empty when out of memory.
template <class T, class... Args>
[[nodiscard]] COwnedPtr<T> MakeOwned(Args&&... args)
{
    return COwnedPtr<T>(New<T>(std::forward<Args>(args)...));
}

/// `value` raised to a multiple of `multiple`.
template <class T>
constexpr T RoundUp(T value, std::type_identity_t<T> multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

template <class T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> divisor)
{
    return value / divisor + (value % divisor != 0);
}

} // namespace TARN
