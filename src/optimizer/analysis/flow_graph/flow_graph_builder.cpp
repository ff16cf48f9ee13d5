// Cuts a function's instruction list into basic blocks. Runs of plain instructions move into blocks cell by cell; flow control,
// labels and the instructions that want a block of their own end a run and are placed one by one, which enters them in the
// def-use chains. Then branches are linked to their labels, call regions are set apart, unreachable blocks go, and the blocks
// are numbered and ordered.
#include "compiler/target/client.h"
#include "ir/flow_queries.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/opcode_groups.h"
#include "ir/short_lists.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{

namespace
{

// One scan over the input, made by a builder that lives for a single build, cuts the blocks and
// notes label blocks and branches with targets; later passes use those notes. The scan keeps a
// start mark for the run still in the input and a current block that will receive it, so a run
// must be moved before anything is placed. The later passes work on edges and depend on their
// order: inlining adds labels, branches are linked by label, call regions rewrite edges, and only
// then does reachability mean anything. Several passes take a block's id for its position in the
// graph, so ids are renewed after blocks are inserted and again at the end.
bool IsLabel(const CIRInstruction* instruction)
{
    return instruction && instruction->Kind() == IR_KIND::LABEL;
}

// False for an empty block, which has no last instruction.
bool EndsWithOpcode(const CBasicBlock& block, IR_OPCODE opcode)
{
    const CIRInstruction* last = block.GetLastInstruction();
    return last && last->Opcode() == opcode;
}

// Takes the link off both ends. If the successor side fails, the predecessor side is left as it
// was.
ErrorCode RemoveEdge(CBasicBlock& from, CBasicBlock& to)
{
    TARN_TRY(from.RemoveSuccessor(to));
    return to.RemovePredecessor(from);
}

// Both lists get their room before either changes. If the successor still can't be added, the
// predecessor entry is taken back, so that an edge isn't left known to one end only.
ErrorCode AddEdge(CBasicBlock& from, CBasicBlock& to)
{
    TARN_TRY_ALLOC(ReserveShortList(to.Links().predecessors) && ReserveShortList(from.Links().successors));
    TARN_TRY(to.AddPredecessor(from));
    if (!from.AddSuccessor(to).Succeeded())
    {
        static_cast<void>(to.RemovePredecessor(from));
        return ErrorCode::OutOfMemory();
    }
    return ErrorCode::Ok();
}

} // namespace

/// The working state of one build.
class CFlowGraphBuilder
{
public:
    CFlowGraphBuilder(CFlowGraph& graph, CIRInstructionList& input, CDefUseChains& chains, bool isElseEdgeless)
        : m_graph(graph), m_input(input), m_chains(chains), m_isElseEdgeless(isElseEdgeless),
          m_isOpenCL(graph.Program().GetClient() == CLIENT::OPENCL), m_family(graph.Platform().renderCoreFamily)
    {
    }

    ErrorCode Build();

private:
    // Read at the moment a block is created, so counters must be changed before NewBlock if the
    // new block is to have the new depths. A block that already exists has to be corrected by
    // hand, as the end of a conditional does.
    SBlockDepths Depths() const { return {m_nesting, m_conditional, m_loop}; }
    // Replaces m_current, so a caller that still needs the old block must hold on to it first. The
    // predecessor is null when control can't fall into the new block.
    ErrorCode NewBlock(CBasicBlock* predecessor) { return m_graph.CreateBlock(predecessor, m_chains, Depths(), &m_current); }
    /// Moves the run that ends before `end` into the current block, without entering it anywhere.
    void MoveRun(CIRPosition end);
    ErrorCode Place(CIRPosition position, CIRPosition next);
    ErrorCode HandleLoopControl(CIRInstruction& instruction);
    ErrorCode HandleLabel(CIRLabelInstruction& label, CIRPosition position);
    ErrorCode ExpandFunctionTableCall(CIRInstruction& call, CIRPosition next);
    ErrorCode InlineSpecialFunctions();
    ErrorCode SpliceInlinedGraph(uint32_t index, CIRPosition label, CFlowGraph& clone);
    ErrorCode ResolveBranches();
    ErrorCode SetApartCallRegions();
    ErrorCode RemoveUnreachableBlocks();
    void NumberBlocks();

    CFlowGraph& m_graph;
    CIRInstructionList& m_input;
    CDefUseChains& m_chains;
    const bool m_isElseEdgeless;
    const bool m_isOpenCL;
    const RENDER_CORE_FAMILY m_family;

