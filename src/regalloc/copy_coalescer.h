// Copy coalescing on a range table (the general allocator's interference graph, or the single-block allocator's live
// intervals): wherever an instruction takes a destination register over from a source register (a copy, a split's part of
// its source, a combine's element, a destination tied to a source), the two values are joined when they do not interfere,
// so that both take one register and the instruction has nothing left to move there. A merge is permanent: the ranges and
// the value sets of the table are joined, and the table's own data (interference rows, intervals) with them.
#pragma once

#include "compiler/target/options.h"
#include "regalloc/allocation_program.h"
#include "regalloc/register_range_table.h"
#include "regalloc/value_numbering.h"
#include "support/containers/bit_vector.h"

#include <span>
#include <utility>

namespace TARN
{

/// Which instructions the coalescer takes, as the shader's options set them.
struct SCoalescingSwitches
{
    /// Register and flag copies.
    bool joinsMoves = true;
    /// Copies of raw bits between types or views.
    bool joinsBitcasts = true;
    bool joinsSplits = true;
    bool joinsCombines = true;
    /// A payload or scratch destination of a sampler message is joined once in a block: its values, and the values
    /// joined to them, are not joined again.
    bool tracksMessages = false;
    /// Parts of other instructions than copies. No option: the single-block allocator runs its first round once more
    /// without them when the joined parts leave a program without room that it would have had.
    bool joinsParts = true;

    static SCoalescingSwitches FromOptions(const SOptionTable& options);
};

class CCopyCoalescer
{
public:
    /// Values below `boundCount` are bound to the payload and never merged. With `compareLaneGroups`, two values whose
    /// definitions hold different groups of lanes are never merged either.
    CCopyCoalescer(CRegisterRangeTable& table, uint32_t boundCount, const SCoalescingSwitches& switches = {},
                   bool compareLaneGroups = false)
        : m_table(table), m_boundCount(boundCount), m_switches(switches), m_comparesLaneGroups(compareLaneGroups)
    {
    }

    /// Moves the range of `moved` into the range of `kept`, so that `moved` lands on `kept`, if it may; the number of
    /// values merged, 0 when it refused.
    uint32_t TryJoin(uint32_t moved, uint32_t kept);
    /// The lane groups of the definitions, for a coalescer that compares them, found in a walk of the program that a caller
    /// makes anyway before the coalescing: each instruction of the program, in order, is shown to it. It keeps the group of
    /// each value as its last definition gives it, which the coalescer takes where the values that share a root agree.
    class CLaneGroupFinder;
    /// Walks every instruction of the program, from the last block and instruction to the first. `found`, where given,
    /// holds the definitions' lane groups of the program as it stands.
    [[nodiscard]] ErrorCode CoalesceProgram(const CAllocationProgram& program, const CLaneGroupFinder* found = nullptr);
    /// Gives every operand of the block the register of its value (0 beyond the assignment) and takes out the copies
    /// whose two sides got one register; the number taken out.
    static uint32_t WriteBackBlock(CBasicBlock& block, std::span<const uint32_t> assignment);
    /// Merges that succeeded, and those of them for parts of other instructions than copies.
    uint32_t GetJoinCount() const { return m_joinCount; }
    uint32_t GetPartJoinCount() const { return m_partJoinCount; }

private:
    /// Whether the switches let the coalescer take the instruction at all.
    bool TakesInstruction(const CIRInstruction& instruction) const;
    [[nodiscard]] ErrorCode CoalesceInstruction(const CIRInstruction& instruction);
    /// The lane group of every value's definition, where one says.
    [[nodiscard]] ErrorCode RecordLaneGroups(const CAllocationProgram& program);
    /// The same from what a finder kept of each value; not `isTaken` where two values of one root differ, whose order in
    /// the program decides.
    [[nodiscard]] ErrorCode TakeLaneGroups(const CLaneGroupFinder& found, bool& isTaken);
    bool AreLaneGroupsCompatible(uint32_t first, uint32_t second) const;
    bool IsTracked(uint32_t value) const { return value < m_tracked.Size() && m_tracked.Test(value); }
    /// Notes the parts that the instruction copies unchanged from its sources.
    [[nodiscard]] bool RecordOwnPairs(const CIRInstruction& instruction);
    /// Whether the instruction being coalesced copies the one value into the other.
    bool IsOwnPair(uint32_t first, uint32_t second);
    /// The part of a source that destination part `part` of slot `index` takes over, if any.
    static SOperandTie FindTie(const CIRInstruction& instruction, uint32_t index, uint32_t part);

    CRegisterRangeTable& m_table;
    uint32_t m_boundCount;
    SCoalescingSwitches m_switches;
    bool m_comparesLaneGroups;
    CArray<uint8_t> m_laneGroups;
    /// The values of message destinations joined in the current block.
    CBitVector m_tracked;
    /// The values that instructions after the current one in its block read.
    CBitVector m_readLater;
    bool IsReadLater(uint32_t value) { return value < m_readLater.Size() && m_readLater.Test(m_table.FindRoot(value)); }
    /// Sets a bit of `m_tracked` or `m_readLater` and notes it, so that the next block clears only the bits that this one
    /// set rather than the whole of both, which would make the walk cost the blocks times the values.
    void MarkInBlock(CBitVector& bits, uint32_t value);
    /// Clears the bits set since the block began.
    void ClearBlockMarks();
    /// The bits set in the current block: whether in `m_tracked`, and the value. When a note could not be kept, both are
    /// cleared whole.
    CArray<std::pair<bool, uint32_t>> m_blockMarks;
    bool m_hasLostBlockMarks = false;
    /// The (source, destination) values of the parts that the current instruction copies unchanged.
    CArray<std::pair<uint32_t, uint32_t>> m_ownPairs;
    uint32_t m_joinCount = 0;
    uint32_t m_partJoinCount = 0;
};

class CCopyCoalescer::CLaneGroupFinder final : public CValueNumbering::CNumberedInstructionVisitor
{
public:
    /// For the values below `valueCount`; false when the heap refuses.
    [[nodiscard]] bool Prepare(uint32_t valueCount) { return m_groups.Assign(valueCount, 0); }
    void Visit(const CIRInstruction& instruction) override;

private:
    friend class CCopyCoalescer;
    CArray<uint8_t> m_groups;
};

} // namespace TARN
