// The stored form of an instruction: little-endian fields back to back, without padding.
#include <tarn/shader_instruction.h>

#include "il/instruction/instruction_fields.h"
#include "support/status.h"

#include <cstring>

namespace TARN
{
namespace
{

// SRecordMeter counts a flag by its sizeof while SRecordReader takes exactly one byte for it. The
// two agree only as long as a bool is one byte wide.
static_assert(sizeof(bool) == 1);

/// The least that one source of a PRINTF takes: its type, its size and its token.
constexpr uint32_t g_cMinPrintfSourceBytes = 16;

/// Visits a whole record, for the visitors that only look at the instruction.
template <typename Visitor>
bool WalkRecord(const CShaderInstruction& instruction, Visitor& visit)
{
    // The header has to come first, since a reader needs the opcode before it can tell what
    // follows. ReadFromStream repeats this order by hand, so a change here has to be made there
    // too.
    visit(instruction.GetHeader());
    if (IsPrintfOpcode(instruction.GetOpcode()))
        visit(instruction.GetSourceCount());
    if (!CInstructionFields(instruction).Walk(visit))
        return false;
    visit(instruction.GetProfileInstructionIndex());
    visit(instruction.GetILInstructionIndex());
    return true;
}

struct SRecordMeter
{
    uint32_t length = 0;

    void operator()(const auto& field) { length += sizeof(field); }
    // Adds the two members separately because the writer emits them one by one, so padding in the
    // struct must not count.
    void operator()(SPrintfFields data) { length += sizeof(data.type) + sizeof(data.size); }
};

/// Hands out consecutive pieces of a buffer, and nothing more once one did not fit.
template <typename Byte>
class CCursor
{
public:
    // A null buffer gets size 0, so the first field of any length fails instead of being copied.
    CCursor(Byte* bytes, uint32_t size) : m_bytes(bytes), m_size(bytes ? size : 0) {}

    bool IsGood() const { return m_isGood; }
    uint32_t Used() const { return m_used; }
    uint32_t Remaining() const { return m_size - m_used; }

protected:
    Byte* Take(uint32_t count)
    {
        // Comparing with what remains avoids a sum that could wrap, and m_used never passes
        // m_size. With size 10 and 8 used, a request for 4 fails, and a later request for 1 fails
        // too because the flag stays false.
        m_isGood = m_isGood && count <= Remaining();
        if (!m_isGood)
            return nullptr;
        m_used += count;
        return m_bytes + (m_used - count);
    }

private:
    Byte* m_bytes;
    uint32_t m_size;
    uint32_t m_used = 0;
    bool m_isGood = true;
};

struct SRecordWriter : CCursor<uint8_t>
{
    using CCursor::CCursor;

    bool hasUntypedPrintfSource = false;

    void operator()(const auto& field)
    {
        if (uint8_t* place = Take(sizeof(field)))
            std::memcpy(place, &field, sizeof(field));
    }

    void operator()(SPrintfFields data)
    {
        if (data.type == PRINTF_DATA_TYPE::NONE)
        {
            // Writes nothing, but the flag makes WriteToStream fail at the end of the walk.
            hasUntypedPrintfSource = true;
            return;
        }
        (*this)(data.type);
        (*this)(data.size);
    }
};

struct SRecordReader : CCursor<const uint8_t>
{
    using CCursor::CCursor;

    void operator()(auto& field)
    {
        if (const uint8_t* place = Take(sizeof(field)))
            std::memcpy(&field, place, sizeof(field));
    }

    void operator()(bool& flag)
    {
        // Any nonzero byte becomes true. Copying the byte directly could leave a bool with a value
        // other than 0 or 1. If no byte is left, the flag is false.
        const uint8_t* place = Take(1);
        flag = place && *place != 0;
    }

    void operator()(SPrintfFields data)
    {
        (*this)(data.type);
        (*this)(data.size);
    }
};

} // namespace

uint32_t MeasureRecord(const CShaderInstruction& instruction)
{
    SRecordMeter meter;
    WalkRecord(instruction, meter);
    return meter.length;
}

ErrorCode CShaderInstruction::WriteToStream(void* buffer, uint32_t size) const
{
    SRecordWriter write(static_cast<uint8_t*>(buffer), size);
    TARN_REQUIRE(WalkRecord(*this, write));
    // Compile sets m_length, and sets it to 0 for an instruction that it refuses, so such an
    // instruction cannot be written. On failure the buffer may already hold part of the record.
    return TARN_CHECK(write.IsGood() && !write.hasUntypedPrintfSource && write.Used() == m_length);
}

ErrorCode CShaderInstruction::ReadFromStream(const void* record, SHADER_VERSION_TYPE version)
{
    return ReadFromStream(record, INT32_MAX, version);
}

ErrorCode CShaderInstruction::ReadFromStream(const void* record, uint32_t size, SHADER_VERSION_TYPE version)
{
    Init();
    SRecordReader read(static_cast<const uint8_t*>(record), size);
    read(m_header);
    TARN_REQUIRE(IsStorableOpcode(GetOpcode()));
    if (IsPrintfOpcode(GetOpcode()))
    {
        uint32_t sourceCount = 0;
        read(sourceCount);
        // Limits the count before InitVariable receives it. With 40 bytes remaining, 40 / 16
        // allows at most 2 sources.
        TARN_REQUIRE(sourceCount <= read.Remaining() / g_cMinPrintfSourceBytes);
        TARN_TRY(InitVariable(GetDestinationCount(), sourceCount));
    }
    TARN_REQUIRE(CInstructionFields(*this).Walk(read));
    read(m_profileIndex);
    read(m_ilIndex);
    // Reads that did not fit were skipped silently, so this one test covers the whole record and
    // must precede Compile. A failure leaves the instruction partly filled.
    TARN_REQUIRE(read.IsGood());
    return Compile(version);
}

} // namespace TARN