    // The block that the run from m_runStart will join. It isn't set until Build makes the entry
    // block.
    CBasicBlock* m_current = nullptr;
    // First instruction not yet moved. From here up to the scan position, instructions belong to
    // m_current but still sit in the input.
    CIRPosition m_runStart;
    // Conditionals open at this point, counted across loops; m_nesting starts again from zero at
    // each loop begin.
    uint32_t m_conditional = 0;
    uint32_t m_loop = 0;
    uint32_t m_nesting = 0;
    // The value of m_conditional at each open loop's begin, from which m_nesting is worked out
    // again when an inner loop closes.
    CSmallStack<uint32_t> m_loopConditionals;
    // One entry for each open conditional: the block that opened it or, once its else is seen, the
    // block that ends with the else.
    CSmallStack<CBasicBlock*> m_conditionals;
    CSmallStack<uint8_t> m_loopTags;
    // Block by label id. An id that no placed label has set reads as null, which ResolveBranches
    // tests for.
    CArray<CBasicBlock*> m_labels;
    // Blocks whose last instruction has jump targets. A target may lie further on in the input, so
    // linking waits until the scan has seen the labels.
    CLinkedList<CBasicBlock*> m_pendingBranches;
    // Set while an isolated message and the thread setup after it are being gathered; m_groupEnds
    // then marks the last instruction of that group until Place has handled it.
    bool m_isGroupOpen = false;
    bool m_groupEnds = false;
    bool m_splitsAfterCall = false;
    bool m_splitsBeforeReturn = false;
};

void CFlowGraphBuilder::MoveRun(CIRPosition end)
{
    if (m_runStart == end)
        return;
    // The moved instructions learn their block; flags and chains wait for the per-block pass.
    for (CIRPosition position = m_runStart; position != end; ++position)
        position->SetBlock(m_current);
    // The walk above has to come first: once spliced, the cells belong to the block's list and
    // stepping from m_runStart would no longer arrive at `end`. m_runStart is left as it is, so
    // the caller must set it to the next run.
    m_current->Instructions().Splice(m_current->end(), m_input, m_runStart, end);
}

// Instructions that don't end a run are only looked at and left in the input; the others first
// flush the run and then go through Place. What a block needs to know about a run's instructions
// is therefore noted during the scan.
ErrorCode CFlowGraphBuilder::Build()
{
    TARN_TRY(NewBlock(nullptr));
    m_graph.SetEntry(m_current);
    m_runStart = m_input.begin();
    for (CIRPosition position = m_input.begin(); position != m_input.end();)
    {
        TARN_REQUIRE(m_current);
        CIRInstruction& instruction = *position;
        const CIRPosition next = position.Next();
        // Null at the end of the input. A group still open there is never marked as ended, and the
        // last MoveRun takes it along as part of the run.
        const CIRInstruction* following = next == m_input.end() ? nullptr : &*next;

        if (IsWideMove(instruction))
            m_graph.Flags().hasWideMoves = true;
        if (IsControlRegisterWrite(instruction, m_family))
            m_current->MarkSetsRoundingMode();
        if (instruction.HasOperandSelector())
            m_graph.Flags().hasOperandSelectors = true;

        // With message, setup A, setup B, add: the message opens the group and stays in the run, A
        // changes nothing, and B, followed by the add, closes it. The message and A are then moved
        // as a run, B is placed behind them in the same block, and the add starts a new one.
        const bool isIsolated = IsIsolatedMessage(instruction, m_family);
        // What sets the thread up may follow an isolated message in its block.
        if (isIsolated && following && IsThreadSetupOpcode(following->Opcode()))
            m_isGroupOpen = true;
        else if (m_isGroupOpen && following && !IsThreadSetupOpcode(following->Opcode()))
        {
            m_groupEnds = true;
            m_isGroupOpen = false;
        }
        else if (instruction.IsSubroutineCall())
        {
            m_current->Contents().holdsCall = true;
            // Only for OpenCL does a call end its block; for other clients it stays in the run
            // like a plain instruction.
            m_splitsAfterCall = m_isOpenCL;
        }
        else if (instruction.Opcode() == IR_OPCODE::CALL_ROUTINE)
            m_current->Contents().holdsRoutineCall = true;
        else if (instruction.Opcode() == IR_OPCODE::RETURN)
        {
            m_current->Contents().holdsReturn = true;
            m_splitsBeforeReturn = m_isOpenCL;
        }

        const bool endsRun = instruction.IsLoopInstruction() || instruction.IsFunctionTableCall() || IsLabel(&instruction) ||
                             (isIsolated && !m_isGroupOpen) || IsIsolatedInstruction(instruction) || m_splitsAfterCall ||
                             m_splitsBeforeReturn || m_groupEnds;
        if (!endsRun)
        {
            // MoveRun enters nothing, so a phi inside a run has to be recorded here. m_current is
            // the block the run will land in, because no block is opened before the run is moved.
            if (IsPhiOpcode(instruction.Opcode()))
                TARN_TRY_ALLOC(m_current->Markers().PushBack(&instruction));
            position = next;
            continue;
        }
        // The run goes in before the instruction that ended it, or program order would be lost.
        // For a, b, label, c at the label, a and b join the current block, c becomes the start of
        // the next run, and the label is placed.
        MoveRun(position);
        m_runStart = next;
        TARN_TRY(Place(position, next));
        position = m_runStart;
    }
    // Whatever follows the last placed instruction is still in the input. The block that takes it
    // is the exit for now; inlining and call regions may choose another.
    MoveRun(m_input.end());
    m_graph.SetExit(m_current);

    const CFunctionRecord* function = m_graph.Function();
    if (!function || !function->IsRegionFunction())
        TARN_TRY(InlineSpecialFunctions());
    // Follows inlining, since inlined blocks add their labels to m_labels. Removal of blocks comes
    // after the call regions because these drop and add the edges that decide what is reached.
    TARN_TRY(ResolveBranches());
    TARN_TRY(SetApartCallRegions());
    TARN_TRY(RemoveUnreachableBlocks());
    NumberBlocks();
    return m_graph.ComputeOrders();
}

