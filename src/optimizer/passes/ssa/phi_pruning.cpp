#include "optimizer/passes/ssa/phi_pruning.h"

#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/removal/dead_code_removal.h"

#include <algorithm>

namespace TARN
{

ErrorCode CPhiPruningPass::Run()
{
    TARN_TRY_ALLOC(m_settled.Resize(m_context.registers.GetBase() + m_context.registers.GetAddedRegisterCount()));
    m_settled.ClearAll();
    // Rounds go on while phis wait for others and something still moves; when the waiting phis can never settle, one last
    // round removes them.
    do
    {
        m_needsAnotherRound = false;
        m_madeProgress = false;
        TARN_TRY(RunRound());
        m_looksForCleanUpWork = false;
    } while (m_needsAnotherRound && m_madeProgress);
    if (m_needsAnotherRound)
    {
        m_isFinalRound = true;
        TARN_TRY(RunRound());
    }
    return ErrorCode::Ok();
}

ErrorCode CPhiPruningPass::RunRound()
{
    for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
    {
        if (!function || !function->GetFlowGraph())
            continue;
        CArray<CBasicBlock*> preorder;
        TARN_TRY(function->GetFlowGraph()->CollectDominatorTreePreorder(preorder));
        for (CBasicBlock* block : preorder)
            TARN_TRY(ProcessBlock(*block));
    }
    return ErrorCode::Ok();
}

ErrorCode CPhiPruningPass::ProcessBlock(CBasicBlock& block)
{
    // From here on removals and additions keep the chains exact.
    m_context.chains.SetTracking(true);
    // Turning tracking on begins a clean-up epoch, and the clean-up would walk every block again for what the chains lost
    // while it was off. The first round passes every instruction anyway: it asks of each one that stays what that walk
    // would, with the chains that construction built, and marks the block only where the walk has work. Whatever changes
    // after the look marks its block itself, as the chains track it.
    if (m_looksForCleanUpWork)
        block.NoteCleanUpWalk();
    CIRPosition position = block.begin();
    while (position != block.end())
    {
        CIRInstruction& instruction = *position;
        if (IsPhiOpcode(instruction.Opcode()) && !instruction.IsRemoved() && !IsSettled(instruction))
            TARN_TRY(ProcessPhi(instruction));
        // A removed instruction leaves the list as the walk steps past it.
        if (m_looksForCleanUpWork && !instruction.IsRemoved() && IsCleanUpWork(instruction, block, m_context.chains))
            block.Instructions().NoteMayHoldDeadCode();
        position = block.SkipRemovedInstructions(position);
    }
    return ErrorCode::Ok();
}

bool CPhiPruningPass::IsSettled(const CIRInstruction& phi) const
{
    return m_settled.Test(phi.DestinationSlots()[0].Register());
}

bool CPhiPruningPass::NeedsDefinition(const CIRInstruction& instruction) const
{
    return !IsPhiOpcode(instruction.Opcode()) || IsSettled(instruction);
}

ErrorCode CPhiPruningPass::RemovePhi(CIRInstruction& phi)
{
    const uint32_t number = phi.DestinationSlots()[0].Register();
    phi.MarkRemoved();
    m_madeProgress = true;
    while (CIRInstruction* user = m_context.chains.GetUse(number, 0))
    {
        TARN_TRY(RepairUndefinedSources(*user));
        // A reader whose slot no longer names the register has left the chain already.
        m_context.chains.RemoveUse(number, *user);
    }
    return ErrorCode::Ok();
}

ErrorCode CPhiPruningPass::ProcessPhi(CIRInstruction& phi)
{
    const SIROperand& destination = phi.DestinationSlots()[0];
    const uint32_t number = destination.Register();
    if (!m_context.chains.HasMoreUsesThan(number, 0) || m_isFinalRound)
        return RemovePhi(phi);

    SPhiSources merged;
    merged.registerCount = destination.RegisterCount();
    MergePhiSources(phi, merged);
    bool& hasRealSource = merged.hasRealSource;
    const bool hasPhiSource = merged.hasPhiSource;
    const bool hasUnsettledPhiSource = merged.hasUnsettledPhiSource;
    const bool hasUndefinedSource = merged.hasUndefinedSource;
    const bool hasUndefinedValue = merged.hasUndefinedValue;
    const uint32_t undefinedCount = merged.undefinedCount;
    bool& isNoMask = merged.isNoMask;
    const uint32_t distinctSources = merged.distinctSources;
    const uint32_t onlySource = merged.onlySource;
    uint32_t& registerCount = merged.registerCount;

    if (m_hasRoutineFunctions && distinctSources == 1)
    {
        TARN_TRY(m_context.chains.ReplaceAllUses(number, onlySource));
        phi.MarkRemoved();
        m_needsAnotherRound = true;
        m_madeProgress = true;
        return ErrorCode::Ok();
    }
    if (!hasRealSource && hasUndefinedValue)
    {
        // The phis that bring the rest settle first; where they never do, only undefined values are merged.
        if (hasUnsettledPhiSource)
        {
            m_needsAnotherRound = true;
            return ErrorCode::Ok();
        }
        registerCount = undefinedCount;
        hasRealSource = true;
    }
    if (!hasRealSource)
    {
        if (hasPhiSource)
        {
            m_needsAnotherRound = true;
            return ErrorCode::Ok();
        }
        hasRealSource = FindOtherReader(number, registerCount, isNoMask);
        if (!hasRealSource)
            return RemovePhi(phi);
    }

    static_cast<CIRSubroutineMarkerInstruction&>(phi).SetOperandRegisterCounts(registerCount);
    if (isNoMask)
        phi.SetNoMask();
    TARN_TRY_ALLOC(m_settled.Set(number));
    m_madeProgress = true;
    if (hasUndefinedSource)
        TARN_TRY(RepairUndefinedSources(phi));
    return ErrorCode::Ok();
}

void CPhiPruningPass::MergePhiSources(CIRInstruction& phi, SPhiSources& merged) const
{
    bool& hasRealSource = merged.hasRealSource;
    bool& hasPhiSource = merged.hasPhiSource;
    bool& hasUnsettledPhiSource = merged.hasUnsettledPhiSource;
    bool& hasUndefinedSource = merged.hasUndefinedSource;
    bool& hasUndefinedValue = merged.hasUndefinedValue;
    uint32_t& undefinedCount = merged.undefinedCount;
    bool& isNoMask = merged.isNoMask;
    uint32_t& distinctSources = merged.distinctSources;
    uint32_t& onlySource = merged.onlySource;
    uint32_t& registerCount = merged.registerCount;
    for (const SIROperand& source : phi.SourceSlots())
    {
        if (!source.IsPresent())
            continue;
        const CIRInstruction* producer = m_context.chains.GetDefinition(source.Register());
        if (!producer || producer->IsRemoved())
        {
            hasUndefinedSource = true;
            continue;
        }
        if (!IsUndefOpcode(producer->Opcode()) && producer != &phi)
        {
            if (distinctSources == 0)
            {
                distinctSources = 1;
                onlySource = source.Register();
            }
            else if (source.Register() != onlySource)
                ++distinctSources;
        }
        if (IsPhiOpcode(producer->Opcode()))
        {
            hasPhiSource = true;
            if (!IsSettled(*producer))
            {
                hasUnsettledPhiSource = true;
                continue;
            }
        }
        // The widest of the values merged: a narrower one is read through the registers of the wider.
        uint32_t count = 0;
        for (const SIROperand& written : producer->DestinationSlots())
        {
            if (written.IsRegister(source.Register()))
            {
                count = written.RegisterCount();
                break;
            }
        }
        if (producer->Width() != 0)
            phi.SetWidth(producer->Width());
        isNoMask = isNoMask || producer->IsNoMask();
        if (IsUndefOpcode(producer->Opcode()))
        {
            hasUndefinedValue = true;
            undefinedCount = std::max(undefinedCount, count);
            continue;
        }
        registerCount = hasRealSource ? std::max(registerCount, count) : count;
        hasRealSource = true;
    }
}

bool CPhiPruningPass::FindOtherReader(uint32_t number, uint32_t& registerCount, bool& isNoMask) const
{
    bool hasRealSource = false;
    // Without a source of its own, the phi lives only if something other than a phi reads it.
    for (const CIRInstruction& user : m_context.chains.BeginUses(number))
    {
        if (IsPhiOpcode(user.Opcode()))
            continue;
        for (const SIROperand& source : user.CountedSources())
        {
            if (source.IsRegister(number))
            {
                registerCount = source.RegisterCount();
                hasRealSource = true;
                isNoMask = isNoMask || IsCallOrReturnOpcode(user.Opcode());
            }
        }
    }
    return hasRealSource;
}

ErrorCode CPhiPruningPass::RepairUndefinedSources(CIRInstruction& instruction)
{
    CBasicBlock* entry = FindMainEntryBlock(m_context.program);
    std::span<SIROperand> sources = instruction.SourceSlots();
    for (uint32_t slot = 0; slot < sources.size(); ++slot)
    {
        SIROperand& source = sources[slot];
        if (!source.IsPresent())
            continue;
        const CIRInstruction* producer = m_context.chains.GetDefinition(source.Register());
        if (producer && !producer->IsRemoved())
            continue;
        m_context.chains.RemoveUse(source.Register(), instruction);
        if (!NeedsDefinition(instruction))
        {
            // A phi that waits to be settled reads nothing until then.
            source.SetRegister(0);
            continue;
        }
        TARN_REQUIRE(entry);
        SRegisterValue value;
        TARN_TRY(DefineUndefinedValue(m_context, *m_context.program.FunctionRecords()[0]->GetFlowGraph(), *entry, entry->begin(),
                                      instruction, slot, value));
        source.SetRegister(value.number);
        TARN_TRY(m_context.chains.AddUse(value.number, instruction));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
