// Intrusive reference counting. Counts are plain integers: an object is shared and released on one thread at a time.
#pragma once

#include "support/memory.h"

namespace TARN
{

/// Base of shared heap objects. A new object, and a copy of one, has no references yet.
class CRefCounted : public CHeapObject
{
public:
    virtual ~CRefCounted() = default;

    uint32_t AddRef() const { return ++m_referenceCount; }
    /// Returns the references left; the object is gone when that is 0.
    uint32_t Release() const;
    uint32_t ReferenceCount() const { return m_referenceCount; }

protected:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) {}
    CRefCounted& operator=(const CRefCounted&) { return *this; }

private:
    mutable uint32_t m_referenceCount = 0;
};

/// Holds one reference to anything with AddRef and Release (CRefCounted, CPooledObject).
template <class T>
class CRefPtr
{
public:
    CRefPtr() = default;
    /// Adds a reference.
    CRefPtr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    CRefPtr(const CRefPtr& other) : CRefPtr(other.m_object) {}
    CRefPtr(CRefPtr&& other) noexcept : m_object(other.Detach()) {}
    template <class Derived>
    requires std::is_convertible_v<Derived*, T*> CRefPtr(CRefPtr<Derived> other) : m_object(other.Detach()) {}
    ~CRefPtr()
    {
        if (m_object)
            m_object->Release();
    }

    CRefPtr& operator=(CRefPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    /// Takes over a reference that the caller holds.
    static CRefPtr Adopt(T* object)
    {
        CRefPtr holder;
        holder.m_object = object;
        return holder;
    }
    /// Hands the reference over to the caller.
    [[nodiscard]] T* Detach() { return std::exchange(m_object, nullptr); }
    void Reset(T* object = nullptr) { *this = CRefPtr(object); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const CRefPtr& other) const { return m_object == other.m_object; }
    bool operator==(const T* object) const { return m_object == object; }

private:
    T* m_object = nullptr;
};

/// Empty when out of memory.
template <class T, class... Args>
[[nodiscard]] CRefPtr<T> MakeRef(Args&&... args)
{
    return CRefPtr<T>(New<T>(std::forward<Args>(args)...));
}

} // namespace TARN
