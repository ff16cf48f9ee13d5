#include "native/encoding/half_float.h"

namespace TARN
{

constinit const SHalfFloatTables g_cHalfFloatTables = [] {
    constexpr int infinity = 0x7C00;
    constexpr int dropMantissa = 24;
    constexpr int keepMantissa = 13;

    SHalfFloatTables tables = {};
    for (int index = 0; index < 512; ++index)
    {
        const int exponent = (index & 255) - 127;
        int base = 0;
        int shift = dropMantissa;
        if (exponent > 15)
        {
            // A not-a-number keeps its mantissa; a large finite value becomes infinite.
            base = infinity;
            shift = exponent == 128 ? keepMantissa : dropMantissa;
        }
        else if (exponent >= -14)
        {
            base = (exponent + 15) << 10;
            shift = keepMantissa;
        }
        else if (exponent >= -24)
        {
            // The implicit leading one becomes a mantissa bit of the denormal.
            base = 0x0400 >> (-exponent - 14);
            shift = -exponent - 1;
        }
        tables.base[index] = static_cast<uint16_t>(base | (index & 256 ? 0x8000 : 0));
        tables.shift[index] = static_cast<uint8_t>(shift);
    }
    return tables;
}();

} // namespace TARN
