// A chained hash map with entries in thread cells. The bucket count starts from a size hint and grows with the entries, so
// that chains stay short however large the map becomes. A key may be inserted more than once: the newest entry hides the
// older ones until it is removed.
#pragma once

#include "support/containers/array.h"
#include "support/pools/thread_cells.h"

namespace TARN
{

/// The largest of the map's first prime bucket counts (53 to 6151) that doesn't exceed the hint, and at least 53.
uint32_t PickHashBucketCount(uint32_t sizeHint);
/// The prime bucket count about four times `bucketCount`, or `bucketCount` itself when there is no larger one.
uint32_t GrowHashBucketCount(uint32_t bucketCount);

/// Numbers and enumerators are their own hash; any other key has a `Hash()` member. Pointers hash by address, so the
/// order in which such a map is walked must never reach the output.
template <class Key>
uint32_t HashOfKey(const Key& key)
{
    if constexpr (std::is_pointer_v<Key>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    else if constexpr (std::is_integral_v<Key> || std::is_enum_v<Key>)
        return static_cast<uint32_t>(static_cast<uint64_t>(key) ^ static_cast<uint64_t>(key) >> 32);
    else
        return key.Hash();
}

/// A key of several words, with a hash of the caller's choosing.
template <size_t WORDS>
struct SWordsKey
{
    uint32_t words[WORDS];
    uint32_t hash;

    uint32_t Hash() const { return hash; }
    bool operator==(const SWordsKey&) const = default;
};

template <class Key, class Value>
class CHashMap
{
public:
    class CHashEntry : public CCellObject
    {
    public:
        const Key key;
        Value value;

    private:
        friend CHashMap;
        CHashEntry(const Key& newKey, Value&& newValue) : key(newKey), value(std::move(newValue)) {}

        CHashEntry* m_next = nullptr;
    };

    /// Walks the buckets in index order, and each from its newest entry. An insertion may regrow the buckets, which ends
    /// every walk; an entry stays where it is until it is removed.
    template <class Entry>
    class CIterator
    {
    public:
        CIterator() = default;

        Entry& operator*() const { return *m_entry; }
        Entry* operator->() const { return m_entry; }
        CIterator& operator++()
        {
            m_entry = m_entry->m_next;
            SkipEmptyBuckets();
            return *this;
        }
        bool operator==(const CIterator& other) const { return m_entry == other.m_entry; }

    private:
        friend CHashMap;
        explicit CIterator(std::span<CHashEntry* const> buckets) : m_laterBuckets(buckets) { SkipEmptyBuckets(); }

        void SkipEmptyBuckets()
        {
            for (; !m_entry && !m_laterBuckets.empty(); m_laterBuckets = m_laterBuckets.subspan(1))
                m_entry = m_laterBuckets.front();
        }

        CHashEntry* m_entry = nullptr;
        std::span<CHashEntry* const> m_laterBuckets;
    };
    using Iterator = CIterator<CHashEntry>;
    using ConstIterator = CIterator<const CHashEntry>;

    /// Allocates nothing: the buckets come with the first entry.
    CHashMap() : CHashMap(0) {}
    explicit CHashMap(uint32_t sizeHint) : m_bucketCount(PickHashBucketCount(sizeHint)) {}
    CHashMap(CHashMap&& other) noexcept : CHashMap() { *this = std::move(other); }
    CHashMap& operator=(CHashMap&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            m_buckets = std::move(other.m_buckets);
            m_bucketCount = other.m_bucketCount;
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    ~CHashMap() { Clear(); }

    uint32_t Size() const { return m_size; }
    uint32_t GetBucketCount() const { return m_bucketCount; }
    bool IsEmpty() const { return m_size == 0; }

    Iterator begin() { return Iterator(m_buckets.Span()); }
    Iterator end() { return {}; }
    ConstIterator begin() const { return ConstIterator(m_buckets.Span()); }
    ConstIterator end() const { return {}; }

    /// Adds an entry whether or not the key is present. False, with the map unchanged, when out of memory.
    [[nodiscard]] bool Insert(const Key& key, Value value)
    {
        static_assert(alignof(CHashEntry) <= g_cThreadCellAlignment);
        if (m_buckets.IsEmpty() ? !m_buckets.ReallocateExact(m_bucketCount) : m_size >= uint64_t{2} * m_bucketCount && !Regrow())
            return false;
        auto* entry = new CHashEntry(key, std::move(value));
        if (!entry)
            return false;
        entry->m_next = std::exchange(m_buckets[BucketOf(key)], entry);
        ++m_size;
        return true;
    }

    /// Overwrites the key's newest entry, or adds one.
    [[nodiscard]] bool Set(const Key& key, Value value)
    {
        Value* stored = Find(key);
        if (!stored)
            return Insert(key, std::move(value));
        *stored = std::move(value);
        return true;
    }

    /// The value of the key's newest entry, which stays where it is until it is removed; or null.
    Value* Find(const Key& key)
    {
        CHashEntry* entry = FindEntry(key);
        return entry ? &entry->value : nullptr;
    }
    const Value* Find(const Key& key) const { return const_cast<CHashMap*>(this)->Find(key); }
    bool Find(const Key& key, Value& value) const
    {
        const Value* stored = Find(key);
        if (stored)
            value = *stored;
        return stored != nullptr;
    }
    bool Contains(const Key& key) const { return FindEntry(key) != nullptr; }

    /// Removes the key's newest entry, handing out its value if asked. False when there is none.
    bool Remove(const Key& key, Value* removed = nullptr)
    {
        CHashEntry* entry = FindEntry(key);
        if (!entry)
            return false;
        if (removed)
            *removed = std::move(entry->value);
        DeleteEntry(entry);
        return true;
    }

    /// Removes the entry at `position` and returns the position after it.
    Iterator Erase(Iterator position)
    {
        CHashEntry* entry = position.m_entry;
        ++position;
        DeleteEntry(entry);
        return position;
    }

    void Clear()
    {
        for (Iterator position = IsEmpty() ? end() : begin(); position != end();)
            position = Erase(position);
    }

private:
    /// Moves every entry into about four times the buckets; false, with the map unchanged, when out of memory.
    [[nodiscard]] bool Regrow()
    {
        const uint32_t bucketCount = GrowHashBucketCount(m_bucketCount);
        CArray<CHashEntry*> buckets;
        if (bucketCount == m_bucketCount || !buckets.ReallocateExact(bucketCount))
            return bucketCount == m_bucketCount;
        m_bucketCount = bucketCount;
        for (CHashEntry* chain : m_buckets)
        {
            // Turned round, the chain runs from its oldest entry, and each entry put in front of its new bucket keeps the
            // newer entries of a key ahead of the older ones.
            CHashEntry* oldest = nullptr;
            while (chain)
            {
                CHashEntry* newer = std::exchange(chain, chain->m_next);
                newer->m_next = std::exchange(oldest, newer);
            }
            while (oldest)
            {
                CHashEntry* entry = std::exchange(oldest, oldest->m_next);
                entry->m_next = std::exchange(buckets[BucketOf(entry->key)], entry);
            }
        }
        m_buckets = std::move(buckets);
        return true;
    }

    uint32_t BucketOf(const Key& key) const { return HashOfKey(key) % m_bucketCount; }

    CHashEntry* FindEntry(const Key& key) const
    {
        CHashEntry* entry = m_buckets.GetAt(BucketOf(key));
        while (entry && !(entry->key == key))
            entry = entry->m_next;
        return entry;
    }

    void DeleteEntry(CHashEntry* entry)
    {
        CHashEntry** link = &m_buckets[BucketOf(entry->key)];
        while (*link != entry)
            link = &(*link)->m_next;
        *link = entry->m_next;
        --m_size;
        delete entry;
    }

    CArray<CHashEntry*> m_buckets;
    uint32_t m_bucketCount;
    uint32_t m_size = 0;
};

} // namespace TARN
