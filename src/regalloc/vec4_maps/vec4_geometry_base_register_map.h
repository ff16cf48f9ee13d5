// What the register maps of geometry programs on the vec4 path share.
#pragma once

#include "regalloc/vec4_maps/vec4_register_map.h"

namespace TARN
{

class CVec4RegisterMapGeometryBase : public CVec4RegisterMap
{
public:
    CVec4RegisterMapGeometryBase(uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                                 uint32_t arrayCount)
        : CVec4RegisterMap(rows, file1Count, file2Count, file3Count, arrayCount)
    {
        SetBankLength(STAGE_BANK_LENGTH);
    }
};

} // namespace TARN
