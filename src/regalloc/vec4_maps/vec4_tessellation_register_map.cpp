/*
 * Makes the patch-constant table and two equally long patch tables, after the base map has made
 * its own.
 */
#include "regalloc/vec4_maps/vec4_tessellation_register_map.h"

namespace TARN
{

ErrorCode CVec4RegisterMapTessellation::Initialize()
{
    TARN_TRY(CVec4RegisterMap::Initialize());
    TARN_TRY(MakeTable(m_patchConstants, m_patchConstantCount));
    for (CWordArray& table : m_patchTables)
        TARN_TRY(MakeTable(table, m_patchTableLength));
    return ErrorCode::Ok();
}

} // namespace TARN
