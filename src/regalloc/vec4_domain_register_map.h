// The register map of a domain program on the vec4 path.
#pragma once

#include "regalloc/vec4_tessellation_register_map.h"

namespace TARN
{

class CVec4RegisterMapDomain final : public CVec4RegisterMapTessellation
{
public:
    CVec4RegisterMapDomain(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount,
                           uint32_t patchConstantCount)
        : CVec4RegisterMapTessellation(1, file1Count, file2Count, file3Count, arrayCount, patchConstantCount)
    {
    }
};

} // namespace TARN
