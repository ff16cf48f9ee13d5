#include "regalloc/allocation_program.h"

#include "ir/flow_queries.h"
#include "ir/kind.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/vec4_alu/vec4_opcodes.h"
#include "ir/lanes/lane_group.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// The channels of a register that a write mask names.
constexpr uint32_t g_cChannelCount = 4;

/// The immediate dominator of each block that `order`, a postorder from `entry`, reaches, with `rank` the blocks' places in
/// reverse postorder: the predecessors' ones intersected in reverse postorder until nothing changes.
ErrorCode FindImmediateDominators(uint32_t entry, uint32_t count, const CWordArray& order, const CWordArray& rank,
                                  const CWordArray& predecessorStarts, const CWordArray& predecessors, CWordArray& dominator)
{
    TARN_TRY_ALLOC(dominator.Assign(count, CAllocationProgram::NOT_FOUND));
    dominator[entry] = entry;
    const auto intersect = [&](uint32_t a, uint32_t b) {
        while (a != b)
        {
            while (rank[a] > rank[b])
                a = dominator[a];
            while (rank[b] > rank[a])
                b = dominator[b];
        }
        return a;
    };
    for (bool changed = true; changed;)
    {
        changed = false;
        for (uint32_t place = order.Size(); place-- > 0;)
        {
            const uint32_t block = order[place];
            if (block == entry)
                continue;
            uint32_t chosen = CAllocationProgram::NOT_FOUND;
            for (uint32_t at = predecessorStarts[block]; at < predecessorStarts[block + 1]; ++at)
            {
                const uint32_t predecessor = predecessors[at];
                if (dominator[predecessor] == CAllocationProgram::NOT_FOUND)
                    continue;
                chosen = chosen == CAllocationProgram::NOT_FOUND ? predecessor : intersect(predecessor, chosen);
            }
            if (chosen != dominator[block])
            {
                dominator[block] = chosen;
                changed = true;
            }
        }
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CAllocationProgram::Collect(CAnalysisProgram& program)
{
    m_program = &program;
    m_blocks.Clear();
    m_entries.Clear();
    m_exits.Clear();
    m_successors.Clear();
    m_successorStarts.Clear();
    m_functionCount = program.FunctionRecords().Size();
    TARN_TRY_ALLOC(m_entries.Assign(m_functionCount, NOT_FOUND));
    TARN_TRY_ALLOC(m_exits.Assign(m_functionCount, NOT_FOUND));
    for (uint32_t function = 0; function < m_functionCount; ++function)
    {
        const CFunctionRecord* record = program.FunctionRecords()[function].Get();
        const CFlowGraph* graph = record ? record->GetFlowGraph() : nullptr;
        if (!graph)
            continue;
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            if (!block)
                continue;
            const bool isEntry = block.Get() == graph->GetEntry();
            const bool isExit = block.Get() == graph->GetExit();
            if (isEntry)
                m_entries[function] = m_blocks.Size();
            if (isExit)
                m_exits[function] = m_blocks.Size();
            TARN_TRY_ALLOC(m_blocks.Append({block.Get(), function, isEntry, isExit}));
        }
    }
    // Successors within the same graph, found by id where ids are indices, by a search where they are not.
    uint32_t functionStart = 0;
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        if (index == 0 || m_blocks[index].function != m_blocks[index - 1].function)
            functionStart = index;
        const CFlowGraph* graph = program.FunctionRecords()[m_blocks[index].function]->GetFlowGraph();
        TARN_TRY_ALLOC(m_successorStarts.Append(m_successors.Size()));
        for (const CBasicBlock* successor : m_blocks[index].block->Links().successors)
        {
            uint32_t local = successor->Id();
            if (graph->GetBlock(local) != successor)
                local = graph->IndexOf(*successor);
            uint32_t found = functionStart + local;
            if (local == CFlowGraph::NOT_FOUND || found >= m_blocks.Size() || m_blocks[found].block != successor)
                found = IndexOf(successor);
            if (found != NOT_FOUND)
                TARN_TRY_ALLOC(m_successors.Append(found));
        }
    }
    TARN_TRY_ALLOC(m_successorStarts.Append(m_successors.Size()));
    return ErrorCode::Ok();
}

