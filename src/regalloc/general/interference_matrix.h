// The interference rows of the general allocator's range table: for every virtual register, the registers that interfere
// with it, walked in increasing order. Most registers of a long program interfere with a few dozen others, scattered from
// the payload's registers at the bottom to their neighbours in the code, so a row keeps its members as a sorted list in
// words of a pool that the matrix shares among its rows. A row that outgrows the longest list keeps bit pages instead: one
// page for each 512 registers that holds a member, found through the row's directory of pages, so that a member is set,
// cleared or tested at one lookup at any length of the program, and only the pages that hold members cost words. A page
// is one cache line: the members of a long row lie scattered, so a walk of the row reads, and a new page clears, one line
// for each stretch of 512 registers that holds members.
#pragma once

#include "support/containers/array.h"

#include <algorithm>
#include <bit>
#include <span>

namespace TARN
{

class CInterferenceMatrix
{
public:
    /// Blocks of the pool: 4, 8, 16, 32 and 64 words.
    static constexpr uint32_t SMALLEST_BLOCK = 4;
    static constexpr uint32_t SIZE_CLASSES = 5;
    /// Members a row keeps as a list before it takes pages: as many as the largest block holds.
    static constexpr uint32_t MAX_LISTED = SMALLEST_BLOCK << (SIZE_CLASSES - 1);
    /// The registers of one page, a bit each, in a pool block of the third class.
    static constexpr uint32_t PAGE_BITS = 512;
    static constexpr uint32_t WORD_BITS = 32;

    CInterferenceMatrix() = default;
    ~CInterferenceMatrix();
    CInterferenceMatrix(const CInterferenceMatrix&) = delete;
    CInterferenceMatrix& operator=(const CInterferenceMatrix&) = delete;

    /// Empty rows, one for each of `registerCount` registers.
    [[nodiscard]] bool Initialize(uint32_t registerCount);
    uint32_t Size() const { return m_rows.Size(); }
    /// Whether a row could not grow since the matrix was made: a member may then be missing.
    bool HasFailed() const { return m_hasFailed; }
    /// False only where no row holds its own register: none was set so, and no union or renaming since the rows were
    /// made could have given a row its own register.
    bool MayHoldOwnRegisters() const { return m_mayHoldOwnRegisters; }

    /// The members of one row, in increasing order.
    class CMembers
    {
    public:
        /// A row's pages: the directory's slots, each null or a page of PAGE_BITS bits; `count` members in all.
        struct SPages
        {
            uint32_t* const* slots = nullptr;
            uint32_t slotCount = 0;
            uint32_t count = 0;

            /// The first member from `index` on, or End().
            uint32_t FindFrom(uint32_t index) const;
            uint32_t End() const { return slotCount * PAGE_BITS; }
            bool Test(uint32_t index) const;
            /// The word that holds a member.
            uint32_t WordAt(uint32_t member) const { return slots[member / PAGE_BITS][member % PAGE_BITS / WORD_BITS]; }
        };

        class CIterator
        {
        public:
            explicit CIterator(const uint32_t* at) : m_at(at) {}
            CIterator(const SPages& pages, uint32_t index) : m_pages(&pages) { Settle(pages.FindFrom(index)); }
            uint32_t operator*() const { return m_pages ? m_index : *m_at; }
            void operator++()
            {
                if (!m_pages)
                {
                    ++m_at;
                    return;
                }
                // The rest of the member's word is kept, so that only an empty word sends the walk to the pages again.
                m_rest &= m_rest - 1;
                if (m_rest != 0)
                    m_index = (m_index & ~(WORD_BITS - 1)) + static_cast<uint32_t>(std::countr_zero(m_rest));
                else
                    Settle(m_pages->FindFrom((m_index | (WORD_BITS - 1)) + 1));
            }
            bool operator!=(const CIterator& other) const { return m_pages ? m_index != other.m_index : m_at != other.m_at; }

