// Writes under the lane mask that must not land on what other lanes hold: the general allocator gives such a write a value
// of its own and a masked copy into the merged value after it, for the writes into a merge's registers in a block that only
// some lanes run, and for the responses of messages whose value lanes that left out may still hold.

#include "regalloc/general/general_register_allocator.h"

#include "ir/opcode_groups.h"
#include "regalloc/general/interference_builder.h"
#include "regalloc/pressure/allocation_emitters.h"
#include "regalloc/value_numbering.h"

#include <algorithm>

namespace TARN
{

namespace
{

/// Whether a message ties its sources to its payload alone, which gets registers of its own: its responses take over no
/// source, so a source may come from any register that holds the value.
bool TiesOnlyPayload(const CIRInstruction& instruction)
{
    if (!instruction.IsMessage() || CAllocationProgram::KeepsDestinationValue(instruction) || instruction.HasImplicitSource())
        return false;
    for (uint32_t destination = 0; destination < instruction.GetDestinationSlotCount(); ++destination)
    {
        if (destination < instruction.GetDestinationCount() && instruction.IsDedicatedDestination(destination))
            continue;
        for (uint32_t part = 0; part < std::max(instruction.Destination(destination).RegisterCount(), 1u); ++part)
        {
            if (instruction.ClassifyOperandAccess(destination, part))
                return false;
        }
    }
    return true;
}

} // namespace

ErrorCode CGeneralRegisterAllocator::SeparateOtherLaneWritesOfMerges(CDefUseChains& chains, uint32_t firstFreeName,
                                                                     CValueNumbering::SNamedRuns& runs)
{
    // Flags are named apart from registers: each file has its own merged names and its own next free name.
    CBitVector isMerged[2];
    uint32_t nextName[2] = {firstFreeName, 0};
    runs = {};
    // What an instruction itself tells is enough to pass most by: only those that write every lane of several, or a flag,
    // are kept for the look at their operands once the merged values are known, so that the program is walked once.
    struct SWriter
    {
        uint32_t block;
        CIRPosition position;
    };
    CArray<SWriter> writers;
    const auto mayWriteEveryLane = [](const CIRInstruction& instruction) {
        return instruction.Width() > 1 && !IsPhiOpcode(instruction.Opcode()) &&
               (instruction.IsNoMask() || instruction.GetDestinationSlotCount() > instruction.GetDestinationCount());
    };
    // A pass that finds an instruction dead only marks it, and the list keeps it until it is cleaned up. Every walk here
    // passes over such instructions, so nothing would keep their registers apart from the values live across them, while
    // the lowering that follows would still emit them: they leave the lists, and the chains, as this walk meets them,
    // before any value is numbered. A refusal still lets the walk clear every list.
    bool isOk = true;
    for (uint32_t block = 0; block < m_blocks.Blocks().size(); ++block)
    {
        CBasicBlock& basicBlock = *m_blocks.Blocks()[block].block;
        for (CIRPosition position = basicBlock.Instructions().begin(); position != basicBlock.Instructions().end();)
        {
            CIRInstruction& instruction = *position;
            if (instruction.IsRemoved())
            {
                position = basicBlock.RemoveInstruction(position);
                continue;
            }
            isOk = isOk && (!mayWriteEveryLane(instruction) || writers.Append(SWriter{block, position}));
            isOk = isOk && runs.NotePhi(instruction);
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                isOk = isOk && runs.NoteOperand(operand, role);
                const uint32_t end = operand.Register() + operand.RegisterCount();
                nextName[role.isFlag] = std::max(nextName[role.isFlag], end);
                if (!IsPhiOpcode(instruction.Opcode()) || !role.isSource)
                    return;
                CBitVector& merged = isMerged[role.isFlag];
                isOk = isOk && (end <= merged.Size() || merged.Resize(std::max(end, merged.Size() * 2)));
                for (uint32_t name = operand.Register(); isOk && name < end; ++name)
                    isOk = merged.Set(name);
            });
            position = position.Next();
        }
    }
    // Operands name value numbers from here on, which the chains do not know: nothing reads them again until a rebuild
    // resets them, and their tables are given back before the allocator's own, the largest of the compile, are built.
    chains.ReleaseTables();
    TARN_TRY_ALLOC(isOk);
    if (isMerged[0].IsEmpty() && isMerged[1].IsEmpty())
        return ErrorCode::Ok();
    // A write of one lane alone is no per-lane value that a phi could merge; it is left as it is. A flag is written for every
    // lane also as the pixel mask's word. A phi writes nothing itself: the copies into its sources are the writes, and they
    // are separated where they need it. A copy after a phi would stand at the head of a loop's closing block, where a
    // continue has to land on the loop's end.
    const auto writesMerged = [&](const CIRInstruction& instruction, uint32_t index) {
        const bool isFlag = index >= instruction.GetDestinationCount();
        // What the instruction itself tells comes first: most instructions are passed by without a look at their operands.
        if ((!instruction.IsNoMask() && !isFlag) || instruction.Width() <= 1 || IsPhiOpcode(instruction.Opcode()))
            return false;
        const SIROperand& destination = instruction.Destination(index);
        const bool writesEveryLane =
            instruction.IsNoMask() || (isFlag && CAllocationProgram::WritesOtherLanes(instruction, index, 0));
        if (!writesEveryLane || !destination.IsPresent())
            return false;
        for (uint32_t row = 0; row < destination.RegisterCount(); ++row)
        {
            if (isMerged[isFlag].Test(destination.Register() + row))
                return true;
        }
        return false;
    };
    // The copies that a separation adds write under the mask, so none of them is one of the writers; nor does the walk
    // that hands a written value on change what an instruction tells of itself.
    CBitVector ofEveryLane;
    bool isFound = false;
    for (const SWriter& writer : writers)
    {
        const uint32_t block = writer.block;
        CBasicBlock& basicBlock = *m_blocks.Blocks()[block].block;
        const CIRPosition position = writer.position;
        CIRInstruction& instruction = *position;
        for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
        {
            if (instruction.IsRemoved() || !writesMerged(instruction, index))
                continue;
            if (!isFound)
            {
                TARN_TRY(m_blocks.FindBlocksOfEveryLane(ofEveryLane));
                isFound = true;
            }
            if (ofEveryLane.Test(block))
                continue;
            const bool isFlag = index >= instruction.GetDestinationCount();
            SIROperand& destination = instruction.Destination(index);
            const SMoveAttributes attributes{.halfClass = instruction.ChannelGroup(),
                                             .executionWidth = instruction.Width(),
                                             .selector = static_cast<uint8_t>(destination.Selector()),
                                             .kind = isFlag ? MOVE_KIND::EXTRA : MOVE_KIND::EXPLICIT,
                                             .subRegisterFlag = destination.IsPacked()};
            CIRInstructionRef copy;
            TARN_TRY(CreateBlockCopyMove(m_platform, basicBlock.Pool(), destination.Register(), nextName[isFlag],
                                         destination.RegisterCount(), attributes, copy));
            copy->SetOrigin(instruction.Origin());
            const uint32_t merged = destination.Register();
            instruction.SetDestinationRegister(index, nextName[isFlag]);
            nextName[isFlag] += destination.RegisterCount();
            TARN_TRY(basicBlock.InsertInstructionBefore(position.Next(), std::move(copy)));
            // A flag holds one bit a lane, which no reader takes for another lane: its readers stay.
            if (!isFlag)
                TARN_TRY(ReadWrittenValueAfterCopy(block, position.Next(), merged, destination));
            ++m_statistics.separatedMergeWrites;
        }
    }

    // The copies and the names that they gave change the runs.
    if (m_statistics.separatedMergeWrites != 0)
        TARN_TRY(CValueNumbering::MeasureNamedRuns(m_blocks, runs));
    return ErrorCode::Ok();
}

