// Values that always hold one constant, so that the general allocator may compute them again in front of each reader
// instead of storing them to scratch memory and loading them back.
//
// A value qualifies when every one of its definitions is either the same unconditional load of immediates, or a raw register
// copy of a value that qualifies with that same load. A load is the same when it computes the same bits: opcode, width, every
// source and the destination's form and attributes agree. Its sources are immediates, so a copy of the load made anywhere
// else computes what the value holds; a predicated or partial write, which keeps lanes of an earlier value, does not
// qualify, and neither does a load of one immediate a lane. Each register of a qualifying value remembers its load and the
// destination register of that load that it is.
//
//     CRematerializationAnalysis analysis;
//     TARN_TRY(analysis.Run(program, valueCount, isFlagValue));
//     if (analysis.IsRematerializable(value)) ... analysis.DefinitionOf(value) ...
#pragma once

#include "regalloc/allocation_program.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CRematerializationAnalysis
{
public:
    /// Where a register of a qualifying value comes from: a register of a destination of its load.
    struct SDefinition
    {
        const CIRInstruction* load = nullptr;
        uint32_t slot = 0;
        uint32_t part = 0;
        friend bool operator==(const SDefinition&, const SDefinition&) = default;
    };

    /// Finds the qualifying values among the first `valueCount`; `isFlagValue` tells the second-class values apart, which
    /// never count as found.
    [[nodiscard]] ErrorCode Run(const CAllocationProgram& program, uint32_t valueCount, const CBitVector& isFlagValue);
    /// Run in steps, so that its first round over the program can share a walk that visits every instruction anyway:
    /// Begin, then VisitFirstRound for each instruction of each block, the blocks from the last to the first, with
    /// EndFirstRoundBlock after each, then Finish. The walk must show the instructions as Run would find them.
    [[nodiscard]] ErrorCode Begin(uint32_t valueCount);
    [[nodiscard]] ErrorCode VisitFirstRound(const CIRInstruction& instruction)
    {
        return AnalyzeInstruction(instruction, m_changedInFirstRound, &m_wideReads);
    }
    [[nodiscard]] ErrorCode EndFirstRoundBlock() { return ErrorCode::Allocated(m_wideReadEnds.Append(m_wideReads.Size())); }
    [[nodiscard]] ErrorCode Finish(const CAllocationProgram& program, const CBitVector& isFlagValue);

    /// False beyond the values analysed.
    bool IsRematerializable(uint32_t value) const
    {
        return value < m_states.Size() && m_states[value] == STATE::REMATERIALIZABLE;
    }
    /// Only for a value that is rematerialisable.
    const SDefinition& DefinitionOf(uint32_t value) const { return m_definitions[value]; }

    /// Consecutive registers of one operand that come from one destination of one load, laid out as it writes them.
    struct SLoadRun
    {
        /// Of the first register of the run, from the operand's first.
        uint32_t offset = 0;
        uint32_t count = 0;
        /// That of the first register of the run.
        SDefinition definition;
    };
    /// How an operand of `count` registers from `first` is computed again: one run, which may be part of its load's
    /// destination, or runs that each cover the whole destination of their load. False when it cannot be, or some register
    /// does not qualify.
    [[nodiscard]] ErrorCode FindLoadRuns(uint32_t first, uint32_t count, CArray<SLoadRun>& runs, bool& isRebuilt) const;
    /// Whether every register of the range qualifies.
    bool IsRangeRematerializable(uint32_t first, uint32_t count) const
    {
        for (uint32_t row = 0; row < count; ++row)
        {
            if (!IsRematerializable(first + row))
                return false;
        }
        return count != 0;
    }
    /// No main-class value qualifies.
    bool FoundNone() const { return m_foundNone; }
    /// The allocator keeps here whether the last colouring spilled only values that qualify.
    bool IsUsable() const { return m_isUsable; }
    void SetUsable(bool isUsable) { m_isUsable = isUsable; }

    /// Whether the instruction loads only immediates into registers that keep nothing of an earlier value.
    static bool IsConstantDefinition(const CIRInstruction& instruction);
    /// Whether two constant definitions give their destinations the same bits.
    static bool ComputeTheSame(const CIRInstruction& one, const CIRInstruction& other);

private:
    enum class STATE : uint8_t
    {
        UNSEEN,
        NOT_REMATERIALIZABLE,
        REMATERIALIZABLE,
    };

    /// One round over the block. `wideReads`, on the first round, gathers the instructions that may read mixed loads: only
    /// those are looked at again once the rounds are over.
    [[nodiscard]] ErrorCode AnalyzeBlock(const CBasicBlock& block, bool& changed, CArray<const CIRInstruction*>* wideReads);
    [[nodiscard]] ErrorCode AnalyzeInstruction(const CIRInstruction& instruction, bool& changed,
                                               CArray<const CIRInstruction*>* wideReads);
    void Refuse(uint32_t value, bool& changed);
    /// A register that a definition gives `definition`.
    void Define(uint32_t value, const SDefinition& definition, bool& changed);
    /// A register of the program is read as one operand with registers of other loads than one load laid out as it wrote
    /// them, or one load of a single register each: the fill cannot rebuild it, so it is refused.
    /// `wideReads` are what the first round gathered, block by block from the last block, and `ends` where the share of
    /// each block so visited ends.
    [[nodiscard]] ErrorCode RefuseMixedReads(std::span<const CIRInstruction* const> wideReads, std::span<const uint32_t> ends);
    /// Calls `visit` with each operand whose registers the instruction reads: a source, or a destination that keeps its old
    /// value.
    template <class Visit>
    static void ForEachOperandRead(const CIRInstruction& instruction, Visit visit);
    /// Whether the instruction reads an operand of more than one register, a source or a destination that keeps its old
    /// value, whose first register is not refused yet.
    bool MayReadMixedLoads(const CIRInstruction& instruction) const;

    CArray<STATE> m_states;
    CArray<SDefinition> m_definitions;
    /// What the first round gathers on its way: the reads that may mix loads, where each block's share of them ends, and
    /// whether it refused a register that it had found to qualify.
    CArray<const CIRInstruction*> m_wideReads;
    CArray<uint32_t> m_wideReadEnds;
    bool m_changedInFirstRound = false;
    bool m_foundNone = true;
    bool m_isUsable = true;
};

} // namespace TARN