        private:
            void Settle(uint32_t index)
            {
                m_index = index;
                m_rest = index < m_pages->End() ? m_pages->WordAt(index) & (~uint32_t{0} << index % WORD_BITS) : 0;
            }

            const uint32_t* m_at = nullptr;
            const SPages* m_pages = nullptr;
            uint32_t m_index = 0;
            /// The bits of the member's word from the member on.
            uint32_t m_rest = 0;
        };

        CMembers(std::span<const uint32_t> listed, SPages pages, uint32_t from) : m_listed(listed), m_pages(pages), m_from(from)
        {
        }
        CIterator begin() const;
        CIterator end() const
        {
            return m_pages.slots ? CIterator(m_pages, m_pages.End()) : CIterator(m_listed.data() + m_listed.size());
        }
        /// The members from `index` on.
        CMembers From(uint32_t index) const { return {m_listed, m_pages, std::max(m_from, index)}; }
        bool Test(uint32_t index) const;
        /// How many members there are.
        uint32_t Count() const;
        bool IsEmpty() const { return !(begin() != end()); }
        /// Whether the two hold the same members, whatever form each row has.
        bool operator==(const CMembers& other) const;

    private:
        std::span<const uint32_t> m_listed;
        SPages m_pages;
        uint32_t m_from;
    };
    CMembers Row(uint32_t row) const;

    bool Test(uint32_t row, uint32_t member) const { return Row(row).Test(member); }
    void Set(uint32_t row, uint32_t member)
    {
        // Most edges of a long program go to rows of pages whose page is there: those are set here, the rest out of line.
        m_mayHoldOwnRegisters = m_mayHoldOwnRegisters || row == member;
        SRow& record = m_rows[row];
        uint32_t* const page = PageAt(record, member / PAGE_BITS);
        if (!page)
        {
            SetElsewhere(record, member);
            return;
        }
        uint32_t& word = page[member % PAGE_BITS / WORD_BITS];
        const uint32_t bit = uint32_t{1} << member % WORD_BITS;
        record.count += (word & bit) == 0;
        word |= bit;
    }
    /// Row `row` gains every one of `members`, which are in increasing order, but `skipped` and `alsoSkipped`.
    void SetMembers(uint32_t row, std::span<const uint32_t> members, uint32_t skipped, uint32_t alsoSkipped);
    void Clear(uint32_t row, uint32_t member);
    /// Row `into` gains every member of row `from`.
    void Unite(uint32_t into, uint32_t from);
    /// Row `into` gains every member of row `from`, which is left empty: the larger of the two keeps its words and the
    /// smaller is added to it, so that a short row merged into a long one costs only its own members.
    void Absorb(uint32_t into, uint32_t from);
    void ClearRow(uint32_t row);
    /// Gives every member of the row the name that `names` holds for it (a member beyond `names` keeps its own); each name
    /// must be its own name.
    void RenameMembers(uint32_t row, std::span<const uint32_t> names);

private:
    /// A row: `count` sorted members in a pool block of Capacity(size class) words, or, once it has outgrown them, `count`
    /// members in the pages of a directory, which stays for the row's life. A walk of the rows in order reads the records
    /// one after another, so a record is kept to 16 bytes, four to a cache line: `words` is the block or the directory, and
    /// `shape` is the size class with LISTED set, or the directory's slot count. Read as signed numbers, a listed row's
    /// shape lies below every slot, so that Set finds a page with one comparison. A record of zeros is an empty list.
    struct SRow
    {
        void* words = nullptr;
        uint32_t count = 0;
        uint32_t shape = 0;
    };
    static_assert(sizeof(void*) != 8 || sizeof(SRow) == 16);
    static constexpr uint32_t LISTED = 0x80000000u;
    /// Whether `slot` is one of the directory's slots; never for a listed row.
    static bool HasSlot(const SRow& row, uint32_t slot) { return static_cast<int32_t>(slot) < static_cast<int32_t>(row.shape); }
    static bool IsPaged(const SRow& row) { return HasSlot(row, 0); }
    /// The block and size class of a listed row; an empty row has none and the smallest class.
    static uint32_t* Listed(const SRow& row) { return static_cast<uint32_t*>(row.words); }
    static uint32_t SizeClass(const SRow& row) { return row.shape & ~LISTED; }
    /// The directory and slot count of a row of pages.
    static uint32_t** Slots(const SRow& row) { return static_cast<uint32_t**>(row.words); }
    static uint32_t SlotCount(const SRow& row) { return row.shape; }
    /// The page at `slot`, or null where the row has none there; null for a listed row.
    static uint32_t* PageAt(const SRow& row, uint32_t slot) { return HasSlot(row, slot) ? Slots(row)[slot] : nullptr; }
    static void SetListed(SRow& row, uint32_t* block, uint32_t sizeClass)
    {
        row.words = block;
        row.shape = LISTED | sizeClass;
    }
    static void SetSlots(SRow& row, uint32_t** slots, uint32_t slotCount)
    {
        row.words = slots;
        row.shape = slotCount;
    }
    static constexpr uint32_t Capacity(uint32_t sizeClass) { return SMALLEST_BLOCK << sizeClass; }
    static constexpr uint32_t PAGE_CLASS = 2;
    static_assert((SMALLEST_BLOCK << PAGE_CLASS) * WORD_BITS == PAGE_BITS);
    /// A block of pool words given back, chained through its first words.
    struct SFreeBlock
    {
        SFreeBlock* next;
    };