CGeneralRegisterAllocator::WRITTEN_VALUE_WALK CGeneralRegisterAllocator::PassWrittenValueOn(CIRPosition from, CIRPosition end,
                                                                                            uint32_t merged,
                                                                                            const SIROperand& written,
                                                                                            WRITTEN_VALUE_READERS readers)
{
    const uint32_t count = written.RegisterCount();
    const auto isWithin = [&](const SIROperand& operand) {
        return operand.Register() >= merged && operand.Register() + operand.RegisterCount() <= merged + count;
    };
    const auto overlaps = [&](const SIROperand& operand) {
        return operand.Register() < merged + count && merged < operand.Register() + operand.RegisterCount();
    };
    bool isPastCall = false;
    for (CIRPosition position = from; position != end; position = position.Next())
    {
        CIRInstruction& instruction = *position;
        if (instruction.IsRemoved())
            continue;
        const bool isCall = IsAnyOf(instruction.Opcode(), IR_OPCODE::CALL, IR_OPCODE::CALL_ROUTINE);
        // A merge of the merged registers reads them as they stand; so do the returns and keep-alives, whose registers stay
        // where they are found. A merge of other values, as a loop's head holds for its counters, is passed by.
        if (HoldsSourcesInPlace(instruction) && !isCall)
            return WRITTEN_VALUE_WALK::STOPPED;
        if (IsPhiOpcode(instruction.Opcode()))
        {
            bool isMergeOfMerged = false;
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole role) {
                isMergeOfMerged = isMergeOfMerged || (!role.isFlag && overlaps(operand));
            });
            if (isMergeOfMerged)
                return WRITTEN_VALUE_WALK::STOPPED;
            continue;
        }
        // So does a reader of it that keeps what its destination held, that appends a source, or that is a call; one that
        // reads other registers is passed by. A message whose sources feed only its payload reads the written value as any
        // reader does: the merged registers hold it only in the lanes of the copy, and a header is read in every lane.
        if (isCall || (instruction.HasTiedOperands() && !TiesOnlyPayload(instruction)) || instruction.HasImplicitSource())
        {
            bool readsMerged = false;
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole role) {
                readsMerged = readsMerged || (role.isSource && !role.isFlag && overlaps(operand));
            });
            if (readsMerged)
                return WRITTEN_VALUE_WALK::STOPPED;
        }
        const bool isBroadcast = IsBroadcastOpcode(instruction.Opcode()) || instruction.Opcode() == IR_OPCODE::BROADCAST_QUAD;
        bool isRedefined = false;
        CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole role) {
            if (role.isFlag)
                return;
            if (role.isSource && isWithin(operand))
            {
                if (readers == WRITTEN_VALUE_READERS::ALL ||
                    (readers == WRITTEN_VALUE_READERS::ONE_LANE && (operand.IsScalar() || isBroadcast)))
                    operand.SetRegister(written.Register() + (operand.Register() - merged));
            }
            else if (!role.isSource && overlaps(operand))
                isRedefined = true;
        });
        if (isRedefined)
            return WRITTEN_VALUE_WALK::STOPPED;
        // A call may run the write again, for fewer lanes: the written registers then hold its new response in every lane
        // and the merged ones its copy in those lanes alone, and what the other lanes kept there. A reader of its own lane
        // keeps the merged registers; one that takes one lane's data for all finds it only in the written ones.
        if (isCall)
        {
            readers = std::min(readers, WRITTEN_VALUE_READERS::ONE_LANE);
            isPastCall = true;
        }
    }
    return isPastCall ? WRITTEN_VALUE_WALK::PASSED_CALL : WRITTEN_VALUE_WALK::PASSED;
}

