// The register map of a compute program at one SIMD width. It serves the compute system value bound by its own usage,
// two tables for every instance, a table of 64 registers and four pairs of slot tables, whose second table starts with
// a mark of its own so that the translator can tell "never set" from "unassigned".
#pragma once

#include "regalloc/simd_maps/simd_register_map.h"
#include "support/containers/hash_map.h"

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
    [[nodiscard]] ErrorCode CollectUpperInstanceRegisters(CBitVector& upper) const override;
    /// Also the register of the compute system value.
    bool IsFirstPayloadRegister(uint32_t number) override;
    void BindUsageRegister(PAYLOAD_USAGE usage, uint32_t number) override;
    /// Also the compute system value.
    bool IsFirstPayloadUsage(PAYLOAD_USAGE usage) const override;

    /// The register of the compute system value, which IL register file 10 reads.
    uint32_t GetFile10Register() override { return GetOrAssign(m_systemValueRegister); }
    uint32_t GetCachedRegister4() { return GetOrAssign(m_cachedRegister4); }
    uint32_t GetComputeAuxRegister() { return GetOrAssign(m_auxRegister); }

    uint32_t GetInstanceTableCount() const { return m_instanceTableCount; }
    /// Entry `index` of one of the two tables that hold a register for every instance and row.
    uint32_t GetInstanceTableRegister(uint32_t table, uint32_t index)
    {
        return table < INSTANCE_TABLES ? NumberEntry(m_instanceTables[table], index) : 0;
    }
    uint32_t GetWideTableRegister(uint32_t index) { return NumberEntry(m_wideTable, index); }

    // ---- The two parts of a pointer register (IL file POINTER), an instance table each: the surface, which compares as the
    // high part, and the offset within it, the low part. Both are numbered by (register, instance, row). A value's rows
    // are numbered together, so that the allocator sees one value; the getters answer row 0, and 0 out of range.
    static constexpr uint32_t POINTER_SURFACE = 0;
    static constexpr uint32_t POINTER_OFFSET = 1;
    uint32_t GetPointerRegister(uint32_t part, uint32_t index, uint32_t instance)
    {
        if (index >= m_instanceTableCount || instance >= m_instances)
            return 0;
        const uint32_t first = (index * m_instances + instance) * m_rows;
        for (uint32_t row = 1; row < m_rows; ++row)
            (void)GetInstanceTableRegister(part, first + row);
        return GetInstanceTableRegister(part, first);
    }

    static constexpr uint32_t MOVE_TEMPORARIES = 3;
    /// The first and second move temporary and the third temporary of the pointer handlers, for instances below 2.
    uint32_t GetMoveTemporary(uint32_t which, uint32_t instance)
    {
        if (which >= MOVE_TEMPORARIES || instance >= 2)
            return 0;
        uint32_t* rows = &m_moveTemporaries[(which * 2 + instance) * 2];
        for (uint32_t row = 1; row < m_rows; ++row)
            (void)GetOrAssign(rows[row]);
        return GetOrAssign(rows[0]);
    }
    /// The half of the thread that an instance runs in.
    static uint32_t GetInstanceHalf(uint32_t instance) { return instance; }
    /// Component x, y or z (and a fourth entry) of the thread id within the group, as the payload delivers it for one half.
    uint32_t GetLocalThreadIdRegister(uint32_t component, uint32_t half)
    {
        return component < 4 && half < 2 ? GetOrAssign(m_localThreadIds[component * 2 + half]) : 0;
    }
    /// The flattened thread id within the group, for one half.
    uint32_t GetFlatThreadIdRegister(uint32_t half) { return half < 2 ? GetOrAssign(m_flatThreadIds[half]) : 0; }
    /// The register in which the driver supplies the thread-group count.
    uint32_t GetThreadGroupCountRegister() { return GetOrAssign(m_threadGroupCountRegister); }
    /// The register into which the compute messages write their response.
    uint32_t GetMessageRegister() { return GetOrAssign(m_messageRegister); }
    /// The message header that the entry builds from the thread header.
    uint32_t GetMessageHeaderRegister() { return GetOrAssign(m_messageHeaderRegister); }
    /// The payload dword that holds the offset of a shared-memory variable whose size the dispatch gives.
    struct SPayloadDword
    {
        uint32_t number = 0;
        uint32_t dword = 0;
    };
    [[nodiscard]] ErrorCode RecordSharedMemoryVariable(uint32_t index, SPayloadDword place)
    {
        return ErrorCode::Allocated(m_sharedMemoryVariables.Set(index, place));
    }
    bool FindSharedMemoryVariable(uint32_t index, SPayloadDword& place) const
    {
        return m_sharedMemoryVariables.Find(index, place);
    }
    /// The constants other than shared-memory variables that an OpenCL payload packs, each at a dword of its own.
    enum class PACKED_CONSTANT : uint32_t
    {
        VIEW_ADDRESS,
        RESOURCE_ADDRESS,
        CONSTANT_BUFFER_ADDRESS,
        PRIVATE_MEMORY_ADDRESS,
        SHARED_MEMORY_ADDRESS,
        PRIVATE_MEMORY_WORD,
        SHARED_MEMORY_WORD,
    };
    [[nodiscard]] ErrorCode RecordPackedConstant(PACKED_CONSTANT kind, uint32_t index, SPayloadDword place)
    {
        return ErrorCode::Allocated(m_packedConstants.Set(PackedConstantKey(kind, index), place));
    }
    bool FindPackedConstant(PACKED_CONSTANT kind, uint32_t index, SPayloadDword& place) const
    {
        return m_packedConstants.Find(PackedConstantKey(kind, index), place);
    }

    /// Pairs count from 0. Null tables, of a pair whose count is 0, read 0.
    uint32_t GetSlotTableCount(uint32_t pair) const { return pair < SLOT_TABLE_PAIRS ? m_slotTableCounts[pair] : 0; }
    uint32_t GetSlotTableEntry(uint32_t pair, bool secondary, uint32_t index) const;
    void SetSlotTableEntry(uint32_t pair, bool secondary, uint32_t index, uint32_t word);

private:
    static uint64_t PackedConstantKey(PACKED_CONSTANT kind, uint32_t index) { return static_cast<uint64_t>(kind) << 32 | index; }

    uint32_t m_instanceTableCount;
    std::array<uint32_t, SLOT_TABLE_PAIRS> m_slotTableCounts;
    uint32_t m_systemValueRegister = REGISTER_UNASSIGNED;
    uint32_t m_cachedRegister4 = REGISTER_UNASSIGNED;
    uint32_t m_auxRegister = REGISTER_UNASSIGNED;
    uint32_t m_moveTemporaries[MOVE_TEMPORARIES * 2 * 2];
    uint32_t m_localThreadIds[4 * 2];
    uint32_t m_flatThreadIds[2];
    uint32_t m_threadGroupCountRegister = REGISTER_UNASSIGNED;
    uint32_t m_messageRegister = REGISTER_UNASSIGNED;
    uint32_t m_messageHeaderRegister = REGISTER_UNASSIGNED;
    CHashMap<uint32_t, SPayloadDword> m_sharedMemoryVariables;
    CHashMap<uint64_t, SPayloadDword> m_packedConstants;
    CWordArray m_instanceTables[INSTANCE_TABLES];
    CWordArray m_wideTable;
    CWordArray m_slotTables[SLOT_TABLE_PAIRS][2];
};

} // namespace TARN
