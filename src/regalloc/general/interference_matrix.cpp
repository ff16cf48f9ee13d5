#include "regalloc/general/interference_matrix.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace TARN
{

namespace
{

/// Pool words in the first chunk; each later one has twice as many, up to 64 times as many.
constexpr uint32_t g_cFirstChunkWords = 1024;
constexpr uint32_t g_cMaxChunkShift = 6;
/// The words at a chunk's start that hold the link to the chunk before it, so that the blocks after them stay aligned.
constexpr uint32_t g_cChunkLinkWords = 4;
/// The words of a cache line.
constexpr uint32_t g_cLineWords = 16;

} // namespace

CInterferenceMatrix::~CInterferenceMatrix()
{
    // The pages and most directories lie in the chunks; only a directory too long for a block is the row's own.
    for (uint32_t row = 0; m_heapDirectories != 0 && row < m_rows.Size(); ++row)
    {
        if (IsPaged(m_rows[row]))
            GiveBackDirectory(Slots(m_rows[row]), SlotCount(m_rows[row]));
    }
    while (m_chunks)
    {
        void* chunk = m_chunks;
        std::memcpy(&m_chunks, chunk, sizeof(m_chunks));
        FreeMemory(chunk);
    }
}

bool CInterferenceMatrix::Initialize(uint32_t registerCount)
{
    for (uint32_t row = 0; row < m_rows.Size(); ++row)
        ClearRow(row);
    m_registerCount = registerCount;
    m_mayHoldOwnRegisters = false;
    return m_rows.Resize(registerCount);
}

uint32_t CInterferenceMatrix::CMembers::SPages::FindFrom(uint32_t index) const
{
    for (uint32_t slot = index / PAGE_BITS; slot < slotCount; ++slot)
    {
        const uint32_t* const page = slots[slot];
        if (!page)
            continue;
        const uint32_t from = slot == index / PAGE_BITS ? index % PAGE_BITS : 0;
        uint32_t bits = page[from / WORD_BITS] & (~uint32_t{0} << from % WORD_BITS);
        for (uint32_t word = from / WORD_BITS;;)
        {
            if (bits != 0)
                return slot * PAGE_BITS + word * WORD_BITS + static_cast<uint32_t>(std::countr_zero(bits));
            if (++word == PAGE_BITS / WORD_BITS)
                break;
            bits = page[word];
        }
    }
    return End();
}

bool CInterferenceMatrix::CMembers::SPages::Test(uint32_t index) const
{
    const uint32_t* const page = index / PAGE_BITS < slotCount ? slots[index / PAGE_BITS] : nullptr;
    return page && (page[index % PAGE_BITS / WORD_BITS] >> index % WORD_BITS & 1) != 0;
}

CInterferenceMatrix::CMembers::CIterator CInterferenceMatrix::CMembers::begin() const
{
    if (m_pages.slots)
        return CIterator(m_pages, m_pages.FindFrom(m_from));
    return CIterator(std::lower_bound(m_listed.data(), m_listed.data() + m_listed.size(), m_from));
}

bool CInterferenceMatrix::CMembers::Test(uint32_t index) const
{
    if (index < m_from)
        return false;
    if (m_pages.slots)
        return m_pages.Test(index);
    return std::binary_search(m_listed.begin(), m_listed.end(), index);
}

uint32_t CInterferenceMatrix::CMembers::Count() const
{
    if (m_from == 0)
        return m_pages.slots ? m_pages.count : static_cast<uint32_t>(m_listed.size());
    uint32_t count = 0;
    for (CIterator at = begin(); at != end(); ++at)
        ++count;
    return count;
}

bool CInterferenceMatrix::CMembers::operator==(const CMembers& other) const
{
    CIterator at = begin();
    CIterator otherAt = other.begin();
    for (; at != end() && otherAt != other.end(); ++at, ++otherAt)
    {
        if (*at != *otherAt)
            return false;
    }
    return !(at != end()) && !(otherAt != other.end());
}

CInterferenceMatrix::CMembers CInterferenceMatrix::Row(uint32_t row) const
{
    const SRow& record = m_rows[row];
    if (IsPaged(record))
        return {{}, PagesOf(record), 0};
    return {std::span<const uint32_t>(Listed(record), record.count), {}, 0};
}

uint32_t* CInterferenceMatrix::TakeBlock(uint32_t sizeClass)
{
    if (SFreeBlock* block = m_freeBlocks[sizeClass])
    {
        m_freeBlocks[sizeClass] = block->next;
        return reinterpret_cast<uint32_t*>(block);
    }
    // A block starts at a multiple of its size, up to a cache line, so that a page or a long list spans no more lines
    // than it must; the words skipped to get there go to the free lists of the smaller blocks.
    const uint32_t words = Capacity(sizeClass);
    const uint32_t alignment = std::min(words, g_cLineWords);
    const auto wordsToAlignment = [&] {
        const auto offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_chunkNext) / sizeof(uint32_t) % alignment);
        return offset == 0 ? 0 : alignment - offset;
    };
    if (static_cast<uint32_t>(m_chunkEnd - m_chunkNext) < wordsToAlignment() + words)
    {
        // What is left of the chunk before is too short for the block and stays unused.
        const uint32_t chunkWords = g_cFirstChunkWords << std::min(m_chunkCount, g_cMaxChunkShift);
        void* chunk = AllocateMemory(sizeof(uint32_t) * (g_cChunkLinkWords + g_cLineWords + chunkWords));
        if (!chunk)
            return nullptr;
        std::memcpy(chunk, &m_chunks, sizeof(m_chunks));
        m_chunks = chunk;
        ++m_chunkCount;
        const uintptr_t first = reinterpret_cast<uintptr_t>(static_cast<uint32_t*>(chunk) + g_cChunkLinkWords);
        m_chunkNext = reinterpret_cast<uint32_t*>(RoundUp(first, g_cLineWords * sizeof(uint32_t)));
        m_chunkEnd = m_chunkNext + chunkWords;
    }
    while (const uint32_t skipped = wordsToAlignment())
    {
        // The largest smaller block that starts here at its own alignment and fits before the aligned place.
        uint32_t smaller = 0;
        while (Capacity(smaller + 1) <= skipped &&
               reinterpret_cast<uintptr_t>(m_chunkNext) / sizeof(uint32_t) % Capacity(smaller + 1) == 0)
            ++smaller;
        GiveBack(m_chunkNext, smaller);
        m_chunkNext += Capacity(smaller);
    }
    uint32_t* block = m_chunkNext;
    m_chunkNext += words;
    return block;
}

