// A run of bits within a 32-bit word, declared once as position and width, so that what packs a word and what reads it agree.
#pragma once

#include <cstdint>

namespace TARN
{

/// Bits `shift` to `shift + width - 1` of a word. A field of width 0 reads 0 and places nothing.
struct SWordField
{
    uint8_t shift = 0;
    uint8_t width = 0;

    constexpr bool Exists() const { return width != 0; }
    constexpr uint32_t ValueMask() const { return static_cast<uint32_t>((uint64_t{1} << width) - 1); }
    /// `value`, cut to the field's width, at the field's place in the word.
    constexpr uint32_t Place(uint32_t value) const { return (value & ValueMask()) << shift; }
    /// The field of `word` as a number, a boolean or an enumerator.
    template <typename TValue = uint32_t>
    constexpr TValue Extract(uint32_t word) const
    {
        return static_cast<TValue>(word >> shift & ValueMask());
    }
};

} // namespace TARN
