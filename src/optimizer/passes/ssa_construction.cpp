#include "optimizer/passes/ssa_construction.h"

#include "ir/flow_queries.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/lanes.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/block_liveness.h"
#include "optimizer/analysis/flow_graph.h"
#include "support/containers/small_stack.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// A destination whose number is fixed by the function's exported registers; kept in the first pass word while the pass runs.
constexpr uint32_t g_cFinalDefinitionBits = 0;

bool IsFinalDefinition(CIRInstruction& instruction, uint32_t slot)
{
    return slot < 32 && (instruction.PassScratch(g_cFinalDefinitionBits) >> slot & 1) != 0;
}

void ClearFinalDefinition(CIRInstruction& instruction, uint32_t slot)
{
    if (slot < 32)
        instruction.PassScratch(g_cFinalDefinitionBits) &= ~(1u << slot);
}

OPERAND_SELECTOR WiderSelector(OPERAND_SELECTOR first, OPERAND_SELECTOR second)
{
    return std::max(first, second);
}

/// Both sets of the function's summaries that count a register as read or written, through callees too.
bool IsTransitivelyAccessed(const SFunctionSummaries& summaries, uint32_t number, bool isFlag)
{
    return isFlag ? summaries.transitiveExtraReads.Test(number) || summaries.transitiveExtraWrites.Test(number)
                  : summaries.transitiveReads.Test(number) || summaries.transitiveWrites.Test(number);
}

void EmptySummaries(SFunctionSummaries& summaries)
{
    CSparseBitSet* sets[] = {&summaries.entryLive,
                             &summaries.afterCallLive,
                             &summaries.roundEntry[0],
                             &summaries.roundEntry[1],
                             &summaries.kill,
                             &summaries.localWrites,
                             &summaries.localExtraWrites,
                             &summaries.localReads,
                             &summaries.localExtraReads,
                             &summaries.transitiveWrites,
                             &summaries.transitiveExtraWrites,
                             &summaries.transitiveReads,
                             &summaries.transitiveExtraReads};
    for (CSparseBitSet* set : sets)
        set->Resize(0);
    summaries.areSummariesBuilt = false;
}

} // namespace

ErrorCode CSsaConstructionPass::Run(uint32_t executionWidth, uint32_t registerCount, bool isSingleBlock)
{
    m_registerCount = registerCount;
    m_flagRegisters = &m_context.program.ExtraOperandRegisters();
    // The new numbers start from 0: every register is renumbered, payload registers included.
    m_context.registers.SetBase(0);
    m_context.registers.SetAddedRegisterCount(m_context.registers.GetAddedRegisterCount() + 1);
    // The chains are rebuilt from the new numbers, which may reuse old ones.
    TARN_TRY(m_context.chains.Reset(0));
    TARN_TRY(m_context.chains.ClearDefinitions(0));
    m_context.chains.SetTracking(false);
    if (isSingleBlock)
        return RunSingleBlock();

    CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    TARN_TRY_ALLOC(m_boundaries.Resize(functions.Size()));
    ErrorCode status = CountCallSites();
    if (status.Succeeded())
    {
        CSparseBitSet shared(registerCount, &m_context.program.SetOwner());
        status = shared.HasSize(registerCount) ? FindSharedRegisters(shared) : ErrorCode::OutOfMemory();
        // The copies at routine boundaries run in the lanes of their register's instance.
        if (status.Succeeded())
            status = m_context.registers.CollectUpperInstanceRegisters(m_upperInstanceRegisters);
        if (status.Succeeded())
            status = InsertBoundaries(executionWidth, shared);
    }
    if (status.Succeeded())
        status = RenumberDeclarations();
    for (uint32_t index = 0; index < functions.Size() && status.Succeeded(); ++index)
    {
        CFunctionRecord* function = functions[index].Get();
        if (!function || !function->GetFlowGraph())
            continue;
        if (function->GetFlowGraph()->GetBlockCount() != 1)
            status = PlacePhis(*function);
        if (status.Succeeded())
            status = RenameFunction(*function, index);
    }
    for (CRefPtr<CFunctionRecord>& function : functions)
    {
        if (function)
            EmptySummaries(function->Summaries());
    }
    if (status.Succeeded())
        status = ReplaceInputDeclarations();
    return status;
}

// ---- Program-wide steps

ErrorCode CSsaConstructionPass::FindCallee(const CIRInstruction& call, uint32_t& index) const
{
    const CFunctionRecord* callee = m_context.program.FindSubroutineById(GetCalleeId(call));
    // A call of a function that the program does not hold cannot be renamed.
    TARN_REQUIRE(callee);
    const CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    for (index = 0; index < functions.Size(); ++index)
    {
        if (functions[index].Get() == callee)
            return ErrorCode::Ok();
    }
    return TARN_FAIL("a callee outside the function records");
}

