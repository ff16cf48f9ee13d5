// The interference rows of the general allocator's range table: for every virtual register, the registers that interfere
// with it, walked in increasing order. Most registers of a long program interfere with a few dozen others, scattered from
// the payload's registers at the bottom to their neighbours in the code, so a row keeps its members as a sorted list in
// words of a pool that the matrix shares among its rows; only a row that outgrows the longest list becomes a sparse bit set.
// A bit set over every register of the program has one more level for each 32-fold growth of the program, and a sorted
// list costs as many words at any length.
#pragma once

#include "optimizer/analysis/sparse_bit_set.h"
#include "support/containers/array.h"

#include <optional>
#include <span>

namespace TARN
{

class CInterferenceMatrix
{
public:
    /// Blocks of the pool: 4, 8, 16, 32 and 64 words.
    static constexpr uint32_t SMALLEST_BLOCK = 4;
    static constexpr uint32_t SIZE_CLASSES = 5;
    /// Members a row keeps as a list before it becomes a bit set: as many as the largest block holds.
    static constexpr uint32_t MAX_LISTED = SMALLEST_BLOCK << (SIZE_CLASSES - 1);

    /// With `owner` the rows that become bit sets take their blocks from the owner's free list; it must outlive the matrix.
    explicit CInterferenceMatrix(CSparseBitSet* owner) : m_setOwner(owner) {}
    ~CInterferenceMatrix();
    CInterferenceMatrix(const CInterferenceMatrix&) = delete;
    CInterferenceMatrix& operator=(const CInterferenceMatrix&) = delete;

    /// Empty rows, one for each of `registerCount` registers.
    [[nodiscard]] bool Initialize(uint32_t registerCount);
    uint32_t Size() const { return m_rows.Size(); }
    /// Whether a row could not grow since the matrix was made: a member may then be missing.
    bool HasFailed() const { return m_hasFailed; }

    /// The members of one row, in increasing order.
    class CMembers
    {
    public:
        class CIterator
        {
        public:
            explicit CIterator(const uint32_t* at) : m_at(at) {}
            CIterator(const CSparseBitSet& set, uint32_t index) : m_bits(std::in_place, set, index) {}
            uint32_t operator*() const { return m_bits ? **m_bits : *m_at; }
            void operator++()
            {
                if (m_bits)
                    ++*m_bits;
                else
                    ++m_at;
            }
            bool operator!=(const CIterator& other) const { return m_bits ? *m_bits != *other.m_bits : m_at != other.m_at; }

        private:
            const uint32_t* m_at = nullptr;
            std::optional<CSparseBitSet::CIterator> m_bits;
        };

        CMembers(std::span<const uint32_t> listed, const CSparseBitSet* set, uint32_t from)
            : m_listed(listed), m_set(set), m_from(from)
        {
        }
        CIterator begin() const;
        CIterator end() const { return m_set ? CIterator(*m_set, m_set->Size()) : CIterator(m_listed.data() + m_listed.size()); }
        /// The members from `index` on.
        CMembers From(uint32_t index) const { return {m_listed, m_set, std::max(m_from, index)}; }
        bool Test(uint32_t index) const;
        /// How many members there are.
        uint32_t Count() const;
        bool IsEmpty() const { return !(begin() != end()); }
        /// Whether the two hold the same members, whatever form each row has.
        bool operator==(const CMembers& other) const;

    private:
        std::span<const uint32_t> m_listed;
        const CSparseBitSet* m_set;
        uint32_t m_from;
    };
    CMembers Row(uint32_t row) const;

    bool Test(uint32_t row, uint32_t member) const { return Row(row).Test(member); }
    void Set(uint32_t row, uint32_t member);
    void Clear(uint32_t row, uint32_t member);
    /// Row `into` gains every member of row `from`.
    void Unite(uint32_t into, uint32_t from);
    void ClearRow(uint32_t row);
    /// Gives every member of the row the name that `names` holds for it (a member beyond `names` keeps its own); each name
    /// must be its own name.
    void RenameMembers(uint32_t row, std::span<const uint32_t> names);

private:
    /// A row: `count` sorted members in a pool block of Capacity(`sizeClass`) words, or a bit set once it has outgrown them.
    struct SRow
    {
        uint32_t* listed = nullptr;
        uint32_t count = 0;
        uint32_t sizeClass = 0;
        CSparseBitSet* set = nullptr;
    };
    static constexpr uint32_t Capacity(uint32_t sizeClass) { return SMALLEST_BLOCK << sizeClass; }
    /// A block of pool words given back, chained through its first words.
    struct SFreeBlock
    {
        SFreeBlock* next;
    };

    /// A block of the class from the free list or the newest chunk; null when the heap refuses.
    uint32_t* TakeBlock(uint32_t sizeClass);
    void GiveBack(uint32_t* block, uint32_t sizeClass);
    /// Makes the row a bit set of its members; false when that fails.
    bool BecomeSet(SRow& row);
    /// Lists `count` sorted members in the row, in a block that fits them; false when that fails.
    bool Relist(SRow& row, const uint32_t* members, uint32_t count);

    CSparseBitSet* m_setOwner;
    CArray<SRow> m_rows;
    uint32_t m_registerCount = 0;
    SFreeBlock* m_freeBlocks[SIZE_CLASSES] = {};
    /// Chunks of pool words, each chained to the one before it through its first words.
    void* m_chunks = nullptr;
    uint32_t* m_chunkNext = nullptr;
    uint32_t* m_chunkEnd = nullptr;
    uint32_t m_chunkCount = 0;
    /// Room for a merged list while it is built.
    uint32_t m_merged[2 * MAX_LISTED] = {};
    bool m_hasFailed = false;
};

} // namespace TARN
