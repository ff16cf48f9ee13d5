// The general list: doubly linked and circular, with nodes in thread cells. An iterator stays valid until its own
// element is removed. A few removed nodes are kept, so an insertion that follows a removal never needs memory.
#pragma once

#include "support/pools/thread_cells.h"

#include <cassert>

namespace TARN
{

struct SListLinks
{
    SListLinks* next;
    SListLinks* previous;
};

/// What a list does without knowing its payload.
class CLinkedListBase
{
public:
    CLinkedListBase(const CLinkedListBase&) = delete;
    CLinkedListBase& operator=(const CLinkedListBase&) = delete;

    uint32_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

protected:
    CLinkedListBase() = default;
    ~CLinkedListBase() = default;

    SListLinks* Sentinel() const { return const_cast<SListLinks*>(&m_sentinel); }
    SListLinks* LinksAt(uint32_t index) const;
    void LinkBefore(SListLinks* position, SListLinks* node);
    void Unlink(SListLinks* node);
    /// Moves the `count` nodes from `first` up to, not including, `last`.
    void MoveNodes(SListLinks* position, CLinkedListBase& from, SListLinks* first, SListLinks* last, uint32_t count);

    void* TakeCell(size_t bytes);
    void RecycleCell(void* cell, size_t bytes);
    void FreeSpareCells(size_t bytes);

private:
    static constexpr uint32_t MAX_SPARES = 33;

    SListLinks m_sentinel{&m_sentinel, &m_sentinel};
    SListLinks* m_spares = nullptr;
    uint32_t m_count = 0;
    uint32_t m_spareCount = 0;
};

template <class T>
struct CListNode : SListLinks
{
    T payload;
};

/// A position in a list. Stepping past either end reaches end(), and stepping on from there wraps around.
template <class T>
class CListIterator
{
public:
    using value_type = std::remove_const_t<T>;
    using difference_type = ptrdiff_t;

    CListIterator() = default;
    explicit CListIterator(SListLinks* links) : m_links(links) {}
    template <class Mutable>
    requires std::is_same_v<const Mutable, T> CListIterator(CListIterator<Mutable> other) : m_links(other.Links()) {}

    T& operator*() const { return static_cast<CListNode<value_type>*>(m_links)->payload; }
    T* operator->() const { return &**this; }
    CListIterator Next() const { return CListIterator(m_links->next); }
    CListIterator Previous() const { return CListIterator(m_links->previous); }
    CListIterator& operator++() { return *this = Next(); }
    CListIterator& operator--() { return *this = Previous(); }
    CListIterator operator++(int) { return std::exchange(*this, Next()); }
    CListIterator operator--(int) { return std::exchange(*this, Previous()); }
    bool operator==(const CListIterator&) const = default;

    SListLinks* Links() const { return m_links; }

private:
    SListLinks* m_links = nullptr;
};

/// Lets range-for walk a list from the back.
template <class T>
class CReversedList
{
public:
    struct SIterator
    {
        CListIterator<T> position;

        T& operator*() const { return *position; }
        void operator++() { --position; }
        bool operator==(const SIterator&) const = default;
    };

    explicit CReversedList(CListIterator<T> listEnd) : m_end(listEnd) {}
    SIterator begin() const { return {m_end.Previous()}; }
    SIterator end() const { return {m_end}; }

private:
    CListIterator<T> m_end;
};

/// Whatever can allocate returns false when memory runs out and leaves the list as it was.
template <class T>
class CLinkedList : public CLinkedListBase
{
public:
    using value_type = T;
    using Iterator = CListIterator<T>;
    using ConstIterator = CListIterator<const T>;

    CLinkedList() = default;
    CLinkedList(CLinkedList&& other) noexcept : CLinkedListBase() { Splice(end(), other); }
    CLinkedList& operator=(CLinkedList&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            Splice(end(), other);
        }
        return *this;
    }
    ~CLinkedList()
    {
        Clear();
        FreeSpareNodes();
    }

