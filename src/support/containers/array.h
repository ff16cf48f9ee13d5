// The growable array. Whatever can allocate returns false when memory runs out and leaves the array as it was.
#pragma once

#include "support/memory.h"

#include <cassert>
#include <span>

namespace TARN
{

/// The capacity that an array grows to when `needed` elements no longer fit.
uint32_t GrownArrayCapacity(uint32_t capacity, uint32_t needed);

/// Elements may own resources and may be move-only. Growing moves them, so pointers into the array don't last.
template <class T>
class CArray
{
public:
    using value_type = T;
    static constexpr uint32_t NOT_FOUND = UINT32_MAX;

    CArray() = default;
    CArray(CArray&& other) noexcept { Swap(other); }
    CArray& operator=(CArray&& other) noexcept
    {
        CArray(std::move(other)).Swap(*this);
        return *this;
    }
    ~CArray() { FreeStorage(); }

    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_size == 0; }

    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    std::span<T> Span() { return {m_data, m_size}; }
    std::span<const T> Span() const { return {m_data, m_size}; }

    T& operator[](uint32_t index)
    {
        assert(index < m_size);
        return m_data[index];
    }
    const T& operator[](uint32_t index) const
    {
        assert(index < m_size);
        return m_data[index];
    }
    T& Front() { return (*this)[0]; }
    const T& Front() const { return (*this)[0]; }
    T& Back() { return (*this)[m_size - 1]; }
    const T& Back() const { return (*this)[m_size - 1]; }

    /// A copy of the element, or a zero value beyond the end.
    T GetAt(uint32_t index) const { return index < m_size ? m_data[index] : T(); }

    /// The index of the first equal element, or NOT_FOUND.
    template <class Value>
    uint32_t IndexOf(const Value& value) const
    {
        for (uint32_t index = 0; index < m_size; ++index)
        {
            if (m_data[index] == value)
                return index;
        }
        return NOT_FOUND;
    }
    template <class Value>
    bool Contains(const Value& value) const
    {
        return IndexOf(value) != NOT_FOUND;
    }

    [[nodiscard]] bool Reserve(uint32_t capacity)
    {
        return capacity <= m_capacity || Reallocate(GrownArrayCapacity(m_capacity, capacity));
    }

    /// New elements are zero values. A size of 0 changes nothing: Clear and Truncate are what empties an array.
    [[nodiscard]] bool Resize(uint32_t size)
    {
        if (size == 0)
            return true;
        if (!Reserve(size))
            return false;
        Truncate(size);
        for (; m_size < size; ++m_size)
            ::new (Place(m_size)) T();
        return true;
    }

    /// Makes both size and capacity exactly `size`.
    [[nodiscard]] bool ReallocateExact(uint32_t size) { return Reallocate(size) && Resize(size); }

    /// Replaces the contents by `size` copies of `value`.
    [[nodiscard]] bool Assign(uint32_t size, T value)
    {
        if (!Reserve(size))
            return false;
        for (Clear(); m_size < size; ++m_size)
            ::new (Place(m_size)) T(value);
        return true;
    }

    /// Replaces the contents by copies of `elements`, which lie outside this array.
    [[nodiscard]] bool Assign(std::span<const T> elements)
    {
        if (elements.size() > UINT32_MAX || !Reserve(static_cast<uint32_t>(elements.size())))
            return false;
        Clear();
        return AppendRange(elements);
    }
    [[nodiscard]] bool CopyFrom(const CArray& other) { return this == &other || Assign(other.Span()); }

    /// Stores an element, growing the array to reach it.
    [[nodiscard]] bool Set(uint32_t index, T value)
    {
        if (index >= m_size && (index == UINT32_MAX || !Resize(index + 1)))
            return false;
        m_data[index] = std::move(value);
        return true;
    }

    [[nodiscard]] bool Append(T value) { return Emplace(std::move(value)) != nullptr; }

    /// Constructs a last element and returns it; null when out of memory. No argument may refer into the array.
    template <class... Args>
    [[nodiscard]] T* Emplace(Args&&... args)
    {
        if (m_size == UINT32_MAX || !Reserve(m_size + 1))
            return nullptr;
        return ::new (Place(m_size++)) T(std::forward<Args>(args)...);
    }

    /// `elements` lie outside this array.
    [[nodiscard]] bool AppendRange(std::span<const T> elements)
    {
        if (elements.size() > UINT32_MAX - m_size || !Reserve(m_size + static_cast<uint32_t>(elements.size())))
            return false;
        for (const T& element : elements)
            ::new (Place(m_size++)) T(element);
        return true;
    }

    /// Moves the elements from `index` on up by one. False also when `index` lies beyond the end.
    [[nodiscard]] bool InsertAt(uint32_t index, T value)
    {
        if (index > m_size || !Append(std::move(value)))
            return false;
        T inserted = std::move(Back());
        for (uint32_t place = m_size - 1; place > index; --place)
            m_data[place] = std::move(m_data[place - 1]);
        m_data[index] = std::move(inserted);
        return true;
    }

    /// Keeps the order of the other elements.
    void RemoveAt(uint32_t index)
    {
        assert(index < m_size);
        for (; index + 1 < m_size; ++index)
            m_data[index] = std::move(m_data[index + 1]);
        Truncate(m_size - 1);
    }

    /// Removes every element that `shouldRemove` accepts, keeping the order of the rest.
    template <class Predicate>
    void RemoveIf(Predicate shouldRemove)
    {
        uint32_t kept = 0;
        for (uint32_t index = 0; index < m_size; ++index)
        {
            if (shouldRemove(m_data[index]))
                continue;
            if (kept != index)
                m_data[kept] = std::move(m_data[index]);
            ++kept;
        }
        Truncate(kept);
    }

    T PopBack()
    {
        T last = std::move(Back());
        Truncate(m_size - 1);
        return last;
    }

    /// Drops the elements from `size` on, keeping the storage.
    void Truncate(uint32_t size)
    {
        while (m_size > size)
            m_data[--m_size].~T();
    }
    void Clear() { Truncate(0); }

    void FreeStorage()
    {
        Clear();
        FreeMemory(std::exchange(m_data, nullptr));
        m_capacity = 0;
    }

    void Swap(CArray& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void* Place(uint32_t index) { return m_data + index; }

    bool Reallocate(uint32_t capacity)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        CArray fresh;
        fresh.m_data = static_cast<T*>(AllocateElements(capacity, sizeof(T)));
        if (!fresh.m_data)
            return false;
        fresh.m_capacity = capacity;
        for (; fresh.m_size < m_size && fresh.m_size < capacity; ++fresh.m_size)
            ::new (fresh.Place(fresh.m_size)) T(std::move(m_data[fresh.m_size]));
        Swap(fresh);
        return true;
    }

    T* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

using CWordArray = CArray<uint32_t>;
using CByteArray = CArray<uint8_t>;

} // namespace TARN
