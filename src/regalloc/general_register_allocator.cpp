#include "regalloc/general_register_allocator.h"

#include "compiler/shader/shader.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/lanes/lane_group.h"
#include "ir/opcode_groups.h"
#include "regalloc/allocation_emitters.h"
#include "regalloc/definition_renaming.h"
#include "regalloc/interference_builder.h"
#include "regalloc/range_interference_table.h"
#include "regalloc/register_banks.h"
#include "regalloc/rematerialization_analysis.h"
#include "regalloc/simplify_select_colouring.h"
#include "regalloc/spill_code_inserter.h"
#include "regalloc/spill_costs.h"
#include "regalloc/value_numbering.h"

#include <algorithm>

namespace TARN
{

CGeneralRegisterAllocator::CGeneralRegisterAllocator(const PLATFORM_STR& platform, CAnalysisProgram& program, CRegisterMap& map,
                                                     CShader* shader, uint32_t baseBudget, bool hasSubroutines)
    : m_platform(platform), m_program(program), m_map(map), m_shader(shader), m_baseBudget(baseBudget),
      m_hasSubroutines(hasSubroutines)
{
    if (shader)
    {
        const SOptionTable& options = shader->GetOptions();
        m_coalesces = options.IsOn(OPTION::COALESCE_COPIES);
        m_rotates = options.IsOn(OPTION::ROTATE_REGISTER_SEARCH);
        m_preassignsBanks = options.IsOn(OPTION::PREASSIGN_REGISTER_BANKS);
        m_rematerializes = options.IsOn(OPTION::REMATERIALIZE_VALUES);
        m_splits = options.IsOn(OPTION::SPLIT_BEFORE_SPILLING);
        m_coalescingSwitches = SCoalescingSwitches::FromOptions(options);
    }
}

ErrorCode CGeneralRegisterAllocator::Create(const uint32_t* allocationParameters, bool hasSubroutines,
                                            const PLATFORM_STR& platform, CAnalysisProgram& program, CRegisterMap& map,
                                            CShader* shader, CRefPtr<CGeneralRegisterAllocator>& allocator)
{
    allocator =
        MakeRef<CGeneralRegisterAllocator>(platform, program, map, shader, GetBaseBudget(allocationParameters), hasSubroutines);
    return ErrorCode::Allocated(allocator != nullptr);
}

ErrorCode CGeneralRegisterAllocator::AssignBanks(CRangeInterferenceTable& table, uint32_t registerScale)
{
    CArray<CBasicBlock*> blocks;
    CArray<CFunctionBlocks> functions;
    TARN_TRY_ALLOC(blocks.Reserve(static_cast<uint32_t>(m_blocks.Blocks().size())));
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
        TARN_TRY_ALLOC(blocks.Append(block.block));
    for (uint32_t first = 0; first < blocks.Size();)
    {
        uint32_t end = first + 1;
        while (end < blocks.Size() && m_blocks.Blocks()[end].function == m_blocks.Blocks()[first].function)
            ++end;
        TARN_TRY_ALLOC(functions.Append(CFunctionBlocks(blocks.Data() + first, end - first)));
        first = end;
    }
    return AssignRangeBanks(functions.Span(), m_map.GetBase(), table, registerScale);
}

void CGeneralRegisterAllocator::WriteBackAssignment(std::span<const uint32_t> assignment)
{
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
        m_statistics.removedCopies += CCopyCoalescer::WriteBackBlock(*block.block, assignment);
    m_map.RewriteDeclarationsToBoundRegisters();
}

ErrorCode CGeneralRegisterAllocator::FindSplitCandidates(CBitVector& splitCandidates) const
{
    CBitVector isRead;
    TARN_TRY_ALLOC(isRead.Resize(m_valueCount) && splitCandidates.Resize(m_valueCount));
    splitCandidates.ClearAll();
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            if (instruction.IsRemoved())
                continue;
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
                const bool isCandidate = !role.isSource && !role.isFlag && instruction.QueryDestination(role.index);
                for (uint32_t value = operand.Register(); value < end; ++value)
                {
                    if (role.isSource)
                        isRead.Assign(value, true);
                    else if (isCandidate)
                        splitCandidates.Assign(value, true);
                }
            });
        }
    }
    // A value that nothing reads has nothing to gain from new numbers.
    for (const uint32_t value : splitCandidates)
        splitCandidates.Assign(value, isRead.Test(value));
    return ErrorCode::Ok();
}

