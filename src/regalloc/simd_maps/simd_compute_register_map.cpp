/*
 * Builds and serves the register tables of a compute program. The constructor marks the fixed
 * arrays unassigned, and Initialize then sizes the tables and must succeed before they are used.
 * CollectUpperInstanceRegisters later finds the second instance's registers from each entry's
 * position alone, so its index arithmetic has to follow the layouts that the getters use.
 */
#include "regalloc/simd_maps/simd_compute_register_map.h"

#include <algorithm>

namespace TARN
{

CSimdRegisterMapCompute::CSimdRegisterMapCompute(uint32_t instances, uint32_t rows, uint32_t file1Count, uint32_t file2Count,
                                                 uint32_t arrayCount, uint32_t instanceTableCount,
                                                 const std::array<uint32_t, SLOT_TABLE_PAIRS>& slotTableCounts)
    : CSimdRegisterMap(instances, rows, file1Count, file2Count, 0, arrayCount), m_instanceTableCount(instanceTableCount),
      m_slotTableCounts(slotTableCounts)
{
    // These arrays have no initializers in the class; an unfilled slot would pass for a register
    // already numbered.
    std::ranges::fill(m_moveTemporaries, REGISTER_UNASSIGNED);
    std::ranges::fill(m_localThreadIds, REGISTER_UNASSIGNED);
    std::ranges::fill(m_flatThreadIds, REGISTER_UNASSIGNED);
}

ErrorCode CSimdRegisterMapCompute::Initialize()
{
    TARN_TRY(CSimdRegisterMap::Initialize());
    for (uint32_t pair = 0; pair < SLOT_TABLE_PAIRS; ++pair)
    {
        // Both tables of such a pair stay empty, so SetSlotTableEntry drops writes to them.
        if (m_slotTableCounts[pair] == 0)
            continue;
        TARN_TRY_ALLOC(m_slotTables[pair][0].Assign(m_slotTableCounts[pair], REGISTER_UNASSIGNED));
        TARN_TRY_ALLOC(m_slotTables[pair][1].Assign(m_slotTableCounts[pair], g_cSlotUnset));
    }
    for (CWordArray& table : m_instanceTables)
        TARN_TRY(MakeTable(table, m_instanceTableCount * m_instances * m_rows));
    return MakeTable(m_wideTable, WIDE_TABLE_LENGTH);
}

ErrorCode CSimdRegisterMapCompute::CollectUpperInstanceRegisters(CBitVector& upper) const
{
    TARN_TRY(CSimdRegisterMap::CollectUpperInstanceRegisters(upper));
    if (m_instances != 2)
        return ErrorCode::Ok();
    // Entries lie by register, then instance, then row. With 2 instances and 2 rows, entry 6 gives
    // 6 / 2 = 3 and 3 % 2 = 1: register 1, upper instance, row 0.
    for (const CWordArray& table : m_instanceTables)
        TARN_TRY(MarkUpperInstanceEntries(
            table.Span(), [&](uint32_t index) { return index / m_rows % m_instances; }, upper));
    // Each temporary has two slots an instance whatever m_rows is, hence the fixed 2 in place of
    // m_rows.
    TARN_TRY(MarkUpperInstanceEntries(
        m_moveTemporaries, [](uint32_t index) { return index / 2 % 2; }, upper));
    // The thread ids come for each half of the thread, and the upper instance runs in the upper half.
    TARN_TRY(MarkUpperInstanceEntries(
        m_localThreadIds, [](uint32_t index) { return index % 2; }, upper));
    // One entry a half, so the index is itself the half.
    return MarkUpperInstanceEntries(
        m_flatThreadIds, [](uint32_t index) { return index; }, upper);
}

bool CSimdRegisterMapCompute::IsFirstPayloadRegister(uint32_t number)
{
    // The lookup can itself number the system value if nothing has bound it yet.
    return CSimdRegisterMap::IsFirstPayloadRegister(number) || number == GetFile10Register();
}

void CSimdRegisterMapCompute::BindUsageRegister(PAYLOAD_USAGE usage, uint32_t number)
{
    // Bind before the first GetFile10Register; a later binding replaces the number that earlier
    // callers already hold.
    if (usage == PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE)
        m_systemValueRegister = number;
    else
        CSimdRegisterMap::BindUsageRegister(usage, number);
}

bool CSimdRegisterMapCompute::IsFirstPayloadUsage(PAYLOAD_USAGE usage) const
{
    return usage == PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE || CSimdRegisterMap::IsFirstPayloadUsage(usage);
}

uint32_t CSimdRegisterMapCompute::GetSlotTableEntry(uint32_t pair, bool secondary, uint32_t index) const
{
    // The flag serves as the index: false picks the primary table, true the secondary.
    return pair < SLOT_TABLE_PAIRS ? m_slotTables[pair][secondary].GetAt(index) : 0;
}

void CSimdRegisterMapCompute::SetSlotTableEntry(uint32_t pair, bool secondary, uint32_t index, uint32_t word)
{
    if (pair < SLOT_TABLE_PAIRS && index < m_slotTables[pair][secondary].Size())
        m_slotTables[pair][secondary][index] = word;
}

} // namespace TARN
