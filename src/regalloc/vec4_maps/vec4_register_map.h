// The register map of the vec4 path, where one register holds the four components of a value: one register for each
// element of the IL files, and the banks, grid and small tables through which the vec4 translator names its temporaries.
#pragma once

#include "regalloc/register_map.h"

namespace TARN
{

class CVec4RegisterMap : public CRegisterMap
{
public:
    static constexpr uint32_t BANKS = 8;
    static constexpr uint32_t GRID_ROWS = 4;
    static constexpr uint32_t GRID_COLUMNS = 8;
    static constexpr uint32_t FLAG_REGISTERS = 3;
    static constexpr uint32_t PAIR_TABLE_ROWS = 2;
    static constexpr uint32_t PAIR_TABLE_COLUMNS = 8;
    static constexpr uint32_t FIXED_REGISTERS = 32;
    /// The entries of each bank in every stage class.
    static constexpr uint32_t STAGE_BANK_LENGTH = 34;

    CVec4RegisterMap(uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount);

    [[nodiscard]] ErrorCode Initialize() override;
    /// A thread of one object gives each vec4 half a native register, two rows to one; a thread of two objects gives it a
    /// whole one.
    bool HasHalfRegisters() const override { return GetRowCount() == 2; }

    /// Register `index` of bank `bank`: the sources of an instruction, and a spare register after them.
    uint32_t GetBankRegister(uint32_t bank, uint32_t index);
    /// Row `row` of column `column`: the destination temporaries.
    uint32_t GetGridRegister(uint32_t row, uint32_t column);
    uint32_t GetFlagRegister(uint32_t index) { return index < FLAG_REGISTERS ? GetOrAssign(m_flagRegisters[index]) : 0; }
    /// Flag register 1.
    uint32_t GetProbeFlagRegister() override { return GetFlagRegister(1); }
    /// The index temporaries of operand index 0 and 1.
    uint32_t GetPairTableRegister(uint32_t row, uint32_t column);
    /// The register of each indexed temporary array.
    uint32_t GetArrayBaseRegister(uint32_t array) { return NumberEntry(m_arrayBases, array); }
    /// Ignored beyond the arrays.
    void SetArrayBaseRegister(uint32_t array, uint32_t number)
    {
        if (array < m_arrayBases.Size())
            m_arrayBases[array] = number;
    }
    /// The register that IL register file 10 reads.
    uint32_t GetVec4File10Register() { return GetOrAssign(m_file10Register); }
    uint32_t GetFile15Register() { return GetOrAssign(m_file15Register); }
    /// The register that holds the IL predicate register.
    uint32_t GetPredicateRegister() { return GetOrAssign(m_predicateRegister); }
    /// The index of the first enabled lane, which resource indices of the stages that need it are combined with.
    uint32_t GetResourceBaseRegister() { return GetOrAssign(m_resourceBaseRegister); }
    bool IsResourceBaseRegisterNumbered() const { return m_resourceBaseRegister != REGISTER_UNASSIGNED; }
    /// The first of the two registers through which an indexed access of the indexed outputs remaps its index.
    uint32_t GetOutputIndexPair()
    {
        if (m_outputIndexPair == REGISTER_UNASSIGNED)
            m_outputIndexPair = NewRegisters(2);
        return m_outputIndexPair;
    }
    /// The first of the two registers through which an indexed read of the inputs remaps its index, where the declared
    /// inputs do not run unbroken from register 0.
    uint32_t GetInputIndexPair()
    {
        if (m_inputIndexPair == REGISTER_UNASSIGNED)
            m_inputIndexPair = NewRegisters(2);
        return m_inputIndexPair;
    }
    /// The payload block of every declared input, which an input at a run-time index is read from, and its register count;
    /// the stage's payload declarations set the count.
    uint32_t GetInputBlockRegister() { return GetOrAssign(m_inputBlock); }
    uint32_t GetInputBlockCount() const { return m_inputBlockCount; }
    void SetInputBlockCount(uint32_t count) { m_inputBlockCount = count; }
    /// The register of IL patch constant `index` (file 13), in the maps of the tessellation stages; register 0 in the
    /// others, which have no such table.
    virtual uint32_t GetPatchConstantRegister(uint32_t /*index*/) { return 0; }
    /// The first two registers of every stage.
    uint32_t GetAuxRegisterA() { return GetOrAssign(m_auxRegisters[0]); }
    uint32_t GetAuxRegisterB() { return GetOrAssign(m_auxRegisters[1]); }
    /// The table through which instructions give their destinations fixed registers.
    std::span<uint32_t> FixedRegisters() { return m_fixedRegisters; }

    uint32_t GetBankLength() const { return m_bankLength; }
    /// The channel of source 0 through which a call through an interface table reads its call-site index: 0 to 2 for x to
    /// z. The stage driver sets it before translation.
    uint32_t GetCallChannel() const { return m_callChannel; }
    void SetCallChannel(uint32_t channel) { m_callChannel = channel; }

protected:
    /// Stage classes give their banks room.
    void SetBankLength(uint32_t length) { m_bankLength = length; }

private:
    uint32_t m_bankLength = 0;
    uint32_t m_callChannel = 0;
    CWordArray m_banks[BANKS];
    uint32_t m_grid[GRID_ROWS][GRID_COLUMNS];
    uint32_t m_flagRegisters[FLAG_REGISTERS];
    uint32_t m_pairTable[PAIR_TABLE_ROWS][PAIR_TABLE_COLUMNS];
    uint32_t m_fixedRegisters[FIXED_REGISTERS];
    CWordArray m_arrayBases;
    uint32_t m_file10Register = REGISTER_UNASSIGNED;
    uint32_t m_file15Register = REGISTER_UNASSIGNED;
    uint32_t m_predicateRegister = REGISTER_UNASSIGNED;
    uint32_t m_resourceBaseRegister = REGISTER_UNASSIGNED;
    uint32_t m_outputIndexPair = REGISTER_UNASSIGNED;
    uint32_t m_inputIndexPair = REGISTER_UNASSIGNED;
    uint32_t m_inputBlock = REGISTER_UNASSIGNED;
    uint32_t m_inputBlockCount = 0;
    uint32_t m_auxRegisters[2] = {REGISTER_UNASSIGNED, REGISTER_UNASSIGNED};
};

} // namespace TARN