uint32_t CInterferenceMatrix::DirectoryClass(uint32_t slotCount)
{
    const size_t words = (sizeof(uint32_t*) * std::max(slotCount, 1u) + sizeof(uint32_t) - 1) / sizeof(uint32_t);
    uint32_t sizeClass = 0;
    while (sizeClass < SIZE_CLASSES && Capacity(sizeClass) < words)
        ++sizeClass;
    return sizeClass;
}

uint32_t** CInterferenceMatrix::TakeDirectory(uint32_t slotCount)
{
    const uint32_t sizeClass = DirectoryClass(slotCount);
    void* slots = nullptr;
    if (sizeClass < SIZE_CLASSES)
        slots = TakeBlock(sizeClass);
    else if ((slots = AllocateMemory(sizeof(uint32_t*) * slotCount)))
        ++m_heapDirectories;
    if (!slots)
        return nullptr;
    auto* const directory = static_cast<uint32_t**>(slots);
    std::fill(directory, directory + slotCount, nullptr);
    return directory;
}

void CInterferenceMatrix::GiveBackDirectory(uint32_t** slots, uint32_t slotCount)
{
    const uint32_t sizeClass = DirectoryClass(slotCount);
    if (sizeClass < SIZE_CLASSES)
    {
        GiveBack(reinterpret_cast<uint32_t*>(slots), sizeClass);
        return;
    }
    FreeMemory(slots);
    --m_heapDirectories;
}

