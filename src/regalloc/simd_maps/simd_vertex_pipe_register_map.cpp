/*
 * The constructor marks the fixed-size entries unassigned, and Initialize then makes the two
 * tables from the lengths stored there.
 */
#include "regalloc/simd_maps/simd_vertex_pipe_register_map.h"

#include <algorithm>

namespace TARN
{

CSimdRegisterMapVertexPipe::CSimdRegisterMapVertexPipe(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                                                       uint32_t tableALength, uint32_t tableBLength, uint32_t arrayCount)
    : CSimdRegisterMap(1, 1, file1Count, file2Count, file3Count, arrayCount), m_tableALength(tableALength),
      m_tableBLength(tableBLength)
{
    // These arrays have no initializers; left unfilled, an entry could pass for a number already
    // given.
    std::fill_n(&m_stageArrays[0][0], STAGE_ARRAYS * STAGE_ARRAY_LENGTH, REGISTER_UNASSIGNED);
    m_clipPlanes.fill(REGISTER_UNASSIGNED);
}

ErrorCode CSimdRegisterMapVertexPipe::Initialize()
{
    TARN_TRY(CSimdRegisterMap::Initialize());
    TARN_TRY(MakeTable(m_tableA, m_tableALength));
    // Length B is in units of rows, hence the factor; length A is used as given.
    return MakeTable(m_tableB, m_tableBLength * m_rows);
}

} // namespace TARN