    /// A block of the class from the free list or the newest chunk; null when the heap refuses.
    uint32_t* TakeBlock(uint32_t sizeClass);
    void GiveBack(uint32_t* block, uint32_t sizeClass);
    /// A directory of `slotCount` null slots: a block of the pool where one holds it, so that it costs no call to the heap
    /// and spans no more lines than it must, and heap words otherwise; null when the heap refuses.
    uint32_t** TakeDirectory(uint32_t slotCount);
    void GiveBackDirectory(uint32_t** slots, uint32_t slotCount);
    /// The size class of a directory's block, or SIZE_CLASSES for one too long for the pool.
    static uint32_t DirectoryClass(uint32_t slotCount);
    /// Set() of a listed row, or of a row of pages without the member's page.
    void SetElsewhere(SRow& row, uint32_t member);
    /// Gives the row pages for its members; false when that fails, with the row as it was.
    bool TakePages(SRow& row);
    /// Sets a member of a row of pages; false when a page or a larger directory cannot be had.
    bool SetInPages(SRow& row, uint32_t member);
    /// A cleared page at the row's slot, the directory grown to hold it; null when the heap refuses.
    uint32_t* AddPage(SRow& row, uint32_t slot);
    void GiveBackPages(SRow& row);
    static CMembers::SPages PagesOf(const SRow& row) { return {Slots(row), SlotCount(row), row.count}; }
    /// Lists `count` sorted members in the row, in a block that fits them; false when that fails.
    bool Relist(SRow& row, const uint32_t* members, uint32_t count);

    CArray<SRow> m_rows;
    uint32_t m_registerCount = 0;
    SFreeBlock* m_freeBlocks[SIZE_CLASSES] = {};
    /// Chunks of pool words, each chained to the one before it through its first words.
    void* m_chunks = nullptr;
    uint32_t* m_chunkNext = nullptr;
    uint32_t* m_chunkEnd = nullptr;
    uint32_t m_chunkCount = 0;
    /// Directories too long for a block of the pool, which the matrix gives back to the heap.
    uint32_t m_heapDirectories = 0;
    /// Room for a merged list while it is built.
    uint32_t m_merged[2 * MAX_LISTED] = {};
    bool m_hasFailed = false;
    bool m_mayHoldOwnRegisters = false;
};

} // namespace TARN