void CInterferenceMatrix::GiveBack(uint32_t* block, uint32_t sizeClass)
{
    if (!block)
        return;
    auto* free = reinterpret_cast<SFreeBlock*>(block);
    free->next = m_freeBlocks[sizeClass];
    m_freeBlocks[sizeClass] = free;
}

uint32_t* CInterferenceMatrix::AddPage(SRow& row, uint32_t slot)
{
    if (slot >= SlotCount(row))
    {
        // A member beyond the registers that the matrix was made for: the directory grows to hold it.
        const uint32_t slotCount = slot + 1;
        uint32_t** const slots = TakeDirectory(slotCount);
        if (!slots)
            return nullptr;
        uint32_t** const before = Slots(row);
        std::copy(before, before + SlotCount(row), slots);
        GiveBackDirectory(before, SlotCount(row));
        SetSlots(row, slots, slotCount);
    }
    uint32_t* const page = TakeBlock(PAGE_CLASS);
    if (page)
        std::fill(page, page + Capacity(PAGE_CLASS), 0u);
    Slots(row)[slot] = page;
    return page;
}

inline bool CInterferenceMatrix::SetInPages(SRow& row, uint32_t member)
{
    const uint32_t slot = member / PAGE_BITS;
    uint32_t* page = PageAt(row, slot);
    if (!page && !(page = AddPage(row, slot)))
        return false;
    uint32_t& word = page[member % PAGE_BITS / WORD_BITS];
    const uint32_t bit = uint32_t{1} << member % WORD_BITS;
    row.count += (word & bit) == 0;
    word |= bit;
    return true;
}

void CInterferenceMatrix::GiveBackPages(SRow& row)
{
    uint32_t** const slots = Slots(row);
    for (uint32_t slot = 0; slot < SlotCount(row); ++slot)
        GiveBack(slots[slot], PAGE_CLASS);
    GiveBackDirectory(slots, SlotCount(row));
    SetListed(row, nullptr, 0);
}

bool CInterferenceMatrix::TakePages(SRow& row)
{
    const uint32_t slotCount = (m_registerCount + PAGE_BITS - 1) / PAGE_BITS;
    uint32_t** const slots = TakeDirectory(slotCount);
    if (!slots)
        return false;
    SRow paged;
    SetSlots(paged, slots, slotCount);
    const uint32_t* const listed = Listed(row);
    for (uint32_t index = 0; index < row.count; ++index)
    {
        if (!SetInPages(paged, listed[index]))
        {
            GiveBackPages(paged);
            return false;
        }
    }
    GiveBack(Listed(row), SizeClass(row));
    row = paged;
    return true;
}

bool CInterferenceMatrix::Relist(SRow& row, const uint32_t* members, uint32_t count)
{
    if (count == 0)
    {
        GiveBack(Listed(row), SizeClass(row));
        row = {};
        return true;
    }
    uint32_t* block = Listed(row);
    uint32_t sizeClass = SizeClass(row);
    if (!block || Capacity(sizeClass) < count)
    {
        sizeClass = 0;
        while (Capacity(sizeClass) < count)
            ++sizeClass;
        block = TakeBlock(sizeClass);
        if (!block)
            return false;
    }
    // The members may lie in the row's own block, which is given back only once they are moved.
    if (block != members)
        std::memmove(block, members, sizeof(uint32_t) * count);
    if (block != Listed(row))
        GiveBack(Listed(row), SizeClass(row));
    SetListed(row, block, sizeClass);
    row.count = count;
    return true;
}