// The renaming fills one source of each entry phi at each call it meets, so the phis get exactly as many sources as there
// are calls in the program's blocks.
ErrorCode CSsaConstructionPass::CountCallSites()
{
    for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
    {
        if (!function || !function->GetFlowGraph())
            continue;
        for (const CRefPtr<CBasicBlock>& block : function->GetFlowGraph()->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (!instruction.IsSubroutineCall())
                    continue;
                uint32_t callee = 0;
                TARN_TRY(FindCallee(instruction, callee));
                ++m_boundaries[callee].callSiteCount;
            }
        }
    }
    return ErrorCode::Ok();
}

// A register is shared when one function writes it and another one reads or writes it, or a function that can call itself
// writes it.
ErrorCode CSsaConstructionPass::FindSharedRegisters(CSparseBitSet& shared) const
{
    const CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    CSparseBitSet accessed(m_registerCount, &m_context.program.SetOwner());
    CSparseBitSet written(m_registerCount, &m_context.program.SetOwner());
    for (uint32_t writer = 0; writer < functions.Size(); ++writer)
    {
        if (!functions[writer])
            continue;
        SFunctionSummaries& writes = functions[writer]->Summaries();
        const CShaderFunction* descriptor = functions[writer]->GetShaderFunction();
        const bool isRecursive = descriptor && descriptor->CallGraph().isInCycle;
        for (uint32_t other = 0; other < functions.Size(); ++other)
        {
            if (!functions[other] || (other == writer && !isRecursive))
                continue;
            SFunctionSummaries& access = functions[other]->Summaries();
            accessed.Assign(access.localReads);
            accessed.UnionWith(access.localExtraReads);
            accessed.UnionWith(access.localWrites);
            accessed.UnionWith(access.localExtraWrites);
            written.Assign(writes.localWrites);
            written.UnionWith(writes.localExtraWrites);
            accessed.IntersectWith(written);
            shared.UnionWith(accessed);
            TARN_TRY_ALLOC(!accessed.HasFailed() && !written.HasFailed() && !shared.HasFailed());
        }
        shared.CollapseUniform();
    }
    return ErrorCode::Ok();
}

ErrorCode CSsaConstructionPass::InsertBoundaries(uint32_t executionWidth, const CSparseBitSet& shared)
{
    CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    for (uint32_t index = 0; index < functions.Size(); ++index)
    {
        CFunctionRecord* function = functions[index].Get();
        SBoundary& boundary = m_boundaries[index];
        if (!function || !function->GetFlowGraph() || boundary.callSiteCount == 0)
            continue;
        TARN_TRY(InsertEntryPhis(*function, shared, boundary.callSiteCount));
        TARN_TRY(InsertExitCopies(*function, shared, executionWidth, boundary));
        if (!boundary.exported.IsEmpty())
        {
            boundary.exportedBase = m_context.registers.GetBase() + m_context.registers.GetAddedRegisterCount();
            m_context.registers.SetAddedRegisterCount(m_context.registers.GetAddedRegisterCount() + boundary.exported.Size());
        }
    }
    return ErrorCode::Ok();
}

// From the highest register down, each in front of the one before, so that they end up in ascending order.
ErrorCode CSsaConstructionPass::InsertEntryPhis(CFunctionRecord& function, const CSparseBitSet& shared, uint32_t callSiteCount)
{
    CBasicBlock* entry = function.GetFlowGraph()->GetEntry();
    TARN_REQUIRE(entry);
    const SFunctionSummaries& summaries = function.Summaries();
    for (uint32_t number = m_registerCount; number-- > 0;)
    {
        if (!shared.Test(number))
            continue;
        const bool isGeneral = IsTransitivelyAccessed(summaries, number, false);
        const bool isFlag = IsTransitivelyAccessed(summaries, number, true);
        if (!isGeneral && !isFlag)
            continue;
        CRefPtr<CIRSubroutineMarkerInstruction> phi;
        TARN_TRY(CreateSubroutineMarkerInstruction(phi, m_context.pool, isFlag ? IR_OPCODE::PHI_FLAG : IR_OPCODE::PHI,
                                                   m_context.platform, callSiteCount, number));
        phi->DestinationSlots()[0].SetRegister(number);
        // The copies that hand the value over in front of each call run in these lanes.
        phi->SetChannelGroup(InstanceChannelGroup(number));
        if (const CIRInstruction* first = entry->GetFirstInstruction())
            phi->SetOrigin(first->Origin());
        TARN_TRY(entry->InsertLeadingMarker(std::move(phi)));
    }
    return ErrorCode::Ok();
}