    Iterator begin() { return ++end(); }
    Iterator end() { return Iterator(Sentinel()); }
    ConstIterator begin() const { return ++end(); }
    ConstIterator end() const { return ConstIterator(Sentinel()); }
    CReversedList<T> Reversed() { return CReversedList<T>(end()); }
    CReversedList<const T> Reversed() const { return CReversedList<const T>(end()); }

    T& Front() { return PayloadAt(begin()); }
    T& Back() { return PayloadAt(--end()); }
    const T& Front() const { return PayloadAt(begin()); }
    const T& Back() const { return PayloadAt(--end()); }

    /// The position of element `index`, or end().
    Iterator GetNodeAt(uint32_t index) { return Iterator(LinksAt(index)); }
    ConstIterator GetNodeAt(uint32_t index) const { return ConstIterator(LinksAt(index)); }

    /// The first equal element, or end().
    template <class Value>
    ConstIterator Find(const Value& value) const
    {
        ConstIterator position = begin();
        while (position != end() && !(*position == value))
            ++position;
        return position;
    }
    template <class Value>
    Iterator Find(const Value& value)
    {
        return Iterator(std::as_const(*this).Find(value).Links());
    }
    template <class Value>
    bool Contains(const Value& value) const
    {
        return Find(value) != end();
    }

    /// The new element is at `position.Previous()`.
    [[nodiscard]] bool InsertBefore(ConstIterator position, T payload)
    {
        Node* node = NewNode(std::move(payload));
        if (node)
            LinkBefore(position.Links(), node);
        return node != nullptr;
    }
    [[nodiscard]] bool PushFront(T payload) { return InsertBefore(begin(), std::move(payload)); }
    [[nodiscard]] bool PushBack(T payload) { return InsertBefore(end(), std::move(payload)); }

    /// Puts copies of the other list's elements, in their order, in front of this list's.
    [[nodiscard]] bool CopyFrom(const CLinkedList& other)
    {
        CLinkedList copies;
        for (const T& payload : other)
        {
            if (!copies.PushBack(payload))
                return false;
        }
        Splice(begin(), copies);
        return true;
    }

    /// Removes an element and returns the position after it.
    Iterator Remove(ConstIterator position)
    {
        assert(position != end());
        auto* node = static_cast<Node*>(position.Links());
        const Iterator next(node->next);
        Unlink(node);
        node->~Node();
        RecycleCell(node, sizeof(Node));
        return next;
    }

    /// False for end().
    bool RemoveAt(ConstIterator position)
    {
        if (position == end())
            return false;
        Remove(position);
        return true;
    }

    /// Removes the first equal element; false when there is none.
    template <class Value>
    bool RemoveValue(const Value& value)
    {
        return RemoveAt(Find(value));
    }

    T PopFront() { return Extract(begin()); }
    T PopBack() { return Extract(--end()); }

    void Clear()
    {
        while (!IsEmpty())
            Remove(begin());
    }
    void FreeSpareNodes() { FreeSpareCells(sizeof(Node)); }

    /// Moves all of another list's elements before `position`.
    void Splice(ConstIterator position, CLinkedList& from)
    {
        MoveNodes(position.Links(), from, from.begin().Links(), from.end().Links(), from.Size());
    }

    /// Moves [first, last) of `from` before `position`. `from` may be this list if `position` lies outside the range.
    void Splice(ConstIterator position, CLinkedList& from, ConstIterator first, ConstIterator last)
    {
        uint32_t count = 0;
        for (ConstIterator moved = first; moved != last; ++moved)
            ++count;
        MoveNodes(position.Links(), from, first.Links(), last.Links(), count);
    }

private:
    using Node = CListNode<T>;

    Node* NewNode(T&& payload)
    {
        static_assert(alignof(Node) <= g_cThreadCellAlignment);
        void* cell = TakeCell(sizeof(Node));
        return cell ? ::new (cell) Node{{}, std::move(payload)} : nullptr;
    }

    T& PayloadAt(ConstIterator position) const
    {
        assert(position != end());
        return *Iterator(position.Links());
    }

    T Extract(Iterator position)
    {
        T payload = std::move(PayloadAt(position));
        Remove(position);
        return payload;
    }
};

} // namespace TARN
