// A work stack that keeps its first entries inside the object, so that the common shallow one never allocates.
#pragma once

#include "support/containers/array.h"

namespace TARN
{

template <class T, uint32_t INLINE_ENTRIES = 4>
class CSmallStack
{
public:
    uint32_t Size() const { return m_inlineCount + m_spilled.Size(); }
    bool IsEmpty() const { return m_inlineCount == 0; }

    /// False, with the stack unchanged, when out of memory.
    [[nodiscard]] bool Push(T value)
    {
        if (m_inlineCount == INLINE_ENTRIES)
            return m_spilled.Append(std::move(value));
        m_inline[m_inlineCount++] = std::move(value);
        return true;
    }

    /// An empty stack gives a zero value.
    T Pop()
    {
        if (!m_spilled.IsEmpty())
            return m_spilled.PopBack();
        return IsEmpty() ? T() : std::exchange(m_inline[--m_inlineCount], T());
    }

    /// A copy of the top entry; an empty stack gives a zero value.
    T Top() const { return IsEmpty() ? T() : (*this)[Size() - 1]; }

    /// Entries count from the bottom. A push may move them.
    T& operator[](uint32_t index)
    {
        assert(index < Size());
        return index < INLINE_ENTRIES ? m_inline[index] : m_spilled[index - INLINE_ENTRIES];
    }
    const T& operator[](uint32_t index) const { return const_cast<CSmallStack&>(*this)[index]; }

    bool Contains(const T& value) const
    {
        for (uint32_t index = Size(); index > 0; --index)
        {
            if ((*this)[index - 1] == value)
                return true;
        }
        return false;
    }

    void Clear()
    {
        while (!IsEmpty())
            Pop();
    }

private:
    T m_inline[INLINE_ENTRIES] = {};
    uint32_t m_inlineCount = 0;
    CArray<T> m_spilled;
};

using CByteStack = CSmallStack<uint8_t>;

} // namespace TARN