// At 32 lanes the upper instance's registers hold the second sixteen lanes: a copy of one in the first sixteen would carry the
// value of other lanes, or none where those lanes are off.
uint32_t CSsaConstructionPass::InstanceChannelGroup(uint32_t number) const
{
    return SLanes{.instance = m_upperInstanceRegisters.Test(number) ? 1u : 0u}.ChannelGroup();
}

// Each before the exit block's last instruction, in ascending order.
ErrorCode CSsaConstructionPass::InsertExitCopies(CFunctionRecord& function, const CSparseBitSet& shared, uint32_t executionWidth,
                                                 SBoundary& boundary)
{
    CBasicBlock* exit = function.GetFlowGraph()->GetExit();
    TARN_REQUIRE(exit);
    const SFunctionSummaries& summaries = function.Summaries();
    for (const uint32_t number : shared)
    {
        const bool isFlag = summaries.transitiveExtraWrites.Test(number);
        if (!isFlag && !summaries.transitiveWrites.Test(number))
            continue;
        TARN_TRY_ALLOC(boundary.exported.Append(number));
        const CIRPosition last = exit->Instructions().IsEmpty() ? exit->end() : exit->end().Previous();
        CIRInstructionRef copy;
        if (isFlag)
            TARN_TRY(exit->InsertCopyBefore(executionWidth, number, number, last, &copy));
        else
            TARN_TRY(exit->InsertMoveBefore(executionWidth, 1, {}, IR_TYPE::UNTYPED, number, number, last, &copy));
        // The spill code stores the value in the copy's lanes, and the caller reads it back in those of its instance.
        if (copy)
            copy->SetChannelGroup(InstanceChannelGroup(number));
    }
    return ErrorCode::Ok();
}

// Every declaration gets a fresh number, which stands as the first value of the register that it declares in every function.
ErrorCode CSsaConstructionPass::RenumberDeclarations()
{
    if (!m_context.declarations)
        return ErrorCode::Ok();
    for (CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *m_context.declarations)
    {
        SIROperand& destination = declaration->Destination(0);
        const SDeclaredValue declared{destination.Register(), {m_context.registers.NewAddedRegister(), destination.Selector()}};
        destination.SetRegister(declared.value.number);
        TARN_TRY(m_context.chains.SetDefinition(declared.value.number, declaration.Get()));
        TARN_TRY_ALLOC(m_declared.Append(declared));
    }
    for (SBoundary& boundary : m_boundaries)
        boundary.callSitesMet = 0;
    return ErrorCode::Ok();
}

// A declaration whose register may stay unbound becomes an undefined value at the start of the main program.
ErrorCode CSsaConstructionPass::ReplaceInputDeclarations()
{
    if (!m_context.declarations)
        return ErrorCode::Ok();
    CBasicBlock* entry = FindMainEntryBlock(m_context.program);
    for (auto position = m_context.declarations->begin(); position != m_context.declarations->end();)
    {
        CIRPayloadDeclarationInstruction& declaration = **position;
        if (declaration.Item().usage != PAYLOAD_USAGE::UNBOUND_ALLOWED)
        {
            ++position;
            continue;
        }
        TARN_REQUIRE(entry);
        const CIRPosition at = SkipEntryPreamble(*entry);
        CRefPtr<CIRRegisterMarkerInstruction> marker;
        TARN_TRY(CreateRegisterMarkerInstruction(marker, m_context.pool, IR_OPCODE::UNDEF,
                                                 declaration.Destination(0).RegisterCount()));
        if (at != entry->end())
            marker->SetOrigin(at->Origin());
        TARN_TRY(marker->CopyDestination(declaration, 0, 0));
        const uint32_t number = declaration.Destination(0).Register();
        CIRInstruction& made = *marker;
        TARN_TRY(entry->InsertInstructionBefore(at, std::move(marker)));
        TARN_TRY(m_context.chains.SetDefinition(number, &made));
        declaration.MarkRemoved();
        position = m_context.declarations->Remove(position);
    }
    return ErrorCode::Ok();
}

// ---- Phi placement

