// The register map of a geometry program on the SIMD path: the inputs of every input vertex, and a table of 64 registers.
#pragma once

#include "regalloc/simd_vertex_pipe_register_map.h"

#include <algorithm>

namespace TARN
{

class CSimdRegisterMapGeometry final : public CSimdRegisterMapVertexPipe
{
public:
    static constexpr uint32_t GEOMETRY_TABLE_LENGTH = 64;

    CSimdRegisterMapGeometry(uint32_t file1Count, uint32_t elementsPerVertex, uint32_t inputVertexCount, uint32_t file3Count,
                             uint32_t arrayCount, uint32_t tableALength)
        : CSimdRegisterMapVertexPipe(file1Count, elementsPerVertex * inputVertexCount, file3Count, tableALength, 0, arrayCount)
    {
        std::fill(std::begin(m_geometryTable), std::end(m_geometryTable), REGISTER_UNASSIGNED);
    }

    /// 0 beyond the table.
    uint32_t GetGeometryTableRegister(uint32_t index)
    {
        return index < GEOMETRY_TABLE_LENGTH ? GetOrAssign(m_geometryTable[index]) : 0;
    }

private:
    uint32_t m_geometryTable[GEOMETRY_TABLE_LENGTH];
};

} // namespace TARN
