/*
 * Sets up the vec4 tables in two steps and hands out their entries. The constructor marks the
 * fixed-size tables unassigned, and Initialize makes those whose lengths vary, so it must run
 * before a lookup in them. A bank, row or column out of range gives 0.
 */
#include "regalloc/vec4_maps/vec4_register_map.h"

#include <algorithm>

namespace TARN
{

namespace
{

template <class Table>
void FillUnassigned(Table& table)
{
    // Counts the elements of all rows, 4 * 8 = 32 for the grid; `table` must stay an array
    // reference, since a pointer would lose that size.
    std::fill_n(&table[0][0], sizeof(table) / sizeof(table[0][0]), REGISTER_UNASSIGNED);
}

} // namespace

CVec4RegisterMap::CVec4RegisterMap(uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                                   uint32_t arrayCount)
    : CRegisterMap(rows, 1, file1Count, file2Count, file3Count, arrayCount)
{
    FillUnassigned(m_grid);
    FillUnassigned(m_pairTable);
    std::fill(std::begin(m_flagRegisters), std::end(m_flagRegisters), REGISTER_UNASSIGNED);
    std::fill(std::begin(m_fixedRegisters), std::end(m_fixedRegisters), REGISTER_UNASSIGNED);
}

ErrorCode CVec4RegisterMap::Initialize()
{
    TARN_TRY(CRegisterMap::Initialize());
    TARN_TRY(MakeTable(m_file1Table, GetFile1Count()));
    TARN_TRY(MakeTable(m_file2Table, GetFile2Count()));
    TARN_TRY(MakeTable(m_file3Table, GetFile3Count()));
    // The length starts at 0, so a stage class must call SetBankLength before this.
    for (CWordArray& bank : m_banks)
        TARN_TRY(MakeTable(bank, m_bankLength));
    return MakeTable(m_arrayBases, GetArrayCount());
}

uint32_t CVec4RegisterMap::GetBankRegister(uint32_t bank, uint32_t index)
{
    return bank < BANKS ? NumberEntry(m_banks[bank], index, index < m_bankLength) : 0;
}

uint32_t CVec4RegisterMap::GetGridRegister(uint32_t row, uint32_t column)
{
    return row < GRID_ROWS && column < GRID_COLUMNS ? GetOrAssign(m_grid[row][column]) : 0;
}

uint32_t CVec4RegisterMap::GetPairTableRegister(uint32_t row, uint32_t column)
{
    return row < PAIR_TABLE_ROWS && column < PAIR_TABLE_COLUMNS ? GetOrAssign(m_pairTable[row][column]) : 0;
}

} // namespace TARN