// Expects the run before `position` to be in m_current already. On success m_current is the block
// in which the scan goes on, often a new and still empty one.
ErrorCode CFlowGraphBuilder::Place(CIRPosition position, CIRPosition next)
{
    CIRInstruction& instruction = *position;
    const CIRInstructionRef reference(&instruction);
    if (instruction.IsLoopInstruction())
    {
        TARN_TRY(HandleLoopControl(instruction));
        // A loop begin brings its own tag, while a continue and a loop end take that of the
        // innermost open loop. With begins tagged 5 and 7 open, a continue gets 7, the next loop
        // end gets 7 and closes it, and the one after gets 5. ResolveBranches reads the tag of a
        // loop end later.
        auto& flow = static_cast<CIRLoopInstruction&>(instruction);
        if (flow.IsLoopBegin())
            TARN_TRY_ALLOC(m_loopTags.Push(flow.GetLoopTag()));
        else if (flow.IsContinue())
            flow.SetLoopTag(m_loopTags.Top());
        else if (flow.IsLoopEnd())
            flow.SetLoopTag(m_loopTags.Pop());
        return ErrorCode::Ok();
    }
    if (instruction.IsFunctionTableCall())
        return ExpandFunctionTableCall(instruction, next);
    if (IsLabel(&instruction))
        return HandleLabel(static_cast<CIRLabelInstruction&>(instruction), position);
    if (IsIsolatedMessage(instruction, m_family) || IsIsolatedInstruction(instruction) || m_groupEnds)
    {
        // The last instruction of a group must stay with the message before it. A lone one gets a
        // fresh block, unless the current block is empty and can serve as it is.
        if (!m_groupEnds && !m_current->Instructions().IsEmpty())
            TARN_TRY(NewBlock(m_current));
        TARN_TRY(m_current->AppendInstruction(reference));
        m_groupEnds = false;
        return NewBlock(m_current);
    }
    // A return starts a block, and the code after it may join that block. A call, handled below,
    // is the reverse: it stays with the code before it and ends the block.
    if (m_splitsBeforeReturn && !m_splitsAfterCall)
    {
        TARN_TRY(NewBlock(m_current));
        m_splitsBeforeReturn = false;
        return m_current->AppendInstruction(reference);
    }
    TARN_TRY(m_current->AppendInstruction(reference));
    m_splitsAfterCall = false;
    m_splitsBeforeReturn = false;
    return NewBlock(m_current);
}

