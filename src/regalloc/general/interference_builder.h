// Liveness of value numbers over the whole program, and the interference graph built from it. Liveness runs backwards over
// every block of every function to a fixed point; a call makes what its callee needs on entry live before it and hands what
// is live after it to the callee's exit, so that a value live across a call interferes with every value that the callee
// writes. The registers of the call stack, which every lane shares, live everywhere. The graph walk then gives every register
// that an instruction writes an edge to every value live there.
#pragma once

#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "regalloc/allocation_program.h"
#include "regalloc/general/range_interference_table.h"
#include "regalloc/value_numbering.h"

#include <span>

namespace TARN
{

class CInterferenceBuilder
{
public:
    /// `isWide`: the program runs 32 lanes as two instances of sixteen (see AddOtherLaneEdges).
    CInterferenceBuilder(const CAllocationProgram& program, const PLATFORM_STR& platform, uint32_t valueCount,
                         CSparseBitSet* setOwner, bool isWide = false)
        : m_program(program), m_platform(platform), m_valueCount(valueCount), m_setOwner(setOwner), m_isWide(isWide)
    {
    }

    /// What liveness has to know of the whole program before it starts: the registers of the call stack, which live
    /// everywhere, and whether the program calls. A caller that walks the program anyway finds them there: MakeCallStackFinder
    /// readies one, which each instruction of the program, removed ones too, is then shown, and ComputeLiveness takes.
    class CCallStackFinder;
    [[nodiscard]] ErrorCode MakeCallStackFinder(CCallStackFinder& finder);
    /// Liveness with the call stack that `found` holds, or found by a walk of its own where none is given.
    [[nodiscard]] ErrorCode ComputeLiveness(const CCallStackFinder* found = nullptr);
    /// The eight lanes that each value below the size holds, as CAllocationProgram::FindLaneQuarter gives them, for values
    /// that no instruction of the program defines, such as the payload's: the coordinates of the second half of 16 lanes lie
    /// in a pair of their own. NOT_FOUND for a value of no such lanes. The values are physical registers.
    void SetEntryQuarters(std::span<const uint32_t> quarters) { m_entryQuarters = quarters; }
    /// Needs ComputeLiveness. `isFlagValue` tells the second-class values apart.
    [[nodiscard]] ErrorCode BuildGraph(CRangeInterferenceTable& table, const CBitVector& isFlagValue);

    const CSparseBitSet& LiveIn(uint32_t block) const { return *m_liveIn[block]; }
    const CSparseBitSet& LiveOut(uint32_t block) const { return *m_liveOut[block]; }

    /// Whether an instruction hands its destination the bits of its source, so that the two need not interfere.
    static bool IsCopy(const CIRInstruction& instruction);

private:
    struct SLaneFacts;
    /// A destination part and the source part that it takes over.
    struct SOwnSourcePart
    {
        uint32_t destination;
        uint32_t source;
    };

    [[nodiscard]] ErrorCode MakeSet(COwnedPtr<CSparseBitSet>& set);
    /// The parts of a split or a combine that does not keep its destination's old value (`keepsDestination`) whose
    /// source part dies there: each is moved on its own, so it may take the register of its source part, though not that
    /// of another. Also the parts of a write of one element of an array held in registers, which reads every source while
    /// it writes: where the old array dies there, the new one may take its registers, and the write copies nothing.
    [[nodiscard]] ErrorCode FindOwnSourceParts(const CIRInstruction& instruction, bool keepsDestination,
                                               const CSparseBitSet& liveAfter, CArray<SOwnSourcePart>& parts) const;
    /// The function that a call instruction enters, where the function has an entry block whose live values the call
    /// reads; NOT_FOUND otherwise.
    uint32_t FindCalleeWithEntry(const CIRInstruction& instruction) const;
    /// What is live before the block, from what is live after it; notes what calls leave live for their callees.
    void TransferBlock(uint32_t block, CSparseBitSet& live, bool& changed);
    /// Adds the operand's values below `valueCount` to `live`.
    static void AddRows(CSparseBitSet& live, const SIROperand& operand, uint32_t valueCount);
    /// Edges between the values that live from block to block and the writes that would reach their other lanes. In a
    /// program of 32 lanes the two instances of sixteen name the same registers as lanes 0-15 and lanes 16-31, so a write of
    /// one instance also reaches the lanes of the other's values there.
    [[nodiscard]] ErrorCode AddOtherLaneEdges(CRangeInterferenceTable& table, const CBitVector& isFlagValue, SLaneFacts& facts);
    struct SHeldStretch;
    /// The values that live out of the blocks of `byRegion` from `first` on (of every block up to its end where the
    /// stretch is not known), sorted, for the stretch's edges.
    [[nodiscard]] ErrorCode ListHeldValues(std::span<const uint32_t> byRegion, uint32_t first, bool isUnknownStretch,
                                           SHeldStretch& stretch) const;
    /// Edges between the writes of a block of the stretch that runs for some lanes only and the held values that they meet.
    [[nodiscard]] ErrorCode AddHeldValueEdges(CRangeInterferenceTable& table, uint32_t block, SHeldStretch& stretch) const;
    /// Makes room for the facts of every value and takes in those of the values that the program finds in its registers.
    [[nodiscard]] ErrorCode PrepareLaneFacts(const CBitVector& isFlagValue, SLaneFacts& facts) const;
    /// Takes in the lanes that one instruction of block `block` writes and reads.
    void NoteLanes(const CIRInstruction& instruction, uint32_t block, const CBitVector& isFlagValue, SLaneFacts& facts) const;
    /// One instruction that reports its accesses: the interference access visitor updates the live set.
    [[nodiscard]] ErrorCode VisitReportedAccesses(const CIRInstruction& instruction, CSparseBitSet& live,
                                                  CRangeInterferenceTable& table, const CBitVector& isFlagValue);

    const CAllocationProgram& m_program;
    PLATFORM_STR m_platform;
    uint32_t m_valueCount;
    CSparseBitSet* m_setOwner;
    bool m_isWide = false;
    std::span<const uint32_t> m_entryQuarters;
    CArray<COwnedPtr<CSparseBitSet>> m_liveIn;
    CArray<COwnedPtr<CSparseBitSet>> m_liveOut;
    /// For each function, what is live after any call to it.
    CArray<COwnedPtr<CSparseBitSet>> m_afterCalls;
};

class CInterferenceBuilder::CCallStackFinder final : public CValueNumbering::CNumberedInstructionVisitor
{
public:
    void Visit(const CIRInstruction& instruction) override;

private:
    friend class CInterferenceBuilder;
    COwnedPtr<CSparseBitSet> m_stack;
    uint32_t m_valueCount = 0;
    bool m_hasCalls = false;
};

} // namespace TARN
