// The register map of one program of a hull shader on the vec4 path (control points or patch constants), with the hull
// table besides the patch tables.
#pragma once

#include "regalloc/vec4_tessellation_register_map.h"

namespace TARN
{

class CVec4RegisterMapHull final : public CVec4RegisterMapTessellation
{
public:
    CVec4RegisterMapHull(uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t patchTableLength,
                         uint32_t hullTableLength, uint32_t patchConstantCount, uint32_t arrayCount)
        : CVec4RegisterMapTessellation(rows, file1Count, file2Count, file3Count, arrayCount, patchConstantCount,
                                       patchTableLength),
          m_hullTableLength(hullTableLength)
    {
    }

    [[nodiscard]] ErrorCode Initialize() override
    {
        TARN_TRY(CVec4RegisterMapTessellation::Initialize());
        return MakeTable(m_hullTable, m_hullTableLength);
    }

    uint32_t GetHullTableLength() const { return m_hullTableLength; }
    uint32_t GetHullTableRegister(uint32_t index) { return NumberEntry(m_hullTable, index); }

private:
    uint32_t m_hullTableLength;
    CWordArray m_hullTable;
};

} // namespace TARN