void CInterferenceMatrix::SetElsewhere(SRow& record, uint32_t member)
{
    if (!IsPaged(record))
    {
        uint32_t* const listed = Listed(record);
        uint32_t* const end = listed + record.count;
        // Edges come mostly in increasing order, so the new member often goes last.
        uint32_t* const at = record.count == 0 || end[-1] < member ? end : std::lower_bound(listed, end, member);
        if (at != end && *at == member)
            return;
        if (listed && record.count < Capacity(SizeClass(record)))
        {
            // A few words at most: a loop costs less than a call.
            for (uint32_t* place = end; place != at; --place)
                *place = place[-1];
            *at = member;
            ++record.count;
            return;
        }
        if (record.count < MAX_LISTED)
        {
            // The members go straight into the block of the next class, with the new one in its place.
            const uint32_t sizeClass = listed ? SizeClass(record) + 1 : 0;
            uint32_t* const block = TakeBlock(sizeClass);
            if (!block)
            {
                m_hasFailed = true;
                return;
            }
            uint32_t* const place = std::copy(listed, at, block);
            *place = member;
            std::copy(at, end, place + 1);
            GiveBack(listed, SizeClass(record));
            SetListed(record, block, sizeClass);
            ++record.count;
            return;
        }
        if (!TakePages(record))
        {
            m_hasFailed = true;
            return;
        }
    }
    m_hasFailed = !SetInPages(record, member) || m_hasFailed;
}

void CInterferenceMatrix::SetMembers(uint32_t row, std::span<const uint32_t> members, uint32_t skipped, uint32_t alsoSkipped)
{
    SRow& record = m_rows[row];
    const auto isKept = [&](uint32_t member) { return member != skipped && member != alsoSkipped; };
    m_mayHoldOwnRegisters = m_mayHoldOwnRegisters || (isKept(row) && std::binary_search(members.begin(), members.end(), row));
    if (!IsPaged(record) && record.count + members.size() <= 2 * MAX_LISTED)
    {
        // The row's list and the new members are merged in one pass, as Unite merges two lists.
        const uint32_t* listed = Listed(record);
        const uint32_t* const listedEnd = listed + record.count;
        uint32_t count = 0;
        for (const uint32_t member : members)
        {
            if (!isKept(member))
                continue;
            while (listed != listedEnd && *listed < member)
                m_merged[count++] = *listed++;
            if (listed != listedEnd && *listed == member)
                ++listed;
            m_merged[count++] = member;
        }
        while (listed != listedEnd)
            m_merged[count++] = *listed++;
        if (count == record.count)
            return;
        if (count <= MAX_LISTED)
        {
            m_hasFailed = !Relist(record, m_merged, count) || m_hasFailed;
            return;
        }
        if (!TakePages(record))
        {
            m_hasFailed = true;
            return;
        }
    }
    for (const uint32_t member : members)
    {
        if (isKept(member))
            Set(row, member);
    }
}

void CInterferenceMatrix::Clear(uint32_t row, uint32_t member)
{
    SRow& record = m_rows[row];
    if (IsPaged(record))
    {
        uint32_t* const page = PageAt(record, member / PAGE_BITS);
        if (!page)
            return;
        uint32_t& word = page[member % PAGE_BITS / WORD_BITS];
        const uint32_t bit = uint32_t{1} << member % WORD_BITS;
        record.count -= (word & bit) != 0;
        word &= ~bit;
        return;
    }
    uint32_t* const end = Listed(record) + record.count;
    uint32_t* const at = std::lower_bound(Listed(record), end, member);
    if (at == end || *at != member)
        return;
    std::memmove(at, at + 1, sizeof(uint32_t) * static_cast<size_t>(end - at - 1));
    if (--record.count == 0)
        Relist(record, nullptr, 0);
}