// Appends the instruction to the current block first, so that it is the last one there, then
// updates the depth counters and opens a new block where the kind calls for it. Ends of
// conditionals and loops open none.
ErrorCode CFlowGraphBuilder::HandleLoopControl(CIRInstruction& instruction)
{
    const auto& flow = static_cast<const CIRLoopInstruction&>(instruction);
    CBasicBlock& block = *m_current;
    TARN_TRY(block.AppendInstruction(CIRInstructionRef(&instruction)));
    if (flow.GetJumpTargetCount() != 0)
        TARN_TRY_ALLOC(m_pendingBranches.PushFront(&block));

    if (flow.IsConditionalBegin())
    {
        // Counted before NewBlock, so that the arm gets the deeper level while the opening block
        // keeps the outer one.
        ++m_nesting;
        ++m_conditional;
        TARN_TRY_ALLOC(m_conditionals.Push(&block));
        return NewBlock(&block);
    }
    if (flow.IsConditionalElse())
    {
        // The else arm starts from the block that opened the conditional.
        TARN_REQUIRE(!m_conditionals.IsEmpty());
        CBasicBlock* opening = m_conditionals.Pop();
        // The else block takes the opener's place on the stack, so the conditional's end still has
        // exactly one entry to pop, with or without an else.
        TARN_TRY_ALLOC(m_conditionals.Push(&block));
        TARN_TRY(NewBlock(opening));
        // NewBlock has already made m_current the else arm; `block` is the end of the first arm.
        // Without m_isElseEdgeless the else arm thus has two predecessors, the opener and the
        // first arm.
        return m_isElseEdgeless ? ErrorCode::Ok() : AddEdge(block, *m_current);
    }
    if (flow.IsConditionalEnd())
    {
        TARN_REQUIRE(!m_conditionals.IsEmpty() && m_conditional > 0);
        --m_conditional;
        // m_nesting can be zero with a conditional still open: if a conditional holds an outermost
        // loop, the loop's end has set it to 0, and a plain decrement would wrap.
        m_nesting = m_nesting > 0 ? m_nesting - 1 : 0;
        // The block was created inside the conditional, so its depths are lowered by hand. One
        // made at conditional depth 2 now says 1.
        block.Depths().conditional = m_conditional;
        block.Depths().nestingWithinLoop = m_nesting;
        m_conditionals.Pop();
        return ErrorCode::Ok();
    }
    if (flow.IsLoopBegin())
    {
        TARN_TRY_ALLOC(m_loopConditionals.Push(m_conditional));
        m_nesting = 0;
        ++m_loop;
        m_graph.Flags().hasLoops = true;
        block.Contents().endsWithLoopBegin = true;
        // Without a target no block is opened here. A label that follows does it, since
        // HandleLabel sees a last instruction that isn't a label.
        if (flow.GetJumpTargetCount() == 0)
            return ErrorCode::Ok();
        block.Contents().loopBeginHasTarget = true;
        block.Depths().loop = m_loop;
        return NewBlock(&block);
    }
    if (flow.IsContinue() || flow.IsBreak() || flow.IsReservedFlow() || flow.IsHalt() || flow.IsLateJumpOpcode() ||
        HasOpcodeTrait(flow.Opcode(), SIROpcodeRow::LOCAL_CALL_OR_ENTRY))
    {
        if (flow.IsLateJumpOpcode())
            m_graph.Flags().hasLateJumps = true;
        return NewBlock(&block);
    }
    if (flow.IsLoopEnd())
    {
        m_loopConditionals.Pop();
        // Counts the conditionals opened since the enclosing loop began. If that loop began at
        // m_conditional 1 and 3 are open now, m_nesting becomes 2; with no loop left it becomes 0.
        m_nesting = m_loopConditionals.IsEmpty() ? 0 : m_conditional - m_loopConditionals.Top();
        m_loop = m_loop > 0 ? m_loop - 1 : 0;
        return ErrorCode::Ok();
    }
    return TARN_FAIL("a flow instruction that opens or closes no block");
}

// Labels with a function id are only noted on the current block and never split it. The others
// start a block unless the current one is empty or ends in a label, so several label ids can lead
// to one block.
ErrorCode CFlowGraphBuilder::HandleLabel(CIRLabelInstruction& label, CIRPosition position)
{
    const CIRInstructionRef reference(&label);
    if (label.GetFunctionId() != 0)
    {
        m_current->Contents().labelId = label.GetFunctionId();
        return m_current->AppendInstruction(reference);
    }
    CBasicBlock& block = *m_current;
    const CIRInstruction* last = block.GetLastInstruction();
    if (last)
    {
        // A label after a loop end starts a block of its own even in a run of labels.
        const CIRPosition previous = position.Previous();
        const bool followsLoopEnd = previous != m_input.end() && previous.Previous() != m_input.end() &&
                                    AsLoopInstruction(&*previous.Previous()) &&
                                    AsLoopInstruction(&*previous.Previous())->IsLoopEnd();
        // For loop end, label A, label B in the input, A gets a new block because the last
        // instruction is no label, and B gets another because the loop end is two places before
        // it.
        if (!IsLabel(last) || followsLoopEnd)
        {
            // After an instruction that doesn't fall through, the label's block starts without a
            // predecessor and is reached through branches alone.
            const CIRLoopInstruction* flow = AsLoopInstruction(last);
            TARN_TRY(NewBlock(flow && !flow->FallsThrough() ? nullptr : &block));
        }
    }
    // Uses m_current and not `block`, which may have been left behind by NewBlock just above.
    TARN_TRY_ALLOC(m_labels.Set(label.GetLabelId(), m_current));
    return m_current->AppendInstruction(reference);
}

