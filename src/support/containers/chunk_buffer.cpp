#include "support/containers/chunk_buffer.h"

namespace TARN
{

uint8_t* CChunkBuffer::Allocate(uint32_t count)
{
    if (count > UINT32_MAX - m_totalSize)
        return nullptr;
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

    // Even an empty gathering has an address, so that null means only a lack of memory.
    CAlignedBuffer whole;
    if (!whole.Allocate(m_totalSize ? m_totalSize : 1, ALIGNMENT) ||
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
