#include "regalloc/single_block/interval_range_table.h"

#include <algorithm>

namespace TARN
{

ErrorCode CIntervalRangeTable::Create(const PLATFORM_STR& platform, uint32_t registerCount, CRefPtr<CIntervalRangeTable>& table)
{
    table.Reset();
    CRefPtr<CIntervalRangeTable> made = MakeRef<CIntervalRangeTable>(platform, registerCount);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    table = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CIntervalRangeTable::Initialize()
{
    TARN_TRY(CRegisterRangeTable::Initialize());
    TARN_TRY_ALLOC(m_firstPositions.Assign(GetRegisterCount(), 0));
    return ErrorCode::Allocated(m_lastPositions.Assign(GetRegisterCount(), 0));
}

void CIntervalRangeTable::SetInterval(uint32_t number, int32_t first, int32_t last)
{
    if (number >= GetRegisterCount())
        return;
    m_firstPositions[number] = first;
    m_lastPositions[number] = last;
}

bool CIntervalRangeTable::Interferes(uint32_t first, uint32_t second)
{
    if (first == second)
        return true;
    const uint32_t x = m_nodes[FindRoot(first)].registerIndex;
    const uint32_t y = m_nodes[FindRoot(second)].registerIndex;
    if (GetFirstPosition(x) > GetLastPosition(y))
        return false;
    return GetLastPosition(x) >= GetFirstPosition(y);
}

bool CIntervalRangeTable::InterferesBesidesTheirCopy(uint32_t first, uint32_t second)
{
    if (first == second)
        return true;
    const uint32_t x = m_nodes[FindRoot(first)].registerIndex;
    const uint32_t y = m_nodes[FindRoot(second)].registerIndex;
    if (GetFirstPosition(x) >= GetLastPosition(y))
        return false;
    return GetLastPosition(x) > GetFirstPosition(y);
}

void CIntervalRangeTable::Merge(uint32_t from, uint32_t into, uint8_t offset)
{
    MergeSets(from, into, offset, [this](uint32_t absorbed, uint32_t kept) {
        if (kept >= GetRegisterCount())
            return;
        m_firstPositions[kept] = std::min(GetFirstPosition(absorbed), m_firstPositions[kept]);
        m_lastPositions[kept] = std::max(GetLastPosition(absorbed), m_lastPositions[kept]);
    });
}

} // namespace TARN