bool CGeneralRegisterAllocator::HoldsSourcesInPlace(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Opcode(), IR_OPCODE::KEEP_ALIVE, IR_OPCODE::CALL_ROUTINE, IR_OPCODE::CALL, IR_OPCODE::RETURN,
                   IR_OPCODE::RETURN_ROUTINE);
}

void CGeneralRegisterAllocator::MarkHeldSources(CBitVector& unspillable) const
{
    const auto hold = [&](const SIROperand& operand) {
        const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
        for (uint32_t value = operand.Register(); value < end; ++value)
            unspillable.Assign(value, true);
    };
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            if (instruction.IsRemoved())
                continue;
            // The source appended after all the others, the last that the instruction counts, stays in its registers too.
            if (instruction.HasImplicitSource())
            {
                const SIROperand& appended = instruction.Source(instruction.GetCountedSourceCount() - 1);
                if (appended.IsPresent() && !appended.IsImmediate())
                    hold(appended);
            }
            if (!HoldsSourcesInPlace(instruction))
                continue;
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                if (role.isSource)
                    hold(operand);
            });
        }
    }
}

ErrorCode CGeneralRegisterAllocator::RenameSplitDefinitions(const CBitVector& splitCandidates,
                                                            const CInterferenceBuilder& liveness)
{
    TARN_TRY(RenameDedicatedDefinitions(m_blocks, liveness, {.boundCount = m_map.GetBase(), .candidates = &splitCandidates},
                                        m_valueCount, m_statistics.splitDefinitions));
    TARN_TRY_ALLOC(m_temporaries.Resize(m_valueCount));
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::SeparateOtherLaneWritesOfMerges(uint32_t firstFreeName, CValueNumbering::SNamedRuns& runs)
{
    // Flags are named apart from registers: each file has its own merged names and its own next free name.
    CBitVector isMerged[2];
    uint32_t nextName[2] = {firstFreeName, 0};
    runs = {};
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
    {
        for (CIRInstruction& instruction : block.block->Instructions())
        {
            bool isOk = runs.NotePhi(instruction);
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
            TARN_TRY_ALLOC(isOk);
        }
    }
    if (isMerged[0].IsEmpty() && isMerged[1].IsEmpty())
        return ErrorCode::Ok();
    // A write of one lane alone is no per-lane value that a phi could merge; it is left as it is. A flag is written for every
    // lane also as the pixel mask's word.
    const auto writesMerged = [&](const CIRInstruction& instruction, uint32_t index) {
        const bool isFlag = index >= instruction.GetDestinationCount();
        // What the instruction itself tells comes first: most instructions are passed by without a look at their operands.
        if ((!instruction.IsNoMask() && !isFlag) || instruction.Width() <= 1)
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
    CBitVector ofEveryLane;
    bool isFound = false;
    for (uint32_t block = 0; block < m_blocks.Blocks().size(); ++block)
    {
        CBasicBlock& basicBlock = *m_blocks.Blocks()[block].block;
        for (CIRPosition position = basicBlock.Instructions().begin(); position != basicBlock.Instructions().end();
             position = position.Next())
        {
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
                destination.SetRegister(nextName[isFlag]);
                nextName[isFlag] += destination.RegisterCount();
                TARN_TRY(basicBlock.InsertInstructionBefore(position.Next(), std::move(copy)));
                // A flag holds one bit a lane, which no reader takes for another lane: its readers stay.
                if (!isFlag)
                    TARN_TRY(ReadWrittenValueAfterCopy(block, position.Next(), merged, destination));
                ++m_statistics.separatedMergeWrites;
            }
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
        // reads other registers is passed by.
        if (isCall || instruction.HasTiedOperands() || instruction.HasImplicitSource())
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

ErrorCode CGeneralRegisterAllocator::ReadWrittenValueAfterCopy(uint32_t block, CIRPosition copy, uint32_t merged,
                                                               const SIROperand& written)
{
    const std::span<const CAllocationProgram::SBlock> blocks = m_blocks.Blocks();
    const WRITTEN_VALUE_WALK inWriteBlock =
        PassWrittenValueOn(copy.Next(), blocks[block].block->Instructions().end(), merged, written, WRITTEN_VALUE_READERS::ALL);
    if (inWriteBlock == WRITTEN_VALUE_WALK::STOPPED)
        return ErrorCode::Ok();

    const auto count = static_cast<uint32_t>(blocks.size());
    CWordArray predecessorStarts;
    CWordArray predecessors;
    TARN_TRY(m_blocks.FindPredecessors(predecessorStarts, predecessors));
    const auto predecessorsOf = [&](uint32_t of) {
        return predecessors.Span().subspan(predecessorStarts[of], predecessorStarts[of + 1] - predecessorStarts[of]);
    };
    // The blocks that the write's block reaches without coming back to it; with `isWithinIteration`, also without leaving
    // its innermost loop or entering that loop or an outer one again.
    const uint32_t depth = blocks[block].block->Depths().loop;
    const auto isLoopHead = [&](uint32_t head) {
        const std::span<const uint32_t> from = predecessorsOf(head);
        return std::any_of(from.begin(), from.end(), [&](uint32_t predecessor) { return predecessor >= head; });
    };
    const auto findReached = [&](bool isWithinIteration, CBitVector& reached) {
        CWordArray stack;
        TARN_TRY_ALLOC(reached.Resize(count) && stack.Append(block));
        while (!stack.IsEmpty())
        {
            for (const uint32_t successor : m_blocks.Successors(stack.PopBack()))
            {
                const uint32_t successorDepth = blocks[successor].block->Depths().loop;
                if (successor == block || reached.Test(successor) ||
                    (isWithinIteration && (successorDepth < depth || (successorDepth <= depth && isLoopHead(successor)))))
                    continue;
                reached.Assign(successor, true);
                TARN_TRY_ALLOC(stack.Append(successor));
            }
        }
        return ErrorCode::Ok();
    };
    CBitVector reads;
    TARN_TRY(findReached(false, reads));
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
    for (bool isChanged = true; isChanged;)
    {
        isChanged = false;
        for (const uint32_t later : reached)
        {
            if (!reads.Test(later))
                continue;
            const std::span<const uint32_t> from = predecessorsOf(later);
            const bool isReached = std::all_of(from.begin(), from.end(), [&](uint32_t predecessor) {
                return predecessor == block || (reads.Test(predecessor) && passesOn.Test(predecessor));
            });
            if (!isReached)
            {
                reads.Assign(later, false);
                isChanged = true;
            }
        }
    }
    // Lanes that leave a loop around the write wait at its exit while the others write it again: past there the merged
    // register holds each lane's own last value and the written one the last iteration's. Readers of one lane's data for
    // every lane, one element or a broadcast, still take the written one, which every lane was given; in the merged one
    // that lane may be one that never ran the write.
    CBitVector isWithinIteration;
    TARN_TRY(findReached(true, isWithinIteration));
    // The blocks that some way from the write reaches through a call: there too only the readers of one lane's data read
    // the written value.
    CBitVector isPastCall;
    TARN_TRY_ALLOC(isPastCall.Resize(count));
    for (bool isChanged = true; isChanged;)
    {
        isChanged = false;
        for (const uint32_t later : reads)
        {
            if (isPastCall.Test(later))
                continue;
            const std::span<const uint32_t> from = predecessorsOf(later);
            const bool isReachedThroughCall = std::any_of(from.begin(), from.end(), [&](uint32_t predecessor) {
                return predecessor == block ? inWriteBlock == WRITTEN_VALUE_WALK::PASSED_CALL
                                            : isPastCall.Test(predecessor) || callsOn.Test(predecessor);
            });
            if (isReachedThroughCall)
            {
                isPastCall.Assign(later, true);
                isChanged = true;
            }
        }
    }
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

ErrorCode CGeneralRegisterAllocator::SeparateOtherLaneWritesOfHeldValues()
{
    const uint32_t base = m_map.GetBase();
    const auto writesWholeRegisters = [&](const CIRInstruction& instruction, uint32_t index) {
        // What the instruction itself tells comes first: most instructions are passed by without a look at their operands.
        if (!instruction.IsMessage() || instruction.IsNoMask() || instruction.IsRemoved() || instruction.Width() <= 1 ||
            instruction.IsPredicated())
            return false;
        const SIROperand& destination = instruction.Destination(index);
        // A vec4 message that writes some channels still fills its whole response registers: the channels only narrow
        // what it reads. A predicated one is left alone: a copy under the lane mask alone would write the lanes that its
        // predicate leaves out.
        if (instruction.IsRemoved() || !destination.IsPresent() || instruction.Width() <= 1 || instruction.IsPredicated() ||
            instruction.IsDedicatedDestination(index) || destination.Register() < base)
            return false;
        // A message's operands may be tied at its payload and not at its response: only a tie of this destination makes
        // it keep what its register held.
        for (uint32_t row = 0; row < destination.RegisterCount(); ++row)
        {
            if (instruction.FindTiedSource(index, row))
                return false;
        }
        // A write regardless of the mask makes what every lane reads, often one element for all: a masked copy would
        // leave the left-out lanes' elements behind. A message under the mask answers each lane in its own dword.
        return instruction.IsMessage() && !instruction.IsNoMask();
    };
    bool hasCandidate = false;
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            for (uint32_t index = 0; !hasCandidate && index < instruction.GetDestinationCount(); ++index)
                hasCandidate = writesWholeRegisters(instruction, index);
        }
    }
    if (!hasCandidate)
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
                if (!writesWholeRegisters(instruction, index))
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
                const SMoveAttributes attributes{.halfClass = instruction.ChannelGroup(),
                                                 .executionWidth = instruction.Width(),
                                                 .selector = static_cast<uint8_t>(destination.Selector()),
                                                 .kind = MOVE_KIND::EXPLICIT,
                                                 .subRegisterFlag = destination.IsPacked()};
                const uint32_t fresh = m_valueCount;
                CIRInstructionRef copy;
                TARN_TRY(CreateBlockCopyMove(m_platform, basicBlock.Pool(), destination.Register(), fresh,
                                             destination.RegisterCount(), attributes, copy));
                copy->SetOrigin(instruction.Origin());
                m_valueCount += destination.RegisterCount();
                const uint32_t heldValue = destination.Register();
                destination.SetRegister(fresh);
                TARN_TRY(basicBlock.InsertInstructionBefore(position.Next(), std::move(copy)));
                // The copy hands on the lanes that run alone, and a reader of other lanes' data, as a broadcast is, would
                // find in the held value what a left-out lane kept there: the readers after it read the response itself.
                TARN_TRY(ReadWrittenValueAfterCopy(block, position.Next(), heldValue, destination));
                ++m_statistics.separatedHeldWrites;
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::RunRound(const SAllocationRequest& request, uint32_t round, SAllocationOutcome& outcome,
                                              bool& isDone)
{
    isDone = false;
    const uint32_t base = m_map.GetBase();
    CRefPtr<CRangeInterferenceTable> table;
    TARN_TRY(CRangeInterferenceTable::Create(m_platform, m_valueCount, table));
    // Every generation here wants a run of an even number of registers to start on an even one.
    TARN_TRY(CValueNumbering::BuildRanges(m_blocks, true, request.isWide, *table));

    CBitVector isFlagValue;
    CBitVector unspillable;
    TARN_TRY_ALLOC(isFlagValue.Resize(m_valueCount) && unspillable.Resize(m_valueCount));
    for (uint32_t value = 0; value < m_valueCount; ++value)
    {
        const CRegisterRangeEntry* range = table->RangeOfValue(value);
        const bool isFlag = range && range->tag == RANGE_TAG::EXTRA;
        isFlagValue.Assign(value, isFlag);
        unspillable.Assign(value, value < base || m_temporaries.Test(value));
    }

    CInterferenceBuilder builder(m_blocks, m_platform, m_valueCount, &m_program.SetOwner(), request.isWide);
    builder.SetEntryQuarters(m_entryQuarters.Span());
    TARN_TRY(builder.ComputeLiveness());
    TARN_TRY(builder.BuildGraph(*table, isFlagValue));

    if (round == 0 && m_coalesces)
    {
        CCopyCoalescer coalescer(*table, base, m_coalescingSwitches, request.keepsTypeHistory);
        TARN_TRY(coalescer.CoalesceProgram(m_blocks));
        m_statistics.coalescedCopies = coalescer.GetJoinCount();
    }
    // Copies that were joined, and top ranges that the ranges joined, name one value from here on.
    bool isRenamed = false;
    TARN_TRY(CValueNumbering::RenameToRoots(m_blocks, *table, isRenamed));
    // The call stack is written by the calls and returns that read it, where no spill code could store it again, and the
    // return records that it points at live in its registers.
    MarkHeldSources(unspillable);
    // Each round that spills gives up at least one range that may be spilled for fills and stores that may not, and it
    // spills only the ranges that the colouring could not place: where the values live at one point fit the budget and
    // what else interferes keeps the program from fitting, that may be one or two a round. So an allocation may take a
    // round for each range that it could spill, and a few more for the split, the recomputation and the flags' copies.
    if (round == 0)
    {
        m_roundLimit = MAX_ROUNDS;
        for (uint32_t id = 0; id < table->GetRangeCount(); ++id)
        {
            const CRegisterRangeEntry* range = table->GetRange(id);
            m_roundLimit += range && !unspillable.Test(range->first);
        }
    }

    // Values that can be computed again cost nothing to spill; an analysis that finds none of the main class is dropped.
    CRematerializationAnalysis analysis;
    const CRematerializationAnalysis* rematerialization = nullptr;
    if (m_rematerializes && !m_rematerializedOnce)
    {
        TARN_TRY(analysis.Run(m_blocks, m_valueCount, isFlagValue));
        if (!analysis.FoundNone())
            rematerialization = &analysis;
    }
    // Only a colouring in split mode asks which values may take new numbers; outside it the walk is spared.
    CBitVector splitCandidates;
    if (m_isSplitMode)
        TARN_TRY(FindSplitCandidates(splitCandidates));
    else
    {
        TARN_TRY_ALLOC(splitCandidates.Resize(m_valueCount));
        splitCandidates.ClearAll();
    }
    // The costs are those of the program that the colouring sees, its joined copies gone. What must stay in registers
    // whatever it costs is kept apart from the values that are only not worth spilling.
    CBitVector mustStay;
    TARN_TRY_ALLOC(mustStay.CopyFrom(unspillable));
    CSpillCosts costs(m_blocks, m_valueCount, isFlagValue, request.isOpenCL);
    TARN_TRY(costs.Compute(builder, *table));
    costs.AddRangeWeights(*table, rematerialization, unspillable, splitCandidates);
    const uint32_t maxPressure = costs.MaxPressure();
    if (round == 0)
        outcome.demand = std::max(base, maxPressure);

    const uint32_t registerScale = m_baseBudget != 0 && request.budget > m_baseBudget ? 2 : 1;
    bool usesBanks = m_preassignsBanks && !IsAnyOf(request.stage, SHADER_TYPE::GEOMETRY, SHADER_TYPE::HULL);
    if (usesBanks)
        TARN_TRY(AssignBanks(*table, registerScale));

    CWordArray assignment;
    CBitVector spilled;
    TARN_TRY_ALLOC(assignment.Resize(m_valueCount) && spilled.Resize(m_valueCount));
    SColouringSettings settings{.budget = request.budget,
                                .secondLimit = request.secondLimit,
                                .boundCount = base,
                                .isFinalAttempt = request.isFinalAttempt,
                                .rotates = m_rotates,
                                .usesBanks = usesBanks,
                                .registerScale = registerScale,
                                .splitMode = m_isSplitMode,
                                .rematerialization = rematerialization,
                                .isFlagValue = &isFlagValue};
    // Until a colouring succeeds, the result says that the whole budget is taken.
    outcome.registersUsed = request.budget;
    SColouringOutcome colouring;
    const auto colour = [&]() -> ErrorCode {
        colouring = {};
        colouring.allRematerializable = rematerialization && analysis.IsUsable();
        spilled.ClearAll();
        TARN_TRY(CSimplifySelectColouring(*table, settings)
                     .AssignRegisters(unspillable, assignment, spilled, splitCandidates, colouring));
        // The next attempt on this program, and the spill code, go by what this one spilled.
        analysis.SetUsable(colouring.allRematerializable);
        return ErrorCode::Ok();
    };
    TARN_TRY(colour());
    // Bank preference can leave a program short of registers that it would fit without.
    if (colouring.mainClassFailed && usesBanks && maxPressure < request.budget)
    {
        settings.usesBanks = false;
        TARN_TRY(colour());
    }
    // Where what must stay in registers finds no room among values that are only not worth spilling, those go to memory
    // after all: the colouring is tried again with them spillable.
    const auto spillsWhatMustStay = [&]() {
        for (const uint32_t value : spilled)
        {
            if (mustStay.Test(value))
                return true;
        }
        return false;
    };
    if (spillsWhatMustStay())
    {
        TARN_TRY_ALLOC(unspillable.CopyFrom(mustStay));
        TARN_TRY(colour());
    }
    outcome.secondLimitUsed = request.secondLimit;
    if (colouring.mainClassFailed)
        outcome.doesNotFit = true;

    if (colouring.splitRequested)
    {
        // The last attempt gives the payload and scratch destinations that are read new numbers before it spills anything.
        TARN_TRY(RenameSplitDefinitions(splitCandidates, builder));
        m_isSplitMode = false;
        ++m_statistics.splitRounds;
        return ErrorCode::Ok();
    }
    if (!colouring.mainClassFailed && !colouring.secondClassFailed)
    {
        WriteBackAssignment(assignment.Span());
        if (m_statistics.fills > 0)
            TARN_TRY(CSpillCodeInserter::ReuseFilledRegisters(m_blocks, m_platform, request.budget, m_statistics.reusedFills));
        outcome.registersUsed = std::max({request.budget, base, colouring.usedEnd});
        // What did not fit fitted once its constants were computed where they are read.
        if (!request.isFinalAttempt && m_rematerializedOnce)
            outcome.doesNotFit = false;
        isDone = true;
        return ErrorCode::Ok();
    }
    // Another compile would get no more flag registers, so flags that do not fit are copied out on every attempt; only a
    // main class that does not fit is left to the stage driver when it may compile again, unless all it spilled can be
    // computed again, which an attempt may do once.
    const bool isRematerializing = rematerialization && analysis.IsUsable() && !m_rematerializedOnce;
    if (outcome.doesNotFit && !request.isFinalAttempt && !isRematerializing)
    {
        isDone = true;
        return ErrorCode::Ok();
    }

    // Payload registers cannot go to memory, and spilling the values of spill code again would only make more of them: an
    // instruction that needs more registers at once than the budget has cannot be allocated.
    for (const uint32_t value : spilled)
        TARN_REQUIRE(!mustStay.Test(value));
    bool goesToMemory = false;
    for (uint32_t id = 0; id < table->GetRangeCount(); ++id)
    {
        const CRegisterRangeEntry* range = table->GetRange(id);
        if (!range || !spilled.Test(range->first))
            continue;
        ++m_statistics.spilledRanges;
        const bool isRecomputed = CSpillCodeInserter::IsRecomputed(rematerialization, *range);
        m_statistics.rematerializedRanges += isRecomputed;
        goesToMemory |= range->tag != RANGE_TAG::EXTRA && !isRecomputed;
    }
    // Flags travel through general registers and constants are computed again; only values that go to memory need the
    // header of a scratch message.
    const uint32_t header = m_map.GetFirstPayloadRegisterOrAlias();
    TARN_REQUIRE(!goesToMemory || header < base);
    CSpillCodeInserter inserter(m_blocks, m_map, m_platform, header);
    TARN_TRY(inserter.InsertSpillCode(*table, spilled, m_valueCount, m_temporaries, rematerialization));
    if (isRematerializing && colouring.mainClassFailed)
        m_rematerializedOnce = true;
    m_isSplitMode = false;
    m_statistics.fills += inserter.GetFillCount();
    m_statistics.stores += inserter.GetStoreCount();
    m_statistics.flagCopies += inserter.GetFlagCopyCount();
    m_statistics.recomputations += inserter.GetRecomputationCount();
    m_statistics.removedDefinitions += inserter.GetRemovedDefinitionCount();
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::FindEntryQuarters(std::span<const SPinnedValue> pinned)
{
    TARN_TRY_ALLOC(m_entryQuarters.Assign(m_map.GetBase(), CAllocationProgram::NOT_FOUND));
    // A declaration names no width of lanes; only one that says that some of its registers hold lanes other than the
    // first eight, as the coordinates of the second half of 16 lanes do, says where each of its registers puts its lanes.
    const auto quarterOf = [](const CIRInstruction& declaration, uint32_t part) {
        const auto lanes = static_cast<uint32_t>(declaration.GetExecutionGroupCode(0, part));
        const auto first = static_cast<uint32_t>(QuarterLanes(0));
        return lanes >= first && lanes < static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_QUARTER) ? lanes - first
                                                                                                 : CAllocationProgram::NOT_FOUND;
    };
    for (const SPinnedValue& value : pinned)
    {
        if (!value.declaration)
            continue;
        const uint32_t count = value.declaration->Destination(0).RegisterCount();
        bool isOfOtherLanes = false;
        for (uint32_t part = 0; part < count; ++part)
        {
            const uint32_t quarter = quarterOf(*value.declaration, part);
            isOfOtherLanes |= quarter != CAllocationProgram::NOT_FOUND && quarter != 0;
        }
        for (uint32_t part = 0; isOfOtherLanes && part < count && value.number + part < m_entryQuarters.Size(); ++part)
            m_entryQuarters[value.number + part] = quarterOf(*value.declaration, part);
    }
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::Allocate(const SAllocationRequest& request, CDefUseChains& chains,
                                              SAllocationOutcome& outcome)
{
    outcome = {};
    m_statistics = {};
    TARN_TRY(m_map.LayOutPayloadForAllocation());
    TARN_TRY(m_blocks.Collect(m_program));
    CArray<SPinnedValue> pinned;
    TARN_TRY(m_map.CollectPinnedValues(pinned));
    // Operands name value numbers from here on, which the chains do not know.
    chains.SetTracking(false);
    uint32_t firstFreeName = m_map.GetBase();
    for (const SPinnedValue& value : pinned)
        firstFreeName = std::max(firstFreeName, value.name + 1);
    CValueNumbering::SNamedRuns runs;
    TARN_TRY(SeparateOtherLaneWritesOfMerges(firstFreeName, runs));
    TARN_TRY(CValueNumbering::NumberValues(m_blocks, m_map.GetBase(), m_valueCount, pinned.Span(), runs));
    TARN_TRY(FindEntryQuarters(pinned.Span()));
    TARN_TRY(SeparateOtherLaneWritesOfHeldValues());
    m_temporaries.FreeStorage();
    TARN_TRY_ALLOC(m_temporaries.Resize(m_valueCount));
    m_isSplitMode = request.isFinalAttempt && m_splits;
    m_rematerializedOnce = false;
    for (uint32_t round = 0;; ++round)
    {
        TARN_REQUIRE(round < m_roundLimit);
        m_statistics.rounds = round + 1;
        bool isDone = false;
        TARN_TRY(RunRound(request, round, outcome, isDone));
        if (isDone)
            return ErrorCode::Ok();
    }
}

} // namespace TARN