uint32_t CAllocationProgram::IndexOf(const CBasicBlock* block) const
{
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        if (m_blocks[index].block == block)
            return index;
    }
    return NOT_FOUND;
}

uint32_t CAllocationProgram::FindCallee(const CIRInstruction& instruction) const
{
    if (instruction.Opcode() != IR_OPCODE::CALL)
        return NOT_FOUND;
    const CFunctionRecord* callee = m_program->FindSubroutineById(GetCalleeId(instruction));
    for (uint32_t function = 0; function < m_functionCount; ++function)
    {
        if (callee && m_program->FunctionRecords()[function].Get() == callee)
            return function;
    }
    return NOT_FOUND;
}

ErrorCode CAllocationProgram::SaveOperandRegisters(CWordArray& registers) const
{
    registers.Clear();
    bool isOk = true;
    for (const SBlock& block : m_blocks)
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole) {
                isOk = isOk && registers.Append(operand.Register());
            });
        }
    }
    return ErrorCode::Allocated(isOk);
}

void CAllocationProgram::RestoreOperandRegisters(const CWordArray& registers) const
{
    uint32_t next = 0;
    for (const SBlock& block : m_blocks)
    {
        for (CIRInstruction& instruction : block.block->Instructions())
        {
            ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole) {
                if (next < registers.Size())
                    operand.SetRegister(registers[next++]);
            });
        }
    }
}

uint32_t CAllocationProgram::FlagChannelGroup(const CIRInstruction& instruction, SOperandRole role)
{
    constexpr uint32_t g_cInstanceLanes = 16;
    if (!role.isSource || instruction.Opcode() != IR_OPCODE::COMBINE_FLAGS)
        return instruction.ChannelGroup();
    return instruction.GetNativeChannelGroup(g_cInstanceLanes, role.index - instruction.GetCountedSourceCount());
}

bool CAllocationProgram::KeepsDestinationValue(const CIRInstruction& instruction)
{
    return instruction.IsPredicated() || instruction.HasPartialDestinationWrite();
}

bool CAllocationProgram::ReadsOwnOldValue(const CIRInstruction& instruction, uint32_t destination)
{
    if (!KeepsDestinationValue(instruction))
        return false;
    const SIROperand& written = instruction.Destination(destination);
    for (uint32_t offset = 0; offset < std::max(written.RegisterCount(), 1u); ++offset)
    {
        const SOperandTie tie = instruction.ClassifyOperandAccess(destination, offset);
        if (tie.code != OPERAND_TIE::COPIED_CHANGED)
            return true;
        const SIROperand& kept = instruction.Source(tie.source);
        if (!kept.IsPresent() || kept.IsImmediate() || kept.Register() + tie.offset == written.Register() + offset)
            return true;
    }
    return false;
}

uint32_t CAllocationProgram::SourceChannelsRead(const CIRInstruction& instruction, uint32_t source)
{
    // Only 32-bit vec4 arithmetic reads each channel of a source for the channel that it writes; anything else may read
    // every channel of its registers.
    const bool readsPerChannel =
        instruction.Kind() == IR_KIND::VEC4_ALU && !instruction.IsSixtyFourBit() && !IsVec4WideningOpcode(instruction.Opcode());
    if (!readsPerChannel)
        return g_cAllChannels;
    const uint32_t counted = instruction.GetCountedSourceCount();
    return source < counted ? instruction.ComputeSourceChannelMask(source)
                            : instruction.GetExtraOperandChannelsRead(source - counted);
}

namespace
{

/// What one instruction does to the channels that partial writes keep, as a walk back over its block meets it.
enum class KEPT_CHANNEL_STEP : uint8_t
{
    /// The instruction writes the channel whatever it held: the channel holds nothing read above it.
    ENDS,
    /// The instruction reads the channel.
    READS,
    /// A call, which may read every channel.
    READS_ALL,
    /// A partial write whose kept channels are judged here, on what lives after it; `what` is its place in the list of
    /// such writes.
    JUDGES,
};

struct SKeptChannelStep
{
    KEPT_CHANNEL_STEP kind;
    /// The channel's bit (see FindUnreadKeeps), or the write's place.
    uint32_t what;
};

} // namespace

bool CAllocationProgram::IsCall(const CIRInstruction& instruction) const
{
    return instruction.Opcode() == IR_OPCODE::CALL || instruction.IsSubroutineCall() || FindCallee(instruction) != NOT_FOUND;
}