namespace
{

/// The blocks around a write that hands its value on after its copy: its own block, and each block's predecessors.
class CWriteBlockFlow
{
public:
    CWriteBlockFlow(const CAllocationProgram& program, uint32_t block) : m_program(program), m_block(block) {}

    [[nodiscard]] ErrorCode FindPredecessors() { return m_program.FindPredecessors(m_predecessorStarts, m_predecessors); }

    std::span<const uint32_t> PredecessorsOf(uint32_t of) const
    {
        return m_predecessors.Span().subspan(m_predecessorStarts[of], m_predecessorStarts[of + 1] - m_predecessorStarts[of]);
    }

    /// The blocks that the write's block reaches without coming back to it; with `isWithinIteration`, also without leaving
    /// its innermost loop or entering that loop or an outer one again.
    [[nodiscard]] ErrorCode FindReached(bool isWithinIteration, CBitVector& reached) const
    {
        const std::span<const CAllocationProgram::SBlock> blocks = m_program.Blocks();
        const uint32_t depth = blocks[m_block].block->Depths().loop;
        CWordArray stack;
        TARN_TRY_ALLOC(reached.Resize(static_cast<uint32_t>(blocks.size())) && stack.Append(m_block));
        while (!stack.IsEmpty())
        {
            for (const uint32_t successor : m_program.Successors(stack.PopBack()))
            {
                const uint32_t successorDepth = blocks[successor].block->Depths().loop;
                if (successor == m_block || reached.Test(successor) ||
                    (isWithinIteration && (successorDepth < depth || (successorDepth <= depth && IsLoopHead(successor)))))
                    continue;
                reached.Assign(successor, true);
                TARN_TRY_ALLOC(stack.Append(successor));
            }
        }
        return ErrorCode::Ok();
    }

