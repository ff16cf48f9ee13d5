// Lets one description of a record both write and read it, so that the two cannot drift apart. Every limit holds in both
// directions: the writer fails rather than produce what the reader would refuse.
#pragma once

#include "frontends/opengl/binary/bit_stream.h"
#include "support/containers/array.h"

#include <source_location>
#include <type_traits>

namespace TARN
{

/// After the first failure it does nothing more and reads zeros, so a run of fields needs no checks between them.
class CFieldStream
{
public:
    explicit CFieldStream(CBitStreamWriter& writer) : m_writer(&writer) {}
    explicit CFieldStream(CBitStreamReader& reader) : m_reader(&reader) {}

    bool IsReading() const { return m_reader != nullptr; }
    bool IsGood() const { return m_reader ? m_reader->IsGood() : m_writer->IsGood(); }
    /// Returns whether the stream is still good.
    bool Require(bool condition, const std::source_location& caller = std::source_location::current());

    // Each of these passes a value that the writer knows. The writer gets it back, the reader gets the stored one.
    uint32_t ExchangeBits(uint32_t value, uint32_t count);
    bool ExchangeFlag(bool flag) { return ExchangeBits(flag, 1) != 0; }
    uint32_t ExchangeUnsigned(uint32_t value);
    /// An unsigned number below `limit`.
    uint32_t ExchangeIndex(uint32_t value, uint32_t limit);
    /// The number of the items that follow, each of at least `itemBits`.
    uint32_t ExchangeCount(uint32_t count, uint32_t itemBits = 1);
    /// One of `count` values, in a fixed width.
    template <class Value>
    Value ExchangeChoice(Value value, uint32_t count)
    {
        return static_cast<Value>(ExchangeFixedWidth(static_cast<uint32_t>(value), count));
    }

    // These pass fields. The writer only reads them.
    template <class Field>
    void Bits(Field& field, uint32_t count)
    {
        Store(field, ExchangeBits(static_cast<uint32_t>(field), count));
    }
    void Flags(auto&... fields) { (Bits(fields, 1), ...); }
    void Unsigned(auto&... fields) { (Store(fields, ExchangeUnsigned(static_cast<uint32_t>(fields))), ...); }
    /// Unsigned numbers below `limit`.
    void Index(uint32_t limit, auto&... fields) { (Store(fields, ExchangeIndex(static_cast<uint32_t>(fields), limit)), ...); }
    void Choice(auto& field, uint32_t count) { Store(field, ExchangeFixedWidth(static_cast<uint32_t>(field), count)); }

    /// A count, then each element through `transfer`.
    template <class Element>
    void Array(CArray<Element>& elements, auto transfer)
    {
        const uint32_t count = ExchangeCount(elements.Size());
        for (uint32_t index = 0; index < count && Require(!IsReading() || elements.Emplace()); ++index)
            transfer(elements[index]);
    }
    void Words(CWordArray& words)
    {
        Array(words, [this](uint32_t& word) { Unsigned(word); });
    }

    template <class Field, class Value>
    void Store(Field& field, Value value) const
    {
        if (IsReading())
            field = static_cast<Field>(value);
    }

private:
    uint32_t ExchangeFixedWidth(uint32_t value, uint32_t count);

    CBitStreamWriter* m_writer = nullptr;
    CBitStreamReader* m_reader = nullptr;
};

} // namespace TARN
