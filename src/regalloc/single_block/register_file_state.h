// The physical register file of one attempt of the single-block allocator: which registers are taken, which live intervals
// each one already holds, which register each value got, and in the tight configuration how registers group into blocks
// that compaction moves whole. Ranges are placed whole, on consecutive registers, under a fill limit, a bank and a parity.
#pragma once

#include "regalloc/single_block/interval_range_table.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

struct SRegisterFileShape
{
    /// Registers of the main file.
    uint32_t registerCount = 0;
    /// Registers of the second file, which extra operands use.
    uint32_t secondaryCount = 0;
    uint32_t valueCount = 0;
    /// Fill limit, block bookkeeping and compaction.
    bool isTight = false;
    bool allowsSecondary = true;
    /// The fill limit of the tight configuration.
    uint32_t tightLimit = 0;
};

/// Where a search ended: the first register of the run, when one was found.
struct SRegisterChoice
{
    uint32_t first = 0;
    bool isFound = false;
};

class CRegisterFileState : public CRefCounted
{
public:
    CRegisterFileState(CIntervalRangeTable& table, const SRegisterFileShape& shape) : m_table(table), m_shape(shape) {}
    [[nodiscard]] static ErrorCode Create(CIntervalRangeTable& table, const SRegisterFileShape& shape,
                                          CRefPtr<CRegisterFileState>& state);

    uint32_t GetRegisterCount() const { return m_shape.registerCount; }
    bool IsTight() const { return m_shape.isTight; }
    bool AllowsSecondary() const { return m_shape.allowsSecondary; }
    /// The main register count for a value without one, and for one beyond the table.
    uint32_t RegisterOfValue(uint32_t value) const
    {
        return value < m_registerOfValue.Size() ? m_registerOfValue[value] : m_shape.registerCount;
    }
    bool IsOccupied(uint32_t number) const { return m_occupied.Test(number); }
    /// Every value of the run has a register.
    bool IsRangeAssigned(uint32_t first, uint32_t count) const;

    /// Consecutive registers for the values first .. first + count - 1, searched from `searchStart` and wrapping once, under
    /// the value's parity and, with `useBank`, its range's bank. Past the fill limit the range may share registers whose held
    /// intervals do not overlap its own.
    [[nodiscard]] ErrorCode AssignRange(uint32_t first, uint32_t count, uint32_t granularity, uint32_t searchStart, bool useBank,
                                        SRegisterChoice& choice);
    /// Values first .. first + count - 1 sit in registers number .. number + count - 1.
    [[nodiscard]] ErrorCode PinValues(uint32_t first, uint32_t number, uint32_t count);
    /// Frees the registers of the run: each value's latest interval, or with `byInterval` the one that ends or starts where
    /// the value's does. The values keep their registers.
    void ReleaseValues(uint32_t first, uint32_t count, bool byInterval);

    [[nodiscard]] ErrorCode AssignSecondary(uint32_t first, uint32_t count, SRegisterChoice& choice);
    void ReleaseSecondary(uint32_t first, uint32_t count);

    /// The run of registers that a range starting at `first` can share with what they hold; exposed for tests.
    bool PackByInterval(uint32_t first, uint32_t granularity, uint8_t bank, uint32_t count, uint32_t& number);
    bool FitsInRegister(uint32_t value, uint32_t number) const;
    /// The length of the block that a register belongs to, in the tight configuration.
    uint32_t BlockLength(uint32_t number) const { return m_blockLength.GetAt(number); }
    bool IsBlockStart(uint32_t number) const { return m_blockStart.Test(number); }

private:
    struct SHeldInterval
    {
        int32_t start;
        int32_t end;
    };

    [[nodiscard]] ErrorCode Initialize();

    /// The parity that the first register of a run starting with `value` must have.
    RANGE_PARITY ParityOfValue(uint32_t value);
    static bool PassesStartTests(uint32_t number, uint32_t granularity, uint8_t bank, RANGE_PARITY parity);
    [[nodiscard]] ErrorCode RecordInterval(uint32_t value, uint32_t number);
    [[nodiscard]] ErrorCode TakeRegisters(uint32_t first, uint32_t number, uint32_t count);
    [[nodiscard]] ErrorCode StoreRegister(uint32_t value, uint32_t number);
    /// Searches scanning from `from` up to, not including, `to`.
    bool FindFreeRun(uint32_t from, uint32_t to, uint32_t granularity, uint8_t bank, RANGE_PARITY parity, uint32_t count,
                     uint32_t& number) const;

    // Blocks of the tight configuration.
    [[nodiscard]] ErrorCode RecordBlock(uint32_t number, uint32_t count);
    /// Repacks the blocks between pinned registers and takes the first free run for the range starting at `first`.
    [[nodiscard]] ErrorCode CompactAndFind(uint32_t first, uint32_t count, SRegisterChoice& choice);
    [[nodiscard]] ErrorCode RepackSegment(uint32_t low, uint32_t high);
    bool IsPinnedRegister(uint32_t number) const { return m_pinnedRegisters.Test(number); }

    CIntervalRangeTable& m_table;
    SRegisterFileShape m_shape;
    CArray<uint32_t> m_registerOfValue;
    CArray<uint32_t> m_blockLength;
    CBitVector m_secondaryOccupied;
    CBitVector m_occupied;
    /// Per register, its intervals by descending start.
    CArray<CArray<SHeldInterval>> m_held;
    CBitVector m_blockStart;
    CBitVector m_pinnedRegisters;
};

} // namespace TARN
