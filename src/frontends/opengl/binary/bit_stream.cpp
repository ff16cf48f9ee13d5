/*
 * Packs numbers into a byte sink bit by bit and unpacks them from a span of bytes, highest bit
 * first. WriteBits and ReadBits alone move the bit position, and the other calls are built on
 * them. Finish has to be the writer's last call, because up to seven bits wait in m_byte until
 * then.
 */
#include "frontends/opengl/binary/bit_stream.h"

#include <tarn/opengl.h>

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cWordBits = 32;

constexpr uint32_t FloorLog2(uint64_t value)
{
    return static_cast<uint32_t>(std::bit_width(value | 1)) - 1;
}

constexpr uint32_t FixedWidth(uint32_t count)
{
    // Count 6 gives FloorLog2(5) + 1 = 3 bits. Count 1 still takes one bit, because FloorLog2(0)
    // is 0.
    return FloorLog2(count - 1) + 1;
}

constexpr uint32_t LowBits(uint32_t value, uint32_t count)
{
    // A count of 32 would shift out of range; both callers pass at most 8.
    return value & ((1u << count) - 1);
}

} // namespace

void CBitStreamWriter::WriteBits(uint32_t value, uint32_t count)
{
    while (count != 0 && m_isGood)
    {
        const uint32_t taken = std::min(count, m_freeBits);
        count -= taken;
        m_freeBits -= taken;
        m_byte |= static_cast<uint8_t>(LowBits(value >> count, taken) << m_freeBits);
        if (m_freeBits != 0)
            return;
        m_sink.Write(&m_byte, 1);
        m_byte = 0;
        m_freeBits = 8;
        m_isGood = m_sink.IsGood();
    }
}

void CBitStreamWriter::WriteUnsigned(uint32_t value)
{
    if (value == 0)
        return WriteBits(1, 1);
    // For 4, x + 1 is 101 in binary: length is 2 and lengthBits 1, so the bits are 00, 1, 0, 01.
    // The sum needs 64 bits, as UINT32_MAX + 1 would wrap to 0.
    const uint32_t length = FloorLog2(uint64_t{value} + 1);
    const uint32_t lengthBits = FloorLog2(length);
    WriteBits(0, lengthBits + 1);
    WriteBits(1, 1);
    WriteBits(length, lengthBits);
    WriteBits(value + 1, length);
}

void CBitStreamWriter::WriteFixedWidth(uint32_t value, uint32_t count)
{
    WriteBits(value, FixedWidth(count));
}

bool CBitStreamWriter::Finish()
{
    // An empty byte has 8 free bits, and the remainder keeps it from being written as padding.
    WriteBits(0, m_freeBits % 8);
    return m_isGood;
}

uint32_t CBitStreamReader::ReadBits(uint32_t count)
{
    // Checked before the loop, so a read that is too long consumes nothing and gives 0.
    if (count > BitsLeft())
        Fail();
    uint32_t value = 0;
    while (count != 0 && m_isGood)
    {
        const uint32_t unread = 8 - static_cast<uint32_t>(m_position % 8);
        const uint32_t taken = std::min(count, unread);
        value = value << taken | LowBits(m_bytes[static_cast<size_t>(m_position / 8)] >> (unread - taken), taken);
        m_position += taken;
        count -= taken;
    }
    return value;
}

uint32_t CBitStreamReader::ReadUnsigned()
{
    if (ReadBits(1))
        return 0;
    uint32_t lengthBits = 0;
    while (m_isGood && !ReadBits(1))
    {
        if (++lengthBits > FloorLog2(g_cWordBits))
            Fail();
    }
    const uint32_t length = (1u << lengthBits) + ReadBits(lengthBits);
    if (length > g_cWordBits)
        Fail();
    const uint32_t low = ReadBits(length);
    return m_isGood ? static_cast<uint32_t>((uint64_t{1} << length) + low - 1) : 0;
}

uint32_t CBitStreamReader::ReadFixedWidth(uint32_t count)
{
    const uint32_t value = ReadBits(FixedWidth(count));
    // The width can hold more than the range does: count 6 takes 3 bits, which could also say 6 or
    // 7.
    if (value >= count)
        Fail();
    return m_isGood ? value : 0;
}

} // namespace TARN