ErrorCode CSsaConstructionPass::CollectDefinitionBlocks(const CFlowGraph& graph, SDefinitionBlocks& blocks) const
{
    // One walk notes each register's defining blocks as pairs, each block once a register; the pairs are then sorted by
    // register, keeping the blocks of a register in ascending order, into one array that all registers share.
    CWordArray lastBlock;
    CArray<std::pair<uint32_t, uint32_t>> pairs;
    TARN_TRY_ALLOC(lastBlock.Assign(m_registerCount, UINT32_MAX) && blocks.starts.Assign(m_registerCount + 1, 0));
    const auto add = [&](uint32_t number, uint32_t index) {
        if (number >= m_registerCount || lastBlock[number] == index)
            return ErrorCode::Ok();
        lastBlock[number] = index;
        ++blocks.starts[number + 1];
        return ErrorCode::Allocated(pairs.Append({number, index}));
    };
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        for (const CIRInstruction& instruction : graph.GetBlock(index)->Instructions())
        {
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (destination.IsPresent())
                    TARN_TRY(add(destination.Register(), index));
            }
            if (!instruction.IsSubroutineCall())
                continue;
            // A call defines whatever the callee may write.
            uint32_t calleeIndex = 0;
            TARN_TRY(FindCallee(instruction, calleeIndex));
            const SFunctionSummaries& callee = m_context.program.FunctionRecords()[calleeIndex]->Summaries();
            for (const uint32_t number : callee.transitiveWrites)
                TARN_TRY(add(number, index));
            for (const uint32_t number : callee.transitiveExtraWrites)
                TARN_TRY(add(number, index));
        }
    }
    for (uint32_t number = 0; number < m_registerCount; ++number)
        blocks.starts[number + 1] += blocks.starts[number];
    // The pairs come in block order, so placing each at the next free place of its register keeps that order.
    CWordArray& next = lastBlock;
    TARN_TRY_ALLOC(next.Assign(blocks.starts.Span().first(m_registerCount)) && blocks.blocks.Resize(pairs.Size()));
    for (const auto& [number, index] : pairs)
        blocks.blocks[next[number]++] = index;
    return ErrorCode::Ok();
}

// Pruned form: a phi for a register at each block of the iterated frontier of its definitions where it is live on entry.
ErrorCode CSsaConstructionPass::PlacePhis(CFunctionRecord& function)
{
    CFlowGraph& graph = *function.GetFlowGraph();
    const uint32_t blockCount = graph.GetBlockCount();
    CBlockFrontiers frontiers;
    TARN_TRY(ComputeDominanceFrontiers(graph, true, frontiers));
    SDefinitionBlocks definitions;
    TARN_TRY(CollectDefinitionBlocks(graph, definitions));
    CArray<uint32_t> worklist;
    // Each block remembers the last register that placed a phi in it and the last that queued it, by number + 1, so that
    // no register has to clear marks of every block before it starts.
    CWordArray placedFor;
    CWordArray queuedFor;
    // Each join's live-in set, looked up through the block the first time a register meets the join; null for a block
    // without liveness, which takes every phi.
    struct SJoinLiveIn
    {
        bool isKnown = false;
        const CSparseBitSet* set = nullptr;
    };
    CArray<SJoinLiveIn> liveIn;
    TARN_TRY_ALLOC(worklist.Reserve(blockCount) && placedFor.Assign(blockCount, 0) && queuedFor.Assign(blockCount, 0) &&
                   liveIn.Resize(blockCount));
    for (uint32_t number = m_registerCount; number-- > 0;)
    {
        const std::span<const uint32_t> defining = definitions.Of(number);
        if (defining.empty())
            continue;
        const uint32_t mark = number + 1;
        worklist.Clear();
        for (const uint32_t index : defining)
        {
            TARN_TRY_ALLOC(worklist.Append(index));
            queuedFor[index] = mark;
        }
        while (!worklist.IsEmpty())
        {
            const uint32_t index = worklist.PopBack();
            for (const uint32_t join : frontiers[index])
            {
                if (placedFor[join] == mark)
                    continue;
                placedFor[join] = mark;
                SJoinLiveIn& joinLiveIn = liveIn[join];
                if (!joinLiveIn.isKnown)
                {
                    const CBlockLiveness* liveness = FindBlockLiveness(*graph.GetBlock(join));
                    joinLiveIn = {true, liveness ? &liveness->liveIn : nullptr};
                }
                if (!joinLiveIn.set || joinLiveIn.set->Test(number))
                {
                    CBasicBlock& block = *graph.GetBlock(join);
                    const bool isFlag = m_flagRegisters->Test(number);
                    CRefPtr<CIRSubroutineMarkerInstruction> phi;
                    TARN_TRY(CreateSubroutineMarkerInstruction(phi, m_context.pool, isFlag ? IR_OPCODE::PHI_FLAG : IR_OPCODE::PHI,
                                                               m_context.platform, block.GetPredecessorCount(), number));
                    phi->DestinationSlots()[0].SetRegister(number);
                    if (const CIRInstruction* first = block.GetFirstInstruction())
                        phi->SetOrigin(first->Origin());
                    TARN_TRY(block.InsertLeadingMarker(std::move(phi)));
                }
                if (queuedFor[join] != mark)
                {
                    queuedFor[join] = mark;
                    TARN_TRY_ALLOC(worklist.Append(join));
                }
            }
        }
    }
    return ErrorCode::Ok();
}

