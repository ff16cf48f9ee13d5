// The register map of a vertex program on the vec4 path.
#pragma once

#include "regalloc/vec4_register_map.h"

namespace TARN
{

class CVec4RegisterMapVertex final : public CVec4RegisterMap
{
public:
    CVec4RegisterMapVertex(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount)
        : CVec4RegisterMap(1, file1Count, file2Count, file3Count, arrayCount)
    {
        SetBankLength(STAGE_BANK_LENGTH);
    }
};

} // namespace TARN
