// The members of a sparse bit set as its walks give them, and the plain set that the tests check it against.
#pragma once

#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>
#include <vector>

namespace TARN
{
namespace
{

inline std::set<uint32_t> Members(const CSparseBitSet& set)
{
    std::set<uint32_t> members;
    for (const uint32_t member : set)
        members.insert(member);
    return members;
}

/// The members as FindFirstFrom and its rest word give them.
inline std::set<uint32_t> MembersByRest(const CSparseBitSet& set)
{
    std::set<uint32_t> members;
    uint32_t rest = 0;
    for (uint32_t index = set.FindFirstFrom(0, rest); index != set.Size(); index = set.FindFirstFrom(index + 1, rest))
    {
        members.insert(index);
        while (rest != 0)
        {
            const int skip = std::countr_zero(rest) + 1;
            index += static_cast<uint32_t>(skip);
            rest = skip == 32 ? 0 : rest >> skip;
            members.insert(index);
        }
    }
    return members;
}

/// The members as FindFirstFrom and its rest word give them, in order.
inline std::vector<uint32_t> MembersInOrderByRest(const CSparseBitSet& set)
{
    const std::set<uint32_t> members = MembersByRest(set);
    return {members.begin(), members.end()};
}

/// A plain set of bits a word at a time, which the tree is checked against.
class CPlainSet
{
public:
    uint32_t Size() const { return m_size; }
    bool Test(uint32_t index) const { return index < m_size && (m_words[index / 64] >> (index % 64) & 1) != 0; }
    void Resize(uint32_t size)
    {
        m_words.resize((size + 63) / 64);
        for (uint32_t index = size; index < std::min<uint32_t>(m_size, static_cast<uint32_t>(m_words.size()) * 64); ++index)
            Put(index, false);
        m_size = size;
    }
    void Put(uint32_t index, bool isSet)
    {
        const uint64_t bit = uint64_t{1} << (index % 64);
        m_words[index / 64] = isSet ? m_words[index / 64] | bit : m_words[index / 64] & ~bit;
    }
    /// The smallest member from `index` on, or the size.
    uint32_t Next(uint32_t index) const
    {
        for (uint32_t word = index / 64; index < m_size && word < m_words.size(); ++word, index = word * 64)
        {
            if (const uint64_t bits = m_words[word] >> (index % 64); bits != 0)
                return std::min(m_size, index + static_cast<uint32_t>(std::countr_zero(bits)));
        }
        return m_size;
    }
    std::vector<uint32_t> Members() const
    {
        std::vector<uint32_t> members;
        for (uint32_t index = Next(0); index < m_size; index = Next(index + 1))
            members.push_back(index);
        return members;
    }
    /// Each word of this set with the same word of `other` (0 beyond its end); grows to its size first.
    template <class Word>
    void Combine(const CPlainSet& other, Word word)
    {
        if (m_size < other.m_size)
            Resize(other.m_size);
        for (size_t each = 0; each < m_words.size(); ++each)
            m_words[each] = word(m_words[each], each < other.m_words.size() ? other.m_words[each] : 0);
    }
    void Invert()
    {
        for (uint64_t& word : m_words)
            word = ~word;
        const uint32_t size = m_size;
        m_size = static_cast<uint32_t>(m_words.size()) * 64;
        Resize(size);
    }
    bool operator==(const CPlainSet& other) const = default;

private:
    uint32_t m_size = 0;
    std::vector<uint64_t> m_words;
};

inline std::vector<uint32_t> MembersOf(const CSparseBitSet& set)
{
    std::vector<uint32_t> members;
    for (const uint32_t member : set)
        members.push_back(member);
    return members;
}

} // namespace
} // namespace TARN