// Replaces one call by a copy of each possible callee's graph. The calling block gets an edge to
// every copy's entry, and every copy's exit gets one to a common block that follows them all.
ErrorCode CFlowGraphBuilder::ExpandFunctionTableCall(CIRInstruction& call, CIRPosition next)
{
    CBasicBlock& block = *m_current;
    // Made before the bodies because their exits need it for their edges, but added after them.
    // Its real id is known only then, hence the placeholder.
    CRefPtr<CBasicBlock> after =
        CreateBasicBlock(m_graph.Pool(), m_graph.Platform(), m_graph.Workarounds(), UINT32_MAX, Depths(), m_chains, m_graph);
    TARN_TRY_ALLOC(after);
    TARN_TRY(block.AppendInstruction(CIRInstructionRef(&call)));

    TARN_REQUIRE(next != m_input.end() && IsLabel(&*next));
    const uint32_t returnLabel = static_cast<const CIRLabelInstruction&>(*next).GetLabelId();
    std::span<const uint32_t> functionIds;
    TARN_TRY(call.GetBranchTargets(functionIds));
    TARN_REQUIRE(!functionIds.empty());

    CArray<CIRCallInstructionBranching*> returns;
    CArray<uint32_t> instructionCounts;
    for (uint32_t index = 0; index < functionIds.size(); ++index)
    {
        const CFunctionRecord* function = m_graph.Program().FindFunctionBody(functionIds[index]);
        TARN_REQUIRE(function && function->GetFlowGraph());
        CRefPtr<CFlowGraph> clone;
        // The block count passed here already includes earlier copies, because each copy's blocks
        // are added before the next turn.
        TARN_TRY(function->GetFlowGraph()->CloneGraph(m_graph.GetBlockCount(), m_conditional, m_loop, clone));
        CBasicBlock* entry = clone->GetEntry();
        CBasicBlock* exit = clone->GetExit();
        TARN_REQUIRE(entry && exit);
        TARN_TRY(AddEdge(block, *entry));
        TARN_TRY(AddEdge(*exit, *after));
        // Taken before the last body loses its closing call, so that call is still part of the
        // count.
        uint32_t count = 0;
        for (const CRefPtr<CBasicBlock>& each : clone->Blocks())
            count += each->Instructions().Size();
        TARN_TRY_ALLOC(instructionCounts.Append(count));

        CIRInstruction* last = exit->GetLastInstruction();
        TARN_REQUIRE(last && last->Kind() == IR_KIND::CALL);
        // The last body needs no jump back, as the block added next is where it should go on.
        if (index + 1 == functionIds.size())
            exit->RemoveInstruction(exit->end().Previous());
        else
        {
            // Every body but the last returns to the label after the call.
            TARN_REQUIRE(last->CountImmediateSources() == 1 && last->GetSourceCount() > 0 && last->Source(0).IsImmediate());
            last->SetSourceImmediate(0, returnLabel);
            TARN_TRY_ALLOC(returns.Append(static_cast<CIRCallInstructionBranching*>(last)));
        }
        for (const CRefPtr<CBasicBlock>& each : clone->Blocks())
            TARN_TRY(m_graph.AddBlock(each));
    }
    // A return skips the bodies that follow its own.
    uint32_t skipped = 0;
    // Walks backwards to add up the later bodies. With counts 10, 8 and 6 there are two returns:
    // the second gets 6, the first 6 + 8 = 14. There is one count more than there are returns, so
    // index + 1 stays in range; a single callee has no returns and skips the loop.
    for (uint32_t index = returns.Size(); index-- > 0;)
    {
        skipped += instructionCounts[index + 1];
        returns[index]->SetSpan(skipped);
    }
    after->SetId(m_graph.GetBlockCount());
    // Read before `after` is moved from. The label that comes next in the input finds this block
    // empty and joins it, so the return label leads here.
    m_current = after.Get();
    return m_graph.AddBlock(std::move(after));
}

