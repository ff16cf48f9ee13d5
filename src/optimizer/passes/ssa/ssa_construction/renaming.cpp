#include "optimizer/passes/ssa/ssa_construction.h"

#include "ir/flow_queries.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/block_liveness.h"
#include "optimizer/passes/ssa/ssa_construction/copy_rules.h"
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

} // namespace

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
    // A function that is called hands its exported registers back in fixed numbers. The marks of a function that is not
    // called are never read, so its instructions are left as they are until the renaming reaches them.
    if (boundary.callSiteCount > 0)
    {
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                instruction.PassScratch(g_cFinalDefinitionBits) = 0;
        }
        TARN_TRY(MarkFinalDefinitions(graph, boundary));
    }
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

bool CSsaConstructionPass::IsSubroutineResult(uint32_t number) const
{
    return std::any_of(m_boundaries.begin(), m_boundaries.end(), [number](const SBoundary& boundary) {
        return number >= boundary.exportedBase && number - boundary.exportedBase < boundary.exported.Size();
    });
}

bool CSsaConstructionPass::IsFoldableMove(const CBasicBlock& block, const CIRInstruction& instruction,
                                          uint32_t destinationSlot) const
{
    if (!block.IsUnflaggedRegionBlock() || !IsCopyOpcode(instruction.Opcode()) || instruction.IsNoMask() ||
        destinationSlot >= instruction.GetSourceSlotCount() || !instruction.SourceSlots()[destinationSlot].IsPresent())
        return false;
    if (IsMergingCopy(instruction))
        return false;
    // A subroutine's results keep their fixed numbers at every call, so the next call of it writes them again: a move of
    // one stays, or a read after that call would take what the later call left.
    if (IsSubroutineResult(instruction.SourceSlots()[destinationSlot].Register()))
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
        const bool isFinal = boundary.callSiteCount > 0 && IsFinalDefinition(instruction, slot);
        if (!isFinal && IsFoldableMove(block, instruction, slot))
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
        if (isFinal)
        {
            const auto rank = std::lower_bound(boundary.exported.begin(), boundary.exported.end(), variable);
            number = boundary.exportedBase + static_cast<uint32_t>(rank - boundary.exported.begin());
            ClearFinalDefinition(instruction, slot);
        }
        else
            number = NewDestinationNumber(instruction, slot);
        instruction.SetDestinationRegister(slot, number);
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

} // namespace TARN
