// The whole program as the general allocator sees it: every block of every function in one list, with the loop depth that
// weighs its operands and the calls that tie the functions' liveness together, and the one walk over operands that value
// numbering, liveness, spill code and write-back share.
#pragma once

#include "support/containers/bit_vector.h"

#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "support/containers/array.h"

namespace TARN
{

/// Which operand slot a visited operand is.
struct SOperandRole
{
    bool isSource = false;
    /// A flag operand, of the second register class.
    bool isFlag = false;
    uint32_t index = 0;
};

/// Runs `visit` on each register that a register operand covers; an absent or immediate operand has none.
template <class Visit>
void ForEachOperandValue(const SIROperand& operand, Visit visit)
{
    if (!operand.IsPresent() || operand.IsImmediate())
        return;
    for (uint32_t offset = 0; offset < operand.RegisterCount(); ++offset)
        visit(operand.Register() + offset);
}

class CAllocationProgram
{
public:
    /// One block of the program.
    struct SBlock
    {
        CBasicBlock* block = nullptr;
        /// Index of the function in the program's records.
        uint32_t function = 0;
        bool isFunctionEntry = false;
        bool isFunctionExit = false;
    };

    /// Collects every block of every function with a flow graph.
    [[nodiscard]] ErrorCode Collect(CAnalysisProgram& program);

    std::span<const SBlock> Blocks() const { return m_blocks.Span(); }
    uint32_t GetFunctionCount() const { return m_functionCount; }
    /// The index in Blocks() of a block, or NOT_FOUND.
    uint32_t IndexOf(const CBasicBlock* block) const;
    /// The indices in Blocks() of a block's successors.
    std::span<const uint32_t> Successors(uint32_t block) const
    {
        return m_successors.Span().subspan(m_successorStarts[block], m_successorStarts[block + 1] - m_successorStarts[block]);
    }
    /// Every block's predecessors: those of block b are `predecessors[starts[b]]` up to `predecessors[starts[b + 1]]`, in
    /// the order of the blocks, each as often as it links to b.
    [[nodiscard]] ErrorCode FindPredecessors(CWordArray& starts, CWordArray& predecessors) const;
    /// The function that a call instruction enters, or NOT_FOUND when it calls none of the program's.
    uint32_t FindCallee(const CIRInstruction& instruction) const;
    /// The index in Blocks() of a function's entry and exit blocks, or NOT_FOUND.
    uint32_t EntryOf(uint32_t function) const { return m_entries[function]; }
    uint32_t ExitOf(uint32_t function) const { return m_exits[function]; }
    static constexpr uint32_t NOT_FOUND = UINT32_MAX;

    /// Marks the blocks that every lane starting the main program runs together: outside loops, on every way from its entry
    /// to its exit. Every other block may run for some lanes only, while the others keep what their registers hold.
    /// With `regions`, each block also gets the block of every lane that begins its stretch of the main program (the
    /// deepest such block that dominates it), or NOT_FOUND where the lanes' places are not bounded so: while such a
    /// stretch runs, every lane is inside it or waits at the start of the next one, so the values that lanes left out there
    /// hold are those that live out of one of its blocks.
    [[nodiscard]] ErrorCode FindBlocksOfEveryLane(CBitVector& blocks, CWordArray* regions = nullptr) const;
    /// Whether a block that may run for some lanes only writes registers where the lanes it leaves out keep their values
    /// in another arrangement: a write regardless of the lane mask (a message's response, a lowering that makes the
    /// destination without the mask or dword by dword, a scratch destination spread or gathered without it), or of packed
    /// words or 64-bit halves, which puts a lane's data where the 32-bit layout has other lanes. A flag destination (an
    /// index from the destination count on) does so when written regardless of the mask or as a whole word.
    static bool WritesOtherLanes(const CIRInstruction& instruction, uint32_t destination, uint32_t part);
    /// Whether a destination is written with data in every lane, whatever the lane mask: without the mask, as a message's
    /// response, or by a lowering that the opcode table marks as writing without the mask.
    static bool WritesEveryLane(const CIRInstruction& instruction, uint32_t destination);
    /// Whether a main destination's register holds its lanes otherwise than one lane a dword: packed words or 64-bit
    /// halves, written with the mask or regardless of it.
    static bool LaysOutLanesOtherwise(const CIRInstruction& instruction, uint32_t destination, uint32_t part);
    /// The eight lanes, one a dword, that register `part` of a main destination holds: 0 for lanes 0 to 7 up to 3 for lanes
    /// 24 to 31 (the second register of a 16-lane value holds lanes 8 to 15, as an 8-lane write of the second half does);
    /// NOT_FOUND when the register holds its lanes otherwise or the instruction names no lanes.
    static uint32_t FindLaneQuarter(const CIRInstruction& instruction, uint32_t destination, uint32_t part);
    /// What WritesOtherLanes, LaysOutLanesOtherwise and FindLaneQuarter give for register `part` of a destination, for a
    /// walk that asks all three of every register: the lanes of the register are looked up once. A flag destination lays
    /// out no lanes otherwise and has no quarter.
    struct SDestinationLanes
    {
        bool writesOtherLanes;
        bool laysOutOtherwise;
        uint32_t quarter;
        /// The write reaches other lanes only because the opcode table marks its lowering as writing without the mask:
        /// each lane's data still lie in the lane's own dword, as a masked write would put them.
        bool isInPlaceWithoutMask = false;
    };
    static SDestinationLanes DescribeLanes(const CIRInstruction& instruction, uint32_t destination, uint32_t part);
    /// Whether a source takes its value from a lane that need not be the reader's own: a read of one element, a broadcast,
    /// which repeats one element or the four of one vec4 half over every lane, or the register of a call or a return.
    static bool ReadsOtherLanes(const CIRInstruction& instruction, const SIROperand& source);
    /// The call stack's register where a call or a return through the stack reads it; null for every other instruction. The
    /// stack's set-up names the same register, which matters only where something goes through the stack.
    static const SIROperand* FindCallStackOperand(const CIRInstruction& instruction);
    /// The channel group in whose lanes `instruction` uses its flag operand `role`. The instruction that joins the flags of
    /// the two instances of a program of 32 lanes runs in the lower lanes and reads the upper instance's flag in the upper
    /// ones; every other instruction uses its flags in its own lanes.
    static uint32_t FlagChannelGroup(const CIRInstruction& instruction, SOperandRole role);

