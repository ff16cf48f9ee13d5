// The register map of a compute program at one SIMD width. It serves the compute system value bound by its own usage,
// two tables for every instance, a table of 64 registers and four pairs of slot tables, whose second table starts with
// a mark of its own so that the translator can tell "never set" from "unassigned".
#pragma once

#include "regalloc/simd_register_map.h"

#include <array>

namespace TARN
{

/// The start of every entry of a secondary slot table.
inline constexpr uint32_t g_cSlotUnset = 0xFDFDFDFD;

class CSimdRegisterMapCompute final : public CSimdRegisterMap
{
public:
    static constexpr uint32_t SLOT_TABLE_PAIRS = 4;
    static constexpr uint32_t INSTANCE_TABLES = 2;
    static constexpr uint32_t WIDE_TABLE_LENGTH = 64;

    /// Compute programs write no IL outputs of their own file.
    CSimdRegisterMapCompute(uint32_t instances, uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t arrayCount,
                            uint32_t instanceTableCount, const std::array<uint32_t, SLOT_TABLE_PAIRS>& slotTableCounts);

    [[nodiscard]] ErrorCode Initialize() override;
    /// Also the register of the compute system value.
    bool IsFirstPayloadRegister(uint32_t number) override;
    void BindUsageRegister(PAYLOAD_USAGE usage, uint32_t number) override;

    /// The register of the compute system value, which IL register file 10 reads.
    uint32_t GetFile10Register() { return GetOrAssign(m_systemValueRegister); }
    uint32_t GetCachedRegister4() { return GetOrAssign(m_cachedRegister4); }
    uint32_t GetComputeAuxRegister() { return GetOrAssign(m_auxRegister); }

    uint32_t GetInstanceTableCount() const { return m_instanceTableCount; }
    /// Entry `index` of one of the two tables that hold a register for every instance and row.
    uint32_t GetInstanceTableRegister(uint32_t table, uint32_t index)
    {
        return table < INSTANCE_TABLES ? NumberEntry(m_instanceTables[table], index) : 0;
    }
    uint32_t GetWideTableRegister(uint32_t index) { return NumberEntry(m_wideTable, index); }

    /// Pairs count from 0. Null tables, of a pair whose count is 0, read 0.
    uint32_t GetSlotTableCount(uint32_t pair) const { return pair < SLOT_TABLE_PAIRS ? m_slotTableCounts[pair] : 0; }
    uint32_t GetSlotTableEntry(uint32_t pair, bool secondary, uint32_t index) const;
    void SetSlotTableEntry(uint32_t pair, bool secondary, uint32_t index, uint32_t word);

private:
    uint32_t m_instanceTableCount;
    std::array<uint32_t, SLOT_TABLE_PAIRS> m_slotTableCounts;
    uint32_t m_systemValueRegister = REGISTER_UNASSIGNED;
    uint32_t m_cachedRegister4 = REGISTER_UNASSIGNED;
    uint32_t m_auxRegister = REGISTER_UNASSIGNED;
    CWordArray m_instanceTables[INSTANCE_TABLES];
    CWordArray m_wideTable;
    CWordArray m_slotTables[SLOT_TABLE_PAIRS][2];
};

} // namespace TARN
