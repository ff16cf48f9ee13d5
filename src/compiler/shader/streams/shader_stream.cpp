/*
 * Moves one position through a flat buffer, where RequireRoom guards each advance and Check keeps
 * the first failure, so that measuring, writing and reading can share the same calls.
 */
#include "compiler/shader/streams/shader_stream.h"

#include <cstring>

namespace TARN
{

bool CShaderStream::Check(ErrorCode status)
{
    if (IsGood())
        m_status = status;
    return IsGood();
}

void CShaderStream::Skip(uint64_t bytes)
{
    if (RequireRoom(bytes, 1))
        m_position += static_cast<uint32_t>(bytes);
}

void CShaderStream::TransferBytes(void* field, uint64_t bytes)
{
    if (bytes == 0 || !RequireRoom(bytes, 1))
        return;
    if (m_input)
        std::memcpy(field, ReadCursor(), static_cast<size_t>(bytes));
    else if (m_output)
        std::memcpy(WriteCursor(), field, static_cast<size_t>(bytes));
    Skip(bytes);
}

void CShaderStream::TransferField(bool& flag)
{
    // Going through a byte keeps a stored 2 from ever being copied into a bool.
    const uint8_t byte = Exchange<uint8_t>(flag);
    if (Require(byte <= 1))
        flag = byte != 0;
}

void CShaderStream::TransferWords(uint32_t* words, uint32_t count)
{
    // Widening first keeps the product from wrapping: 0x40000000 words would otherwise come out as
    // 0 bytes.
    TransferBytes(words, uint64_t{count} * sizeof(uint32_t));
}

} // namespace TARN
