// One machine instruction, and the fields that lie at the same place on every generation.
#pragma once

#include "native/encoding/field_codes.h"
#include "native/encoding/native_opcode.h"
#include "support/bit_field.h"

#include <cstdint>

namespace TARN
{

/// A run of bits within one of the four dwords. A field of width 0 does not exist: it reads 0 and ignores writes.
struct SBitField : SWordField
{
    uint8_t dword = 0;
};

/// Bits `first` to `last` of a dword.
constexpr SBitField DwordBits(uint32_t dword, uint32_t first, uint32_t last)
{
    return {{static_cast<uint8_t>(first), static_cast<uint8_t>(last - first + 1)}, static_cast<uint8_t>(dword)};
}

constexpr SBitField DwordBit(uint32_t dword, uint32_t bit)
{
    return DwordBits(dword, bit, bit);
}

/// A field in two pieces; `high` continues where `low` ends.
struct SSplitField
{
    SBitField low;
    SBitField high;
};

namespace NATIVE_FIELD
{
inline constexpr SBitField OPCODE = DwordBits(0, 0, 6);
/// Set by lowering on an else that the kernel's else fix-up has to visit.
inline constexpr SBitField ELSE_MARK = DwordBit(0, 7);
inline constexpr SBitField ACCESS_MODE = DwordBit(0, 8);
inline constexpr SBitField QUARTER_CONTROL = DwordBits(0, 12, 13);
inline constexpr SBitField THREAD_CONTROL = DwordBits(0, 14, 15);
inline constexpr SBitField PREDICATE_CONTROL = DwordBits(0, 16, 19);
inline constexpr SBitField PREDICATE_INVERSE = DwordBit(0, 20);
inline constexpr SBitField EXEC_SIZE = DwordBits(0, 21, 23);
inline constexpr SBitField CONDITIONAL_MODIFIER = DwordBits(0, 24, 27);
inline constexpr SBitField MATH_FUNCTION = CONDITIONAL_MODIFIER;
inline constexpr SBitField SHARED_FUNCTION = CONDITIONAL_MODIFIER;
inline constexpr SBitField ACCUMULATOR_WRITE = DwordBit(0, 28);
/// Of a send: a later send reads the payload again.
inline constexpr SBitField PAYLOAD_REUSED = ACCUMULATOR_WRITE;
inline constexpr SBitField COMPACTED = DwordBit(0, 29);
inline constexpr SBitField BREAKPOINT = DwordBit(0, 30);
inline constexpr SBitField SATURATE = DwordBit(0, 31);

// Destination of the two-source format
inline constexpr SBitField DESTINATION_SUBREGISTER = DwordBits(1, 16, 20);
inline constexpr SBitField DESTINATION_WRITE_MASK = DwordBits(1, 16, 19);
/// Align16 and split sends: the destination is the upper 16 bytes of its register.
inline constexpr SBitField DESTINATION_UPPER_HALF = DwordBit(1, 20);
inline constexpr SBitField DESTINATION_REGISTER = DwordBits(1, 21, 28);
inline constexpr SBitField DESTINATION_STRIDE = DwordBits(1, 29, 30);
inline constexpr SBitField DESTINATION_INDIRECT = DwordBit(1, 31);

// Destination of the three-source format
inline constexpr SBitField DESTINATION3_WRITE_MASK = DwordBits(1, 17, 20);
inline constexpr SBitField DESTINATION3_SUBREGISTER = DwordBits(1, 21, 23);
inline constexpr SBitField DESTINATION3_REGISTER = DwordBits(1, 24, 31);

inline constexpr SBitField IMMEDIATE = DwordBits(3, 0, 31);
inline constexpr SBitField IMMEDIATE64_LOW = DwordBits(2, 0, 31);
inline constexpr SBitField IMMEDIATE64_HIGH = IMMEDIATE;

// The message descriptor of a send
inline constexpr SBitField DESCRIPTOR = IMMEDIATE;

/// Bits `first` to `last` of the message descriptor, as they lie in the word and in a descriptor of its own.
constexpr SBitField DescriptorBits(uint32_t first, uint32_t last)
{
    return DwordBits(DESCRIPTOR.dword, first, last);
}

constexpr SBitField DescriptorBit(uint32_t bit)
{
    return DescriptorBits(bit, bit);
}

inline constexpr SBitField FUNCTION_CONTROL = DescriptorBits(0, 18);
inline constexpr SBitField HEADER_PRESENT = DescriptorBit(19);
inline constexpr SBitField RESPONSE_LENGTH = DescriptorBits(20, 24);
inline constexpr SBitField MESSAGE_LENGTH = DescriptorBits(25, 28);
inline constexpr SBitField END_OF_THREAD = DescriptorBit(31);

// The function control of a sampler message
inline constexpr SBitField SAMPLER_INDEX = DescriptorBits(8, 11);
inline constexpr SBitField SAMPLER_MESSAGE_TYPE = DescriptorBits(12, 16);
inline constexpr SBitField SAMPLER_SIMD_MODE = DescriptorBits(17, 18); ///< Its two low bits.

/// LoomD: the four nibbles of a plain send's extended descriptor, lowest first.
inline constexpr SBitField EXTENDED_DESCRIPTOR_NIBBLES[] = {DwordBits(2, 0, 3), DwordBits(2, 16, 19), DwordBits(2, 21, 24),
                                                            DwordBits(2, 27, 30)};

// Split sends of LoomD
inline constexpr SBitField SPLIT_DESTINATION_FILE = DwordBit(1, 3);
inline constexpr SBitField SPLIT_SOURCE1_FILE = DwordBit(1, 4);
inline constexpr SBitField SPLIT_SOURCE1_INDIRECT = DwordBit(1, 10);
inline constexpr SBitField SPLIT_SOURCE1_REGISTER = DwordBits(1, 12, 19);
inline constexpr SBitField SPLIT_EXTENDED_DESCRIPTOR_IN_REGISTER = DwordBit(1, 29);
inline constexpr SBitField SPLIT_SOURCE1_LENGTH = DwordBits(2, 0, 3);
inline constexpr SBitField SPLIT_DESCRIPTOR_IN_REGISTER = DwordBit(2, 13);
inline constexpr SBitField SPLIT_EXTENDED_DESCRIPTOR = DwordBits(2, 16, 31);

/// A source of the two-source format.
struct SSource
{
    SBitField subregister; ///< In bytes.
    SBitField upperHalf;   ///< Align16: the source is the upper 16 bytes of its register.
    SBitField number;
    SBitField abs;
    SBitField negate;
    SBitField indirect;
    SBitField horizontalStride;
    SBitField width;
    SBitField verticalStride;
    SSplitField swizzle;
};

constexpr SSource SourceInDword(uint32_t dword)
{
    return {.subregister = DwordBits(dword, 0, 4),
            .upperHalf = DwordBit(dword, 4),
            .number = DwordBits(dword, 5, 12),
            .abs = DwordBit(dword, 13),
            .negate = DwordBit(dword, 14),
            .indirect = DwordBit(dword, 15),
            .horizontalStride = DwordBits(dword, 16, 17),
            .width = DwordBits(dword, 18, 20),
            .verticalStride = DwordBits(dword, 21, 24),
            .swizzle = {DwordBits(dword, 0, 3), DwordBits(dword, 16, 19)}};
}

inline constexpr SSource SOURCES[] = {SourceInDword(2), SourceInDword(3)};

/// A source of the three-source format.
struct SSource3
{
    SBitField replicate;
    SBitField swizzle;
    SSplitField subregister; ///< In dwords.
    SBitField number;
};

inline constexpr SSource3 SOURCES3[] = {
    {DwordBit(2, 0), DwordBits(2, 1, 8), {DwordBits(2, 9, 11), {}}, DwordBits(2, 12, 19)},
    {DwordBit(2, 21), DwordBits(2, 22, 29), {DwordBits(2, 30, 31), DwordBit(3, 0)}, DwordBits(3, 1, 8)},
    {DwordBit(3, 10), DwordBits(3, 11, 18), {DwordBits(3, 19, 21), {}}, DwordBits(3, 22, 29)},
};

/// The entry of a per-source table; for a source that the format lacks, one whose fields do not exist.
template <typename TFields, uint32_t Count>
constexpr TFields OfSource(const TFields (&table)[Count], uint32_t source)
{
    return source < Count ? table[source] : TFields{};
}
} // namespace NATIVE_FIELD

/// The 16 bytes of an instruction that is not compacted, as they lie in a kernel.
struct SNativeWord
{
    uint32_t dwords[4] = {};

    template <typename TValue = uint32_t>
    constexpr TValue Get(SBitField field) const
    {
        return static_cast<TValue>(field.Extract(dwords[field.dword]));
    }

    constexpr uint32_t Get(SSplitField field) const { return Get(field.low) | Get(field.high) << field.low.width; }

    /// Stores a number, a boolean or an enumerator, cut to the field's width.
    template <typename TValue>
    constexpr void Set(SBitField field, TValue value)
    {
        dwords[field.dword] = (dwords[field.dword] & ~field.Place(~0u)) | field.Place(static_cast<uint32_t>(value));
    }

    constexpr void Set(SSplitField field, uint32_t value)
    {
        Set(field.low, value);
        Set(field.high, value >> field.low.width);
    }

    constexpr NATIVE_OPCODE Opcode() const { return Get<NATIVE_OPCODE>(NATIVE_FIELD::OPCODE); }

    friend constexpr bool operator==(const SNativeWord&, const SNativeWord&) = default;
};

inline constexpr uint32_t g_cNativeWordSize = 16;
inline constexpr uint32_t g_cCompactWordSize = 8;
static_assert(sizeof(SNativeWord) == g_cNativeWordSize);

} // namespace TARN