    /// Takes away from `reads` (the blocks of `reached`) every block that some way enters from a block other than the
    /// write's that does not read the written value or does not pass it on, until none goes.
    void KeepBlocksReachedThroughPassing(const CBitVector& reached, const CBitVector& passesOn, CBitVector& reads) const
    {
        for (bool isChanged = true; isChanged;)
        {
            isChanged = false;
            for (const uint32_t later : reached)
            {
                if (!reads.Test(later))
                    continue;
                const std::span<const uint32_t> from = PredecessorsOf(later);
                const bool isReached = std::all_of(from.begin(), from.end(), [&](uint32_t predecessor) {
                    return predecessor == m_block || (reads.Test(predecessor) && passesOn.Test(predecessor));
                });
                if (!isReached)
                {
                    reads.Assign(later, false);
                    isChanged = true;
                }
            }
        }
    }

    /// The blocks of `reads` that some way from the write reaches through a call: `callsOn` tells the blocks that pass the
    /// value on past a call, `isWriteBlockPastCall` whether the write's own block does after the copy.
    [[nodiscard]] ErrorCode FindBlocksPastCall(const CBitVector& reads, const CBitVector& callsOn, bool isWriteBlockPastCall,
                                               CBitVector& isPastCall) const
    {
        TARN_TRY_ALLOC(isPastCall.Resize(static_cast<uint32_t>(m_program.Blocks().size())));
        for (bool isChanged = true; isChanged;)
        {
            isChanged = false;
            for (const uint32_t later : reads)
            {
                if (isPastCall.Test(later))
                    continue;
                const std::span<const uint32_t> from = PredecessorsOf(later);
                const bool isReachedThroughCall = std::any_of(from.begin(), from.end(), [&](uint32_t predecessor) {
                    return predecessor == m_block ? isWriteBlockPastCall
                                                  : isPastCall.Test(predecessor) || callsOn.Test(predecessor);
                });
                if (isReachedThroughCall)
                {
                    isPastCall.Assign(later, true);
                    isChanged = true;
                }
            }
        }
        return ErrorCode::Ok();
    }

private:
    bool IsLoopHead(uint32_t head) const
    {
        const std::span<const uint32_t> from = PredecessorsOf(head);
        return std::any_of(from.begin(), from.end(), [&](uint32_t predecessor) { return predecessor >= head; });
    }

    const CAllocationProgram& m_program;
    const uint32_t m_block;
    CWordArray m_predecessorStarts;
    CWordArray m_predecessors;
};

} // namespace

