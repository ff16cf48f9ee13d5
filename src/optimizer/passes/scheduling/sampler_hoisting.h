// Moves sampler messages, constant block reads and the splits and combines around them up inside their block, towards the
// instructions that compute their sources, so that the message is sent early and its latency hidden by the work between.
// A block is scanned bottom up for its register pressure first; one whose pressure exceeds the budget anywhere is left
// alone. Where the block has headroom the message moves right after the last producer of its sources in the block, or
// after the last barrier; where the headroom is tight each move is simulated position by position and given up at the first
// position whose pressure it would push over the budget. No instruction moves across a barrier or across blocks; nothing
// is made or removed.
#pragma once

#include "optimizer/pass.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CBasicBlock;
class CFunctionRecord;

class CSamplerHoistPass final : public CPass
{
public:
    /// What the bottom-up scan found at one instruction of the block.
    struct SPositionRecord
    {
        /// Registers live just above the instruction, with those it defines and nobody reads.
        int64_t pressure = 0;
        /// Live ranges that start at the instruction (its destinations that are read) less those that end there (sources
        /// read for the last time).
        int64_t rangeBalance = 0;
    };

    /// `groupsSameKind`: consecutive messages of one send group move together. `pressureBudget` is three quarters of the
    /// register budget.
    CSamplerHoistPass(COptimizer& optimizer, bool groupsSameKind, uint32_t pressureBudget);

    /// Every function, the last first, and its blocks, the last first.
    [[nodiscard]] ErrorCode Run();

    /// Fills the records of the block's instructions; `isEligible` is false when the pressure exceeds the budget somewhere
    /// or nothing could move, and `isTight` tells whether the budget leaves too little room to move freely.
    [[nodiscard]] ErrorCode ScanBlockPressure(CBasicBlock& block, bool& isTight, bool& isEligible);
    [[nodiscard]] ErrorCode HoistInBlock(CBasicBlock& block, bool isTight);
    /// The number of consecutive instructions from `index` of the block's order that move together.
    uint32_t CountGroup(uint32_t index) const;

    /// An instruction that nothing moves across.
    static bool IsHoistBarrier(const CIRInstruction& instruction);
    /// An instruction that may move up.
    static bool IsMovableCandidate(const CIRInstruction& instruction);
    /// The send group of a message; 0 for none.
    static uint32_t GetGroupKey(const CIRInstruction& instruction);

private:
    /// The position, counted from 1 at the block's top, above which the group that starts at `index` may go.
    uint32_t FindTarget(const CBasicBlock& block, uint32_t index, uint32_t groupSize, uint32_t lastBarrier) const;
    /// Whether moving the candidate at `index` up to just below `target` keeps every position within the budget.
    [[nodiscard]] ErrorCode SimulatePressure(const CBasicBlock& block, uint32_t index, uint32_t groupSize, uint32_t target,
                                             uint32_t lastBarrier, bool& fits);
    /// Takes the group out of the block's list and puts it right below the instruction at `target` (the top for 0).
    void MoveGroup(CBasicBlock& block, uint32_t index, uint32_t groupSize, uint32_t target);
    /// Lists the block's instructions in their order and gives each its position.
    [[nodiscard]] ErrorCode Renumber(const CBasicBlock& block);
    /// The register count of the value, from its definition or, without one, from its first reader.
    uint32_t GetRegisterWeight(uint32_t number) const;
    uint32_t PositionOf(CIRInstruction& instruction) const { return m_positions[instruction.PassScratch(0)]; }
    SPositionRecord& RecordOf(CIRInstruction& instruction) { return m_records[instruction.PassScratch(0)]; }

    /// The mark of the last reader of a register in the scanned block: the scan's base plus the reader's record.
    uint32_t StampOf(uint32_t record) const { return m_stampBase + record; }

    bool m_groupsSameKind;
    uint32_t m_pressureBudget;
    /// By register: the mark of the last reader of the value in the block. A mark at or below the scan's base was left by
    /// an earlier block and means no reader here, so a new block needs no reset of the table.
    CArray<uint32_t> m_lastUse;
    /// What the current scan adds to a record to mark it: the sum of the lengths of the blocks scanned before.
    uint32_t m_stampBase = 0;
    /// The highest mark that the current scan can give.
    uint32_t m_stampEnd = 0;
    /// By record, which is the instruction's position when the scan ran.
    CArray<SPositionRecord> m_records;
    /// By record: the instruction's current position.
    CArray<uint32_t> m_positions;
    /// The block's instructions in their current order.
    CArray<CIRInstruction*> m_order;
    CBitVector m_live;
};

} // namespace TARN
