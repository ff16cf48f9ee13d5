#include "support/containers/chunk_buffer.h"

#include <algorithm>

namespace TARN
{

uint8_t* CChunkBuffer::Allocate(uint32_t count)
{
    if (count > UINT32_MAX - m_totalSize)
        return nullptr;
    // Where no chunk follows it, the gathered block serves from its free bytes: a buffer that grows a little after it was
    // gathered stays one block, which the next gathering need not copy.
    if (m_chunks.IsEmpty() && m_gathered.Data() && m_gathered.FreeBytes() >= count)
    {
        m_totalSize += count;
        return m_gathered.TakeBytes(count);
    }
    if (m_chunks.IsEmpty() || m_chunks.Back().FreeBytes() < count)
    {
        CAlignedBuffer chunk;
        if (!chunk.Allocate(count > MIN_CHUNK_BYTES ? count : MIN_CHUNK_BYTES, ALIGNMENT) || !m_chunks.Append(std::move(chunk)))
            return nullptr;
    }
    m_totalSize += count;
    return m_chunks.Back().TakeBytes(count);
}

bool CChunkBuffer::Append(const void* bytes, uint32_t count)
{
    return count == 0 || CopyMemoryChecked(Allocate(count), count, bytes, count);
}

uint8_t* CChunkBuffer::GetContiguousData()
{
    if (m_chunks.IsEmpty())
        return m_gathered.Data();
    // A lone chunk behind an empty block is the whole already.
    if (m_gathered.UsedBytes() == 0 && m_chunks.Size() == 1)
    {
        m_gathered = std::move(m_chunks.Back());
        m_chunks.Clear();
        return m_gathered.Data();
    }

    // The block keeps room for a chunk's worth more, which what is appended next (the padding behind a kernel, say) takes
    // without another gathering. So even an empty gathering has an address, and null means only a lack of memory.
    CAlignedBuffer whole;
    if (!whole.Allocate(m_totalSize + std::min(MIN_CHUNK_BYTES, UINT32_MAX - m_totalSize), ALIGNMENT) ||
        !whole.AppendBytes(m_gathered.Data(), m_gathered.UsedBytes()))
        return nullptr;
    for (const CAlignedBuffer& chunk : m_chunks)
    {
        if (!whole.AppendBytes(chunk.Data(), chunk.UsedBytes()))
            return nullptr;
    }
    m_chunks.Clear();
    m_gathered = std::move(whole);
    return m_gathered.Data();
}

void CChunkBuffer::Reset()
{
    m_gathered.Reset();
    for (CAlignedBuffer& chunk : m_chunks)
        chunk.Reset();
    m_totalSize = 0;
}

} // namespace TARN