ErrorCode CGeneralRegisterAllocator::ReadWrittenValueAfterCopy(uint32_t block, CIRPosition copy, uint32_t merged,
                                                               const SIROperand& written)
{
    const std::span<const CAllocationProgram::SBlock> blocks = m_blocks.Blocks();
    const WRITTEN_VALUE_WALK inWriteBlock =
        PassWrittenValueOn(copy.Next(), blocks[block].block->Instructions().end(), merged, written, WRITTEN_VALUE_READERS::ALL);
    if (inWriteBlock == WRITTEN_VALUE_WALK::STOPPED)
        return ErrorCode::Ok();

    const auto count = static_cast<uint32_t>(blocks.size());
    CWriteBlockFlow flow(m_blocks, block);
    TARN_TRY(flow.FindPredecessors());
    CBitVector reads;
    TARN_TRY(flow.FindReached(false, reads));
    if (reads.IsEmpty())
        return ErrorCode::Ok();

    // A later block reads the written value where every way into it comes from the write's block or from a later block
    // that reads it and passes it on unchanged: the largest such set, found by taking away blocks until none goes. These
    // are the blocks that the write's block dominates, up to the merge and the next write of the merged registers.
    CBitVector passesOn;
    CBitVector callsOn;
    CBitVector reached;
    TARN_TRY_ALLOC(passesOn.Resize(count) && callsOn.Resize(count) && reached.CopyFrom(reads));
    for (const uint32_t later : reached)
    {
        CBasicBlock& laterBlock = *blocks[later].block;
        const WRITTEN_VALUE_WALK walk = PassWrittenValueOn(laterBlock.Instructions().begin(), laterBlock.Instructions().end(),
                                                           merged, written, WRITTEN_VALUE_READERS::NONE);
        passesOn.Assign(later, walk != WRITTEN_VALUE_WALK::STOPPED);
        callsOn.Assign(later, walk == WRITTEN_VALUE_WALK::PASSED_CALL);
    }
    flow.KeepBlocksReachedThroughPassing(reached, passesOn, reads);
    // Lanes that leave a loop around the write wait at its exit while the others write it again: past there the merged
    // register holds each lane's own last value and the written one the last iteration's. Readers of one lane's data for
    // every lane, one element or a broadcast, still take the written one, which every lane was given; in the merged one
    // that lane may be one that never ran the write.
    CBitVector isWithinIteration;
    TARN_TRY(flow.FindReached(true, isWithinIteration));
    // The blocks that some way from the write reaches through a call: there too only the readers of one lane's data read
    // the written value.
    CBitVector isPastCall;
    TARN_TRY(flow.FindBlocksPastCall(reads, callsOn, inWriteBlock == WRITTEN_VALUE_WALK::PASSED_CALL, isPastCall));
    for (const uint32_t later : reads)
    {
        CBasicBlock& laterBlock = *blocks[later].block;
        WRITTEN_VALUE_READERS readers =
            isWithinIteration.Test(later) ? WRITTEN_VALUE_READERS::ALL : WRITTEN_VALUE_READERS::ONE_LANE;
        if (isPastCall.Test(later))
            readers = std::min(readers, WRITTEN_VALUE_READERS::ONE_LANE);
        PassWrittenValueOn(laterBlock.Instructions().begin(), laterBlock.Instructions().end(), merged, written, readers);
    }
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::SeparateOtherLaneWritesOfHeldValues(bool hasWholeRegisterWrite)
{
    if (!hasWholeRegisterWrite)
        return ErrorCode::Ok();
    CBitVector ofEveryLane;
    CWordArray regions;
    TARN_TRY(m_blocks.FindBlocksOfEveryLane(ofEveryLane, &regions));
    CInterferenceBuilder liveness(m_blocks, m_platform, m_valueCount, &m_program.SetOwner());
    TARN_TRY(liveness.ComputeLiveness());

    // What the lanes left out of a block hold: the values that live out of a block of its stretch (of any block, where
    // the stretch is not known), as the interference of other lanes' writes takes them.
    const uint32_t blockCount = static_cast<uint32_t>(m_blocks.Blocks().size());
    CBitVector held;
    TARN_TRY_ALLOC(held.Resize(m_valueCount));
    uint32_t heldRegion = CAllocationProgram::NOT_FOUND;
    bool isHeldKnown = false;
    const auto findHeld = [&](uint32_t region) {
        if (isHeldKnown && region == heldRegion)
            return;
        held.ClearAll();
        for (uint32_t block = 0; block < blockCount; ++block)
        {
            if (region != CAllocationProgram::NOT_FOUND && regions[block] != region)
                continue;
            for (const uint32_t value : liveness.LiveOut(block))
            {
                if (value < m_valueCount)
                    held.Assign(value, true);
            }
        }
        heldRegion = region;
        isHeldKnown = true;
    };
    const uint32_t valuesBefore = m_valueCount;
    for (uint32_t block = 0; block < blockCount; ++block)
    {
        if (ofEveryLane.Test(block))
            continue;
        CBasicBlock& basicBlock = *m_blocks.Blocks()[block].block;
        for (CIRPosition position = basicBlock.Instructions().begin(); position != basicBlock.Instructions().end();
             position = position.Next())
        {
            CIRInstruction& instruction = *position;
            for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
            {
                if (!WritesWholeRegisters(instruction, index))
                    continue;
                findHeld(regions[block]);
                SIROperand& destination = instruction.Destination(index);
                bool isHeld = false;
                for (uint32_t row = 0; row < destination.RegisterCount(); ++row)
                {
                    const uint32_t value = destination.Register() + row;
                    isHeld = isHeld || (value < valuesBefore && held.Test(value));
                }
                if (!isHeld)
                    continue;
                TARN_TRY(SeparateHeldWrite(block, position, index));
            }
        }
    }
    return ErrorCode::Ok();
}

bool CGeneralRegisterAllocator::WritesWholeRegisters(const CIRInstruction& instruction, uint32_t index) const
{
    // What the instruction itself tells comes first: most instructions are passed by without a look at their operands.
    // A write regardless of the mask makes what every lane reads, often one element for all: a masked copy would leave
    // the left-out lanes' elements behind. A message under the mask answers each lane in its own dword. A predicated one
    // is left alone: a copy under the lane mask alone would write the lanes that its predicate leaves out.
    if (!instruction.IsMessage() || instruction.IsNoMask() || instruction.IsRemoved() || instruction.Width() <= 1 ||
        instruction.IsPredicated())
        return false;
    // A vec4 message that writes some channels still fills its whole response registers: the channels only narrow
    // what it reads.
    const SIROperand& destination = instruction.Destination(index);
    if (!destination.IsPresent() || instruction.IsDedicatedDestination(index) || destination.Register() < m_map.GetBase())
        return false;
    // A message's operands may be tied at its payload and not at its response: only a tie of this destination makes
    // it keep what its register held.
    for (uint32_t row = 0; row < destination.RegisterCount(); ++row)
    {
        if (instruction.FindTiedSource(index, row))
            return false;
    }
    // A response that belongs to no lanes, as a block read's packed constants, is written whole whatever lanes run: a
    // copy under the mask would leave behind the part that a lane left out holds, and a reader of the whole registers
    // would find that part stale. A read at two offsets writes every lane too, but each half is its own lanes' answer.
    const IR_OPCODE opcode = instruction.Opcode();
    return !HasOpcodeTrait(opcode, SIROpcodeRow::WRITES_ALL_LANES) ||
           HasOpcodeTrait(opcode, SIROpcodeRow::TWO_OFFSET_CONSTANT_READ);
}

void CGeneralRegisterAllocator::CWholeRegisterWriteFinder::Visit(const CIRInstruction& instruction)
{
    for (uint32_t index = 0; !m_isFound && index < instruction.GetDestinationCount(); ++index)
        m_isFound = m_allocator.WritesWholeRegisters(instruction, index);
}

ErrorCode CGeneralRegisterAllocator::SeparateHeldWrite(uint32_t block, CIRPosition position, uint32_t index)
{
    CBasicBlock& basicBlock = *m_blocks.Blocks()[block].block;
    CIRInstruction& instruction = *position;
    SIROperand& destination = instruction.Destination(index);
    const SMoveAttributes attributes{.halfClass = instruction.ChannelGroup(),
                                     .executionWidth = instruction.Width(),
                                     .selector = static_cast<uint8_t>(destination.Selector()),
                                     .kind = MOVE_KIND::EXPLICIT,
                                     .subRegisterFlag = destination.IsPacked()};
    const uint32_t fresh = m_valueCount;
    CIRInstructionRef copy;
    TARN_TRY(CreateBlockCopyMove(m_platform, basicBlock.Pool(), destination.Register(), fresh, destination.RegisterCount(),
                                 attributes, copy));
    copy->SetOrigin(instruction.Origin());
    m_valueCount += destination.RegisterCount();
    const uint32_t heldValue = destination.Register();
    instruction.SetDestinationRegister(index, fresh);
    TARN_TRY(basicBlock.InsertInstructionBefore(position.Next(), std::move(copy)));
    // The copy hands on the lanes that run alone, and a reader of other lanes' data, as a broadcast is, would find in the
    // held value what a left-out lane kept there: the readers after it read the response itself.
    TARN_TRY(ReadWrittenValueAfterCopy(block, position.Next(), heldValue, destination));
    ++m_statistics.separatedHeldWrites;
    return ErrorCode::Ok();
}

} // namespace TARN