ErrorCode CFlowGraphBuilder::InlineSpecialFunctions()
{
    bool hasInlined = false;
    for (uint32_t id = 0; id < g_cSpecialFunctionCount; ++id)
    {
        const CFlowGraph* special = m_graph.Program().GetSpecialFunctionGraph(id);
        if (!special)
            continue;
        m_graph.Flags().hasLoops |= special->Flags().hasLoops;
        m_graph.Flags().hasWideMoves |= special->Flags().hasWideMoves;
        m_graph.Flags().hasOperandSelectors |= special->Flags().hasOperandSelectors;
        CRefPtr<CFlowGraph> clone;
        // Cloned at depth zero, because SpliceInlinedGraph adds the depths of the block that
        // receives the body.
        TARN_TRY(special->CloneGraph(m_graph.GetBlockCount(), 0, 0, clone));
        uint32_t index = 0;
        CIRPosition label;
        TARN_TRY(m_graph.FindLabelBlock(id, index, label));
        TARN_TRY(SpliceInlinedGraph(index, label, *clone));
        hasInlined = true;
    }
    // Blocks were inserted in the middle, so ids no longer follow positions. Later passes find the
    // next block by id + 1 and index a bit vector by id, so both must agree again.
    if (hasInlined)
        m_graph.RenumberBlocks();
    return ErrorCode::Ok();
}

// Splits the block at the label: the part before it is joined with the clone's entry, and the part
// after it goes to the end of the clone's exit. The entry itself is dropped and the clone's other
// blocks are inserted behind.
ErrorCode CFlowGraphBuilder::SpliceInlinedGraph(uint32_t index, CIRPosition label, CFlowGraph& clone)
{
    CBasicBlock& block = *m_graph.GetBlock(index);
    CBasicBlock& entry = *clone.GetEntry();
    CBasicBlock& exit = *clone.GetExit();
    if (label != block.end())
    {
        TARN_REQUIRE(IsLabel(&*label) && static_cast<const CIRLabelInstruction&>(*label).GetFunctionId() != 0);
        // What follows the label goes after the inlined body.
        TARN_TRY(exit.AdoptInstructions(block.Instructions(), block.Markers(), label.Next()));
        exit.Contents().endsWithLoopBegin = block.Contents().endsWithLoopBegin;
        exit.Contents().holdsCall = block.Contents().holdsCall;
        // The tail is gone, so the label is now the last instruction and is what this removes.
        block.RemoveInstruction(block.end().Previous());
        for (CBasicBlock* successor : block.Links().successors)
        {
            TARN_TRY(successor->ReplacePredecessor(block, exit));
            TARN_TRY(exit.AddSuccessor(*successor));
        }
        // The old successors belong to the exit now; `block` is to have only those of the entry.
        block.ClearSuccessors();
    }
    TARN_TRY(block.AdoptInstructions(entry.Instructions(), entry.Markers(), entry.begin()));
    block.Contents().endsWithLoopBegin = entry.Contents().endsWithLoopBegin;
    block.Contents().holdsCall = entry.Contents().holdsCall;
    for (CBasicBlock* successor : entry.Links().successors)
    {
        TARN_TRY(block.AddSuccessor(*successor));
        TARN_TRY(successor->ReplacePredecessor(entry, block));
    }
    for (uint32_t position = 0; position < clone.GetBlockCount(); ++position)
    {
        CRefPtr<CBasicBlock> each(clone.GetBlock(position));
        if (each.Get() == &entry)
            continue;
        // The entry isn't inserted, so ids above its own close the gap.
        if (each->Id() > entry.Id())
            clone.SetBlockId(position, each->Id() - 1);
        each->Depths().loop += block.Depths().loop;
        each->Depths().nestingWithinLoop += block.Depths().nestingWithinLoop;
        each->Depths().conditional += block.Depths().conditional;
        for (const CIRInstruction& instruction : each->Instructions())
        {
            // These labels never went through HandleLabel, so branches could not find them without
            // this.
            if (IsLabel(&instruction))
                TARN_TRY_ALLOC(m_labels.Set(static_cast<const CIRLabelInstruction&>(instruction).GetLabelId(), each.Get()));
        }
        // With the entry at position 0 and `block` at index 4, the clone's positions 1 and 2 land
        // at 5 and 6, right behind it.
        TARN_TRY(m_graph.InsertBlockAt(false, each, index + position));
    }
    m_graph.SetExit(m_graph.GetBlock(m_graph.GetBlockCount() - 1));
    return ErrorCode::Ok();
}