bool CAllocationProgram::MayKeepNothingRead(const CIRInstruction& instruction)
{
    if (!KeepsDestinationValue(instruction) || instruction.IsPredicated())
        return false;
    bool keepsOwn = false;
    for (uint32_t destination = 0; destination < instruction.GetDestinationSlotCount(); ++destination)
    {
        if (!instruction.Destination(destination).IsPresent() || !ReadsOwnOldValue(instruction, destination))
            continue;
        if (destination >= instruction.GetDestinationCount())
            return false;
        keepsOwn = true;
    }
    return keepsOwn;
}

ErrorCode CAllocationProgram::FindUnreadKeeps()
{
    // The writes that could take the mark, and the registers that they write: only the channels of those registers matter,
    // so only theirs are followed, four bits a register, x of the register with track number t at bit 4t.
    CArray<CIRInstruction*> writes;
    uint32_t registerEnd = 0;
    for (const SBlock& block : m_blocks)
    {
        for (CIRInstruction& instruction : block.block->Instructions())
        {
            instruction.SetKeepsNothingRead(false);
            if (instruction.IsRemoved() || !MayKeepNothingRead(instruction))
                continue;
            TARN_TRY_ALLOC(writes.Append(&instruction));
            for (uint32_t destination = 0; destination < instruction.GetDestinationCount(); ++destination)
            {
                const SIROperand& written = instruction.Destination(destination);
                if (written.IsPresent())
                    registerEnd = std::max(registerEnd, written.Register() + written.RegisterCount());
            }
        }
    }
    if (writes.Size() == 0)
        return ErrorCode::Ok();
    CWordArray trackOf;
    TARN_TRY_ALLOC(trackOf.Assign(registerEnd, NOT_FOUND));
    uint32_t tracked = 0;
    for (const CIRInstruction* write : writes)
    {
        for (uint32_t destination = 0; destination < write->GetDestinationCount(); ++destination)
        {
            ForEachOperandValue(write->Destination(destination), [&](uint32_t value) {
                if (trackOf[value] == NOT_FOUND)
                    trackOf[value] = tracked++;
            });
        }
    }
    const uint32_t size = tracked * g_cChannelCount;
    // Calls `visit(bit)` for each channel of `channels` in each followed register of `operand`.
    const auto forEachChannel = [&](const SIROperand& operand, uint32_t channels, auto visit) {
        ForEachOperandValue(operand, [&](uint32_t value) {
            const uint32_t track = value < trackOf.Size() ? trackOf[value] : NOT_FOUND;
            for (uint32_t channel = 0; track != NOT_FOUND && channel < g_cChannelCount; ++channel)
            {
                if ((channels >> channel & 1) != 0)
                    visit(track * g_cChannelCount + channel);
            }
        });
    };

    // What each block does to the followed channels, once, from its last instruction to its first (block b's steps run from
    // stepStarts[b + 1] to stepStarts[b]): its writes of whole channels end them, its reads make them live, and a call may
    // read anything. A predicated write ends nothing, as the lanes that it leaves keep their channels; a flag destination
    // holds no channels.
    const uint32_t blocks = m_blocks.Size();
    CArray<SKeptChannelStep> steps;
    CWordArray stepStarts;
    TARN_TRY_ALLOC(stepStarts.Resize(blocks + 1));
    uint32_t nextWrite = writes.Size();
    for (uint32_t block = blocks; block-- > 0;)
    {
        stepStarts[block + 1] = steps.Size();
        const CIRInstructionList& instructions = m_blocks[block].block->Instructions();
        bool isOk = true;
        const auto add = [&](KEPT_CHANNEL_STEP kind, uint32_t what) { isOk = steps.Append({kind, what}) && isOk; };
        for (CIRPosition position = instructions.end(); position != instructions.begin();)
        {
            --position;
            const CIRInstruction& instruction = *position;
            if (instruction.IsRemoved())
                continue;
            if (nextWrite > 0 && writes[nextWrite - 1] == &instruction)
                add(KEPT_CHANNEL_STEP::JUDGES, --nextWrite);
            if (!instruction.IsPredicated())
            {
                for (uint32_t destination = 0; destination < instruction.GetDestinationCount(); ++destination)
                {
                    const SIROperand& written = instruction.Destination(destination);
                    const uint32_t mask = instruction.IsDedicatedDestination(destination) ? g_cAllChannels : written.WriteMask();
                    forEachChannel(written, mask, [&](uint32_t bit) { add(KEPT_CHANNEL_STEP::ENDS, bit); });
                }
            }
            for (uint32_t source = 0; source < instruction.GetSourceSlotCount(); ++source)
            {
                forEachChannel(instruction.Source(source), SourceChannelsRead(instruction, source),
                               [&](uint32_t bit) { add(KEPT_CHANNEL_STEP::READS, bit); });
            }
            if (IsCall(instruction))
                add(KEPT_CHANNEL_STEP::READS_ALL, 0);
        }
        TARN_TRY_ALLOC(isOk);
    }
    stepStarts[0] = steps.Size();
    // A block's steps, from its last instruction to its first.
    const auto stepsOf = [&](uint32_t block) {
        return steps.Span().subspan(stepStarts[block + 1], stepStarts[block] - stepStarts[block + 1]);
    };

    // The channels live where each block begins, until nothing changes; what a routine leaves is live for its callers. A
    // block depends only on its successors, so one whose successors' sets have not changed since it was last met is passed
    // over.
    CSparseBitSet* owner = &m_program->SetOwner();
    CArray<COwnedPtr<CSparseBitSet>> liveIn;
    TARN_TRY_ALLOC(liveIn.Resize(blocks));
    for (COwnedPtr<CSparseBitSet>& set : liveIn)
    {
        set = MakeOwned<CSparseBitSet>(size, owner);
        TARN_TRY_ALLOC(set && set->HasSize(size));
    }
    CSparseBitSet live(size, owner);
    TARN_TRY_ALLOC(live.HasSize(size));
    const auto startLiveOut = [&](uint32_t block) {
        live.ClearAll();
        if (m_blocks[block].isFunctionExit && m_blocks[block].function != 0)
            live.SetRange(0, size);
        for (const uint32_t successor : Successors(block))
            live.UnionWith(*liveIn[successor]);
    };
    // Steps `live` back over block `block`, calling `judge(write)` where a partial write is judged.
    const auto stepBack = [&](uint32_t block, auto judge) {
        for (const SKeptChannelStep& step : stepsOf(block))
        {
            switch (step.kind)
            {
            case KEPT_CHANNEL_STEP::ENDS: live.Clear(step.what); break;
            case KEPT_CHANNEL_STEP::READS: live.Set(step.what); break;
            case KEPT_CHANNEL_STEP::READS_ALL: live.SetRange(0, size); break;
            case KEPT_CHANNEL_STEP::JUDGES: judge(step.what); break;
            }
        }
    };
    CWordArray metAt;
    CWordArray changedAt;
    TARN_TRY_ALLOC(metAt.Assign(blocks, 0) && changedAt.Assign(blocks, 0));
    uint32_t stamp = 0;
    for (bool changed = true; changed;)
    {
        changed = false;
        for (uint32_t block = blocks; block-- > 0;)
        {
            const std::span<const uint32_t> successors = Successors(block);
            if (metAt[block] != 0 && std::ranges::none_of(successors, [&](uint32_t s) { return changedAt[s] > metAt[block]; }))
                continue;
            metAt[block] = ++stamp;
            startLiveOut(block);
            stepBack(block, [](uint32_t) {});
            TARN_TRY_ALLOC(!live.HasFailed());
            if (live.IsNotEqual(*liveIn[block]))
            {
                liveIn[block]->Assign(live);
                TARN_TRY_ALLOC(!liveIn[block]->HasFailed());
                changed = true;
                changedAt[block] = ++stamp;
            }
        }
    }

    // A write is marked where none of the channels that it keeps of its own registers lives after it.
    const auto judge = [&](uint32_t place) {
        CIRInstruction& write = *writes[place];
        bool isRead = false;
        for (uint32_t destination = 0; destination < write.GetDestinationCount() && !isRead; ++destination)
        {
            const SIROperand& written = write.Destination(destination);
            if (!written.IsPresent() || !ReadsOwnOldValue(write, destination))
                continue;
            const uint32_t kept = write.IsDedicatedDestination(destination) ? 0 : g_cAllChannels & ~written.WriteMask();
            forEachChannel(written, kept, [&](uint32_t bit) { isRead = isRead || live.Test(bit); });
        }
        write.SetKeepsNothingRead(!isRead);
    };
    for (uint32_t block = 0; block < blocks; ++block)
    {
        const auto isJudged = [](const SKeptChannelStep& step) { return step.kind == KEPT_CHANNEL_STEP::JUDGES; };
        if (std::ranges::none_of(stepsOf(block), isJudged))
            continue;
        startLiveOut(block);
        stepBack(block, judge);
    }
    TARN_TRY_ALLOC(!live.HasFailed());
    return ErrorCode::Ok();
}

