// A flat bit set of a given length. Up to 32 bits live in the object itself.
#pragma once

#include <cstdint>
#include <span>

namespace TARN
{

/// Whatever can allocate returns false when memory runs out and leaves the vector as it was.
class CBitVector
{
public:
    CBitVector() = default;
    CBitVector(CBitVector&& other) noexcept;
    CBitVector& operator=(CBitVector&& other) noexcept;
    ~CBitVector() { FreeStorage(); }

    /// The length in bits.
    uint32_t Size() const { return m_length; }
    /// Keeps the bits below the new length; new bits are clear.
    [[nodiscard]] bool Resize(uint32_t length);
    [[nodiscard]] bool CopyFrom(const CBitVector& other);
    void FreeStorage();

    /// False beyond the length.
    bool Test(uint32_t bit) const { return bit < m_length && (Words()[bit / WORD_BITS] & MaskOf(bit)) != 0; }

    /// These two grow the vector to reach the bit. Within the length they can't fail.
    [[nodiscard]] bool Set(uint32_t bit);
    [[nodiscard]] bool ClearBit(uint32_t bit);
    /// Writes a bit that lies within the length.
    void Assign(uint32_t bit, bool value);

    void SetAll();
    void ClearAll();

    /// The number of set bits.
    uint32_t Count() const;
    /// True when no bit is set.
    bool IsEmpty() const { return FindNextSet(0) == m_length; }
    /// The first set bit at or after `bit`, or the length.
    uint32_t FindNextSet(uint32_t bit) const;

    /// Range-for visits the numbers of the set bits, ascending.
    struct SIterator
    {
        const CBitVector* vector;
        uint32_t bit;

        uint32_t operator*() const { return bit; }
        void operator++() { bit = vector->FindNextSet(bit + 1); }
        bool operator!=(const SIterator&) const { return bit < vector->Size(); }
    };
    SIterator begin() const { return {this, FindNextSet(0)}; }
    SIterator end() const { return {this, m_length}; }

    /// Bit 0 is the low bit of the first word. Bits beyond the length are clear.
    std::span<const uint32_t> Words() const { return {IsInline() ? &m_storage.word : m_storage.words, WordsFor(m_length)}; }

private:
    static constexpr uint32_t WORD_BITS = 32;

    static uint32_t MaskOf(uint32_t bit) { return 1u << bit % WORD_BITS; }
    static uint32_t WordsFor(uint32_t length) { return length / WORD_BITS + (length % WORD_BITS != 0); }

    bool IsInline() const { return m_length <= WORD_BITS; }
    std::span<uint32_t> MutableWords() { return {IsInline() ? &m_storage.word : m_storage.words, WordsFor(m_length)}; }
    bool GrowToReach(uint32_t bit) { return bit < m_length || (bit != UINT32_MAX && Resize(bit + 1)); }
    void ClearTail();

    union {
        uint32_t word = 0;
        uint32_t* words;
    } m_storage;
    uint32_t m_length = 0;
};

} // namespace TARN
