#include "regalloc/interference_matrix.h"

#include <algorithm>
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

} // namespace

CInterferenceMatrix::~CInterferenceMatrix()
{
    for (SRow& row : m_rows)
        Delete(row.set);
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
    return m_rows.Resize(registerCount);
}

CInterferenceMatrix::CMembers::CIterator CInterferenceMatrix::CMembers::begin() const
{
    if (m_set)
        return CIterator(*m_set, std::min(m_from, m_set->Size()));
    return CIterator(std::lower_bound(m_listed.data(), m_listed.data() + m_listed.size(), m_from));
}

bool CInterferenceMatrix::CMembers::Test(uint32_t index) const
{
    if (index < m_from)
        return false;
    if (m_set)
        return m_set->Test(index);
    return std::binary_search(m_listed.begin(), m_listed.end(), index);
}

uint32_t CInterferenceMatrix::CMembers::Count() const
{
    if (m_from == 0)
        return m_set ? m_set->Count() : static_cast<uint32_t>(m_listed.size());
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
    return {std::span<const uint32_t>(record.listed, record.count), record.set, 0};
}

uint32_t* CInterferenceMatrix::TakeBlock(uint32_t sizeClass)
{
    if (SFreeBlock* block = m_freeBlocks[sizeClass])
    {
        m_freeBlocks[sizeClass] = block->next;
        return reinterpret_cast<uint32_t*>(block);
    }
    const uint32_t words = Capacity(sizeClass);
    if (static_cast<uint32_t>(m_chunkEnd - m_chunkNext) < words)
    {
        // What is left of the chunk before is too short for the block and stays unused.
        const uint32_t chunkWords = g_cFirstChunkWords << std::min(m_chunkCount, g_cMaxChunkShift);
        void* chunk = AllocateMemory(sizeof(uint32_t) * (g_cChunkLinkWords + chunkWords));
        if (!chunk)
            return nullptr;
        std::memcpy(chunk, &m_chunks, sizeof(m_chunks));
        m_chunks = chunk;
        ++m_chunkCount;
        m_chunkNext = static_cast<uint32_t*>(chunk) + g_cChunkLinkWords;
        m_chunkEnd = m_chunkNext + chunkWords;
    }
    uint32_t* block = m_chunkNext;
    m_chunkNext += words;
    return block;
}

void CInterferenceMatrix::GiveBack(uint32_t* block, uint32_t sizeClass)
{
    if (!block)
        return;
    auto* free = reinterpret_cast<SFreeBlock*>(block);
    free->next = m_freeBlocks[sizeClass];
    m_freeBlocks[sizeClass] = free;
}

bool CInterferenceMatrix::BecomeSet(SRow& row)
{
    CSparseBitSet* set = New<CSparseBitSet>(m_setOwner);
    if (!set)
        return false;
    set->Resize(m_registerCount);
    for (uint32_t index = 0; index < row.count; ++index)
        set->Set(row.listed[index]);
    if (set->HasFailed())
    {
        Delete(set);
        return false;
    }
    GiveBack(row.listed, row.sizeClass);
    row = {.set = set};
    return true;
}

bool CInterferenceMatrix::Relist(SRow& row, const uint32_t* members, uint32_t count)
{
    if (count == 0)
    {
        GiveBack(row.listed, row.sizeClass);
        row = {};
        return true;
    }
    uint32_t* block = row.listed;
    uint32_t sizeClass = row.sizeClass;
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
    if (block != row.listed)
        GiveBack(row.listed, row.sizeClass);
    row.listed = block;
    row.sizeClass = sizeClass;
    row.count = count;
    return true;
}

void CInterferenceMatrix::Set(uint32_t row, uint32_t member)
{
    SRow& record = m_rows[row];
    if (!record.set)
    {
        uint32_t* const end = record.listed + record.count;
        // Edges come mostly in increasing order, so the new member often goes last.
        uint32_t* const at = record.count == 0 || end[-1] < member ? end : std::lower_bound(record.listed, end, member);
        if (at != end && *at == member)
            return;
        if (record.listed && record.count < Capacity(record.sizeClass))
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
            const auto before = static_cast<uint32_t>(at - record.listed);
            std::copy(record.listed, at, m_merged);
            m_merged[before] = member;
            std::copy(at, end, m_merged + before + 1);
            m_hasFailed = !Relist(record, m_merged, record.count + 1) || m_hasFailed;
            return;
        }
        if (!BecomeSet(record))
        {
            m_hasFailed = true;
            return;
        }
    }
    record.set->Set(member);
    m_hasFailed = m_hasFailed || record.set->HasFailed();
}

void CInterferenceMatrix::Clear(uint32_t row, uint32_t member)
{
    SRow& record = m_rows[row];
    if (record.set)
    {
        record.set->Clear(member);
        m_hasFailed = m_hasFailed || record.set->HasFailed();
        return;
    }
    uint32_t* const end = record.listed + record.count;
    uint32_t* const at = std::lower_bound(record.listed, end, member);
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
    SRow& target = m_rows[into];
    const SRow& source = m_rows[from];
    if (!target.set && !source.set)
    {
        if (source.count == 0)
            return;
        if (target.count + source.count <= 2 * MAX_LISTED)
        {
            uint32_t* const last = std::set_union(target.listed, target.listed + target.count, source.listed,
                                                  source.listed + source.count, m_merged);
            const auto count = static_cast<uint32_t>(last - m_merged);
            if (count <= MAX_LISTED)
            {
                m_hasFailed = !Relist(target, m_merged, count) || m_hasFailed;
                return;
            }
        }
    }
    if (!target.set && !BecomeSet(target))
    {
        m_hasFailed = true;
        return;
    }
    if (source.set)
        target.set->UnionWith(*source.set);
    else
    {
        for (uint32_t index = 0; index < source.count; ++index)
            target.set->Set(source.listed[index]);
    }
    m_hasFailed = m_hasFailed || target.set->HasFailed();
}

void CInterferenceMatrix::ClearRow(uint32_t row)
{
    SRow& record = m_rows[row];
    Delete(record.set);
    GiveBack(record.listed, record.sizeClass);
    record = {};
}

void CInterferenceMatrix::RenameMembers(uint32_t row, std::span<const uint32_t> names)
{
    SRow& record = m_rows[row];
    const auto nameOf = [&](uint32_t member) { return member < names.size() ? names[member] : member; };
    if (record.set)
    {
        // A member renamed is searched again from the tree, so that the walk meets the new names and leaves them.
        CSparseBitSet& set = *record.set;
        for (const uint32_t member : set)
        {
            const uint32_t name = nameOf(member);
            if (name == member)
                continue;
            set.Clear(member);
            set.Set(name);
        }
        m_hasFailed = m_hasFailed || set.HasFailed();
        return;
    }
    bool isRenamed = false;
    for (uint32_t index = 0; index < record.count; ++index)
    {
        const uint32_t name = nameOf(record.listed[index]);
        isRenamed = isRenamed || name != record.listed[index];
        record.listed[index] = name;
    }
    if (!isRenamed)
        return;
    std::sort(record.listed, record.listed + record.count);
    const auto count = static_cast<uint32_t>(std::unique(record.listed, record.listed + record.count) - record.listed);
    m_hasFailed = !Relist(record, record.listed, count) || m_hasFailed;
}

} // namespace TARN
