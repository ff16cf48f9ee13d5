// The register map of a geometry program on the vec4 path. Its inputs are the elements of every input vertex, and a
// table of registers covers the input vertices a few at a time.
#pragma once

#include "regalloc/vec4_geometry_base_register_map.h"

namespace TARN
{

/// How the input vertices lie in the input-vertex table.
enum class GEOMETRY_INPUT_LAYOUT : uint32_t
{
    TWO_ROWS_PER_EIGHT = 0, ///< two registers for every eight vertices
    ONE_PER_FOUR = 1,       ///< one register for every four vertices
};

/// Whether the map has an input-vertex table.
enum class GEOMETRY_TABLE_MODE : uint32_t
{
    NONE = 0,
    FIRST = 1,
    SECOND = 2,
};

class CVec4RegisterMapGeometry final : public CVec4RegisterMapGeometryBase
{
public:
    /// The input file has `elementsPerVertex` elements for each of `inputVertexCount` vertices.
    CVec4RegisterMapGeometry(uint32_t rows, uint32_t file1Count, uint32_t elementsPerVertex, uint32_t inputVertexCount,
                             uint32_t file3Count, uint32_t arrayCount, uint32_t layoutMode, GEOMETRY_TABLE_MODE tableMode)
        : CVec4RegisterMapGeometryBase(rows, file1Count, elementsPerVertex * inputVertexCount, file3Count, arrayCount),
          m_inputVertexCount(inputVertexCount), m_layoutMode(layoutMode), m_tableMode(tableMode)
    {
    }

    [[nodiscard]] ErrorCode Initialize() override;

    uint32_t GetInputVertexCount() const { return m_inputVertexCount; }
    uint32_t GetLayoutMode() const { return m_layoutMode; }
    GEOMETRY_TABLE_MODE GetTableMode() const { return m_tableMode; }
    /// 0 without a table.
    uint32_t GetInputVertexTableLength() const { return m_inputVertexTable.Size(); }
    uint32_t GetInputVertexTableRegister(uint32_t index) { return NumberEntry(m_inputVertexTable, index); }

private:
    uint32_t m_inputVertexCount;
    uint32_t m_layoutMode;
    GEOMETRY_TABLE_MODE m_tableMode;
    CWordArray m_inputVertexTable;
};

} // namespace TARN
