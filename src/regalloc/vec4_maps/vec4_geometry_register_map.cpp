/*
 * Sizes the input-vertex table from vertex count and layout after the base map's initialization;
 * other table modes than the two named ones make none.
 */
#include "regalloc/vec4_maps/vec4_geometry_register_map.h"

namespace TARN
{

ErrorCode CVec4RegisterMapGeometry::Initialize()
{
    TARN_TRY(CVec4RegisterMapGeometryBase::Initialize());
    if (m_tableMode != GEOMETRY_TABLE_MODE::FIRST && m_tableMode != GEOMETRY_TABLE_MODE::SECOND)
        return ErrorCode::Ok();
    // Rounds up: 9 vertices give 2 here, doubled to 4 for two rows, or 3 at one per four; any
    // other layout value keeps the 2.
    uint32_t length = (m_inputVertexCount + 7) >> 3;
    if (m_layoutMode == static_cast<uint32_t>(GEOMETRY_INPUT_LAYOUT::ONE_PER_FOUR))
        length = (m_inputVertexCount + 3) >> 2;
    else if (m_layoutMode == static_cast<uint32_t>(GEOMETRY_INPUT_LAYOUT::TWO_ROWS_PER_EIGHT))
        length *= 2;
    return MakeTable(m_inputVertexTable, length);
}

} // namespace TARN
