// The range table of the single-block allocator: two registers interfere when the positions between the first and the
// last access of their sets overlap.
#pragma once

#include "regalloc/register_range_table.h"

namespace TARN
{

class CIntervalRangeTable final : public CRegisterRangeTable
{
public:
    CIntervalRangeTable(const PLATFORM_STR& platform, uint32_t registerCount) : CRegisterRangeTable(platform, registerCount) {}

    [[nodiscard]] static ErrorCode Create(const PLATFORM_STR& platform, uint32_t registerCount,
                                          CRefPtr<CIntervalRangeTable>& table);

    [[nodiscard]] ErrorCode Initialize() override;
    /// Closed intervals [first, last] of the two roots overlap.
    bool Interferes(uint32_t first, uint32_t second) override;
    /// The intervals share more than one position: where they only touch, the copying instruction reads the one at the
    /// position where it writes the other.
    bool InterferesBesidesTheirCopy(uint32_t first, uint32_t second) override;
    /// Each kept register's interval grows to cover the absorbed one's.
    void Merge(uint32_t from, uint32_t into, uint8_t offset) override;

    /// 0 beyond the table.
    int32_t GetFirstPosition(uint32_t number) const { return m_firstPositions.GetAt(number); }
    int32_t GetLastPosition(uint32_t number) const { return m_lastPositions.GetAt(number); }
    void SetInterval(uint32_t number, int32_t first, int32_t last);

private:
    CArray<int32_t> m_firstPositions;
    CArray<int32_t> m_lastPositions;
};

} // namespace TARN
