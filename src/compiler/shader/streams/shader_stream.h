// The flat form of a shader object: little-endian fields without alignment. One description of the fields serves to measure,
// write and read them.
#pragma once

#include "support/failed_check.h"

#include <tarn/error_code.h>

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <type_traits>

namespace TARN
{

/// After the first failure it does nothing more, so a run of fields needs no checks between them.
class CShaderStream
{
public:
    static CShaderStream ForMeasuring() { return CShaderStream(nullptr, nullptr, UINT32_MAX); }
    static CShaderStream ForWriting(uint8_t* buffer) { return CShaderStream(nullptr, buffer, UINT32_MAX); }
    static CShaderStream ForReading(const uint8_t* bytes, uint32_t size) { return CShaderStream(bytes, nullptr, size); }

    bool IsReading() const { return m_input != nullptr; }
    bool IsGood() const { return m_status.Succeeded(); }
    ErrorCode Status() const { return m_status; }
    uint32_t Position() const { return m_position; }
    uint32_t BytesLeft() const { return m_size - m_position; }

    // These three return whether the stream is still good.
    bool Check(ErrorCode status);
    bool Require(bool condition, const std::source_location& caller = std::source_location::current())
    {
        return Check(CheckAtCaller(condition, caller));
    }
    /// Fails unless that many items fit into the rest of the stream.
    bool RequireRoom(uint64_t count, uint32_t itemBytes) { return Require(count <= BytesLeft() / itemBytes); }

    /// A bool is one byte, 0 or 1. Anything else is stored as it lies in memory.
    template <class... Fields>
    void Transfer(Fields&... fields)
    {
        (TransferField(fields), ...);
    }
    /// Passes a value that the writer computes. The reader gets the stored one, or a zero value once it has failed.
    template <class Field>
    Field Exchange(Field value)
    {
        TransferField(value);
        return IsGood() ? value : Field();
    }
    void TransferWords(uint32_t* words, uint32_t count);
    /// The count of an SRegisterList, which must not exceed its length.
    template <class List>
    void TransferListCount(List& list)
    {
        const uint32_t count = Exchange(list.count);
        if (Require(count <= std::extent_v<decltype(list.registers)>))
            list.count = count;
    }

    // For records that read and write themselves. Both cursors are null in a stream of another direction.
    const uint8_t* ReadCursor() const { return m_input ? m_input + m_position : nullptr; }
    uint8_t* WriteCursor() const { return m_output ? m_output + m_position : nullptr; }
    void Skip(uint64_t bytes);

private:
    CShaderStream(const uint8_t* input, uint8_t* output, uint32_t size) : m_input(input), m_output(output), m_size(size) {}

    void TransferBytes(void* field, uint64_t bytes);
    void TransferField(bool& flag);
    template <class Field>
    void TransferField(Field& field)
    {
        static_assert(std::is_trivially_copyable_v<Field> && !std::is_pointer_v<Field>);
        TransferBytes(&field, sizeof(field));
    }

    const uint8_t* m_input;
    uint8_t* m_output;
    uint32_t m_size;
    uint32_t m_position = 0;
    ErrorCode m_status;
};

} // namespace TARN
