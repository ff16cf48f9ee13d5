// Conversion of a 32-bit float to 16 bits, by truncation.
#pragma once

#include <cstdint>

namespace TARN
{

/// Both tables are indexed by the sign and exponent of the 32-bit float.
struct SHalfFloatTables
{
    uint16_t base[512];
    uint8_t shift[512];
};

extern const SHalfFloatTables g_cHalfFloatTables;

inline uint16_t TruncateFloatToHalf(uint32_t floatBits)
{
    const uint32_t index = floatBits >> 23;
    const uint32_t mantissa = floatBits & 0x7FFFFF;
    return static_cast<uint16_t>(g_cHalfFloatTables.base[index] + (mantissa >> g_cHalfFloatTables.shift[index]));
}

} // namespace TARN
