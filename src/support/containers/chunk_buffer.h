// An append-only byte store. Growing never moves what was handed out; only gathering into one block does.
#pragma once

#include "support/containers/aligned_buffer.h"
#include "support/containers/array.h"

namespace TARN
{

class CChunkBuffer
{
public:
    /// `count` fresh zero bytes, or null when out of memory.
    [[nodiscard]] uint8_t* Allocate(uint32_t count);
    /// Copies bytes to the end; false when out of memory.
    [[nodiscard]] bool Append(const void* bytes, uint32_t count);

    /// One block holding everything so far, in order; addresses handed out earlier are no longer valid. Null when
    /// nothing was ever allocated or memory runs out.
    [[nodiscard]] uint8_t* GetContiguousData();

    uint32_t Size() const { return m_totalSize; }
    /// Empties the buffer, keeping its memory.
    void Reset();

private:
    static constexpr uint32_t MIN_CHUNK_BYTES = 4096;
    static constexpr uint32_t ALIGNMENT = 4;

    /// The contents are the gathered block followed by the chunks. Requests are served from the last chunk or, while no chunk
    /// follows the gathered block, from that block's spare room.
    CAlignedBuffer m_gathered;
    CArray<CAlignedBuffer> m_chunks;
    uint32_t m_totalSize = 0;
};

} // namespace TARN
