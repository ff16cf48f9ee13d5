// The bits of a program binary: one long string, most significant bit first. After a failure a writer drops what it is given
// and a reader answers 0.
//
// An unsigned number x is stored as x + 1 without its leading one, behind the count of those bits, which is stored likewise
// behind its own length in unary. 0 is the single bit 1.
#pragma once

#include <cstdint>
#include <span>

namespace TARN
{

namespace Serialization
{
class PeltdataSink;
}

class CBitStreamWriter
{
public:
    explicit CBitStreamWriter(Serialization::PeltdataSink& sink) : m_sink(sink) {}

    bool IsGood() const { return m_isGood; }
    void Fail() { m_isGood = false; }

    /// The low `count` bits, at most 32.
    void WriteBits(uint32_t value, uint32_t count);
    void WriteUnsigned(uint32_t value);
    /// In as many bits as the values below `count` need.
    void WriteFixedWidth(uint32_t value, uint32_t count);
    /// Pads the last byte with zeros. Returns whether the sink has taken everything.
    bool Finish();

private:
    Serialization::PeltdataSink& m_sink;
    bool m_isGood = true;
    uint8_t m_byte = 0;
    uint32_t m_freeBits = 8;
};

class CBitStreamReader
{
public:
    explicit CBitStreamReader(std::span<const uint8_t> bytes) : m_bytes(bytes), m_isGood(bytes.data() && !bytes.empty()) {}

    bool IsGood() const { return m_isGood; }
    void Fail() { m_isGood = false; }
    uint64_t BitsLeft() const { return uint64_t{m_bytes.size()} * 8 - m_position; }
    /// A byte that has been begun counts.
    uint32_t BytesConsumed() const { return static_cast<uint32_t>((m_position + 7) / 8); }

    uint32_t ReadBits(uint32_t count);
    uint32_t ReadUnsigned();
    /// Fails unless the value is below `count`.
    uint32_t ReadFixedWidth(uint32_t count);

private:
    std::span<const uint8_t> m_bytes;
    bool m_isGood;
    uint64_t m_position = 0; ///< in bits
};

} // namespace TARN