ErrorCode CAllocationProgram::FindPredecessors(CWordArray& starts, CWordArray& predecessors) const
{
    const uint32_t count = m_blocks.Size();
    CWordArray next;
    TARN_TRY_ALLOC(starts.Assign(count + 1, 0) && next.Assign(count, 0));
    for (uint32_t block = 0; block < count; ++block)
    {
        for (const uint32_t successor : Successors(block))
            ++starts[successor + 1];
    }
    for (uint32_t block = 0; block < count; ++block)
        starts[block + 1] += starts[block];
    TARN_TRY_ALLOC(predecessors.Assign(starts[count], 0));
    for (uint32_t block = 0; block < count; ++block)
    {
        for (const uint32_t successor : Successors(block))
            predecessors[starts[successor] + next[successor]++] = block;
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationProgram::FindBlocksOfEveryLane(CBitVector& blocks, CWordArray* regions) const
{
    blocks.FreeStorage();
    TARN_TRY_ALLOC(blocks.Resize(m_blocks.Size()));
    if (regions)
        TARN_TRY_ALLOC(regions->Assign(m_blocks.Size(), NOT_FOUND));
    const uint32_t entry = m_entries.IsEmpty() ? NOT_FOUND : m_entries[0];
    const uint32_t exit = m_exits.IsEmpty() ? NOT_FOUND : m_exits[0];
    if (entry == NOT_FOUND)
        return ErrorCode::Ok();
    blocks.Assign(entry, m_blocks[entry].block->Depths().loop == 0);
    if (exit == NOT_FOUND)
        return ErrorCode::Ok();

    // The blocks on every way from the entry to the exit are the exit's dominators: the immediate dominators are found by
    // intersecting the predecessors' ones in reverse postorder until nothing changes.
    const uint32_t count = m_blocks.Size();
    CWordArray order;
    CWordArray rank;
    CWordArray stack;
    CWordArray next;
    CBitVector isVisited;
    TARN_TRY_ALLOC(rank.Assign(count, NOT_FOUND) && next.Assign(count, 0) && isVisited.Resize(count) && stack.Append(entry));
    isVisited.Assign(entry, true);
    while (!stack.IsEmpty())
    {
        const uint32_t block = stack.Back();
        const std::span<const uint32_t> successors = Successors(block);
        if (next[block] < successors.size())
        {
            const uint32_t successor = successors[next[block]++];
            if (!isVisited.Test(successor))
            {
                isVisited.Assign(successor, true);
                TARN_TRY_ALLOC(stack.Append(successor));
            }
            continue;
        }
        stack.PopBack();
        TARN_TRY_ALLOC(order.Append(block));
    }
    if (!isVisited.Test(exit))
        return ErrorCode::Ok();
    // `order` is a postorder; a block's rank is its place in reverse postorder.
    for (uint32_t place = 0; place < order.Size(); ++place)
        rank[order[place]] = order.Size() - 1 - place;
    CWordArray predecessorStarts;
    CWordArray predecessors;
    TARN_TRY(FindPredecessors(predecessorStarts, predecessors));
    CWordArray dominator;
    TARN_TRY(FindImmediateDominators(entry, count, order, rank, predecessorStarts, predecessors, dominator));
    for (uint32_t block = exit; block != entry && block != NOT_FOUND; block = dominator[block])
        blocks.Assign(block, m_blocks[block].block->Depths().loop == 0);
    if (!regions)
        return ErrorCode::Ok();

    // In reverse postorder a block's dominator comes before it, so its stretch is known when the block is reached.
    for (uint32_t place = order.Size(); place-- > 0;)
    {
        const uint32_t block = order[place];
        (*regions)[block] = blocks.Test(block) ? block : (*regions)[dominator[block]];
    }
    // The stretches follow one another only if a way enters one at its first block and never goes back: otherwise a lane
    // could wait anywhere, and no block keeps its stretch.
    for (const uint32_t block : order)
    {
        const uint32_t region = (*regions)[block];
        for (const uint32_t successor : Successors(block))
        {
            const bool isOrdered =
                blocks.Test(successor) ? region != NOT_FOUND && rank[region] < rank[successor] : region == (*regions)[successor];
            if (!isOrdered)
            {
                TARN_TRY_ALLOC(regions->Assign(m_blocks.Size(), NOT_FOUND));
                return ErrorCode::Ok();
            }
        }
    }
    return ErrorCode::Ok();
}

bool CAllocationProgram::ReadsOtherLanes(const CIRInstruction& instruction, const SIROperand& source)
{
    // A call and a return take the return address, or the pointer of the call stack, from one dword of their register,
    // whichever lanes run them.
    const bool isSubroutineLink =
        instruction.Kind() == IR_KIND::CALL &&
        IsAnyOf(instruction.Opcode(), IR_OPCODE::CALL, IR_OPCODE::RETURN, IR_OPCODE::RETURN_ROUTINE, IR_OPCODE::INIT_CALL_STACK);
    // An instruction that runs regardless of the mask reads its source in every lane, those of lanes that ran another block
    // too.
    return source.IsScalar() || instruction.IsNoMask() || isSubroutineLink || IsBroadcastOpcode(instruction.Opcode()) ||
           instruction.Opcode() == IR_OPCODE::BROADCAST_QUAD;
}

const SIROperand* CAllocationProgram::FindCallStackOperand(const CIRInstruction& instruction)
{
    if (instruction.Kind() != IR_KIND::CALL || instruction.GetSourceCount() == 0)
        return nullptr;
    const auto isThroughStack = [&](uint32_t saveSlot) {
        if (saveSlot + 1 >= instruction.GetSourceCount())
            return false;
        const SIROperand& slot = instruction.Source(saveSlot);
        return slot.IsImmediate() && slot.Immediate() == g_cOnCallStack;
    };
    bool isStack = false;
    switch (instruction.Opcode())
    {
    case IR_OPCODE::CALL: isStack = isThroughStack(1); break;
    case IR_OPCODE::RETURN:
    case IR_OPCODE::RETURN_ROUTINE: isStack = isThroughStack(0); break;
    default: break;
    }
    const SIROperand& stack = instruction.LastSource();
    return isStack && stack.IsPresent() && !stack.IsImmediate() ? &stack : nullptr;
}

bool CAllocationProgram::WritesEveryLane(const CIRInstruction& instruction, uint32_t /*destination*/)
{
    // A message's response comes back in whole registers, whichever lanes asked for it.
    if (instruction.IsNoMask() || instruction.IsMessage())
        return true;
    // What the kind's lowering writes without the mask, such as the pixel coordinates, a table of sample positions, a
    // message header's set-up by single dwords, a prefix over the lanes or a flag set as one word: its registers change in
    // every lane.
    return HasOpcodeTrait(instruction.Opcode(), instruction.Kind(), SIROpcodeRow::WRITES_WITHOUT_MASK);
}

bool CAllocationProgram::WritesOtherLanes(const CIRInstruction& instruction, uint32_t destination, uint32_t part)
{
    if (WritesEveryLane(instruction, destination))
        return true;
    // A flag holds one bit a lane in every arrangement; a write with the mask sets only its own lanes' bits. The pixel mask
    // is moved into a flag as one word, every lane's bit at once.
    if (destination >= instruction.GetDestinationCount())
        return instruction.Kind() == IR_KIND::INTERPOLATION &&
               IsAnyOf(instruction.Opcode(), IR_OPCODE::PIXEL_MASK_TO_FLAG, IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG);
    return IsMainDestinationWrittenOtherwise(instruction, destination, instruction.GetExecutionGroupCode(destination, part));
}

bool CAllocationProgram::IsMainDestinationWrittenOtherwise(const CIRInstruction& instruction, uint32_t destination,
                                                           LANE_GROUP lanes)
{
    // Eight lanes of 32 bits to a register follow the lanes one to a dword; packed words and 64-bit halves do not. A
    // scratch destination of the lowering that the kind says is written regardless of the mask is spread or gathered by
    // moves without it.
    if (lanes == LANE_GROUP::ALL && instruction.IsDedicatedDestination(destination))
        return true;
    return static_cast<uint32_t>(lanes) >= static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_QUARTER);
}

namespace
{

/// The lanes whose data register `part` of a destination holds, where `lanes` are the lanes that the instruction names for
/// it.
LANE_GROUP LaidOutLanesOf(const CIRInstruction& instruction, uint32_t destination, uint32_t part, LANE_GROUP lanes)
{
    // A write regardless of the mask names every lane, but its data lie as its view puts them.
    if (lanes == LANE_GROUP::ALL && instruction.IsNoMask())
        return LanesOfMessageRegister(instruction.Width(), instruction.ChannelGroup(),
                                      instruction.Destination(destination).IsPacked(), part);
    return lanes;
}

/// The lanes whose data register `part` of a destination holds.
LANE_GROUP FindLaidOutLanes(const CIRInstruction& instruction, uint32_t destination, uint32_t part)
{
    return LaidOutLanesOf(instruction, destination, part, instruction.GetExecutionGroupCode(destination, part));
}

} // namespace

bool CAllocationProgram::LaysOutLanesOtherwise(const CIRInstruction& instruction, uint32_t destination, uint32_t part)
{
    return static_cast<uint32_t>(FindLaidOutLanes(instruction, destination, part)) >=
           static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_QUARTER);
}

