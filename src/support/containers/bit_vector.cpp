#include "support/containers/bit_vector.h"

#include "support/memory.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace TARN
{

CBitVector::CBitVector(CBitVector&& other) noexcept
{
    *this = std::move(other);
}

CBitVector& CBitVector::operator=(CBitVector&& other) noexcept
{
    if (this != &other)
    {
        FreeStorage();
        std::swap(m_storage, other.m_storage);
        std::swap(m_length, other.m_length);
    }
    return *this;
}

void CBitVector::FreeStorage()
{
    if (!IsInline())
        FreeMemory(m_storage.words);
    m_storage.word = 0;
    m_length = 0;
}

bool CBitVector::Resize(uint32_t length)
{
    const uint32_t wordCount = WordsFor(length);
    if (wordCount != WordsFor(m_length))
    {
        CBitVector resized;
        if (length > WORD_BITS)
        {
            resized.m_storage.words = static_cast<uint32_t*>(AllocateElements(wordCount, sizeof(uint32_t)));
            if (!resized.m_storage.words)
                return false;
        }
        resized.m_length = length;
        resized.ClearAll();
        std::copy_n(Words().begin(), std::min(wordCount, WordsFor(m_length)), resized.MutableWords().begin());
        *this = std::move(resized);
    }
    m_length = length;
    ClearTail();
    return true;
}

bool CBitVector::CopyFrom(const CBitVector& other)
{
    if (!Resize(other.m_length))
        return false;
    if (this != &other)
        std::ranges::copy(other.Words(), MutableWords().begin());
    return true;
}

bool CBitVector::Set(uint32_t bit)
{
    if (!GrowToReach(bit))
        return false;
    Assign(bit, true);
    return true;
}

bool CBitVector::ClearBit(uint32_t bit)
{
    if (!GrowToReach(bit))
        return false;
    Assign(bit, false);
    return true;
}

void CBitVector::Assign(uint32_t bit, bool value)
{
    assert(bit < m_length);
    uint32_t& word = MutableWords()[bit / WORD_BITS];
    word = value ? word | MaskOf(bit) : word & ~MaskOf(bit);
}

void CBitVector::SetAll()
{
    std::ranges::fill(MutableWords(), ~0u);
    ClearTail();
}

void CBitVector::ClearAll()
{
    std::ranges::fill(MutableWords(), 0u);
}

uint32_t CBitVector::Count() const
{
    uint32_t count = 0;
    for (const uint32_t word : Words())
        count += std::popcount(word);
    return count;
}

uint32_t CBitVector::FindNextSet(uint32_t bit) const
{
    const std::span<const uint32_t> words = Words();
    uint32_t candidates = ~(MaskOf(bit) - 1);
    for (uint32_t index = bit / WORD_BITS; index < words.size(); ++index, candidates = ~0u)
    {
        if (const uint32_t found = words[index] & candidates)
            return index * WORD_BITS + std::countr_zero(found);
    }
    return m_length;
}

void CBitVector::ClearTail()
{
    if (m_length % WORD_BITS != 0)
        MutableWords().back() &= MaskOf(m_length) - 1;
}

} // namespace TARN
