// What the register maps of hull and domain programs on the vec4 path share: the patch-constant registers and two patch
// tables.
#pragma once

#include "regalloc/vec4_maps/vec4_register_map.h"

namespace TARN
{

// Construction only records the two lengths; the tables exist once Initialize has run, so no
// register may be asked for earlier.
class CVec4RegisterMapTessellation : public CVec4RegisterMap
{
public:
    static constexpr uint32_t PATCH_TABLES = 2;

    // Without a `patchTableLength`, the patch tables have length 0; the hull map passes its count
    // of input control points.
    CVec4RegisterMapTessellation(uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                                 uint32_t arrayCount, uint32_t patchConstantCount, uint32_t patchTableLength = 0)
        : CVec4RegisterMap(rows, file1Count, file2Count, file3Count, arrayCount), m_patchConstantCount(patchConstantCount),
          m_patchTableLength(patchTableLength)
    {
        // The base constructor leaves the bank length 0, and Initialize sizes the banks by it, so
        // it is set here, between the two.
        SetBankLength(STAGE_BANK_LENGTH);
    }

    [[nodiscard]] ErrorCode Initialize() override;

    uint32_t GetPatchConstantCount() const { return m_patchConstantCount; }
    uint32_t GetPatchConstantRegister(uint32_t index) override { return NumberEntry(m_patchConstants, index); }
    uint32_t GetPatchTableLength() const { return m_patchTableLength; }
    uint32_t GetPatchTableRegister(uint32_t table, uint32_t index)
    {
        // Table 2 or above gives 0 and never indexes m_patchTables.
        return table < PATCH_TABLES ? NumberEntry(m_patchTables[table], index) : 0;
    }

private:
    uint32_t m_patchConstantCount;
    uint32_t m_patchTableLength;
    CWordArray m_patchConstants;
    CWordArray m_patchTables[PATCH_TABLES];
};

} // namespace TARN