namespace
{

/// FindLaneQuarter, where `laidOut` is FindLaidOutLanes of the register itself.
uint32_t FindLaneQuarterOf(const CIRInstruction& instruction, uint32_t destination, uint32_t part, LANE_GROUP laidOut)
{
    // A marker of no lanes, such as that of an undefined value, puts no lane anywhere.
    if (!IsAnyOf(instruction.Width(), 8u, 16u))
        return CAllocationProgram::NOT_FOUND;
    // A part of a split holds the lanes of the source register that it takes, as the second half of a 16-lane value
    // split into its halves holds lanes 8 to 15.
    if (instruction.Kind() == IR_KIND::SPLIT)
    {
        const SOperandTie tie = instruction.ClassifyOperandAccess(destination, part);
        if (tie.code == OPERAND_TIE::COPIED && tie.offset != part)
            laidOut = FindLaidOutLanes(instruction, destination, tie.offset);
    }
    const auto lanes = static_cast<uint32_t>(laidOut);
    const auto first = static_cast<uint32_t>(QuarterLanes(0));
    return lanes >= first && lanes < static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_QUARTER) ? lanes - first
                                                                                             : CAllocationProgram::NOT_FOUND;
}

} // namespace

uint32_t CAllocationProgram::FindLaneQuarter(const CIRInstruction& instruction, uint32_t destination, uint32_t part)
{
    if (!IsAnyOf(instruction.Width(), 8u, 16u))
        return NOT_FOUND;
    return FindLaneQuarterOf(instruction, destination, part, FindLaidOutLanes(instruction, destination, part));
}

CAllocationProgram::SDestinationLanes CAllocationProgram::DescribeLanes(const CIRInstruction& instruction, uint32_t destination,
                                                                        uint32_t part)
{
    if (destination >= instruction.GetDestinationCount())
        return {.writesOtherLanes = WritesOtherLanes(instruction, destination, part),
                .laysOutOtherwise = false,
                .quarter = NOT_FOUND};
    // As WritesOtherLanes and FindLaidOutLanes read them.
    const LANE_GROUP lanes = instruction.GetExecutionGroupCode(destination, part);
    const LANE_GROUP laidOut = LaidOutLanesOf(instruction, destination, part, lanes);
    const bool isWrittenOtherwise = IsMainDestinationWrittenOtherwise(instruction, destination, lanes);
    const bool isEveryLane = WritesEveryLane(instruction, destination);
    return {.writesOtherLanes = isEveryLane || isWrittenOtherwise,
            .laysOutOtherwise = static_cast<uint32_t>(laidOut) >= static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_QUARTER),
            .quarter = FindLaneQuarterOf(instruction, destination, part, laidOut),
            .isInPlaceWithoutMask = isEveryLane && !isWrittenOtherwise && !instruction.IsNoMask() && !instruction.IsMessage()};
}

} // namespace TARN