ErrorCode CFlowGraphBuilder::ResolveBranches()
{
    while (!m_pendingBranches.IsEmpty())
    {
        CBasicBlock& block = *m_pendingBranches.PopFront();
        const CIRLoopInstruction* branch = AsLoopInstruction(block.GetLastInstruction());
        TARN_REQUIRE(branch);
        for (uint32_t target = 0; target < branch->GetJumpTargetCount(); ++target)
        {
            CBasicBlock* destination = m_labels.GetAt(branch->GetJumpTargetLabel(target));
            if (!destination)
            {
                // A halt without its thread-end label simply ends the lanes.
                if (branch->IsHalt())
                    break;
                return TARN_FAIL("a branch to a label that no block carries");
            }
            // The edge may be there already, from falling through or from an earlier target whose
            // label shares the block; adding it again would double it. A loop end with a nonzero
            // tag gets no edge from here.
            if (destination->HasPredecessor(block) || (branch->IsLoopEnd() && branch->GetLoopTag() != 0))
                continue;
            TARN_TRY(AddEdge(block, *destination));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CFlowGraphBuilder::SetApartCallRegions()
{
    bool hasRegions = false;
    for (const CRefPtr<CBasicBlock>& block : m_graph.Blocks())
    {
        if (!EndsWithOpcode(*block, IR_OPCODE::CALL_ROUTINE) && !EndsWithOpcode(*block, IR_OPCODE::RETURN_ROUTINE))
            continue;
        hasRegions = true;
        // A call and a return don't fall through to the next block.
        CBasicBlock* fallThrough = nullptr;
        // Only noted inside the loop and removed after it, since RemoveEdge changes the list being
        // walked.
        for (CBasicBlock* successor : block->Links().successors)
            fallThrough = successor->Id() == block->Id() + 1 ? successor : fallThrough;
        if (fallThrough)
            TARN_TRY(RemoveEdge(*block, *fallThrough));
    }
    // The check for a single thread end at the bottom applies only to graphs that have call
    // regions.
    if (!hasRegions)
        return ErrorCode::Ok();

    CBasicBlock* region = nullptr;
    CSmallStack<CBasicBlock*> heads;
    uint32_t threadEnds = 0;
    for (uint32_t index = 0; index < m_graph.GetBlockCount(); ++index)
    {
        CBasicBlock& block = *m_graph.GetBlock(index);
        // Done before the block is examined, so a region's head isn't its own member while the
        // block with the return is.
        if (region)
            TARN_TRY_ALLOC(region->Links().regionMembers.Append(&block));
        const CIRInstruction* last = block.GetLastInstruction();
        const CIRInstruction* beforeLast =
            last && block.Instructions().Size() > 1 ? &*block.end().Previous().Previous() : nullptr;
        const auto endsThread = [](const CIRInstruction* instruction) {
            return instruction && (instruction->EndsThread() || instruction->Opcode() == IR_OPCODE::END_THREAD);
        };
        if (endsThread(last) || endsThread(beforeLast))
        {
            ++threadEnds;
            m_graph.SetExit(&block);
        }
        if (EndsWithOpcode(block, IR_OPCODE::LABEL_ROUTINE))
        {
            TARN_TRY_ALLOC(heads.Push(&block));
            region = &block;
            block.Contents().headsRoutine = true;
            // A routine is entered by its calls alone.
            for (uint32_t edge = block.GetPredecessorCount(); edge-- > 0;)
            {
                CBasicBlock& predecessor = *block.GetPredecessor(edge);
                if (!EndsWithOpcode(predecessor, IR_OPCODE::CALL_ROUTINE))
                    TARN_TRY(RemoveEdge(predecessor, block));
            }
        }
        else if (EndsWithOpcode(block, IR_OPCODE::RETURN_ROUTINE))
        {
            CBasicBlock* head = heads.Pop();
            TARN_REQUIRE(head);
            region = nullptr;
            // The old edges go first, so that the return keeps only those to the resume blocks
            // added below.
            while (block.GetSuccessorCount() > 0)
                TARN_TRY(RemoveEdge(block, *block.GetSuccessor(0)));
            // The return goes back to the block after each call.
            for (CBasicBlock* caller : head->Links().predecessors)
            {
                // The head came earlier in this scan and has lost its other predecessors, so those
                // left are callers. With calls ending blocks 3 and 7 and the return in block 12,
                // edges 12 to 4 and 12 to 8 are added. A caller with no block after it gets no
                // edge.
                CBasicBlock* resume = m_graph.GetBlock(caller->Id() + 1);
                caller->Links().returnBlock = resume;
                if (resume)
                    TARN_TRY(AddEdge(block, *resume));
            }
        }
    }
    return TARN_CHECK(threadEnds == 1);
}

ErrorCode CFlowGraphBuilder::RemoveUnreachableBlocks()
{
    // Reached is what a path from the entry reaches: a loop that nothing enters still has its own latch before it, and goes
    // with the code around it.
    CBitVector reached;
    // Indexed by block id, so ids must be below the block count here.
    TARN_TRY_ALLOC(reached.Resize(m_graph.GetBlockCount()));
    CSmallStack<CBasicBlock*> pending;
    if (CBasicBlock* entry = m_graph.GetEntry())
    {
        TARN_TRY_ALLOC(reached.Set(entry->Id()));
        TARN_TRY_ALLOC(pending.Push(entry));
    }
    while (!pending.IsEmpty())
    {
        CBasicBlock* block = pending.Top();
        pending.Pop();
        for (CBasicBlock* successor : block->Links().successors)
        {
            if (reached.Test(successor->Id()))
                continue;
            // Marked when pushed, not when popped, so a block enters the stack once at most and
            // cycles end.
            TARN_TRY_ALLOC(reached.Set(successor->Id()));
            TARN_TRY_ALLOC(pending.Push(successor));
        }
    }

    CArray<CBasicBlock*> unreachable;
    CBasicBlock* lastKept = nullptr;
    for (uint32_t index = 0; index < m_graph.GetBlockCount(); ++index)
    {
        CBasicBlock& block = *m_graph.GetBlock(index);
        if (reached.Test(block.Id()))
        {
            lastKept = &block;
            continue;
        }
        if (&block == m_graph.GetExit() && lastKept)
        {
            // The exit stays, reached from the block before it.
            if (!block.HasPredecessor(*lastKept))
                TARN_TRY(AddEdge(*lastKept, block));
            continue;
        }
        for (CBasicBlock* successor : block.Links().successors)
        {
            // Only the far end needs cleaning, as this block's own lists go with it. A reached
            // block can't list an unreached one as successor, since the walk would have reached
            // that too.
            TARN_TRY(successor->RemovePredecessor(block));
            if (!block.EndsWithLoopEnd())
                continue;
            // The loop that this block closed has no end any more.
            for (CBasicBlock* opener : successor->Links().predecessors)
            {
                if (!opener->Contents().endsWithLoopBegin)
                    continue;
                // The flag says the loop begin is the opener's last instruction, so that is the
                // one taken out, and both loop flags are cleared to match.
                opener->RemoveInstruction(opener->end().Previous());
                opener->Contents().endsWithLoopBegin = false;
                opener->Contents().loopBeginHasTarget = false;
                break;
            }
        }
        TARN_TRY_ALLOC(unreachable.Append(&block));
    }
    // Removal waits until the scan is over, because it would shift the positions the scan goes by.
    for (CBasicBlock* block : unreachable)
    {
        // Its instructions leave the chains before they go.
        while (!block->Instructions().IsEmpty())
            block->RemoveInstruction(block->begin());
        TARN_TRY(m_graph.RemoveBlock(*block));
    }
    return ErrorCode::Ok();
}

// Makes id equal to position and works out loop depth afresh in list order, overwriting what
// earlier steps stored. The block with the loop begin keeps the outer depth and the one with the
// loop end the inner: begin, body, end, after get 0, 1, 1, 0.
void CFlowGraphBuilder::NumberBlocks()
{
    uint32_t depth = 0;
    for (uint32_t index = 0; index < m_graph.GetBlockCount(); ++index)
    {
        m_graph.SetBlockId(index, index);
        CBasicBlock& block = *m_graph.GetBlock(index);
        block.Depths().loop = depth;
        if (block.Contents().endsWithLoopBegin)
            ++depth;
        else if (block.EndsWithLoopEnd() && depth > 0)
            --depth;
    }
}

// The input list gives up its plain runs to the blocks, so it must not be read as the whole
// function afterwards, even if the build fails midway.
ErrorCode CFlowGraph::BuildFlowGraph(CIRInstructionList& instructions, CDefUseChains& chains, bool isElseEdgeless)
{
    return CFlowGraphBuilder(*this, instructions, chains, isElseEdgeless).Build();
}

} // namespace TARN
