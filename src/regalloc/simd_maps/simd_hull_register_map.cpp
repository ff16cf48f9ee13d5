/*
 * Prepares the hull stage's tables in two steps: the constructor marks the fixed arrays
 * unassigned, and Initialize, which can fail, allocates the element table from the element count.
 */
#include "regalloc/simd_maps/simd_hull_register_map.h"

#include <algorithm>

namespace TARN
{

CSimdRegisterMapHull::CSimdRegisterMapHull(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                                           uint32_t hullElementCount, uint32_t hullCount, uint32_t tableBLength,
                                           uint32_t arrayCount, uint32_t tableALength)
    : CSimdRegisterMapVertexPipe(file1Count, file2Count, file3Count, tableALength, tableBLength, arrayCount),
      m_hullCount(hullCount), m_hullElementCount(hullElementCount)
{
    // One fill covers both arrays because they lie contiguously.
    std::fill_n(&m_hullArrays[0][0], HULL_ARRAYS * STAGE_ARRAY_LENGTH, REGISTER_UNASSIGNED);
}

ErrorCode CSimdRegisterMapHull::Initialize()
{
    // The base tables come first; their failure leaves the element table unallocated.
    TARN_TRY(CSimdRegisterMapVertexPipe::Initialize());
    return MakeTable(m_hullElements, ElementTableLength(m_hullElementCount));
}

} // namespace TARN