void CInterferenceMatrix::Unite(uint32_t into, uint32_t from)
{
    if (into == from)
        return;
    // Row `from` may hold `into`.
    m_mayHoldOwnRegisters = true;
    SRow& target = m_rows[into];
    const SRow& source = m_rows[from];
    if (!IsPaged(target) && !IsPaged(source))
    {
        if (source.count == 0)
            return;
        if (target.count + source.count <= 2 * MAX_LISTED)
        {
            uint32_t* const last = std::set_union(Listed(target), Listed(target) + target.count, Listed(source),
                                                  Listed(source) + source.count, m_merged);
            const auto count = static_cast<uint32_t>(last - m_merged);
            if (count <= MAX_LISTED)
            {
                m_hasFailed = !Relist(target, m_merged, count) || m_hasFailed;
                return;
            }
        }
    }
    if (!IsPaged(target) && !TakePages(target))
    {
        m_hasFailed = true;
        return;
    }
    if (!IsPaged(source))
    {
        for (uint32_t index = 0; index < source.count; ++index)
        {
            if (!SetInPages(target, Listed(source)[index]))
            {
                m_hasFailed = true;
                return;
            }
        }
        return;
    }
    // Page by page, a word at a time: only the bits new to the target are counted.
    for (uint32_t slot = 0; slot < SlotCount(source); ++slot)
    {
        const uint32_t* const page = Slots(source)[slot];
        if (!page)
            continue;
        uint32_t* targetPage = PageAt(target, slot);
        if (!targetPage && !(targetPage = AddPage(target, slot)))
        {
            m_hasFailed = true;
            return;
        }
        for (uint32_t word = 0; word < PAGE_BITS / WORD_BITS; ++word)
        {
            target.count += static_cast<uint32_t>(std::popcount(page[word] & ~targetPage[word]));
            targetPage[word] |= page[word];
        }
    }
}

void CInterferenceMatrix::Absorb(uint32_t into, uint32_t from)
{
    if (into == from)
    {
        ClearRow(from);
        return;
    }
    // Both rows lie in this matrix's pool, so they may trade their words: the union is the same either way round.
    SRow& target = m_rows[into];
    SRow& source = m_rows[from];
    if (source.count > target.count)
        std::swap(target, source);
    Unite(into, from);
    ClearRow(from);
}

void CInterferenceMatrix::ClearRow(uint32_t row)
{
    SRow& record = m_rows[row];
    if (IsPaged(record))
        GiveBackPages(record);
    else
        GiveBack(Listed(record), SizeClass(record));
    record = {};
}

void CInterferenceMatrix::RenameMembers(uint32_t row, std::span<const uint32_t> names)
{
    // A member may take the row's own name.
    m_mayHoldOwnRegisters = true;
    SRow& record = m_rows[row];
    const auto nameOf = [&](uint32_t member) { return member < names.size() ? names[member] : member; };
    if (IsPaged(record))
    {
        // Each name is its own name, so a member renamed to one that the walk meets later is left alone there; a word's
        // bits are taken as they were when the walk came to it. Setting a name can grow the directory, so the walk reads it
        // through the row each time.
        for (uint32_t slot = 0; slot < SlotCount(record); ++slot)
        {
            for (uint32_t word = 0; Slots(record)[slot] && word < PAGE_BITS / WORD_BITS; ++word)
            {
                for (uint32_t bits = Slots(record)[slot][word]; bits != 0; bits &= bits - 1)
                {
                    const uint32_t member = slot * PAGE_BITS + word * WORD_BITS + static_cast<uint32_t>(std::countr_zero(bits));
                    const uint32_t name = nameOf(member);
                    if (name == member)
                        continue;
                    Slots(record)[slot][word] &= ~(uint32_t{1} << member % WORD_BITS);
                    --record.count;
                    if (!SetInPages(record, name))
                    {
                        m_hasFailed = true;
                        return;
                    }
                }
            }
        }
        return;
    }
    bool isRenamed = false;
    uint32_t* const listed = Listed(record);
    for (uint32_t index = 0; index < record.count; ++index)
    {
        const uint32_t name = nameOf(listed[index]);
        isRenamed = isRenamed || name != listed[index];
        listed[index] = name;
    }
    if (!isRenamed)
        return;
    std::sort(listed, listed + record.count);
    const auto count = static_cast<uint32_t>(std::unique(listed, listed + record.count) - listed);
    m_hasFailed = !Relist(record, listed, count) || m_hasFailed;
}

} // namespace TARN