    /// The register of every operand of the blocks, in the order of the walk, and back onto a program of the same
    /// instructions.
    [[nodiscard]] ErrorCode SaveOperandRegisters(CWordArray& registers) const;
    void RestoreOperandRegisters(const CWordArray& registers) const;
    /// Calls `visit(operand, role)` for every operand that names registers: destinations first, then sources, each of them
    /// in slot order with the flag operands after the regular ones. Immediates and absent operands are left out.
    template <class Instruction, class Visit>
    static void ForEachRegisterOperand(Instruction& instruction, Visit visit);
    /// Whether the instruction's destinations keep part of what their registers held before, so that the old value is read:
    /// a predicated or partial write. A destination that its kind ties to a source takes over that source's value, which
    /// the source reads already: its own old value is not read, as with the parts of a split or the halves of a join.
    static bool KeepsDestinationValue(const CIRInstruction& instruction);
    /// Whether such a write reads the old value of destination slot `destination` from that destination's own registers.
    /// Where the source tied to it names other registers, what the destination keeps comes from that source, which the
    /// instruction copies in first: the destination's own registers are then only written, and the value they held before
    /// is not read.
    static bool ReadsOwnOldValue(const CIRInstruction& instruction, uint32_t destination);
    /// The rule that liveness, interference, spill costs and spill code all follow for such a read: ReadsOwnOldValue, but
    /// for the writes that FindUnreadKeeps marked, which keep nothing that is read: they only write.
    static bool ReadsOldValue(const CIRInstruction& instruction, uint32_t destination)
    {
        return ReadsOwnOldValue(instruction, destination) && !instruction.KeepsNothingRead();
    }
    /// Marks the partial writes that would read their own old value but keep no channel that anything reads after them
    /// before it is written again (see CIRInstruction::KeepsNothingRead), and clears the mark on every other instruction.
    /// Liveness of the channels, four a register, of only the registers that such writes write: what each block does to
    /// them is listed in one walk back over it, and the blocks' lists are then run to a fixed point. Such a write ends the
    /// channels that it writes and passes on the others. A predicated write, which keeps lanes, and a flag destination keep
    /// their old value as before, and a call reads every channel. The marks hold for the instructions as they stand, and
    /// for the values that their registers are later split into; an instruction put in afterwards has none.
    [[nodiscard]] ErrorCode FindUnreadKeeps();
    /// The channels of its registers that an instruction reads through source slot `source`.
    static uint32_t SourceChannelsRead(const CIRInstruction& instruction, uint32_t source);
    /// Whether FindUnreadKeeps may mark the instruction: an unpredicated partial write that reads the old value of its own
    /// registers in a main destination and in no flag destination.
    static bool MayKeepNothingRead(const CIRInstruction& instruction);

private:
    /// Whether the instruction calls a routine, which may read every register.
    bool IsCall(const CIRInstruction& instruction) const;
    /// The part of WritesOtherLanes that a main destination's lanes decide, where the instruction names `lanes` for it.
    static bool IsMainDestinationWrittenOtherwise(const CIRInstruction& instruction, uint32_t destination, LANE_GROUP lanes);
    CAnalysisProgram* m_program = nullptr;
    CArray<SBlock> m_blocks;
    CArray<uint32_t> m_entries;
    CArray<uint32_t> m_exits;
    CArray<uint32_t> m_successors;
    /// Where each block's successors begin in m_successors, and one more entry for the end.
    CArray<uint32_t> m_successorStarts;
    uint32_t m_functionCount = 0;
};

template <class Instruction, class Visit>
void CAllocationProgram::ForEachRegisterOperand(Instruction& instruction, Visit visit)
{
    const uint32_t destinations = instruction.GetDestinationSlotCount();
    for (uint32_t index = 0; index < destinations; ++index)
    {
        auto& operand = instruction.Destination(index);
        if (operand.IsPresent())
            visit(operand, SOperandRole{false, index >= instruction.GetDestinationCount(), index});
    }
    const uint32_t sources = instruction.GetSourceSlotCount();
    for (uint32_t index = 0; index < sources; ++index)
    {
        auto& operand = instruction.Source(index);
        if (operand.IsPresent() && !operand.IsImmediate())
            visit(operand, SOperandRole{true, index >= instruction.GetCountedSourceCount(), index});
    }
}

} // namespace TARN
