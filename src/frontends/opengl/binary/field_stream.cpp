/*
 * Passes each value to the writer or takes it from the reader, whichever the stream was made with;
 * exactly one of the two pointers is set. Range checks go through Require, which turns a broken
 * condition into a failure of that bit stream.
 */
#include "frontends/opengl/binary/field_stream.h"

#include "support/failed_check.h"

namespace TARN
{

bool CFieldStream::Require(bool condition, const std::source_location& caller)
{
    if (!CheckAtCaller(condition, caller).Succeeded())
        m_reader ? m_reader->Fail() : m_writer->Fail();
    return IsGood();
}

uint32_t CFieldStream::ExchangeBits(uint32_t value, uint32_t count)
{
    if (m_reader)
        return m_reader->ReadBits(count);
    m_writer->WriteBits(value, count);
    return value;
}

uint32_t CFieldStream::ExchangeUnsigned(uint32_t value)
{
    if (m_reader)
        return m_reader->ReadUnsigned();
    m_writer->WriteUnsigned(value);
    return value;
}

uint32_t CFieldStream::ExchangeIndex(uint32_t value, uint32_t limit)
{
    value = ExchangeUnsigned(value);
    return Require(value < limit) ? value : 0;
}

uint32_t CFieldStream::ExchangeCount(uint32_t count, uint32_t itemBits)
{
    count = ExchangeUnsigned(count);
    // With 12 bits left and items of at least 5, a count of 2 passes and 3 fails. The writer has
    // no such bound.
    return Require(!m_reader || count <= m_reader->BitsLeft() / itemBits) ? count : 0;
}

uint32_t CFieldStream::ExchangeFixedWidth(uint32_t value, uint32_t count)
{
    if (m_reader)
        return m_reader->ReadFixedWidth(count);
    // WriteFixedWidth would cut off the high bits of a value that is too large, so it is refused
    // first. ReadFixedWidth makes the matching check itself.
    if (!Require(value < count))
        return 0;
    m_writer->WriteFixedWidth(value, count);
    return value;
}

} // namespace TARN
