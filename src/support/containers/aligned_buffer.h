// A zero-filled block of bytes at a chosen alignment, handed out from the front.
#pragma once

#include "support/memory.h"

namespace TARN
{

class CAlignedBuffer
{
public:
    CAlignedBuffer() = default;
    CAlignedBuffer(CAlignedBuffer&& other) noexcept { *this = std::move(other); }
    CAlignedBuffer& operator=(CAlignedBuffer&& other) noexcept;
    ~CAlignedBuffer() { FreeAligned(m_data); }

    /// Replaces the block and its contents. False, leaving no block, when `size` is 0 or memory runs out.
    [[nodiscard]] bool Allocate(uint32_t size, uint32_t alignment);

    /// The next `count` bytes, or null when fewer are free.
    [[nodiscard]] uint8_t* TakeBytes(uint32_t count);
    /// Copies bytes behind those in use; false when they don't fit.
    [[nodiscard]] bool AppendBytes(const void* bytes, uint32_t count);
    /// Makes all bytes free and zero again.
    void Reset();

    uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    uint32_t UsedBytes() const { return m_used; }
    uint32_t FreeBytes() const { return m_size - m_used; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_used = 0;
};

} // namespace TARN