// ---- Renaming

ErrorCode CSsaConstructionPass::SetCurrent(uint32_t variable, SRegisterValue value)
{
    TARN_TRY_ALLOC(m_undo.Append({variable, m_current[variable]}));
    m_current[variable] = value;
    return ErrorCode::Ok();
}

ErrorCode CSsaConstructionPass::TakeValue(uint32_t variable, const CFlowGraph& graph, const CIRInstruction& reader, uint32_t slot,
                                          SRegisterValue& value)
{
    TARN_REQUIRE(variable < m_registerCount);
    if (!m_current[variable].IsSet())
    {
        CBasicBlock* entry = FindMainEntryBlock(m_context.program);
        TARN_REQUIRE(entry);
        SRegisterValue undefined;
        TARN_TRY(DefineUndefinedValue(m_context, graph, *entry, SkipEntryPreamble(*entry), reader, slot, undefined));
        TARN_TRY(SetCurrent(variable, undefined));
    }
    value = m_current[variable];
    return ErrorCode::Ok();
}

// The last definition of each exported register on the walk (the exit block first, then the others from the last block of
// the dominator preorder, each from its end) takes the exported number. The exit block holds a copy of every exported
// register, the one definition on every way out; another block, which the preorder may well end with, need not be on all.
ErrorCode CSsaConstructionPass::MarkFinalDefinitions(CFlowGraph& graph, const SBoundary& boundary)
{
    // Only the exported registers start unmarked.
    CArray<uint8_t> isMarked;
    CArray<CBasicBlock*> preorder;
    TARN_TRY_ALLOC(isMarked.Assign(m_registerCount, uint8_t{1}));
    TARN_TRY(graph.CollectDominatorTreePreorder(preorder));
    for (const uint32_t number : boundary.exported)
        isMarked[number] = 0;
    CBasicBlock* exit = graph.GetExit();
    for (uint32_t position = preorder.Size() + (exit ? 1 : 0); position-- > 0;)
    {
        if (position < preorder.Size() && preorder[position] == exit)
            continue;
        CBasicBlock& block = position == preorder.Size() ? *exit : *preorder[position];
        for (CIRPosition at = block.end(); at != block.begin();)
        {
            --at;
            CIRInstruction& instruction = *at;
            std::span<SIROperand> destinations = instruction.DestinationSlots();
            for (uint32_t slot = 0; slot < destinations.size() && slot < 32; ++slot)
            {
                const uint32_t number = destinations[slot].Register();
                if (destinations[slot].IsPresent() && number < m_registerCount && !isMarked[number])
                {
                    isMarked[number] = 1;
                    instruction.PassScratch(g_cFinalDefinitionBits) |= 1u << slot;
                }
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CSsaConstructionPass::RenameFunction(CFunctionRecord& function, uint32_t functionIndex)
{
    CFlowGraph& graph = *function.GetFlowGraph();
    const SBoundary& boundary = m_boundaries[functionIndex];
    TARN_TRY_ALLOC(m_current.Assign(m_registerCount, SRegisterValue{}));
    m_undo.Clear();
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (CIRInstruction& instruction : block->Instructions())
            instruction.PassScratch(g_cFinalDefinitionBits) = 0;
    }
    // A function that is called hands its exported registers back in fixed numbers.
    if (boundary.callSiteCount > 0)
        TARN_TRY(MarkFinalDefinitions(graph, boundary));
    for (const SDeclaredValue& declared : m_declared)
    {
        if (declared.variable < m_registerCount)
            m_current[declared.variable] = declared.value;
    }
    CBasicBlock* entry = graph.GetEntry();
    if (!entry)
        return ErrorCode::Ok();

    // Depth first over the dominator tree, children from the last; leaving a block undoes what it changed.
    CSmallStack<CBasicBlock*> path;
    CSmallStack<uint32_t> nextChild;
    CSmallStack<uint32_t> undoMarks;
    TARN_TRY_ALLOC(path.Push(entry) && nextChild.Push(entry->Links().dominatorChildren.Size()) && undoMarks.Push(m_undo.Size()));
    TARN_TRY(RenameBlock(*entry, graph, boundary));
    while (!path.IsEmpty())
    {
        uint32_t& next = nextChild[nextChild.Size() - 1];
        if (next == 0)
        {
            const uint32_t mark = undoMarks.Pop();
            while (m_undo.Size() > mark)
            {
                const SUndoEntry entryBefore = m_undo.PopBack();
                m_current[entryBefore.variable] = entryBefore.previous;
            }
            path.Pop();
            nextChild.Pop();
            continue;
        }
        CBasicBlock* child = path.Top()->Links().dominatorChildren[--next];
        TARN_TRY_ALLOC(path.Push(child) && nextChild.Push(child->Links().dominatorChildren.Size()) &&
                       undoMarks.Push(m_undo.Size()));
        TARN_TRY(RenameBlock(*child, graph, boundary));
    }
    return ErrorCode::Ok();
}

ErrorCode CSsaConstructionPass::RenameBlock(CBasicBlock& block, const CFlowGraph& graph, const SBoundary& boundary)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        CIRInstruction& instruction = *position;
        // Undefined values that this pass put at the start of the main program have their new numbers already.
        const bool isMadeHere = IsUndefOpcode(instruction.Opcode()) && instruction.GetDestinationSlotCount() > 0 &&
                                m_context.chains.GetDefinition(instruction.DestinationSlots()[0].Register()) == &instruction;
        if (!isMadeHere)
        {
            instruction.SetBlock(&block);
            if (instruction.IsSubroutineCall())
                TARN_TRY(RenameCall(instruction));
            if (!IsPhiOpcode(instruction.Opcode()))
                TARN_TRY(RenameSources(instruction, graph));
            TARN_TRY(RenameDestinations(block, instruction, boundary));
        }
        position = instruction.IsRemoved() ? block.RemoveInstruction(position) : position.Next();
    }
    TARN_TRY(FillSuccessorPhis(block, graph));
    if (CBlockLiveness* liveness = FindBlockLiveness(block))
    {
        liveness->liveIn.Resize(0);
        liveness->liveOut.Resize(0);
    }
    return ErrorCode::Ok();
}

// Call site k fills source k of the callee's entry phis, and after the call the exported registers hold the callee's numbers.
ErrorCode CSsaConstructionPass::RenameCall(CIRInstruction& call)
{
    uint32_t calleeIndex = 0;
    TARN_TRY(FindCallee(call, calleeIndex));
    SBoundary& callee = m_boundaries[calleeIndex];
    const uint32_t site = callee.callSitesMet++;
    // The phi lowering hands each entry phi's source to the callee in front of the call that fills it.
    static_cast<CIRCallInstruction&>(call).SetCallSite(site);
    CFlowGraph& calleeGraph = *m_context.program.FunctionRecords()[calleeIndex]->GetFlowGraph();
    CBasicBlock* entry = calleeGraph.GetEntry();
    TARN_REQUIRE(entry && site < callee.callSiteCount);
    for (CIRInstruction* phi : entry->Markers())
    {
        phi->SetBlock(entry);
        const uint32_t variable = static_cast<CIRSubroutineMarkerInstruction*>(phi)->GetMergedRegister();
        SRegisterValue value;
        TARN_TRY(TakeValue(variable, calleeGraph, *phi, site, value));
        phi->SourceSlots()[site].SetRegister(value.number);
        TARN_TRY(m_context.chains.AddUse(value.number, *phi));
    }
    uint32_t number = callee.exportedBase;
    for (const uint32_t variable : callee.exported)
        TARN_TRY(SetCurrent(variable, {number++, OPERAND_SELECTOR::FULL}));
    return ErrorCode::Ok();
}

ErrorCode CSsaConstructionPass::RenameSources(CIRInstruction& instruction, const CFlowGraph& graph)
{
    std::span<SIROperand> sources = instruction.SourceSlots();
    for (uint32_t slot = 0; slot < sources.size(); ++slot)
    {
        SIROperand& source = sources[slot];
        if (!source.IsPresent())
            continue;
        SRegisterValue value;
        TARN_TRY(TakeValue(source.Register(), graph, instruction, slot, value));
        if (slot < instruction.GetCountedSourceCount())
            source.SetSelector(WiderSelector(source.Selector(), value.selector));
        source.SetRegister(value.number);
        TARN_TRY(m_context.chains.AddUse(value.number, instruction));
    }
    return ErrorCode::Ok();
}

// A copy that writes only some lanes or channels keeps the rest of its destination's old value: it is a merge, not a new
// name for its source.
static bool IsMergingCopy(const CIRInstruction& copy)
{
    return copy.IsPredicated() || copy.HasPartialDestinationWrite() || copy.GetTiedSourceCount() != 0;
}

bool CSsaConstructionPass::IsFoldableMove(const CBasicBlock& block, const CIRInstruction& instruction,
                                          uint32_t destinationSlot) const
{
    if (!block.IsUnflaggedRegionBlock() || !IsCopyOpcode(instruction.Opcode()) || instruction.IsNoMask() ||
        destinationSlot >= instruction.GetSourceSlotCount() || !instruction.SourceSlots()[destinationSlot].IsPresent())
        return false;
    if (IsMergingCopy(instruction))
        return false;
    if (instruction.GetDestinationCount() == 0 || !instruction.Destination(0).IsNarrowed())
        return true;
    // A fixed view is folded only into a producer that writes the same fixed view.
    const SIROperand& destination = instruction.Destination(0);
    const uint32_t source = instruction.SourceSlots()[0].Register();
    const CIRInstruction* producer = m_context.chains.GetDefinition(source);
    if (!producer)
        return false;
    for (const SIROperand& written : producer->DestinationSlots())
    {
        if (written.IsRegister(source) && written.IsNarrowed() && written.Selector() == destination.Selector())
            return true;
    }
    return false;
}

uint32_t CSsaConstructionPass::NewDestinationNumber(const CIRInstruction& instruction, uint32_t slot)
{
    // A flag of several registers names each by the number after the one before: its value takes them all, so that no
    // later flag is given a number that it covers. A run of general registers is measured by its one name.
    const uint32_t number = m_context.registers.NewAddedRegister();
    if (slot >= instruction.GetDestinationCount())
    {
        for (uint32_t row = 1; row < instruction.DestinationSlots()[slot].RegisterCount(); ++row)
            (void)m_context.registers.NewAddedRegister();
    }
    return number;
}

ErrorCode CSsaConstructionPass::RenameDestinations(CBasicBlock& block, CIRInstruction& instruction, const SBoundary& boundary)
{
    std::span<SIROperand> destinations = instruction.DestinationSlots();
    for (uint32_t slot = 0; slot < destinations.size(); ++slot)
    {
        SIROperand& destination = destinations[slot];
        if (!destination.IsPresent())
            continue;
        const uint32_t variable = destination.Register();
        TARN_REQUIRE(variable < m_registerCount);
        if (!IsFinalDefinition(instruction, slot) && IsFoldableMove(block, instruction, slot))
        {
            // The move disappears: its destination simply takes the value of its source.
            const uint32_t source = instruction.SourceSlots()[slot].Register();
            OPERAND_SELECTOR selector = OPERAND_SELECTOR::FULL;
            if (instruction.GetDestinationCount() > 0 && instruction.GetCountedSourceCount() > 0)
                selector = WiderSelector(instruction.Source(0).Selector(), instruction.Destination(0).Selector());
            instruction.MarkRemoved();
            m_context.chains.RemoveUse(source, instruction);
            TARN_TRY(SetCurrent(variable, {source, selector}));
            continue;
        }
        uint32_t number = 0;
        if (IsFinalDefinition(instruction, slot))
        {
            const auto rank = std::lower_bound(boundary.exported.begin(), boundary.exported.end(), variable);
            number = boundary.exportedBase + static_cast<uint32_t>(rank - boundary.exported.begin());
            ClearFinalDefinition(instruction, slot);
        }
        else
            number = NewDestinationNumber(instruction, slot);
        destination.SetRegister(number);
        TARN_TRY(SetCurrent(variable, {number, destination.Selector()}));
        TARN_TRY(m_context.chains.SetDefinition(number, &instruction));
    }
    return ErrorCode::Ok();
}

ErrorCode CSsaConstructionPass::FillSuccessorPhis(const CBasicBlock& block, const CFlowGraph& graph)
{
    for (uint32_t successorIndex = block.GetSuccessorCount(); successorIndex-- > 0;)
    {
        CBasicBlock& successor = *block.GetSuccessor(successorIndex);
        const CArray<CBasicBlock*>& predecessors = successor.Links().predecessors;
        uint32_t edge = predecessors.Size();
        while (edge > 0 && predecessors[edge - 1] != &block)
            --edge;
        edge = edge == 0 ? 0 : edge - 1;
        for (CIRInstruction* phi : successor.Markers())
        {
            if (edge >= phi->GetSourceSlotCount())
                continue;
            const uint32_t variable = static_cast<CIRSubroutineMarkerInstruction*>(phi)->GetMergedRegister();
            SRegisterValue value;
            TARN_TRY(TakeValue(variable, graph, *phi, edge, value));
            const CIRInstruction* producer = m_context.chains.GetDefinition(value.number);
            if (producer && !IsUndefOpcode(producer->Opcode()))
            {
                phi->SetChannelGroup(producer->ChannelGroup());
                phi->SetWidth(std::max(phi->Width(), producer->Width()));
                if (producer->IsNoMask())
                    phi->SetNoMask();
            }
            if (phi->GetCountedSourceCount() > 0)
            {
                phi->Source(edge).SetSelector(value.selector);
                OPERAND_SELECTOR narrowest = OPERAND_SELECTOR::ANY;
                for (const SIROperand& source : phi->CountedSources())
                    narrowest = std::min(narrowest, source.Selector());
                if (narrowest != OPERAND_SELECTOR::FULL)
                    phi->Destination(0).SetSelector(narrowest);
            }
            phi->SourceSlots()[edge].SetRegister(value.number);
            TARN_TRY(m_context.chains.AddUse(value.number, *phi));
        }
    }
    return ErrorCode::Ok();
}

// ---- One block alone

ErrorCode CSsaConstructionPass::RunSingleBlock()
{
    const CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    const CFlowGraph* graph = functions.IsEmpty() || !functions[0] ? nullptr : functions[0]->GetFlowGraph();
    TARN_REQUIRE(graph);
    TARN_REQUIRE(functions.Size() == 1 || graph->GetBlockCount() == 1);
    TARN_TRY_ALLOC(m_current.Assign(m_registerCount, SRegisterValue{}));
    TARN_TRY(RenumberDeclarations());
    for (const SDeclaredValue& declared : m_declared)
    {
        if (declared.variable < m_registerCount)
            m_current[declared.variable] = declared.value;
    }
    CBasicBlock* block = graph->GetBlock(0);
    TARN_REQUIRE(block);
    const auto valueOf = [&](uint32_t variable, CIRInstruction& reader, CIRPosition position, uint32_t slot,
                             SRegisterValue& value) {
        TARN_REQUIRE(variable < m_registerCount);
        if (!m_current[variable].IsSet())
            TARN_TRY(DefineUndefinedValue(m_context, *graph, *block, position, reader, slot, m_current[variable]));
        value = m_current[variable];
        return ErrorCode::Ok();
    };
    for (CIRPosition position = block->begin(); position != block->end();)
    {
        CIRInstruction& instruction = *position;
        const bool isMadeHere = IsUndefOpcode(instruction.Opcode()) && instruction.GetDestinationSlotCount() > 0 &&
                                m_context.chains.GetDefinition(instruction.DestinationSlots()[0].Register()) == &instruction;
        if (isMadeHere)
        {
            ++position;
            continue;
        }
        const bool isFoldable = IsCopyOpcode(instruction.Opcode()) && !instruction.IsNoMask() && !IsMergingCopy(instruction) &&
                                instruction.GetDestinationSlotCount() == 1 && instruction.GetSourceSlotCount() == 1 &&
                                instruction.SourceSlots()[0].IsPresent() &&
                                !(instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsNarrowed());
        if (isFoldable)
        {
            const SIROperand& source = instruction.SourceSlots()[0];
            const SIROperand& destination = instruction.DestinationSlots()[0];
            SRegisterValue value;
            TARN_TRY(valueOf(source.Register(), instruction, position, 0, value));
            TARN_REQUIRE(destination.Register() < m_registerCount);
            if (instruction.GetCountedSourceCount() > 0)
                value.selector = std::max({source.Selector(), value.selector, destination.Selector()});
            m_current[destination.Register()] = value;
            position = block->RemoveInstruction(position);
            continue;
        }
        std::span<SIROperand> sources = instruction.SourceSlots();
        for (uint32_t slot = 0; slot < sources.size(); ++slot)
        {
            if (!sources[slot].IsPresent())
                continue;
            SRegisterValue value;
            TARN_TRY(valueOf(sources[slot].Register(), instruction, position, slot, value));
            if (slot < instruction.GetCountedSourceCount())
                sources[slot].SetSelector(WiderSelector(sources[slot].Selector(), value.selector));
            sources[slot].SetRegister(value.number);
            TARN_TRY(m_context.chains.AddUse(value.number, instruction));
        }
        instruction.SetBlock(block);
        std::span<SIROperand> destinations = instruction.DestinationSlots();
        for (uint32_t slot = 0; slot < destinations.size(); ++slot)
        {
            SIROperand& destination = destinations[slot];
            if (!destination.IsPresent())
                continue;
            TARN_REQUIRE(destination.Register() < m_registerCount);
            const uint32_t number = NewDestinationNumber(instruction, slot);
            m_current[destination.Register()] = {number, OPERAND_SELECTOR::FULL};
            destination.SetRegister(number);
            TARN_TRY(m_context.chains.SetDefinition(number, &instruction));
        }
        ++position;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
