// How the registers of an instruction's destinations relate to those of its sources.
#pragma once

#include <cstdint>

namespace TARN
{

/// One register of a source.
struct SSourceRegister
{
    uint32_t source = 0;
    uint32_t offset = 0;

    friend constexpr bool operator==(SSourceRegister, SSourceRegister) = default;
};

/// How a destination register relates to a source register; the bits tell the coalescer which merges to try.
enum class OPERAND_TIE : uint8_t
{
    NONE = 0,
    GATHERED = 0x01, ///< the source may be placed in the destination
    PLACED = 0x02,   ///< the destination may be placed in the source
    COPIED = 0x04,   ///< either
    EXTRACTED = 0x08,
    CHANGED = 0x80, ///< added to the others: the two may share a register but hold different values
    PLACED_CHANGED = 0x82,
    COPIED_CHANGED = 0x84,
    EXTRACTED_CHANGED = 0x88,
};

constexpr OPERAND_TIE operator|(OPERAND_TIE first, OPERAND_TIE second)
{
    return static_cast<OPERAND_TIE>(static_cast<uint8_t>(first) | static_cast<uint8_t>(second));
}

struct SOperandTie
{
    OPERAND_TIE code = OPERAND_TIE::NONE;
    uint32_t source = 0;
    uint32_t offset = 0;

    explicit constexpr operator bool() const { return code != OPERAND_TIE::NONE; }
    /// Whether the code has any of `bits`.
    constexpr bool Has(OPERAND_TIE bits) const { return (static_cast<uint8_t>(code) & static_cast<uint8_t>(bits)) != 0; }
    friend constexpr bool operator==(SOperandTie, SOperandTie) = default;
};

} // namespace TARN
