#include "support/containers/aligned_buffer.h"

#include <cstring>

namespace TARN
{

CAlignedBuffer& CAlignedBuffer::operator=(CAlignedBuffer&& other) noexcept
{
    FreeAligned(std::exchange(m_data, std::exchange(other.m_data, nullptr)));
    m_size = std::exchange(other.m_size, 0);
    m_used = std::exchange(other.m_used, 0);
    return *this;
}

bool CAlignedBuffer::Allocate(uint32_t size, uint32_t alignment)
{
    *this = CAlignedBuffer();
    if (size == 0)
        return false;
    m_data = static_cast<uint8_t*>(AllocateAligned(size, alignment));
    m_size = m_data ? size : 0;
    return m_data != nullptr;
}

uint8_t* CAlignedBuffer::TakeBytes(uint32_t count)
{
    if (count > FreeBytes())
        return nullptr;
    return m_data + std::exchange(m_used, m_used + count);
}

bool CAlignedBuffer::AppendBytes(const void* bytes, uint32_t count)
{
    return CopyMemoryChecked(TakeBytes(count), count, bytes, count);
}

void CAlignedBuffer::Reset()
{
    if (m_used != 0)
        std::memset(m_data, 0, std::exchange(m_used, 0));
}

} // namespace TARN
